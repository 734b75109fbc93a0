#pragma once

#include "core/scope/Scope.h"

#include <QNetworkDiskCache>
#include <QString>

#include <chrono>

class QNetworkAccessManager;

namespace mz {

// Where the pictures that the views load are kept on disk, and how much of them.
struct ImageCacheSettings {
    // Empty: no disk cache (pictures come from the network each time Qt Quick's own small cache lets one go).
    QString directory;
    // 100 MB: some 500 covers and several thousand thumbnails, the pictures of a few big projects; QNetworkDiskCache
    // walks the whole folder each time it trims it, which a larger cap makes slower.
    qint64 maximumBytes = qint64(100) * 1024 * 1024;
    // How long a picture the service sent without a lifetime of its own stays fresh. A changed picture gets a new
    // address, so a day is only a bound: a board scrolled back and forth, or opened again that day, asks for nothing
    // again, and a picture changed under an address it kept would not stay stale for long.
    std::chrono::seconds freshFor = std::chrono::hours(24);
};

// The views' pictures on disk: keeps only successful answers (status 200) that are not documents (text, JSON), and
// gives one that came without an expiry (no Cache-Control max-age, no Expires) the settings' lifetime, so that Qt
// takes it from here instead of asking the service again. What the service marks no-store or no-cache is not kept
// (Qt's own rule), and a lifetime the service did give is left as it is.
class ImageDiskCache : public QNetworkDiskCache {
public:
    explicit ImageDiskCache(const ImageCacheSettings& settings, QObject* parent = nullptr);

    QIODevice* prepare(const QNetworkCacheMetaData& metaData) override;

private:
    std::chrono::seconds m_freshFor;
};

// A network access manager for the views' pictures over an ImageDiskCache in the settings' folder (none when it is
// empty). Safe to call from any thread: the manager and its cache belong to the caller's thread.
QNetworkAccessManager* createImageNetworkAccessManager(const ImageCacheSettings& settings, QObject* parent);

// The app's picture cache: "images" in the app's cache location (QStandardPaths::CacheLocation). Tests override it
// with a folder of their own.
extern const Provider<ImageCacheSettings> imageCacheSettingsProvider;

} // namespace mz
