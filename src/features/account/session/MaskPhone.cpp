/*
 * Masks by trimmed length alone; below seven characters the two kept ends would overlap.
 */
#include "features/account/session/MaskPhone.h"

namespace mz {

QString maskPhoneNumber(const QString& phone) {
    const QString digits = phone.trimmed();
    if (digits.size() < 7)
        return QStringLiteral("***");
    return digits.left(3) + QStringLiteral("****") + digits.right(4);
}

} // namespace mz
