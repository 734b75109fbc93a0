// The storyboard step's pure rules: which shots count as regenerating, the next-episode pricing fallback, the
// generation price request for a state, and the forwarders' generate flag and step refresh.
#include "support/TestSupport.h"

#include "features/workbench/storyboard/controller/StoryboardGeneration.h"
#include "features/workbench/storyboard/controller/StoryboardStepActions.h"

#include "core/result/Exceptions.h"

#include <nlohmann/json.hpp>

using namespace mz;

namespace {

// A regeneration task for one shot. The id and both type fields are fixed, so project, copy,
// status and target are what decide whether it counts.
WorkbenchAiTaskRecord storyboardGenerationActionsTask(qint64 projectId, std::optional<qint64> copyId,
                                                      WorkbenchAiTaskStatus status, QString target) {
    WorkbenchAiTaskRecord task;
    task.id = QStringLiteral("ai-task-1");
    task.projectId = projectId;
    task.scriptCopyId = copyId;
    task.taskType = WorkbenchAiTaskType::storyboardRegeneration;
    task.targetType = WorkbenchAiTaskTargetType::storyboard;
    task.targetId = std::move(target);
    task.status = status;
    return task;
}

WorkbenchV2Storyboard storyboardGenerationActionsBoard(qint64 episodeId) {
    WorkbenchV2Storyboard storyboard;
    storyboard.episodeId = episodeId;
    return storyboard;
}

} // namespace

class StoryboardGenerationActionsTest : public QObject {
    Q_OBJECT

private slots:
    void regeneratingTargets_data() {
        QTest::addColumn<qint64>("project");
        // 0 in this column stands for a task without a script copy; the test turns it into
        // nullopt.
        QTest::addColumn<qint64>("copy");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("regenerating");
        QTest::newRow("queued, same copy") << qint64(7) << qint64(3) << int(WorkbenchAiTaskStatus::queued) << true;
        // A task without a copy counts for the project's current copy, whereas a task of copy 4
        // does not count for copy 3.
        QTest::newRow("running, no copy") << qint64(7) << qint64(0) << int(WorkbenchAiTaskStatus::running) << true;
        QTest::newRow("another copy") << qint64(7) << qint64(4) << int(WorkbenchAiTaskStatus::queued) << false;
        QTest::newRow("another project") << qint64(8) << qint64(3) << int(WorkbenchAiTaskStatus::queued) << false;
        QTest::newRow("ended") << qint64(7) << qint64(3) << int(WorkbenchAiTaskStatus::completed) << false;
    }
    void regeneratingTargets() {
        QFETCH(qint64, project);
        QFETCH(qint64, copy);
        QFETCH(int, status);
        QFETCH(bool, regenerating);
        const auto task = storyboardGenerationActionsTask(project, copy > 0 ? std::optional(copy) : std::nullopt,
                                                          WorkbenchAiTaskStatus(status), QStringLiteral("12"));
        // The set is asked for project 7 and copy 3, so a task of project 8 or copy 4 leaves it
        // without shot 12.
        QCOMPARE(activeStoryboardRegenerationTargets({task}, 7, 3).contains(QStringLiteral("12")), regenerating);

        // The forwarder's guard says so in a toast and refuses.
        StoryboardStepTargets targets;
        // The state repeats project 7 and copy 3, so the guard must reach the same answer as the
        // function above.
        WorkbenchState state = WorkbenchState::initial();
        state.projectId = 7;
        state.currentScriptCopyId = 3;
        targets.state = [state] { return state; };
        targets.tasksOf = [task](qint64) { return QList<WorkbenchAiTaskRecord>{task}; };
        QStringList toasts;
        // toasts is captured by reference so that the test can read what the guard showed,
        // although targets itself is moved into the forwarders.
        targets.showInfo = [&toasts](QString text) { toasts << text; };
        const StoryboardStepForwarders forwarders = makeStoryboardStepForwarders(std::move(targets));
        QCOMPARE(forwarders.refuseWhileRegenerating(QStringLiteral("12")), regenerating);
        QCOMPARE(toasts, regenerating ? QStringList{storyboardRegeneratingMessage} : QStringList{});
        // Shot 13 has no task, so it is let through even while shot 12 is being regenerated.
        QVERIFY(!forwarders.refuseWhileRegenerating(QStringLiteral("13")));
    }

    void nextEpisodePricing() {
        // Episode 3 appears twice and before episode 1, so the result {1, 3} shows that the ids
        // are made distinct and sorted, and the choice of 1 that the lowest is taken.
        const QList<WorkbenchV2Storyboard> boards{storyboardGenerationActionsBoard(3),
                                                  storyboardGenerationActionsBoard(1),
                                                  storyboardGenerationActionsBoard(3)};
        const auto input = NextEpisodePricingInput::of(7, StoryboardGenerationIntent::primary, boards);
        QCOMPARE(input.episodeIds, (QList<qint64>{1, 3}));
        QCOMPARE(NextEpisodePricingChoice::choose(input).episodeId, qint64(1));

        // No script copy is set here, unlike in copyPricingType below, so the price is asked for
        // an episode: 1, the lowest of 3, 1 and 3.
        WorkbenchState state = WorkbenchState::initial();
        state.storyboards = boards;
        const auto fallback = storyboardGenerationPricing(state, 7, StoryboardGenerationIntent::primary);
        QVERIFY(fallback);
        QCOMPARE(fallback->episodeId(), std::optional<qint64>(1));
        QCOMPARE(fallback->mode(), std::optional(StoryboardPricingMode::regenerateEpisode1));

        // A storyboard whose episode id is 0 offers no episode to price, so choosing fails with
        // StateError rather than giving a request for episode 0.
        const auto none =
            NextEpisodePricingInput::of(7, StoryboardGenerationIntent::primary, {storyboardGenerationActionsBoard(0)});
        QVERIFY_THROWS_EXCEPTION(StateError, NextEpisodePricingChoice::choose(none));
        // The same boards that price the primary intent throw for the next one. Without a project
        // there is no request at all, and nothing is thrown.
        QVERIFY_THROWS_EXCEPTION(StateError, storyboardGenerationPricing(state, 7, StoryboardGenerationIntent::next));
        QVERIFY(!storyboardGenerationPricing(state, std::nullopt, StoryboardGenerationIntent::primary));
    }

    // A first generation and the next episode are both priced as a create, while generating again
    // with the primary intent is a retry.
    void copyPricingType_data() {
        QTest::addColumn<bool>("generated");
        QTest::addColumn<bool>("next");
        QTest::addColumn<QString>("type");
        QTest::newRow("first") << false << false << "storyboard_create";
        QTest::newRow("again") << true << false << "storyboard_retry";
        QTest::newRow("next episode") << true << true << "storyboard_create";
    }
    void copyPricingType() {
        QFETCH(bool, generated);
        QFETCH(bool, next);
        QFETCH(QString, type);
        WorkbenchState state = WorkbenchState::initial();
        state.currentScriptCopyId = 3;
        state.scriptVersion = 2;
        state.storyboardGenerated = generated;
        const auto request = storyboardGenerationPricing(
            state, 7, next ? StoryboardGenerationIntent::next : StoryboardGenerationIntent::primary);
        QVERIFY(request);
        QCOMPARE(request->type(), std::optional(QStringLiteral("storyboard_gen")));
        // The dump is compared as text, so the order of the keys counts as well as their values:
        // type, scriptCopyId, scriptVersion.
        QCOMPARE(QString::fromStdString(request->payload().dump()),
                 QStringLiteral(R"({"type":"%1","scriptCopyId":3,"scriptVersion":2})").arg(type));
    }

    // The reload flag is derived from the current step: generating while on the storyboard step
    // asks for a reload, generating from the assets step does not.
    void forwardersGenerate_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("reload");
        QTest::newRow("assets") << int(WorkbenchStep::assets) << false;
        QTest::newRow("storyboard") << int(WorkbenchStep::storyboard) << true;
    }
    void forwardersGenerate() {
        QFETCH(int, step);
        QFETCH(bool, reload);
        WorkbenchState state = WorkbenchState::initial();
        state.projectId = 7;
        state.currentStep = WorkbenchStep(step);
        StoryboardStepTargets targets;
        targets.state = [&state] { return state; };
        QList<std::pair<StoryboardGenerationIntent, bool>> calls;
        // The target records its arguments and returns applied at once, so the test sees the flag
        // the forwarder computed without running a generation.
        targets.generate = [&calls](StoryboardGenerationIntent intent,
                                    bool reloading) -> QCoro::Task<WorkbenchCommandResult<>> {
            calls.append({intent, reloading});
            co_return WorkbenchCommandResult<>::applied();
        };
        const StoryboardStepForwarders forwarders = makeStoryboardStepForwarders(std::move(targets));
        QVERIFY(mz::test::await(forwarders.generateStoryboards()).isApplied());
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].first, StoryboardGenerationIntent::primary);
        QCOMPARE(calls[0].second, reload);
    }
};

MZ_TEST(StoryboardGenerationActionsTest)
#include "StoryboardGenerationActionsTest.moc"
