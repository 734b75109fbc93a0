#include "WorkbenchStyleProviders.h"

#include "core/async/IdSource.h"
#include "core/network/ApiEnvelope.h"
#include "core/scope/PlatformProviders.h"
#include "features/workbench/operations/tasks/WorkbenchTaskObserver.h"

namespace mz {

namespace {

QCoro::Task<WorkbenchStyleCatalog> styleProvidersLoad(std::shared_ptr<const WorkbenchStyleApi> api) {
    auto loading = api->loadStyles();
    co_return co_await std::move(loading);
}

QCoro::Task<QList<StyleCategory>> styleProvidersSections(SharedFuture<WorkbenchStyleCatalog> catalog) {
    const WorkbenchStyleCatalog loaded = co_await catalog;
    co_return buildStyleGallerySections(loaded);
}

QCoro::Task<> styleProvidersDelete(std::shared_ptr<const WorkbenchStyleApi> api, qint64 styleId) {
    auto deleting = api->deleteStyle(styleId);
    co_await std::move(deleting);
}

QCoro::Task<WorkbenchStyleCreation> styleProvidersUnavailable() {
    throw UnavailableFailure(taskObserverMessages::unavailable);
    co_return WorkbenchStyleCreation();
}

// The bare name of a task status ("failure").
QString styleProvidersStatusName(SupervisedTaskStatus status) {
    return toString(status).section(QLatin1Char('.'), 1);
}

} // namespace

QCoro::Task<WorkbenchStyleCreation> createStyleWithReference(std::shared_ptr<const WorkbenchStyleApi> api,
                                                             std::shared_ptr<const WorkbenchTaskObserver> observer,
                                                             IdSource* ids, WorkbenchStyleCreateArgs args) {
    WorkbenchStyleCreateInput input;
    input.name = args.name;
    input.prompt = args.prompt;
    input.referenceImageUrl = args.referenceImageUrl;
    input.generateReferenceImage = args.generateReferenceImage;
    if (args.generateReferenceImage) {
        const QString mutationId = ids ? ids->nextId() : generateUuidV4();
        auto quoting = api->quoteStyleReference(mutationId);
        const StyleReferenceQuote quote = co_await std::move(quoting);
        if (!quote.canSubmit || !quote.pointQuoteToken) {
            if (quote.enough)
                throw WorkbenchBusinessFailure(QStringLiteral("formal_quote_required"),
                                               styleCreationMessages::referenceUnavailable);
            throw WorkbenchBusinessFailure(QStringLiteral("insufficient_credits"),
                                           styleCreationMessages::insufficientCredits);
        }
        input.imageModelId = args.imageModelId;
        input.pointQuoteToken = quote.pointQuoteToken;
        input.clientMutationId = mutationId;
    }
    auto creating = api->createStyle(input);
    const WorkbenchStyleCreation creation = co_await std::move(creating);
    if (!creation.referenceTask)
        co_return creation;
    const TaskCancellationToken never = TaskCancellationToken::never();
    auto observing = observer->observeTask(never, WorkbenchTaskOwner::user(), creation.referenceTask->taskId,
                                           WorkbenchRecoverableTaskType::styleReferenceGeneration);
    const TaskObservationOutcome outcome = co_await std::move(observing);
    if (const SupervisedTask* task = outcome.task()) {
        if (task->status != SupervisedTaskStatus::success)
            throw StyleReferenceUnfinishedFailure(styleCreationMessages::unfinishedPrefix +
                                                      styleProvidersStatusName(task->status),
                                                  creation.style.styleId);
    } else {
        const auto reason = outcome.stopReason().value_or(WorkbenchTaskObservationStopReason::detached);
        throw StyleReferenceUnfinishedFailure(styleCreationMessages::stoppedPrefix + stopReasonName(reason),
                                              creation.style.styleId);
    }
    co_return creation;
}

const Provider<SharedFuture<WorkbenchStyleCatalog>> workbenchStylesProvider{
    "workbenchStylesProvider", [](Ref& ref) {
        return SharedFuture<WorkbenchStyleCatalog>::fromTask(styleProvidersLoad(ref.watch(workbenchStyleApiProvider)));
    }};

const Provider<SharedFuture<QList<StyleCategory>>> styleGallerySectionsProvider{
    "styleGallerySectionsProvider", [](Ref& ref) {
        return SharedFuture<QList<StyleCategory>>::fromTask(styleProvidersSections(ref.watch(workbenchStylesProvider)));
    }};

const Provider<std::shared_ptr<const WorkbenchTaskObserver>> styleTaskObserverProvider{
    "styleTaskObserverProvider", [](Ref& ref) -> std::shared_ptr<const WorkbenchTaskObserver> {
        std::shared_ptr<WorkbenchTaskSupervisor> supervisor = ref.watch(workbenchTaskSupervisorProvider);
        if (!supervisor)
            return nullptr;
        return std::make_shared<const WorkbenchTaskObserver>(std::move(supervisor), ref.read(timerSourceProvider));
    }};

const Provider<CreateWorkbenchStyleFunction> createWorkbenchStyleProvider{
    "createWorkbenchStyleProvider", [](Ref& ref) -> CreateWorkbenchStyleFunction {
        std::shared_ptr<const WorkbenchStyleApi> api = ref.watch(workbenchStyleApiProvider);
        std::shared_ptr<const WorkbenchTaskObserver> observer = ref.watch(styleTaskObserverProvider);
        IdSource* ids = ref.read(idSourceProvider);
        return [api, observer, ids](WorkbenchStyleCreateArgs args) {
            if (!observer)
                return styleProvidersUnavailable();
            return createStyleWithReference(api, observer, ids, std::move(args));
        };
    }};

const Provider<DeleteWorkbenchStyleFunction> deleteWorkbenchStyleProvider{
    "deleteWorkbenchStyleProvider", [](Ref& ref) -> DeleteWorkbenchStyleFunction {
        std::shared_ptr<const WorkbenchStyleApi> api = ref.watch(workbenchStyleApiProvider);
        return [api](qint64 styleId) { return styleProvidersDelete(api, styleId); };
    }};

void invalidateWorkbenchStyles(Scope& scope) {
    if (scope.isDisposed())
        return;
    // The sections first: with nothing left depending on the catalog, neither loads again before its next read.
    scope.invalidate(styleGallerySectionsProvider);
    scope.invalidate(workbenchStylesProvider);
}

} // namespace mz
