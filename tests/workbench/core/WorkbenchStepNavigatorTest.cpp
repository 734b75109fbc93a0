// Step navigation: the guards, refusals while busy, the loaded data of a switch, and only the newest of two
// overlapping switches committing.
#include "features/workbench/core/controller/WorkbenchStepNavigator.h"
#include "../../integration/PendingTask.h"
#include "StepPortFakes.h"
#include "WorkbenchTestController.h"
#include "core/result/Diagnostics.h"
#include "features/workbench/core/controller/WorkbenchProjectionStore.h"
#include "features/workbench/core/controller/WorkbenchStepGuards.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace mz;
using namespace mz::test;

namespace {

// The id is stored as decimal text, so doneStoryboard(3) has the id "3". Episode and status are
// fixed, which leaves the number of storyboards as the thing the tests vary.
WorkbenchV2Storyboard doneStoryboard(qint64 id) {
    WorkbenchV2Storyboard storyboard;
    storyboard.id = QString::number(id);
    storyboard.episodeId = 1;
    storyboard.status = StoryboardStatus::done;
    return storyboard;
}

// Joins a real navigator to the harness controller, the fake ports and a step sync that only
// records what it was asked. The navigator gets a raw controller pointer and a lambda holding
// this, so a Fixture must stay where it was built. The navigator is declared last and so destroyed
// first, while the members it refers to still exist.
struct Fixture {
    ControllerHarness harness{7};
    std::shared_ptr<FakeStepPorts> ports = std::make_shared<FakeStepPorts>();
    QList<QPair<WorkbenchStep, qint64>> stepSyncs;
    // Left empty, the sync answers with the step it was asked for. A value here makes the answer
    // disagree with the request.
    std::optional<WorkbenchStep> answeredStep;
    std::unique_ptr<WorkbenchStepNavigator> navigator;

    Fixture() {
        navigator = std::make_unique<WorkbenchStepNavigator>(
            harness.controller.get(), ports,
            [this](WorkbenchStep step, qint64 projectId) -> QCoro::Task<CurrentStepSwitch> {
                // Recorded before the answer is chosen, so stepSyncs lists the requests made,
                // whatever answeredStep holds.
                stepSyncs.append({step, projectId});
                co_return CurrentStepSwitch{projectId, answeredStep.value_or(step)};
            });
    }
    // A saved project on the assets step whose storyboards exist.
    void publishSavedProject() {
        // The copy id 5 is also the key under which tests register gates and script copies in the
        // ports, so changing it here disconnects them. The progress step is one ahead of the
        // current step.
        WorkbenchState state;
        state.projectId = 7;
        state.currentStep = WorkbenchStep::assets;
        state.progressStep = WorkbenchStep::storyboard;
        state.currentScriptCopyId = 5;
        state.storyboardGenerated = true;
        state.storyboards = {doneStoryboard(1)};
        harness.c().publish(state);
    }
    // Runs a switch to its end and throws if it fails or does not finish in time. It suits
    // switches with nothing to hold them up; a test that gates the load starts the task itself and
    // keeps the pending handle.
    WorkbenchStepSwitch go(WorkbenchStep step) {
        const auto pending = startPending(navigator->goToStep(step));
        if (!waitFor([&] { return pending->done; }) || pending->error)
            throw std::runtime_error("switch did not answer");
        return *pending->value;
    }
    WorkbenchState state() { return harness.c().state(); }
};

} // namespace

// The guards test calls canEnterStep on plain states, while the others go through a navigator.
// Tests of overlap, failure and closing hold the storyboard load on a gate, act while it waits,
// then release it and check what was committed.
class WorkbenchStepNavigatorTest : public QObject {
    Q_OBJECT

private slots:
    // Steps are numbered from 1 in these rows: 1 script, 2 assets, 3 storyboard, 4 preview. The
    // test subtracts 1 before casting to the enum.
    void guards_data() {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("progress");
        QTest::addColumn<bool>("hasCopy");
        QTest::addColumn<QString>("committedScript");
        QTest::addColumn<bool>("generated");
        QTest::addColumn<int>("storyboards");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("allowed");
        // clang-format off
        QTest::newRow("script while open") << 1 << 1 << false << "" << false << 0 << 1 << true;
        // A script copy or progress past step 1 closes the script step. The next row has no copy
        // and is refused on progress alone, 2 against 1.
        QTest::newRow("script once a copy exists") << 2 << 2 << true << "" << false << 0 << 1 << false;
        QTest::newRow("script after progress") << 1 << 2 << false << "" << false << 0 << 1 << false;
        QTest::newRow("back to an earlier step") << 3 << 3 << true << "" << true << 0 << 2 << true;
        QTest::newRow("assets with a committed script") << 1 << 1 << false << "剧本" << false << 0 << 2 << true;
        // Two spaces do not count as a script while progress is still 1. In the next row the
        // script is empty too, but progress 2 is enough to open assets.
        QTest::newRow("assets with a blank script") << 1 << 1 << false << "  " << false << 0 << 2 << false;
        QTest::newRow("assets past the script") << 1 << 2 << false << "" << false << 0 << 2 << true;
        // The generated flag opens the storyboard step even with an empty list. Preview is
        // stricter: in the last two rows the flag is set both times, and 2 storyboards pass where
        // 0 do not.
        QTest::newRow("storyboard once generated") << 2 << 2 << true << "" << true << 0 << 3 << true;
        QTest::newRow("storyboard before generation") << 2 << 2 << true << "" << false << 0 << 3 << false;
        QTest::newRow("preview with storyboards") << 3 << 3 << true << "" << true << 2 << 4 << true;
        QTest::newRow("preview without storyboards") << 3 << 3 << true << "" << true << 0 << 4 << false;
        // clang-format on
    }
    void guards() {
        QFETCH(int, current);
        QFETCH(int, progress);
        QFETCH(bool, hasCopy);
        QFETCH(QString, committedScript);
        QFETCH(bool, generated);
        QFETCH(int, storyboards);
        QFETCH(int, target);
        QFETCH(bool, allowed);
        WorkbenchState state;
        // The rows count from 1 and the enum from 0, so a row's 3 becomes the value 2, the
        // storyboard step.
        state.currentStep = WorkbenchStep(current - 1);
        state.progressStep = WorkbenchStep(progress - 1);
        if (hasCopy)
            state.currentScriptCopyId = 5;
        state.committedScriptText = committedScript;
        state.storyboardGenerated = generated;
        for (int i = 0; i < storyboards; ++i)
            state.storyboards.append(doneStoryboard(i + 1));
        QCOMPARE(canEnterStep(state, WorkbenchStep(target - 1)), allowed);
    }

    // A saved project may enter assets, and preview once its storyboards were generated; a draft may not.
    void theNavigatorIsMoreLenientForASavedProject_data() {
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("generated");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("allowed");
        // This row and the next differ only in the project id. The state has no committed script,
        // so the id alone is what opens assets.
        QTest::newRow("saved, assets") << true << false << 2 << true;
        QTest::newRow("draft, assets") << false << false << 2 << false;
        // The published state has the flag but no storyboards, a case canEnterStep refuses in the
        // guards rows. The navigator lets it through because the project is saved.
        QTest::newRow("saved, preview, generated") << true << true << 4 << true;
        QTest::newRow("saved, preview, not generated") << true << false << 4 << false;
        // The leniency does not reach the storyboard step: a saved project still needs the
        // generated flag.
        QTest::newRow("saved, storyboard, not generated") << true << false << 3 << false;
    }
    void theNavigatorIsMoreLenientForASavedProject() {
        QFETCH(bool, saved);
        QFETCH(bool, generated);
        QFETCH(int, target);
        QFETCH(bool, allowed);
        Fixture f;
        WorkbenchState state;
        if (saved)
            state.projectId = 7;
        state.storyboardGenerated = generated;
        f.harness.c().publish(state);
        QCOMPARE(f.navigator->canEnter(WorkbenchStep(target - 1)), allowed);
    }

    void whileBusyOnlyTheCurrentStepAnswers() {
        Fixture f;
        f.publishSavedProject();
        // copyWith replaces just the named field, so the project is otherwise still one that could
        // enter the storyboard step. The refusal below therefore comes from the busy marker.
        f.harness.c().publish(f.state().copyWith({.busy = WorkbenchBusy::export_}));
        // Asking for the step already shown counts as moved, even while busy.
        QVERIFY(f.go(WorkbenchStep::assets).moved);
        const WorkbenchStepSwitch refused = f.go(WorkbenchStep::storyboard);
        QVERIFY(!refused.moved);
        QCOMPARE(f.state().notice, QStringLiteral("当前任务进行中，请稍候"));
        QCOMPARE(f.state().currentStep, WorkbenchStep::assets);
        // A count of zero shows that the refusal came before any storyboard request was made.
        QCOMPARE(f.ports->storyboardLists, 0);
    }

    void aRefusedStepWritesItsNotice() {
        Fixture f;
        f.publishSavedProject();
        // The list still holds one storyboard, so it is the cleared flag that causes the refusal.
        f.harness.c().publish(f.state().copyWith({.storyboardGenerated = false}));
        QVERIFY(!f.go(WorkbenchStep::storyboard).moved);
        QCOMPARE(f.state().notice, QStringLiteral("尚未生成分镜，请先在第二步点击生成分镜"));
    }

    void twoQuickSwitchesCommitOnlyTheSecond() {
        Fixture f;
        f.publishSavedProject();
        // The gate is registered under script copy 5 and keeps that copy's storyboard load waiting
        // until the test completes or fails it.
        const auto gate = std::make_shared<Gate<std::optional<WorkbenchStoryboardLoad>>>();
        f.ports->storyboardGates.insert(5, gate);
        const auto first = startPending(f.navigator->goToStep(WorkbenchStep::storyboard));
        // The second switch must start only once the first is waiting in its load; otherwise the
        // two would not be sure to overlap.
        QVERIFY(waitFor([&] { return f.ports->storyboardLists == 1; }));
        const auto second = startPending(f.navigator->goToStep(WorkbenchStep::preview));
        // The gate is still shut here, so the second switch finishes without waiting for the first
        // one's load.
        QVERIFY(waitFor([&] { return second->done; }));
        QVERIFY(second->value->moved);

        WorkbenchStoryboardLoad late;
        // Three storyboards against the one already in the state: a size of 1 at the end proves
        // the late load was thrown away.
        late.storyboards = {doneStoryboard(1), doneStoryboard(2), doneStoryboard(3)};
        gate->promise->complete(std::optional<WorkbenchStoryboardLoad>(late));
        QVERIFY(waitFor([&] { return first->done; }));
        // Being overtaken is not an error. The first task ends normally and reports that it did
        // not move.
        QVERIFY(!first->error);
        QVERIFY(!first->value->moved);
        QCOMPARE(f.state().currentStep, WorkbenchStep::preview);
        QCOMPARE(f.state().storyboards.size(), 1);
        // The sync may run after the switch has answered, so it is waited for. One entry, for
        // preview, means the overtaken switch sent none.
        QVERIFY(waitFor([&] { return f.stepSyncs.size() == 1; }));
        QCOMPARE(f.stepSyncs.first().first, WorkbenchStep::preview);
    }

    void assetsWithoutAnyAssetAskForTheirGeneration() {
        Fixture f;
        f.publishSavedProject();
        // The project starts from the script step, so that entering assets is a real move and not
        // a request for the current step.
        f.harness.c().publish(f.state().copyWith({.currentStep = WorkbenchStep::script}));
        // The copy read for id 5 holds no assets, which is what leads to the generateAssets
        // follow-up.
        f.ports->copies.insert(5, WorkbenchScriptCopyRead{});
        const WorkbenchStepSwitch moved = f.go(WorkbenchStep::assets);
        QVERIFY(moved.moved);
        QCOMPARE(moved.followUp, WorkbenchStepFollowUp::generateAssets);
        QVERIFY(moved.context);
        // The step is committed although the assets have yet to be generated; the follow-up is
        // left to the caller, together with the context.
        QCOMPARE(f.state().currentStep, WorkbenchStep::assets);
    }

    void aStepTheServiceDidNotConfirmWritesTheSyncNotice() {
        Fixture f;
        f.publishSavedProject();
        // The service will answer script when asked for storyboard. The switch still reports moved
        // and keeps its step, and the mismatch shows only in the notice that arrives later.
        f.answeredStep = WorkbenchStep::script;
        QVERIFY(f.go(WorkbenchStep::storyboard).moved);
        QVERIFY(waitFor([&] { return f.state().notice == QStringLiteral("项目步骤同步失败，请稍后重试"); }));
        QCOMPARE(f.state().currentStep, WorkbenchStep::storyboard);
    }

    void aDraftMovesWithoutAnyRequest() {
        Fixture f;
        WorkbenchState state;
        // With no project id, a committed script is what lets the draft into assets.
        state.committedScriptText = QStringLiteral("剧本");
        f.harness.c().publish(state);
        QVERIFY(f.go(WorkbenchStep::assets).moved);
        QCOMPARE(f.state().currentStep, WorkbenchStep::assets);
        QCOMPARE(f.ports->copyReads, 0);
        // Lets queued work run first, so an empty list means no sync was sent, not that one was
        // still on its way.
        processEvents();
        QVERIFY(f.stepSyncs.isEmpty());
    }

    // A load that fails: the step's load text (or the service's "storyboard_not_generated" message, trimmed, when it
    // has one), the header back on the current step, the event logged, and no move.
    void aFailedLoadShowsItsTextAndStays_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("notice");
        // An empty code makes the test throw a NetworkFailure; the other rows throw a
        // BusinessFailure with their code and message.
        QTest::newRow("network") << QString() << QStringLiteral("offline")
                                 << QStringLiteral("分镜加载失败，请稍后重试");
        QTest::newRow("not generated, with a message")
            << QStringLiteral("storyboard_not_generated") << QStringLiteral(" 请先生成分镜 ")
            << QStringLiteral("请先生成分镜");
        QTest::newRow("not generated, blank message")
            << QStringLiteral("storyboard_not_generated") << QStringLiteral("  ")
            << QStringLiteral("分镜加载失败，请稍后重试");
        // This message is not blank, yet the general load text is expected: only the
        // storyboard_not_generated code lets the service's wording through.
        QTest::newRow("another business code")
            << QStringLiteral("copy_locked") << QStringLiteral("已锁定") << QStringLiteral("分镜加载失败，请稍后重试");
    }
    void aFailedLoadShowsItsTextAndStays() {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, notice);
        Fixture f;
        f.publishSavedProject();
        const auto gate = std::make_shared<Gate<std::optional<WorkbenchStoryboardLoad>>>();
        f.ports->storyboardGates.insert(5, gate);
        // The sink lambda captures nothing, so it reaches the list through a static pointer. The
        // pointer is valid only while captured lives, hence the reset once the old sink is back.
        static QStringList* lines = nullptr;
        QStringList captured;
        lines = &captured;
        const auto previous = diagnostics::setSink([](const QString& line) { lines->append(line); });
        const auto pending = startPending(f.navigator->goToStep(WorkbenchStep::storyboard));
        QVERIFY(waitFor([&] { return f.ports->storyboardLists == 1; }));
        WorkbenchProjectionStore* store = f.harness.c().projectionStore();
        QVERIFY(store);
        // The header already shows the target, step 3, while the load is waiting. After the
        // failure it must be back at 2, the step the state never left.
        QCOMPARE(store->header().currentStepNumber(), 3);
        gate->promise->fail(code.isEmpty() ? std::make_exception_ptr(NetworkFailure(message))
                                           : std::make_exception_ptr(BusinessFailure(code, message)));
        QVERIFY(waitFor([&] { return pending->done; }));
        diagnostics::setSink(previous);
        lines = nullptr;
        QVERIFY(!pending->error);
        QVERIFY(!pending->value->moved);
        QCOMPARE(f.state().notice, notice);
        QCOMPARE(f.state().currentStep, WorkbenchStep::assets);
        QCOMPARE(store->header().currentStepNumber(), 2);
        QVERIFY(captured.join(QLatin1Char('\n')).contains(QStringLiteral("session_controller.go_to_step.load_error")));
        processEvents();
        QVERIFY(f.stepSyncs.isEmpty());
    }

    void aClosedNavigatorHandsNoLoadOver() {
        Fixture f;
        f.publishSavedProject();
        const auto gate = std::make_shared<Gate<std::optional<WorkbenchStoryboardLoad>>>();
        f.ports->storyboardGates.insert(5, gate);
        const auto pending = startPending(f.navigator->goToStep(WorkbenchStep::storyboard));
        QVERIFY(waitFor([&] { return f.ports->storyboardLists == 1; }));
        f.navigator->close();
        // The load succeeds, so it is the earlier close that keeps the step from moving. The
        // waiting task still has to end and answer.
        gate->promise->complete(std::optional<WorkbenchStoryboardLoad>(WorkbenchStoryboardLoad{}));
        QVERIFY(waitFor([&] { return pending->done; }));
        QVERIFY(!pending->value->moved);
        QCOMPARE(f.state().currentStep, WorkbenchStep::assets);
    }
};

// The Q_OBJECT class is defined in a .cpp, so the moc output is included below it, where the full
// class is known.
MZ_TEST(WorkbenchStepNavigatorTest)
#include "WorkbenchStepNavigatorTest.moc"
