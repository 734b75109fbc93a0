/*
 * Turns a chat timestamp into a local clock time and scales the support drawer with its window.
 */
#include "features/support/ui/FormatChatTime.h"

#include <QDateTime>

#include <algorithm>

namespace mz {

QString formatChatTime(const QString& text) {
    QString value = text.trimmed();
    // A space at index 10 becomes T: "2024-05-01 09:30" is parsed as "2024-05-01T09:30".
    if (value.size() > 10 && value[10] == QLatin1Char(' '))
        value[10] = QLatin1Char('T');
    const QDateTime parsed = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return {};
    return parsed.toLocalTime().toString(QStringLiteral("HH:mm"));
}

double customerServiceDrawerWidth(double windowWidth) {
    return std::clamp(windowWidth * 600.0 / 1920.0, 0.0, 600.0);
}

} // namespace mz
