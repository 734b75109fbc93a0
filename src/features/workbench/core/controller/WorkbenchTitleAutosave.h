#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>

namespace mz {

class WorkbenchCommandQueue;
class WorkbenchController;
class WorkbenchDraftEditor;
class WorkbenchProjectCommands;
class WorkbenchProjectRepository;

// The saved form of a title: trimmed, "未命名短剧" when nothing is left.
QString normaliseProjectTitle(const QString& title);

// The controller's title saver: shows the title at once, then renames the project through the user's command
// queue, where a newer title save of the project replaces one still waiting; the active session takes the title
// too. Work in flight holds the controller weakly.
class WorkbenchTitleAutosave {
public:
    struct Services {
        std::shared_ptr<WorkbenchProjectCommands> commands;
        std::shared_ptr<WorkbenchProjectRepository> repository;
        // The signed-in user's queue, read when the command is queued.
        std::function<std::shared_ptr<WorkbenchCommandQueue>()> commandQueue;
        // Records the title in the active session (syncActiveSessionFromPage).
        std::function<QCoro::Task<>(qint64 projectId, QString title)> syncActiveSession;
    };

    static inline const QString commandLabel = QStringLiteral("save-project-title");
    static inline const QString coalesceKey = QStringLiteral("title-autosave");

    WorkbenchTitleAutosave(WorkbenchController* controller, Services services);
    ~WorkbenchTitleAutosave();
    WorkbenchTitleAutosave(const WorkbenchTitleAutosave&) = delete;
    WorkbenchTitleAutosave& operator=(const WorkbenchTitleAutosave&) = delete;

    // Ends quietly when a newer title save replaced this one; other errors reach the caller.
    QCoro::Task<> save(QString title);

    struct Inner;

private:
    std::shared_ptr<Inner> m_inner;
};

// Whether a failed title save can never succeed (the project gone, access removed, the title refused, the queue
// closed, ...): only network, server and conflict failures (with the conflict's paused lane and a full queue) are
// worth another attempt.
bool isRetryableTitleSaveFailure(std::exception_ptr error);

// The page's title-save function for its pending edits. True when saved, when the project has no id yet (the draft
// keeps the title), and when the save can never succeed: that title is then dropped with an error toast, so it no
// longer holds the page. False for a failure worth retrying; the pending title stays. Every failure is logged as
// "page.save_title_edit.failed".
struct WorkbenchTitleEditSaver {
    std::shared_ptr<WorkbenchTitleAutosave> autosave;
    std::shared_ptr<WorkbenchDraftEditor> editor;
    std::function<void(const QString& message)> showError;

    QCoro::Task<bool> saveTitleEdit(QString title) const;
};

} // namespace mz
