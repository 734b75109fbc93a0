#pragma once

#include "features/workbench/core/model/AssetStepRecords.h"
#include "features/workbench/core/model/PreviewStepRecords.h"
#include "features/workbench/core/model/ProjectRecords.h"
#include "features/workbench/core/model/ScriptStepRecords.h"
#include "features/workbench/core/model/StoryboardStepRecords.h"
#include "features/workbench/core/model/WorkbenchAiTaskRecord.h"
#include "features/workbench/core/model/WorkbenchStep.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace mz {

struct WorkbenchStateChanges;

// Everything the workbench shows for one project (or the draft of one). A value: writers change it only by
// copying (copyWith) and commit the copy through an operation. Lists are implicitly shared: a copy that does not
// replace a list keeps the very same list, so a projection can tell "untouched" from "replaced" cheaply.
struct WorkbenchState {
    // Project and navigation
    std::optional<qint64> projectId;
    QString projectTitle;
    WorkbenchStep currentStep = WorkbenchStep::script;
    WorkbenchStep progressStep = WorkbenchStep::script;
    WorkbenchStepSet completedSteps;
    QString notice;

    // Work markers
    WorkbenchBusy busy = WorkbenchBusy::none;
    std::optional<WorkbenchBlockingTask> blockingTask;
    bool taskRecoveryUncertain = false;

    // Script step
    QString ideaText;
    QList<QVariantMap> referencedAssets;
    QString scriptText;
    QString committedScriptText;
    WorkbenchEpisodeLimit episodeLimit;
    QString aspectRatio = QStringLiteral("9:16");
    std::optional<SelectedStyle> selectedStyle;
    QList<SelectedStyle> customStyles;
    std::optional<WorkbenchProjectContext> projectContext;
    std::optional<qint64> contextVersion;
    bool contextSaving = false;
    std::optional<qint64> inputVersion;
    std::optional<WorkbenchInputFile> inputFile;
    bool canUploadNewFile = true;
    bool scriptFileBusy = false;
    std::optional<qint64> scriptTaskId;
    std::optional<ScriptGenerationTaskStatus> scriptTaskStatus;
    QList<WorkbenchScriptConversation> scriptConversations;

    // Script copy
    std::optional<qint64> currentScriptCopyId;
    std::optional<qint64> scriptVersion;
    bool scriptLocked = false;
    bool storyboardGenerated = false;
    QList<WorkbenchV2ScriptCopySummary> scriptCopies;
    QString brief;
    QString outline;
    std::optional<QString> narratorVoiceDescription;
    QList<WorkbenchV2ScriptEpisode> episodes;

    // Assets
    QList<WorkbenchV2Asset> scenes;
    QList<WorkbenchV2Asset> characters;
    QList<WorkbenchV2Asset> props;
    int sceneCount = 0;
    int characterCount = 0;
    int propCount = 0;
    bool assetRegenerating = false;
    QSet<QString> imageGenerationTargetIds;
    QSet<QString> queuedImageGenerationTargetIds;
    QSet<QString> gridRegenerationKeys;
    QSet<QString> queuedGridRegenerationKeys;

    // Storyboard
    QList<WorkbenchV2Storyboard> storyboards;
    QMap<QString, StoryboardShotDraft> storyboardDrafts;
    std::optional<qint64> storyboardTaskId;

    // Preview and export
    QList<ExportEpisodeOption> previewEpisodes;
    std::optional<WorkbenchExportOption> selectedExport;
    bool exporting = false;
    bool exportCompleted = false;

    // Every field at its default.
    static WorkbenchState initial();
    // The state with which a project opens.
    static WorkbenchState fromSnapshot(const WorkbenchProjectSnapshot& snapshot);

    // A field not given keeps its value (so a nullable field cannot be emptied by passing none); a clear flag
    // empties its field and wins over a value given for it in the same call.
    WorkbenchState copyWith(const WorkbenchStateChanges& changes) const;

    // Whether the script step can no longer be entered.
    bool scriptStepClosed() const;

    // The writers' rules for the completed steps and the copy flags; each returns a new state.
    // Committing a script text: scriptText and committedScriptText become it; the script step is completed exactly
    // when the trimmed text is not empty.
    WorkbenchState withScriptText(const QString& text) const;
    // Adds one step: script for a finished script generation, assets for a finished asset extraction or a created
    // asset.
    WorkbenchState withCompletedStep(WorkbenchStep step) const;
    // The assets of the current copy: the assets step is completed exactly when a list is not empty or a count is
    // above 0.
    WorkbenchState withCurrentCopyAssets(const QList<WorkbenchV2Asset>& scenes,
                                         const QList<WorkbenchV2Asset>& characters,
                                         const QList<WorkbenchV2Asset>& props, int sceneCount, int characterCount,
                                         int propCount) const;
    // The storyboards of the current copy: the storyboard step is completed exactly when one of them is done.
    WorkbenchState withCurrentCopyStoryboards(const QList<WorkbenchV2Storyboard>& list) const;
    // Storyboards a load of the current copy returned: as withCurrentCopyStoryboards, and a non-empty list locks the
    // script and marks the storyboards generated (an empty one leaves both flags as they were).
    WorkbenchState withLoadedStoryboards(const QList<WorkbenchV2Storyboard>& list) const;
    // A replicated copy, or the new copy a script regeneration produced: the script step is completed and both the
    // current and the progress step become assets.
    WorkbenchState withNewScriptCopy() const;

    // The asset list of a kind.
    const QList<WorkbenchV2Asset>& assetsOf(WorkbenchAssetKind kind) const;

    // Assets that arrive with loaded storyboards: per kind, a listed asset whose id matches an arriving one takes
    // its name, image URL and main image id (and, when the image URL changes, its thumbnail URL); the others are
    // appended in arriving order; a kind with nothing arriving keeps its list as it is.
    WorkbenchState mergeArrivingAssets(const QList<WorkbenchV2Asset>& arriving) const;
    static QList<WorkbenchV2Asset> mergeArrivingAssets(const QList<WorkbenchV2Asset>& list,
                                                       const QList<WorkbenchV2Asset>& arriving);

    // The scheduler's queued and running tasks laid over the state (every state handed out).
    static WorkbenchState overlayTasks(const WorkbenchState& state, const QList<WorkbenchAiTaskRecord>& records);
    // The markers those tasks imply taken off again (every state stored).
    static WorkbenchState stripTaskMarkers(const WorkbenchState& state, const QList<WorkbenchAiTaskRecord>& records);

    bool operator==(const WorkbenchState&) const = default;
    // A summary for diagnostics; it carries no texts the user typed and no credential.
    QString toString() const;
};

// The arguments of WorkbenchState::copyWith, in the state's field order (designated initializers keep it).
struct WorkbenchStateChanges {
    std::optional<qint64> projectId;
    std::optional<QString> projectTitle;
    std::optional<WorkbenchStep> currentStep;
    std::optional<WorkbenchStep> progressStep;
    std::optional<WorkbenchStepSet> completedSteps;
    std::optional<QString> notice;

    std::optional<WorkbenchBusy> busy;
    std::optional<WorkbenchBlockingTask> blockingTask;
    std::optional<bool> taskRecoveryUncertain;

    std::optional<QString> ideaText;
    std::optional<QList<QVariantMap>> referencedAssets;
    std::optional<QString> scriptText;
    std::optional<QString> committedScriptText;
    std::optional<WorkbenchEpisodeLimit> episodeLimit;
    std::optional<QString> aspectRatio;
    std::optional<SelectedStyle> selectedStyle;
    std::optional<QList<SelectedStyle>> customStyles;
    std::optional<WorkbenchProjectContext> projectContext;
    std::optional<qint64> contextVersion;
    std::optional<bool> contextSaving;
    std::optional<qint64> inputVersion;
    std::optional<WorkbenchInputFile> inputFile;
    std::optional<bool> canUploadNewFile;
    std::optional<bool> scriptFileBusy;
    std::optional<qint64> scriptTaskId;
    std::optional<ScriptGenerationTaskStatus> scriptTaskStatus;
    std::optional<QList<WorkbenchScriptConversation>> scriptConversations;

    std::optional<qint64> currentScriptCopyId;
    std::optional<qint64> scriptVersion;
    std::optional<bool> scriptLocked;
    std::optional<bool> storyboardGenerated;
    std::optional<QList<WorkbenchV2ScriptCopySummary>> scriptCopies;
    std::optional<QString> brief;
    std::optional<QString> outline;
    std::optional<QString> narratorVoiceDescription;
    std::optional<QList<WorkbenchV2ScriptEpisode>> episodes;

    std::optional<QList<WorkbenchV2Asset>> scenes;
    std::optional<QList<WorkbenchV2Asset>> characters;
    std::optional<QList<WorkbenchV2Asset>> props;
    std::optional<int> sceneCount;
    std::optional<int> characterCount;
    std::optional<int> propCount;
    std::optional<bool> assetRegenerating;
    std::optional<QSet<QString>> imageGenerationTargetIds;
    std::optional<QSet<QString>> queuedImageGenerationTargetIds;
    std::optional<QSet<QString>> gridRegenerationKeys;
    std::optional<QSet<QString>> queuedGridRegenerationKeys;

    std::optional<QList<WorkbenchV2Storyboard>> storyboards;
    std::optional<QMap<QString, StoryboardShotDraft>> storyboardDrafts;
    std::optional<qint64> storyboardTaskId;

    std::optional<QList<ExportEpisodeOption>> previewEpisodes;
    std::optional<WorkbenchExportOption> selectedExport;
    std::optional<bool> exporting;
    std::optional<bool> exportCompleted;

    bool clearBlockingTask = false;
    // Empties scriptTaskId and scriptTaskStatus together.
    bool clearScriptTask = false;
    bool clearInputFile = false;
    bool clearInputVersion = false;
    bool clearNarratorVoiceDescription = false;
    bool clearStoryboardTaskId = false;
    bool clearSelectedStyle = false;
};

} // namespace mz
