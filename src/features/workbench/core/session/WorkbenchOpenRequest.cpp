/*
 * Renders an open request as text with its user, request number and epoch.
 */
#include "features/workbench/core/session/WorkbenchOpenRequest.h"

namespace mz {

QString WorkbenchOpenRequest::toString() const {
    return QStringLiteral("WorkbenchOpenRequest(userId: %1, requestNumber: %2, epoch: %3)")
        .arg(userId)
        .arg(requestNumber)
        .arg(epoch);
}

} // namespace mz
