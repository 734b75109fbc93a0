/*
 * Decides what a player may open and how a URL is shown in logs. videoSourceFor() trims the text
 * and sends absolute paths and file URLs through the cache folder check, while web URLs are tested
 * for scheme, host and user info. A refusal is an empty optional, not an exception. The functions
 * keep no state beyond their compiled patterns, so the policy passed in settles the result.
 */
#include "VideoSources.h"

#include "AppBuildConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace mz {

namespace {
bool videoSourcesIsCacheFileName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}\\.mp4$"));
    return pattern.match(name).hasMatch();
}

// A regular file (not a link) directly inside the cache folder, with a name the cache gives.
std::optional<VideoSource> videoSourcesCachedFile(const QString& path, const QString& cacheDirectory) {
    // Compares whole path segments, so "/c/../x" is refused while a name such as "a..b" gets past
    // this test.
    if (cacheDirectory.isEmpty() || !QDir::isAbsolutePath(path) ||
        path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return std::nullopt;
    const QString cache = QFileInfo(cacheDirectory).canonicalFilePath();
    const QFileInfo file(path);
    // The canonical cache path is empty when the folder does not exist, and then no file is
    // accepted.
    if (cache.isEmpty() || file.isSymLink() || !file.isFile() || !videoSourcesIsCacheFileName(file.fileName()))
        return std::nullopt;
    // Links and ".." resolve first, so that nothing outside the folder passes for a file in it.
    const QString canonical = file.canonicalFilePath();
    // Comparing the parent folder admits direct children alone: with the cache at /c, a file
    // /c/sub/x.mp4 has the parent /c/sub and is refused.
    if (canonical.isEmpty() || QFileInfo(canonical).path() != cache)
        return std::nullopt;
    VideoSource source;
    source.kind = VideoSource::Kind::file;
    source.path = canonical;
    return source;
}
// A text that does not parse as a URL loses what a URL would: query, fragment and user.
QString videoSourcesStripUnparsed(QString text) {
    static const QRegularExpression tail(QStringLiteral("[?#]"));
    if (const qsizetype cut = text.indexOf(tail); cut >= 0)
        text.truncate(cut);
    if (const qsizetype scheme = text.indexOf(QStringLiteral("://")); scheme >= 0) {
        const qsizetype start = scheme + 3;
        qsizetype end = text.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = text.size();
        if (const qsizetype at = text.lastIndexOf(QLatin1Char('@'), end - 1); at >= start)
            text.remove(start, at + 1 - start);
    }
    return text;
}
} // namespace

VideoSourcePolicy videoSourcePolicyFor(const QString& appEnv, const QString& cacheDirectory) {
    VideoSourcePolicy policy;
    // Any other value, an empty or misspelt one included, leaves plain http refused.
    policy.allowHttp = appEnv == QLatin1String("dev");
    policy.cacheDirectory = cacheDirectory;
    return policy;
}

VideoSourcePolicy buildVideoSourcePolicy(const QString& cacheDirectory) {
    return videoSourcePolicyFor(QString::fromUtf8(build::kAppEnv), cacheDirectory);
}

std::optional<VideoSource> videoSourceFor(const QString& url, const VideoSourcePolicy& policy) {
    const QString text = url.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (text.startsWith(QLatin1Char('/')))
        return videoSourcesCachedFile(text, policy.cacheDirectory);
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    const QString scheme = parsed.scheme().toLower();
    // A file URL with a host names another machine, so it is refused before its path is looked at.
    if (scheme == QLatin1String("file"))
        return parsed.host().isEmpty() ? videoSourcesCachedFile(parsed.toLocalFile(), policy.cacheDirectory)
                                       : std::nullopt;
    const bool web = scheme == QLatin1String("https") || (policy.allowHttp && scheme == QLatin1String("http"));
    if (!web || parsed.host().isEmpty() || !parsed.userInfo().isEmpty())
        return std::nullopt;
    VideoSource source;
    source.url = parsed;
    return source;
}

bool isCacheableVideoUrl(const QString& url) {
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    // The leading dot matters: "clip.test" is not cacheable, but "contest" is.
    return !parsed.host().toLower().endsWith(QLatin1String(".test"));
}

QString shortenUrlForLog(const QString& text) {
    constexpr int kLimit = 96;
    QString shown = text.trimmed();
    const QUrl parsed(shown);
    // Both scheme and host are required, because a loose text can parse as a relative URL; such
    // texts are stripped by hand instead.
    if (parsed.isValid() && !parsed.scheme().isEmpty() && !parsed.host().isEmpty())
        shown = parsed.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    else
        shown = videoSourcesStripUnparsed(shown);
    if (shown.size() <= kLimit)
        return shown;
    return shown.left(kLimit) + QStringLiteral("...");
}

} // namespace mz
