// The line protocol from the install child to its parent: the markers, the
// parser of a line, the progress figure, and the writer of a line
// (protocol.h holds the grammar).
#include "engine/protocol.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/util.h"

namespace qv {

namespace {

// Indexed by Marker.
constexpr const char *kMarkers[] = {
    "",
    "# Start installation",
    "# Removing files",
    "# Installing files",
    "# Pass Installation completed",
    "# Updating the registry",
    "# Done updating the registry",
    "# Error during installation",
    "# Installation completed",
};

constexpr char kWarningPrefix[] = "Warning:";

// The blanks of the C locale, which the words of a progress line are
// separated by.
constexpr char kBlanks[] = " \t\n\v\f\r";

Marker marker_of(const char *line)
{
    for (size_t i = 1; i < std::size(kMarkers); ++i)
        if (std::strcmp(line, kMarkers[i]) == 0)
            return static_cast<Marker>(i);
    return Marker::Unknown;
}

// A '+' line as the wizard reads it: the count (an unsigned number, blanks
// before it allowed), then up to two words.
void read_progress(const char *line, ProtocolLine &l)
{
    const char *start = line + 1;
    char *end = nullptr;
    const uint64_t bytes = std::strtoull(start, &end, 10);
    if (end == start)
        return;
    const char *words = end + std::strspn(end, kBlanks);
    const size_t firstLength = std::strcspn(words, kBlanks);
    if (firstLength == 0)
        return;
    const char *second = words + firstLength;
    second += std::strspn(second, kBlanks);
    l.bytes = bytes;
    l.words = words;
    l.first = std::string_view(words, firstLength);
    l.second = std::string_view(second, std::strcspn(second, kBlanks));
}

unsigned long g_errorLines = 0;

} // namespace

const char *marker_text(Marker marker)
{
    return kMarkers[static_cast<size_t>(marker)];
}

void send_marker(FILE *stream, Marker marker)
{
    std::fputs(marker_text(marker), stream);
    std::fputc('\n', stream);
}

ProtocolLine parse_line(const char *line)
{
    ProtocolLine l;
    char *end = nullptr;
    l.count = std::strtoll(line, &end, 10);
    l.rest = end + std::strspn(end, " \t");
    if (line[0] == '-' || l.count < 0) {
        l.logged = std::strlen(line) >= 4;
        l.text = l.logged ? line + 3 : line;
    }
    if (line[0] == '+') {
        l.kind = LineKind::Progress;
        read_progress(line, l);
    } else if (line[0] == '-') {
        l.kind = l.logged && std::strcmp(l.text, kAbortLine + 3) == 0 ? LineKind::Abort : LineKind::Error;
    } else if (std::strncmp(line, kLogPrefix, std::size(kLogPrefix) - 1) == 0) {
        l.kind = LineKind::Log;
        l.text = line + std::size(kLogPrefix) - 1;
    } else if (line[0] == '#') {
        l.kind = LineKind::Marker;
        l.marker = marker_of(line);
    } else if (std::strncmp(line, kWarningPrefix, std::size(kWarningPrefix) - 1) == 0) {
        l.kind = LineKind::Warning;
        l.warning = line;
    } else if (line[0] == '0') {
        l.kind = LineKind::Warning;
        l.warning = std::string(kWarningPrefix) + " " + l.rest;
    }
    return l;
}

double progress_percent(uint64_t done, uint64_t total)
{
    if (total == 0)
        return 100.0;
    // One division: the wizard's whole percent is then exact (29 of 100 is
    // 29, not 28.999...), and a total beyond 4 GiB stays exact enough for
    // the two decimals of text mode.
    return std::min(static_cast<double>(done) * 100.0 / static_cast<double>(total), 100.0);
}

unsigned long error_lines_sent()
{
    return g_errorLines;
}

void count_error_line()
{
    ++g_errorLines;
}

} // namespace qv

extern "C" {

// Writes one protocol line and flushes it, so that the parent reads it at
// once; nothing without a stream or a format.
void QV_instSendUpdate(FILE *stream, const char *format, ...)
{
    if (!stream || !format)
        return;
    va_list ap;
    va_start(ap, format);
    // Whether the line is an error line: its first character, formatted.
    // The child's watched stream counts the lines written on it itself.
    if (!qv::watched_stream(stream)) {
        va_list probe;
        va_copy(probe, ap);
        char first[2] = "";
        std::vsnprintf(first, sizeof first, format, probe);
        va_end(probe);
        if (first[0] == '-')
            qv::count_error_line();
    }
    std::vfprintf(stream, format, ap);
    va_end(ap);
    std::fflush(stream);
}

} // extern "C"
