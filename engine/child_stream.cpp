// The install child's protocol stream: every line the child sends goes
// through it to the pipe, whoever writes it (the passes, the source prompt,
// a module with fprintf), and it watches each: error lines are counted, and
// in the wizard's child, after an error line the child waits for the user's
// answer, after "-1 abort" for its end.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>

#include "engine/driver.h"
#include "engine/protocol.h"
#include "engine/run_phases.h"

namespace {

// How often a child that waits to be stopped looks whether its parent is
// still there.
constexpr int kParentCheckMs = 500;

// In the install child: the parent that reads its lines, whether it asks
// the user after an error line (the wizard), the descriptor of the pipe to
// it and the stream the child writes its lines to.
struct ChildSide {
    pid_t parent = 0;
    bool asks = false;
    int protocolFd = -1;
    FILE *stream = nullptr;
    qv::LineSplitter lines; // what has been written to the parent so far
};

ChildSide &child_side()
{
    static ChildSide side;
    return side;
}

// The parent continued the child (SIGCONT from the parent: Yes to an error
// question, or No to Cancel).
volatile sig_atomic_t g_parentContinued = 0;

void parent_continued(int, siginfo_t *info, void *)
{
    if (info && info->si_pid == getppid())
        g_parentContinued = 1;
}

// Waits up to kParentCheckMs, or until a signal comes, with mask in place
// meanwhile; false once the parent is gone. A parent that dies takes the
// pipe's read end with it: the wait never outlasts it, even where its
// death signal does not come.
bool parent_still_there(const sigset_t *mask)
{
    const ChildSide &side = child_side();
    if (getppid() != side.parent)
        return false;
    struct pollfd protocol = {side.protocolFd, 0, 0};
    struct timespec pause = {kParentCheckMs / 1000, (kParentCheckMs % 1000) * 1000000L};
    int ready = ppoll(&protocol, 1, &pause, mask);
    if (ready < 0 && errno != EINTR)
        return false;
    return !(ready > 0 && (protocol.revents & (POLLERR | POLLHUP | POLLNVAL)));
}

[[noreturn]] void wait_for_stop()
{
    // The parent stops the child with SIGTERM, whose handler ends it.
    while (parent_still_there(nullptr)) {
    }
    qv::end_child_without_parent();
}

// After an error line the parent stops the child, asks, and continues it
// (Yes) or ends it (No). Until then nothing more is done. A SIGCONT counts
// as the answer only once the parent has read everything (a Cancel
// question that the line overtook also ends in a SIGCONT). The SIGCONT
// handler is there only meanwhile: at any other time a stop and continue
// must not cut short a sleep of the child or of a module.
class AnswerWait {
public:
    AnswerWait()
    {
        sigset_t cont;
        sigemptyset(&cont);
        sigaddset(&cont, SIGCONT);
        sigprocmask(SIG_BLOCK, &cont, &mask_);
        g_parentContinued = 0;
        struct sigaction sa = {};
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
        sa.sa_sigaction = parent_continued;
        sigaction(SIGCONT, &sa, &old_);
    }
    ~AnswerWait()
    {
        sigaction(SIGCONT, &old_, nullptr);
        sigprocmask(SIG_SETMASK, &mask_, nullptr);
    }
    AnswerWait(const AnswerWait &) = delete;
    AnswerWait &operator=(const AnswerWait &) = delete;

    void wait() const
    {
        const ChildSide &side = child_side();
        for (;;) {
            if (g_parentContinued) {
                int waiting = 0;
                if (ioctl(side.protocolFd, FIONREAD, &waiting) == 0 && waiting == 0)
                    return;
                g_parentContinued = 0;
            }
            if (!parent_still_there(&mask_))
                qv::end_child_without_parent();
        }
    }

private:
    sigset_t mask_;
    struct sigaction old_;
};

// The child's protocol stream writes straight through to the pipe and
// looks at every line that goes out, whoever wrote it (the passes, the
// source prompt, a module): each error line is counted, so that a package
// that reported one is not recorded as installed. Where the parent asks
// (the wizard), after "-1 abort" the child does nothing more, after any
// other error line nothing until the user has answered.
ssize_t write_watched(void *, const char *buf, size_t n)
{
    ChildSide &side = child_side();
    bool aborted = false;
    bool error = false;
    side.lines.feed(buf, n, [&](const char *line) {
        const qv::LineKind kind = qv::parse_line(line).kind;
        if (kind == qv::LineKind::Abort || kind == qv::LineKind::Error)
            qv::count_error_line();
        if (kind == qv::LineKind::Abort)
            aborted = true;
        else if (kind == qv::LineKind::Error)
            error = true;
    });
    // Ready for the answer before the parent can read the question.
    std::optional<AnswerWait> answer;
    if (error && side.asks)
        answer.emplace();
    size_t put = 0;
    while (put < n) {
        ssize_t w = write(side.protocolFd, buf + put, n - put);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return put > 0 ? static_cast<ssize_t>(put) : -1;
        put += static_cast<size_t>(w);
    }
    if (aborted && side.asks)
        wait_for_stop();
    if (answer)
        answer->wait();
    return static_cast<ssize_t>(n);
}

int close_watched(void *cookie)
{
    return std::fclose(static_cast<FILE *>(cookie));
}

} // namespace

namespace qv {

FILE *open_child_stream(FILE *protocol, bool asks)
{
    ChildSide &side = child_side();
    side.parent = getppid();
    side.asks = asks;
    side.protocolFd = fileno(protocol);
    // Everything buffered in protocol has been flushed before the fork.
    cookie_io_functions_t io = {nullptr, write_watched, nullptr, close_watched};
    side.stream = fopencookie(protocol, "w", io);
    if (side.stream)
        setvbuf(side.stream, nullptr, _IOLBF, BUFSIZ);
    return side.stream ? side.stream : protocol;
}

void await_stop(FILE *stream)
{
    const ChildSide &side = child_side();
    if (side.asks && stream && stream == side.stream)
        wait_for_stop();
}

bool watched_stream(FILE *stream)
{
    return stream && stream == child_side().stream;
}

} // namespace qv
