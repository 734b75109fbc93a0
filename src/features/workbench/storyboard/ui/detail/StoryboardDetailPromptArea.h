#pragma once

#include "features/workbench/core/model/StoryboardStepRecords.h"
#include "features/workbench/core/model/WorkbenchState.h"

#include "core/scope/Scope.h"

#include <QObject>

#include <optional>

namespace mz {

// What the detail editor's prompt area edits: the shot, its project and copy, and the assets its prompt may name.
struct StoryboardDetailPromptInputs {
    std::optional<qint64> projectId;
    std::optional<qint64> controllerKey;
    std::optional<qint64> scriptCopyId;
    WorkbenchV2Storyboard storyboard;
    QList<WorkbenchV2Asset> assets;
};

// The prompt editor the detail hosts (its detail-dialog layout), owned by `parent`; a null editor leaves the area
// showing the draft's prompt as plain text.
QObject* makeStoryboardDetailPromptArea(Scope& scope, const StoryboardDetailPromptInputs& inputs, QObject* parent);

} // namespace mz
