#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace mz {

// Where a player opens its media from: a network URL, or a file the video cache wrote.
struct VideoSource {
    enum class Kind { network, file };
    Kind kind = Kind::network;
    QUrl url;     // network
    QString path; // file
    bool operator==(const VideoSource&) const = default;
};

// What may be opened: https URLs (http too when `allowHttp`, the dev build), and files inside `cacheDirectory` that
// have the cache's own names. Nothing else reaches the player: no other scheme ("data:", "blob:", mpv's own
// protocols), no bare path elsewhere, no link.
struct VideoSourcePolicy {
    bool allowHttp = false;
    QString cacheDirectory;
    bool operator==(const VideoSourcePolicy&) const = default;
};

// The policy of the build environment `appEnv` ("dev", "stage", "prod") over `cacheDirectory`: plain http only in
// "dev".
VideoSourcePolicy videoSourcePolicyFor(const QString& appEnv, const QString& cacheDirectory);
// The policy of this build over `cacheDirectory`.
VideoSourcePolicy buildVideoSourcePolicy(const QString& cacheDirectory);

// The source `url` (trimmed) is to be played from, or none when the policy refuses it.
std::optional<VideoSource> videoSourceFor(const QString& url, const VideoSourcePolicy& policy);

// An http(s) URL whose host does not end in ".test": played from a complete local copy instead of the network.
bool isCacheableVideoUrl(const QString& url);

// A URL as it may appear in a log: scheme, host and path (never its query, fragment or user), cut to 96 characters
// followed by "..." when longer.
QString shortenUrlForLog(const QString& text);

} // namespace mz
