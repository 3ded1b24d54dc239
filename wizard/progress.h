/* The progress dialog and the end-of-setup dialogs. */
#ifndef QV_WIZARD_PROGRESS_H
#define QV_WIZARD_PROGRESS_H

#include <X11/Intrinsic.h>
#include "wizard/run_dialogs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* mbProgress, CreatembProgress, QV_instProgressUpdate,
 * QV_instProgressUpdateLabel and QV_instPopupAfterMoveDataDialogs are in
 * run_dialogs.h, with the rest the engine calls. */
extern Widget daProgress, laProgressDestination, laProgressAction;

void QV_instProgressMapCB(Widget w, XtPointer clientData, XtPointer callData);
void QV_instProgressExposeCB(Widget w, XtPointer clientData, XtPointer callData);
void QV_instProgressCancelCB(Widget w, XtPointer clientData, XtPointer callData);
void QV_instPopupViewlog(Widget parent);
Widget CreatembViewlog(Widget parent);
void QV_instViewlogMapCB(Widget w, XtPointer clientData, XtPointer callData);
void QV_instViewlogDoneCB(Widget w, XtPointer clientData, XtPointer callData);
void QV_instViewlogCB(Widget w, XtPointer clientData, XtPointer callData);

#ifdef __cplusplus
}
#endif

#endif
