/*
 * Decides which URL an image is shown from and turns it into something a loader can take. The
 * resolve functions work on text and choose between the given thumbnail, the derived one and the
 * original; appImageLoadUrl then accepts http(s) addresses and plain resource paths and answers an
 * empty URL for the rest.
 */
#include "AppImageSource.h"

#include "core/network/ObjectStorageUrl.h"

#include <QRegularExpression>

namespace mz {

std::optional<QString> derivedThumbnailUrl(const QString& url) {
    return objectStorageThumbnailUrl(url);
}

QString resolveImageUrl(const AppImageSource& source, AppImageUseCase useCase) {
    if (useCase != AppImageUseCase::thumbnail)
        return source.url;
    const QString derived = derivedThumbnailUrl(source.url).value_or(source.url);
    if (source.thumbnailUrl) {
        // A thumbnail of blanks only counts as none, so the derived URL takes over.
        const QString given = source.thumbnailUrl->trimmed();
        if (!given.isEmpty())
            return given;
    }
    return derived.trimmed();
}

QString thumbnailOnlyUrl(const AppImageSource& source) {
    if (source.thumbnailUrl) {
        const QString given = source.thumbnailUrl->trimmed();
        if (!given.isEmpty())
            return given;
    }
    const QString original = source.url.trimmed();
    const std::optional<QString> derived = derivedThumbnailUrl(original);
    // A derived URL equal to the original is no smaller form, so it yields the empty text too.
    return derived && derived->trimmed() != original ? derived->trimmed() : QString();
}

QUrl appImageLoadUrl(const QString& url) {
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (trimmed.startsWith(QLatin1String("http://")) || trimmed.startsWith(QLatin1String("https://"))) {
        const QUrl network(trimmed, QUrl::StrictMode);
        return network.isValid() && !network.host().isEmpty() ? network : QUrl();
    }
    // Asset paths stay inside the app's resources.
    static const QRegularExpression assetPath(QStringLiteral("^/?[A-Za-z0-9_\\-]+(/[A-Za-z0-9_\\-.]+)*$"));
    // The first segment may hold no dot, so "x.png" alone fails while "images/x.png" passes. Later
    // segments may hold dots, so "images/../x" matches the pattern and is stopped by the split
    // test.
    if (!assetPath.match(trimmed).hasMatch() || trimmed.split(QLatin1Char('/')).contains(QLatin1String(".."))) {
        return {};
    }
    QUrl asset;
    asset.setScheme(QStringLiteral("qrc"));
    asset.setPath(trimmed.startsWith(QLatin1Char('/')) ? trimmed : QLatin1Char('/') + trimmed);
    return asset;
}

} // namespace mz
