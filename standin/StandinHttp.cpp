/*
 * Reads and builds the HTTP messages that the routes exchange. A request finds its headers without
 * regard to case and parses its body as JSON or form parts only when asked, so each call parses
 * again. Responses from json() go through bytes(), which sets the one Content-Type header. The
 * multipart splitter works on raw bytes, so binary parts come through unchanged.
 */
#include "StandinHttp.h"

#include <QRegularExpression>

namespace mz {

namespace {
// The parameter must follow the start or a semicolon, so looking for "name" does not match inside
// "filename". Gives an empty array when it is absent.
QByteArray dispositionParameter(const QByteArray& disposition, const QByteArray& name) {
    // name="value" (quoted) as the client writes it; quotes inside were percent-escaped by the client.
    const QRegularExpression pattern(QStringLiteral("(?:^|;)\\s*%1=\"([^\"]*)\"").arg(QString::fromLatin1(name)));
    const auto match = pattern.match(QString::fromUtf8(disposition));
    return match.hasMatch() ? match.captured(1).toUtf8() : QByteArray();
}
} // namespace

QByteArray StandinRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Parsing runs with exceptions off: bad input yields a discarded value, which is turned into null
// here.
nlohmann::ordered_json StandinRequest::json() const {
    auto parsed = nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    return parsed.is_discarded() ? nlohmann::ordered_json() : parsed;
}

QList<StandinPart> StandinRequest::parts() const {
    return parseMultipart(header("Content-Type"), body);
}

StandinResponse StandinResponse::json(const nlohmann::ordered_json& body, int status) {
    return bytes(QByteArray::fromStdString(body.dump()), "application/json; charset=utf-8", status);
}

StandinResponse StandinResponse::bytes(QByteArray body, const QByteArray& contentType, int status) {
    StandinResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers.append({"Content-Type", contentType});
    return response;
}

// Removes every entry of this name in any letter case before appending, so one remains, at the end
// of the list.
void StandinResponse::setHeader(const QByteArray& name, const QByteArray& value) {
    headers.removeIf([&](const auto& entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

QList<StandinPart> parseMultipart(const QByteArray& contentType, const QByteArray& body) {
    QList<StandinPart> parts;
    if (!contentType.toLower().startsWith("multipart/form-data"))
        return parts;
    const int at = contentType.indexOf("boundary=");
    if (at < 0)
        return parts;
    // Skips the 9 characters of "boundary=". The value comes from the original header, not the
    // lower-cased copy, because a boundary is case-sensitive.
    QByteArray boundary = contentType.mid(at + 9);
    if (const int end = boundary.indexOf(';'); end >= 0)
        boundary.truncate(end);
    boundary = boundary.trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;

    // With boundary X and the body "--X\r\nhead\r\n\r\nabc\r\n--X--", the part starts at 5 and the
    // next delimiter's line break is at 16. The blank line is 4 bytes into the part, so the data
    // starts at its byte 8: "abc".
    qsizetype position = body.indexOf(delimiter);
    while (position >= 0) {
        position += delimiter.size();
        if (body.mid(position, 2) == "--")
            break; // closing delimiter
        if (body.mid(position, 2) == "\r\n")
            position += 2;
        // The line break before a delimiter belongs to the delimiter, so it is left out of the
        // part's data. A part with no delimiter after it is dropped.
        const qsizetype next = body.indexOf("\r\n" + delimiter, position);
        if (next < 0)
            break;
        const QByteArray part = body.mid(position, next - position);
        const qsizetype headEnd = part.indexOf("\r\n\r\n");
        StandinPart parsed;
        const QByteArray head = headEnd >= 0 ? part.left(headEnd) : QByteArray();
        // Without a blank line the whole part counts as data and has no headers.
        parsed.data = headEnd >= 0 ? part.mid(headEnd + 4) : part;
        for (const QByteArray& line : head.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const int colon = trimmed.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = trimmed.left(colon).trimmed().toLower();
            const QByteArray value = trimmed.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                parsed.name = QString::fromUtf8(dispositionParameter(value, "name"));
                parsed.fileName = QString::fromUtf8(dispositionParameter(value, "filename"));
            } else if (name == "content-type") {
                parsed.contentType = value;
            }
        }
        parts.append(parsed);
        // Steps over the line break only, leaving the position on the delimiter that the loop
        // skips next.
        position = next + 2;
    }
    return parts;
}

} // namespace mz
