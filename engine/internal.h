// Private helpers of the engine and the wizard (C++ only, not exported):
// ownership wrappers for C resources, shell quoting and child-id lists.
#pragma once

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/cdinst.h"

namespace qv {

// A malloc'ed C string owned by C++ code.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
using CStr = std::unique_ptr<char, FreeDeleter>;

// A stdio stream closed with fclose.
struct FileCloser {
    void operator()(FILE *f) const
    {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct DirCloser {
    void operator()(DIR *d) const
    {
        if (d)
            closedir(d);
    }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// A file descriptor closed on scope exit.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd &&o) noexcept : fd_(o.release()) {}
    Fd &operator=(Fd &&o) noexcept
    {
        if (this != &o) {
            reset();
            fd_ = o.release();
        }
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    int release()
    {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// A stream on the descriptor, which it takes over only when the stream
// could be made (else the descriptor stays with fd); null for no
// descriptor.
inline File stream_of(Fd &fd, const char *mode)
{
    File stream(fd.get() >= 0 ? fdopen(fd.get(), mode) : nullptr);
    if (stream)
        fd.release();
    return stream;
}

// A dlopen handle closed with dlclose.
struct DlCloser {
    void operator()(void *h) const
    {
        if (h)
            dlclose(h);
    }
};
using DlHandle = std::unique_ptr<void, DlCloser>;

// The text quoted for /bin/sh so that the shell passes it on as exactly one
// word, whatever it holds (blanks, quotes, $, `, \, newlines). Every text
// that goes into a shell command goes through here.
inline std::string shell_quote(const char *text)
{
    std::string out = "'";
    for (const char *p = text ? text : ""; *p; ++p) {
        if (*p == '\'')
            out += "'\\''";
        else
            out += *p;
    }
    out += '\'';
    return out;
}

// The child ids of a list configuration and how many entries its array has
// (4 for a MainDlg, 256 for a CusDlg; none for a suite or a NULL config).
// A list ends at the first id below 1 or at the end of the array.
struct ChildIds {
    const int32_t *ids = nullptr;
    int max = 0;
    const int32_t *begin() const { return ids; }
    const int32_t *end() const
    {
        int n = 0;
        while (n < max && ids[n] >= 1)
            ++n;
        return ids + n;
    }
};

inline ChildIds children(const _QV_InstConfigList *config)
{
    if (!config || !config->data.any)
        return {};
    if (config->type == QV_CONFIG_MAINDLG)
        return {config->data.main->children, QV_MAINDLG_CHILDREN};
    if (config->type == QV_CONFIG_CUSDLG)
        return {config->data.cus->children, QV_CUSDLG_CHILDREN};
    return {};
}

// How an install run records its history (history.cpp). A run over an
// installation records each package's change as soon as it is made,
// so that the history lists what is on disk however the run ends; a first
// installation puts it in place once its walk is over (a failed or stopped
// one leaves none); a Remove all records as it removes and takes the
// history away at its end.
enum class HistoryRecord { AtEnd, EachPackage, RemovingAll };

// The install child's history: from begin_history_draft on, the history
// functions start from the packages the history read last listed, and
// record_package notes each change (the history written anew under a
// temporary name beside it, which then replaces it, or one line of it
// edited in place). commit_history_draft ends the run's history once its
// walk is over: it is written anew and put in place after the
// destination's files are on disk. One whose history could not be written
// says so, leaves none and answers false. It says so as an error line on
// errors when given (the text-mode parent then prints and logs it as the
// run's other errors), else on standard error and in the log.
void begin_history_draft(HistoryRecord how = HistoryRecord::AtEnd);
bool commit_history_draft(FILE *errors = nullptr);

// In the install child, right after a package's files pass has run to its
// end: installed, the history lists it from now on; removed, no longer.
void record_package(const char *destination, const _QV_InstPackage *package, bool listed);

// The installed suites that the walks below config never reach (through
// options lists, as the passes go): they stay installed whatever is chosen
// below config, and keep every package they list. None in a Remove all.
std::vector<_QV_InstSuiteList *> suites_kept_outside(const _QV_instCDinst *cdinst, const _QV_InstConfigList *config);

// One removal pass over the packages of suite that are installed (listed
// in the history), as QV_instInstallPackList runs it: a suite whose removal
// was cut short still has some of them, and they go with the same change
// made again, or a Remove all. 0 when none is installed.
int remove_installed_packages(_QV_InstSuiteList *suite, const char *source, const char *destination, FILE *stream,
                              int pass);

// In a Remove all, the suites outside config that have a package installed:
// Remove all takes away everything the history lists, so their packages go
// too. None in any other run.
std::vector<_QV_InstSuiteList *> suites_removed_outside(const _QV_instCDinst *cdinst,
                                                        const _QV_InstConfigList *config);

// The options list that maintenance edits: "Add/Remove..." opens it,
// "Remove all" removes what it holds.
constexpr int kMaintenanceList = 2;

// The warning of the last history read whose source folder was not taken
// (gone, not a folder, or as root another user's), for the run's log; ""
// when it was taken.
std::string history_source_warning();

// Opens (with `make`: makes first) the SetupFiles folder of destination
// through the checked walk and keeps it for the run: a removal of that
// history (QV_RemoveHistoryFile after a failed first installation) goes
// through this folder, not through the product folder as it is by then.
void hold_history_folder(const std::string &destination, bool make);

// In the install child: log entries go to the parent as "#Log:" lines on
// the protocol stream instead of straight into the log, so that the parent
// writes every line of the run in order (logfile.cpp).
void send_log_through(FILE *protocol);

// What a run tells before its log is open (root's warnings of the medium,
// the text of a message box shown without a display, such as the version
// warning of the history read), kept for that log: a run writes these
// entries after its banner (logfile.cpp).
void keep_for_log(const std::string &text);
std::vector<std::string> take_kept_for_log();

} // namespace qv
