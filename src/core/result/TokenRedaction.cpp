/*
 * Masks credential-like values in a line of text by running four patterns one after another, each
 * over the text the previous one left. All four go through replaceGroup, which swaps only the
 * captured value and keeps the words around it. The last pattern is the broadest, so it alone has
 * a filter that spares some matches.
 */
#include "TokenRedaction.h"

#include <QRegularExpression>

namespace mz {

namespace {

const QString hidden = QStringLiteral("***");

// The anchors make the whole run count: 32 hex digits and four dashes are 36 characters, long
// enough for the opaque pattern to match.
bool isUuid(QStringView run) {
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return uuid.match(run.toString()).hasMatch();
}

bool mixesLettersAndDigits(QStringView run) {
    bool letter = false;
    bool digit = false;
    for (const QChar c : run) {
        letter = letter || (c.isLetter() && c.unicode() < 128);
        digit = digit || (c.isDigit() && c.unicode() < 128);
    }
    return letter && digit;
}

// Replaces the given capture group of every match with "***".
QString replaceGroup(const QString& text, const QRegularExpression& pattern, int group,
                     bool (*keep)(QStringView) = nullptr) {
    QString out;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QStringView value = match.capturedView(group);
        if (value.isEmpty() || (keep && keep(value)))
            continue;
        out += QStringView(text).mid(from, match.capturedStart(group) - from);
        out += hidden;
        from = match.capturedEnd(group);
    }
    // A replaced group is never empty, so its end is above zero; zero here means that nothing was
    // replaced.
    if (from == 0)
        return text;
    out += QStringView(text).mid(from);
    return out;
}

bool notOpaque(QStringView run) {
    return isUuid(run) || !mixesLettersAndDigits(run);
}

} // namespace

QString redactTokensInText(const QString& text) {
    // The chat's connect line names only the token's length ("Bearer token (len=N)"): that exact wording stays, any
    // other value after "Bearer" is a credential, also one that itself begins with "token".
    static const QRegularExpression bearer(QStringLiteral(R"((?i)\bbearer\s+(?!token \(len=\d+\))([^\s"',;]+))"));
    static const QRegularExpression named(QStringLiteral(
        R"((?i)\b(?:[a-z_]*token|password|passwd|secret|api_?key|authorization|signature|sign)["']?\s*[:=]\s*["']?((?!bearer\s)(?!\*\*\*)[^\s"'&,;]+))"));
    static const QRegularExpression jwt(QStringLiteral(R"((eyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*))"));
    static const QRegularExpression opaque(
        QStringLiteral(R"((?<![A-Za-z0-9_-])([A-Za-z0-9_-]{32,})(?![A-Za-z0-9_-]))"));
    // The order matters: "Authorization: Bearer abc" first becomes "Authorization: Bearer ***",
    // and the named pattern then skips both "bearer " and "***". Web tokens go before opaque runs,
    // which stop at a dot and would leave short segments readable.
    QString out = replaceGroup(text, bearer, 1);
    out = replaceGroup(out, named, 1);
    out = replaceGroup(out, jwt, 1);
    return replaceGroup(out, opaque, 1, &notOpaque);
}

} // namespace mz
