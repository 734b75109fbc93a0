#pragma once

// What each part of the page is told about: the header and one record per step. A step record is re-sent only
// when it changed: values compare by value, lists by identity (a list the writer did not replace is the same
// list), which keeps the comparison cheap for long lists and tells the keyed list models when to look.
#include "features/workbench/core/model/WorkbenchState.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <variant>

namespace mz {

// True when both are the very same list (or both empty).
template <class T> bool sameList(const QList<T>& a, const QList<T>& b) {
    return a.isSharedWith(b) || (a.isEmpty() && b.isEmpty());
}

// What the header, title field and step bar show. Value equality over all fields.
struct WorkbenchHeaderProjection {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(int currentStepNumber READ currentStepNumber)
    Q_PROPERTY(QList<int> completedStepNumbers READ completedStepNumbers)
    Q_PROPERTY(bool scriptStepClosed MEMBER scriptStepClosed)
    Q_PROPERTY(bool exporting MEMBER exporting)
    Q_PROPERTY(bool exportCompleted MEMBER exportCompleted)
    Q_PROPERTY(QString notice MEMBER notice)
    // The value name of the blocking task ("scriptGeneration", "export", …), empty when none.
    Q_PROPERTY(QString blockingTask READ blockingTaskName)

public:
    QString title;
    WorkbenchStep currentStep = WorkbenchStep::script;
    WorkbenchStepSet completedSteps;
    bool scriptStepClosed = false;
    bool exporting = false;
    bool exportCompleted = false;
    std::optional<WorkbenchBlockingTask> blockingTask;
    QString notice;

    // The header of a state, showing `pendingStep` instead of its current step when one is given.
    static WorkbenchHeaderProjection of(const WorkbenchState& state,
                                        std::optional<WorkbenchStep> pendingStep = std::nullopt);

    int currentStepNumber() const { return workbenchStepNumber(currentStep); }
    QList<int> completedStepNumbers() const;
    QString blockingTaskName() const;

    bool operator==(const WorkbenchHeaderProjection&) const = default;
    QString toString() const;
};

struct WorkbenchScriptProjection {
    std::optional<qint64> projectId;
    QString ideaText;
    QList<QVariantMap> referencedAssets;
    QString committedScriptText;
    QString scriptText;
    WorkbenchEpisodeLimit episodeLimit;
    std::optional<WorkbenchProjectContext> projectContext;
    bool contextSaving = false;
    std::optional<SelectedStyle> selectedStyle;
    std::optional<WorkbenchInputFile> inputFile;
    bool canUploadNewFile = true;
    bool scriptFileBusy = false;
    std::optional<qint64> inputVersion;
    std::optional<qint64> contextVersion;
    std::optional<WorkbenchBlockingTask> blockingTask;

    static WorkbenchScriptProjection of(const WorkbenchState& state);
    bool operator==(const WorkbenchScriptProjection& other) const;
};

struct WorkbenchAssetsProjection {
    QList<WorkbenchV2Asset> scenes;
    QList<WorkbenchV2Asset> characters;
    QList<WorkbenchV2Asset> props;
    QList<WorkbenchV2ScriptCopySummary> scriptCopies;
    std::optional<qint64> currentScriptCopyId;
    std::optional<qint64> scriptVersion;
    std::optional<WorkbenchProjectContext> projectContext;
    // Sets compare by value: the task overlay rebuilds them on every read.
    QSet<QString> imageGenerationTargetIds;
    QSet<QString> queuedImageGenerationTargetIds;
    std::optional<WorkbenchBlockingTask> blockingTask;

    static WorkbenchAssetsProjection of(const WorkbenchState& state);
    bool operator==(const WorkbenchAssetsProjection& other) const;
};

struct WorkbenchStoryboardProjection {
    QList<WorkbenchV2Storyboard> storyboards;
    std::optional<SelectedStyle> selectedStyle;
    QString aspectRatio;
    std::optional<qint64> currentScriptCopyId;
    std::optional<qint64> scriptVersion;
    std::optional<WorkbenchBlockingTask> blockingTask;

    static WorkbenchStoryboardProjection of(const WorkbenchState& state);
    bool operator==(const WorkbenchStoryboardProjection& other) const;
};

struct WorkbenchPreviewProjection {
    QList<WorkbenchV2Storyboard> storyboards;
    QList<ExportEpisodeOption> previewEpisodes;
    std::optional<WorkbenchExportOption> selectedExport;
    bool exporting = false;
    bool exportCompleted = false;

    static WorkbenchPreviewProjection of(const WorkbenchState& state);
    bool operator==(const WorkbenchPreviewProjection& other) const;
};

// One step's projection, as the step stream of a project hands it out.
using WorkbenchStepProjection = std::variant<WorkbenchScriptProjection, WorkbenchAssetsProjection,
                                             WorkbenchStoryboardProjection, WorkbenchPreviewProjection>;

// The key of one step stream: a project and one of its steps.
struct WorkbenchStepProjectionKey {
    qint64 projectId = 0;
    WorkbenchStep step = WorkbenchStep::script;

    bool operator==(const WorkbenchStepProjectionKey&) const = default;
};

size_t qHash(const WorkbenchStepProjectionKey& key, size_t seed = 0);

} // namespace mz
