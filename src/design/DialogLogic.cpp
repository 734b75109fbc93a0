/*
 * Picks a dialog's frame from its width and three flags by testing the cases in order.
 */
#include "DialogLogic.h"

namespace mz {

AppDialogForm appDialogForm(double availableWidth, bool fullScreenWhenCompact, bool inDesktopScope,
                            bool useTactileSurface) {
    const bool compact = availableWidth < 600;
    if (compact && fullScreenWhenCompact)
        return AppDialogForm::fullScreen;
    if (!compact && inDesktopScope)
        return AppDialogForm::desktop;
    // A compact dialog without full screen gets alert even when useTactileSurface is set.
    if (compact || !useTactileSurface)
        return AppDialogForm::alert;
    return AppDialogForm::tactile;
}

} // namespace mz
