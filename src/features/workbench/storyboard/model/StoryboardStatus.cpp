#include "features/workbench/storyboard/model/StoryboardStatus.h"

namespace mz {

QString toString(StoryboardStatus status) {
    switch (status) {
    case StoryboardStatus::pending:
        return QStringLiteral("StoryboardStatus.pending");
    case StoryboardStatus::generating:
        return QStringLiteral("StoryboardStatus.generating");
    case StoryboardStatus::done:
        return QStringLiteral("StoryboardStatus.done");
    case StoryboardStatus::failed:
        return QStringLiteral("StoryboardStatus.failed");
    case StoryboardStatus::paused:
        return QStringLiteral("StoryboardStatus.paused");
    }
    return {};
}

bool isStoryboardStepCompleted(const QList<StoryboardStatus>& statuses) {
    return statuses.contains(StoryboardStatus::done);
}

} // namespace mz
