/*
 * Decides what one workbench page shows and carries typed text to the drafts and their saves.
 * Changes in the watched providers are queued into one refresh, which checks route, user, session
 * takeover, hydration and projection store in that order and stops at the first that is not ready.
 * When all pass, it binds the controller, seeds the drafts and turns ready. Edits of the two text
 * fields go to the autosave, which writes the drafts and the pending edits. Flushes hold shared
 * parts instead of the page, so they can end after it.
 */
#include "WorkbenchPage.h"
#include "WorkbenchPageParts.h"

#include "features/workbench/page/WorkbenchPageActions.h"
#include "features/workbench/page/WorkbenchPageStoryboardScreen.h"

#include "WorkbenchPageTakeover.h"

#include "core/async/Detached.h"
#include "core/async/IdSource.h"
#include "core/async/TimerSource.h"
#include "core/async/UiDispatcher.h"
#include "core/logging/LogEvent.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/network/ReachabilityReload.h"
#include "core/result/AppFailure.h"
#include "core/routing/AppNavigator.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/KeyValueStore.h"
#include "design/AppToastQueue.h"
#include "features/workbench/core/api/DraftTextController.h"
#include "features/workbench/core/api/WorkbenchPromoteDraftSession.h"
#include "features/workbench/core/api/WorkbenchRouteData.h"
#include "features/workbench/core/api/WorkbenchRouteScope.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/controller/WorkbenchDraftAutosave.h"
#include "features/workbench/core/controller/WorkbenchDraftEditor.h"
#include "features/workbench/core/controller/WorkbenchDraftRegistry.h"
#include "features/workbench/core/controller/WorkbenchDurableDraftSaves.h"
#include "features/workbench/core/controller/WorkbenchHydrationComposition.h"
#include "features/workbench/core/controller/WorkbenchNoticeReaction.h"
#include "features/workbench/core/controller/WorkbenchPendingEdits.h"
#include "features/workbench/core/controller/WorkbenchProjectionStore.h"
#include "features/workbench/core/controller/WorkbenchStepNavigator.h"
#include "features/workbench/core/controller/WorkbenchTitleAutosave.h"
#include "features/workbench/core/project/ModelOptionLoader.h"
#include "features/workbench/core/project/ModelOptionNormalisation.h"
#include "features/workbench/core/project/ProjectContextEditor.h"
#include "features/workbench/core/project/WorkbenchProjectCommands.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/session/AppForegroundState.h"
#include "features/workbench/core/session/AppLifecycleSource.h"
#include "features/workbench/core/session/SyncActiveSession.h"
#include "features/workbench/core/session/WorkbenchLifecycleFlush.h"
#include "features/workbench/core/session/WorkbenchPageFlush.h"
#include "features/workbench/core/session/WorkbenchPageFlushGate.h"
#include "features/workbench/core/session/WorkbenchQuitFlushes.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"
#include "features/workbench/operations/tasks/WorkbenchTaskReferenceTracker.h"

namespace mz {

namespace {

// The first two belong to the loading phase, the others to the error phase. Of the errors, the
// incomplete route and the invalid project offer no retry; the failed and the superseded takeover
// offer one.
const QString takeoverLoadingText = QStringLiteral("正在接管工作台会话…");
const QString hydrationLoadingText = QStringLiteral("正在恢复工作台…");
const QString routeIncompleteText = QStringLiteral("工作台路由信息不完整，请重新打开项目");
const QString takeoverErrorText = QStringLiteral("工作台会话接管失败，请稍后重试");
const QString invalidProjectText = QStringLiteral("项目已失效，请返回首页重新打开");
const QString supersededText = QStringLiteral("工作台会话已被新的打开请求替代");

// The failure of a hydration that found its project missing or forbidden: the page leaves it for a new draft.
std::optional<AppFailure> invalidProjectFailureOf(std::exception_ptr error) {
    // The type of a stored exception shows when it is thrown again, so this is done twice: for the
    // hydration failure and for the cause inside it. A "not found" from another hydration source
    // than the project metadata gives none, because it does not prove that the project itself is
    // gone.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const WorkbenchHydrationFailure& failure) {
        if (failure.source() != WorkbenchHydrationFailureSource::projectMetadata)
            return std::nullopt;
        try {
            if (failure.cause())
                std::rethrow_exception(failure.cause());
        } catch (const AppFailure& cause) {
            if (cause.is<NotFoundFailure>() || cause.is<ForbiddenFailure>())
                return cause;
        } catch (...) {
        }
    } catch (...) {
    }
    return std::nullopt;
}

// The callback gets neither the old nor the new value. Handlers read the scope again when they
// run, so one that runs late still sees the current state.
template <class T, class K>
Subscription listenTo(Scope& scope, const FamilyMember<T, K>& member, std::function<void()> changed) {
    return scope.listen(member, std::function<void(const T&, const T&)>([changed](const T&, const T&) { changed(); }));
}

template <class T> Subscription listenTo(Scope& scope, const Provider<T>& provider, std::function<void()> changed) {
    return scope.listen(provider,
                        std::function<void(const T&, const T&)>([changed](const T&, const T&) { changed(); }));
}

} // namespace

WorkbenchPage::WorkbenchPage(Scope& scope, std::optional<qint64> projectId, WorkbenchPageServices services,
                             QObject* parent)
    : QObject(parent), m_scope(scope), m_sessionProjectId(projectId && *projectId >= 1 ? *projectId : 0),
      m_services(std::move(services)), d(std::make_unique<Parts>()), m_ideaField(new DraftTextController(this)),
      m_scriptField(new DraftTextController(this)) {
    // The closures below can run after the page is gone, so they reach it through a guarded
    // pointer and test it. The scope is held as a plain pointer and must outlive them.
    QPointer<WorkbenchPage> self(this);
    Scope* held = &m_scope;

    WorkbenchDraftEditor::Sources sources;
    // The drafts of the controller the page shows, or showed last: a flush started as the page leaves reads them.
    sources.projection = [self]() -> WorkbenchProjectionPtr {
        WorkbenchController* controller = self ? self->draftController() : nullptr;
        if (!controller)
            throw StateError(QStringLiteral("The workbench page shows no project controller"));
        return controller->currentProjection();
    };
    sources.registryOf = [held](const WorkbenchRuntimeScope& runtime) {
        return held->read(workbenchDraftRegistryProvider(runtime));
    };
    sources.state = [self]() -> WorkbenchState {
        WorkbenchController* controller = self ? self->draftController() : nullptr;
        if (!controller)
            throw StateError(QStringLiteral("The workbench page shows no project controller"));
        return controller->state();
    };
    d->editor = std::make_shared<WorkbenchDraftEditor>(sources);

    WorkbenchDurableDraftSaves::Sources saveSources;
    // A disposed page answers with "cancelled" before the scope is read. The controller is looked
    // up at the time of the save, not captured here, so a save after a retry reaches the current
    // one.
    saveSources.saveScript = [self](QString text) -> QCoro::Task<WorkbenchCommandResult<bool>> {
        if (!self || self->m_disposed)
            co_return WorkbenchCommandResult<bool>::cancelled();
        const auto controller = self->m_scope.read(workbenchControllerProvider(self->controllerKey()));
        if (!self->m_services.saveScript)
            co_return WorkbenchCommandResult<bool>::applied(true);
        auto saving = self->m_services.saveScript(controller, std::move(text));
        co_return co_await std::move(saving);
    };
    // The title autosave is made in bindController(), so before the first bound controller this
    // reports the title as not saved.
    saveSources.saveTitle = [self](QString title) -> QCoro::Task<bool> {
        if (!self || !self->d->titleAutosave)
            co_return false;
        const WorkbenchTitleEditSaver saver{self->d->titleAutosave, self->d->editor,
                                            [](const QString& message) { showErrorMessageToast(nullptr, message); }};
        auto saving = saver.saveTitleEdit(std::move(title));
        co_return co_await std::move(saving);
    };
    saveSources.userId = [self]() { return self ? self->signedInUserId() : std::nullopt; };
    d->saves =
        std::make_shared<WorkbenchDurableDraftSaves>(d->editor, m_scope.read(keyValueStoreProvider), saveSources);
    // The pending edits hold the saver weakly and report "not saved" once it is gone. While a save
    // runs, the locked pointer lives in the coroutine and keeps the saver alive until the answer
    // is there.
    const std::weak_ptr<WorkbenchDurableDraftSaves> saves = d->saves;
    d->pending = std::make_shared<WorkbenchPendingEdits>(
        [saves](QString title) -> QCoro::Task<bool> {
            const auto held = saves.lock();
            if (!held)
                co_return false;
            co_return co_await held->saveTitleText(std::move(title));
        },
        [saves](QString text) -> QCoro::Task<bool> {
            const auto held = saves.lock();
            if (!held)
                co_return false;
            co_return co_await held->saveScriptText(std::move(text));
        });
    const std::weak_ptr<WorkbenchDraftEditor> editor = d->editor;
    d->autosave = std::make_shared<WorkbenchDraftAutosave>(
        [editor](WorkbenchDraftKind kind, const QString& text) {
            if (const auto held = editor.lock())
                held->setProjectDraft(kind, text);
        },
        d->pending, *m_scope.read(timerSourceProvider));

    // Shares ownership of what a flush needs, so a flush that outlives the page still has its
    // autosave, drafts and saver. The one question that goes back to the page, showsProject,
    // answers false once the page is disposed or gone.
    d->flushTarget = std::make_shared<PageFlushTarget>();
    d->flushTarget->autosave = d->autosave;
    d->flushTarget->editor = d->editor;
    d->flushTarget->saves = d->saves;
    d->flushTarget->showsProject = [self]() { return self && !self->m_disposed && self->draftController() != nullptr; };
    // The scope is read when the flush starts (the page lives then); the flush holds the target.
    d->gate = std::make_shared<WorkbenchPageFlushGate>(
        [held, target = d->flushTarget]() { return flushWorkbenchPage(*held, target); });
    d->lifecycle = std::make_unique<WorkbenchLifecycleFlush>(nullptr, m_scope.read(appForegroundStateProvider), d->gate,
                                                             m_scope.read(workbenchQuitFlushesProvider));
    d->ideaPersist = std::make_unique<ScopedTimer>(*m_scope.read(timerSourceProvider));
    AppLifecycleSource* lifecycle = m_services.lifecycle;
    // Without a source from the services the page makes and owns one; one that was passed in is
    // borrowed and must outlive this use.
    if (!lifecycle) {
        d->ownLifecycle = std::make_unique<AppLifecycleSource>();
        lifecycle = d->ownLifecycle.get();
    }
    connect(lifecycle, &AppLifecycleSource::changed, this,
            [this](AppLifecycleState state) { onLifecycle(int(state)); });

    // Text that changes while the page is loading or shows an error is not taken for typing:
    // outside the ready phase nothing reaches the autosave or the local draft. The script field
    // below keeps the same rule.
    connect(m_ideaField, &DraftTextController::edited, this, [this](const QString& text) {
        if (m_phase != Phase::ready || d->autosaveDisposed)
            return;
        d->autosave->onIdeaEdited(text);
        persistLocalDraftLater();
    });
    connect(m_scriptField, &DraftTextController::edited, this, [this](const QString& text) {
        if (m_phase != Phase::ready || d->autosaveDisposed)
            return;
        d->autosave->onScriptEdited(text);
        persistLocalDraftLater();
    });

    d->route = listenTo(m_scope, workbenchRouteScopeProvider, [this]() { scheduleRefresh(); });
    d->user = listenTo(m_scope, workbenchUserIdProvider, [this]() { scheduleRefresh(); });
    // The provider can hand out another holder, so the connection to the holder's own signal is
    // moved before the refresh is queued.
    d->activeSession = listenTo(m_scope, activeWorkbenchSessionProvider, [this]() {
        followActiveSession();
        scheduleRefresh();
    });
    followActiveSession();
    // The first refresh runs inside the constructor, where nobody can be connected to the page's
    // signals yet. Whoever creates the page has to read phase() once and follow the signals from
    // then on.
    refresh();
}

WorkbenchPage::~WorkbenchPage() {
    dispose();
}

QString WorkbenchPage::pageKey() const {
    WorkbenchRouteData route;
    if (m_sessionProjectId >= 1)
        route.projectId = m_sessionProjectId;
    return route.pageKey();
}

QString WorkbenchPage::phase() const {
    switch (m_phase) {
    case Phase::inactive:
        return QStringLiteral("inactive");
    case Phase::loading:
        return QStringLiteral("loading");
    case Phase::error:
        return QStringLiteral("error");
    case Phase::ready:
        break;
    }
    return QStringLiteral("ready");
}

// Unlike controller(), this ignores the phase, so a flush started while the page leaves still
// finds its drafts. The page holds the controller weakly and the returned pointer keeps nothing
// alive: use it at once and do not store it.
WorkbenchController* WorkbenchPage::draftController() const {
    if (m_disposed)
        return nullptr;
    const auto bound = d->bound.lock();
    return bound && !bound->isDisposed() ? bound.get() : nullptr;
}

WorkbenchController* WorkbenchPage::controller() const {
    if (m_phase != Phase::ready)
        return nullptr;
    const auto bound = d->bound.lock();
    return bound.get();
}

int WorkbenchPage::currentStep() const {
    return workbenchStepNumber(m_body.shownStep());
}

// An id of blanks counts as signed out, and blanks around an id are cut, so " 42 " and "42" give
// the same takeover key.
std::optional<QString> WorkbenchPage::signedInUserId() const {
    const std::optional<QString> userId = m_scope.read(workbenchUserIdProvider);
    if (!userId || userId->trimmed().isEmpty())
        return std::nullopt;
    return userId->trimmed();
}

void WorkbenchPage::scheduleRefresh() {
    if (m_disposed || m_refreshPosted)
        return;
    // Several changes in one turn of the event loop end in one refresh. The flag is cleared before
    // refresh() runs, so a change raised during the refresh queues another instead of being lost.
    // With the page as context, Qt drops the queued call when the page is destroyed.
    m_refreshPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            m_refreshPosted = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void WorkbenchPage::setView(Phase phase, const QString& loadingText, const QString& errorText, Retry retry) {
    // Compared before m_phase is overwritten. Going from loading to ready emits both signals;
    // going from one loading text to another emits viewChanged alone; setting the same view again
    // emits nothing.
    const bool controllerMoved = (phase == Phase::ready) != (m_phase == Phase::ready);
    if (phase == m_phase && loadingText == m_loadingText && errorText == m_errorText && retry == m_retry)
        return;
    m_phase = phase;
    m_loadingText = loadingText;
    m_errorText = errorText;
    m_retry = retry;
    // Has to follow the assignments, since it decides by the new phase and retry target, and runs
    // before the signals so that listeners find the page settled.
    followReachability();
    emit viewChanged();
    if (controllerMoved)
        emit controllerChanged();
}

void WorkbenchPage::followReachability() {
    QPointer<WorkbenchPage> self(this);
    // Armed just for an error that has a retry target. The callback checks the phase again,
    // because the page may have left the error by the time the service is back.
    reloadWhenServiceReturns(d->reloadWhenReachable, m_scope,
                             !m_disposed && m_phase == Phase::error && m_retry != Retry::none, [self] {
                                 if (self && !self->m_disposed && self->m_phase == Phase::error)
                                     self->retry();
                             });
}

void WorkbenchPage::showInactive() {
    setView(Phase::inactive, {}, {}, Retry::none);
}
void WorkbenchPage::showLoading(const QString& text) {
    setView(Phase::loading, text, {}, Retry::none);
}
void WorkbenchPage::showError(const QString& text, Retry retry) {
    setView(Phase::error, {}, text, retry);
}

// Runs from the top at each trigger and keeps no position between runs: each check that fails sets
// its view and returns, and the listener of that stage brings the next run. It can therefore be
// called at any time, also when nothing changed.
void WorkbenchPage::refresh() {
    if (m_disposed)
        return;
    // Kept alive out of sight while the shell shows another location: nothing is built.
    if (!isWorkbenchRouteActive(m_scope)) {
        // Left for another location (another project, another tab): what was typed is saved or kept on the way out,
        // as when leaving for home.
        if (m_phase == Phase::ready)
            runDetached(QStringLiteral("page.leave_flush"), requestPageFlush());
        // Comes after the flush request, which depends on the phase still being ready. Once the
        // phase is inactive, further refreshes of the hidden page start no second flush.
        showInactive();
        return;
    }
    if (m_sessionProjectId >= 1) {
        const std::optional<QString> userId = signedInUserId();
        if (!userId) {
            // Forgetting the key along with the subscription makes a later sign-in listen again,
            // even when the same user returns.
            d->takeover.close();
            d->takeoverKey.reset();
            showError(routeIncompleteText, Retry::none);
            return;
        }
        const WorkbenchTakeoverKey key{*userId, m_sessionProjectId};
        // An empty key differs from any key, so the first run subscribes as well. Later runs
        // subscribe again when another user signs in, as the project id alone does not identify a
        // takeover.
        if (d->takeoverKey != key) {
            d->takeoverKey = key;
            d->takeover = listenTo(m_scope, workbenchSessionTakeoverProvider(key), [this]() { scheduleRefresh(); });
        }
        const AsyncValue<WorkbenchOpenOutcome> takeover = m_scope.read(workbenchSessionTakeoverProvider(key));
        if (takeover.isLoading()) {
            showLoading(takeoverLoadingText);
            return;
        }
        if (takeover.hasError()) {
            logEvent(QStringLiteral("page.takeover.failed"),
                     {{QStringLiteral("projectId"), m_sessionProjectId},
                      {QStringLiteral("error"), describeException(takeover.error)}});
            showError(takeoverErrorText, Retry::takeover);
            return;
        }
        const WorkbenchOpenOutcome& outcome = *takeover.value;
        // A takeover can complete without an exception and still not open the project. Just
        // "opened" goes on to hydration; the fallback offers no retry, while a failed or
        // superseded one can be tried again.
        switch (outcome.variant()) {
        case WorkbenchOpenOutcome::Variant::opened:
            break;
        case WorkbenchOpenOutcome::Variant::draftFallback:
            showError(invalidProjectText, Retry::none);
            return;
        case WorkbenchOpenOutcome::Variant::failed:
            showError(outcome.failure() ? outcome.failure()->userMessage() : userFacingMessages::generic,
                      Retry::takeover);
            return;
        case WorkbenchOpenOutcome::Variant::superseded:
            showError(supersededText, Retry::takeover);
            return;
        }
    }

    // Hydration is not touched before the takeover has opened the project; a page without a
    // project gets here at once. The flag keeps later refreshes from subscribing again.
    if (!d->hydrationListening) {
        d->hydrationListening = true;
        d->hydration =
            listenTo(m_scope, workbenchControllerHydrationProvider(controllerKey()), [this]() { scheduleRefresh(); });
    }
    const AsyncValue<WorkbenchHydrated> hydration = m_scope.read(workbenchControllerHydrationProvider(controllerKey()));
    if (hydration.isLoading()) {
        showLoading(hydrationLoadingText);
        return;
    }
    if (hydration.hasError()) {
        const std::optional<AppFailure> invalid = invalidProjectFailureOf(hydration.error);
        if (invalid) {
            // Refreshes keep arriving while the error shows, and the flag lets one recovery start.
            // It is posted instead of run here because it can end in a navigation, which should
            // not happen in the middle of a refresh.
            if (!m_recovering) {
                m_recovering = true;
                QPointer<WorkbenchPage> self(this);
                const std::exception_ptr cause = hydration.error;
                m_scope.read(uiDispatcherProvider)->post([self, cause]() {
                    if (self)
                        runDetached(QStringLiteral("page.recover_invalid_project"), recoverInvalidProject(self, cause));
                });
            }
            showError(invalidProjectText, Retry::none);
            return;
        }
        showError(workbenchHydrationErrorMessage(hydration.error), Retry::hydration);
        return;
    }
    const auto controller = m_scope.read(workbenchControllerProvider(controllerKey()));
    // Checked before binding, because showReady() reads the header from this store without a test
    // of its own.
    if (!controller->projectionStore()) {
        showError(workbenchHydrationErrorMessage(std::make_exception_ptr(
                      StateError(QStringLiteral("Workbench projection store is not initialized")))),
                  Retry::hydration);
        return;
    }
    // Has to be worked out before bindController(), which stores the controller in d->bound and
    // would make this false each time. It keeps the export from being resumed at every refresh.
    const bool newController = d->bound.lock() != controller;
    bindController(controller);
    showReady();
    // An export the service still runs for the project comes back with its overlay and wait.
    if (newController && controller->stateProjectId()) {
        // A composition without the export member (or its quote runner) has no export to bring back.
        std::shared_ptr<WorkbenchExportMember> exports;
        try {
            exports = controller->exportController();
        } catch (const std::exception& error) {
            logEvent(QStringLiteral("page.resume_export.unavailable"),
                     {{QStringLiteral("error"), QString::fromUtf8(error.what())}});
        }
        if (exports)
            runDetached(QStringLiteral("page.resume_export"), exports->resumeActiveExport());
    }
    // After the page shows the controller: the draft editor behind the restore reads the page's projection. The
    // texts a restart left unsaved are made pending again (so that they are saved) by the first page of the
    // hydration only, and only while their drafts still hold them.
    const WorkbenchHydrated& hydrated = *hydration.value;
    // take() hands the texts out once, so the phase and the autosave are checked first: a page
    // that cannot use them must not consume them.
    if (hydrated.restoredTexts && m_phase == Phase::ready && !d->autosaveDisposed) {
        const std::optional<WorkbenchUnsavedTexts> restored = hydrated.restoredTexts->take();
        if (restored) {
            const std::shared_ptr<WorkbenchDraftEditor> editor = d->editor;
            d->autosave->restoreUnsavedTexts(*restored, [editor](WorkbenchDraftKind kind) -> std::optional<QString> {
                const auto registry = editor->currentRegistry();
                const WorkbenchDraftKey key = editor->keyOf(kind);
                // Without a live registry and a seeded draft there is no current text to compare
                // with, and the callback answers none.
                if (registry->isDisposed() || !registry->isSeeded(key))
                    return std::nullopt;
                return registry->valueOf(key).text;
            });
        }
    }
}

// Each refresh that gets this far calls this, and the same controller returns at once. For another
// one, what hangs on the old controller is cut off first, so that its late signals cannot reach
// the page; then commands, title autosave and notices are made anew on the new one.
void WorkbenchPage::bindController(const std::shared_ptr<WorkbenchController>& controller) {
    if (d->bound.lock() == controller)
        return;
    QObject::disconnect(d->published);
    d->notice.reset();
    d->header.close();
    d->draftChanges.remove();
    d->draftScope.reset();
    d->bound = controller;
    m_body.reset();

    WorkbenchProjectCommandsServices commandServices;
    commandServices.repository = m_scope.read(workbenchProjectRepositoryProvider);
    Scope* held = &m_scope;
    commandServices.commandQueue = [held]() { return held->read(workbenchCommandQueueProvider); };
    // Creating a project from a draft also moves the draft session over to it, and the command can
    // wait for that. Without an installed promotion the step is empty.
    commandServices.projectCreated = [held](CreatedProjectRef created) -> QCoro::Task<> {
        const PromoteDraftSession promote = held->read(promoteDraftSessionProvider);
        if (promote)
            co_await promote(created.projectId, created.projectVersion);
    };
    commandServices.newIdempotencyKey = [held]() { return held->read(idSourceProvider)->nextId(); };
    d->commands = std::make_shared<WorkbenchProjectCommands>(controller.get(), commandServices);
    WorkbenchTitleAutosave::Services titleServices;
    titleServices.commands = d->commands;
    titleServices.repository = commandServices.repository;
    titleServices.commandQueue = commandServices.commandQueue;
    titleServices.syncActiveSession = [held](qint64 projectId, QString title) {
        return syncActiveSessionFromPage(*held, projectId, std::move(title));
    };
    d->titleAutosave = std::make_shared<WorkbenchTitleAutosave>(controller.get(), titleServices);
    d->notice = std::make_unique<WorkbenchNoticeReaction>(
        controller.get(),
        [](const QString& notice) {
            showAppToast(nullptr, AppToastMessage{workbenchNoticeTone(notice), notice});
        },
        *m_scope.read(uiDispatcherProvider));
    // A draft project's local draft follows every published state, debounced by the writer.
    d->published = connect(controller.get(), &WorkbenchController::projectionPublished, this,
                           [this](const WorkbenchProjectionPtr&, const WorkbenchProjectionPtr& next) {
                               persistLocalDraftLater();
                               if (next)
                                   persistShotDraftsLater(next->state);
                               scheduleRefresh();
                           });
    d->lastShotDrafts = WorkbenchDraftEditor::unsavedStoryboardDrafts(controller->state());
    d->header = listenTo(m_scope, workbenchHeaderProjectionProvider(controllerKey()), [this]() { scheduleRefresh(); });
    // On a first bind the phase is not ready yet and controller() still gives null; setView()
    // emits the signal again when it turns ready. When the controller is replaced on a ready page,
    // this is the emission that tells listeners.
    emit controllerChanged();
}

// Needs a bound, living controller with a projection store; refresh() holds it during the call. On
// a first show the drafts are seeded before the phase turns ready, so an edit signal raised
// meanwhile is not taken for typing. The context is normalised after the phase is set, because its
// sources answer only for a ready page. The step signal goes last, when the view is already up to
// date.
void WorkbenchPage::showReady() {
    const auto controller = d->bound.lock();
    seedAndFollowDrafts();
    watchTaskReferences();
    checkPendingImport();
    const WorkbenchHeaderProjection header = controller->projectionStore()->header();
    const bool stepsMoved = m_body.show(header.currentStep);
    setView(Phase::ready, {}, {}, Retry::none);
    normaliseContext();
    if (stepsMoved)
        emit stepsChanged();
}

void WorkbenchPage::followActiveSession() {
    // Dropped even if no new holder follows, so the page never stays connected to a holder it no
    // longer uses, nor twice to the same one.
    QObject::disconnect(d->activeSessionState);
    const std::shared_ptr<ActiveWorkbenchSessionHolder> holder = m_scope.read(activeWorkbenchSessionProvider);
    if (!holder)
        return;
    d->activeSessionState = connect(holder.get(), &ActiveWorkbenchSessionHolder::stateChanged, this, [this]() {
        if (m_phase == Phase::ready && !m_disposed)
            watchTaskReferences();
    });
}

void WorkbenchPage::watchTaskReferences() {
    if (m_sessionProjectId < 1)
        return;
    const auto holder = m_scope.read(activeWorkbenchSessionProvider);
    const std::optional<WorkbenchActiveSession> session = holder ? holder->state() : std::nullopt;
    // The active session can already belong to another project while this page is still alive; its
    // tasks are not this page's to recover.
    if (!session || session->projectId() != m_sessionProjectId)
        return;
    // A paid submission of the project whose answer never came is settled by recovery's read of the project's
    // unfinished tasks, references or not.
    const std::shared_ptr<PaidSubmission> paid = m_scope.read(paidSubmissionProvider);
    if (session->taskRefs().empty() && !(paid && paid->keepsFor(m_sessionProjectId)))
        return;
    const TaskRecoveryKey key{*session};
    // This runs at each ready refresh and each session change. The same key keeps the tracker's
    // subscription; a different one replaces it below.
    if (d->trackerKey && *d->trackerKey == key)
        return;
    d->trackerKey = key;
    // Watching the tracker starts its recovery run; the run is the tracker's own business from then on.
    d->tracker = listenTo(m_scope, taskReferenceTrackerProvider(key), []() {});
}

void WorkbenchPage::checkPendingImport() {
    if (m_sessionProjectId < 1 || m_importRunning || !m_services.hasPendingUpload ||
        !m_services.hasPendingUpload(m_sessionProjectId))
        return;
    // Set before the work is posted: the refreshes that come before the post runs would otherwise
    // each start an import of the same file.
    m_importRunning = true;
    ++m_importsStarted;
    QPointer<WorkbenchPage> self(this);
    m_scope.read(uiDispatcherProvider)->post([self]() {
        if (self)
            runDetached(QStringLiteral("page.import_pending_script"), importPendingFile(self));
    });
}

// Takes a guarded pointer because the page can be destroyed while the upload runs. After the wait
// the pointer is tested again before the page is touched, and the project id is copied beforehand
// so that a failure can still be logged.
QCoro::Task<> WorkbenchPage::importPendingFile(QPointer<WorkbenchPage> page) {
    if (!page)
        co_return;
    if (page->m_disposed || !page->m_services.takePendingUpload) {
        page->m_importRunning = false;
        co_return;
    }
    const qint64 projectId = page->m_sessionProjectId;
    const std::optional<WorkbenchPagePendingUpload> file = page->m_services.takePendingUpload(projectId);
    const std::shared_ptr<WorkbenchController> controller = page->d->bound.lock();
    if (file && page->m_phase == Phase::ready && controller && page->m_services.uploadScriptFile) {
        try {
            auto uploading = page->m_services.uploadScriptFile(controller, *file);
            co_await std::move(uploading);
        } catch (...) {
            logEvent(QStringLiteral("page.import_pending_script.failed"),
                     {{QStringLiteral("projectId"), projectId},
                      {QStringLiteral("error"), describeException(std::current_exception())}});
        }
    }
    if (page)
        page->m_importRunning = false;
}

void WorkbenchPage::normaliseContext() {
    if (!WorkbenchPageBody::normalisesContext(m_body.shownStep()))
        return;
    // Made when a step that takes part is first shown: the catalogue is read from then on.
    if (!d->normalisation) {
        QPointer<WorkbenchPage> self(this);
        // Asked when the normalisation needs it, not when it is made: by then the page may have
        // gone, left the ready phase or moved to a step that takes no part.
        const auto takesPart = [self]() {
            return self && !self->m_disposed && self->m_phase == Phase::ready &&
                   WorkbenchPageBody::normalisesContext(self->m_body.shownStep());
        };
        WorkbenchModelOptionsNormalisation::Sources sources;
        sources.controller = [self]() -> WorkbenchController* { return self ? self->d->bound.lock().get() : nullptr; };
        sources.stepTakesPart = takesPart;
        // The step's controls show the catalogue too: built again once it is new to this page, even when the
        // project's context already holds what it offers and nothing is published.
        sources.catalogueChanged = [self, takesPart]() {
            if (takesPart())
                self->scheduleRefresh();
        };
        d->normalisation = std::make_unique<WorkbenchModelOptionsNormalisation>(
            m_scope, *m_scope.read(uiDispatcherProvider), std::move(sources));
    }
    // Called on each ready show, not just the first, so that a changed project context is looked
    // at again.
    d->normalisation->onBuild();
}

void WorkbenchPage::onLifecycle(int state) {
    // The disposed check has to come first, since dispose() releases d->lifecycle. A page out of
    // sight needs nothing here: its texts were flushed when refresh() saw it leave.
    if (m_disposed || !isWorkbenchRouteActive(m_scope))
        return;
    d->lifecycle->handle(AppLifecycleState(state));
}

void WorkbenchPage::retry() {
    if (m_disposed)
        return;
    // Copied now, because another refresh may change m_retry before the posted call runs. Only the
    // stage that failed is invalidated: a hydration retry keeps the opened takeover and drops the
    // controller. With no target the page just refreshes.
    const Retry target = m_retry;
    QPointer<WorkbenchPage> self(this);
    m_scope.read(uiDispatcherProvider)->post([self, target]() {
        if (!self || self->m_disposed)
            return;
        if (target == Retry::takeover && self->d->takeoverKey)
            self->m_scope.invalidate(workbenchSessionTakeoverProvider(*self->d->takeoverKey));
        else if (target == Retry::hydration)
            self->m_scope.invalidate(workbenchControllerProvider(self->controllerKey()));
        self->refresh();
    });
}

QCoro::Task<> WorkbenchPage::recoverInvalidProject(QPointer<WorkbenchPage> page, std::exception_ptr cause) {
    if (!page || page->m_disposed)
        co_return;
    const std::optional<QString> userId = page->signedInUserId();
    // Worked out again from the cause, as the session controller wants the failure itself and not
    // the exception around it.
    const std::optional<AppFailure> failure = invalidProjectFailureOf(cause);
    if (!userId || !failure)
        co_return;
    const auto sessions = page->m_scope.read(workbenchSessionControllerProvider);
    auto recovering = sessions->recoverInvalidProject(*userId, *failure, page->m_sessionProjectId);
    const WorkbenchOpenOutcome outcome = co_await std::move(recovering);
    // The page may have been closed during the wait. Any outcome but the draft fallback leaves it
    // where it is, with the invalid project error showing.
    if (!page || page->m_disposed || !outcome.isDraftFallback())
        co_return;
    const auto navigator = page->m_scope.read(appNavigatorProvider);
    if (navigator)
        navigator->go(QStringLiteral("/"));
}

// Can be called before the destructor, which then finds the flag set and returns.
void WorkbenchPage::dispose() {
    if (m_disposed)
        return;
    // Set first, so that calls still queued or triggered by the teardown below stop at their own
    // checks and draftController() gives null.
    m_disposed = true;
    d->reloadWhenReachable.disarm();
    clearAppToasts();
    d->gate->dispose();
    if (!d->autosaveDisposed) {
        // Kept as a flag of its own because the field handlers and the restore of unsaved texts
        // ask it before they use the autosave. The flush target is not released here; a flush
        // under way still holds it.
        d->autosaveDisposed = true;
        d->autosave->dispose();
    }
    d->ideaPersist->stop();
    d->lifecycle.reset();
    d->ownLifecycle.reset();
    QObject::disconnect(d->published);
    d->notice.reset();
    d->draftChanges.remove();
    d->route.close();
    d->user.close();
    d->activeSession.close();
    QObject::disconnect(d->activeSessionState);
    d->takeover.close();
    d->hydration.close();
    d->header.close();
    d->tracker.close();
    // The subscriptions are closed by hand above, since the parts they belong to live on until the
    // page itself is destroyed.
    d->normalisation.reset();
}

} // namespace mz
