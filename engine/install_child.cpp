// The install child: it runs the passes over the configuration, reports
// each step on the protocol pipe, writes the history, and ends with its
// verdict marker.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "engine/descendants.h"
#include "engine/fileops.h"
#include "engine/install.h"
#include "engine/internal.h"
#include "engine/protocol.h"
#include "engine/run_phases.h"
#include "engine/unfinished.h"
#include "engine/util.h"
#include "wizard/run_dialogs.h"

namespace qv {

namespace {

// How many processes below the child its handlers can find and keep; one
// found beyond that is killed at once.
constexpr size_t kHandlerSearchCapacity = 8192;

// The install child's write end of the pipe, for its SIGPIPE handler.
volatile sig_atomic_t g_protocolFd = -1;

// Set once a handler has begun to end the child: a second signal then ends
// it at once.
volatile sig_atomic_t g_ending = 0;

// The search of the handlers, whose memory is taken before any of them can
// run; never freed, since a handler may run while the child exits.
Descendants &handler_search()
{
    static Descendants *search = new Descendants;
    return *search;
}

// Every process below the child gets sig, SIGTERM and SIGCONT; what is
// still there after the grace, and what they started meanwhile, is killed.
// The child does this to its end whoever dies first: the parent stops the
// same commands beside it, but may be killed (kill -9) at any moment of
// the stop. The child is the subreaper of its commands, so the jobs they
// left behind are below it too. System calls only: it runs in the child's
// signal handlers.
void end_commands(int sig)
{
    Descendants &below = handler_search();
    below.freeze(getpid(), false);
    below.signal(sig);
    if (sig != SIGTERM)
        below.signal(SIGTERM);
    below.signal(SIGCONT);
    const long long deadline = now_ms() + kStopGraceMs;
    while (below.any_running() && now_ms() < deadline)
        poll(nullptr, 0, 10);
    // Held still while they are searched again, none can start another
    // before the end.
    below.signal(SIGSTOP);
    below.look_again();
    below.signal(SIGKILL);
}

// A stop signal ends the child, but its unfinished files go first, and the
// commands it started get the same signal (see end_commands).
void child_stopped(int sig)
{
    if (!g_ending) {
        g_ending = 1;
        remove_unfinished();
        end_commands(sig);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// A write to a reader that is gone. When that reader is the parent (gone,
// or stopping the run), nobody would see what the child reports, nor could
// anyone stop it: the child ends, and with it its commands. Any other
// reader (the terminal's pipe that `| head` closed) only makes that write
// fail, and the installation goes on.
void child_broken_pipe(int)
{
    int saved = errno;
    struct pollfd protocol = {g_protocolFd, 0, 0};
    if (poll(&protocol, 1, 0) == 1 && (protocol.revents & POLLERR)) {
        if (!g_ending) {
            g_ending = 1;
            remove_unfinished();
            end_commands(SIGTERM);
        }
        signal(SIGPIPE, SIG_DFL);
        raise(SIGPIPE);
    }
    errno = saved;
}

// The install child's own signal handling. Handlers, not SIG_IGN: the
// programs the child runs (tar, bunzip2, the registry commands) get the
// default actions back when they start, as they expect. The child stays in
// setup's process group: a run in the foreground of a terminal keeps it,
// and what the child and its commands read from it or write to it works as
// for setup itself.
void set_child_signals(int protocolFd)
{
    g_protocolFd = protocolFd;
    handler_search().reserve(kHandlerSearchCapacity);
    // One handler at a time: each of them may end the child.
    struct sigaction sa = {};
    sa.sa_mask = stop_signal_set(true);
    sa.sa_handler = child_stopped;
    for (int sig : kStopSignals)
        if (!signal_ignored(sig))
            sigaction(sig, &sa, nullptr);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = child_broken_pipe;
    sigaction(SIGPIPE, &sa, nullptr);
}

// The size of the stack the run's work gets in its own thread: what the
// first thread of a process would get, and at least 8 MiB.
size_t work_stack_size()
{
    constexpr size_t least = size_t{8} << 20;
    constexpr size_t most = size_t{64} << 20;
    struct rlimit limit;
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return least;
    return std::clamp(static_cast<size_t>(limit.rlim_cur), least, most);
}

// What the thread of the run's work is handed.
struct Work {
    _QV_instCDinst *cdinst;
    _QV_InstConfigList *config;
    Pipe *pipe;
    const ChildRun *job;
    sigset_t mask; // the child's signal mask, which the work runs with
};

[[noreturn]] void run_passes(_QV_instCDinst *cdinst, _QV_InstConfigList *config, Pipe &pipe, const ChildRun &job);

void *work_thread(void *arg)
{
    const Work &work = *static_cast<Work *>(arg);
    pthread_sigmask(SIG_SETMASK, &work.mask, nullptr);
    run_passes(work.cdinst, work.config, *work.pipe, *work.job);
}

// The jobs that the commands leave behind come to the child, their
// subreaper, and are collected as they end, so that their numbers do not
// pile up while the run goes on; a command that the work waits for
// (system, popen, the tar and bunzip2 pipes, a module's own) must keep its
// exit status. Linux hands an orphan to the first living thread of its
// subreaper, while a process stays the child of the thread that started
// it: the work runs in a thread of its own, and the first thread waits for
// its own children alone, which are the adopted jobs (an orphan handed to
// the work's thread would only wait for the end of the child to be
// collected, as before). It never returns; the process ends with the work.
// Where no thread can be made (ulimit -u), the work runs here, and the jobs
// that end wait for the end of the child.
[[noreturn]] void run_beside_collector(_QV_instCDinst *cdinst, _QV_InstConfigList *config, Pipe &pipe,
                                       const ChildRun &job)
{
    Work work{cdinst, config, &pipe, &job, {}};
    // Every signal goes to the work, as it did with a single thread: its
    // handlers interrupt what the work does.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &work.mask);
    pthread_attr_t attr;
    pthread_t thread;
    bool started = false;
    if (pthread_attr_init(&attr) == 0) {
        pthread_attr_setstacksize(&attr, work_stack_size());
        started = pthread_create(&thread, &attr, work_thread, &work) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!started) {
        pthread_sigmask(SIG_SETMASK, &work.mask, nullptr);
        run_passes(cdinst, config, pipe, job);
    }
    for (;;) {
        siginfo_t info;
        // No child of this thread yet: look again shortly.
        if (waitid(P_ALL, 0, &info, WEXITED | __WNOTHREAD) != 0 && errno == ECHILD)
            poll(nullptr, 0, 50);
    }
}

} // namespace

[[noreturn]] void end_child_without_parent()
{
    const sigset_t held = stop_signal_set(true);
    sigprocmask(SIG_BLOCK, &held, nullptr);
    g_ending = 1;
    remove_unfinished();
    end_commands(SIGTERM);
    _exit(1);
}

// What the install child does, start to end; it never returns.
[[noreturn]] void run_child(_QV_instCDinst *cdinst, _QV_InstConfigList *config, Pipe &pipe, const ChildRun &job,
                           std::optional<StopSignals> &stopSignals)
{
    // Nobody would read what the child reports once the parent is gone,
    // nor could anyone stop it. SIGTERM lets it remove its unfinished
    // files and end its commands on its way out, unless SIGTERM is
    // ignored. The jobs its commands leave behind come to the child, so
    // that it finds them then too.
    prctl(PR_SET_PDEATHSIG, signal_ignored(SIGTERM) ? SIGKILL : SIGTERM);
    if (getppid() != job.parent)
        _exit(1);
    become_subreaper();
    pipe.close_read();
    signal(SIGCHLD, SIG_DFL);
    set_child_signals(fileno(pipe.write));
    if (stopSignals)
        stopSignals->release_in_child();
    run_beside_collector(cdinst, config, pipe, job);
}

namespace {

// One pass of the removal walk: the suites below config, then, in a Remove
// all, the suites outside it that have packages installed.
int removal_pass(_QV_instCDinst *cdinst, _QV_InstConfigList *config, const char *dest, FILE *out, int pass)
{
    int status = QV_instInstallConfig(cdinst, config, dest, out, pass, 1);
    const std::vector<_QV_InstSuiteList *> outside = suites_removed_outside(cdinst, config);
    if (outside.empty())
        return status;
    const char *dir = GetSourceDirectory(cdinst);
    const std::string source = dir ? dir : "";
    for (_QV_InstSuiteList *suite : outside)
        status |= remove_installed_packages(suite, source.c_str(), dest, out, pass);
    return status;
}

// A graphical install child opens its own display connection as a second
// Xt application and makes its top-level widget the main shell, so that its
// message boxes (the source-open question) appear on screen.
void open_child_application()
{
    // The parent's display connection is the parent's: held open here it
    // would keep a dead parent's windows on the screen. It is not closed
    // through the library, which would talk to the server on the parent's
    // behalf; the descriptor is only made harmless.
    if (Widget parentShell = QV_instGetMainTopLevelShell()) {
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            dup3(null, ConnectionNumber(XtDisplay(parentShell)), O_CLOEXEC);
            close(null);
        }
    }
    char name[] = "qvint Installer thread";
    char *words[] = {name};
    XtAppContext app;
    QV_instCreateMainTopLevelShell(open_application(1, words, &app));
}

// The run's work: the passes, the history and the verdict marker.
[[noreturn]] void run_passes(_QV_instCDinst *cdinst, _QV_InstConfigList *config, Pipe &pipe, const ChildRun &job)
{
    const bool graphical = QV_instGetMainTopLevelShell() != nullptr;
    pipe.write = open_child_stream(pipe.write, graphical);
    if (graphical)
        open_child_application();

    FILE *out = pipe.write;
    send_log_through(out);
    const int removeAll = job.removeAll;
    const std::string &destination = job.destination;
    const char *dest = destination.c_str();
    std::fputs(job.early.c_str(), out);
    // The history changes as each package does; a run that neither
    // installs nor removes a package (a newer medium over a complete
    // installation) leaves it as it was.
    begin_history_draft(removeAll              ? HistoryRecord::RemovingAll
                        : first_installation() ? HistoryRecord::AtEnd
                                               : HistoryRecord::EachPackage);
    QV_InitHistoryFile(dest, GetProductName(cdinst), GetProductVersion(cdinst));
    if (!removeAll)
        packages_affected(cdinst, config);

    send_marker(out, Marker::StartInstallation);
    send_marker(out, Marker::RemovingFiles);
    int status = 0;
    status |= removal_pass(cdinst, config, dest, out, QV_PassBeforeFiles);
    status |= removal_pass(cdinst, config, dest, out, QV_PassFiles);
    status |= removal_pass(cdinst, config, dest, out, QV_PassAfterFiles);

    send_marker(out, Marker::InstallingFiles);
    status |= QV_instInstallConfig(cdinst, config, dest, out, QV_PassBeforeFiles, 0);
    status |= QV_instInstallConfig(cdinst, config, dest, out, QV_PassFiles, 0);

    // The installed product keeps a copy of its description, so that the
    // installer run from the product directory finds the installation; a
    // copy that fails is a failure of the run.
    {
        CStr name(QV_instBasename(cdinst->cdinstPath));
        CStr target(name ? QV_instBuildPath(dest, name.get(), nullptr) : nullptr);
        status |= QV_instCopyFile(name.get(), target.get(), job.cdinstMode, job.cdinstSize, out, removeAll ? 1 : 0);
    }

    send_marker(out, Marker::PassCompleted);
    std::fflush(out);
    send_marker(out, Marker::UpdatingRegistry);
    std::fflush(out);
    status |= QV_instInstallConfig(cdinst, config, dest, out, QV_PassRegistry, 0);
    send_marker(out, Marker::DoneUpdatingRegistry);
    std::fflush(out);
    status |= QV_instInstallConfig(cdinst, config, dest, out, QV_PassAfterFiles, 0);

    // The walk is over, whatever its errors: the history tells what this
    // run did. A history that could not be written fails the run. In text
    // mode that is an error line, which the parent prints and logs as it
    // does the run's other errors; the wizard's parent would ask whether to
    // go on, so there it is told straight away.
    if (!commit_history_draft(QV_instGetMainTopLevelShell() ? nullptr : out))
        status |= 1;

    // The parent writes the verdict into the log once the child has ended,
    // after every line of the run.
    if (status != 0)
        send_marker(out, Marker::ErrorDuringInstallation);
    send_marker(out, Marker::InstallationCompleted);
    pipe.close_write();
    // What is logged from here on (a module's destructor at exit) goes
    // straight into the log, not into the closed stream.
    send_log_through(nullptr);

    if (!destination.empty())
        QV_instChangeResgitryPermission(const_cast<char *>(dest));
    if (removeAll)
        QV_RemoveHistoryFile(dest);
    std::exit(status);
}

} // namespace

} // namespace qv
