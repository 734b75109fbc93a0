/*
 * Serves an always empty list of dramas: the first reload turns the state into empty data, and
 * later ones change nothing.
 */
#include "features/account/profile/PlaceholderMyDramasController.h"

namespace mz {

QCoro::Task<> PlaceholderMyDramasController::refresh() {
    return reload(std::nullopt, std::nullopt);
}

QCoro::Task<> PlaceholderMyDramasController::reload(std::optional<QString>, std::optional<QString>) {
    // The signal is sent only when the state really changes, so repeated reloads stay silent.
    if (!m_state.isData()) {
        m_state = LoadState<MyDramaProjects>::data({});
        emit stateChanged();
    }
    co_return;
}

QCoro::Task<> PlaceholderMyDramasController::loadMore() {
    co_return;
}

const Provider<std::shared_ptr<MyDramasController>> myDramasControllerProvider{
    "myDramasControllerProvider",
    [](Ref&) -> std::shared_ptr<MyDramasController> { return std::make_shared<PlaceholderMyDramasController>(); }};

} // namespace mz
