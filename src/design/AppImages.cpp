/*
 * Passes image URL questions from QML on to the functions of AppImageSource, turning plain strings
 * into their types.
 */
#include "AppImages.h"

#include "AppImageSource.h"

namespace mz {

QString AppImages::resolve(const QString& url, const QString& thumbnailUrl, const QString& useCase) const {
    // A null string becomes no thumbnail; an empty one stays set and is skipped while resolving.
    AppImageSource source{url, thumbnailUrl.isNull() ? std::nullopt : std::optional<QString>(thumbnailUrl)};
    return resolveImageUrl(source, parseEnumOr(useCase, AppImageUseCase::original));
}

QUrl AppImages::loadUrl(const QString& url) const {
    return appImageLoadUrl(url);
}

} // namespace mz
