#pragma once

#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/controller/WorkbenchDraftEditor.h"
#include "features/workbench/core/controller/WorkbenchUnsavedTexts.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

// The title- and script-save functions of the page's pending edits. A text counts as saved only once it is durable:
// held by the service (a renamed title), by the local draft of a project not created yet, or by the key-value store
// as an unsaved text of the saved project, from where the next hydration restores it. Every save leaves the store
// holding exactly the project's texts that are still unsaved.
class WorkbenchDurableDraftSaves {
public:
    struct Sources {
        // The script step's save of a text: applied with true when it saved (or had nothing to save).
        std::function<QCoro::Task<WorkbenchCommandResult<bool>>(QString text)> saveScript;
        // The title save: true when saved.
        std::function<QCoro::Task<bool>(QString title)> saveTitle;
        // The signed-in user's id, none when signed out.
        std::function<std::optional<QString>()> userId;
    };

    WorkbenchDurableDraftSaves(std::shared_ptr<WorkbenchDraftEditor> editor, std::shared_ptr<KeyValueStore> store,
                               Sources sources);

    // For WorkbenchPendingEdits.
    QCoro::Task<bool> saveScriptText(QString text);
    QCoro::Task<bool> saveTitleText(QString title);
    // Writes the project's unsaved texts (or removes its entry when none is left); true once the file holds them,
    // and for a project without an id (its local draft lives with the active session).
    QCoro::Task<bool> persistUnsavedTexts();
    // The texts an earlier run left for this project, for WorkbenchDraftAutosave.restoreUnsavedTexts.
    std::optional<WorkbenchUnsavedTexts> storedUnsavedTexts(qint64 projectId) const;

private:
    struct Shared {
        std::shared_ptr<WorkbenchDraftEditor> editor;
        WorkbenchUnsavedTextStore store;
        Sources sources;
    };
    static QCoro::Task<bool> persist(std::shared_ptr<Shared> shared);
    static QCoro::Task<bool> saveScriptBody(std::shared_ptr<Shared> shared, QString text);
    static QCoro::Task<bool> saveTitleBody(std::shared_ptr<Shared> shared, QString title);

    std::shared_ptr<Shared> m_shared;
};

} // namespace mz
