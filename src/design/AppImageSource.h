#pragma once

#include "DesignEnums.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace mz {

// One image as the service delivers it: the original and, sometimes, a smaller rendition.
struct AppImageSource {
    QString url;
    std::optional<QString> thumbnailUrl;
    bool operator==(const AppImageSource&) const = default;
};

// The URL to load for a use: thumbnails prefer the service's rendition, then the object-storage resize of the
// original, then the original; previews and originals load the original.
QString resolveImageUrl(const AppImageSource& source, AppImageUseCase useCase);

// The picture's thumbnail form and never its original: the service's rendition, else the object-storage resize of
// the original, else the empty text (what a chip or a small tile shows in place of a full-size download).
QString thumbnailOnlyUrl(const AppImageSource& source);

// What the image loader is given for a URL: http(s) URLs as they are; anything else as a picture among the app's
// own resources ("assets/images/x.png" -> qrc:/assets/images/x.png); an empty URL for nothing to load (blank, or a
// path that could only fail: other schemes, "..", odd characters).
QUrl appImageLoadUrl(const QString& url);

// The thumbnail rendition of an object-storage original, or none.
std::optional<QString> derivedThumbnailUrl(const QString& url);

} // namespace mz
