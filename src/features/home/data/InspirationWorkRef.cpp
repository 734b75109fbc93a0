/*
 * Converts work references and source types to and from text, and checks decimal ids. Parsing
 * reports bad input as an empty optional or false and throws nothing, leaving callers to choose
 * the error.
 */
#include "features/home/data/InspirationWorkRef.h"

#include <QStringList>

namespace mz {

QString toString(InspirationSource source) {
    return source == InspirationSource::official ? QStringLiteral("InspirationSource.official")
                                                 : QStringLiteral("InspirationSource.userPublish");
}

std::optional<InspirationSource> inspirationSourceOfType(const QString& sourceType) {
    if (sourceType == QLatin1String("platform_upload"))
        return InspirationSource::official;
    if (sourceType == QLatin1String("user_publish"))
        return InspirationSource::userPublish;
    return std::nullopt;
}

QString InspirationWorkRef::toString() const {
    const QString prefix = source == InspirationSource::official ? QStringLiteral("official") : QStringLiteral("user");
    return prefix + QLatin1Char(':') + QString::number(id);
}

std::optional<InspirationWorkRef> InspirationWorkRef::parse(const QString& text) {
    // "7" gives one part and "user:7:1" three, so both are refused. "user:" gives two, but its
    // empty id passes the digit loop and then fails in toLongLong.
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return std::nullopt;
    InspirationWorkRef ref;
    if (parts[0] == QLatin1String("official"))
        ref.source = InspirationSource::official;
    else if (parts[0] == QLatin1String("user"))
        ref.source = InspirationSource::userPublish;
    else
        return std::nullopt;
    // Decimal digits only: toLongLong alone would take blanks and a sign.
    for (const QChar c : parts[1]) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 id = parts[1].toLongLong(&ok, 10);
    // Refuses zero and ids beyond 64 bits, such as 9223372036854775808. Leading zeros are
    // accepted: "user:007" yields id 7.
    if (!ok || id <= 0)
        return std::nullopt;
    ref.id = id;
    return ref;
}

bool isPlainPositiveDecimal(const QString& text) {
    // The empty test must come first, as front() needs a character.
    if (text.isEmpty() || text.front() == QLatin1Char('0'))
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    // Digits alone do not prove the value fits, so the conversion also turns away numbers too
    // large for qint64.
    const qint64 value = text.toLongLong(&ok, 10);
    return ok && value > 0;
}

} // namespace mz
