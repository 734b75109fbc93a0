#pragma once

#include <QString>

namespace mz {

// The preview timeline's zoom, shared by every project: logical pixels of timeline per second of video.
struct PreviewViewSettings {
    static constexpr double minZoom = 10.0;
    static constexpr double maxZoom = 200.0;
    // One press of the zoom buttons or keys.
    static constexpr double zoomStep = 10.0;

    double zoomPxPerSecond = 50.0;

    bool operator==(const PreviewViewSettings&) const = default;
    QString toString() const { return QStringLiteral("PreviewViewSettings(%1)").arg(zoomPxPerSecond); }
};

} // namespace mz
