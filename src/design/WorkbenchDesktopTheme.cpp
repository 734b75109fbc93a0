/*
 * Fills the desktop theme's colours from the palette; the dark flag, icon size, durations and
 * curve keep their struct defaults.
 */
#include "WorkbenchDesktopTheme.h"

#include "Palette.h"

namespace mz {

WorkbenchDesktopTheme workbenchDesktopTheme() {
    using namespace palette;
    auto c = [](QRgb rgba) { return QColor::fromRgba(rgba); };
    // A colour field added to the struct needs an assignment below, or it stays an invalid QColor.
    WorkbenchDesktopTheme t;
    t.accent = c(gold);
    t.accentLighter = c(goldHover);
    t.accentDarker = c(goldPressed);
    t.typography = c(white);
    t.iconColor = c(white);
    t.foreground = c(text);
    t.inactiveSurface = c(raisedSurface);
    t.surface = c(surface);
    t.background = c(ink);
    t.inputSurface = c(inputFill);
    t.navigationBackground = c(surface);
    t.navigationOverlay = c(inputFill);
    t.navigationHighlight = c(gold);
    return t;
}

} // namespace mz
