// String, line and file helpers: key expansion, splitting, the final
// newline test and whole-file reads.
// gtest goes first: the X11 headers that engine/internal.h brings in define None.
#include <gtest/gtest.h>

#include "engine/util.h"
#include "engine/internal.h"

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>


#include "support/testutil.h"

namespace {

// Holds the returned string in qv::CStr and maps a null result to nullopt, so a refused call
// compares unequal to every expected text, even the empty one.
std::optional<std::string> expand(const char *text, const QV_instExpandKey *table)
{
    qv::CStr s(QV_instExpandString(text, table));
    return s ? std::optional<std::string>(s.get()) : std::nullopt;
}

TEST(ExpandString, ReplacesKnownKeysAndDropsTheRest)
{
    // Keys are single characters and each entry pairs one key with its text; dest has no '%' key,
    // so the rows using it show that "%%" is not special on its own.
    const QV_instExpandKey dest[] = {{'d', "/opt/"}, {0, nullptr}};
    // 'd' appears twice here, and the row expecting "%d" to give "D" shows that the first entry
    // wins; 'e' maps to an empty text, so "[%e]" gives "[]".
    const QV_instExpandKey percent[] = {{'%', "%"}, {'d', "D"}, {'d', "second"}, {'e', ""}, {0, nullptr}};
    // This table has no zero terminator: "%d%x" is expected to give nothing, so the null value of
    // the first entry must end the search before 'x' is reached.
    const QV_instExpandKey empty[] = {{'d', nullptr}, {'x', "never looked at"}};
    std::string long_value(10000, 'v');
    // Two copies of a 10000-byte value make a 20002-byte result, which checks that the output
    // grows past any small fixed size.
    const QV_instExpandKey grow[] = {{'v', long_value.c_str()}, {0, nullptr}};

    // Each row records its own __LINE__, so SCOPED_TRACE names the row that failed inside the
    // loop.
    struct Row {
        int line;
        const char *text;
        const QV_instExpandKey *table;
        const char *want;
    } rows[] = {
        {__LINE__, "x=%d%%", dest, "x=/opt/"},
        {__LINE__, "%d", dest, "/opt/"},
        {__LINE__, "at the end %d", dest, "at the end /opt/"},
        {__LINE__, "%d%d", dest, "/opt//opt/"},
        {__LINE__, "trailing %", dest, "trailing "},
        {__LINE__, "[%q]", dest, "[]"},
        {__LINE__, "plain", dest, "plain"},
        {__LINE__, "", dest, ""},
        {__LINE__, "100%%", percent, "100%"},
        {__LINE__, "%d", percent, "D"},
        {__LINE__, "[%e]", percent, "[]"},
        {__LINE__, "%d%x", empty, ""},
    };
    // With dest, an unknown key such as 'q', a trailing lone '%' and "%%" all vanish from the
    // output, while the surrounding text is copied unchanged.
    for (const Row &r : rows) {
        SCOPED_TRACE("table row at line " + std::to_string(r.line));
        EXPECT_EQ(expand(r.text, r.table), r.want);
    }
    EXPECT_EQ(expand("<%v%v>", grow), "<" + long_value + long_value + ">");
    // A null text or a null table gives no string at all.
    EXPECT_EQ(expand(nullptr, dest), std::nullopt);
    EXPECT_EQ(expand("x", nullptr), std::nullopt);
}

TEST(SplitStringOn, KeepsEmptyFields)
{
    struct Row {
        int line;
        const char *text;
        char sep;
        std::vector<std::string> want;
    } rows[] = {
        {__LINE__, "a:b", ':', {"a", "b"}},
        {__LINE__, "a,,b", ',', {"a", "", "b"}},
        {__LINE__, ",a", ',', {"", "a"}},
        {__LINE__, "a,", ',', {"a", ""}},
        {__LINE__, ",", ',', {"", ""}},
        {__LINE__, "", ',', {""}},
        {__LINE__, "no separator", ',', {"no separator"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE("table row at line " + std::to_string(r.line));
        // count starts at -1, so a call that never writes it fails the size check.
        int count = -1;
        char **arr = QV_instSplitStringOn(r.text, r.sep, &count);
        ASSERT_NE(arr, nullptr);
        std::vector<std::string> got;
        for (char **p = arr; *p; ++p)
            got.emplace_back(*p);
        // The array ends at a null pointer and count gives its length; an empty text still gives
        // one empty field, and a separator at either end gives an empty field on that side.
        EXPECT_EQ(got, r.want);
        EXPECT_EQ(count, static_cast<int>(r.want.size()));
        QV_instFreeStringArray(arr);
    }

    // Refused input: no array, a count of 0, and nothing printed.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Starting count at 7 shows that a refused call sets it to 0 rather than leaving it unchanged.
    int count = 7;
    EXPECT_EQ(QV_instSplitStringOn("a:b", '\0', &count), nullptr);
    EXPECT_EQ(count, 0);
    count = 7;
    EXPECT_EQ(QV_instSplitStringOn(nullptr, ':', &count), nullptr);
    EXPECT_EQ(count, 0);
    // Freeing a null array must print nothing, which the empty capture below checks.
    QV_instFreeStringArray(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");
}

TEST(NeedNewline, TellsFromLastByteAndKeepsPosition)
{
    qvtest::ScratchDir tmp("newline");
    struct Row {
        const char *content;
        int want;
    } rows[] = {{"", 1}, {"abc", 1}, {"abc\n", 0}, {"\n", 0}, {"a\nb", 1}};
    // An empty file counts as needing a newline (1), like any file whose last byte is not '\n'.
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string("content '") + r.content + "'");
        std::string path = tmp / "f";
        qvtest::write_file(path, r.content);
        qv::File f(fopen(path.c_str(), "r+"));
        ASSERT_TRUE(f);
        long len = static_cast<long>(strlen(r.content));
        // Each file is checked from its start, middle and end (for "a\nb": 0, 1 and 3); the answer
        // must not depend on the position, and ftell must be back at that position afterwards.
        for (long pos : {0L, len / 2, len}) {
            ASSERT_EQ(fseek(f.get(), pos, SEEK_SET), 0);
            EXPECT_EQ(QV_instNeedNewline(f.get()), r.want);
            EXPECT_EQ(ftell(f.get()), pos);
        }
    }

    // A stream opened only for appending cannot show its last byte; the
    // answer is "needs one", and the stream stays fit for writing.
    std::string path = tmp / "append";
    qvtest::write_file(path, "line\n");
    qv::File f(fopen(path.c_str(), "a"));
    ASSERT_TRUE(f);
    EXPECT_EQ(QV_instNeedNewline(f.get()), 1);
    EXPECT_FALSE(ferror(f.get()));
    EXPECT_EQ(fputs("more\n", f.get()), 1);
    f.reset();
    EXPECT_EQ(qvtest::read_file(path), "line\nmore\n");

    // A null stream answers 0.
    EXPECT_EQ(QV_instNeedNewline(nullptr), 0);
}

TEST(ReadFileContent, WholeFileOrNothing)
{
    qvtest::ScratchDir tmp("read");
    std::string bytes("ab\0cd\n", 6);
    qvtest::write_file(tmp / "bin", bytes);
    qvtest::write_file(tmp / "empty", "");
    qvtest::make_dirs(tmp / "dir");

    qv::CStr bin(QV_instReadFileContent((tmp / "bin").c_str()));
    ASSERT_TRUE(bin);
    // The embedded NUL is kept and a terminating NUL follows the six bytes read, so seven bytes
    // compare equal.
    EXPECT_EQ(std::string(bin.get(), 7), bytes + '\0');

    qv::CStr empty(QV_instReadFileContent((tmp / "empty").c_str()));
    ASSERT_TRUE(empty);
    EXPECT_STREQ(empty.get(), "");

    // A directory, a missing file, an empty path and a null path each give null, while an empty
    // regular file gives an empty string.
    EXPECT_EQ(QV_instReadFileContent((tmp / "dir").c_str()), nullptr);
    EXPECT_EQ(QV_instReadFileContent((tmp / "missing").c_str()), nullptr);
    EXPECT_EQ(QV_instReadFileContent(""), nullptr);
    EXPECT_EQ(QV_instReadFileContent(nullptr), nullptr);
}

} // namespace
