/*
 * Builds small model values with defaults that fit together, and snapshots a state's task markers
 * for comparison. An asset and a project state made with defaults share script copy 5, so they
 * belong together unless a test says otherwise. The builders fill only the fields they name and
 * leave the rest as the model sets them. Markers takes its copy through of, and can then be
 * compared or printed as one value.
 */
#pragma once

// Values the workbench tests build their states and task records from.
#include "features/workbench/core/model/WorkbenchState.h"

#include <QMetaType>
#include <QStringList>

namespace mz::test {

// The counter is shared by all callers in the process, so ids are unique but depend on how many
// records were made before. Tests should read record.id, not expect a certain number.
inline WorkbenchAiTaskRecord taskRecord(WorkbenchAiTaskType type, WorkbenchAiTaskStatus status, qint64 projectId,
                                        std::optional<qint64> scriptCopyId,
                                        const QString& targetId = QStringLiteral("a1"),
                                        std::optional<int> grid = std::nullopt) {
    static int counter = 0;
    WorkbenchAiTaskRecord record;
    record.id = QStringLiteral("ai-task-%1").arg(++counter);
    record.projectId = projectId;
    record.scriptCopyId = scriptCopyId;
    record.taskType = type;
    record.targetId = targetId;
    record.grid = grid;
    record.status = status;
    return record;
}

inline WorkbenchV2Asset asset(const QString& id, WorkbenchAssetKind kind, std::optional<qint64> copyId = 5) {
    WorkbenchV2Asset value;
    value.id = id;
    value.kind = kind;
    value.scriptCopyId = copyId;
    value.name = QStringLiteral("name-") + id;
    value.mainImageUrl = QStringLiteral("https://img.example/") + id + QStringLiteral(".png");
    return value;
}

inline WorkbenchV2Storyboard storyboard(qint64 id, StoryboardStatus status = StoryboardStatus::pending) {
    WorkbenchV2Storyboard value;
    value.id = QString::number(id);
    value.status = status;
    return value;
}

// A draft of the storyboard whose prompt mentions the personal-library assets, after a text segment.
inline StoryboardShotDraft draftMentioning(qint64 storyboardId, QList<qint64> assetIds) {
    // The document starts with the text segment, and an empty id list leaves just that. For
    // storyboard 3 and asset 8 the mention id is "user:3:8" and the name "asset-8"; an asset id
    // given twice would produce two mentions with the same id.
    QList<PromptSegment> segments{TextSegment{QStringLiteral("镜头")}};
    for (qint64 id : assetIds) {
        MentionSegment mention;
        mention.mentionId = QStringLiteral("user:%1:%2").arg(storyboardId).arg(id);
        mention.sourceAssetId = id;
        mention.origin = MentionOrigin::userInserted;
        mention.nameSnapshot = QStringLiteral("asset-%1").arg(id);
        segments.append(mention);
    }
    StoryboardShotDraftFields fields;
    fields.title = QStringLiteral("镜头%1").arg(storyboardId);
    fields.promptDocument = StoryboardPromptDocument(segments);
    return StoryboardShotDraft(fields);
}

// A saved project on script copy 5, no task markers.
inline WorkbenchState projectState(qint64 projectId = 7, std::optional<qint64> copyId = 5) {
    WorkbenchState state;
    state.projectId = projectId;
    state.currentScriptCopyId = copyId;
    state.projectTitle = QStringLiteral("项目");
    return state;
}

// The task markers of a state, compared and printed together.
struct Markers {
    WorkbenchBusy busy = WorkbenchBusy::none;
    std::optional<WorkbenchBlockingTask> blockingTask;
    bool assetRegenerating = false;
    bool exporting = false;
    QStringList imageIds;
    QStringList queuedImageIds;
    QStringList gridKeys;
    QStringList queuedGridKeys;

    // A QSet has no defined order, so the ids are sorted; otherwise equal sets could give lists
    // that compare as different.
    static QStringList sorted(const QSet<QString>& set) {
        QStringList list(set.begin(), set.end());
        list.sort();
        return list;
    }
    static Markers of(const WorkbenchState& s) {
        // The values are matched to the members by position. The last four share a type, so
        // swapping two of them would still compile and mix up the markers.
        return {s.busy,
                s.blockingTask,
                s.assetRegenerating,
                s.exporting,
                sorted(s.imageGenerationTargetIds),
                sorted(s.queuedImageGenerationTargetIds),
                sorted(s.gridRegenerationKeys),
                sorted(s.queuedGridRegenerationKeys)};
    }
    bool operator==(const Markers&) const = default;
    QString toString() const {
        // The mz:: prefix is needed because this member function hides the free toString
        // overloads. A call to arg with several strings fills its places in one pass, so a percent
        // sign inside an id is not taken for a placeholder.
        return QStringLiteral("Markers(%1, %2, assetRegenerating %3, exporting %4, image [%5], queued [%6], grid [%7], "
                              "queuedGrid [%8])")
            .arg(mz::toString(busy), blockingTask ? mz::toString(*blockingTask) : QStringLiteral("null"))
            .arg(assetRegenerating)
            .arg(exporting)
            .arg(imageIds.join(','), queuedImageIds.join(','), gridKeys.join(','), queuedGridKeys.join(','));
    }
};

} // namespace mz::test

// Lets these types travel in a QVariant, as test data columns do. The macro has to stand outside
// any namespace, hence the full names.
Q_DECLARE_METATYPE(mz::WorkbenchStep)
Q_DECLARE_METATYPE(mz::WorkbenchAiTaskRecord)
