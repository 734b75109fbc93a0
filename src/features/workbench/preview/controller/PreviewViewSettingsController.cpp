/*
 * Keeps the zoom within its limits and signals only when the stored value really changes.
 */
#include "PreviewViewSettingsController.h"

#include <algorithm>
#include <cmath>

namespace mz {

PreviewViewSettingsController::PreviewViewSettingsController(QObject* parent) : QObject(parent) {}

void PreviewViewSettingsController::setZoom(double pxPerSecond) {
    // A value that is not a number keeps the zoom.
    if (std::isnan(pxPerSecond))
        return;
    // At 195 a zoomIn() asks for 205 and stores 200; the next asks for 210, clamps to 200 again
    // and returns below without a signal.
    const double zoom = std::clamp(pxPerSecond, PreviewViewSettings::minZoom, PreviewViewSettings::maxZoom);
    if (zoom == m_settings.zoomPxPerSecond)
        return;
    m_settings.zoomPxPerSecond = zoom;
    emit settingsChanged();
}

const Provider<std::shared_ptr<PreviewViewSettingsController>>
    previewViewSettingsProvider("previewViewSettingsProvider",
                                [](Ref&) { return std::make_shared<PreviewViewSettingsController>(); });

} // namespace mz
