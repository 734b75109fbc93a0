#include "features/workbench/core/api/WorkbenchDraftSessionActions.h"

#include "core/result/Exceptions.h"

namespace mz {

namespace {
QCoro::Task<> notComposed() {
    throw StateError(QStringLiteral("Workbench draft session actions are not composed."));
    co_return;
}
} // namespace

const Provider<WorkbenchDraftSessionActions> workbenchDraftSessionActionsProvider{
    "workbenchDraftSessionActionsProvider", [](Ref&) {
        return WorkbenchDraftSessionActions{[] { return notComposed(); },
                                            [](WorkbenchLocalDraft) { return notComposed(); },
                                            [](std::optional<qint64>) {}};
    }};

} // namespace mz
