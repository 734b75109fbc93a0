#include "ImageDiskCache.h"

#include <QDateTime>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStandardPaths>

namespace mz {

namespace {

// Only the views' pictures come through this cache, and a storage may type a picture loosely (octet-stream, or
// not at all); a document (text, JSON) is still never kept, should a view ever read one.
bool isDocument(const QNetworkCacheMetaData& metaData) {
    for (const auto& [name, value] : metaData.rawHeaders()) {
        if (name.compare("content-type", Qt::CaseInsensitive) != 0)
            continue;
        const QByteArray type = value.trimmed().toLower();
        return type.startsWith("text/") || type.contains("json");
    }
    return false;
}

} // namespace

ImageDiskCache::ImageDiskCache(const ImageCacheSettings& settings, QObject* parent)
    : QNetworkDiskCache(parent), m_freshFor(settings.freshFor) {
    setCacheDirectory(settings.directory);
    setMaximumCacheSize(settings.maximumBytes);
}

QIODevice* ImageDiskCache::prepare(const QNetworkCacheMetaData& metaData) {
    // Only a 200: Qt drops a failed answer itself, but a redirect (a 302 says "for now") or another answer kept for a
    // day would stand for the picture all that time.
    const QVariant status = metaData.attributes().value(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.toInt() != 200 || isDocument(metaData))
        return nullptr;
    if (metaData.expirationDate().isValid())
        return QNetworkDiskCache::prepare(metaData);
    // On the system's clock, the one Qt judges freshness by.
    QNetworkCacheMetaData kept = metaData;
    kept.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(m_freshFor.count()));
    return QNetworkDiskCache::prepare(kept);
}

QNetworkAccessManager* createImageNetworkAccessManager(const ImageCacheSettings& settings, QObject* parent) {
    auto* manager = new QNetworkAccessManager(parent);
    if (!settings.directory.isEmpty())
        manager->setCache(new ImageDiskCache(settings, manager));
    return manager;
}

const Provider<ImageCacheSettings> imageCacheSettingsProvider{
    "imageCacheSettingsProvider", [](Ref&) {
        ImageCacheSettings settings;
        const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        if (!base.isEmpty())
            settings.directory = QDir(base).filePath(QStringLiteral("images"));
        return settings;
    }};

} // namespace mz
