#pragma once

#include "features/workbench/preview/controller/PreviewViewSettings.h"

#include "core/scope/Scope.h"

#include <QObject>

#include <memory>

namespace mz {

// Holds the preview's view settings for the whole application; emits settingsChanged when they change.
class PreviewViewSettingsController : public QObject {
    Q_OBJECT

public:
    explicit PreviewViewSettingsController(QObject* parent = nullptr);

    const PreviewViewSettings& settings() const { return m_settings; }
    // Stores the zoom clamped to 10..200.
    void setZoom(double pxPerSecond);
    void zoomIn() { setZoom(m_settings.zoomPxPerSecond + PreviewViewSettings::zoomStep); }
    void zoomOut() { setZoom(m_settings.zoomPxPerSecond - PreviewViewSettings::zoomStep); }

signals:
    void settingsChanged();

private:
    PreviewViewSettings m_settings;
};

extern const Provider<std::shared_ptr<PreviewViewSettingsController>> previewViewSettingsProvider;

} // namespace mz
