/*
 * Derives a thumbnail address by adding a resize instruction to an image's query. The host decides
 * which of two parameter names is used, and a host matching neither gives no result. Checks run
 * from cheap to specific: blank or hostless input, then an existing instruction or signature, then
 * the provider.
 */
#include "ObjectStorageUrl.h"

#include "AppBuildConfig.h"

#include <QUrl>
#include <QUrlQuery>

namespace mz {

std::optional<QString> objectStorageThumbnailUrl(const QString& url) {
    return objectStorageThumbnailUrl(url, QString::fromUtf8(build::kObjectStorageDomainA),
                                     QString::fromUtf8(build::kObjectStorageDomainB));
}

std::optional<QString> objectStorageThumbnailUrl(const QString& url, const QString& domainA, const QString& domainB) {
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl parsed(trimmed, QUrl::TolerantMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return std::nullopt;

    // This comes before the host check, so an address carrying one of these names is returned
    // trimmed whatever its host.
    for (const auto& item : QUrlQuery(parsed).queryItems(QUrl::FullyDecoded)) {
        const QString name = item.first.toLower();
        if (name == QLatin1String("x-tos-process") || name == QLatin1String("x-oss-process") ||
            name == QLatin1String("x-tos-signature") || name == QLatin1String("x-tos-algorithm")) {
            return trimmed; // processed or signed already: a signed URL must not change
        }
    }

    const QString host = parsed.host().toLower();
    const QString a = domainA.toLower();
    const QString b = domainB.toLower();
    // An empty domain must be ruled out first, because every string ends with and contains the
    // empty string. When both kinds match, the first wins.
    const bool firstKind = host.contains(QLatin1String("tos")) || (!a.isEmpty() && host.endsWith(a));
    const bool secondKind = host.contains(QLatin1String("oss-")) || (!b.isEmpty() && host.contains(b));
    if (!firstKind && !secondKind)
        return std::nullopt;

    const QString parameter = firstKind ? QStringLiteral("x-tos-process") : QStringLiteral("x-oss-process");
    // Appends to the text instead of rebuilding it from the parsed URL, which keeps the existing
    // escapes: "…/p.png?v=1" gains "&x-tos-process=…", and without a query "?" leads.
    return trimmed + (parsed.hasQuery() ? QLatin1Char('&') : QLatin1Char('?')) + parameter +
           QStringLiteral("=image/resize,m_lfit,w_400,q_80");
}

} // namespace mz
