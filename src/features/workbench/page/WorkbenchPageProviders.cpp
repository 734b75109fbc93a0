/*
 * Serves the page's export records, its two hooks and a project's task records as scope providers.
 * An export read goes from exportRepositoryProvider through workbenchExportRepositoryProvider to
 * an adapter, which fetches typed records from the preview step's repository and turns them into
 * maps. The hooks have inert defaults, so their readers work without an override.
 */
#include "WorkbenchPageProviders.h"

#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSignalHub.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSupervisor.h"
#include "features/workbench/preview/data/WorkbenchV2ExportRepository.h"

namespace mz {

namespace {

QVariantMap exportRecordMap(const ExportRecord& record) {
    QVariantList episodes;
    for (const qint64 id : record.episodeIds)
        episodes.append(id);
    QVariantMap map{{QStringLiteral("exportId"), record.exportId}, {QStringLiteral("projectId"), record.projectId},
                    {QStringLiteral("episodeIds"), episodes},      {QStringLiteral("name"), record.name},
                    {QStringLiteral("sizeMb"), record.sizeMb},     {QStringLiteral("coverUrl"), record.coverUrl},
                    {QStringLiteral("status"), record.status},     {QStringLiteral("createdAt"), record.createdAt}};
    // An unfinished export has no completedAt key at all, rather than a null value, so a reader
    // must test for the key.
    if (record.completedAt)
        map.insert(QStringLiteral("completedAt"), *record.completedAt);
    return map;
}

// A free coroutine that takes the repository by value: its frame keeps the repository alive during
// the fetch, even if the adapter that started it is destroyed meanwhile.
QCoro::Task<QList<QVariantMap>> exportRecordMaps(std::shared_ptr<WorkbenchV2ExportRepository> repository,
                                                 qint64 projectId) {
    QCoro::Task<QList<ExportRecord>> fetching = repository->fetchExportRecords(projectId);
    const QList<ExportRecord> records = co_await std::move(fetching);
    QList<QVariantMap> maps;
    for (const ExportRecord& record : records)
        maps.append(exportRecordMap(record));
    co_return maps;
}

// The preview step's repository behind the page's port.
class PageExportRepository final : public WorkbenchExportRepository {
public:
    explicit PageExportRepository(std::shared_ptr<WorkbenchV2ExportRepository> repository)
        : m_repository(std::move(repository)) {}
    QCoro::Task<QList<QVariantMap>> fetchExportRecords(qint64 projectId) override {
        return exportRecordMaps(m_repository, projectId);
    }

private:
    std::shared_ptr<WorkbenchV2ExportRepository> m_repository;
};

} // namespace

WorkbenchExportRepository::~WorkbenchExportRepository() = default;

const Provider<std::shared_ptr<WorkbenchExportRepository>> workbenchExportRepositoryProvider{
    "workbenchExportRepositoryProvider", [](Ref& ref) -> std::shared_ptr<WorkbenchExportRepository> {
        // The supervisor is used for nothing but this presence test; watching it ties the
        // repository to the signed-in user's supervisor.
        if (!ref.watch(workbenchTaskSupervisorProvider))
            throw StateError(QStringLiteral("Workbench V2 task supervisor is unavailable."));
        return std::make_shared<PageExportRepository>(ref.watch(workbenchV2ExportRepositoryProvider));
    }};

const Provider<std::shared_ptr<WorkbenchExportRepository>> exportRepositoryProvider{
    "exportRepositoryProvider", [](Ref& ref) { return ref.watch(workbenchExportRepositoryProvider); }};

// The default hook ignores force and returns a finished task, so a caller can await it without
// testing for an empty function.
const Provider<WorkbenchProjectReloadHook> projectReloadHookProvider{
    "projectReloadHookProvider",
    [](Ref&) -> WorkbenchProjectReloadHook { return [](bool) -> QCoro::Task<> { co_return; }; }};

const Provider<std::optional<WorkbenchImageUploadHook>> imageUploadHookProvider{
    "imageUploadHookProvider", [](Ref&) { return std::optional<WorkbenchImageUploadHook>(); }};

const ProviderFamily<QList<WorkbenchAiTaskRecord>, qint64> workbenchProjectTaskRecordsProvider{
    "workbenchProjectTaskRecordsProvider", [](Ref& ref, const qint64& projectId) {
        // The counter's value is not used: watching it is what makes the list rebuild. The hub is
        // then read for its present records, and a missing hub gives an empty list.
        ref.watch(taskRevisionCounterProvider);
        const std::shared_ptr<WorkbenchTaskSignalHub> hub = ref.read(workbenchTaskSignalHubProvider);
        return hub ? hub->tasksOfProject(projectId) : QList<WorkbenchAiTaskRecord>{};
    }};

} // namespace mz
