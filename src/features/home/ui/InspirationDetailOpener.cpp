/*
 * Leads from a press to an open detail dialog, and from the dialog's fork button to the new
 * project's page. openInspirationDetailByRef loads the work and passes it to
 * openInspirationDetailDialog, which builds the view model with its services and hands it to the
 * host. The fork action set there goes through the login gate into forkInspirationAndOpen. Screens
 * and dialogs are held as QPointers across the waits, so one that was destroyed reads as null and
 * the step that needed it is skipped.
 */
#include "features/home/ui/InspirationDetailOpener.h"

#include "features/home/controller/InspirationForkCoordinator.h"
#include "features/home/data/InspirationProviders.h"
#include "features/home/data/InspirationRepository.h"
#include "features/home/ui/InspirationDetailHost.h"
#include "features/home/ui/InspirationDetailViewModel.h"

#include "core/config/CapabilityGate.h"
#include "core/result/Exceptions.h"
#include "core/routing/AppNavigator.h"
#include "core/scope/PlatformProviders.h"
#include "design/AppToastQueue.h"
#include "features/account/api/AuthSessionView.h"
#include "features/account/api/RequireLogin.h"
#include "features/workbench/widgets/video/VideoPlayback.h"

#include <QUrl>

namespace mz {

namespace {

// The repository is a shared pointer taken by value, so the coroutine keeps it alive while the
// request runs. A refused token and an unusable address both end as an Exception carrying text for
// the user.
QCoro::Task<InspirationPlaybackSource> detailPlaybackSource(std::shared_ptr<InspirationRepository> repository,
                                                            InspirationWorkRef workRef, qint64 episodeId) {
    auto request = repository->issuePlayToken(workRef, episodeId);
    Result<InspirationPlayToken> token = co_await std::move(request);
    if (token.isFailure())
        throw Exception(token.failure().userMessage());
    // Only a web address reaches the player.
    const QUrl url(token.value().url.trimmed());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw Exception(QStringLiteral("视频暂时无法播放，请稍后重试"));
    co_return InspirationPlaybackSource{token.value().url.trimmed(), token.value().expiresAt};
}

// The presses that open a detail, counted for the whole run: only the newest may open its dialog.
const Provider<std::shared_ptr<quint64>> inspirationDetailPressesProvider{
    "inspirationDetailPressesProvider", [](Ref&) { return std::make_shared<quint64>(0); }};

QCoro::Task<> forkBehindLogin(Scope* scope, QPointer<InspirationDetailViewModel> dialog, QPointer<QObject> page,
                              QString workKey) {
    auto action = [scope, dialog, page, workKey]() { return forkInspirationAndOpen(*scope, dialog, page, workKey); };
    // A named local lives in the coroutine's frame, so the action lasts as long as the gate is
    // waiting.
    LoginGatedAction gated(action);
    auto gate = requireLogin(*scope, page.data(), gated);
    co_await std::move(gate);
}

} // namespace

quint64 noteInspirationDetailPress(Scope& scope) {
    // The counter starts at 0, so the first press is 1. It stops being the newest as soon as press
    // 2 is counted, whether or not that one ever opens a dialog.
    return ++*scope.read(inspirationDetailPressesProvider);
}

bool isNewestInspirationDetailPress(Scope& scope, quint64 press) {
    return *scope.read(inspirationDetailPressesProvider) == press;
}

QCoro::Task<> openInspirationDetailByRef(Scope& scope, QObject* context, InspirationWorkRef workRef) {
    return openInspirationDetailByRef(scope, context, workRef, scope.read(inspirationWorkDetailProvider));
}

QCoro::Task<> openInspirationDetailByRef(Scope& scope, QObject* context, InspirationWorkRef workRef,
                                         InspirationWorkDetailLoader loader) {
    Scope* s = &scope;
    QPointer<QObject> screen(context);
    // Counted before the request starts, so the order of the presses decides and not that of the
    // answers. If press 1 answers after press 2 was made, it finds the counter at 2 and ends.
    const quint64 press = noteInspirationDetailPress(scope);
    auto request = loader(workRef);
    Result<InspirationWork> result = co_await std::move(request);
    // Stands before the failure branch, so an overtaken press shows no error toast either.
    if (!screen || s->isDisposed() || !isNewestInspirationDetailPress(*s, press))
        co_return;
    if (result.isFailure()) {
        const AppToastPresenter toast = s->read(appToastPresenterProvider);
        toast(screen, AppToastMessage{AppFeedbackTone::error, result.failure().userMessage()});
        co_return;
    }
    auto opening = openInspirationDetailDialog(*s, screen, std::move(result).value());
    co_await std::move(opening);
}

QCoro::Task<> openInspirationDetailDialog(Scope& scope, QObject* context, InspirationWork work) {
    Scope* s = &scope;
    QPointer<QObject> page(context);
    // Decided once, when the dialog opens: without both conditions the view gets no fork action
    // and no isForking. The capability is asked again when a fork is pressed.
    const bool forkAllowed = work.forkable && scope.read(capabilityGateProvider).canForkInspiration();
    auto repository = scope.read(inspirationRepositoryProvider);
    InspirationDetailViewModel::Services services;
    // Copied out first, because work is moved into the view model below while the reference is
    // still needed for the playback service and the work key.
    const InspirationWorkRef ref = work.workRef;
    services.playbackSource = [repository, ref](qint64 episodeId) {
        return detailPlaybackSource(repository, ref, episodeId);
    };
    services.createVideo = scope.read(videoControllerFactoryProvider);
    services.clock = scope.read(clockProvider);
    services.timers = scope.read(timerSourceProvider);
    services.scope = &scope;
    std::shared_ptr<InspirationForkCoordinator> coordinator;
    const QString workKey = ref.toString();
    if (forkAllowed) {
        coordinator = scope.read(inspirationForkStateProvider);
        // The view's callback holds the coordinator weakly and so does not prolong its life; once
        // it is gone, the work reads as not forking.
        std::weak_ptr<InspirationForkCoordinator> weak = coordinator;
        services.isForking = [weak, workKey]() {
            auto c = weak.lock();
            return c && c->isPending(workKey);
        };
    }
    auto* view = new InspirationDetailViewModel(std::move(work), std::move(services));
    QPointer<InspirationDetailViewModel> dialog(view);
    if (coordinator) {
        // With the view as the receiver, the connection ends when the view is destroyed.
        view->connect(coordinator.get(), &InspirationForkCoordinator::pendingKeysChanged, view,
                      &InspirationDetailViewModel::refreshForking);
        // Set after construction: the action needs the dialog it belongs to.
        view->setForkAction([s, dialog, page, workKey]() {
            runDetached(QStringLiteral("inspiration_detail.fork"), forkBehindLogin(s, dialog, page, workKey));
        });
    }
    auto host = scope.read(inspirationDetailHostProvider);
    // The view has no parent until show takes it over. The task completes when the dialog closes,
    // and the locals here, the host among them, live until then.
    auto showing = host->show(view);
    co_await std::move(showing);
}

QCoro::Task<> forkInspirationAndOpen(Scope& scope, QPointer<InspirationDetailViewModel> dialog, QPointer<QObject> page,
                                     QString workKey) {
    if (!scope.read(capabilityGateProvider).canForkInspiration())
        co_return;
    // Remembered from before the fork, so that a sign-out or a change of account during the wait
    // shows up in the comparison below.
    const std::optional<SessionIdentity> identity = scope.read(sessionIdentityProvider);
    auto host = scope.read(inspirationDetailHostProvider);
    if (!identity || !dialog || !page || host->view() != dialog)
        co_return;
    auto navigator = scope.read(appNavigatorProvider);
    // Built before the fork begins, so that the location it records is that of the press and no
    // move during the fork is missed.
    InspirationForkNavigationGuard guard(navigator);
    Scope* s = &scope;
    auto coordinator = scope.read(inspirationForkStateProvider);
    const InspirationForkBeginResult begun = coordinator->begin(workKey);
    if (!begun.started)
        co_return;
    // A cancelled outcome matches neither branch at the end, so it closes nothing and shows
    // nothing.
    InspirationForkOutcome outcome = InspirationForkCancelled{};
    try {
        const SharedFuture<InspirationForkOutcome> future = begun.outcome;
        outcome = co_await future;
    } catch (...) {
        qWarning("Inspiration: an error while completing inspiration fork navigation");
        co_return;
    }
    if (s->isDisposed())
        co_return;
    // Worked out once after the wait and used for both outcomes: if anything changed meanwhile, a
    // failure stays silent and a finished project is not opened.
    const bool holds = dialog && page && host->view() == dialog && !guard.navigatedAway() &&
                       navigator->currentLocation() == guard.location() && s->read(sessionIdentityProvider) == identity;
    if (const auto* failure = std::get_if<AppFailure>(&outcome)) {
        if (holds) {
            const AppToastPresenter toast = s->read(appToastPresenterProvider);
            // An answer that never arrived is no failure: the service may have made the project.
            if (isUnsettledSubmission(*failure))
                toast(dialog, AppToastMessage{AppFeedbackTone::info, inspirationForkConfirming});
            else
                toast(dialog, AppToastMessage{AppFeedbackTone::error, failure->userMessage()});
        }
    } else if (const auto* project = std::get_if<ForkedProject>(&outcome)) {
        if (holds) {
            // The project id comes from the outcome held in this frame, so closing the dialog
            // first loses nothing that the navigation needs.
            host->closeView(dialog);
            navigator->go(QStringLiteral("/mv-maker?project-id=") + QString::number(project->id));
        }
    }
}

// The location is read through m_navigator, as the parameter has already been moved from; this
// relies on m_navigator being declared before m_location. The signal is looked up by name at run
// time, so any navigator that is a QObject with locationChanged() is followed.
InspirationForkNavigationGuard::InspirationForkNavigationGuard(std::shared_ptr<AppNavigator> navigator, QObject* parent)
    : QObject(parent), m_navigator(std::move(navigator)), m_location(m_navigator->currentLocation()) {
    // The app's router announces its moves; a navigator that does not is only compared at the end.
    if (auto* router = dynamic_cast<QObject*>(m_navigator.get());
        router && router->metaObject()->indexOfSignal("locationChanged()") >= 0)
        connect(router, SIGNAL(locationChanged()), this, SLOT(noteMove()));
}

void InspirationForkNavigationGuard::noteMove() {
    // An announcement that leaves the location as it was does not count as a move.
    if (m_navigator->currentLocation() != m_location)
        m_navigatedAway = true;
}

} // namespace mz
