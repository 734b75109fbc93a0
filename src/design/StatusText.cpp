/*
 * Builds announcement strings, adding the joining comma only when the optional part is not blank.
 */
#include "StatusText.h"

namespace mz {

// A blank label gives 加载中 alone; 图片 gives 图片，加载中.
QString appLoadingAnnouncement(const QString& label) {
    const QString trimmed = label.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("加载中") : label + QStringLiteral("，加载中");
}

QString appEmptyStateAnnouncement(const QString& title, const QString& description) {
    const QString d = description.trimmed();
    return d.isEmpty() ? title.trimmed() : title.trimmed() + QStringLiteral("，") + d;
}

} // namespace mz
