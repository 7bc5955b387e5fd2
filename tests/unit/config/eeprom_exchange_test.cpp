/*
 * Tests the EEPROM parameter exchange against the in-process serial simulator on COM3: writing
 * both devices' parameter blocks, reading them back, fields that are refused, silent devices,
 * short replies and the version text. SpyOpener wraps each simulated port in a SpyPort. Through it
 * a test can act on every write and cut a block reply short. The fixture builds a DriverState on
 * FakePlatform's services with that opener. Each test calls WriteParameterBlocks,
 * ReadParameterBlocks or ReadVersionText, then checks the line's transcript and the simulated
 * devices' memory.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/eeprom_exchange.h"
#include "line.h"
#include "sim_serial_port.h"
#include "support/test_platform.h"

namespace vexa::config {
namespace {

// A port that forwards to the simulator and lets a test act on what crosses it.
class SpyPort final : public platform::SerialPort {
public:
    using WriteHook = std::function<void(const std::vector<uint8_t>&)>;
    // Holds pointers into the opener rather than copies, so a hook or counter a test sets after
    // the port opens still takes effect. The opener must outlive the port.
    SpyPort(platform::PortHandle inner, WriteHook* on_write, int* short_reads)
        : inner_(std::move(inner)), on_write_(on_write), short_reads_(short_reads) {}
    bool configure() override { return inner_->configure(); }
    void set_timeouts(uint16_t r, uint16_t w) override { inner_->set_timeouts(r, w); }
    bool purge(bool full) override { return inner_->purge(full); }
    uint32_t write(const uint8_t* data, uint32_t count) override {
        const uint32_t n = inner_->write(data, count);
        // The hook is given all `count` bytes asked for, even if the simulator took fewer; the
        // simulator's count is what is returned.
        if (*on_write_) (*on_write_)(std::vector<uint8_t>(data, data + count));
        return n;
    }
    // A reply of a 48-byte block can be cut short: the device sends 20 bytes only.
    uint32_t read(uint8_t* data, uint32_t count) override {
        // Only a read of exactly the block length plus one is cut, and only while the counter is
        // positive. Each cut uses one unit, so `short_reads = 1` spoils just the next block reply.
        if (count == kParameterBlockLength + 1 && *short_reads_ > 0) {
            --*short_reads_;
            const uint32_t n = inner_->read(data, 20);
            std::vector<uint8_t> rest(count);
            // The rest of the reply is drained into a scratch buffer so the simulator stays in
            // step. The caller sees only the 20 bytes and the short count, not a stale tail on its
            // next read.
            inner_->read(rest.data(), count - 20);
            return n;
        }
        return inner_->read(data, count);
    }
    void clear_dtr() override { inner_->clear_dtr(); }

private:
    platform::PortHandle inner_;
    WriteHook* on_write_;
    int* short_reads_;
};

class SpyOpener final : public platform::SerialPortOpener {
public:
    explicit SpyOpener(platform::Clock& clock) : sim(clock) {}
    platform::PortHandle open(const std::string& path) override {
        auto inner = sim.open(path);
        // A null handle from an unattached port is passed on unwrapped, so the open still fails.
        if (!inner) return inner;
        return std::make_unique<SpyPort>(std::move(inner), &on_write, &short_reads);
    }
    sim::SimPortOpener sim;
    SpyPort::WriteHook on_write;
    int short_reads = 0;
};

class EepromExchange : public ::testing::Test {
protected:
    // The line runs on the fake clock. Attaching it to port 3 makes COM3 the only port that opens.
    EepromExchange() : opener(clock), line(std::make_shared<sim::Line>(clock)) {
        opener.sim.attach(3, line);
        state = std::make_unique<DriverState>(fake.services(&opener));
    }

    // The 'L' frames on the line, as (device, address).
    std::vector<std::pair<int, int>> parameter_writes() const {
        std::vector<std::pair<int, int>> out;
        // Keeps only 8-byte requests whose second byte is 'L' and reports the third byte as the
        // address.
        for (const auto& e : line->transcript())
            if (e.kind == sim::TranscriptEntry::Kind::Request && e.bytes.size() == 8 && e.bytes[1] == 'L')
                out.emplace_back(e.device, e.bytes[2]);
        return out;
    }

    ParameterBlock block_of(int device) {
        // Reads the device's memory straight from the simulator, apart from the driver's own read
        // path.
        return line->with_device(device, [](sim::Device& d) { return d.memory().block(); });
    }

    static ParameterFields sample_fields() {
        ParameterFields f;
        f.axis[0] = {"53.48", "80.22", "26.74", "1000", "20000", "9216000", "360", 2, true, 50, 75, 100};
        f.axis[1] = {"0", "19.79", "-1", "1280", "25600", "4608000", "180", -1, false, 25, 75, 75};
        f.Raquette = 1;
        f.PEC = true;
        return f;
    }

    ::vexa::testing::FakePlatform fake;
    // Declared before opener and line, because their initializers take this clock.
    platform::FakeClock& clock = fake.clock;
    ::vexa::testing::TempFolder& documents = fake.documents;
    SpyOpener opener;
    std::shared_ptr<sim::Line> line;
    std::unique_ptr<DriverState> state;
};

TEST_F(EepromExchange, WritesBothDevicesInOrderToTheByteAndChecksThemBack) {
    const WriteOutcome out = WriteParameterBlocks(*state, 3, sample_fields());
    EXPECT_TRUE(out.written) << out.message;
    EXPECT_EQ(out.message, "");
    // Device 0 is written at addresses 2 and 47, but device 1 is not. The later checks that device
    // 1's bytes 2 and 47 kept their values depend on this.
    const std::vector<std::pair<int, int>> expected = {
        {0, 0}, {0, 2}, {0, 3}, {0, 5}, {0, 7}, {0, 9}, {0, 11}, {0, 12}, {0, 24}, {0, 25}, {0, 26}, {0, 28}, {0, 29},
        {0, 31}, {0, 47}, {1, 0}, {1, 3}, {1, 5}, {1, 7}, {1, 9}, {1, 11}, {1, 12}, {1, 24}, {1, 25}, {1, 26}, {1, 28},
        {1, 29}, {1, 31}};
    EXPECT_EQ(parameter_writes(), expected);
    // The first frame on the wire: 'L', address 0, 0xA6 folded to 0x26 with flag 4, 0x2D.
    for (const auto& e : line->transcript()) {
        if (e.kind != sim::TranscriptEntry::Kind::Request || e.bytes.size() != 8) continue;
        EXPECT_EQ(e.bytes, (std::vector<uint8_t>{0xE0, 0x4C, 0x00, 0x26, 0x2D, 0x00, 0x04, 0x03}));
        break;
    }
    const ParameterBlock b0 = block_of(0), b1 = block_of(1);
    EXPECT_EQ(b0[0], 0xA6);
    EXPECT_EQ(b0[1], 0x2D);
    EXPECT_EQ(b0[2], 6);
    EXPECT_EQ(b0[47], 1);
    EXPECT_EQ(b1[25], 2);
    EXPECT_EQ(b1[28], 0);
    EXPECT_EQ(b1[29], 180);
    EXPECT_EQ(b1[31], 1);
    EXPECT_EQ(b1[11], 0);  // no acceleration selected
    // Device 1's tenths byte and PEC flag keep what they held.
    EXPECT_EQ(b1[2], 8);
    EXPECT_EQ(b1[47], 0);
    // Read back through the dialog's read, the tracking speed is the one typed.
    const ReadOutcome read = ReadParameterBlocks(*state, 3);
    ASSERT_TRUE(read.opened);
    ParameterFields shown;
    for (uint8_t d = 0; d < 2; ++d) {
        ASSERT_EQ(read.devices[d].status, BlockRead::Read);
        ShowParameterBlock(read.devices[d].block, d, shown);
    }
    // The typed "53.48" comes back with three decimals, while a zero speed shows as plain "0".
    EXPECT_EQ(shown.axis[0].V_Guidage, "53.480");
    EXPECT_EQ(shown.axis[1].V_Guidage, "0");
    EXPECT_EQ(shown.axis[1].V_Corr_M, "0");
    EXPECT_EQ(shown.axis[1].A_Lent, 75);
    EXPECT_EQ(shown.axis[0].Resol, "9216000");
    EXPECT_FALSE(opener.sim.is_open(3));
}

TEST_F(EepromExchange, AFieldThatCannotBeWrittenWritesNothing) {
    ParameterFields f = sample_fields();
    // One unwritable field stops the whole write before the port is opened: no transcript entries
    // and no open attempts.
    f.axis[1].V_Point_R = "100";
    const WriteOutcome out = WriteParameterBlocks(*state, 3, f);
    EXPECT_FALSE(out.written);
    EXPECT_NE(out.message.find("Vit. Pointe (Déclinaison)"), std::string::npos) << out.message;
    EXPECT_TRUE(line->transcript().empty());
    EXPECT_EQ(opener.sim.open_attempts(3), 0);
}

TEST_F(EepromExchange, ADeviceThatStopsAnsweringEndsTheWriteNamingTheAddressReached) {
    // 0xE1 opens device 1's frames. Silencing device 1 right after its address-25 frame makes the
    // next ready wait fail, so the error names address 25.
    opener.on_write = [&](const std::vector<uint8_t>& bytes) {
        if (bytes.size() == 8 && bytes[0] == 0xE1 && bytes[1] == 'L' && bytes[2] == 25) line->set_silent(1, true);
    };
    const double start = clock.seconds();
    const WriteOutcome out = WriteParameterBlocks(*state, 3, sample_fields());
    EXPECT_FALSE(out.written);
    EXPECT_EQ(out.message,
              "Le device 1 de VEXA ne répond plus sur le port COM3 (après l'écriture de l'adresse 25) ! L'écriture des "
              "paramètres est incomplète : écrivez-les à nouveau.");
    EXPECT_EQ(parameter_writes().back(), (std::pair<int, int>{1, 25}));
    EXPECT_FALSE(opener.sim.is_open(3));
    // The wait gave up within its bound plus one last ready request (three read time-outs).
    EXPECT_LT(clock.seconds() - start, kReadyWaitSeconds + 3 * 3.0 + 2.0);
}

TEST_F(EepromExchange, AWriteTheControllerRefusedIsReportedByTheReadBack) {
    int frames = 0;
    opener.on_write = [&](const std::vector<uint8_t>& bytes) {
        // The `frames++ == 0` test NAKs only the first frame for device 0 at address 11, so a
        // retry is not refused. The read-back then finds address 12 holding 0 instead of 1.
        if (bytes.size() == 8 && bytes[0] == 0xE0 && bytes[1] == 'L' && bytes[2] == 11 && frames++ == 0)
            line->nak_next_frames(1);
    };
    const WriteOutcome out = WriteParameterBlocks(*state, 3, sample_fields());
    EXPECT_FALSE(out.written);
    EXPECT_EQ(out.message,
              "La relecture de VEXA ne correspond pas à ce qui a été écrit :\ndevice 0, adresse 12 : écrit 1, relu 0");
}

TEST_F(EepromExchange, NothingIsWrittenWhenTheLineIsNotThere) {
    // COM4 has nothing attached, so the open fails.
    WriteOutcome out = WriteParameterBlocks(*state, 4, sample_fields());
    EXPECT_EQ(out.message, "Ne peut ouvrir le port COM4 !");
    // Silencing device 1 alone is enough for the write to report no answer from VEXA.
    line->set_silent(1, true);
    out = WriteParameterBlocks(*state, 3, sample_fields());
    EXPECT_EQ(out.message, "Pas de réponse de VEXA provenant depuis le port COM3 !");
    // Port 5 is attached to the same line with non-default options, and the write there also gets
    // no answer.
    opener.sim.attach(5, line, sim::SimSerialPort::Options{false});
    out = WriteParameterBlocks(*state, 5, sample_fields());
    EXPECT_EQ(out.message, "Pas de réponse de VEXA provenant depuis le port COM5 !");
    // None of the three failed writes put an 'L' frame on the line.
    EXPECT_TRUE(parameter_writes().empty());
    EXPECT_FALSE(out.written);
}

TEST_F(EepromExchange, ReadSkipsASilentDeviceAndFailsOnAShortBlock) {
    ReadOutcome out = ReadParameterBlocks(*state, 3);
    ASSERT_TRUE(out.opened);
    EXPECT_EQ(out.devices[0].status, BlockRead::Read);
    EXPECT_EQ(out.devices[0].block, block_of(0));
    ParameterFields f;
    ShowParameterBlock(out.devices[0].block, 0, f);
    // This read takes the simulator's stored block as it is, so the value shown differs from the
    // 53.480 written in the first test.
    EXPECT_EQ(f.axis[0].V_Guidage, "53.479");  // the simulator's 11686 + 8 tenths

    line->set_silent(1, true);
    // A silent device is reported NotReady without stopping the read of device 0.
    out = ReadParameterBlocks(*state, 3);
    EXPECT_EQ(out.devices[0].status, BlockRead::Read);
    EXPECT_EQ(out.devices[1].status, BlockRead::NotReady);
    line->set_silent(1, false);

    // One short reply spoils device 0's block only; the counter is spent by then, so device 1
    // reads whole.
    opener.short_reads = 1;
    out = ReadParameterBlocks(*state, 3);
    EXPECT_EQ(out.devices[0].status, BlockRead::Failed);
    EXPECT_EQ(out.devices[1].status, BlockRead::Read);
    EXPECT_EQ(DeviceReadyError(0, 3), "Erreur deviceready du device 0 3!");

    // Reading from a port with nothing attached reports that it was not opened.
    EXPECT_FALSE(ReadParameterBlocks(*state, 4).opened);
}

TEST_F(EepromExchange, VersionTextEndsAtItsCarriageReturn) {
    // Only the text before the carriage return is kept.
    line->set_version(0, "VEXAII V2.71\rAUTRE");
    VersionOutcome v = ReadVersionText(*state, 3, 0);
    EXPECT_EQ(v.kind, VersionOutcome::Kind::Text);
    EXPECT_EQ(v.text, "VEXAII V2.71");
    v = ReadVersionText(*state, 3, 1);
    // Device 1 keeps the simulator's own version text, which differs from device 0's.
    EXPECT_EQ(v.text, "VEXAII V2.7.1");
    // An empty version string gives NotFound, while a silent device gives NotReady.
    line->set_version(1, "");
    EXPECT_EQ(ReadVersionText(*state, 3, 1).kind, VersionOutcome::Kind::NotFound);
    line->set_silent(1, true);
    EXPECT_EQ(ReadVersionText(*state, 3, 1).kind, VersionOutcome::Kind::NotReady);
    EXPECT_EQ(ReadVersionText(*state, 4, 0).kind, VersionOutcome::Kind::NotOpened);
    EXPECT_FALSE(opener.sim.is_open(3));
}

}  // namespace
}  // namespace vexa::config
