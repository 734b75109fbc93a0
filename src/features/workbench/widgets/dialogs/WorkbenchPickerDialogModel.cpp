/*
 * Works out the picker dialog's frame in one pure function and feeds it from the model's current
 * settings. Nothing computed is stored: geometry() recalculates at each call, so a setter needs
 * only to store its value and emit `changed`.
 */
#include "WorkbenchPickerDialogModel.h"

#include <algorithm>

namespace mz {

WorkbenchPickerDialogGeometry workbenchPickerDialogGeometry(const WorkbenchPickerDialogFrame& frame,
                                                            double availableWidth, double availableHeight) {
    WorkbenchPickerDialogGeometry geometry;
    // Strictly less, so with the default breakpoint a width of 599 is compact and 600 is wide.
    geometry.compact = availableWidth < frame.compactBreakpoint;
    geometry.insetHorizontal = geometry.compact ? frame.compactInsetHorizontal : frame.wideInsetHorizontal;
    geometry.insetVertical = geometry.compact ? frame.compactInsetVertical : frame.wideInsetVertical;
    // The inset counts on both sides: 700 wide with an inset of 24 leaves 652, and a desktop width
    // of 800 is then cut to 652. The lower bound keeps a tiny window from giving negative room.
    const double roomWidth = std::max(0.0, availableWidth - 2 * geometry.insetHorizontal);
    const double roomHeight = std::max(0.0, availableHeight - 2 * geometry.insetVertical);
    geometry.maxWidth = geometry.compact ? roomWidth : std::min(frame.desktopWidth, roomWidth);
    geometry.maxHeight = geometry.compact ? roomHeight : std::min(frame.desktopHeight, roomHeight);
    geometry.scrollsBody = geometry.compact && frame.scrollBodyWhenCompact;
    return geometry;
}

void WorkbenchPickerDialogModel::setScrollBodyWhenCompact(bool value) {
    if (value == m_frame.scrollBodyWhenCompact)
        return;
    m_frame.scrollBodyWhenCompact = value;
    emit changed();
}

QString WorkbenchPickerDialogModel::bodyMode() const {
    return m_bodyMode == WorkbenchPickerDialogBodyMode::expanded ? QStringLiteral("expanded")
                                                                 : QStringLiteral("flexible");
}

// A string other than "expanded" selects flexible, and bodyMode() then reads back "flexible", not
// the string passed in.
void WorkbenchPickerDialogModel::setBodyMode(const QString& mode) {
    const auto next = mode == QStringLiteral("expanded") ? WorkbenchPickerDialogBodyMode::expanded
                                                         : WorkbenchPickerDialogBodyMode::flexible;
    if (next == m_bodyMode)
        return;
    m_bodyMode = next;
    emit changed();
}

WorkbenchPickerDialogGeometry WorkbenchPickerDialogModel::geometry() const {
    return workbenchPickerDialogGeometry(m_frame, m_availableWidth, m_availableHeight);
}

} // namespace mz
