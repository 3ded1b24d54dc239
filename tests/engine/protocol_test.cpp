// The line protocol: how both readers of the install child cut its byte
// stream into lines (split across reads, empty lines, lines longer than the
// protocol allows), what each line is taken for, the progress figure both
// show, and the writer of a line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/internal.h"
#include "engine/protocol.h"
#include "engine/run_phases.h"
#include "engine/util.h"

namespace {

using Lines = std::vector<std::string>;

struct Case {
    const char *name;
    std::vector<std::string> reads; // what each read() delivers
    Lines lines;                    // what the reader is handed, in order
    size_t carried;                 // left waiting for its newline
};

Lines split(qv::LineSplitter &splitter, const std::vector<std::string> &reads)
{
    Lines out;
    for (const std::string &r : reads)
        splitter.feed(r.data(), r.size(), [&out](const char *line) { out.emplace_back(line); });
    return out;
}

TEST(ProtocolStream, IsCutIntoLines)
{
    const size_t keep = qv::LineSplitter::kKeep;
    const std::string longLine(keep + 500, 'x');
    const std::vector<Case> cases = {
        {"one line per read", {"+10 a b\n", "# Removing files\n"}, {"+10 a b", "# Removing files"}, 0},
        {"several lines in one read", {"+1 mkdir /d\n+2 /f\n#Log:x\n"}, {"+1 mkdir /d", "+2 /f", "#Log:x"}, 0},
        {"a line split across reads is handed on once", {"+10 /sr", "c /d", "st\n"}, {"+10 /src /dst"}, 0},
        {"the newline alone in the next read", {"-1 oops", "\n"}, {"-1 oops"}, 0},
        {"an unfinished line waits", {"+1 a\n+2 b"}, {"+1 a"}, 4},
        {"empty lines carry nothing", {"\n\n+1 a\n\n\n", "\n+2 b\n"}, {"+1 a", "+2 b"}, 0},
        {"a line of exactly the longest length", {std::string(keep, 'y') + "\n"}, {std::string(keep, 'y')}, 0},
        {"a longer line is cut once, the rest dropped", {longLine + "\n+1 next\n"}, {longLine.substr(0, keep), "+1 next"}, 0},
        {"a longer line over many reads", {longLine.substr(0, 3000), longLine.substr(3000), "\n# Installing files\n"},
         {longLine.substr(0, keep), "# Installing files"}, 0},
        {"a longer line still unfinished carries only what is kept", {longLine}, {}, keep},
    };
    for (const Case &c : cases) {
        qv::LineSplitter splitter;
        EXPECT_EQ(split(splitter, c.reads), c.lines) << c.name;
        EXPECT_EQ(splitter.carried(), c.carried) << c.name;
    }
}

// What the readers take a line for, in one text: its kind, the leading
// number text mode goes by, and the fields the kind carries.
std::string reading(const char *line)
{
    const qv::ProtocolLine l = qv::parse_line(line);
    const std::string count = " " + std::to_string(l.count);
    switch (l.kind) {
    case qv::LineKind::Progress:
        if (l.first.empty())
            return "progress" + count + ", no path";
        return "progress" + count + " " + std::to_string(l.bytes) + " [" + std::string(l.first) + "] [" +
               std::string(l.second) + "]";
    case qv::LineKind::Error:
    case qv::LineKind::Abort:
        return std::string(l.kind == qv::LineKind::Abort ? "abort" : "error") + count + " [" + l.text + "]" +
               (l.logged ? "" : " not logged") + " rest [" + l.rest + "]";
    case qv::LineKind::Log:
        return "log [" + std::string(l.text) + "]";
    case qv::LineKind::Warning:
        return "warning" + count + " [" + l.warning + "]";
    case qv::LineKind::Marker:
        return "marker " + std::string(l.marker == qv::Marker::Unknown ? "none" : qv::marker_text(l.marker));
    case qv::LineKind::Other:
        return "other" + count;
    }
    return "?";
}

TEST(ProtocolLine, EveryKindOfLineIsTakenApart)
{
    const struct {
        const char *line;
        const char *reading;
    } rows[] = {
        {"+10240 /cd/a /usr/Q/a", "progress 10240 10240 [/cd/a] [/usr/Q/a]"},
        {"+300 /cd/docs.tar /usr/Q/doc/a.txt", "progress 300 300 [/cd/docs.tar] [/usr/Q/doc/a.txt]"},
        {"+1 mkdir /usr/Q/var", "progress 1 1 [mkdir] [/usr/Q/var]"},
        {"+1 Softlink qv", "progress 1 1 [Softlink] [qv]"},
        {"+7 /usr/Q/old", "progress 7 7 [/usr/Q/old] []"},
        {"+4294967296 big", "progress 4294967296 4294967296 [big] []"},
        // No path or no number: nothing to the wizard, the number to text mode.
        {"+10", "progress 10, no path"},
        {"+x y", "progress 0, no path"},
        {"-1 Copyfile can't open file: a b", "error -1 [Copyfile can't open file: a b] rest [Copyfile can't open file: a b]"},
        {"-1 Error: adding rootkey=x", "error -1 [Error: adding rootkey=x] rest [Error: adding rootkey=x]"},
        {"-1", "error -1 [-1] not logged rest []"},
        {"-1 abort", "abort -1 [abort] rest [abort]"},
        {"-1 abort now", "error -1 [abort now] rest [abort now]"},
        {"#Log:a module's note", "log [a module's note]"},
        {"#Log:", "log []"},
        {"# Installation completed ", "marker none"},
        {"#Installation completed", "marker none"},
        {"# Something else", "marker none"},
        {"0 Can't create file /d/x", "warning 0 [Warning: Can't create file /d/x]"},
        {"Warning: (no display) can't add data to registry",
         "warning 0 [Warning: (no display) can't add data to registry]"},
        // Lines the readers pass by: the wizard by their first character,
        // text mode adds a leading number and takes a negative one for an
        // error.
        {"Status", "other 0"},
        {"12 parts", "other 12"},
        {" -1 x", "other -1"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(reading(row.line), row.reading) << row.line;

    // Every marker is read back as itself.
    for (int m = 1; m <= static_cast<int>(qv::Marker::InstallationCompleted); ++m) {
        const auto marker = static_cast<qv::Marker>(m);
        EXPECT_EQ(reading(qv::marker_text(marker)), "marker " + std::string(qv::marker_text(marker)));
    }
}

// The figure as each reader shows it: the wizard's whole percent, and the
// status line's two decimals.
TEST(ProgressFigure, IsTheShareDoneAsEachReaderShowsIt)
{
    constexpr uint64_t kGiB = 1ull << 30;
    const struct {
        uint64_t done, total;
        int whole;
        const char *status;
    } rows[] = {
        {0, 0, 100, "100.00"},    {5, 0, 100, "100.00"},   {0, 200, 0, "  0.00"},
        {50, 200, 25, " 25.00"},  {29, 100, 29, " 29.00"}, {2, 3, 66, " 66.67"},
        {201, 200, 100, "100.00"}, {5 * kGiB, 8 * kGiB, 62, " 62.50"}, {8 * kGiB - 1, 8 * kGiB, 99, "100.00"},
    };
    for (const auto &row : rows) {
        const double figure = qv::progress_percent(row.done, row.total);
        char status[16];
        std::snprintf(status, sizeof status, "%6.2f", figure);
        EXPECT_EQ(static_cast<int>(figure), row.whole) << row.done << " of " << row.total;
        EXPECT_STREQ(status, row.status) << row.done << " of " << row.total;
    }
}

TEST(SendUpdate, LineReachesTheReaderAtOnce)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    qv::Fd rd(fds[0]);
    qv::File w(fdopen(fds[1], "w"));
    ASSERT_TRUE(w);
    QV_instSendUpdate(w.get(), "%d %s\n", 12, "copying");
    char buf[64];
    ssize_t n = read(rd.get(), buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, n), "12 copying\n");

    // Without a stream or a format nothing is written anywhere: the next
    // line is all the reader gets.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    QV_instSendUpdate(nullptr, "%d\n", 1);
    QV_instSendUpdate(w.get(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");
    QV_instSendUpdate(w.get(), "%s\n", "next");
    n = read(rd.get(), buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "next\n");

    // The install child's stream, as text mode has it (no question waits):
    // an error line a module writes with fprintf counts as one sent with
    // QV_instSendUpdate does, each once, so that its package is not
    // recorded as installed.
    const unsigned long before = qv::error_lines_sent();
    FILE *child = qv::open_child_stream(w.release(), false);
    ASSERT_NE(child, nullptr);
    std::fprintf(child, "-1 a module's error\n+1 /d/x\n");
    std::fflush(child);
    QV_instSendUpdate(child, "-1 %s\n", "sent");
    EXPECT_EQ(qv::error_lines_sent(), before + 2);
    n = read(rd.get(), buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "-1 a module's error\n+1 /d/x\n-1 sent\n");
    std::fclose(child);
}

} // namespace
