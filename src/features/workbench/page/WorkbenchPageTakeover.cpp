#include "WorkbenchPageTakeover.h"

#include "features/workbench/core/session/WorkbenchSessionController.h"

#include <QHash>

namespace mz {

size_t qHash(const WorkbenchTakeoverKey& key, size_t seed) {
    return qHashMulti(seed, key.userId, key.projectId);
}

const ProviderFamily<AsyncValue<WorkbenchOpenOutcome>, WorkbenchTakeoverKey> workbenchSessionTakeoverProvider =
    makeAsyncFamily<WorkbenchOpenOutcome, WorkbenchTakeoverKey>(
        "workbenchSessionTakeoverProvider",
        [](Ref& ref, const WorkbenchTakeoverKey& key) -> QCoro::Task<WorkbenchOpenOutcome> {
            const std::shared_ptr<WorkbenchSessionController> controller =
                ref.watch(workbenchSessionControllerProvider);
            auto takingOver = controller->takeOver(key.userId, key.projectId);
            co_return co_await std::move(takingOver);
        },
        // Released once no page shows the project, so opening it again takes the session over again.
        autoDispose);

} // namespace mz
