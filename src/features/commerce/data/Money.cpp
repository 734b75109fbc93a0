/*
 * Converts yuan text to whole cents and writes integers with thousands separators. Amounts stay in
 * decimal digits and integers throughout, so no floating-point rounding can change a cent.
 */
#include "features/commerce/data/Money.h"

#include "core/result/Exceptions.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

namespace mz {

qint64 parseYuanToCents(const Json& value, const QString& label) {
    if (!value.is_string())
        throw FormatException(label + QStringLiteral(" must be a yuan-denominated string"));
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    // Admits ASCII digits only, which the subtraction of '0' below relies on. Signs, exponents,
    // ".5" and "5." do not match.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+)(?:\\.([0-9]+))?$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        throw FormatException(label + QStringLiteral(" must be a non-negative decimal string"));
    const QString whole = match.captured(1);
    QString fraction = match.captured(2);
    // Looks only past the second decimal: "12.3400" passes, "12.345" does not.
    for (qsizetype i = 2; i < fraction.size(); ++i) {
        if (fraction[i] != QLatin1Char('0'))
            throw FormatException(label + QStringLiteral(" cannot contain fractions smaller than fen"));
    }
    // Exactly two digits are needed before joining: "12.3" becomes "12" and "30", so 1230, and "5"
    // becomes 500.
    fraction = fraction.left(2).leftJustified(2, QLatin1Char('0'));
    // Digit by digit, stopping as soon as the amount passes the limit, so any length of text is safe.
    qint64 cents = 0;
    const QString digits = whole + fraction;
    for (const QChar digit : digits) {
        cents = cents * 10 + (digit.unicode() - '0');
        if (cents > maxSafeCents)
            throw FormatException(label + QStringLiteral(" exceeds the safe integer range"));
    }
    return cents;
}

QString formatThousands(qint64 value) {
    const QString digits = QString::number(value);
    const int start = digits.startsWith(QLatin1Char('-')) ? 1 : 0;
    QString out;
    for (int i = 0; i < digits.size(); ++i) {
        // Counts the digits from this one to the end: in 12500 the 5 has three left and gets the
        // comma. The start test prevents "-,123".
        const int left = digits.size() - i;
        if (i > start && left % 3 == 0)
            out += QLatin1Char(',');
        out += digits.at(i);
    }
    return out;
}

} // namespace mz
