/*
 * Renders the task status and the progress record as readable text, an absent message being
 * printed as null.
 */
#include "PersonalAssetTaskProgress.h"

namespace mz {

QString toString(PersonalAssetTaskStatus status) {
    switch (status) {
    case PersonalAssetTaskStatus::queued:
        return QStringLiteral("PersonalAssetTaskStatus.queued");
    case PersonalAssetTaskStatus::running:
        return QStringLiteral("PersonalAssetTaskStatus.running");
    case PersonalAssetTaskStatus::success:
        return QStringLiteral("PersonalAssetTaskStatus.success");
    case PersonalAssetTaskStatus::failed:
        return QStringLiteral("PersonalAssetTaskStatus.failed");
    case PersonalAssetTaskStatus::cancelled:
        return QStringLiteral("PersonalAssetTaskStatus.cancelled");
    case PersonalAssetTaskStatus::unknown:
        return QStringLiteral("PersonalAssetTaskStatus.unknown");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("PersonalAssetTaskStatus.unknown");
}

QString PersonalAssetTaskProgress::toString() const {
    // One arg() call fills all places at once, so a "%1" inside stage or message stays literal.
    // The mz:: is needed because the member toString hides the free one.
    return QStringLiteral("PersonalAssetTaskProgress(status: %1, stage: %2, message: %3)")
        .arg(mz::toString(status), stage, message.value_or(QStringLiteral("null")));
}

} // namespace mz
