#pragma once

#include "core/network/ImageDiskCache.h"

#include <QQmlNetworkAccessManagerFactory>

namespace mz {

// The QML engine's network access: what its pictures load goes through a manager over the picture cache on disk,
// so that a picture Qt Quick let go of (it keeps only a few megabytes of those no item shows) comes back from the
// disk instead of the service. The engine calls create() on its loader threads, each for a manager of its own: it
// reads only the settings, fixed at construction. It must outlive the engine.
class ImageNetworkAccessManagerFactory : public QQmlNetworkAccessManagerFactory {
public:
    explicit ImageNetworkAccessManagerFactory(ImageCacheSettings settings);

    QNetworkAccessManager* create(QObject* parent) override;

    const ImageCacheSettings& settings() const { return m_settings; }

private:
    const ImageCacheSettings m_settings;
};

} // namespace mz
