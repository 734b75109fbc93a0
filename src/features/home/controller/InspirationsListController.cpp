#include "features/home/controller/InspirationsListController.h"

#include "features/home/data/InspirationProviders.h"
#include "features/home/data/InspirationRepository.h"

#include "core/async/Detached.h"
#include "core/async/UiDispatcher.h"
#include "core/scope/FollowState.h"
#include "core/scope/PlatformProviders.h"

namespace mz {

InspirationsListController::InspirationsListController(std::shared_ptr<InspirationRepository> repository,
                                                       QObject* parent)
    : QObject(parent), m_repository(std::move(repository)) {}

InspirationsListController::~InspirationsListController() = default;

void InspirationsListController::publish(InspirationListState state) {
    m_state = std::move(state);
    emit stateChanged();
}

QCoro::Task<> InspirationsListController::refresh() {
    m_initialRefreshPending = false;
    QPointer<InspirationsListController> self(this);
    return m_refresh.run([self]() { return load(self); });
}

void InspirationsListController::scheduleInitialRefresh(UiDispatcher& dispatcher) {
    m_initialRefreshPending = true;
    QPointer<InspirationsListController> self(this);
    dispatcher.post([self]() {
        if (!self || self->m_disposed || !self->m_initialRefreshPending)
            return;
        self->m_initialRefreshPending = false;
        runDetached(QStringLiteral("inspirations_list.initial_refresh"), self->refresh());
    });
}

void InspirationsListController::dispose() {
    m_disposed = true;
    m_initialRefreshPending = false;
    ++m_generation;
    m_refresh.reset();
}

QCoro::Task<> InspirationsListController::load(QPointer<InspirationsListController> self) {
    if (!self || self->m_disposed)
        co_return;
    const quint64 generation = ++self->m_generation;
    std::optional<QList<InspirationWork>> shown;
    if (self->m_state.isData())
        shown = self->m_state.value;
    auto repository = self->m_repository;
    auto request = repository->fetchInspirations();
    Result<QList<InspirationWork>> result = co_await std::move(request);
    if (!self || self->m_disposed || self->m_generation != generation)
        co_return;
    if (result.isSuccess())
        self->publish(InspirationListState::data(std::move(result).value()));
    else
        self->publish(InspirationListState::error(result.failure().userMessage(), shown));
}

const Provider<std::shared_ptr<InspirationsListController>> inspirationsListControllerProvider{
    "inspirationsListControllerProvider", [](Ref& ref) {
        auto controller = std::make_shared<InspirationsListController>(ref.watch(inspirationRepositoryProvider));
        std::weak_ptr<InspirationsListController> weak = controller;
        ref.onDispose([weak]() {
            if (auto c = weak.lock())
                c->dispose();
        });
        controller->scheduleInitialRefresh(*ref.read(uiDispatcherProvider));
        return controller;
    }};

const Provider<InspirationListState> inspirationsListStateProvider{
    "inspirationsListStateProvider", [](Ref& ref) {
        auto controller = ref.watch(inspirationsListControllerProvider);
        return followState(ref, controller.get(), &InspirationsListController::stateChanged);
    }};

} // namespace mz
