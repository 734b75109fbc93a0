/*
 * Masks identity text for display and logs by starring the hidden characters one for one, so the
 * length stays readable.
 */
#include "features/account/realname/MaskIdCard.h"

namespace mz {

namespace {
constexpr int keptHead = 6;
constexpr int keptTail = 4;
} // namespace

QString maskIdCardNumber(const QString& idCard) {
    const QString value = idCard.trimmed();
    if (value.size() <= keptHead + keptTail)
        return QString(value.size(), QLatin1Char('*'));
    // An 18-character number keeps 6 + 4 and gets 18 - 6 - 4 = 8 stars.
    return value.left(keptHead) + QString(value.size() - keptHead - keptTail, QLatin1Char('*')) + value.right(keptTail);
}

QString maskRealName(const QString& name) {
    const QString value = name.trimmed();
    // Keeps the star count below from becoming -1.
    if (value.isEmpty())
        return {};
    return value.left(1) + QString(value.size() - 1, QLatin1Char('*'));
}

} // namespace mz
