// File operations against scratch trees with the real tools: copies and
// their progress lines, modes, directories, bzip2 files, tar archives fed
// to tar (plain and compressed), links, deletions and their protection,
// and the source prompt in text mode.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/cdinst.h"
#include "engine/fileops.h"
#include "engine/fileops_internal.h"
#include "engine/handmade_model.h"
#include "support/testutil.h"

namespace {

// The protocol stream: what the operations send, line by line.
class Protocol {
public:
    // open_memstream keeps buf_ and len_ up to date with what has been written, but only at fflush
    // or fclose, which is why lines() flushes before reading them.
    Protocol() : stream_(open_memstream(&buf_, &len_)) {}
    ~Protocol()
    {
        // The stream is closed before the buffer is freed, because fclose does a last flush that
        // may still move buf_.
        std::fclose(stream_);
        std::free(buf_);
    }
    FILE *stream() { return stream_; }
    // Each call flushes and splits the whole buffer again from the start, so calling it twice
    // returns every line twice over, never just the new ones. A text without a final newline, such
    // as "a\nb", gives {"a", "b<no newline>"}, so a line the operation forgot to end shows up in
    // the comparison.
    std::vector<std::string> lines()
    {
        std::fflush(stream_);
        std::vector<std::string> out;
        std::string all(buf_, len_);
        size_t start = 0;
        for (size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
            out.push_back(all.substr(start, nl - start));
        if (start < all.size())
            out.push_back(all.substr(start) + "<no newline>");
        return out;
    }

private:
    // buf_ and len_ are declared before stream_ so that their default values are set before the
    // constructor passes their addresses to open_memstream; in the other order these initializers
    // would run afterwards and overwrite what open_memstream stored.
    char *buf_ = nullptr;
    size_t len_ = 0;
    FILE *stream_;
};

// One root for the whole program: the installer's own copy in the product
// destination is named once per process, like in the install child.
const std::string &base()
{
    // A function-local static is made on first use and lasts until the program ends, so every test
    // in the binary works below the same scratch root and product_destination() names the same
    // folder each time.
    static qvtest::ScratchDir dir("fileops");
    return dir.path();
}

// Resolves links and ".." so expected paths match the spelling the operations print; if realpath
// fails, for example because the path does not exist yet, the path is returned unchanged.
std::string real(const std::string &path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? buf : path;
}

std::string product_destination()
{
    // Built from the same root and product name that Tree hands to HandmadeModel, so files placed
    // here sit in the installer's product destination.
    return real(base()) + "/root/Prod/";
}

// Per test: a source and a destination folder, and a loaded description
// whose source directory is the source folder.
struct Tree {
    // The folder is named after the running test, so a test that makes a new Tree in a loop gets
    // the same folder each time; the loop rows therefore use different file names.
    std::string dir = real(base()) + "/" + testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string src = dir + "/src";
    std::string dst = dir + "/dst";
    // Declared before loaded, which takes model.cd: members are built in declaration order, so
    // swapping these two lines would hand Loaded an unbuilt description.
    qvtest::HandmadeModel model{(real(base()) + "/root").c_str(), "Prod", "Prod", src.c_str()};
    qvtest::Loaded loaded{model.cd};
    Protocol proto;
    Tree()
    {
        qvtest::make_dirs(src);
        qvtest::make_dirs(dst);
    }
};

// Deterministic test data: with seed 7 the first bytes are 119, 250 and 125 (0*131+119, 131+119,
// 262+119 taken modulo 256). The i / 977 term shifts the pattern every 977 bytes, so the data does
// not simply repeat every 256 bytes and a misplaced block would be noticed.
std::string bytes(size_t n, unsigned seed = 7)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 17 + i / 977) & 0xff);
    return s;
}

// Keeps the permission bits, including setuid, setgid and sticky, and returns 0 when stat fails,
// so a missing file compares as mode 0. stat follows links, so a link reports its target's mode.
mode_t mode_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Goes through /bin/sh so callers can chain commands with && and redirect output. A failed ASSERT
// here only leaves this helper; the calling test keeps running.
void sh(const std::string &command)
{
    auto r = qvtest::run({"/bin/sh", "-c", command});
    ASSERT_EQ(r.status, 0) << command << "\n" << r.err;
}

// Returns an empty string if getcwd fails; the tests use it to check that an operation that
// changes directory comes back to where it started.
std::string cwd()
{
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

// bzip2 files made with the real bzip2.
void make_bz2(const std::string &path, const std::string &content)
{
    // The content is written to a ".raw" file, compressed into path and the raw file removed, so
    // only the .bz2 file is left in the source folder.
    qvtest::write_file(path + ".raw", content);
    sh("bzip2 -c '" + path + ".raw' > '" + path + "' && rm '" + path + ".raw'");
}

// ls -A lists hidden files too, leaving out only . and .., so a hidden temporary file left by an
// operation still shows up in the comparison.
std::vector<std::string> entries(const std::string &dir)
{
    auto r = qvtest::run({"/bin/ls", "-A", dir});
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(r.out.substr(start, nl - start));
    return out;
}

// Progress lines come in 10240-byte blocks: 25000 bytes give 10240, 10240 and 4520. A size that is
// a whole number of blocks, 0 included, ends with an extra "+0" line, so 10240 bytes give "10240"
// then "0".
TEST(CopyFile, CopiesBlockByBlockAndEndsWithZeroLineOnWholeBlocks)
{
    struct Row {
        size_t size;
        int mode;
        std::vector<std::string> counts; // the byte counts of the progress lines
    };
    const Row rows[] = {
        {0, 0644, {"0"}},
        {1, 0600, {"1"}},
        {10240, 0755, {"10240", "0"}},
        {10241, 0640, {"10240", "1"}},
        {25000, 0444, {"10240", "10240", "4520"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.size);
        // A fresh Tree per row gives each row its own empty protocol stream.
        Tree t;
        std::string name = "f" + std::to_string(row.size);
        std::string content = bytes(row.size);
        qvtest::write_file(t.src + "/" + name, content);
        std::string target = t.dst + "/new/deeper/" + name; // directories are made on the way
        // The last argument is 0 here for an install; the removal tests pass 1 and get a different
        // kind of line.
        ASSERT_EQ(QV_instCopyFile(name.c_str(), target.c_str(), row.mode, static_cast<int64_t>(row.size),
                                  t.proto.stream(), 0),
                  0);
        EXPECT_EQ(qvtest::read_file(target), content);
        EXPECT_EQ(mode_of(target), static_cast<mode_t>(row.mode));
        std::vector<std::string> expected;
        for (const std::string &count : row.counts)
            expected.push_back("+" + count + " " + t.src + "/" + name + " " + target);
        EXPECT_EQ(t.proto.lines(), expected);
    }
}

// A FIFO cannot be copied by the kernel in one call, so the buffered path is used; the test
// expects the same 10240-byte progress lines as for a plain file.
TEST(CopyFile, SourceTheKernelCannotCopyGoesThroughABufferWithTheSameLines)
{
    Tree t;
    ASSERT_EQ(mkfifo((t.src + "/fifo").c_str(), 0644), 0);
    const std::string content = bytes(25000);
    // write_file runs on its own thread because opening a FIFO for writing blocks until a reader
    // opens it, which happens only inside QV_instCopyFile.
    std::thread writer([&] { qvtest::write_file(t.src + "/fifo", content); });
    const std::string target = t.dst + "/from-fifo";
    EXPECT_EQ(QV_instCopyFile("fifo", target.c_str(), 0600, 25000, t.proto.stream(), 0), 0);
    writer.join();
    EXPECT_EQ(qvtest::read_file(target), content);
    const std::string paths = " " + t.src + "/fifo " + target;
    EXPECT_EQ(t.proto.lines(), (std::vector<std::string>{"+10240" + paths, "+10240" + paths, "+4520" + paths}));
}

TEST(CopyFile, ReplacesAnExistingLongerFile)
{
    Tree t;
    qvtest::write_file(t.src + "/f", "short");
    qvtest::write_file(t.dst + "/f", std::string(50000, 'x'));
    // A null protocol stream is accepted. The result must be exactly "short", so the old 50000
    // bytes past the fifth must not remain.
    ASSERT_EQ(QV_instCopyFile("f", (t.dst + "/f").c_str(), 0644, 5, nullptr, 0), 0);
    EXPECT_EQ(qvtest::read_file(t.dst + "/f"), "short");
}

// Run from the installed product with the original medium gone, the source
// directory falls back to the program's own, which is the destination: the
// description (and any file) is then copied onto itself. Truncating the
// destination would empty the source too.
TEST(CopyFile, SourceThatIsTheDestinationItselfKeepsItsContent)
{
    // Source and destination name the same file here, so the copy must not empty the destination
    // before it has read from it.
    Tree t;
    const std::string content = bytes(25000);
    qvtest::write_file(t.src + "/same", content);
    const std::string target = t.src + "/same";
    ASSERT_EQ(QV_instCopyFile("same", target.c_str(), 0640, 25000, t.proto.stream(), 0), 0);
    EXPECT_TRUE(qvtest::read_file(target) == content);
    EXPECT_EQ(mode_of(target), 0640u);
    // Both paths in each progress line are the same file, because the source directory is the
    // destination's own folder.
    const std::string paths = " " + target + " " + target;
    EXPECT_EQ(t.proto.lines(), (std::vector<std::string>{"+10240" + paths, "+10240" + paths, "+4520" + paths}));

    // A hard link of the source at the destination is the same file as well.
    qvtest::write_file(t.src + "/linked", content);
    // Different paths but the same inode, so a check that only compares path strings would not see
    // that the two are one file.
    ASSERT_EQ(link((t.src + "/linked").c_str(), (t.dst + "/linked").c_str()), 0);
    ASSERT_EQ(QV_instCopyFile("linked", (t.dst + "/linked").c_str(), 0644, 25000, nullptr, 0), 0);
    EXPECT_TRUE(qvtest::read_file(t.src + "/linked") == content);
}

// Text mode reports the missing source on stdout and returns 1, but writes nothing to the protocol
// and creates no destination.
TEST(CopyFile, MissingSourceInTextModeIsSkippedWithoutErrorLine)
{
    Tree t;
    testing::internal::CaptureStdout();
    int result = QV_instCopyFile("missing.txt", (t.dst + "/missing.txt").c_str(), 0644, 3, t.proto.stream(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 1);
    EXPECT_NE(out.find("Copyfile can't open file: missing.txt"), std::string::npos) << out;
    EXPECT_TRUE(t.proto.lines().empty());
    EXPECT_FALSE(qvtest::exists(t.dst + "/missing.txt"));
}

TEST(CopyFile, ErrorLinesForBadArgumentsAndUnwritableDestinations)
{
    Tree t;
    qvtest::write_file(t.src + "/f", "data");
    qvtest::write_file(t.dst + "/plain", "a file, not a folder");
    // A 5000-character name is longer than any path the operation takes, so it is refused as an
    // invalid parameter before anything is touched.
    const std::string tooLong = t.dst + "/" + std::string(5000, 'n');
    struct Row {
        const char *source;
        std::string destination;
        std::string line;
    };
    // Every row must return 1 and start its protocol output with the given line: empty source,
    // empty or too long destination, a plain file where a folder is needed, and a destination that
    // is a folder.
    const Row rows[] = {
        {"", t.dst + "/x", "-1 Copyfile invalid parameters"},
        {"f", "", "-1 Copyfile invalid parameters"},
        {"f", tooLong, "-1 Copyfile invalid parameters"},
        {"f", t.dst + "/plain/x", "-1 Copyfile can't create destination directory for: " + t.dst + "/plain/x"},
        {"f", t.dst, "-1 Copyfile can't create file " + t.dst},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line);
        Protocol proto;
        EXPECT_EQ(QV_instCopyFile(row.source, row.destination.c_str(), 0644, 4, proto.stream(), 0), 1);
        ASSERT_FALSE(proto.lines().empty());
        EXPECT_EQ(proto.lines()[0], row.line);
    }
    Protocol proto;
    // Uncompress makes the destination folders the same way and reports the same failure under its
    // own name.
    EXPECT_EQ(QV_instUncompress("f", (t.dst + "/plain/x").c_str(), 0644, 4, proto.stream(), 0), 1);
    EXPECT_EQ(proto.lines(),
              std::vector<std::string>{"-1 Uncompress can't create destination directory for: " + t.dst + "/plain/x"});
}

// A file installed 0600 (a licence key) is not readable by others even
// while it is written, whatever the umask: nothing in the destination
// folder has a wider mode during the copy.
TEST(CopyFile, PrivateFileIsNeverVisibleWithAWiderMode)
{
    Tree t;
    // A FIFO lets the test decide when each block of the source arrives, so it can look at the
    // destination folder while the copy is only half done.
    ASSERT_EQ(mkfifo((t.src + "/key").c_str(), 0644), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // A pipe instead of a memory stream: reading its first line tells the test that the first
    // block has been written.
    FILE *lines = fdopen(fds[0], "r");
    FILE *proto = fdopen(fds[1], "w");
    const std::string target = t.dst + "/key";
    const std::string content = bytes(20480);
    // Opened for reading and writing, the FIFO does not wait for the copy.
    int feed = open((t.src + "/key").c_str(), O_RDWR);
    ASSERT_GE(feed, 0);
    // With umask 0 nothing would narrow the mode a file is created with, so any wider mode during
    // the copy would be visible to the check below.
    const mode_t umaskBefore = umask(0);
    int result = -1;
    std::thread copy([&] {
        result = QV_instCopyFile("key", target.c_str(), 0600, 20480, proto, 0);
        std::fclose(proto);
    });
    // Exactly one 10240-byte block; the copy then writes it, sends its line and waits for more
    // data.
    EXPECT_EQ(write(feed, content.data(), 10240), 10240);
    char line[8192];
    EXPECT_NE(std::fgets(line, sizeof line, lines), nullptr); // the first block is written
    // Every entry is checked, temporary files included, not only the final name.
    for (const std::string &name : entries(t.dst))
        EXPECT_EQ(mode_of(t.dst + "/" + name) & 077, 0u) << name;
    EXPECT_EQ(write(feed, content.data() + 10240, 10240), 10240);
    // Closing the only writer gives the copy end of file after 20480 bytes, matching the size it
    // was told.
    close(feed);
    copy.join();
    // umask is process-wide, so it is restored before other tests run.
    umask(umaskBefore);
    std::fclose(lines);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_TRUE(qvtest::read_file(target) == content);
    // Only the final file is left: no temporary beside it.
    EXPECT_EQ(entries(t.dst), std::vector<std::string>{"key"});
}

TEST(Mkdir, CreatesEveryMissingComponentAndReportsOnlyThose)
{
    Tree t;
    qvtest::make_dirs(t.dst + "/d1");
    qvtest::write_file(t.dst + "/file", "x");
    struct Row {
        std::string path;
        int result;
        std::vector<std::string> lines;
    };
    const std::string d = t.dst;
    // The rows run in order on the same folder and depend on each other: the second repeats the
    // first and expects no lines, since every component already exists. A trailing slash adds no
    // extra component, and a plain file anywhere in the path fails naming that file.
    const Row rows[] = {
        {d + "/d1/d2/d3", 0, {"+1 mkdir " + d + "/d1/d2", "+1 mkdir " + d + "/d1/d2/d3"}},
        {d + "/d1/d2/d3", 0, {}},
        {d + "/t1/t2/", 0, {"+1 mkdir " + d + "/t1", "+1 mkdir " + d + "/t1/t2"}},
        {d + "/file/sub", -1, {"-1 Mkdir file already exists " + d + "/file"}},
        {d + "/file", -1, {"-1 Mkdir file already exists " + d + "/file"}},
        {"", -1, {"-1 Mkdir invalid parameter"}},
        {"/" + std::string(4096, 'm'), -1, {"-1 Mkdir invalid parameter"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.substr(0, 200));
        Protocol proto;
        EXPECT_EQ(QV_instMkdir(row.path.c_str(), 0750, proto.stream()), row.result);
        EXPECT_EQ(proto.lines(), row.lines);
    }
    struct stat st;
    ASSERT_EQ(stat((d + "/d1/d2/d3").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // A null path with a null protocol stream still returns -1.
    EXPECT_EQ(QV_instMkdir(nullptr, 0755, nullptr), -1);
}

TEST(Uncompress, DecompressesWithProgressLinesAndMode)
{
    Tree t;
    std::string content = bytes(25000);
    // Blanks, quotes and shell characters in the name reach bunzip2 as one word.
    const std::string name = "odd name; touch PWNED '$(x)'.bz2";
    make_bz2(t.src + "/plain.bz2", content);
    ASSERT_EQ(rename((t.src + "/plain.bz2").c_str(), (t.src + "/" + name).c_str()), 0);
    std::string target = t.dst + "/out/file";
    ASSERT_EQ(QV_instUncompress(name.c_str(), target.c_str(), 0750, 25000, t.proto.stream(), 0), 0);
    EXPECT_EQ(qvtest::read_file(target), content);
    EXPECT_EQ(mode_of(target), 0750u);
    std::vector<std::string> expected;
    for (const char *n : {"10240", "10240", "4520"}) // no line of 0 bytes at the end
        expected.push_back("+" + std::string(n) + " " + t.src + "/" + name + " " + target);
    EXPECT_EQ(t.proto.lines(), expected);
    EXPECT_FALSE(qvtest::exists(cwd() + "/PWNED"));
    EXPECT_FALSE(qvtest::exists(t.src + "/PWNED"));
    // The destination folder holds just the result, so no temporary file is left behind.
    EXPECT_EQ(entries(t.dst + "/out"), std::vector<std::string>{"file"});
}

TEST(Uncompress, MissingOrDamagedSourceKeepsTheInstalledFile)
{
    Tree t;
    // 200000 bytes are compressed and then the file is cut in half, so bunzip2 starts decoding and
    // fails partway through.
    make_bz2(t.src + "/damaged.bz2", bytes(200000));
    {
        // Cut the compressed data in the middle of its blocks.
        std::string data = qvtest::read_file(t.src + "/damaged.bz2");
        qvtest::write_file(t.src + "/damaged.bz2", data.substr(0, data.size() / 2));
    }
    qvtest::write_file(t.src + "/garbage.bz2", "this was never compressed");
    for (const char *name : {"missing.bz2", "damaged.bz2", "garbage.bz2"}) {
        SCOPED_TRACE(name);
        std::string target = t.dst + "/installed";
        // Rewritten before every row with mode 0644, so each row starts from a good installed
        // file.
        qvtest::write_file(target, "the good installed file", 0644);
        Protocol proto;
        // Mode 0755 is requested; the file keeping 0644 shows the failed run did not change the
        // installed file's mode.
        EXPECT_EQ(QV_instUncompress(name, target.c_str(), 0755, 10, proto.stream(), 0), 1);
        EXPECT_EQ(qvtest::read_file(target), "the good installed file");
        EXPECT_EQ(mode_of(target), 0644u);
        std::vector<std::string> lines = proto.lines();
        ASSERT_FALSE(lines.empty());
        // The missing, the cut and the never-compressed source all end with the same last line,
        // naming the source path.
        EXPECT_EQ(lines.back(), "-1 Uncompress couldn't close input file " + t.src + "/" + name);
        EXPECT_EQ(entries(t.dst), std::vector<std::string>{"installed"}); // no temporary left
    }
}

// Whatever ends the install child in the middle of a decompression, nothing
// is left beside the destination: no list names such a file, so nothing
// would ever remove it.
TEST(Uncompress, ChildKilledMidwayLeavesNothingBehind)
{
    Tree t;
    // 4 MiB of one byte compresses to very little but decompresses to 410 blocks of 10240 bytes
    // (4194304 / 10240 = 409.6), far more lines than the small pipe holds.
    make_bz2(t.src + "/big.bz2", std::string(size_t{4} << 20, 'z'));
    qvtest::make_dirs(t.dst + "/out");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The protocol pipe holds far fewer lines than the file makes and is
    // not drained, so the child waits at a line in the middle of the file.
    ASSERT_GT(fcntl(fds[1], F_SETPIPE_SZ, 4096), 0);
    // The decompression runs in a forked child so the kill hits only it; _exit leaves the child
    // without running the test framework's exit handlers.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        QV_instUncompress("big.bz2", (t.dst + "/out/big").c_str(), 0644, 0, fdopen(fds[1], "w"), 0);
        _exit(0);
    }
    close(fds[1]);
    char c;
    // One byte read means at least one progress line, so the child is past its first block when it
    // is killed.
    EXPECT_EQ(read(fds[0], &c, 1), 1); // the first block has been written
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(fds[0]);
    EXPECT_TRUE(WIFSIGNALED(status));
    // An empty folder shows that neither a partial destination nor a temporary file remains.
    EXPECT_EQ(entries(t.dst + "/out"), std::vector<std::string>{});
}

TEST(Removal, DeletesTargetsButNeverTheInstallersCopyOrLoadedModules)
{
    Tree t;
    const std::string dest = product_destination();
    qvtest::make_dirs(dest);
    qvtest::write_file(dest + "setup", "installer");
    qvtest::write_file(t.dst + "/module.so", "module");
    qvtest::write_file(t.dst + "/plain", "plain");
    // Records the module as loaded, which is what makes the removal below keep it.
    UpdateModuleList((t.dst + "/module.so").c_str());

    EXPECT_EQ(IsSetupExe((dest + "setup").c_str()), 1);
    EXPECT_EQ(IsSetupExe((t.dst + "/plain").c_str()), 0);

    // The removing operations succeed whatever the deletion did, and report
    // what they keep: the same files however their paths are spelled (a
    // link to their folder, a detour).
    const std::string linked = t.dir + "/linked", product = t.dir + "/product";
    ASSERT_EQ(symlink(t.dst.c_str(), linked.c_str()), 0);
    ASSERT_EQ(symlink(dest.c_str(), product.c_str()), 0);
    std::vector<std::string> expected;
    // Five spellings of two kept files: direct, through a link to the product folder, and for the
    // module directly, through a linked folder and with a ".." detour.
    for (const std::string &kept : {dest + "setup", product + "/setup", t.dst + "/module.so", linked + "/module.so",
                                    t.dst + "/../dst/module.so"}) {
        // The last argument 1 makes this a removal: it returns 0 and writes "+size path" with only
        // the destination path, whatever the deletion did.
        EXPECT_EQ(QV_instCopyFile("x", kept.c_str(), 0755, 9, t.proto.stream(), 1), 0);
        // QVinstDeleteFile returns 1 for a file it keeps, which differs from -1 for a missing file
        // below.
        EXPECT_EQ(QVinstDeleteFile(kept.c_str(), nullptr, 1), 1) << kept;
        expected.push_back("+9 " + kept);
    }
    // m.bz2 does not exist in the source folder; a removal never reads the source.
    EXPECT_EQ(QV_instUncompress("m.bz2", (t.dst + "/module.so").c_str(), 0755, 6, t.proto.stream(), 1), 0);
    EXPECT_EQ(QV_instCopyFile("plain", (t.dst + "/plain").c_str(), 0644, 5, t.proto.stream(), 1), 0);
    // A destination that is already gone still gets 0 and a progress line.
    EXPECT_EQ(QV_instCopyFile("gone", (t.dst + "/gone").c_str(), 0644, 7, t.proto.stream(), 1), 0);
    expected.insert(expected.end(), {"+6 " + t.dst + "/module.so", "+5 " + t.dst + "/plain", "+7 " + t.dst + "/gone"});
    EXPECT_EQ(t.proto.lines(), expected);
    EXPECT_EQ(qvtest::read_file(dest + "setup"), "installer");
    EXPECT_EQ(qvtest::read_file(t.dst + "/module.so"), "module");
    EXPECT_FALSE(qvtest::exists(t.dst + "/plain"));
    // Deleting a missing file returns -1, not the 1 of a kept file.
    EXPECT_EQ(QVinstDeleteFile((t.dst + "/gone").c_str(), nullptr, 1), -1);
}

TEST(Links, HardAndSoftLinksAndTheirRemoval)
{
    Tree t;
    qvtest::write_file(t.dst + "/target", "content");
    const std::string before = cwd();

    // The arguments are the folder to work in, the link's target and the link's name, relative to
    // that folder.
    EXPECT_EQ(QV_instHardlink(t.dst.c_str(), "target", "hard", 1, t.proto.stream(), 0), 0);
    EXPECT_EQ(QV_instSoftlink(t.dst.c_str(), "../target", "bin/soft", 1, t.proto.stream(), 0), 0);
    // An existing link is replaced.
    EXPECT_EQ(QV_instSoftlink(t.dst.c_str(), "../target", "bin/soft", 1, t.proto.stream(), 0), 0);
    // The failure returns 1 and sends both its error line and the usual "+1 Hardlink" line, as the
    // expected list shows.
    EXPECT_EQ(QV_instHardlink(t.dst.c_str(), "no-such-target", "broken", 1, t.proto.stream(), 0), 1);
    // The folder is changed for the link and changed back, even after a failure.
    EXPECT_EQ(cwd(), before);
    EXPECT_EQ(t.proto.lines(), (std::vector<std::string>{
                                   "+1 Hardlink hard",
                                   "+1 Softlink bin/soft",
                                   "+1 Softlink bin/soft",
                                   "-1 Hardlink linking file no-such-target to broken",
                                   "+1 Hardlink broken",
                               }));
    struct stat a, b;
    ASSERT_EQ(stat((t.dst + "/target").c_str(), &a), 0);
    ASSERT_EQ(stat((t.dst + "/hard").c_str(), &b), 0);
    // The same inode number shows a real hard link rather than a copy.
    EXPECT_EQ(a.st_ino, b.st_ino);
    // "../target" is resolved from the link's own folder bin, so reading through it gives the
    // target's content.
    EXPECT_EQ(qvtest::read_file(t.dst + "/bin/soft"), "content");

    Protocol removal;
    // In removal mode the line names the link by its full path.
    EXPECT_EQ(QV_instSoftlink(t.dst.c_str(), "../target", "bin/soft", 1, removal.stream(), 1), 0);
    EXPECT_EQ(removal.lines(), std::vector<std::string>{"+1 " + t.dst + "/bin/soft"});
    struct stat l;
    // lstat does not follow links, so its failure shows the link itself is gone, not just its
    // target.
    EXPECT_NE(lstat((t.dst + "/bin/soft").c_str(), &l), 0);

    Protocol bad;
    EXPECT_EQ(QV_instHardlink(t.dst.c_str(), "", "x", 1, bad.stream(), 0), 1);
    EXPECT_EQ(QV_instSoftlink(t.dst.c_str(), "t", std::string(4097, 'l').c_str(), 1, bad.stream(), 0), 1);
    // The error line names the folder, then target->name.
    EXPECT_EQ(QV_instSoftlink((t.dst + "/none").c_str(), "t", "x", 1, bad.stream(), 0), 1);
    EXPECT_EQ(bad.lines(), (std::vector<std::string>{
                               "-1 Hardlink invalid parameters",
                               "-1 Softlink invalid parameters",
                               "-1 Softlink can't change directory to: " + t.dst + "/none:t->x",
                           }));
    EXPECT_EQ(cwd(), before);
}

// A tar part as the description lists it.
struct TarPart {
    std::vector<std::string> names;
    std::vector<int64_t> sizes;
    std::string file;
    std::vector<char *> namePtrs;
    _QV_InstTar tar{};
    // names, sizes and file are set in declaration order before the body takes pointers into them,
    // so the pointers point at the stored copies, not at the moved-from arguments.
    TarPart(std::string archive, std::vector<std::string> n, std::vector<int64_t> s)
        : names(std::move(n)), sizes(std::move(s)), file(std::move(archive))
    {
        for (std::string &name : names)
            namePtrs.push_back(name.data());
        tar.file = file.data();
        tar.count = static_cast<int32_t>(names.size());
        tar.sizes = sizes.data();
        tar.names = namePtrs.data();
    }
};

// One expected line per listed member: "+size archive destDir+name", with destDir ending in a
// slash; for "a.txt" of 5 bytes that is "+5 <src>/pack.tar <into>a.txt".
std::vector<std::string> member_lines(const std::string &archive, const std::string &destDir, const TarPart &part)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < part.names.size(); ++i)
        out.push_back("+" + std::to_string(part.sizes[i]) + " " + archive + " " + destDir + part.names[i]);
    return out;
}

TEST(Untar, ExtractsPlainAndCompressedArchivesReportingEachMemberOnce)
{
    Tree t;
    qvtest::make_dirs(t.src + "/content/sub");
    qvtest::write_file(t.src + "/content/a.txt", "alpha");
    qvtest::write_file(t.src + "/content/sub/b.bin", bytes(70000));
    qvtest::write_file(t.src + "/content/c.txt", "gamma");
    // tar records the folder sub/ as a member of its own; the description lists it with size 1.
    sh("cd '" + t.src + "/content' && tar -cf ../pack.tar a.txt sub c.txt && bzip2 -k ../pack.tar");
    TarPart plain("pack.tar", {"a.txt", "sub/", "sub/b.bin", "c.txt"}, {5, 1, 70000, 5});
    TarPart compressed("pack.tar.bz2", plain.names, plain.sizes);

    // flag 1 marks the archive as bzip2-compressed; 0 as plain tar.
    for (auto [part, flag] : {std::pair{&plain, 0}, std::pair{&compressed, 1}}) {
        SCOPED_TRACE(part->file);
        const std::string into = t.dst + "/" + std::to_string(flag) + "/";
        qvtest::make_dirs(into);
        Protocol proto;
        const std::string before = cwd();
        // 70011 is the sum of the listed sizes, 5 + 1 + 70000 + 5.
        ASSERT_EQ(QV_instUntar(&part->tar, t.src.c_str(), into.c_str(), 70011, flag, proto.stream(),
                               QV_InstModeInstall),
                  0);
        // The extraction changes into the destination and must come back to the starting folder.
        EXPECT_EQ(cwd(), before);
        EXPECT_EQ(proto.lines(), member_lines(t.src + "/" + part->file, into, *part));
        EXPECT_EQ(qvtest::read_file(into + "a.txt"), "alpha");
        EXPECT_EQ(qvtest::read_file(into + "sub/b.bin"), bytes(70000));
        EXPECT_EQ(qvtest::read_file(into + "c.txt"), "gamma");
    }
}

TEST(Untar, ArchiveWithoutMembersAndTailAfterTheEndMarker)
{
    Tree t;
    // An archive without members: nothing to report.
    sh("cd '" + t.src + "' && tar -cf empty.tar --files-from /dev/null");
    TarPart none("empty.tar", {}, {});
    EXPECT_EQ(QV_instUntar(&none.tar, t.src.c_str(), t.dst.c_str(), 0, 0, t.proto.stream(), QV_InstModeInstall),
              0);
    EXPECT_TRUE(t.proto.lines().empty());

    // tar stops reading at the end marker; the zeros after it (a large
    // blocking factor) are not needed, compressed or not, and every member
    // is still reported once.
    qvtest::write_file(t.src + "/one.txt", "one");
    // truncate pads the archive with zeros up to 2 MiB, after tar's end marker.
    sh("cd '" + t.src + "' && tar -cf tail.tar one.txt && truncate -s 2M tail.tar && bzip2 -k tail.tar");
    for (auto [file, flag] : {std::pair{"tail.tar", 0}, std::pair{"tail.tar.bz2", 1}}) {
        SCOPED_TRACE(file);
        TarPart tail(file, {"one.txt"}, {3});
        const std::string into = t.dst + "/" + std::to_string(flag) + "/";
        qvtest::make_dirs(into);
        Protocol proto;
        EXPECT_EQ(QV_instUntar(&tail.tar, t.src.c_str(), into.c_str(), 3, flag, proto.stream(), QV_InstModeInstall), 0);
        EXPECT_EQ(proto.lines(), member_lines(t.src + "/" + file, into, tail));
        EXPECT_EQ(qvtest::read_file(into + "one.txt"), "one");
    }
}

TEST(Untar, DamagedArchivesFailTheOperation)
{
    Tree t;
    // Random content, so that the compressed archive is large enough to cut.
    sh("cd '" + t.src + "' && head -c 300000 /dev/urandom > big.bin && tar -cf whole.tar big.bin && head -c 20000 whole.tar > cut.tar"
       " && bzip2 -k whole.tar && head -c 30000 whole.tar.bz2 > cut.tar.bz2"
       " && printf 'not a tar archive at all' > junk.tar");
    struct Row {
        const char *file;
        int compressed;
    };
    // The last row passes an uncompressed archive with the compressed flag set, which must fail as
    // well.
    for (Row row : {Row{"cut.tar", 0}, Row{"cut.tar.bz2", 1}, Row{"junk.tar", 0}, Row{"whole.tar", 1}}) {
        SCOPED_TRACE(row.file);
        TarPart part(row.file, {"big.bin"}, {300000});
        Protocol proto;
        EXPECT_EQ(QV_instUntar(&part.tar, t.src.c_str(), t.dst.c_str(), 300000, row.compressed, proto.stream(),
                               QV_InstModeInstall),
                  1);
        std::vector<std::string> lines = proto.lines();
        ASSERT_FALSE(lines.empty());
        // Whatever the damage, the last protocol line names the archive that could not be
        // extracted.
        EXPECT_EQ(lines.back(), "-1 Untar couldn't extract file " + t.src + "/" + row.file);
    }
}

// SIGPIPE is ignored only while the archive is fed to tar: once the parent
// is gone, the next protocol line ends the child instead of letting it
// extract on unseen.
TEST(Untar, ProtocolLineToAGoneParentEndsTheChild)
{
    Tree t;
    qvtest::write_file(t.src + "/one.txt", "one");
    sh("cd '" + t.src + "' && tar -cf one.tar one.txt");
    TarPart part("one.tar", {"one.txt"}, {3});
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // With the read end closed, any write to the pipe raises SIGPIPE.
    close(fds[0]);
    FILE *gone = fdopen(fds[1], "w");
    // The death test runs this block in a child process. SIGPIPE is put back to its default so
    // that a protocol line to the closed pipe kills the child; if QV_instUntar returned, _Exit(0)
    // would end it normally and the test would fail.
    EXPECT_EXIT(
        {
            signal(SIGPIPE, SIG_DFL);
            QV_instUntar(&part.tar, t.src.c_str(), t.dst.c_str(), 3, 0, gone, QV_InstModeInstall);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGPIPE), "");
    // The parent's copy of the stream is closed here; only the death-test child wrote to it.
    std::fclose(gone);
}

TEST(Untar, MembersCannotBeWrittenOutsideTheDestination)
{
    Tree t;
    qvtest::make_dirs(t.src + "/work");
    qvtest::write_file(t.src + "/climb.txt", "climb");
    qvtest::write_file(t.src + "/absolute.txt", "absolute");
    qvtest::write_file(t.src + "/work/inside.txt", "inside");
    const std::string abs = t.src + "/absolute.txt";
    // -P keeps the leading "/" and the ".." in member names instead of stripping them.
    sh("cd '" + t.src + "/work' && tar -cPf ../evil.tar inside.txt ../climb.txt '" + abs + "'");
    const std::string into = t.dst + "/x/y";
    qvtest::make_dirs(into);
    // The sizes sum to 19, the total passed below.
    TarPart part("evil.tar", {"inside.txt", "../climb.txt", abs}, {6, 5, 8});
    // ../climb.txt taken from into (dst/x/y) would land on this file, so its content staying
    // "untouched" shows the climb was not written.
    qvtest::write_file(t.dst + "/x/climb.txt", "untouched");
    ::chmod(abs.c_str(), 0444);

    Protocol proto;
    // The call fails as a whole even though the harmless member is extracted.
    EXPECT_EQ(QV_instUntar(&part.tar, t.src.c_str(), into.c_str(), 19, 0, proto.stream(), QV_InstModeInstall), 1);
    EXPECT_EQ(qvtest::read_file(into + "/inside.txt"), "inside");
    EXPECT_EQ(qvtest::read_file(t.dst + "/x/climb.txt"), "untouched");
    // An absolute name lands below the destination, never at its own path,
    // and the existing-member check does not touch the real file either.
    EXPECT_EQ(qvtest::read_file(into + abs), "absolute");
    EXPECT_EQ(mode_of(abs), 0444u);
}

TEST(Untar, ExistingReadOnlyMembersInTheDestinationBecomeWritable)
{
    Tree t;
    qvtest::write_file(t.src + "/new.txt", "new");
    sh("cd '" + t.src + "' && tar -cf pack.tar new.txt");
    // Listed by the description but not carried by this archive, so tar
    // leaves it alone and only the check changes it.
    TarPart part("pack.tar", {"new.txt", "old.txt", "link"}, {3, 3, 1});
    // A read-only file already in the destination under a listed name; it is expected at 0644
    // afterwards.
    qvtest::write_file(t.dst + "/old.txt", "old", 0444);
    qvtest::write_file(t.src + "/outside", "outside", 0444);
    // A listed name that is a link to a read-only file outside the destination; the target keeping
    // 0444 shows the mode change is not made through the link.
    ASSERT_EQ(symlink((t.src + "/outside").c_str(), (t.dst + "/link").c_str()), 0);
    const std::string into = t.dst + "/";

    // 7 is the sum of the listed sizes, 3 + 3 + 1.
    ASSERT_EQ(QV_instUntar(&part.tar, t.src.c_str(), into.c_str(), 7, 0, t.proto.stream(), QV_InstModeInstall), 0);
    EXPECT_EQ(mode_of(into + "old.txt"), 0644u);
    EXPECT_EQ(mode_of(t.src + "/outside"), 0444u); // a link is not followed
}

TEST(Untar, MissingArchiveAndBadArguments)
{
    Tree t;
    TarPart missing("missing.tar", {"a"}, {1});
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_instUntar(&missing.tar, t.src.c_str(), t.dst.c_str(), 1, 0, t.proto.stream(), QV_InstModeInstall),
              1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Can't open tarfile: missing.tar"), std::string::npos) << out;
    EXPECT_TRUE(t.proto.lines().empty());

    // An empty x.tar exists, so the rows below fail on their arguments and not because the archive
    // is missing.
    qvtest::write_file(t.src + "/x.tar", "");
    TarPart present("x.tar", {"a"}, {1});
    struct Row {
        const _QV_InstTar *tar;
        std::string destDir;
        std::string line;
    };
    // A null tar, a destination longer than any path allowed, and a destination that does not
    // exist; each gives 1 and exactly one protocol line.
    const Row rows[] = {
        {nullptr, t.dst, "-1 Untar invalid parameters"},
        {&present.tar, t.dst + "/" + std::string(4200, 'd'), "-1 Untar invalid parameters"},
        {&present.tar, t.dst + "/nowhere", "-1 Can't change directory to: " + t.dst + "/nowhere"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line);
        Protocol proto;
        EXPECT_EQ(QV_instUntar(row.tar, t.src.c_str(), row.destDir.c_str(), 1, 0, proto.stream(),
                               QV_InstModeInstall),
                  1);
        EXPECT_EQ(proto.lines(), std::vector<std::string>{row.line});
    }
}

TEST(Untar, MemberProgressDoesNotWrapForArchivesOf4GiBAndMore)
{
    const uint64_t GiB = uint64_t{1} << 30;
    struct Row {
        int64_t count;
        uint64_t fed, size;
        int64_t index;
    };
    // The rows show the index as count * fed / size rounded down, capped at count - 1: 3 * 10 / 30
    // = 1, 31 of 30 fed gives 3, capped to 2, and 6 * (4 GiB + 10240) / 6 GiB is just over 4, so
    // 4. For INT32_MAX with half the file fed, the result is (INT32_MAX - 1) / 2 although the
    // product needs more than 64 bits. A size of 0 gives count - 1, and a count of 0 gives -1.
    const Row rows[] = {
        {3, 0, 30, 0},
        {3, 10, 30, 1},
        {3, 30, 30, 2},
        {3, 31, 30, 2},                         // capped at the last member
        {3, 5 * GiB, 6 * GiB, 2},               // past 4 GiB fed
        {6, 4 * GiB + 10240, 6 * GiB, 4},       // just past the 32-bit wrap
        {INT32_MAX, 1ull << 40, 1ull << 41, (INT32_MAX - 1) / 2}, // product beyond 64 bits
        {4, 123, 0, 3},                         // an empty file reports everything at once
        {0, 10, 10, -1},
    };
    for (const Row &row : rows)
        EXPECT_EQ(qv::member_index(row.count, row.fed, row.size), row.index)
            << row.count << " " << row.fed << " " << row.size;
}

} // namespace
