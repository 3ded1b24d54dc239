// The line protocol from the install child to its parent: its grammar, its
// markers, the one parser both readers use (the wizard's progress reader
// and the text-mode run), the progress figure they show, and the writer's
// side (QV_instSendUpdate, declared for modules in util.h).
//
// A line is text ended by one newline, at most QV_PROTOCOL_LINE_MAX bytes
// with it, written by the install child or by code that runs in it: the
// file operations, the passes, the registry commands, and modules on
// args->pipe. Runs of newlines count as one separator: empty lines carry
// nothing. The wizard goes by a line's first character, text mode by its
// leading number (a negative one is an error); on every line below the two
// agree.
//
//   "+<n> <source> <destination>"   a block of a copy (Copy, CopyZ, the
//                                   description's copy), n bytes
//   "+<n> <archive> <folder><member>"  an archive member as it streams
//                                   into tar: the second word is the
//                                   destination folder and the member's name
//   "+1 mkdir <folder>", "+1 Hardlink <link>", "+1 Softlink <link>"
//                                   a folder or link made
//   "+<n> <path>"                   a file, member or folder removed
//       Progress. Both readers add n to the bytes done and show the figure;
//       the wizard also shows the second word, else the first (a path below
//       the root destination whole, blanks and all). A '+' line without a
//       number and a word is no progress to the wizard.
//   "-1 <message>"                  an error: the run fails. The wizard
//       stops the child and asks "<message>\nDo you wish to continue?"; Yes
//       continues it, No ends the run. Text mode prints "Error: <message>"
//       and goes on. Both log the message. A line shorter than "-1 x" is its
//       own message and is not logged.
//   "-1 abort"                      the user's Abort (or a module's): the
//       wizard logs it and ends the run without a question; text mode takes
//       it as any error. The wizard's child does nothing more after it.
//   "0 <text>", "Warning: <text>"   a warning (a file that could not be
//       made, a registry step skipped without a display): text mode prints
//       and logs "Warning: <text>"; the wizard passes it by (what failed
//       fails the run through the pass's result).
//   "#Log:<text>"                   text for the log, in both modes.
//   "# <marker>"                    a phase marker (Marker below), compared
//       whole; any other '#' line is passed by.
//   anything else                   passed by; text mode adds a leading
//       number, if the line has one, to the bytes done.
#pragma once

#include <stdio.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/install.h"

namespace qv {

// The phase markers, in the order the child sends them, and what the
// readers do with each.
enum class Marker {
    Unknown,                 // a '#' line that names no marker: nothing
    StartInstallation,       // "# Start installation": the wizard shows the progress dialog
    RemovingFiles,           // "# Removing files": the dialog says "Removing files:"
    InstallingFiles,         // "# Installing files": the dialog says "Destination files:"
    PassCompleted,           // "# Pass Installation completed": the progress dialog goes
    UpdatingRegistry,        // "# Updating the registry": the wizard's status box
    DoneUpdatingRegistry,    // "# Done updating the registry": the status box goes
    ErrorDuringInstallation, // "# Error during installation": the run failed (both modes)
    InstallationCompleted,   // "# Installation completed": the child's last line; the run
                             // ends once the child has (both modes)
};

// The text of a marker, without its newline.
const char *marker_text(Marker marker);

// Writes a marker as one line. The stream is not flushed: the child
// flushes where the parent must see a marker at once (around the registry
// pass, so that the wizard's status box shows while its commands run).
void send_marker(FILE *stream, Marker marker);

// What begins a line of text for the log.
inline constexpr char kLogPrefix[] = "#Log:";

// The line of the user's Abort.
inline constexpr char kAbortLine[] = "-1 abort";

enum class LineKind { Progress, Error, Abort, Marker, Log, Warning, Other };

// One protocol line taken apart. The views and pointers point into the
// line given to parse_line.
struct ProtocolLine {
    LineKind kind = LineKind::Other;
    Marker marker = Marker::Unknown; // Marker: which one
    // The leading number as text mode reads it (base 10, blanks and a sign
    // allowed, 0 without one), and what follows it and its blanks.
    long long count = 0;
    const char *rest = "";
    // Error and Abort: the message, "-1 " cut off (a shorter line is its
    // own message, and logged is false); Log: the text after the prefix.
    const char *text = "";
    bool logged = false;
    // Warning: the warning as the user is told it ("Warning: <text>").
    std::string warning;
    // Progress as the wizard reads it: the bytes, the first and second word
    // after them (the second may be empty), and where the words begin. No
    // first word: the line is no progress to the wizard.
    uint64_t bytes = 0;
    std::string_view first, second;
    const char *words = "";
};

ProtocolLine parse_line(const char *line);

// The leading number of a protocol line, as text mode reads it: base 10,
// blanks and a sign allowed, 0 when the line starts with no number.
inline long long protocol_count(const char *line)
{
    return std::strtoll(line, nullptr, 10);
}

// The figure both readers show: the bytes done as a share of the run's
// total, in percent. Nothing to do counts as done; a file larger than the
// description says (its sizes stop at 2147483647) or one that grew on the
// medium reports more than its share, and the figure stops at 100.
double progress_percent(uint64_t done, uint64_t total);

// Cuts the child's byte stream into protocol lines for both readers. Runs
// of newlines count as one separator: empty lines carry nothing. A line
// longer than the protocol allows is handed on once, cut to its first
// kKeep bytes, and the rest of it is dropped up to its newline, so no line
// can overrun the carried text or leave a reader without room to read.
class LineSplitter {
public:
    static constexpr size_t kKeep = QV_PROTOCOL_LINE_MAX - 1;

    // Hands every line that data completes to line(const char *), in order;
    // an unfinished last line is carried to the next call.
    template <typename Fn>
    void feed(const char *data, size_t n, Fn &&line)
    {
        const char *p = data;
        const char *end = data + n;
        while (p < end) {
            const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            const char *stop = nl ? nl : end;
            size_t take = static_cast<size_t>(stop - p);
            if (take > kKeep - carried_.size())
                take = kKeep - carried_.size();
            carried_.append(p, take);
            if (!nl)
                break;
            p = nl + 1;
            if (carried_.empty())
                continue;
            // The handler may run a nested event loop that reads again:
            // the carried text is already clear by then.
            std::string complete;
            complete.swap(carried_);
            line(complete.c_str());
        }
    }

    size_t carried() const { return carried_.size(); }

private:
    std::string carried_;
};

// The error lines the install child has sent so far: counted by its
// watched stream for every line written on it (a module's fprintf'd line
// too), and by QV_instSendUpdate for lines on any other stream.
unsigned long error_lines_sent();
void count_error_line();

// Whether stream is the install child's watched protocol stream
// (child_stream.cpp).
bool watched_stream(FILE *stream);

} // namespace qv
