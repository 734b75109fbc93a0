#include "RootProviders.h"

#include "core/result/Exceptions.h"

namespace mz {

const Provider<std::optional<QString>> shellAvatarUrlProvider{"shellAvatarUrlProvider",
                                                              [](Ref&) -> std::optional<QString> { return std::nullopt; }};
const Provider<std::optional<QString>> chatAvatarUrlProvider{"chatAvatarUrlProvider",
                                                             [](Ref&) -> std::optional<QString> { return std::nullopt; }};
const Provider<LoadState<ProfileSummary>> profileSummaryProvider{"profileSummaryProvider",
                                                                  [](Ref&) { return LoadState<ProfileSummary>::idle(); }};

const Provider<WorksChangedCallback> worksChangedCallbackProvider{"worksChangedCallbackProvider", [](Ref&) {
    return WorksChangedCallback([](bool) -> QCoro::Task<> { co_return; });
}};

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

namespace {
QCoro::Task<> nothing() { co_return; }

QCoro::Task<> resetDraftSession(WorkbenchDraftServices services) {
    const std::optional<qint64> projectId = services.activeSessionProjectId();
    if (projectId && *projectId > 0) {
        services.invalidateController(*projectId);
        services.invalidateProjectState(*projectId);
    }
    services.invalidateScriptCopyCache();
    services.invalidateProjectTracker();
    services.invalidateHydrationHandoff();
    services.clearPendingUploads();
    services.invalidateController(0);
    co_await services.awaitDraftController();
    // The shared lists reload on their own; a failure here must not fail the reset.
    try {
        co_await services.loadModelOptions();
    } catch (...) {
    }
    try {
        co_await services.refreshInspirations();
    } catch (...) {
    }
}

QCoro::Task<> applyLocalDraft(WorkbenchDraftServices services, WorkbenchLocalDraft draft) {
    co_await services.awaitDraftController();
    WorkbenchDraftState state = services.draftState();
    std::optional<WorkbenchStyleRef> style;
    for (const WorkbenchStyleRef& candidate : state.styles) {
        if (candidate.id == draft.styleId) {
            style = candidate;
            break;
        }
    }
    state.projectTitle = draft.projectTitle;
    state.ideaText = draft.ideaText;
    state.pastedScriptText = draft.pastedScriptText;
    state.episodeLimit = draft.episodeLimit;
    state.aspectRatio = draft.aspectRatio;
    state.styleMissing = !style.has_value();
    state.style = std::move(style);
    services.publishDraftState(std::move(state));
}
} // namespace

WorkbenchDraftSessionActions composeWorkbenchDraftSessionActions(WorkbenchDraftServices services) {
    WorkbenchDraftSessionActions actions;
    actions.resetDraftSession = [services] { return resetDraftSession(services); };
    actions.applyLocalDraft = [services](WorkbenchLocalDraft draft) { return applyLocalDraft(services, std::move(draft)); };
    actions.discardWorkbenchController = [services](std::optional<qint64> key) {
        services.invalidateController(key.value_or(0));
    };
    return actions;
}

const Provider<WorkbenchDraftServices> workbenchDraftServicesProvider{"workbenchDraftServicesProvider", [](Ref&) {
    WorkbenchDraftServices services;
    services.activeSessionProjectId = []() -> std::optional<qint64> { return std::nullopt; };
    services.invalidateController = [](qint64) {};
    services.invalidateProjectState = [](qint64) {};
    services.invalidateScriptCopyCache = [] {};
    services.invalidateProjectTracker = [] {};
    services.invalidateHydrationHandoff = [] {};
    services.clearPendingUploads = [] {};
    services.awaitDraftController = [] { return nothing(); };
    services.loadModelOptions = [] { return nothing(); };
    services.refreshInspirations = [] { return nothing(); };
    auto state = std::make_shared<WorkbenchDraftState>();
    services.draftState = [state] { return *state; };
    services.publishDraftState = [state](WorkbenchDraftState next) { *state = std::move(next); };
    return services;
}};

} // namespace mz
