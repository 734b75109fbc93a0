#pragma once

#include "core/result/LoadState.h"
#include "core/scope/Scope.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mz {

// The parts of the signed-in user's profile that the shell shows.
struct ProfileSummary {
    QString id;
    QString nickname;
    QString avatar;
    QString userNo;
    bool operator==(const ProfileSummary&) const = default;
};

// The signed-in user's avatar URL for the shell's avatar menu; none by default.
extern const Provider<std::optional<QString>> shellAvatarUrlProvider;
// The same URL, for the user's own chat bubbles.
extern const Provider<std::optional<QString>> chatAvatarUrlProvider;
extern const Provider<LoadState<ProfileSummary>> profileSummaryProvider;

// Called by the workbench after it changed the user's projects; does nothing by default.
using WorksChangedCallback = std::function<QCoro::Task<>(bool includeInspirations)>;
extern const Provider<WorksChangedCallback> worksChangedCallbackProvider;

// Three callbacks through which the workbench resets and re-seeds the unsaved project's state.
struct WorkbenchLocalDraft {
    QString projectTitle;
    QString ideaText;
    QString pastedScriptText;
    int episodeLimit = 0;
    QString aspectRatio = QStringLiteral("9:16");
    QString styleId;
    bool operator==(const WorkbenchLocalDraft&) const = default;
};

struct WorkbenchDraftSessionActions {
    std::function<QCoro::Task<>()> resetDraftSession;
    std::function<QCoro::Task<>(WorkbenchLocalDraft)> applyLocalDraft;
    std::function<void(std::optional<qint64> projectKey)> discardWorkbenchController;
};

// Without the root's composition the first two fail with StateError "Workbench draft session actions are not
// composed." and the third does nothing.
extern const Provider<WorkbenchDraftSessionActions> workbenchDraftSessionActionsProvider;

struct WorkbenchStyleRef {
    QString id;
    QString name;
    bool operator==(const WorkbenchStyleRef&) const = default;
};

// The unsaved project's fields that a local draft seeds.
struct WorkbenchDraftState {
    QString projectTitle;
    QString ideaText;
    QString pastedScriptText;
    int episodeLimit = 0;
    QString aspectRatio = QStringLiteral("9:16");
    std::optional<WorkbenchStyleRef> style;
    QList<WorkbenchStyleRef> styles;
    bool styleMissing = false;
    bool operator==(const WorkbenchDraftState&) const = default;
};

// What the composed draft-session actions reach of the workbench and the home page. Project key 0 is the unsaved
// project. The defaults do nothing (no workbench yet): the unsaved controller is always built and holds an empty
// state.
struct WorkbenchDraftServices {
    std::function<std::optional<qint64>()> activeSessionProjectId;
    std::function<void(qint64 projectKey)> invalidateController;
    std::function<void(qint64 projectId)> invalidateProjectState;
    std::function<void()> invalidateScriptCopyCache;
    std::function<void()> invalidateProjectTracker;
    std::function<void()> invalidateHydrationHandoff;
    std::function<void()> clearPendingUploads;
    // Completes when the unsaved project's controller has finished building; throws when it fails to.
    std::function<QCoro::Task<>()> awaitDraftController;
    std::function<QCoro::Task<>()> loadModelOptions;
    // Rebuilds the inspirations page controller and refreshes the new one.
    std::function<QCoro::Task<>()> refreshInspirations;
    std::function<WorkbenchDraftState()> draftState;
    std::function<void(WorkbenchDraftState)> publishDraftState;
};

extern const Provider<WorkbenchDraftServices> workbenchDraftServicesProvider;

// The real set over the workbench's services.
WorkbenchDraftSessionActions composeWorkbenchDraftSessionActions(WorkbenchDraftServices services);

} // namespace mz
