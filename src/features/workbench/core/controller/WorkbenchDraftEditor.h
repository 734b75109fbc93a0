#pragma once

#include "features/workbench/core/api/WorkbenchLocalDraft.h"
#include "features/workbench/core/controller/WorkbenchDraftRegistry.h"
#include "features/workbench/core/controller/WorkbenchUnsavedTexts.h"
#include "features/workbench/core/model/WorkbenchProjection.h"

#include <functional>
#include <memory>
#include <optional>

namespace mz {

// The page's draft edits: the title, idea and script texts live in the registry of the page's current runtime
// scope, seeded from the state on the first edit; the state follows only when a save commits.
class WorkbenchDraftEditor {
public:
    struct Sources {
        // The page's current projection (never null while the page shows a project).
        std::function<WorkbenchProjectionPtr()> projection;
        std::function<std::shared_ptr<WorkbenchDraftRegistry>(const WorkbenchRuntimeScope& scope)> registryOf;
        // The controller's current state.
        std::function<WorkbenchState()> state;
    };

    explicit WorkbenchDraftEditor(Sources sources);

    // ArgumentError on "kind" for regenerationPrompt (its key needs a script copy).
    void setProjectDraft(WorkbenchDraftKind kind, const QString& text);
    // The idea's referenced assets changed: its parts are replaced, its text kept.
    void setIdeaParts(const QList<QVariantMap>& parts);
    // The key of a kind in the page's current scope.
    WorkbenchDraftKey keyOf(WorkbenchDraftKind kind) const;
    std::shared_ptr<WorkbenchDraftRegistry> currentRegistry() const;
    WorkbenchState currentState() const { return m_sources.state(); }

    // The local draft of a project not created yet (the registry's texts over the state's); none once it has an id.
    std::optional<WorkbenchLocalDraft> readWorkbenchLocalDraft() const;
    // The texts of a saved project typed but not yet saved; none for a draft project or when nothing is unsaved.
    std::optional<WorkbenchUnsavedTexts> readUnsavedTexts() const;

    // The shot drafts of a state with edits its shots do not hold yet: a draft whose shot has moved on to another
    // content version (its video generated from it, or the shot changed elsewhere) is no longer unsaved.
    static QMap<QString, StoryboardShotDraft> unsavedStoryboardDrafts(const WorkbenchState& state);
    // The local draft of a state alone: none when it has a project id.
    static std::optional<WorkbenchLocalDraft> localDraftOf(const WorkbenchState& state);
    // A local draft copied into a state; the style is the state's custom style with the draft's id, or none.
    static WorkbenchState restoreLocalDraft(const WorkbenchState& state, const WorkbenchLocalDraft& draft);

private:
    WorkbenchDraftKey seededKey(WorkbenchDraftKind kind, WorkbenchDraftRegistry& registry) const;

    Sources m_sources;
};

} // namespace mz
