#pragma once

#include "features/account/api/MyDramasController.h"

#include "core/result/JsonFwd.h"

#include <QString>

#include <optional>

namespace mz {

// One page of the user's project list.
struct MyDramaProjectPage {
    QList<MyDramaProject> items;
    QString querySnapshotId;
    std::optional<QString> nextCursor;
    bool hasMore = false;

    bool operator==(const MyDramaProjectPage&) const = default;
};

struct ProjectDeletePreflight {
    bool deletable = false;
    // "normal" or "pending_publication".
    QString confirmationType;
    qint64 projectVersion = 0;

    bool operator==(const ProjectDeletePreflight&) const = default;
};

struct ProjectDeletion {
    qint64 projectId = 0;
    bool deleted = false;

    bool operator==(const ProjectDeletion&) const = default;
};

// Strict readers of the project list's replies; each failure throws InvalidResponseFailure with its fixed text.
MyDramaProject readMyDramaProject(const Json& item, int index);
MyDramaProjectPage readMyDramaProjectPage(const Json& data);
ProjectDeletePreflight readProjectDeletePreflight(const Json& data);
ProjectDeletion readProjectDeletion(const Json& data, qint64 requestedProjectId);

} // namespace mz
