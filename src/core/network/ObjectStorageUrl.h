#pragma once

#include <QString>

#include <optional>

namespace mz {

// The URL of a 400-pixel-wide thumbnail (quality 80) of an object-storage image, or none when the URL is not on
// one of the two object-storage providers. URLs that are already processed or signed come back unchanged.
std::optional<QString> objectStorageThumbnailUrl(const QString& url);

// The same, with the providers' domains given (the build settings supply them to the form above).
std::optional<QString> objectStorageThumbnailUrl(const QString& url, const QString& domainA, const QString& domainB);

} // namespace mz
