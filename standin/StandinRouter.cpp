/*
 * Matches a request's method and path segments against the registered patterns and runs the
 * handler of the first match. No match gives an empty result, leaving the answer to the caller.
 */
#include "StandinRouter.h"

#include <QUrl>

namespace mz {

void StandinRouter::add(const QByteArray& method, const QString& pattern, Handler handler) {
    m_routes.push_back({method.toUpper(), pattern.split(QLatin1Char('/')), std::move(handler)});
}

std::optional<StandinResponse> StandinRouter::route(StandinRequest& request) const {
    const QStringList segments = request.path.split(QLatin1Char('/'));
    // Goes from the newest route to the oldest, so a later route overrides an earlier one with the
    // same pattern.
    for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it) {
        if (it->method != request.method || it->segments.size() != segments.size())
            continue;
        QHash<QString, QString> params;
        bool matches = true;
        for (qsizetype i = 0; i < segments.size() && matches; ++i) {
            // Decoded after the split, so "a%2Fb" stays one segment with the value "a/b".
            const QString decoded = QUrl::fromPercentEncoding(segments[i].toUtf8());
            const QString& expected = it->segments[i];
            if (expected.startsWith(QLatin1Char(':'))) {
                params.insert(expected.mid(1), decoded);
            } else {
                matches = expected == decoded;
            }
        }
        if (!matches)
            continue;
        request.params = params;
        return it->handler(request);
    }
    return std::nullopt;
}

} // namespace mz
