#pragma once

#include <QString>

#include <optional>

namespace mz {

// How far a task's ownership reaches.
enum class WorkbenchTaskScopeKind { user, project, copy };
QString toString(WorkbenchTaskScopeKind kind);
// "user", "project", "copy": the form task references store.
QString workbenchTaskScopeKindName(WorkbenchTaskScopeKind kind);
std::optional<WorkbenchTaskScopeKind> workbenchTaskScopeKindFromName(const QString& name);

// The kind of work a task does, as far as supervision and recovery care.
enum class WorkbenchRecoverableTaskType {
    scriptGeneration,
    scriptPolishing,
    assetGeneration,
    assetRegeneration,
    assetImageGeneration,
    storyboardGeneration,
    // The video of one shot: followed per shot, so it never holds the storyboard step.
    shotVideoGeneration,
    styleReferenceGeneration,
    export_, // `export` is a keyword; named and printed "export"
};
QString toString(WorkbenchRecoverableTaskType type);
QString workbenchRecoverableTaskTypeName(WorkbenchRecoverableTaskType type);
std::optional<WorkbenchRecoverableTaskType> workbenchRecoverableTaskTypeFromName(const QString& name);

} // namespace mz
