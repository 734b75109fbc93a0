#pragma once

#include <QColor>

namespace mz {

// The theme of the desktop component set used inside the workbench (and by the select's flyout).
struct WorkbenchDesktopTheme {
    bool dark = true;
    QColor accent;
    QColor accentLighter;
    QColor accentDarker;
    QColor typography;
    int iconSize = 18;
    QColor iconColor;
    QColor foreground;
    QColor inactiveSurface;
    QColor surface;
    QColor background;
    QColor inputSurface;
    QColor navigationBackground;
    QColor navigationOverlay;
    QColor navigationHighlight;
    int fastMs = 83;
    int mediumMs = 167;
    // Cubic bezier control points of the ease-in-out curve.
    double curve[4] = {0.42, 0.0, 0.58, 1.0};
};

WorkbenchDesktopTheme workbenchDesktopTheme();

} // namespace mz
