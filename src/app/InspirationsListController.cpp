/*
 * Gives the provider a default controller whose refresh completes immediately, so callers can
 * await it without a null check.
 */
#include "InspirationsListController.h"

namespace mz {

InspirationsListController::~InspirationsListController() = default;

namespace {
class PlaceholderInspirationsListController final : public InspirationsListController {
public:
    // The co_return makes this empty body a coroutine that yields a finished task.
    QCoro::Task<> refresh() override { co_return; }
};
} // namespace

const Provider<std::shared_ptr<InspirationsListController>> inspirationsListControllerProvider{
    "inspirationsListControllerProvider", [](Ref&) -> std::shared_ptr<InspirationsListController> {
        return std::make_shared<PlaceholderInspirationsListController>();
    }};

} // namespace mz
