/*
 * Builds requests, looks up and edits their headers, and turns path, base URL and query into the
 * final address. Header names are matched without regard to case in each of the four header
 * methods, while the list keeps the spelling it was given. The address is worked out afresh on
 * each call, so a change to path or query shows in the next one.
 */
#include "HttpRequest.h"

namespace mz {

std::shared_ptr<HttpRequest> HttpRequest::make(QByteArray method, QString path) {
    auto request = std::make_shared<HttpRequest>();
    request->method = std::move(method);
    request->path = std::move(path);
    return request;
}

QByteArray HttpRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool HttpRequest::hasHeader(const QByteArray& name) const {
    for (const auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Removes first and then appends, so one entry of that name remains, at the end of the list.
void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    removeHeader(name);
    headers.append({name, value});
}

void HttpRequest::removeHeader(const QByteArray& name) {
    headers.removeIf([&](const auto& entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
}

QUrl HttpRequest::url() const {
    QString text = path;
    const bool absolute = text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                          text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    if (!absolute) {
        QString base = baseUrl;
        if (base.endsWith(QLatin1Char('/')) && text.startsWith(QLatin1Char('/')))
            base.chop(1);
        if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')) && !text.isEmpty() &&
            !text.startsWith(QLatin1Char('/')) && !text.startsWith(QLatin1Char('?')))
            base += QLatin1Char('/');
        text = base + text;
    }
    if (!query.isEmpty()) {
        QByteArray encoded;
        for (const auto& [key, value] : query) {
            if (!encoded.isEmpty())
                encoded += '&';
            encoded += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
        }
        // Percent-encoding leaves plain ASCII, so the Latin-1 conversion loses nothing.
        text += (text.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + QString::fromLatin1(encoded);
    }
    return QUrl(text, QUrl::TolerantMode);
}

} // namespace mz
