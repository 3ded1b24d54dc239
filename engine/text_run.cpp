// The text-mode run: the parent hands every line of the install child to
// the terminal's status line and the log until the child is done or the
// user stops the run, then waits for the child and leaves the run's
// verdict.
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/descendants.h"
#include "engine/install.h"
#include "engine/protocol.h"
#include "engine/run_phases.h"
#include "engine/util.h"

namespace qv {

namespace {

// The bytes the run has reported so far.
uint64_t g_done = 0;

// The figure the status line shows now; negative before the first.
double g_shownFigure = -1;

// The terminal's part of one line: progress advances the figure, errors
// and warnings are printed as they come.
void show_on_terminal(const ProtocolLine &l, uint64_t total)
{
    if (l.count < 0) {
        // Some error lines carry the prefix already ("-1 Error: adding
        // rootkey=..."); it is not said twice.
        const bool prefixed = std::strncmp(l.rest, "Error: ", 7) == 0;
        std::fprintf(stderr, "%s%s\n", prefixed ? "" : "Error: ", l.rest);
        install_run().errorPrinted = true;
        return;
    }
    // Warnings count nothing, but a headless run must still say what it
    // skipped (registry steps without a display, a file it could not make).
    if (!l.warning.empty())
        std::fprintf(stderr, "%s\n", l.warning.c_str());

    g_done += static_cast<uint64_t>(l.count);
    // Once a write to the standard output has failed (its reader is gone)
    // the progress is no longer printed; the installation goes on.
    if (std::ferror(stdout))
        return;
    g_shownFigure = progress_percent(g_done, total);
    std::printf("Status:%6.2f%%\r", g_shownFigure);
    std::fflush(stdout);
}

struct TextReader {
    uint64_t total;
    bool completed = false; // the final marker was read

    void line(const char *text)
    {
        const ProtocolLine l = parse_line(text);
        if (l.count < 0) {
            // The log alone must tell what failed, as it does after a
            // graphical run.
            if (l.logged)
                QV_instUpdateLogfile("%s\n", l.text);
            install_run().errorFlag = 1;
        }
        if (l.marker == Marker::ErrorDuringInstallation)
            install_run().errorFlag = 1;
        if (l.marker == Marker::InstallationCompleted)
            completed = true;
        // Text a module meant for the log reaches it in this mode too, and
        // so does every warning the terminal is shown (a step skipped for
        // want of a display, a file that could not be made).
        if (l.kind == LineKind::Log)
            QV_instUpdateLogfile("%s\n", l.text);
        if (!l.warning.empty())
            QV_instUpdateLogfile("%s\n", l.warning.c_str());
        show_on_terminal(l, total);
    }
};

// Text-mode parent: hands every line of the child to the text-mode reader
// until the child closes the pipe or the user stops the run. Answers
// whether the child's final marker arrived.
bool read_child_lines(int fd, uint64_t total, pid_t child)
{
    TextReader reader{total};
    LineSplitter lines;
    char buf[4096];

    QV_instProcessUpdate(nullptr, 0);
    while (!g_interrupted) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        struct timeval timeout = {1, 0};
        int ready = select(fd + 1, &readable, nullptr, nullptr, &timeout);
        if (ready <= 0) {
            if (ready < 0 && errno != EINTR)
                break;
            // A child that stopped (SIGCHLD ends the wait) writes nothing.
            look_at_child(child);
            collect_adopted_jobs();
            continue;
        }
        if (!FD_ISSET(fd, &readable))
            continue;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (n == 0)
            break;
        lines.feed(buf, static_cast<size_t>(n), [&](const char *line) { reader.line(line); });
    }
    return reader.completed;
}

} // namespace

void follow_text_run(pid_t pid, Pipe &p, std::optional<StopSignals> &stopSignals, const std::string &destination)
{
    InstallRun &run = install_run();
    p.close_write();
    stopSignals->catch_in_parent();
    run.readFd = fileno(p.read);
    bool completed = read_child_lines(run.readFd, run.total, pid);
    bool interrupted = g_interrupted != 0;
    // The child still removes the history or fixes the registry's mode
    // after its last line; the run is over only when it has exited. A stop
    // signal until then stops the run all the same.
    // The read end goes first: a child that still writes then learns that
    // nobody reads instead of waiting for room in the pipe.
    p.close_read();
    run.readFd = -1;
    int wstatus = 0;
    bool collected = false;
    while (completed && !interrupted && !collected) {
        pid_t got = waitpid(pid, &wstatus, WUNTRACED);
        if (got < 0 && errno == EINTR)
            interrupted = g_interrupted != 0;
        else if (got == pid && WIFSTOPPED(wstatus))
            continue_if_stopped_by_terminal(pid, WSTOPSIG(wstatus));
        else
            collected = true;
    }
    // A child that ended without its final marker leaves its commands to be
    // stopped as a stop does; so does a stop that came once it had ended.
    interrupted = interrupted || g_interrupted;
    // What the stop brings, setup's messages and those of the commands it
    // ends, starts on a line of its own; no output of setup holds it up.
    if (interrupted) {
        quiet_output();
        end_status_line();
    }
    if (!collected)
        wstatus = stop_install_child(pid);
    else if (interrupted)
        stop_install_child(pid, true);
    collect_adopted(pid, run.childStart);
    if (!interrupted) {
        std::fputs("\n", stdout);
        std::fflush(stdout);
    }

    // The stop signals stay caught until the verdict is written: a second
    // one changes nothing.
    if (interrupted) {
        QV_instUpdateLogfile("Installation interrupted\n");
        std::fputs("Installation interrupted\n", stderr);
        if (first_installation())
            QV_RemoveHistoryFile(destination.c_str());
        std::exit(1);
    }
    // A child that died before its final marker (a crashing module, a
    // signal) reported no error line, yet the installation did not finish;
    // one that failed after it (a module's destructor at exit) did not
    // finish cleanly either.
    if (!completed || (!child_succeeded(wstatus) && !run.errorFlag)) {
        const std::string text = death_text(wstatus);
        std::fprintf(stderr, "%s\n", text.c_str());
        QV_instUpdateLogfile("%s\n", text.c_str());
        run.errorPrinted = true;
        run.errorFlag = 1;
    }
    log_verdict();
    if (run.errorFlag && first_installation())
        QV_RemoveHistoryFile(destination.c_str());
    stopSignals.reset();
}

void end_status_line()
{
    // The terminal echoed the user's ^C over the start of the line, where
    // the carriage return left the cursor: the figure is shown again whole.
    if (g_shownFigure >= 0 && isatty(STDOUT_FILENO) && !std::ferror(stdout))
        std::printf("\rStatus:%6.2f%%", g_shownFigure);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

} // namespace qv

extern "C" {

// Text-mode reader of one protocol line: progress advances the figure,
// errors and warnings are printed as they come. A NULL or empty line starts
// a new run.
void QV_instProcessUpdate(char *line, uint64_t total)
{
    if (!line || !*line) {
        qv::g_done = 0;
        qv::g_shownFigure = -1;
        return;
    }
    qv::show_on_terminal(qv::parse_line(line), total);
}

} // extern "C"
