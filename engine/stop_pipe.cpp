// The stop signals during a wizard run (Ctrl-C, kill, a hang-up, Ctrl-\)
// and a lost display: a handler notes the signal on a pipe, and the pipe's
// input callback ends the run from the event loop, as Cancel then Yes
// does.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>

#include <X11/Xlib.h>

#include "engine/driver.h"
#include "engine/run_phases.h"

namespace qv {

volatile sig_atomic_t g_stopSignal = 0;

namespace {

struct StopPipe {
    int fds[2] = {-1, -1};
    struct sigaction old[std::size(kStopSignals)];
    bool caught[std::size(kStopSignals)] = {};
    XtInputId input = 0; // the input callback on the pipe
};

StopPipe &stop_pipe()
{
    static StopPipe p;
    return p;
}

void note_stop_signal(int sig)
{
    int saved = errno;
    g_stopSignal = sig;
    quiet_output();
    char byte = 1;
    if (write(stop_pipe().fds[1], &byte, 1) < 0) {
        // The pipe is full: a stop is noted already.
    }
    errno = saved;
}

void stop_signal_noted(XtPointer, int *, XtInputId *)
{
    interrupt_run(install_run().child, 1);
}

// Ends the run when the display is gone: no window can ask or tell any
// more, and the run would otherwise leave no verdict.
int display_lost(Display *)
{
    std::fputs("Error: the connection to the display was lost\n", stderr);
    interrupt_run(install_run().child, 1);
}

} // namespace

int stop_signal_fd()
{
    return stop_pipe().fds[0];
}

void catch_stop_signals(XtAppContext app)
{
    StopPipe &p = stop_pipe();
    if (p.fds[0] < 0 && pipe2(p.fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction sa = {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = note_stop_signal;
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        if (!signal_ignored(kStopSignals[i]))
            p.caught[i] = sigaction(kStopSignals[i], &sa, &p.old[i]) == 0;
    }
    p.input = XtAppAddInput(app, p.fds[0], reinterpret_cast<XtPointer>(XtInputReadMask), stop_signal_noted, nullptr);
    XSetIOErrorHandler(display_lost);
}

void release_stop_signals()
{
    StopPipe &p = stop_pipe();
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        if (p.caught[i])
            sigaction(kStopSignals[i], &p.old[i], nullptr);
    std::fill(std::begin(p.caught), std::end(p.caught), false);
    if (p.input) {
        XtRemoveInput(p.input);
        p.input = 0;
    }
    XSetIOErrorHandler(nullptr);
}

} // namespace qv
