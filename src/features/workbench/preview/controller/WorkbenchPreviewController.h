#pragma once

#include "core/async/CancelToken.h"
#include "core/scope/Scope.h"
#include "features/workbench/core/model/PreviewStepRecords.h"
#include "features/workbench/preview/controller/PreviewStateComposer.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace mz {

// A storyboard's dialogue (none when the loader has none). The default loader has none for every storyboard.
using PreviewDialogueLoader =
    std::function<QCoro::Task<std::optional<StoryboardDialogue>>(qint64 projectId, qint64 storyboardId, CancelToken)>;
extern const Provider<PreviewDialogueLoader> previewDialogueLoaderProvider;

// The text shown for a failed load: the user-facing message of an AppFailure, else "预览加载失败，请稍后重试".
QString previewFailureText(std::exception_ptr error);

// Loads what the preview step shows of one project, newest load wins: every load cancels the previous one and
// raises the load counter, and a result counts only while the counter, project and copy are unchanged. It
// publishes nothing; the preview commands publish what it answers.
class WorkbenchPreviewController : public std::enable_shared_from_this<WorkbenchPreviewController> {
public:
    struct Loaders {
        // The timeline of a requested episode, or of the copy's default episode when none is given.
        std::function<QCoro::Task<EpisodeTimeline>(qint64 projectId, qint64 scriptCopyId,
                                                   std::optional<qint64> episodeId, CancelToken token)>
            timeline;
        // Null: no context loader is configured (the context fails).
        std::function<QCoro::Task<PreviewContext>(CancelToken token, std::optional<qint64> episodeId, qint64 projectId,
                                                  qint64 scriptCopyId)>
            context;
        // Null: no dialogue for any storyboard.
        PreviewDialogueLoader dialogue;
    };

    explicit WorkbenchPreviewController(Loaders loaders);

    // The loaders of the scope: both halves through the scope's context service.
    static std::shared_ptr<WorkbenchPreviewController> create(Scope& scope);

    QCoro::Task<WorkbenchPreviewState> loadEpisode(qint64 episodeId, qint64 projectId, qint64 scriptCopyId);
    QCoro::Task<WorkbenchPreviewState> refreshForStoryboards(std::optional<qint64> contentVersion, qint64 projectId,
                                                             qint64 scriptCopyId,
                                                             QList<WorkbenchV2Storyboard> storyboards);
    // The dialogue of the context's clips, at most 4 loads at once; a cancelled token skips the rest.
    QCoro::Task<PreviewDialogueEntries> loadStoryboardDialogues(qint64 projectId, std::optional<PreviewContext> context,
                                                                CancelToken token);
    // Cancels and forgets the current token and raises the counter: no running load can land any more.
    void cancelPendingLoad();

    const WorkbenchPreviewState& state() const { return m_state; }
    int loadCounter() const { return m_loadCounter; }

    static constexpr int maxDialogueLoads = 4;

private:
    CancelToken startLoad();
    bool isCurrent(int load, qint64 projectId, qint64 scriptCopyId) const;

    static QCoro::Task<WorkbenchPreviewState> runLoadEpisode(std::shared_ptr<WorkbenchPreviewController> self,
                                                             qint64 episodeId, qint64 projectId, qint64 scriptCopyId);
    static QCoro::Task<WorkbenchPreviewState> runRefresh(std::shared_ptr<WorkbenchPreviewController> self,
                                                         std::optional<qint64> contentVersion, qint64 projectId,
                                                         qint64 scriptCopyId, QList<WorkbenchV2Storyboard> storyboards);

    Loaders m_loaders;
    int m_loadCounter = 0;
    CancelToken m_token;
    WorkbenchPreviewState m_state;
};

} // namespace mz
