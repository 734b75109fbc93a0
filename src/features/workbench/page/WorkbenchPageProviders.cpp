#include "WorkbenchPageProviders.h"

#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSignalHub.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSupervisor.h"

namespace mz {

namespace {

class UnavailableExportRepository final : public WorkbenchExportRepository {
public:
    QCoro::Task<QList<QVariantMap>> fetchExportRecords(qint64) override {
        throw UnavailableFailure(QStringLiteral("Workbench V2 export repository is unavailable"));
        co_return {};
    }
};

} // namespace

WorkbenchExportRepository::~WorkbenchExportRepository() = default;

const Provider<std::shared_ptr<WorkbenchExportRepository>> workbenchExportRepositoryProvider{
    "workbenchExportRepositoryProvider", [](Ref& ref) -> std::shared_ptr<WorkbenchExportRepository> {
        if (!ref.watch(workbenchTaskSupervisorProvider))
            throw StateError(QStringLiteral("Workbench V2 task supervisor is unavailable."));
        return std::make_shared<UnavailableExportRepository>();
    }};

const Provider<std::shared_ptr<WorkbenchExportRepository>> exportRepositoryProvider{
    "exportRepositoryProvider", [](Ref& ref) { return ref.watch(workbenchExportRepositoryProvider); }};

const Provider<WorkbenchProjectReloadHook> projectReloadHookProvider{
    "projectReloadHookProvider",
    [](Ref&) -> WorkbenchProjectReloadHook { return [](bool) -> QCoro::Task<> { co_return; }; }};

const ProviderFamily<std::shared_ptr<void>, int> optionalStoryboardServiceProvider{
    "optionalStoryboardServiceProvider", [](Ref&, const int&) { return std::shared_ptr<void>(); }};

const Provider<std::optional<WorkbenchImageUploadHook>> imageUploadHookProvider{
    "imageUploadHookProvider", [](Ref&) { return std::optional<WorkbenchImageUploadHook>(); }};

const ProviderFamily<QList<WorkbenchAiTaskRecord>, qint64> workbenchProjectTaskRecordsProvider{
    "workbenchProjectTaskRecordsProvider", [](Ref& ref, const qint64& projectId) {
        ref.watch(taskRevisionCounterProvider);
        const std::shared_ptr<WorkbenchTaskSignalHub> hub = ref.read(workbenchTaskSignalHubProvider);
        return hub ? hub->tasksOfProject(projectId) : QList<WorkbenchAiTaskRecord>{};
    }};

} // namespace mz
