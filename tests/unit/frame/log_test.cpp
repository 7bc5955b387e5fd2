/*
 * Checks the driver's text log through a test driver whose fake clock and pump fix the time and
 * the writing thread. Each file read back is split on CRLF and its lines are compared field by
 * field: thread marker, date, elapsed time and message. A disabled log, the trace helpers and
 * folders that cannot be written are checked too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "frame/log.h"
#include "support/test_platform.h"

namespace vexa {
namespace {

using testing::TestDriver;

// Splits on CRLF only. Text after the last CRLF is dropped, so an unterminated line is not
// counted, and an empty file gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(text.substr(start, at - start));
    return lines;
}

// Below 1000 µs the field stays in µs. From 1000 it shows ms with one decimal, so 1049 gives 1.0,
// and 999 999 gives 1000.0 rather than switching to seconds. From 1 000 000 it shows s, and 12 345
// 678 gives 12.3.
TEST(LogFormat, ElapsedFieldSwitchesUnitAtTheBoundaries) {
    struct Case {
        int64_t us;
        const char* text;
    };
    const Case cases[] = {{0, " {0 µs}"},          {999, " {999 µs}"},         {1000, " {1.0 ms}"},
                          {1049, " {1.0 ms}"},     {999'999, " {1000.0 ms}"},  {1'000'000, " {1.0 s}"},
                          {12'345'678, " {12.3 s}"}};
    for (const auto& c : cases) EXPECT_EQ(Log::elapsed_text(c.us), c.text) << c.us;
}

TEST(LogFormat, LineCarriesMarkerThreadDateMillisecondsElapsedAndMessage) {
    TestDriver d;
    Log& log = d.state->log;
    // 16 December 2026 11:54:03.007 local time.
    d.clock.set_local(46372.0 + (11 * 3600 + 54 * 60 + 3.007) / 86400.0);
    log.set_enabled(true);
    // forced_id sets the writer's thread id. A line whose id differs from the previous line's
    // starts with @, the others with a space.
    d.pump.forced_id = 0x2A;
    d.clock.advance_us(999);
    log.WriteLogLine("un");
    d.clock.advance_us(1000);
    log.WriteLogLine("deux");
    d.pump.forced_id = 0x1234F;
    d.clock.advance_us(1'000'000);
    log.WriteLogLine("trois");
    d.clock.advance_us(45'000);
    log.WriteLogLine("quatre");

    const auto lines = lines_of(testing::read_file(log.file_path()));
    ASSERT_EQ(lines.size(), 4u);
    // The first line of a load is measured from the load itself (200 ms calibration included),
    // and the loading thread differs from the forced writer.
    EXPECT_TRUE(lines[0].starts_with("@[0x002A]: 16/12/2026 11:54:03.")) << lines[0];
    // 3.007 s plus 999 and 1000 µs is 3.008999 s, shown as .008, so milliseconds are cut, not
    // rounded. The elapsed field is the time since the previous line.
    EXPECT_EQ(lines[1], " [0x002A]: 16/12/2026 11:54:03.008 {1.0 ms} : deux");
    EXPECT_EQ(lines[2], "@[0x1234F]: 16/12/2026 11:54:04.008 {1.0 s} : trois");
    EXPECT_EQ(lines[3], " [0x1234F]: 16/12/2026 11:54:04.053 {45.0 ms} : quatre");
}

TEST(LogFormat, MillisecondsArePaddedToThreeDigitsAndMicroSignIsAnsi) {
    TestDriver d;
    d.clock.set_local(46372.0 + 0.007 / 86400.0);
    d.state->log.set_enabled(true);
    d.state->log.WriteLogLine("x");
    const std::string text = testing::read_file(d.state->log.file_path());
    EXPECT_NE(text.find("00:00:00.007 {"), std::string::npos) << text;
    // The log is written in the ANSI code page: the micro sign is the single byte B5.
    d.state->log.WriteLogLine("y");
    // The clock has not moved since the first line, so by the unit rule tested above this line's
    // elapsed field is in µs.
    EXPECT_NE(testing::read_file(d.state->log.file_path()).find("\xB5s}"), std::string::npos);
}

TEST(LogFormat, DisabledLogCreatesOnlyTheFolderAndTraceHelpersFrameTheirTag) {
    TestDriver d;
    Log& log = d.state->log;
    // Written while disabled: the folder is made but stays empty, yet file_path already names a
    // file of the form VEXAII_DLL_ plus ten digits.
    log.WriteLogLine("perdu");
    EXPECT_TRUE(std::filesystem::is_directory(log.folder()));
    EXPECT_TRUE(std::filesystem::is_empty(log.folder()));
    EXPECT_TRUE(std::regex_match(std::filesystem::path(log.file_path()).filename().string(),
                                 std::regex("VEXAII_DLL_[0-9]{10}\\.log")));

    log.set_enabled(true);
    log.TraceBegin("InitCodeurs");
    log.LogTagged("InitCodeurs", "Init started");
    log.TraceInnerBegin("FlushWriteRead");
    log.TraceInnerEnd("FlushWriteRead");
    log.WaitStep("IsVEXASlewing");
    log.TraceEnd("InitCodeurs");
    std::vector<std::string> messages;
    for (const auto& line : lines_of(testing::read_file(log.file_path())))
        messages.push_back(line.substr(line.find(" : ") + 3));
    const std::vector<std::string> expected = {"^", "InitCodeurs enter", "(InitCodeurs) Init started",
                                               "->>>  FlushWriteRead enter", "FlushWriteRead exit  ->>>",
                                               "Waiting >>> [IsVEXASlewing]", "InitCodeurs exit", "\xA4"};
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(d.pump.passes, 1);  // the wait ran on the main thread
}

TEST(LogFormat, UnwritableFolderLosesTheLineWithoutRaising) {
    platform::FakeClock clock;
    testing::CountingPump pump;
    // A folder under /proc cannot be created, and an empty folder string gives no usable path. In
    // both cases WriteLogLine must swallow the failure.
    Log log(clock, pump, "/proc/nonexistent-folder/");
    log.set_enabled(true);
    EXPECT_NO_THROW(log.WriteLogLine("perdu"));
    Log nowhere(clock, pump, "");
    nowhere.set_enabled(true);
    EXPECT_NO_THROW(nowhere.WriteLogLine("perdu"));
}

}  // namespace
}  // namespace vexa
