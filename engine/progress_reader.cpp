// The wizard's side of a run, in the parent: the reader that turns the
// install child's protocol lines into the progress dialog, the questions
// after errors and the end of setup, and the watch that ends the run when
// the child is gone.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <Xm/Xm.h>

#include "engine/cdinst.h"
#include "engine/descendants.h"
#include "engine/driver.h"
#include "engine/install.h"
#include "engine/protocol.h"
#include "engine/run_phases.h"
#include "engine/util.h"
#include "wizard/run_dialogs.h"
#include "wizard/shell.h"

namespace {

// How often the parent looks whether the install child is still there.
constexpr unsigned long kChildWatchMs = 250;

// Reads of the graphical reader: at most this many bytes, less the text
// carried from the previous read.
constexpr size_t kReadBuffer = 4999;

// What the graphical reader keeps between calls.
struct Reader {
    qv::LineSplitter lines;
    XtInputId input = 0;       // the input callback on the pipe, 0 when removed
    XtIntervalId watch = 0;    // the timer that looks after the child
    int busy = 0;              // inside the reader (a question may be waiting)
    bool childReaped = false;  // the child's exit status has been collected
    int childStatus = 0;       // that status, as waitpid gives it
    int questions = 0;         // questions waiting ("Quit Setup?", the error question)
    qv::Descendants paused;    // the commands a question holds stopped
    bool endWaits = false;     // the final marker came while a question waited
    // The root destination, which no dialog can change once a run has begun.
    std::string root;
    bool rootKnown = false;
    std::string shownPath; // the path the progress dialog is handed
};

Reader &reader()
{
    static Reader r;
    return r;
}

Widget main_shell()
{
    return QV_instGetMainTopLevelShell();
}

using qv::g_stopSignal;

// Collects the child's exit status at the end of a run. Nothing may keep
// it stopped: a Cancel question that the final marker overtook may have
// held it, and it is continued when it is seen stopped. A stop signal
// meanwhile stops the run.
void wait_for_child_end()
{
    Reader &r = reader();
    pid_t child = qv::install_run().child;
    while (!r.childReaped && child > 0) {
        if (g_stopSignal)
            qv::interrupt_run(child, 1);
        pid_t got = waitpid(child, &r.childStatus, WNOHANG | WUNTRACED);
        if (got == child && WIFSTOPPED(r.childStatus)) {
            kill(child, SIGCONT);
            continue;
        }
        if (got == child || (got < 0 && errno != EINTR)) {
            if (got < 0)
                r.childStatus = 0;
            r.childReaped = true;
            return;
        }
        // A stop signal cuts the pause short.
        struct pollfd stop = {qv::stop_signal_fd(), POLLIN, 0};
        poll(&stop, 1, 50);
    }
}

// The stop signals stay caught meanwhile: a run that is ending still ends
// as it began to, whatever signal comes.
void stop_reading()
{
    Reader &r = reader();
    if (r.input) {
        XtRemoveInput(r.input);
        r.input = 0;
    }
    if (r.watch) {
        XtRemoveTimeOut(r.watch);
        r.watch = 0;
    }
}


// The end of every run that got as far as its end: the end-of-setup
// dialogs, then the result. The child still fixes the registry's mode and
// may remove the history file after its last line; the result is shown
// once it has really finished.
[[noreturn]] void finish_run()
{
    // A stop signal that came with the end (Ctrl-C reaches the child too),
    // or before the child has exited, still stops the run.
    if (g_stopSignal)
        qv::interrupt_run(qv::install_run().child, 1);
    stop_reading();
    wait_for_child_end();
    qv::collect_adopted(qv::install_run().child, qv::install_run().childStart);
    if (g_stopSignal)
        qv::interrupt_run(qv::install_run().child, 1);
    // A child that failed after its final marker (a module's destructor
    // crashing at exit) did not end cleanly either.
    Reader &r = reader();
    if (r.childReaped && !qv::child_succeeded(r.childStatus) && !qv::install_run().errorFlag) {
        qv::install_run().errorFlag = 1;
        QV_instUpdateLogfile("%s\n", qv::death_text(r.childStatus).c_str());
    }
    qv::log_verdict();
    // A first installation that failed is not offered for maintenance at
    // the next start: that run installs it again.
    if (qv::install_run().errorFlag && qv::first_installation())
        QV_RemoveHistoryFile(QV_instGetDestinationDirectory());
    qv::release_stop_signals();
    QV_instPopupAfterMoveDataDialogs(main_shell());
    qv::box(qv::install_run().errorFlag == 0 ? "Setup completed successfully\n"
                                            : "Setup did not complete successfully\n");
    std::exit(0);
}

// The child ended while a question waited: the question goes with the run
// (and so does the progress dialog), and no end-of-setup dialog follows.
// A stop signal, to setup or to the child (the hang-up of an orphaned
// background job), makes it an interrupted run; any other end a failed
// one. Either way setup exits with 1.
[[noreturn]] void end_during_question()
{
    Reader &r = reader();
    stop_reading();
    r.childStatus = qv::stop_install_child(qv::install_run().child);
    r.childReaped = true;
    if (g_stopSignal || qv::stopped_by_signal(r.childStatus)) {
        QV_instUpdateLogfile("Installation interrupted\n");
    } else {
        QV_instUpdateLogfile("%s\n", qv::death_text(r.childStatus).c_str());
        qv::install_run().errorFlag = 1;
        qv::log_verdict();
    }
    if (qv::first_installation())
        QV_RemoveHistoryFile(QV_instGetDestinationDirectory());
    std::exit(1);
}

// The user stopped the run after an error (or the child reported "abort").
// A first installation that stops leaves no history, so the next start
// does not offer maintenance of what is only partly there.
[[noreturn]] void stop_run()
{
    stop_reading();
    signal(SIGCHLD, SIG_IGN);
    // The history is removed only once the child can no longer write it.
    if (!reader().childReaped)
        qv::stop_install_child(qv::install_run().child);
    reader().childReaped = true;
    QV_instUpdateLogfile("Error during the installation\n");
    if (qv::first_installation())
        QV_RemoveHistoryFile(QV_instGetDestinationDirectory());
    std::exit(1);
}

// The path the progress dialog shows of a progress line: the second word
// after the count, or the first when there is one only. Words are split at
// blanks, so a path with blanks in its name (the destination's or the
// medium's) would be shown in pieces. A word where a path below the root
// destination begins starts the shown path instead, which then runs to the
// end of the line: every line that names a destination path ends with it.
std::string_view shown_path(const qv::ProtocolLine &l)
{
    Reader &r = reader();
    if (!r.rootKnown) {
        const char *root = QV_instGetRootDestinationDirectory();
        r.root = root ? root : "";
        r.rootKnown = true;
    }
    const char *root = r.root.c_str();
    const char *last = nullptr;
    if (*root) {
        for (const char *at = std::strstr(l.words, root); at; at = std::strstr(at + 1, root)) {
            if (at == l.words || at[-1] == ' ')
                last = at;
        }
    }
    return last ? std::string_view(last) : !l.second.empty() ? l.second : l.first;
}

void progress_line(const qv::ProtocolLine &l)
{
    if (l.first.empty())
        return;
    qv::InstallRun &run = qv::install_run();
    // With nothing to do every line shows 100 percent, and nothing counts.
    if (run.total != 0)
        run.done += l.bytes;
    const int shown = static_cast<int>(qv::progress_percent(run.done, run.total));
    if (QV_instDebug >= 2)
        std::printf("s_ulTotalSize=%" PRIu64 " s_ulSize=%" PRIu64 " ulSize=%" PRIu64 " -> caSource=%.*s -> %d\n",
                    run.total, run.done, l.bytes, static_cast<int>(l.first.size()), l.first.data(), shown);
    if (mbProgress) {
        std::string &path = reader().shownPath;
        path = shown_path(l);
        QV_instProgressUpdate(shown, path.c_str());
    }
}

void marker_line(qv::Marker marker)
{
    using qv::Marker;
    switch (marker) {
    case Marker::StartInstallation:
        if (mbProgress)
            XtManageChild(mbProgress);
        break;
    case Marker::RemovingFiles:
        if (mbProgress)
            QV_instProgressUpdateLabel("Removing files:");
        break;
    case Marker::InstallingFiles:
        if (mbProgress)
            QV_instProgressUpdateLabel("Destination files:");
        break;
    case Marker::PassCompleted:
        if (mbProgress)
            XtDestroyWidget(QV_instGetShell(mbProgress));
        mbProgress = nullptr;
        break;
    case Marker::UpdatingRegistry:
        QV_instDisplayMessageBox(main_shell(), "Updating the system registry");
        break;
    case Marker::DoneUpdatingRegistry:
        QV_instRemoveMessageBox();
        break;
    case Marker::ErrorDuringInstallation:
        if (QV_instDebug >= 2)
            qv::box("Error 1");
        qv::install_run().errorFlag = 1;
        break;
    case Marker::InstallationCompleted: {
        // While "Quit Setup?" waits, the end waits for its answer.
        Reader &r = reader();
        if (r.questions > 0) {
            r.endWaits = true;
            if (r.input)
                XtRemoveInput(r.input);
            r.input = 0;
            return;
        }
        finish_run();
    }
    case Marker::Unknown:
        break;
    }
}

// An error line: the child waits, stopped, while the user decides.
void error_line(const qv::ProtocolLine &l, XtInputId *id)
{
    Reader &r = reader();
    // The question's event loop must not read the pipe meanwhile.
    if (*id)
        XtRemoveInput(*id);
    *id = 0;
    r.input = 0;
    qv::pause_run(qv::install_run().child);
    qv::install_run().errorFlag = 1;
    if (QV_instDebug >= 2)
        qv::box("Error 2");

    // Logged before the question, so that the log tells it whatever the
    // answer; an abort is logged as text mode logs it.
    if (l.logged)
        QV_instUpdateLogfile("%s\n", l.text);
    if (l.kind == qv::LineKind::Abort)
        stop_run();
    const std::string question = std::string(l.text) + "\n" + "Do you wish to continue?";
    if (QV_instOkCancelMessageBox(main_shell(), question.c_str(), "Yes", "No", nullptr) != 0)
        stop_run();

    qv::resume_run(qv::install_run().child);
    *id = XtAppAddInput(XtWidgetToApplicationContext(main_shell()), qv::install_run().readFd,
                        reinterpret_cast<XtPointer>(XtInputReadMask), UpdateProgressBar, nullptr);
    r.input = *id;
}

void handle_line(const char *line, XtInputId *id)
{
    const qv::ProtocolLine l = qv::parse_line(line);
    switch (l.kind) {
    case qv::LineKind::Progress:
        progress_line(l);
        break;
    case qv::LineKind::Marker:
        marker_line(l.marker);
        break;
    case qv::LineKind::Log:
        QV_instUpdateLogfile("%s\n", l.text);
        break;
    case qv::LineKind::Error:
    case qv::LineKind::Abort:
        error_line(l, id);
        break;
    case qv::LineKind::Warning: // the pass's result tells what failed
    case qv::LineKind::Other:
        break;
    }
}

// The child ended before its final marker (a crashing module, a signal, a
// display it could not open): the lines it wrote are still handled, what
// its commands still run is stopped as a stop does, then the run ends as
// failed instead of waiting for a line that never comes. The child lost
// while a question waits ends the run at once.
void child_watch(XtPointer, XtIntervalId *)
{
    Reader &r = reader();
    r.watch = 0;
    XtAppContext app = XtWidgetToApplicationContext(main_shell());
    const pid_t child = qv::install_run().child;
    // The end of a run whose final marker came during a question waits
    // for the answer.
    if (r.endWaits)
        return;
    // Inside the reader only a question may wait (the error question);
    // otherwise (a debugging box) look again later.
    bool ended = false;
    if (!r.childReaped && child > 0 && (r.busy == 0 || r.questions > 0))
        ended = qv::look_at_child(child);
    qv::collect_adopted_jobs();
    // The parent holds the write end too, so the pipe never ends: read
    // exactly what is waiting in it.
    int fd = qv::install_run().readFd;
    int waiting = 0;
    const bool unread = fd >= 0 && ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
    // What the child wrote before it ended is read first, by the reader
    // when a question waits (its final marker may be there).
    if (!ended || (r.questions > 0 && r.input && unread)) {
        r.watch = XtAppAddTimeOut(app, kChildWatchMs, child_watch, nullptr);
        return;
    }
    if (r.questions > 0)
        end_during_question();

    while (fd >= 0 && ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
        XtInputId id = r.input;
        UpdateProgressBar(nullptr, &fd, &id);
    }
    stop_reading();
    r.childStatus = qv::stop_install_child(child);
    r.childReaped = true;
    qv::install_run().errorFlag = 1;
    QV_instUpdateLogfile("%s\n", qv::death_text(r.childStatus).c_str());
    if (mbProgress)
        XtDestroyWidget(QV_instGetShell(mbProgress));
    mbProgress = nullptr;
    QV_instRemoveMessageBox();
    finish_run();
}

} // namespace

namespace qv {

[[noreturn]] void interrupt_run(pid_t child, int exitCode)
{
    quiet_output();
    stop_reading();
    Reader &r = reader();
    stop_install_child(child, child == install_run().child && r.childReaped);
    r.childReaped = true;
    QV_instUpdateLogfile("Installation interrupted\n");
    if (first_installation())
        QV_RemoveHistoryFile(QV_instGetDestinationDirectory());
    std::exit(exitCode);
}

void pause_run(pid_t child)
{
    Reader &r = reader();
    if (r.questions++ > 0)
        return;
    const InstallRun &run = install_run();
    if (child > 0 && !(child == run.child && r.childReaped))
        r.paused.freeze(child, true, getpid(), child == run.child ? run.childStart : 0);
}

void resume_run(pid_t child)
{
    Reader &r = reader();
    if (r.questions == 0 || --r.questions > 0)
        return;
    if (child > 0 && !(child == install_run().child && r.childReaped))
        kill(child, SIGCONT);
    r.paused.signal(SIGCONT);
    if (r.endWaits)
        finish_run();
}

} // namespace qv

extern "C" {

// Shows the progress dialog (unmanaged until the child starts) for the
// child childPid that writes its protocol lines to readFd, and follows it.
void QV_instCreateProgressBar(Widget parent, int readFd, int childPid)
{
    qv::InstallRun &run = qv::install_run();
    Reader &r = reader();
    run.readFd = readFd;
    run.child = childPid;
    if (run.childStart == 0)
        run.childStart = qv::process_start(childPid);
    r.childReaped = false;
    mbProgress = CreatembProgress(parent);
    XtVaSetValues(mbProgress, XmNuserData, reinterpret_cast<XtPointer>(static_cast<intptr_t>(childPid)), nullptr);
    XtAppContext app = XtWidgetToApplicationContext(parent);
    r.input = XtAppAddInput(app, readFd, reinterpret_cast<XtPointer>(XtInputReadMask), UpdateProgressBar, nullptr);
    qv::catch_stop_signals(app);
    if (!r.watch)
        r.watch = XtAppAddTimeOut(app, kChildWatchMs, child_watch, nullptr);
}

// Input callback on the pipe: handles every complete line the child has
// written so far.
void UpdateProgressBar(XtPointer, int *source, XtInputId *id)
{
    Reader &r = reader();
    char buf[kReadBuffer];
    const size_t room = kReadBuffer - r.lines.carried();
    ssize_t n = read(*source, buf, room);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN)
            return;
        qv::box("Internal error: UpdateProgressBar");
        std::exit(1);
    }
    if (n == 0) {
        // End of file: nobody holds the write end any more. Nothing else
        // will come, and a readable end of file would call this for ever;
        // the child's watch ends the run.
        if (*id)
            XtRemoveInput(*id);
        *id = 0;
        r.input = 0;
        return;
    }
    ++r.busy;
    r.lines.feed(buf, static_cast<size_t>(n), [id](const char *line) { handle_line(line, id); });
    --r.busy;
}

} // extern "C"

