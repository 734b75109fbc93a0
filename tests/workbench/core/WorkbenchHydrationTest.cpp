// Hydration of a project controller: the hand-off seed of its own session, the fetched snapshot, the default copy,
// the step data of the resume step, supersession by a teardown, and what a failed hydration shows.
#include "features/workbench/core/controller/WorkbenchHydration.h"
#include "../../integration/PendingTask.h"
#include "StepPortFakes.h"
#include "WorkbenchTestController.h"
#include "core/result/Diagnostics.h"
#include "features/workbench/core/session/WorkbenchHydrationHandoff.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace mz;
using namespace mz::test;

namespace {

WorkbenchActiveSession activeSessionOf(const QString& sessionId, qint64 projectId, WorkbenchStep step) {
    return WorkbenchActiveSession(sessionId, projectId, QStringLiteral("测试项目"), step, std::nullopt, TimePoint{});
}

// The hub's listener side, signalled by the test.
class FakeTaskSignals final : public WorkbenchTaskSignals {
public:
    // Holds at most one listener: a later addListener overwrites the earlier one. Tests call it
    // directly to play a signal and check it for emptiness to see whether the subscription is
    // gone.
    std::function<void()> listener;
    ListenerHandle addListener(std::function<void()> onSignal) override {
        listener = std::move(onSignal);
        // The clean-up captures this as a raw pointer, so the hub has to outlive each handle it
        // gives out.
        return ListenerHandle([this] { listener = {}; });
    }
};

// The id is built from the enum's number, so two records of the same type would share one id.
// Project 7 matches the fixture's default project, which makes the record belong to the controller
// under test.
WorkbenchAiTaskRecord taskOf(WorkbenchAiTaskType type, WorkbenchAiTaskStatus status) {
    WorkbenchAiTaskRecord record;
    record.id = QStringLiteral("ai-task-%1").arg(int(type));
    record.projectId = 7;
    record.taskType = type;
    record.status = status;
    return record;
}

// Holds everything a hydration reads or calls, so a test can set it up beforehand and count the
// calls afterwards. The functions built in services() capture this, so a fixture must stay in
// place and outlive the hydrations it starts.
struct WorkbenchHydrationFixture {
    ControllerHarness harness;
    std::shared_ptr<FakeTaskSignals> hub = std::make_shared<FakeTaskSignals>();
    std::shared_ptr<CountingRepository> repository = std::make_shared<CountingRepository>();
    std::shared_ptr<WorkbenchHydrationHandoff> handoff = std::make_shared<WorkbenchHydrationHandoff>();
    std::shared_ptr<FakeStepPorts> ports = std::make_shared<FakeStepPorts>();
    std::optional<WorkbenchActiveSession> active;
    QList<std::function<void()>> teardowns;
    int copyListings = 0;
    QList<WorkbenchV2ScriptCopySummary> copies;

    explicit WorkbenchHydrationFixture(qint64 projectId = 7) : harness(projectId, false) {}

    // Each call wraps the same fakes in a new services object, so a second hydration meets the
    // same repository, hand-off and counters as the first.
    WorkbenchHydrationServices services() {
        WorkbenchHydrationServices s;
        s.repository = repository;
        s.handoff = handoff;
        // Reads the member when it is called, not when the services are built, so a test sets the
        // active session simply by assigning it.
        s.activeSession = [this] { return active; };
        // The project id is ignored and the call is counted. The body has no co_await, and QCoro
        // tasks start eagerly, so it runs to its end inside the call and does not depend on the
        // closure living on.
        s.listCopies = [this](qint64) -> QCoro::Task<QList<WorkbenchV2ScriptCopySummary>> {
            ++copyListings;
            co_return copies;
        };
        s.ports = ports;
        s.taskSignals = hub;
        // Teardowns are appended in the order of the hydrations, so the first entry belongs to the
        // first hydration.
        s.registerDispose = [this](std::function<void()> teardown) { teardowns << std::move(teardown); };
        return s;
    }
    // Starts a hydration without waiting, for tests that act while it is suspended or that expect
    // it to fail.
    std::shared_ptr<Pending<WorkbenchHydrated>> start() {
        return startPending(hydrateWorkbenchController(harness.controller.get(), services()));
    }
    WorkbenchHydrated hydrate() {
        // Waits for the end and throws on a timeout or an error, so a caller gets a value it can
        // use unchecked. The error is looked at only once the hydration is done. Tests that expect
        // a failure use start() instead.
        const auto pending = start();
        if (!waitFor([&] { return pending->done; }) || pending->error)
            throw std::runtime_error("hydration did not end with a projection");
        return *pending->value;
    }
    // Runs the teardowns in registration order. The list is kept, so a second call would run them
    // all again.
    void dispose() {
        for (const auto& teardown : teardowns)
            teardown();
    }
};

// The values differ on purpose of comparison: current step assets, progress storyboard, snapshot
// step script, content version 4, script copy 5. An assertion on one of them therefore tells which
// part of the seed was used.
WorkbenchHydrationSeed seedFor(qint64 projectId, const QString& sessionId) {
    WorkbenchHydrationSeed seed;
    seed.sessionId = sessionId;
    seed.projectId = projectId;
    seed.title = QStringLiteral("测试项目");
    seed.currentStep = WorkbenchStep::assets;
    seed.progressStep = WorkbenchStep::storyboard;
    seed.contentVersion = 4;
    seed.snapshot = snapshotOf(projectId, WorkbenchStep::script, 5);
    return seed;
}

// Tells the type of a stored exception by rethrowing it. Types derived from E match too; a
// different exception is swallowed and gives false.
template <class E> bool endedWith(const std::exception_ptr& error) {
    try {
        // Rethrowing a null exception_ptr is undefined behaviour, so a hydration without an error
        // falls through to false.
        if (error)
            std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

class WorkbenchHydrationTest : public QObject {
    Q_OBJECT

private slots:
    void aHandOffOfTheActiveSessionIsConsumedWithoutASnapshotRequest() {
        WorkbenchHydrationFixture f;
        f.active = activeSessionOf(QStringLiteral("s1"), 7, WorkbenchStep::assets);
        // Both the session id and the project match the active session, which is what lets the
        // hydration take this seed. The repository gets no snapshot here, so the seed is the only
        // source of one.
        f.handoff->put(seedFor(7, QStringLiteral("s1")));
        const WorkbenchHydrated hydrated = f.hydrate();

        QCOMPARE(f.repository->snapshotLoads, 0);
        // The seed is gone after use, so a later hydration cannot pick it up a second time.
        QVERIFY(!f.handoff->peek());
        QCOMPARE(f.repository->recordedVersions.size(), 1);
        // The version recorded with the repository is the seed's contentVersion of 4, while the
        // controller's project version checked below is 3. The two numbers are kept apart.
        QCOMPARE(f.repository->recordedVersions.first().second, std::optional<qint64>(4));
        // The seed's step wins over the snapshot's; its progress is the later of the two.
        QCOMPARE(hydrated.projection->state.currentStep, WorkbenchStep::assets);
        QCOMPARE(hydrated.projection->state.progressStep, WorkbenchStep::storyboard);
        // Copy 5 comes from the snapshot carried inside the seed, as the seed sets no copy of its
        // own.
        QCOMPARE(hydrated.projection->state.currentScriptCopyId, std::optional<qint64>(5));
        // The hand-off saves the snapshot request only; the data of the resumed step is still
        // read, once.
        QCOMPARE(f.ports->copyReads, 1);
        QCOMPARE(f.harness.c().publishedProjection(), hydrated.projection);
        QCOMPARE(f.harness.c().projectVersion(), std::optional<qint64>(3));
    }

    void aSeedOfAnotherSessionStaysAndTheSnapshotIsFetched() {
        WorkbenchHydrationFixture f;
        f.active = activeSessionOf(QStringLiteral("s2"), 7, WorkbenchStep::script);
        // The project is 7 in both, so the session id alone makes this seed a stranger: s1 against
        // the active s2.
        f.handoff->put(seedFor(7, QStringLiteral("s1")));
        f.repository->snapshots.insert(7, snapshotOf(7, WorkbenchStep::script));
        const WorkbenchHydrated hydrated = f.hydrate();

        QCOMPARE(f.repository->snapshotLoads, 1);
        // A seed that does not match is left in place and not thrown away.
        QVERIFY(f.handoff->peek());
        QCOMPARE(hydrated.projection->state.currentStep, WorkbenchStep::script);
    }

    void aProjectWithoutCopyTakesTheDefaultCopy() {
        WorkbenchHydrationFixture f;
        // The snapshot names no script copy, which is what sends the hydration to the list of
        // copies.
        f.repository->snapshots.insert(7, snapshotOf(7, WorkbenchStep::assets));
        WorkbenchV2ScriptCopySummary older;
        older.scriptCopyId = 11;
        older.copyNo = 1;
        WorkbenchV2ScriptCopySummary newer;
        newer.scriptCopyId = 12;
        newer.copyNo = 2;
        f.copies = {older, newer};
        const WorkbenchHydrated hydrated = f.hydrate();
        QCOMPARE(f.copyListings, 1);
        // Of copyNo 1 and copyNo 2 the second is taken, giving copy id 12. The list is asked for
        // once.
        QCOMPARE(hydrated.projection->state.currentScriptCopyId, std::optional<qint64>(12));
    }

    void aTeardownDuringTheStepLoadEndsSuperseded() {
        WorkbenchHydrationFixture f;
        f.repository->snapshots.insert(7, snapshotOf(7, WorkbenchStep::assets, 5));
        const auto gate = std::make_shared<Gate<WorkbenchScriptCopyRead>>();
        // The gate is stored under copy id 5, the copy named by the snapshot, so the step's read
        // of that copy stays suspended until the test completes it.
        f.ports->copyGates.insert(5, gate);
        const auto pending = f.start();
        // Waiting for the read to begin makes sure that the teardown lands in the middle of the
        // step load and not before it.
        QVERIFY(waitFor([&] { return f.ports->copyReads == 1; }));
        QVERIFY(!pending->done);

        f.dispose();
        QVERIFY(f.harness.c().isDisposed());
        // Both effects are checked before the gate opens: the teardown stops regenerations and
        // previews itself and does not leave that to the suspended hydration.
        QCOMPARE(f.ports->stoppedRegenerations, 1);
        QCOMPARE(f.ports->cancelledPreviews, 1);
        // The hydration is suspended on this read and can only notice the teardown once it
        // resumes. Without the completion the wait below would time out.
        gate->promise->complete(WorkbenchScriptCopyRead{});
        QVERIFY(waitFor([&] { return pending->done; }));
        QVERIFY(endedWith<WorkbenchHydrationSuperseded>(pending->error));
        // The late result must leave no trace: a superseded hydration ends with its own exception
        // type and publishes nothing.
        QVERIFY(!f.harness.c().publishedProjection());
    }

    void anOlderTeardownLeavesANewerHydrationAlone() {
        WorkbenchHydrationFixture f;
        f.repository->snapshots.insert(7, snapshotOf(7, WorkbenchStep::script));
        f.hydrate();
        // Taken as a copy, because the next hydration appends to the list and could move its
        // elements.
        const auto firstTeardown = f.teardowns.first();
        f.hydrate();
        firstTeardown();
        QVERIFY(!f.harness.c().isDisposed());
        // Each hydration began one session generation, hence 2. The first teardown belongs to
        // generation 1 and so leaves the controller undisposed.
        QCOMPARE(f.harness.c().sessionGeneration(), 2);
    }

    // The last storyboard generation ends while a custom style still generates: the storyboard's blocking task goes,
    // and the state is published on every signal. The teardown removes the listener.
    void theEndOfTheLastStoryboardGenerationClearsItsBlockingTask() {
        WorkbenchHydrationFixture f;
        f.repository->snapshots.insert(7, snapshotOf(7, WorkbenchStep::script));
        f.harness.tasks = {taskOf(WorkbenchAiTaskType::storyboardGeneration, WorkbenchAiTaskStatus::running),
                           taskOf(WorkbenchAiTaskType::customStyleGeneration, WorkbenchAiTaskStatus::queued)};
        f.hydrate();
        QVERIFY(f.hub->listener);
        // The task ends; until its signal arrives the state still holds its blocking task.
        f.harness.tasks[0].status = WorkbenchAiTaskStatus::completed;
        f.harness.c().publish(
            f.harness.c().state().copyWith({.blockingTask = WorkbenchBlockingTask::storyboardGeneration}));
        QCOMPARE(f.harness.c().storedState()->blockingTask,
                 std::optional<WorkbenchBlockingTask>(WorkbenchBlockingTask::storyboardGeneration));

        // Projections are compared as pointers here, so a different pointer means that something
        // was published, even when the state inside is equal.
        const WorkbenchProjectionPtr before = f.harness.c().publishedProjection();
        f.hub->listener();
        QVERIFY(f.harness.c().publishedProjection() != before);
        // The custom style task is still queued at this point, so it does not keep the
        // storyboard's blocking task alive.
        QVERIFY(!f.harness.c().storedState()->blockingTask);

        // Published on every signal, changed or not.
        const WorkbenchProjectionPtr again = f.harness.c().publishedProjection();
        f.hub->listener();
        QVERIFY(f.harness.c().publishedProjection() != again);

        // The teardown lets go of the listener handle, whose clean-up empties the hub's slot.
        f.dispose();
        QVERIFY(!f.hub->listener);
    }

    void theDraftControllerPublishesTheDefaultStateAtOnce() {
        WorkbenchHydrationFixture f(0);
        const auto pending = f.start();
        // Checked straight after start(), with no turn of the event loop: project id 0 completes
        // within the call.
        QVERIFY(pending->done);
        QVERIFY(!pending->error);
        QCOMPARE(f.repository->snapshotLoads, 0);
        // The draft's id 0 appears in the state as an empty optional, not as a zero.
        QVERIFY(!pending->value->projection->state.projectId);
        QCOMPARE(f.ports->lastSavedTexts, QStringList{QString()});
    }

    void aSnapshotOfAnotherProjectIsAStateError() {
        WorkbenchHydrationFixture f;
        // Stored under 7 but describing project 8, so the lookup succeeds and the mismatch is
        // found only in the content. The error names the requested project, 7.
        f.repository->snapshots.insert(7, snapshotOf(8, WorkbenchStep::script));
        const auto pending = f.start();
        QVERIFY(waitFor([&] { return pending->done; }));
        try {
            std::rethrow_exception(pending->error);
        } catch (const StateError& error) {
            QCOMPARE(error.message(), QStringLiteral("Project 7 was not opened before hydration"));
        }
    }

    // The page shows the failure's own user text, never the internal English one, which goes to the log.
    void aFailedHydrationShowsTheUserFacingTextAndLogsTheInternalOne_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("not found") << 0 << QStringLiteral("工作台恢复失败：请求的内容不存在或已被移除");
        QTest::newRow("network") << 1 << QStringLiteral("工作台恢复失败：网络连接失败，请检查网络后重试");
        QTest::newRow("state error") << 2 << QStringLiteral("工作台恢复失败：发生异常，请稍后重试");
    }
    void aFailedHydrationShowsTheUserFacingTextAndLogsTheInternalOne() {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        WorkbenchHydrationFixture f;
        // All three rows carry this same text, so the message shown can differ only through the
        // type of the failure.
        const QString internal = QStringLiteral("Project 7 lookup failed (HTTP 404)");
        if (kind == 0)
            f.repository->loadFailure = std::make_exception_ptr(NotFoundFailure(internal));
        else if (kind == 1)
            f.repository->loadFailure = std::make_exception_ptr(NetworkFailure(internal));
        else
            f.repository->loadFailure = std::make_exception_ptr(StateError(internal));
        const auto pending = f.start();
        QVERIFY(waitFor([&] { return pending->done; }));
        try {
            // The pending error is a wrapper around the repository's failure; its source says
            // which part of the hydration failed.
            std::rethrow_exception(pending->error);
        } catch (const WorkbenchHydrationFailure& failure) {
            QCOMPARE(failure.source(), WorkbenchHydrationFailureSource::projectMetadata);
        } catch (...) {
            QFAIL("not a hydration failure");
        }

        // A static can be used in the sink without a capture. It points at a local list, so the
        // old sink is put back and the pointer cleared before that list goes away.
        static QStringList* lines = nullptr;
        QStringList captured;
        lines = &captured;
        const auto previous = diagnostics::setSink([](const QString& line) { lines->append(line); });
        // Producing the message is also what writes the log line, so the sink has to be in place
        // before this call.
        const QString message = workbenchHydrationErrorMessage(pending->error);
        diagnostics::setSink(previous);
        lines = nullptr;
        QCOMPARE(message, shown);
        QVERIFY(!message.contains(QStringLiteral("HTTP")));
        QCOMPARE(captured.size(), 1);
        QVERIFY(captured.first().contains(QStringLiteral("workbench.hydration.failed")));
        QVERIFY(captured.first().contains(internal));
    }
};

MZ_TEST(WorkbenchHydrationTest)
#include "WorkbenchHydrationTest.moc"
