#pragma once

// What the page's member files share: the page's parts and what its flush reaches of it.

#include "WorkbenchPage.h"
#include "WorkbenchPageTakeover.h"

#include "core/network/ReachabilityReload.h"
#include "features/workbench/core/controller/WorkbenchDraftAutosave.h"
#include "features/workbench/core/controller/WorkbenchDraftEditor.h"
#include "features/workbench/core/controller/WorkbenchDurableDraftSaves.h"
#include "features/workbench/core/controller/WorkbenchNoticeReaction.h"
#include "features/workbench/core/controller/WorkbenchPendingEdits.h"
#include "features/workbench/core/controller/WorkbenchTitleAutosave.h"
#include "features/workbench/core/project/ModelOptionNormalisation.h"
#include "features/workbench/core/project/WorkbenchProjectCommands.h"
#include "features/workbench/core/session/AppLifecycleSource.h"
#include "features/workbench/core/session/WorkbenchLifecycleFlush.h"
#include "features/workbench/core/session/WorkbenchPageFlush.h"
#include "features/workbench/core/session/WorkbenchPageFlushGate.h"
#include "features/workbench/operations/tasks/WorkbenchTaskReferenceTracker.h"

namespace mz {

// What the flush reaches of the page; held by the gate's flush, so a flush that outlives the page stays valid.
class PageFlushTarget final : public WorkbenchPageFlushTarget {
public:
    std::shared_ptr<WorkbenchDraftAutosave> autosave;
    std::shared_ptr<WorkbenchDraftEditor> editor;
    std::shared_ptr<WorkbenchDurableDraftSaves> saves;
    std::function<bool()> showsProject;

    QCoro::Task<bool> flushDraftAutosave() override {
        const SharedFuture<bool> flushing = autosave->flushNow();
        co_return co_await flushing;
    }
    QCoro::Task<bool> persistUnsavedTexts() override {
        if (!showsProject || !showsProject())
            co_return true;
        auto persisting = saves->persistUnsavedTexts();
        co_return co_await std::move(persisting);
    }
    std::optional<WorkbenchLocalDraft> pageLocalDraft() override {
        if (!showsProject || !showsProject())
            return std::nullopt;
        return editor->readWorkbenchLocalDraft();
    }
};

struct WorkbenchPage::Parts {
    std::shared_ptr<WorkbenchDraftEditor> editor;
    std::shared_ptr<WorkbenchDurableDraftSaves> saves;
    std::shared_ptr<WorkbenchPendingEdits> pending;
    std::shared_ptr<WorkbenchDraftAutosave> autosave;
    std::shared_ptr<PageFlushTarget> flushTarget;
    std::shared_ptr<WorkbenchPageFlushGate> gate;
    std::unique_ptr<AppLifecycleSource> ownLifecycle;
    std::unique_ptr<WorkbenchLifecycleFlush> lifecycle;
    bool autosaveDisposed = false;
    std::unique_ptr<ScopedTimer> ideaPersist;
    // While a load error shows: the retry once the service answers again.
    ReachabilityReload reloadWhenReachable;

    Subscription route;
    Subscription user;
    Subscription takeover;
    std::optional<WorkbenchTakeoverKey> takeoverKey;
    Subscription hydration;
    bool hydrationListening = false;
    Subscription header;
    Subscription activeSession;
    // The active session changes in its holder (a later open of the project is a new session): its references
    // are recovered under the new session's key.
    QMetaObject::Connection activeSessionState;
    Subscription tracker;
    std::optional<TaskRecoveryKey> trackerKey;
    std::unique_ptr<WorkbenchModelOptionsNormalisation> normalisation;

    // What belongs to the controller shown; made again for another controller (a retry makes a new one).
    std::weak_ptr<WorkbenchController> bound;
    std::shared_ptr<WorkbenchProjectCommands> commands;
    std::shared_ptr<WorkbenchTitleAutosave> titleAutosave;
    std::unique_ptr<WorkbenchNoticeReaction> notice;
    QMetaObject::Connection published;
    std::optional<WorkbenchRuntimeScope> draftScope;
    ListenerHandle draftChanges;
    std::optional<WorkbenchLocalDraft> lastLocalDraft;
    QMap<QString, StoryboardShotDraft> lastShotDrafts;
    std::shared_ptr<PageCommandPresenter> presenter;
};

} // namespace mz
