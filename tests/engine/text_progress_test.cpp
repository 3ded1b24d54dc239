// The text-mode reader of the install child's lines and the parse spinner.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/install.h"

namespace {

// One input to QV_instProcessUpdate together with the exact output it must produce; total is the
// byte count that the running sum is shown against.
struct Line {
    const char *text;    // nullptr: the reset a run starts with
    uint64_t total;
    std::string out;     // standard output it causes
    std::string err;     // standard error it causes
};

struct ProgressCase {
    const char *name;
    std::vector<Line> lines;
};

class TextProgress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(TextProgress, PrintsStatusErrorsAndWarnings)
{
    // The sum carries over between calls, so each case first resets it with a null line; otherwise
    // figures from the case run before would carry into this one.
    QV_instProcessUpdate(nullptr, 0);
    for (const Line &l : GetParam().lines) {
        SCOPED_TRACE(l.text ? l.text : "(reset)");
        // The update is handed a writable copy held in a std::string instead of the literal
        // itself.
        std::string copy = l.text ? l.text : "";
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        QV_instProcessUpdate(l.text ? &copy[0] : nullptr, l.total);
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, l.out);
        EXPECT_EQ(err, l.err);
    }
}

// Totals of 8 GiB need 64 bits: 4294967296 of 8589934592 is 50.00%, one more GiB makes 62.50%, and
// three more bytes do not reach the next hundredth.
constexpr uint64_t kGiB = 1ull << 30;

// Figures are cumulative and printed six wide with two decimals: 50 of 200 shows " 25.00", 51
// shows " 25.50" and 200 shows "100.00". Lines starting with "-" print "Error: " and the rest on
// stderr and add nothing, "0 " and "Warning:" lines print a warning and repeat the figure, "#"
// lines repeat it, and an empty line silently resets the sum.
INSTANTIATE_TEST_SUITE_P(
    Lines, TextProgress,
    ::testing::Values(
        ProgressCase{"progress_adds_up",
                     {{"+50 /src/a /dst/a", 200, "Status: 25.00%\r", ""},
                      {"+1 mkdir /dst/b", 200, "Status: 25.50%\r", ""},
                      {"+149 /dst/c", 200, "Status:100.00%\r", ""}}},
        ProgressCase{"markers_and_log_lines_repeat_the_figure",
                     {{"+10 x", 40, "Status: 25.00%\r", ""},
                      {"# Installing files", 40, "Status: 25.00%\r", ""},
                      {"#Log:module text", 40, "Status: 25.00%\r", ""}}},
        ProgressCase{"totals_beyond_4_GiB",
                     {{"+4294967296 big", 8 * kGiB, "Status: 50.00%\r", ""},
                      {"+1073741824 big", 8 * kGiB, "Status: 62.50%\r", ""},
                      {"+3 tail", 8 * kGiB, "Status: 62.50%\r", ""}}},
        ProgressCase{"errors_go_to_stderr_and_count_nothing",
                     {{"+10 x", 100, "Status: 10.00%\r", ""},
                      {"-1 Copyfile can't create file /d/x", 100, "", "Error: Copyfile can't create file /d/x\n"},
                      {"-1 abort", 100, "", "Error: abort\n"},
                      {"-1", 100, "", "Error: \n"},
                      {"+10 y", 100, "Status: 20.00%\r", ""}}},
        ProgressCase{"warnings_are_shown",
                     {{"0 Can't create file /d/x", 10, "Status:  0.00%\r", "Warning: Can't create file /d/x\n"},
                      {"Warning: (no display) can't add data to registry", 10, "Status:  0.00%\r",
                       "Warning: (no display) can't add data to registry\n"}}},
        ProgressCase{"empty_line_starts_over",
                     {{"+30 x", 60, "Status: 50.00%\r", ""}, {"", 60, "", ""}, {"+30 x", 60, "Status: 50.00%\r", ""}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ParseSpinner, TurnsOncePerLine)
{
    testing::internal::CaptureStdout();
    for (int i = 0; i < 5; ++i)
        QV_instShowParseProgress();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Parsing config file [|]\rParsing config file [/]\rParsing config file [-]\r"
              "Parsing config file [\\]\rParsing config file [|]\r");
}

} // namespace
