#pragma once

#include <QString>

namespace mz {

// The video identity of a storyboard: a player reloads when it changes and keeps its controller otherwise.
struct StoryboardVideoSource {
    QString storyboardId;
    QString url; // untrimmed, as the service gave it
    qint64 contentVersion = 0;
    qint64 currentVersionId = 0;
    bool operator==(const StoryboardVideoSource&) const = default;
    QString toString() const {
        return QStringLiteral(
                   "StoryboardVideoSource(storyboardId: %1, url: %2, contentVersion: %3, currentVersionId: %4)")
            .arg(storyboardId, url)
            .arg(contentVersion)
            .arg(currentVersionId);
    }
};

} // namespace mz
