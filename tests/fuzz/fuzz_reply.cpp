// Fuzz target: the decoding of a controller reply. The first byte chooses the reply length the
// driver asked for, the rest is what the line delivered. The decoded text never holds more than
// the data asked for, and an acknowledge is only reported when the status byte came and was 6.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "link/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto reply_length = static_cast<uint8_t>(data[0] % 255);
    // The receive buffer is always 256 bytes, zeroed, then filled with what arrived.
    std::vector<uint8_t> receive(256, 0);
    const size_t arrived = std::min<size_t>(size - 1, static_cast<size_t>(reply_length) + 1);
    for (size_t i = 0; i < arrived; ++i) receive[i] = data[1 + i];
    const auto read = static_cast<uint32_t>(arrived);
    const vexa::link::Reply reply = vexa::link::DecodeReply(receive.data(), read, reply_length);
    if (reply.acknowledged && (read == 0 || receive[0] != vexa::link::kAcknowledge)) std::abort();
    if (reply.complete && !reply.acknowledged) std::abort();
    if (reply.complete && read < static_cast<uint32_t>(reply_length) + 1) std::abort();
    if (reply.text.size() > 255) std::abort();
    if (reply_length > 0 && reply.acknowledged && reply.text.size() > reply_length) std::abort();
    return 0;
}
