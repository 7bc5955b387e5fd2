// The firmware upload against the in-process simulator: bytes on the wire, the flashed image,
// manual entry, the handshake bound, cancels, loader faults and refused files.
#include "config/firmware_upload.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "config/firmware_loader.h"
#include "hex_fixtures.h"
#include "line.h"
#include "sim_serial_port.h"
#include "support/test_platform.h"

namespace vexa::config {
namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::map<uint32_t, uint16_t>;
using testing::HexLine;
namespace text_ = upload_text;

// The simulated line is attached to this port in the fixture.
constexpr int kPort = 3;

// Records what the upload shows; hooks let a test act as the user would.
class RecordingSink final : public UploadSink {
public:
    // Each call is appended in order, so tests can check the sequence of progress, info and busy
    // states.
    void set_progress(int percent) override { progress.push_back(percent); }
    void set_info(const std::string& text) override { info.push_back(text); }
    void show_message(const std::string& text, const std::string& caption) override {
        messages.push_back(text);
        captions.push_back(caption);
        // Runs while the message is "shown", so a test can act as the user would at that point, as
        // the manual-entry test does by power cycling.
        if (on_message) on_message(text);
    }
    void set_busy(bool b) override { busy.push_back(b); }
    void process_messages() override {
        ++passes;
        // The hook runs on each message pass, which is where tests set the cancel flag.
        if (on_messages) on_messages();
    }
    void beep() override { ++beeps; }
    void settle() override { ++settles; }

    std::vector<int> progress;
    std::vector<std::string> info, messages, captions;
    std::vector<bool> busy;
    int passes = 0, beeps = 0, settles = 0;
    std::function<void(const std::string&)> on_message;
    std::function<void()> on_messages;
};

// The words a sound file puts into program memory, as the loader stores them.
Words WordsOf(const HexImage& image) {
    // Skips non-data records and those the loader skips. Each byte pair is stored little-endian at
    // WordAddress plus k/2, so a data record at byte address 0x4200 yields word 0x2100, and a
    // trailing odd byte is ignored.
    Words words;
    for (const auto& r : image.records) {
        if (r.type != HexRecordType::Data || loader::IsSkipped(r)) continue;
        for (size_t k = 0; k + 1 < r.data.size(); k += 2) {
            words[loader::WordAddress(r) + static_cast<uint32_t>(k / 2)] =
                static_cast<uint16_t>(r.data[k] | (r.data[k + 1] << 8));
        }
    }
    return words;
}

// A program of `records` 16-byte records from address 0, configuration words, EEPROM data.
std::string ProgramFile(int records) {
    // Record i fills byte k with (i*31 + k*7), masked with 0x3F on odd k. The file opens with a
    // type-04 record.
    std::string text = HexLine(4, 0, {0, 0}) + "\r\n";
    for (int i = 0; i < records; ++i) {
        std::vector<uint8_t> data(16);
        for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>((i * 31 + static_cast<int>(k) * 7) & (k % 2 ? 0x3F : 0xFF));
        text += HexLine(0, static_cast<uint16_t>(i * 16), data) + "\r\n";
    }
    text += HexLine(0, 0x400E, {0x72, 0x3F}) + "\r\n";
    text += HexLine(0, 0x4200, {0x01, 0x00, 0x02, 0x00}) + "\r\n";
    return text + testing::EndLine() + "\r\n";
}

class FirmwareUploadTest : public ::testing::Test {
protected:
    // `ports` and `line` take the fake clock, which is declared before them.
    FirmwareUploadTest() : ports(clock), line(std::make_shared<sim::Line>(clock)) {
        ports.attach(kPort, line);
        state = std::make_unique<DriverState>(fake.services(&ports));
    }

    std::string write_file(const std::string& text, const std::string& name = "firmware.hex") {
        const std::string path = documents.path() + name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }

    // Overwrites `options.device` and `options.automatic` on each call, then runs with the
    // fixture's shared cancel flag and sink.
    UploadOutcome program(const std::string& text, uint8_t device = 0, bool automatic = true) {
        options.device = device;
        options.automatic = automatic;
        return ProgramFirmware(*state, kPort, write_file(text), options, cancel, sink);
    }

    // The bytes the loader of `device` was given, in order.
    Bytes loader_stream(int device) const {
        // Concatenates, in transcript order, every request to `device` whose note starts with
        // "loader".
        Bytes stream;
        for (const auto& e : line->transcript()) {
            if (e.kind == sim::TranscriptEntry::Kind::Request && e.device == device &&
                e.note.starts_with("loader")) {
                stream.insert(stream.end(), e.bytes.begin(), e.bytes.end());
            }
        }
        return stream;
    }

    // Eight-byte frames of the framed protocol seen on the line.
    std::vector<Bytes> frames() const {
        std::vector<Bytes> out;
        for (const auto& e : line->transcript()) {
            if (e.kind == sim::TranscriptEntry::Kind::Request && e.bytes.size() == 8) out.push_back(e.bytes);
        }
        return out;
    }

    // The stream without its leading handshake bytes (the first may have met the 'M' ack).
    static Bytes after_handshake(Bytes stream, uint8_t handshake) {
        // Strips every leading handshake byte, since a retried handshake can repeat it, and fails
        // the test if there was none.
        size_t n = 0;
        while (n < stream.size() && stream[n] == handshake) ++n;
        EXPECT_GE(n, 1u) << "a handshake byte opened the session";
        return Bytes(stream.begin() + static_cast<std::ptrdiff_t>(n), stream.end());
    }

    void expect_idle_again() {
        // The upload must close the port and end with its busy state off, whatever the outcome.
        EXPECT_FALSE(ports.is_open(kPort)) << "the port was closed";
        ASSERT_FALSE(sink.busy.empty());
        EXPECT_EQ(sink.busy.front(), true);
        EXPECT_EQ(sink.busy.back(), false) << "buttons enabled again";
    }

    ::vexa::testing::FakePlatform fake;
    platform::FakeClock& clock = fake.clock;
    ::vexa::testing::TempFolder& documents = fake.documents;
    sim::SimPortOpener ports;
    std::shared_ptr<sim::Line> line;
    std::unique_ptr<DriverState> state;
    UploadOptions options;
    // Atomic, because the upload reads it while hooks set it from inside sink calls.
    std::atomic<bool> cancel{false};
    RecordingSink sink;
};

TEST_F(FirmwareUploadTest, SuccessfulUploadFlashesExactlyTheFilesWords) {
    const std::string text = ProgramFile(300);
    EXPECT_EQ(program(text), UploadOutcome::Flashed);
    EXPECT_EQ(line->flashed_words(0), WordsOf(ParseIntelHex(text)));
    EXPECT_TRUE(line->flashed_words(1).empty());
    EXPECT_EQ(sink.messages, std::vector<std::string>{});
    // Info is first cleared, then shows the in-progress text, then the done text.
    EXPECT_EQ(sink.info, (std::vector<std::string>{"", text_::kInProgress, text_::kDone}));
    EXPECT_EQ(sink.progress.front(), 0);
    EXPECT_EQ(sink.progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(sink.progress.begin(), sink.progress.end()));
    // One beep, one settle and one DTR clear per successful upload.
    EXPECT_EQ(sink.beeps, 1);
    EXPECT_EQ(sink.settles, 1);
    EXPECT_EQ(line->dtr_clears(), 1);
    EXPECT_EQ(loader_stream(0).back(), loader::kEnd);
    expect_idle_again();
    // The end instruction takes the device out of its loader.
    EXPECT_FALSE(line->with_device(0, [](sim::Device& d) { return d.in_loader(); })) << "restarted by the end";
}

TEST_F(FirmwareUploadTest, PacketsOnTheWireToTheByte) {
    const std::vector<uint8_t> sixteen = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0,
                                          0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    const std::string text = HexLine(4, 0, {0, 0}) + "\n" + HexLine(0, 0x0000, sixteen) + "\n" +
                             HexLine(0, 0x4000, {0x11, 0x22}) + "\n" + HexLine(0, 0x41FE, {0x33, 0x44}) + "\n" +
                             HexLine(0, 0x4200, {0x55, 0x66}) + "\n" + HexLine(4, 0, {0, 0}) + "\n" +
                             testing::EndLine() + "\n";
    ASSERT_EQ(program(text), UploadOutcome::Flashed);
    // The record bytes are sent with each pair swapped, for example 0x12 0x34 as 0x34 0x12. The
    // address is sent as a word address (0x4200 as 0x21 0x00) and the length in bytes (0x10, then
    // 0x02).
    const Bytes expected = {0xE3, 0x00, 0x00, 0x10, 0x5C, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE,
                            0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07,  // the 16-byte record
                            0xE3, 0x21, 0x00, 0x02, 0xBB, 0x66, 0x55,        // 0x4200 = word 0x2100
                            0xED};
    EXPECT_EQ(after_handshake(loader_stream(0), 0xF0), expected)
        << "0x4000 and 0x41FE (words 0x2000, 0x20FF) and the type-04 records were not sent";
    // The flashed word joins the file's 0x55, 0x66 little-endian into 0x6655.
    EXPECT_EQ(line->flashed_words(0).at(0x2100), 0x6655);
}

TEST_F(FirmwareUploadTest, DeltaSendsItsOwnHandshakeAndModeToDeviceOne) {
    ASSERT_EQ(program(testing::SoundHexFile(), 1), UploadOutcome::Flashed);
    const auto sent = frames();
    // The one framed request is the mode command, and 0xE1 addresses it to device 1. The loader
    // handshake for device 1 opens with 0xF1.
    ASSERT_EQ(sent.size(), 1u) << "one frame: the 'M'";
    EXPECT_EQ(sent[0][0], 0xE1);
    EXPECT_EQ(sent[0][1], 'M');
    EXPECT_TRUE(loader_stream(0).empty());
    const Bytes stream = loader_stream(1);
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(stream.front(), 0xF1);
    EXPECT_EQ(line->flashed_words(1), WordsOf(ParseIntelHex(testing::SoundHexFile())));
}

TEST_F(FirmwareUploadTest, ManualEntryAsksForPowerAndSendsNoModeCommand) {
    // The hook power cycles device 0 only when the power-up prompt appears, so the upload has to
    // wait past the 4 s gap.
    sink.on_message = [&](const std::string& text) {
        if (text != text_::kPowerUp) return;
        line->power_off(0);  // the user switches the module off and on again 4 s later
        line->schedule_power_on(0, clock.seconds() + 4.0);
    };
    const double start = clock.seconds();
    ASSERT_EQ(program(testing::SoundHexFile(), 0, false), UploadOutcome::Flashed);
    EXPECT_EQ(sink.messages, std::vector<std::string>{text_::kPowerUp});
    EXPECT_TRUE(frames().empty()) << "no 'M' when the box is unticked";
    EXPECT_GE(clock.seconds() - start, 4.0);
    const Bytes stream = loader_stream(0);
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(stream.front(), 0xF0) << "the handshake that the loader took at power-up";
    EXPECT_EQ(line->flashed_words(0), WordsOf(ParseIntelHex(testing::SoundHexFile())));
}

TEST_F(FirmwareUploadTest, SilentLoaderEndsTheHandshakeAtItsBound) {
    line->set_silent(0, true);
    const double start = clock.seconds();
    EXPECT_EQ(program(testing::SoundHexFile()), UploadOutcome::HandshakeTimedOut);
    const double waited = clock.seconds() - start;
    // The limit in the options is in milliseconds. The upper bound allows 12 s for the last
    // attempts.
    EXPECT_GE(waited, options.handshake_limit_ms / 1000.0);
    EXPECT_LT(waited, options.handshake_limit_ms / 1000.0 + 12.0) << "three status attempts and one more attempt";
    EXPECT_EQ(sink.messages, std::vector<std::string>{text_::kHandshakeTimeout});
    EXPECT_EQ(sink.captions, std::vector<std::string>{text_::kCaption});
    EXPECT_TRUE(frames().empty()) << "a device that is not ready gets no 'M'";
    expect_idle_again();
}

TEST_F(FirmwareUploadTest, CancelDuringTheHandshakeStopsWithinOneAttempt) {
    line->set_silent(0, true);
    double cancelled_at = 0;
    sink.on_messages = [&] {
        // The cancel is set on the fifth message pass. The upload must stop within one handshake
        // attempt plus 10 ms of fake time.
        if (sink.passes == 5) {
            cancel = true;
            cancelled_at = clock.seconds();
        }
    };
    EXPECT_EQ(program(testing::SoundHexFile()), UploadOutcome::Cancelled);
    EXPECT_LE(clock.seconds() - cancelled_at, options.handshake_attempt_ms / 1000.0 + 0.01);
    EXPECT_EQ(sink.info.back(), text_::kCancelled);
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_TRUE(line->flashed_words(0).empty());
    expect_idle_again();
}

TEST_F(FirmwareUploadTest, CancelDuringTheTransferSendsNoEndInstruction) {
    sink.on_messages = [&] {
        // The cancel is set once the loader holds 10 records. The later check that it still holds
        // exactly 10 shows no packet went out after the flag.
        if (line->with_device(0, [](sim::Device& d) { return d.loader_records(); }) == 10) cancel = true;
    };
    EXPECT_EQ(program(ProgramFile(100)), UploadOutcome::Cancelled);
    EXPECT_EQ(sink.info.back(), text_::kCancelled);
    EXPECT_TRUE(sink.messages.empty()) << "a cancel is no transfer error";
    EXPECT_EQ(line->with_device(0, [](sim::Device& d) { return d.loader_records(); }), 10)
        << "no packet after the click on Annuler";
    const Bytes stream = loader_stream(0);
    EXPECT_NE(stream.back(), loader::kEnd);
    EXPECT_TRUE(line->with_device(0, [](sim::Device& d) { return d.in_loader(); }));
    // DTR is still cleared once on a cancelled transfer, and the device is left in its loader.
    EXPECT_EQ(line->dtr_clears(), 1);
    EXPECT_LT(sink.progress.back(), 100);
    expect_idle_again();
}

TEST_F(FirmwareUploadTest, LoaderFaultsInTheMiddleStopTheTransfer) {
    struct Case {
        const char* name;
        // Each fault is a Line member that takes a count; every case applies it at 20.
        void (sim::Line::*fault)(int);
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"loader stops answering", &sim::Line::silence_loader_after, {text_::kPacketTimeout, text_::kTransferError}},
        {"reply lost", &sim::Line::drop_loader_reply, {text_::kPacketTimeout, text_::kTransferError}},
        {"packet refused", &sim::Line::refuse_loader_packet, {text_::kTransferError}},
    };
    for (const auto& c : cases) {
        // Each case gets a new line and an empty sink, so transcripts and messages do not carry
        // over.
        line = std::make_shared<sim::Line>(clock);
        ports.attach(kPort, line);
        sink = RecordingSink{};
        ((*line).*c.fault)(20);
        const double start = clock.seconds();
        EXPECT_EQ(program(ProgramFile(60)), UploadOutcome::TransferFailed) << c.name;
        EXPECT_EQ(sink.messages, c.messages) << c.name;
        // A fault must end the transfer within one read time-out, not after repeated waits.
        EXPECT_LT(clock.seconds() - start, 10.0) << c.name << ": one read time-out at most";
        EXPECT_NE(loader_stream(0).back(), loader::kEnd) << c.name;
        EXPECT_EQ(sink.info.back(), text_::kInProgress) << c.name;
        EXPECT_EQ(line->dtr_clears(), 1) << c.name;
        expect_idle_again();
    }
}

TEST_F(FirmwareUploadTest, DamagedFileIsRefusedBeforeAnyByteReachesThePort) {
    for (const auto& damaged : testing::DamagedFiles()) {
        // The sink is reset per file, so each check sees only that file's single message.
        sink = RecordingSink{};
        EXPECT_EQ(program(damaged.text), UploadOutcome::FileRefused) << damaged.name;
        EXPECT_EQ(sink.messages, std::vector<std::string>{damaged.message}) << damaged.name;
        expect_idle_again();
    }
    // Across all damaged files the port was never opened and the line got nothing.
    EXPECT_EQ(ports.open_attempts(kPort), 0) << "the port was never opened";
    EXPECT_TRUE(line->transcript().empty()) << "not one byte reached the line";
}

TEST_F(FirmwareUploadTest, FileThatCannotBeOpenedIsNamed) {
    const std::string path = documents.path() + "absent.hex";
    // A missing file is reported as FileRefused with its path named, before any port open.
    EXPECT_EQ(ProgramFirmware(*state, kPort, path, options, cancel, sink), UploadOutcome::FileRefused);
    EXPECT_EQ(sink.messages, std::vector<std::string>{"Impossible d'ouvrir le fichier firmware '" + path + "' !"});
    EXPECT_EQ(ports.open_attempts(kPort), 0);
    expect_idle_again();
}

TEST_F(FirmwareUploadTest, AbsentPortEndsSilentlyWithTheButtonsBack) {
    options.device = 0;
    // Nothing is attached at port 7, so the upload ends as NoPort without a message but still
    // restores the busy state.
    EXPECT_EQ(ProgramFirmware(*state, 7, write_file(testing::SoundHexFile()), options, cancel, sink),
              UploadOutcome::NoPort);
    EXPECT_TRUE(sink.messages.empty());
    expect_idle_again();
}

TEST_F(FirmwareUploadTest, CancelFlagLeftFromAnEarlierUploadIsCleared) {
    // A flag left set beforehand does not cancel the new upload: the run still flashes.
    cancel = true;
    EXPECT_EQ(program(testing::SoundHexFile()), UploadOutcome::Flashed);
}

}  // namespace
}  // namespace vexa::config
