// Stopping a run: the install child and every command below it end with
// their grace, adopted jobs are collected, a child the terminal stopped is
// continued, the signals that stop a run are caught, and setup's own output
// no longer holds a stop up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "engine/descendants.h"
#include "engine/run_phases.h"

namespace qv {

// A child of setup ended since the last look (SIGCHLD).
volatile sig_atomic_t g_childSignalled = 0;

namespace {

bool is_stop_signal(int sig)
{
    const sigset_t stops = stop_signal_set();
    return sigismember(&stops, sig) == 1;
}

// How the child has ended, looked at without collecting it: its process id
// stays its own until the commands below it have been dealt with.
enum class ChildEnd { Running, Stopped, Other };

ChildEnd child_end(pid_t child)
{
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == EINTR ? ChildEnd::Running : ChildEnd::Other; // collected already (SIGCHLD ignored)
    if (info.si_pid != child)
        return ChildEnd::Running;
    // A child ends by a stop signal (or by SIGPIPE, once its reader is
    // gone) only after it has stopped its commands itself.
    if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
        if (info.si_status == SIGPIPE || is_stop_signal(info.si_status))
            return ChildEnd::Stopped;
    }
    return ChildEnd::Other;
}

} // namespace

int stop_install_child(pid_t child, bool collected)
{
    if (child <= 0)
        return 0;
    // The child is asked first: on SIGTERM it removes its unfinished files,
    // stops every command below it itself (SIGTERM and SIGCONT, the grace,
    // a second search, SIGKILL) and ends only then, so that the stop runs
    // to its end even when setup dies meanwhile (kill -9). A stopped child
    // must run to act on it. A child collected already is left alone (its
    // number may be another's by now): what its commands left is found
    // among the jobs adopted since it started.
    const long long deadline = now_ms() + kStopGraceMs;
    if (!collected) {
        kill(child, SIGTERM);
        kill(child, SIGCONT);
    }
    // Setup stops them too, as a second line, where the child does not: a
    // child that ignores SIGTERM, one that has ended without stopping them
    // (a crash, kill -9), or one collected already. Its commands are then
    // held still while they are found, so that none starts another
    // meanwhile, and told to end. Where the child stops them, they are not
    // told twice: a command's cleanup on SIGTERM would begin again.
    const InstallRun &run = install_run();
    const unsigned long long since = collected || child == run.child ? run.childStart : process_start(child);
    Descendants below;
    bool told = false;
    auto tell = [&] {
        below.freeze(collected ? -1 : child, false, getpid(), since);
        below.signal(SIGTERM);
        below.signal(SIGCONT);
        told = true;
    };
    if (collected || signal_ignored(SIGTERM))
        tell();
    // Every one of them has the whole grace to clean up, even when the
    // child ends at once. The grace is measured on the clock, so that
    // signals that cut the pauses short do not shorten it.
    ChildEnd end = collected ? ChildEnd::Other : child_end(child);
    while (now_ms() < deadline) {
        if (end == ChildEnd::Other && !told)
            tell();
        if (end != ChildEnd::Running && (end == ChildEnd::Stopped || !below.any_running()))
            break;
        poll(nullptr, 0, 10);
        if (end == ChildEnd::Running)
            end = child_end(child);
    }
    // What is left, and what they started meanwhile (a helper started on
    // SIGTERM), goes; held still first, none can start another before the
    // end.
    if (told) {
        below.signal(SIGSTOP);
        below.look_again();
    } else {
        below.freeze(end == ChildEnd::Running ? child : -1, false, getpid(), since);
    }
    if (end == ChildEnd::Running)
        kill(child, SIGKILL);
    below.signal(SIGKILL);
    int wstatus = 0;
    while (!collected && waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
    }
    below.collect();
    return wstatus;
}

bool stopped_by_signal(int wstatus)
{
    return WIFSIGNALED(wstatus) && is_stop_signal(WTERMSIG(wstatus));
}

bool signal_ignored(int sig)
{
    struct sigaction now;
    return sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

bool child_succeeded(int wstatus)
{
    return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

void collect_adopted_jobs()
{
    if (!g_childSignalled)
        return;
    g_childSignalled = 0;
    const InstallRun &run = install_run();
    collect_adopted(run.child, run.childStart);
}

void continue_if_stopped_by_terminal(pid_t child, int stopSignal)
{
    if (stopSignal == SIGTSTP || stopSignal == SIGTTIN || stopSignal == SIGTTOU)
        kill(child, SIGCONT);
}

bool look_at_child(pid_t child)
{
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD; // collected already
    if (info.si_pid != child)
        return false;
    if (info.si_code == CLD_STOPPED) {
        continue_if_stopped_by_terminal(child, info.si_status);
        return false;
    }
    return true;
}

volatile sig_atomic_t g_interrupted = 0;

void note_interruption(int)
{
    g_interrupted = 1;
    quiet_output();
}

namespace {

// For standard output and standard error (indexes 1 and 2): a descriptor of
// the same pipe or terminal on which a write never waits, taken at the start
// of a run; -1 where there is none (a file, whose writes do not wait for a
// reader, or a socket, which cannot be opened again).
int g_quiet[3] = {-1, -1, -1};
// Where what cannot be written is dropped when no such descriptor could be
// taken for a pipe, a terminal or a socket.
bool g_dropWhenFull[3] = {};
int g_null = -1;

} // namespace

void prepare_quiet_output()
{
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st;
        if (g_quiet[fd] >= 0 || g_dropWhenFull[fd] || fstat(fd, &st) != 0 || S_ISREG(st.st_mode) ||
            S_ISBLK(st.st_mode))
            continue;
        // Opened anew, the pipe or terminal gets an open file of its own:
        // making the one setup shares with its caller non-blocking would
        // change it for the shell and the other programs on it too.
        char path[32];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        g_quiet[fd] = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (g_quiet[fd] < 0) {
            g_dropWhenFull[fd] = true;
            if (g_null < 0)
                g_null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        }
    }
}

void quiet_output()
{
    int saved = errno;
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        int quiet = g_quiet[fd];
        struct pollfd room = {fd, POLLOUT, 0};
        if (quiet < 0 && g_dropWhenFull[fd] && poll(&room, 1, 0) == 0)
            quiet = g_null;
        // A write that waits now is taken up again on the new descriptor
        // (or fails), and every later one goes there.
        if (quiet >= 0)
            dup2(quiet, fd);
    }
    errno = saved;
}

namespace {

// The write fails with EFBIG instead.
void file_too_large(int) {}

} // namespace

void catch_file_too_large()
{
    if (signal_ignored(SIGXFSZ))
        return;
    struct sigaction sa = {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = file_too_large;
    sigaction(SIGXFSZ, &sa, nullptr);
}

} // namespace qv
