/*
 * Lets one action at a time run per flag: runWhileExportSubmitting sets the flag, awaits the
 * action and clears the flag again, and changed fires only on a real turn of the value.
 */
#include "features/workbench/preview/ui/ExportSubmittingFlag.h"

namespace mz {

void ExportSubmittingFlag::set(bool value) {
    if (m_set == value)
        return;
    m_set = value;
    emit changed();
}

const ProviderFamily<std::shared_ptr<ExportSubmittingFlag>, PricingOperationRequest>
    exportSubmittingProvider("exportSubmittingProvider", [](Ref&, const PricingOperationRequest&) {
        return std::make_shared<ExportSubmittingFlag>();
    });

QCoro::Task<std::optional<WorkbenchCommandResult<>>>
runWhileExportSubmitting(QPointer<ExportSubmittingFlag> flag,
                         std::function<QCoro::Task<WorkbenchCommandResult<>>()> action) {
    if (!flag || flag->isSet())
        co_return std::nullopt;
    flag->set(true);
    std::optional<WorkbenchCommandResult<>> result;
    std::exception_ptr failure;
    try {
        QCoro::Task<WorkbenchCommandResult<>> running = action();
        result = co_await std::move(running);
    } catch (...) {
        // Held back until the flag is cleared: thrown on from here, it would leave the flag set
        // and later submissions would return none.
        failure = std::current_exception();
    }
    if (flag)
        flag->set(false);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

} // namespace mz
