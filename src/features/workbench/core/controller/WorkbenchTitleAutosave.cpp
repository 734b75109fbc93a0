/*
 * Saves a project title in the background and settles the edit that caused it. A save publishes
 * the title, takes an operation lease, makes sure the project exists, queues the rename and then
 * syncs the active session; each exit after the lease is issued gives it back.
 * WorkbenchTitleEditSaver wraps this for the draft editor: it sorts failures into those worth
 * another try and those to report and drop, and moves the draft's baseline when the edit is
 * finished.
 */
#include "WorkbenchTitleAutosave.h"

#include "WorkbenchController.h"
#include "WorkbenchDraftEditor.h"
#include "core/logging/LogEvent.h"
#include "core/result/AppFailure.h"
#include "features/workbench/core/project/WorkbenchCommandQueue.h"
#include "features/workbench/core/project/WorkbenchProjectCommands.h"
#include "features/workbench/core/project/WorkbenchProjectRepository.h"

#include <QPointer>

namespace mz {

// Surrounding blanks are cut, and a title of nothing but blanks becomes the fixed default, so the
// stored title is not empty.
QString normaliseProjectTitle(const QString& title) {
    const QString trimmed = title.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("未命名短剧") : trimmed;
}

struct WorkbenchTitleAutosave::Inner {
    QPointer<WorkbenchController> controller;
    Services services;

    static QCoro::Task<> save(std::shared_ptr<Inner> inner, QString title);
};

namespace {

// Does nothing when the controller is gone or the lease is null, so it can be called on each exit
// path after an await.
void releaseLease(const QPointer<WorkbenchController>& controller, const WorkbenchOperationLeaseRef& lease) {
    if (controller && lease)
        controller->operationRegistry().release(lease);
}

} // namespace

// Static with a shared Inner, so the services stay alive across the awaits even if the autosave
// object is destroyed meanwhile.
QCoro::Task<> WorkbenchTitleAutosave::Inner::save(std::shared_ptr<Inner> inner, QString title) {
    const QString normalised = normaliseProjectTitle(title);
    QPointer<WorkbenchController> controller = inner->controller;
    if (!controller)
        co_return;
    const WorkbenchState state = controller->state();
    // Published before anything is stored, so the new title shows at once and also reaches a state
    // that has no project yet; in that case the save ends here.
    controller->publish(state.copyWith({.projectTitle = normalised}));
    if (!state.projectId)
        co_return;
    WorkbenchOperationKey key;
    key.projectId = state.projectId;
    key.projectEpoch = controller->projectEpoch();
    key.resource = WorkbenchOperationKey::projectTitleResource();
    key.kind = WorkbenchOperationKind::projectTitle;
    // An older title save still holding its lease is outdated from here on.
    WorkbenchOperationLeaseRef lease = controller->operationRegistry().issue(key, controller->sessionGeneration());
    auto ensuring = inner->services.commands->ensureProjectForLease(lease, WorkbenchProjectCreateSource::home);
    auto ensured = co_await std::move(ensuring);
    if (!ensured) {
        releaseLease(controller, lease);
        co_return;
    }
    // The lease that comes back takes the place of the issued one, and the releases below must use
    // it.
    lease = ensured->second;
    const std::optional<qint64> projectId = ensured->first.context().projectId;
    if (!projectId) {
        releaseLease(controller, lease);
        co_return;
    }
    try {
        // Looked up after the project is ensured, and inside the try, so that a missing queue
        // still releases the lease before the error leaves.
        const std::shared_ptr<WorkbenchCommandQueue> queue =
            inner->services.commandQueue ? inner->services.commandQueue() : nullptr;
        if (!queue)
            throw StateError(QStringLiteral("Workbench command queue is unavailable"));
        const std::shared_ptr<WorkbenchProjectRepository> repository = inner->services.repository;
        const qint64 id = *projectId;
        // The action holds the repository, id and title by value, because it may run later from
        // the queue.
        WorkbenchCommandQueue::Action<void> rename = [repository, id, normalised](ProjectCommandGuard) {
            return repository->updateProjectTitle(id, normalised);
        };
        auto queued = queue->enqueue<void>(std::move(rename), commandLabel, id, coalesceKey);
        co_await std::move(queued);
        if (inner->services.syncActiveSession) {
            auto syncing = inner->services.syncActiveSession(id, normalised);
            co_await std::move(syncing);
        }
        releaseLease(controller, lease);
    } catch (const WorkbenchCommandSuperseded&) {
        releaseLease(controller, lease);
    } catch (...) {
        releaseLease(controller, lease);
        throw;
    }
}

WorkbenchTitleAutosave::WorkbenchTitleAutosave(WorkbenchController* controller, Services services)
    : m_inner(std::make_shared<Inner>()) {
    m_inner->controller = controller;
    m_inner->services = std::move(services);
}

WorkbenchTitleAutosave::~WorkbenchTitleAutosave() = default;

QCoro::Task<> WorkbenchTitleAutosave::save(QString title) {
    return Inner::save(m_inner, std::move(title));
}

// The error must not be null, since rethrowing a null exception_ptr is undefined. Errors that are
// neither an AppFailure nor a paused queue count as final.
bool isRetryableTitleSaveFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppFailure& failure) {
        switch (failure.kind()) {
        case AppFailureKind::network:
        case AppFailureKind::server:
        case AppFailureKind::conflict:
        case AppFailureKind::overloaded:
            return true;
        default:
            return false;
        }
    } catch (const WorkbenchCommandQueuePaused&) {
        // The lane waits for a conflict's recovery.
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

QString titleFailureMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppFailure& failure) {
        return QStringLiteral("标题保存失败：") + failure.userMessage();
    } catch (...) {
    }
    return QStringLiteral("标题保存失败：") + userFacingMessages::generic;
}

// The saved (or dropped) text becomes the draft's baseline, so it is no longer kept as unsaved.
void settleTitleDraft(const std::shared_ptr<WorkbenchDraftEditor>& editor, const QString& title) {
    if (!editor)
        return;
    // The draft is touched only while its registry is live and already holds a seeded entry for
    // the title.
    const auto registry = editor->currentRegistry();
    const WorkbenchDraftKey key = editor->keyOf(WorkbenchDraftKind::projectTitle);
    if (registry && !registry->isDisposed() && registry->isSeeded(key))
        registry->update(key, {title, {}});
}

// True means the edit is finished: saved, dropped after a final failure, or without a project to
// save to. False asks to keep it for another try.
QCoro::Task<bool> saveTitleEditBody(WorkbenchTitleEditSaver saver, QString title) {
    const WorkbenchState state = saver.editor ? saver.editor->currentState() : WorkbenchState::initial();
    if (!state.projectId)
        co_return true;
    std::exception_ptr error;
    try {
        auto saving = saver.autosave->save(title);
        co_await std::move(saving);
        settleTitleDraft(saver.editor, title);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error)
        co_return true;
    logEvent(QStringLiteral("page.save_title_edit.failed"),
             {{QStringLiteral("projectId"), *state.projectId}, {QStringLiteral("title"), title}});
    // Returns before the draft is settled, so the text still counts as unsaved.
    if (isRetryableTitleSaveFailure(error))
        co_return false;
    if (saver.showError)
        saver.showError(titleFailureMessage(error));
    // The rejected text becomes the baseline too, otherwise the same failing title would stay
    // pending.
    settleTitleDraft(saver.editor, title);
    co_return true;
}

} // namespace

// The body gets a copy of the saver, so the task may outlive this object.
QCoro::Task<bool> WorkbenchTitleEditSaver::saveTitleEdit(QString title) const {
    return saveTitleEditBody(*this, std::move(title));
}

} // namespace mz
