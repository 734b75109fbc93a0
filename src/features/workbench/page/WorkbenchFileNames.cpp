/*
 * Turns an outside name into one fit for a save dialog. The steps build on each other: forbidden
 * characters are replaced, dot runs collapsed, the ends trimmed, the length cut, and what is left
 * is checked for being empty or reserved.
 */
#include "WorkbenchFileNames.h"

#include <QRegularExpression>
#include <QStringList>

namespace mz {

namespace {

constexpr qsizetype maxNameLength = 120;

bool isReservedDeviceName(const QString& name) {
    // What stands before the first dot decides, so "con.txt" gives "CON" and is reserved.
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList plain{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                   QStringLiteral("NUL")};
    if (plain.contains(base))
        return true;
    static const QRegularExpression numbered(QStringLiteral("^(COM|LPT)[1-9]$"));
    return numbered.match(base).hasMatch();
}

} // namespace

QString cleanSuggestedFileName(const QString& name, const QString& fallback) {
    QString cleaned;
    cleaned.reserve(name.size());
    for (const QChar c : name) {
        // Separators, what other platforms forbid in a name (':' names a drive there) and invisible format
        // characters (a right-to-left override can disguise an extension).
        if (QStringView(u"/\\:*?\"<>|").contains(c) || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format)
            cleaned += QLatin1Char('_');
        else
            cleaned += c;
    }
    static const QRegularExpression dots(QStringLiteral("\\.{2,}"));
    // For "../a.txt" the loop gives ".._a.txt", this "._a.txt", and the trim below "_a.txt".
    cleaned.replace(dots, QStringLiteral("."));
    qsizetype start = 0;
    while (start < cleaned.size() && (cleaned.at(start) == QLatin1Char('.') || cleaned.at(start).isSpace()))
        ++start;
    qsizetype end = cleaned.size();
    while (end > start && (cleaned.at(end - 1) == QLatin1Char('.') || cleaned.at(end - 1).isSpace()))
        --end;
    cleaned = cleaned.mid(start, end - start);
    if (cleaned.size() > maxNameLength) {
        const qsizetype dot = cleaned.lastIndexOf(QLatin1Char('.'));
        // An ending counts as an extension when it has at most 10 characters with its dot. A name
        // of 130 characters ending in ".docx" keeps its first 115 plus those 5, which makes 120.
        const QString extension = dot > 0 && cleaned.size() - dot <= 10 ? cleaned.mid(dot) : QString();
        cleaned = cleaned.left(maxNameLength - extension.size()).trimmed() + extension;
    }
    if (cleaned.isEmpty())
        return fallback;
    if (isReservedDeviceName(cleaned))
        cleaned.prepend(QLatin1Char('_'));
    return cleaned;
}

} // namespace mz
