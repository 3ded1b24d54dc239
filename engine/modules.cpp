// Calling the functions of custom setup modules, and the list of loaded
// modules that a removal must never delete.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <string>
#include <utility>
#include <vector>

#include "engine/cdinst.h"
#include "engine/driver.h"
#include "engine/internal.h"
#include "engine/ownership.h"
#include "engine/util.h"

// Modules are compiled separately against this layout of the argument
// block; it must never move.
static_assert(offsetof(QV_InstModuleArgs, shell) == 0, "argument block layout");
static_assert(offsetof(QV_InstModuleArgs, pipe) == 8, "argument block layout");
static_assert(offsetof(QV_InstModuleArgs, log) == 16, "argument block layout");
static_assert(offsetof(QV_InstModuleArgs, root) == 24, "argument block layout");
static_assert(offsetof(QV_InstModuleArgs, common) == 32, "argument block layout");
static_assert(offsetof(QV_InstModuleArgs, destination) == 40, "argument block layout");
static_assert(offsetof(QV_InstModuleArgs, source) == 48, "argument block layout");
static_assert(offsetof(QV_InstModuleArgs, argument) == 56, "argument block layout");
static_assert(offsetof(QV_InstModuleArgs, package) == 64, "argument block layout");
static_assert(offsetof(QV_InstModuleArgs, suite) == 72, "argument block layout");
static_assert(offsetof(QV_InstModuleArgs, remove) == 80, "argument block layout");
static_assert(offsetof(QV_InstModuleArgs, size) == 84, "argument block layout");
static_assert(offsetof(QV_InstModuleArgs, reserved) == 88, "argument block layout");
static_assert(sizeof(((QV_InstModuleArgs *)nullptr)->reserved) == 16, "argument block layout");
static_assert(offsetof(QV_InstModuleArgs, pass) == 104, "argument block layout");
static_assert(sizeof(QV_InstModuleArgs) == 112, "argument block layout");

namespace {

// Paths of the modules loaded so far, in load order. The first
// QV_MODULE_LIST_MAX go into the list proper; any further ones are kept
// in the overflow so that a removal still leaves them alone.
char *moduleList[QV_MODULE_LIST_MAX];
int moduleCount;
std::vector<std::string> moduleOverflow;
// The files of the listed modules (device and inode), so that a path that
// names one another way (through a link to a folder on the way, or
// relative to another folder) is known as that module too.
std::vector<std::pair<dev_t, ino_t>> moduleFiles;

void unload(_QV_InstFunction *function)
{
    dlclose(function->handle);
    function->handle = nullptr;
    function->address = nullptr;
}

} // namespace

namespace qv {

KeepSignals::KeepSignals()
{
    sigprocmask(SIG_SETMASK, nullptr, &mask_);
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i], nullptr, &actions_[i]);
    sigaction(SIGCHLD, nullptr, &actions_[std::size(kStopSignals)]);
}

KeepSignals::~KeepSignals()
{
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i], &actions_[i], nullptr);
    sigaction(SIGCHLD, &actions_[std::size(kStopSignals)], nullptr);
    sigprocmask(SIG_SETMASK, &mask_, nullptr);
}

} // namespace qv

extern "C" {

// 1 when path names a loaded module: the path it was loaded by, or any
// other path of the same file.
int InModuleList(const char *path)
{
    if (!path)
        return 0;
    for (int i = 0; i < moduleCount; ++i)
        if (std::strcmp(moduleList[i], path) == 0)
            return 1;
    for (const std::string &listed : moduleOverflow)
        if (listed == path)
            return 1;
    struct stat st;
    if (moduleFiles.empty() || ::lstat(path, &st) != 0)
        return 0;
    const auto file = std::make_pair(st.st_dev, st.st_ino);
    return std::find(moduleFiles.begin(), moduleFiles.end(), file) != moduleFiles.end() ? 1 : 0;
}

// 0 when the path is already listed (or NULL, or cannot be copied), else
// the number of paths listed now, overflow included.
int UpdateModuleList(const char *path)
{
    if (!path || InModuleList(path))
        return 0;
    if (moduleCount < QV_MODULE_LIST_MAX) {
        char *copy = strdup(path);
        if (!copy)
            return 0;
        moduleList[moduleCount++] = copy;
    } else {
        moduleOverflow.emplace_back(path);
    }
    struct stat st;
    if (::stat(path, &st) == 0)
        moduleFiles.emplace_back(st.st_dev, st.st_ino);
    return moduleCount + static_cast<int>(moduleOverflow.size());
}

// Calls the module function of one Function operation. The module is
// loaded from <source>/SetupFiles on the operation's first call and kept;
// initModule runs before every call so that the module sees the block of
// this call. 100 means the call never reached the function (and an error
// line went to the stream); anything else is the function's own result.
// Whatever the module does to setup's signal mask and its handlers of the
// stop signals and SIGCHLD is undone when the call returns.
int QV_instCustomFunction(_QV_InstFunction *function, QV_InstModuleArgs *args, FILE *stream)
{
    qv::KeepSignals keep;
    if (!function || !args || !function->module || !function->function || !*function->function ||
        !*function->module) {
        QV_instSendUpdate(stream, "-1 Custom Function invalid parameters\n");
        return 100;
    }

    if (!function->handle) {
        qv::CStr path(QV_instBuildPath(args->source, "SetupFiles", function->module, (char *)nullptr));
        if (!path) {
            std::fputs("-1 Can't allocate memory\n", stderr);
            return 100;
        }
        std::string reason;
        function->handle = qv::load_module(path.get(), RTLD_LAZY, &reason);
        if (!function->handle) {
            // The loader's reason follows after a blank: an error line is
            // one line, so a line break in it becomes a blank too.
            std::replace(reason.begin(), reason.end(), '\n', ' ');
            QV_instSendUpdate(stream, "-1 Error: loading module %s %s\n", function->module, reason.c_str());
            return 100;
        }
        // A function address kept from an earlier load belongs to that load.
        function->address = nullptr;
        UpdateModuleList(path.get());
    }

    auto init = reinterpret_cast<QV_InstModuleFunction>(dlsym(function->handle, "initModule"));
    if (!init) {
        QV_instSendUpdate(stream, "-1 Error: function %s not found in Module %s\n", "initModule", function->module);
        unload(function);
        return 100;
    }
    init(CDInstPtr, args);

    if (!function->address) {
        function->address = reinterpret_cast<QV_InstModuleFunction>(dlsym(function->handle, function->function));
        if (!function->address) {
            QV_instSendUpdate(stream, "-1 Error: function %s not found in Module %s\n", function->function,
                              function->module);
            unload(function);
            return 100;
        }
    }

    args->log = QV_instOpenLogfile();
    // Each line the module writes lands in the log at once, ahead of its
    // later "#Log:" lines, which reach the log only once the parent has
    // read them: a fully buffered stream would hold its text until the call
    // returned.
    if (args->log)
        std::setvbuf(args->log, nullptr, _IOLBF, 0);
    int result = function->address(CDInstPtr, args);
    // The module may have closed the log itself; it then clears the field.
    if (args->log) {
        std::fclose(args->log);
        args->log = nullptr;
    }
    return result;
}

} // extern "C"
