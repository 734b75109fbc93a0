/*
 * Keeps one constant copy of the settings and hands it, with the caller's parent, to every manager
 * created.
 */
#include "ImageNetworkAccessManagerFactory.h"

#include <QNetworkAccessManager>

namespace mz {

ImageNetworkAccessManagerFactory::ImageNetworkAccessManagerFactory(ImageCacheSettings settings)
    : m_settings(std::move(settings)) {}

QNetworkAccessManager* ImageNetworkAccessManagerFactory::create(QObject* parent) {
    return createImageNetworkAccessManager(m_settings, parent);
}

} // namespace mz
