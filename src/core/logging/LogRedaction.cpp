/*
 * Prepares request paths and decoded bodies for the log. A body is first copied by redactForLog,
 * which masks values by key and bounds the tree, and the copy can then be split into lines by
 * prettyLogLines, which masks nothing itself. Paths are handled apart from bodies: one function
 * masks a token segment, another tells whether the path belongs to the payment group. Nothing here
 * changes its input, and the only shared state is constant tables built on first use.
 */
#include "LogRedaction.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

namespace mz {

namespace {

const QStringList& sensitivePathPrefixes() {
    static const QStringList prefixes{
        QStringLiteral("/api/mobile/payment/"),
        QStringLiteral("/api/mobile/addon-packages/prepay"),
        QStringLiteral("/api/mobile/addon-packages/orders/"),
    };
    return prefixes;
}

// Counts UTF-16 units, as QString does: a text of 300 keeps its first 240 and ends in "<truncated
// 60 chars>", so the result is longer than the limit by that note.
QString cutText(const QString& text) {
    if (text.size() <= logLimits::maxTextLength)
        return text;
    return text.left(logLimits::maxTextLength) +
           QStringLiteral("<truncated %1 chars>").arg(text.size() - logLimits::maxTextLength);
}

std::string toStd(const QString& text) {
    return text.toUtf8().toStdString();
}

} // namespace

// Entries must be written in lower case, because the lookup lowers the key of the body and then
// compares whole keys. An entry with a capital letter would match nothing.
const QStringList& redactedLogKeys() {
    static const QStringList keys{
        QStringLiteral("password"),
        QStringLiteral("confirm_password"),
        QStringLiteral("confirmpassword"),
        QStringLiteral("access_token"),
        QStringLiteral("refresh_token"),
        QStringLiteral("accesstoken"),
        QStringLiteral("refreshtoken"),
        QStringLiteral("token"),
        QStringLiteral("authorization"),
        QStringLiteral("id_card"),
        QStringLiteral("idcard"),
        QStringLiteral("real_name"),
        QStringLiteral("realname"),
        QStringLiteral("mobile"),
        QStringLiteral("phone"),
        QStringLiteral("sms_code"),
        QStringLiteral("smscode"),
        QStringLiteral("secret"),
        QStringLiteral("api_key"),
        QStringLiteral("apikey"),
        QStringLiteral("order_string"),
        QStringLiteral("orderstring"),
        QStringLiteral("sign"),
        QStringLiteral("signature"),
        QStringLiteral("private_key"),
        QStringLiteral("privatekey"),
        QStringLiteral("quote_token"),
        QStringLiteral("quotetoken"),
        QStringLiteral("point_quote_token"),
        QStringLiteral("pointquotetoken"),
        QStringLiteral("download_token"),
        QStringLiteral("downloadtoken"),
    };
    return keys;
}

// Walks the value recursively, building a new tree. The root has depth 0, so values at depth 8 are
// still written and anything at depth 9 becomes "<max depth>", which also bounds the recursion.
Json redactForLog(const Json& value, int depth) {
    if (depth > logLimits::maxDepth)
        return Json("<max depth>");
    if (value.is_object()) {
        Json out = Json::object();
        int kept = 0;
        for (auto it = value.begin(); it != value.end() && kept < logLimits::maxEntries; ++it, ++kept) {
            const QString key = QString::fromStdString(it.key());
            // The key is checked before the value is looked at, so a whole object or array under
            // such a key becomes "***" and is not descended into.
            if (redactedLogKeys().contains(key.toLower())) {
                out[it.key()] = "***";
            } else {
                out[it.key()] = redactForLog(it.value(), depth + 1);
            }
        }
        // Masked fields count as kept too. An object of 25 fields gives 20 entries and "<5 more
        // fields>"; one of exactly 20 gets no note.
        const auto left = static_cast<qint64>(value.size()) - kept;
        if (left > 0)
            out["<truncated>"] = toStd(QStringLiteral("<%1 more fields>").arg(left));
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        int kept = 0;
        for (auto it = value.begin(); it != value.end() && kept < logLimits::maxItems; ++it, ++kept) {
            out.push_back(redactForLog(*it, depth + 1));
        }
        const auto left = static_cast<qint64>(value.size()) - kept;
        if (left > 0)
            out.push_back(toStd(QStringLiteral("<%1 more items>").arg(left)));
        return out;
    }
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get_ref<const std::string&>());
        if (text.size() <= logLimits::maxTextLength)
            return value;
        return Json(toStd(cutText(text)));
    }
    // Numbers, booleans and null have no length to cut and pass through.
    return value;
}

QStringList prettyLogLines(const Json& value) {
    std::string encoded;
    // The strict dump throws on text that is not valid UTF-8; the fallback puts replacement
    // characters there and yields a single line cut by length instead of by line count.
    try {
        encoded = value.dump(2);
    } catch (const nlohmann::json::exception&) {
        // Not encodable as JSON (invalid text inside): write its text instead.
        return {cutText(QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace)))};
    }
    QStringList lines = QString::fromStdString(encoded).split(QLatin1Char('\n'));
    if (lines.size() <= logLimits::maxLines)
        return lines;
    const auto total = lines.size();
    // One line is given up for the note, so the result has exactly maxLines entries: of 60 lines
    // the first 55 stay and the last reads "<truncated 5 more lines>".
    lines = lines.mid(0, logLimits::maxLines - 1);
    lines << QStringLiteral("<truncated %1 more lines>").arg(total - (logLimits::maxLines - 1));
    return lines;
}

QString redactLogPath(const QString& path) {
    // A download token is the path segment after these prefixes: it grants the image or video to whoever holds it.
    static const QStringList secretSegmentAfter{QStringLiteral("/api/mobile/v2/workbench/images/download/"),
                                                QStringLiteral("/api/mobile/v2/workbench/downloads/")};
    for (const QString& prefix : secretSegmentAfter) {
        // Searched anywhere in the text, so a full address with scheme and host is masked as well
        // as a bare path.
        const qsizetype at = path.indexOf(prefix);
        if (at < 0)
            continue;
        const qsizetype start = at + prefix.size();
        // The segment ends at the next slash, query or fragment, or at the end of the text. What
        // follows is kept: "abc?x=1" after the prefix becomes "***?x=1".
        qsizetype end = start;
        while (end < path.size() && path[end] != QLatin1Char('/') && path[end] != QLatin1Char('?') &&
               path[end] != QLatin1Char('#'))
            ++end;
        return path.left(start) + QStringLiteral("***") + path.mid(end);
    }
    return path;
}

bool isSensitiveLogPath(const QString& path) {
    // The path component of a URI (RFC 3986 split), or the text itself when it does not split.
    static const QRegularExpression uri(QStringLiteral("^(?:[^:/?#]+:)?(?://[^/?#]*)?([^?#]*)"));
    const auto match = uri.match(path);
    const QString component = match.hasMatch() ? match.captured(1) : path;
    // Only the start of the path component counts, so a payment path that merely appears in
    // another request's query does not match.
    for (const auto& prefix : sensitivePathPrefixes()) {
        if (component.startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace mz
