#pragma once

#include <QList>
#include <QString>

namespace mz {

enum class StoryboardStatus { pending, generating, done, failed, paused };

// "StoryboardStatus.<value>".
QString toString(StoryboardStatus status);

// A script copy's storyboard step counts as completed when at least one of its storyboards is done.
bool isStoryboardStepCompleted(const QList<StoryboardStatus>& statuses);

} // namespace mz
