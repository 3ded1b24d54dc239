/* What the install engine calls of the wizard during a run, beside the
 * message boxes of shell.h: the install action's space check and the
 * configuration it was opened from, the progress dialog, the end-of-setup
 * dialogs, the install child's own application and its source folder
 * chooser. The dialog files define them. */
#ifndef QV_WIZARD_RUN_DIALOGS_H
#define QV_WIZARD_RUN_DIALOGS_H

#include <X11/Intrinsic.h>
#include "engine/cdinst.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The install action (glue.cpp). */
int QV_instEnoughSpace(_QV_InstConfigList *config, const char *destination);
_QV_InstConfigList *QV_InstGetLastConfig(void);

/* The progress dialog (progress.cpp) and the end of setup (viewlog.cpp). */
extern Widget mbProgress;
Widget CreatembProgress(Widget parent);
void QV_instProgressUpdate(int percentage, const char *file);
void QV_instProgressUpdateLabel(const char *text);
void QV_instPopupAfterMoveDataDialogs(Widget w);

/* The install child's folder chooser for a missing source file (browse.cpp). */
void QV_instBrowseForSource(const char *fileName, char **newDir, const char *startDir);

#ifdef __cplusplus
}

namespace qv {

// Opens the display and an application context of the class "QUORVANTA
// Setup" with a copy of the given words (the toolkit takes the options it
// knows from the copy), and registers the builder converters. Returns the
// toolkit's top-level widget (startup.cpp).
Widget open_application(int argc, char **argv, XtAppContext *app);

} // namespace qv
#endif

#endif
