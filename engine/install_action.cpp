// The wizard's install action: the checks before a run, the dialog closed,
// and the run of the chosen suite or option list started.
#include <cstdio>
#include <cstdlib>

#include "engine/cdinst.h"
#include "engine/driver.h"
#include "engine/install.h"
#include "engine/internal.h"
#include "engine/run_phases.h"
#include "wizard/run_dialogs.h"
#include "wizard/shell.h"

namespace {

// A configuration the install action cannot take ends setup. A wizard user
// does not see standard output: the box tells why every window goes.
[[noreturn]] void cannot_move_files()
{
    const char text[] = "*** Unable to move files";
    std::puts(text);
    std::fflush(stdout);
    if (QV_instGetMainTopLevelShell())
        qv::box(text);
    std::exit(1);
}

// The list "Add/Remove..." opened in a maintenance run: the options list
// that maintenance edits, opened with nothing current, so without a main
// dialog above it.
bool maintenance_list(const _QV_InstConfigList *config)
{
    return qv::install_run().maintenance && config->type == QV_CONFIG_CUSDLG && !config->parent &&
           config == QV_instGetConfigFromId(CDInstPtr, qv::kMaintenanceList);
}

} // namespace

extern "C" {

// The install action of the wizard: checks the space and the destination,
// closes the dialog and starts the installation of the chosen suite or
// option list. Answers 0 when a check refused (the dialog stays).
int QV_instMoveFiles(Widget w, _QV_InstConfigList *config)
{
    if (!config)
        cannot_move_files();
    int enough;
    if (config->type == QV_CONFIG_SUITE) {
        enough = QV_instEnoughSpace(config, QV_instGetRootDestinationDirectory());
    } else if (config->parent && config->parent->type == QV_CONFIG_MAINDLG) {
        enough = QV_instEnoughSpace(QV_InstGetLastConfig(), QV_instGetDestinationDirectory());
    } else if (maintenance_list(config)) {
        // The changed selection of the installation the history found: its
        // destination is that installation's.
        enough = QV_instEnoughSpace(config, QV_instGetDestinationDirectory());
    } else {
        cannot_move_files();
    }
    if (!enough)
        return 0;
    if (!QV_instPreInstallCheck(CDInstPtr, config))
        return 0;
    if (Widget shell = QV_instGetShell(w))
        XtDestroyWidget(shell);
    // The dialog is gone by now: a run that cannot start (no pipe, no
    // fork, no destination or log directory) would leave setup running
    // without a window to go on from or to leave it by. It is a fatal
    // error; the driver has already said why.
    int result = QV_instCommandLineInstall(CDInstPtr, config, 0);
    if (result != 0)
        std::exit(1);
    return result;
}

} // extern "C"
