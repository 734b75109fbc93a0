/*
 * Turns counts and times into display text, and service time text into a QDateTime. Formatting
 * converts to local time first; parsing tries one format after another and keeps the first valid
 * result.
 */
#include "core/text/DisplayFormat.h"

namespace mz {

namespace {

QString displayFormatOneDecimal(qint64 count, qint64 unit, QChar suffix) {
    // For example, 1234 with unit 1000 gives "1.2", while 2000 gives "2.0", which is cut to "2"
    // before the suffix is added.
    QString text = QString::number(double(count) / double(unit), 'f', 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text + suffix;
}

} // namespace

QString formatCount(qint64 count) {
    // Negative counts also leave here, unshortened.
    if (count < 1000)
        return QString::number(count);
    if (count < 1000000)
        return displayFormatOneDecimal(count, 1000, QLatin1Char('K'));
    return displayFormatOneDecimal(count, 1000000, QLatin1Char('M'));
}

QString formatDate(const QDateTime& time) {
    // An invalid time gives an empty string.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

QString formatDateTime(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

std::optional<QDateTime> parseServiceTime(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // A text without a zone reads as local wall-clock time (Qt's default for such texts).
    QDateTime time = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!time.isValid()) {
        // The service's "2026-12-24 19:59:37" form.
        time = QDateTime::fromString(trimmed, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    if (!time.isValid()) {
        const QDate date = QDate::fromString(trimmed, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        // A day without a time becomes midnight in local time.
        time = QDateTime(date, QTime(0, 0));
    }
    return time;
}

} // namespace mz
