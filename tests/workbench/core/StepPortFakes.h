/*
 * Stands in for the step features and the project repository, so that workbench code can be tested
 * with prepared answers. The step ports reply from public fields, or suspend on a gate stored for
 * the copy id until the test completes that gate's promise. The repository serves snapshots from a
 * table, and a stored exception makes its loads or renames fail. Both keep counters and lists that
 * a test reads afterwards, and snapshotOf supplies consistent snapshots for the table.
 */
#pragma once

// Step features and a project repository that tests answer by hand.
#include "core/async/SharedFuture.h"
#include "core/result/AppFailure.h"
#include "features/workbench/core/controller/WorkbenchStepPorts.h"
#include "features/workbench/core/project/WorkbenchProjectRepository.h"

#include <QHash>

#include <memory>

namespace mz::test {

// A call that waits until the test answers it.
template <class T> struct Gate {
    // Shared, so copies of a Gate wait on and answer the same promise.
    std::shared_ptr<SharedPromise<T>> promise = std::make_shared<SharedPromise<T>>();
    QCoro::Task<T> wait() const {
        // After suspending, the coroutine uses just this local future, not the Gate's own members.
        const SharedFuture<T> future = promise->future();
        co_return co_await future;
    }
};

class FakeStepPorts final : public WorkbenchStepPorts {
public:
    // Keyed by copy id; a gated copy waits for its gate.
    QHash<qint64, WorkbenchScriptCopyRead> copies;
    QHash<qint64, std::shared_ptr<Gate<WorkbenchScriptCopyRead>>> copyGates;
    // Keyed by copy id, not project id. A gated list returns the value given to the gate and
    // ignores storyboards.
    QHash<qint64, std::shared_ptr<Gate<std::optional<WorkbenchStoryboardLoad>>>> storyboardGates;
    // Starts as a present but default load. Set it to nullopt to make ungated lists return no load
    // at all.
    std::optional<WorkbenchStoryboardLoad> storyboards = WorkbenchStoryboardLoad{};
    WorkbenchPreviewState preview;
    int copyReads = 0;
    int storyboardLists = 0;
    int stoppedRegenerations = 0;
    int cancelledPreviews = 0;
    QStringList lastSavedTexts;

    QCoro::Task<std::optional<WorkbenchStoryboardLoad>> listStoryboards(qint64, qint64 copyId) override {
        // Counted before any wait, so a test can see that a list was requested while it is still
        // unanswered.
        ++storyboardLists;
        // For an id without an entry, value() gives a null pointer, and the call falls through to
        // the immediate answer.
        if (const auto gate = storyboardGates.value(copyId)) {
            auto waiting = gate->wait();
            co_return co_await std::move(waiting);
        }
        co_return storyboards;
    }
    QCoro::Task<WorkbenchScriptCopyRead> readScriptCopy(qint64, qint64 copyId) override {
        ++copyReads;
        if (const auto gate = copyGates.value(copyId)) {
            auto waiting = gate->wait();
            co_return co_await std::move(waiting);
        }
        // An id that is not in the table yields a default-constructed read, not a failure.
        co_return copies.value(copyId);
    }
    void handOverPreviewContext(const WorkbenchPreviewContextSeed&) override {}
    QCoro::Task<WorkbenchPreviewState> refreshPreview(std::optional<qint64>, qint64, qint64,
                                                      QList<WorkbenchV2Storyboard> list) override {
        // Works on a copy: the caller's storyboards replace those in the answer, while the
        // prepared preview keeps its own for the next call.
        WorkbenchPreviewState state = preview;
        state.storyboards = list;
        co_return state;
    }
    QCoro::Task<> reloadScriptCopy(WorkbenchOperation) override { co_return; }
    QCoro::Task<> reloadCopyAssets(WorkbenchOperation) override { co_return; }
    QCoro::Task<> loadStoryboards(qint64, WorkbenchOperation) override { co_return; }
    // Keeps every text in call order, so a test can check repeated updates as well as the latest
    // one.
    void setLastSavedScriptText(const QString& text) override { lastSavedTexts << text; }
    QCoro::Task<> enterStep(qint64, WorkbenchStep) override { co_return; }
    void stopScriptRegeneration() override { ++stoppedRegenerations; }
    void cancelPreviewLoad() override { ++cancelledPreviews; }
};

// Snapshots from a table (or one failure), counted; renames and step switches recorded.
class CountingRepository final : public WorkbenchProjectRepository {
public:
    QHash<qint64, WorkbenchProjectSnapshot> snapshots;
    // Rethrown by each load while set; reset it to null to let loads succeed again.
    std::exception_ptr loadFailure;
    int snapshotLoads = 0;
    // Holds accepted renames: one that hits renameFailure throws before it is appended.
    QList<QPair<qint64, QString>> renames;
    // Thrown by every rename while set.
    std::exception_ptr renameFailure;
    QList<QPair<qint64, std::optional<qint64>>> recordedVersions;

    QCoro::Task<WorkbenchProjectSnapshot> fetchProjectSnapshot(qint64 projectId) override {
        return loadSnapshot(projectId);
    }
    QCoro::Task<WorkbenchProjectSnapshot> loadSnapshot(qint64 projectId) override {
        // Incremented before the failure check, so failed loads count. Fetches count as well,
        // because they go through this method.
        ++snapshotLoads;
        if (loadFailure)
            std::rethrow_exception(loadFailure);
        // An unknown project gives a default snapshot, so a test that cares about the contents has
        // to fill the table first.
        co_return snapshots.value(projectId);
    }
    QCoro::Task<CreatedProjectRef> createBlankProject(WorkbenchProjectCreateSource,
                                                      std::optional<WorkbenchProjectContext>) override {
        throw StateError(QStringLiteral("no creation in this test"));
        // Not reached, but the co_return makes the body a coroutine, so the error arrives through
        // the task and not at the call.
        co_return {};
    }
    QCoro::Task<> updateProjectTitle(qint64 projectId, QString title) override {
        if (renameFailure)
            std::rethrow_exception(renameFailure);
        renames.append({projectId, title});
        co_return;
    }
    QCoro::Task<CurrentStepSwitch> switchCurrentStep(qint64 projectId, WorkbenchStep step) override {
        // Echoes the requested project and step as the switch result and leaves the snapshot table
        // as it was.
        co_return CurrentStepSwitch{projectId, step};
    }
    void recordProjectVersion(qint64 projectId, std::optional<qint64> version) override {
        recordedVersions.append({projectId, version});
    }
};

// Resume and progress are put on the same step, and both numbers are derived from it, so enum and
// number agree. A test that needs them to differ changes the result.
inline WorkbenchProjectSnapshot snapshotOf(qint64 projectId, WorkbenchStep resumeStep,
                                           std::optional<qint64> copyId = std::nullopt) {
    WorkbenchProjectSnapshot snapshot;
    snapshot.projectId = projectId;
    snapshot.title = QStringLiteral("测试项目");
    snapshot.resumeStep = resumeStep;
    snapshot.resumeStepNumber = workbenchStepNumber(resumeStep);
    snapshot.progressStep = resumeStep;
    snapshot.progressStepNumber = workbenchStepNumber(resumeStep);
    snapshot.projectVersion = 3;
    snapshot.currentScriptCopyId = copyId;
    return snapshot;
}

} // namespace mz::test
