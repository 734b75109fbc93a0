// Project commands: one create for concurrent askers, adoption only while the ticket or lease is current, titles,
// state commits with the project version, and the step draft save through the queue.
#include "features/workbench/core/project/WorkbenchProjectCommands.h"
#include "../../integration/PendingTask.h"
#include "WorkbenchTestController.h"
#include "core/async/SharedFuture.h"
#include "features/workbench/core/project/WorkbenchCommandQueue.h"
#include "features/workbench/core/project/WorkbenchProjectRepository.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace mz;
using namespace mz::test;

namespace {

// Shared promises resume their waiters from the event loop: let every hop of a command run.
void workbenchProjectCommandsSettle() {
    // Eight passes are a fixed budget, not a wait for a condition. A command that takes more hops
    // than that is still unfinished on return, and the done checks right after it would fail.
    for (int i = 0; i < 8; ++i)
        QCoreApplication::processEvents();
}

// A repository whose creations the test answers by hand.
class GatedRepository final : public WorkbenchProjectRepository {
public:
    // Counts requests, not answers: it goes up before the create suspends, so a test can check it
    // while the answer is still open.
    int creates = 0;
    std::optional<WorkbenchProjectContext> lastContext;
    // The promise of the newest create only. A second create replaces it, and an older one is then
    // reached through the list below.
    std::shared_ptr<SharedPromise<CreatedProjectRef>> gate;
    // One promise per create, oldest first, so first() still finds a create that a later one has
    // pushed out of the gate.
    QList<std::shared_ptr<SharedPromise<CreatedProjectRef>>> gates;
    // No creation is left hanging: its waiters end (they hold this repository, so a destructor would never run).
    void endAll() {
        // Creates the test has already answered are in this list too, so the loop relies on a
        // settled promise accepting a further call.
        for (const auto& open : gates)
            open->fail(std::make_exception_ptr(CancelledFailure(QStringLiteral("test over"))));
    }

    QCoro::Task<WorkbenchProjectSnapshot> fetchProjectSnapshot(qint64) override { co_return {}; }
    QCoro::Task<WorkbenchProjectSnapshot> loadSnapshot(qint64) override { co_return {}; }
    QCoro::Task<CreatedProjectRef> createBlankProject(WorkbenchProjectCreateSource,
                                                      std::optional<WorkbenchProjectContext> context) override {
        // A QCoro task runs at once up to its first suspension, so the count, the context and the
        // gate are in place as soon as the caller has made the call.
        ++creates;
        lastContext = context;
        // Each call gets its own promise, so two creates that overlap can be answered apart and in
        // either order.
        gate = std::make_shared<SharedPromise<CreatedProjectRef>>();
        gates << gate;
        // The future is a local of the coroutine, which keeps it in the frame for as long as the
        // create is suspended on it.
        const SharedFuture<CreatedProjectRef> answer = gate->future();
        co_return co_await answer;
    }
    QCoro::Task<> updateProjectTitle(qint64, QString) override { co_return; }
    QCoro::Task<CurrentStepSwitch> switchCurrentStep(qint64 projectId, WorkbenchStep step) override {
        co_return CurrentStepSwitch{projectId, step};
    }
    void recordProjectVersion(qint64, std::optional<qint64>) override {}

    void answer(qint64 projectId, qint64 version) {
        // Answers the newest create and then settles, so the caller can check the command's
        // outcome on the next line.
        gate->complete(CreatedProjectRef{projectId, version});
        workbenchProjectCommandsSettle();
    }
};

// Starts a command and lets it run as far as it can. One that needs no outside answer is normally
// done on return; one that waits on a create comes back with done still false.
template <class T> std::shared_ptr<Pending<T>> workbenchProjectCommandsStart(QCoro::Task<T> task) {
    auto pending = startPending(std::move(task));
    workbenchProjectCommandsSettle();
    return pending;
}

// A command without a value, as one that answers true.
QCoro::Task<bool> completion(QCoro::Task<> task) {
    // If the task throws, the await rethrows it here and true is never returned, so the error ends
    // up in the pending result just as it does for commands with a value.
    co_await std::move(task);
    co_return true;
}
// For a task without a value this plain function is preferred over the template above, so tests
// start both kinds of command with the same call.
std::shared_ptr<Pending<bool>> workbenchProjectCommandsStart(QCoro::Task<> task) {
    auto pending = startPending(completion(std::move(task)));
    workbenchProjectCommandsSettle();
    return pending;
}

// The commands object gets a raw pointer to the harness's controller. Members are destroyed in
// reverse order, so it must stay declared after the harness in order to go first.
struct WorkbenchProjectCommandsFixture {
    ControllerHarness harness{0};
    std::shared_ptr<GatedRepository> repository = std::make_shared<GatedRepository>();
    std::shared_ptr<WorkbenchCommandQueue> queue = std::make_shared<WorkbenchCommandQueue>(nullptr);
    // One entry per call of the created hook, in call order. The entry is written before the hook
    // can throw, so a failing hook shows up here too.
    QList<CreatedProjectRef> announced;
    // Read on each hook call, so a test may set it after the fixture is built.
    bool hookFails = false;
    std::unique_ptr<WorkbenchProjectCommands> commands;

    // The lambdas capture this, so the fixture has to stay where it was built. The declared
    // destructor and the unique_ptr member keep it from being moved or copied.
    WorkbenchProjectCommandsFixture() {
        WorkbenchProjectCommandsServices services;
        services.repository = repository;
        services.commandQueue = [this] { return queue; };
        // The hook is a coroutine, so its throw is stored in the returned task and reaches the
        // command when that awaits the hook, not at the call itself.
        services.projectCreated = [this](CreatedProjectRef created) -> QCoro::Task<> {
            announced << created;
            if (hookFails)
                throw StateError(QStringLiteral("promotion failed"));
            co_return;
        };
        commands = std::make_unique<WorkbenchProjectCommands>(&harness.c(), services);
    }
    // Ends creates that a test leaves open on purpose, such as the resend at the end of
    // aCreateFailureReachesEveryCaller.
    ~WorkbenchProjectCommandsFixture() { repository->endAll(); }
    WorkbenchController& c() { return harness.c(); }
    // Copies the whole state, changes one field and publishes it, so the other fields keep their
    // values.
    void setTitle(const QString& title) {
        WorkbenchState state = c().state();
        state.projectTitle = title;
        c().publish(state);
    }
};

} // namespace

// Each test builds its own fixture, so no project, version, ticket or lease carries over between
// cases. Qt Test runs a slot once for each row that the slot of the same name ending in _data
// adds.
class WorkbenchProjectCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void concurrentAskersShareOneCreate() {
        WorkbenchProjectCommandsFixture f;
        WorkbenchState state = f.c().state();
        // The context goes into the state, not into the call: the check on lastContext then proves
        // that the command reads it from there and hands it on unchanged.
        state.projectContext =
            WorkbenchProjectContext{1, 2, 3, std::nullopt, QStringLiteral("9:16"), QStringLiteral("720p"), 5};
        f.c().publish(state);
        // Taken before the create so that the later check can tell one adoption from two: two
        // askers must move the epoch by one only.
        const int epochBefore = f.c().projectEpoch();
        auto first = workbenchProjectCommandsStart(
            f.commands->ensureProjectForDraft(WorkbenchProjectCreateSource::home, QStringLiteral(" 夜 ")));
        auto second = workbenchProjectCommandsStart(
            f.commands->ensureProjectForDraft(WorkbenchProjectCreateSource::upload, std::nullopt));
        // Checked while the create is still unanswered, so the second asker must have joined the
        // first request and not merely found a finished project.
        QCOMPARE(f.repository->creates, 1);
        QVERIFY(f.commands->isCreating());
        QCOMPARE(f.repository->lastContext, state.projectContext);
        f.repository->answer(41, 1);
        QVERIFY(first->done && second->done);
        // The outer optional says that the pending command has ended with a value, the inner one
        // is the command's own answer. An inner none would mean that no project was given.
        QCOMPARE(first->value, std::optional<std::optional<qint64>>(41));
        QCOMPARE(second->value, std::optional<std::optional<qint64>>(41));
        QCOMPARE(f.c().state().projectId, std::optional<qint64>(41));
        // The first asker passed the title with a space on each side, and it is trimmed. The
        // second passed none and does not reset it.
        QCOMPARE(f.c().state().projectTitle, QStringLiteral("夜"));
        QCOMPARE(f.c().projectVersion(), std::optional<qint64>(1));
        QCOMPARE(f.c().projectEpoch(), epochBefore + 1);
        // Each asker announces the one project; only the first adopts it with its title.
        QCOMPARE(f.announced, (QList<CreatedProjectRef>{{41, 1}, {41, 1}}));
        QVERIFY(!f.commands->isCreating());
        // With a project, nothing more is created.
        auto again = workbenchProjectCommandsStart(
            f.commands->ensureProjectForDraft(WorkbenchProjectCreateSource::home, std::nullopt));
        QCOMPARE(again->value, std::optional<std::optional<qint64>>(41));
        QCOMPARE(f.repository->creates, 1);
    }

    // Works on the bare request, without adoption: both calls share one create, so its single
    // failure has to end both of them.
    void aCreateFailureReachesEveryCaller() {
        WorkbenchProjectCommandsFixture f;
        auto first = workbenchProjectCommandsStart(
            f.commands->runCreateRequest(WorkbenchProjectCreateSource::home, std::nullopt));
        auto second = workbenchProjectCommandsStart(
            f.commands->runCreateRequest(WorkbenchProjectCreateSource::home, std::nullopt));
        f.repository->gate->fail(std::make_exception_ptr(NetworkFailure(QStringLiteral("offline"))));
        workbenchProjectCommandsSettle();
        QVERIFY(first->error && second->error);
        // The failed request must be cleared, or the next call would join it and get the old error
        // instead of sending again.
        QVERIFY(!f.commands->isCreating());
        // The next call sends again.
        workbenchProjectCommandsStart(f.commands->runCreateRequest(WorkbenchProjectCreateSource::home, std::nullopt));
        QCOMPARE(f.repository->creates, 2);
    }

    // Dropping the project cuts the open create off from the state. The two creates are then
    // answered in reverse order, newest first, so a late answer to the old one is covered as well.
    void droppingTheProjectMakesTheCreateUnadoptable() {
        WorkbenchProjectCommandsFixture f;
        auto pending = workbenchProjectCommandsStart(
            f.commands->runCreateRequest(WorkbenchProjectCreateSource::home, std::nullopt));
        f.c().dropProject();
        // A new create does not join the abandoned one.
        auto fresh = workbenchProjectCommandsStart(
            f.commands->runCreateRequest(WorkbenchProjectCreateSource::home, std::nullopt));
        QCOMPARE(f.repository->creates, 2);
        // The gate now belongs to the second create, so the first one's promise has to be taken
        // from the list.
        const auto abandoned = f.repository->gates.first();
        f.repository->answer(52, 1);
        QCOMPARE(fresh->value->value().projectId, 52);
        // The abandoned create answers none even when the service made the project.
        abandoned->complete(CreatedProjectRef{51, 1});
        workbenchProjectCommandsSettle();
        // The abandoned call ends normally with none, not with an error, so its caller has to
        // check the answer before using a project.
        QVERIFY(pending->done && pending->value && !*pending->value);
    }

    void aTicketTakenDuringTheCreateWins() {
        WorkbenchProjectCommandsFixture f;
        const WorkbenchStateTicket ticket = f.c().issueTicket();
        auto created = workbenchProjectCommandsStart(
            f.commands->createFromTicket(ticket, WorkbenchProjectCreateSource::home, QStringLiteral("标题")));
        // A newer ticket makes the held one stale while the service is still working on the
        // create.
        f.c().issueTicket();
        f.repository->answer(61, 1);
        QVERIFY(created->done);
        // Project 61 was created by the repository, yet the command answers none, the state stays
        // without a project and the hook is not called. The ticket is therefore checked after the
        // answer and before the hook.
        QVERIFY(created->value && !*created->value);
        QVERIFY(!f.c().state().projectId);
        QVERIFY(f.announced.isEmpty());
    }

    void createFromTicketAdoptsTheNewProject() {
        WorkbenchProjectCommandsFixture f;
        // No title is passed to the command below, so the new project takes this one from the
        // state, with its outer spaces trimmed.
        f.setTitle(QStringLiteral("  草稿  "));
        const WorkbenchStateTicket ticket = f.c().issueTicket();
        auto begun = workbenchProjectCommandsStart(
            f.commands->createAndBegin(ticket, WorkbenchProjectCreateSource::home, {}, std::nullopt));
        f.repository->answer(71, 3);
        QVERIFY(begun->done && begun->value);
        // A reference into the pending result, so that result must stay alive for as long as the
        // operation is used.
        const std::optional<WorkbenchOperation>& operation = *begun->value;
        QVERIFY(operation);
        // The operation has to begin after adoption. Begun earlier, it would carry the state
        // without a project instead of project 71.
        QCOMPARE(operation->context().projectId, std::optional<qint64>(71));
        QCOMPARE(f.c().state().projectTitle, QStringLiteral("草稿"));
        QCOMPARE(f.c().projectVersion(), std::optional<qint64>(3));
        QCOMPARE(f.announced, (QList<CreatedProjectRef>{{71, 3}}));

        // With the project in the state, nothing is sent and the operation is on that project.
        const WorkbenchStateTicket next = f.c().issueTicket();
        auto existing = workbenchProjectCommandsStart(
            f.commands->createAndBegin(next, WorkbenchProjectCreateSource::home, {}, std::nullopt));
        QVERIFY(existing->done);
        QVERIFY(existing->value && *existing->value);
        QCOMPARE((*existing->value)->context().projectId, std::optional<qint64>(71));
        QCOMPARE(f.repository->creates, 1);
        // A stale ticket gets none.
        f.c().issueTicket();
        auto stale = workbenchProjectCommandsStart(
            f.commands->createAndBegin(next, WorkbenchProjectCreateSource::home, {}, std::nullopt));
        // A stale ticket is refused with none even though project 71 is there and no create would
        // be needed.
        QVERIFY(stale->done && stale->value && !*stale->value);
    }

    // The promotion hook's error reaches the caller and the state keeps no project.
    void aFailingCreatedHookChangesNothing_data() {
        // Each row names the command that runs into the failing hook. Any name other than draft
        // and ticket takes the lease branch of the test.
        QTest::addColumn<QString>("command");
        QTest::newRow("draft") << "draft";
        QTest::newRow("ticket") << "ticket";
        QTest::newRow("lease") << "lease";
    }
    void aFailingCreatedHookChangesNothing() {
        QFETCH(QString, command);
        WorkbenchProjectCommandsFixture f;
        f.hookFails = true;
        std::shared_ptr<Pending<bool>> outcome;
        if (command == QLatin1String("draft")) {
            // The commands come in as a parameter, not as a capture. Captures live in the lambda
            // object, a temporary that is gone after this statement, while parameters are kept in
            // the coroutine frame across the suspension.
            outcome = workbenchProjectCommandsStart(completion([](WorkbenchProjectCommands& commands) -> QCoro::Task<> {
                auto ensured = commands.ensureProjectForDraft(WorkbenchProjectCreateSource::home, std::nullopt);
                co_await std::move(ensured);
            }(*f.commands)));
        } else if (command == QLatin1String("ticket")) {
            const WorkbenchStateTicket ticket = f.c().issueTicket();
            outcome = workbenchProjectCommandsStart(
                completion([](WorkbenchProjectCommands& commands, WorkbenchStateTicket held) -> QCoro::Task<> {
                    // The ticket is taken by value, so the frame holds its own copy while the
                    // create is open.
                    auto created = commands.createFromTicket(held, WorkbenchProjectCreateSource::home, std::nullopt);
                    co_await std::move(created);
                }(*f.commands, ticket)));
        } else {
            // A key without a project, in the current epoch: what a title operation holds before
            // any project exists.
            const WorkbenchOperationKey key{std::nullopt, f.c().projectEpoch(),
                                            WorkbenchOperationKey::projectTitleResource(),
                                            WorkbenchOperationKind::projectTitle, 0};
            const WorkbenchOperationLeaseRef lease = f.c().operationRegistry().issue(key, f.c().sessionGeneration());
            outcome = workbenchProjectCommandsStart(
                completion([](WorkbenchProjectCommands& commands, WorkbenchOperationLeaseRef held) -> QCoro::Task<> {
                    auto ensured = commands.ensureProjectForLease(held, WorkbenchProjectCreateSource::home);
                    co_await std::move(ensured);
                }(*f.commands, lease)));
        }
        f.repository->answer(91, 1);
        QVERIFY(outcome->done && outcome->error);
        // One entry shows that the create succeeded and the error came from the hook, not from the
        // repository.
        QCOMPARE(f.announced, (QList<CreatedProjectRef>{{91, 1}}));
        // Adoption comes after the hook, so its failure leaves neither a project id nor a version
        // behind.
        QVERIFY(!f.c().state().projectId);
        QVERIFY(!f.c().projectVersion());
    }

    void ensureProjectForLeaseRekeysTheLease() {
        WorkbenchProjectCommandsFixture f;
        const WorkbenchOperationKey key{std::nullopt, f.c().projectEpoch(),
                                        WorkbenchOperationKey::projectTitleResource(),
                                        WorkbenchOperationKind::projectTitle, 0};
        const WorkbenchOperationLeaseRef lease = f.c().operationRegistry().issue(key, f.c().sessionGeneration());
        auto ensured =
            workbenchProjectCommandsStart(f.commands->ensureProjectForLease(lease, WorkbenchProjectCreateSource::home));
        f.repository->answer(81, 2);
        QVERIFY(ensured->done && ensured->value && *ensured->value);
        // The first star opens the pending result, the second the command's own answer. Both names
        // refer into that result and do not outlive it.
        const auto& [operation, rekeyed] = **ensured->value;
        QCOMPARE(rekeyed->key.projectId, std::optional<qint64>(81));
        // Adoption moves the epoch on, so the new lease has to carry the epoch after it, not the
        // one its old key was made with.
        QCOMPARE(rekeyed->key.projectEpoch, f.c().projectEpoch());
        QCOMPARE(operation.context().projectId, std::optional<qint64>(81));
        // The lease call takes no title, so the name comes from the rule for new projects, and
        // this is that rule's last resort.
        QCOMPARE(f.c().state().projectTitle, QStringLiteral("未命名短剧"));
        // The old lease stops being current once it is rekeyed, so its holder must go on with the
        // returned one.
        QVERIFY(!f.c().operationRegistry().isCurrent(lease));
    }

    void aLeaseOfAnotherKeyIsRekeyedToTheStatesProject() {
        WorkbenchProjectCommandsFixture f;
        WorkbenchState state = f.c().state();
        // The project enters the state by a plain publish, while the key below still names none.
        // That mismatch is what the command has to repair.
        state.projectId = 7;
        f.c().publish(state);
        const WorkbenchOperationKey key{std::nullopt, f.c().projectEpoch(),
                                        WorkbenchOperationKey::projectTitleResource(),
                                        WorkbenchOperationKind::projectTitle, 0};
        const WorkbenchOperationLeaseRef lease = f.c().operationRegistry().issue(key, f.c().sessionGeneration());
        auto ensured =
            workbenchProjectCommandsStart(f.commands->ensureProjectForLease(lease, WorkbenchProjectCreateSource::home));
        // Done without any answer from the test, since the state already has a project and nothing
        // is requested.
        QVERIFY(ensured->done && ensured->value && *ensured->value);
        const auto& [operation, rekeyed] = **ensured->value;
        QCOMPARE(rekeyed->key.projectId, std::optional<qint64>(7));
        QCOMPARE(rekeyed->key.projectEpoch, f.c().projectEpoch());
        QCOMPARE(operation.context().projectId, std::optional<qint64>(7));
        QCOMPARE(f.repository->creates, 0);
        // A lease already keyed to the project and its epoch is kept as it is.
        auto again = workbenchProjectCommandsStart(
            f.commands->ensureProjectForLease(rekeyed, WorkbenchProjectCreateSource::home));
        QVERIFY(again->done && again->value && *again->value);
        // The same lease comes back, so a caller may ask repeatedly without losing the lease it
        // holds.
        QVERIFY((**again->value).second == rekeyed);
    }

    // The order of choice is the given title, then the state's title, then the fixed name. Each is
    // trimmed first, and a title of spaces only counts as missing.
    void titlesOfNewProjects_data() {
        QTest::addColumn<std::optional<QString>>("given");
        QTest::addColumn<QString>("stateTitle");
        QTest::addColumn<QString>("title");
        QTest::newRow("given, trimmed") << std::optional<QString>(QStringLiteral("  雨夜  ")) << QStringLiteral("状态")
                                        << QStringLiteral("雨夜");
        QTest::newRow("blank given, state title")
            << std::optional<QString>(QStringLiteral("   ")) << QStringLiteral(" 状态 ") << QStringLiteral("状态");
        QTest::newRow("none given, state title")
            << std::optional<QString>() << QStringLiteral("状态") << QStringLiteral("状态");
        QTest::newRow("both blank") << std::optional<QString>(QStringLiteral(" ")) << QStringLiteral("  ")
                                    << QStringLiteral("未命名短剧");
    }
    void titlesOfNewProjects() {
        QFETCH(std::optional<QString>, given);
        QFETCH(QString, stateTitle);
        QFETCH(QString, title);
        WorkbenchProjectCommandsFixture f;
        f.setTitle(stateTitle);
        QCOMPARE(f.commands->newProjectTitle(given), title);
    }

    // The state and its version go together: a refused commit must not move the version either.
    void commitStateSetsTheVersionOnlyWhenCurrent() {
        WorkbenchProjectCommandsFixture f;
        const WorkbenchOperation operation = f.c().beginOperation();
        WorkbenchState next = f.c().state();
        next.projectTitle = QStringLiteral("新");
        QVERIFY(f.commands->commitState(operation, next, 9));
        QCOMPARE(f.c().projectVersion(), std::optional<qint64>(9));
        // A new revision makes the operation stale, so version 10 is refused and 9 stays.
        f.c().bumpRevision();
        QVERIFY(!f.commands->commitState(operation, next, 10));
        QCOMPARE(f.c().projectVersion(), std::optional<qint64>(9));
    }

    void theScriptTextIsCommittedOnlyWhileCurrent() {
        WorkbenchProjectCommandsFixture f;
        const WorkbenchOperation operation = f.c().beginOperation();
        // Called on the class, not on an object: the operation alone leads to the controller whose
        // state is written.
        QCOMPARE(WorkbenchProjectCommands::commitScriptText(operation, QStringLiteral("第一场")),
                 WorkbenchCommandResult<>::applied());
        QCOMPARE(f.c().state().scriptText, QStringLiteral("第一场"));
        // Both texts are written in one commit, so the script does not look edited right after it.
        QCOMPARE(f.c().state().committedScriptText, QStringLiteral("第一场"));
        f.c().bumpRevision();
        QCOMPARE(WorkbenchProjectCommands::commitScriptText(operation, QStringLiteral("第二场")),
                 WorkbenchCommandResult<>::stale());
        // Begun after the bump and therefore current, so the cancelled result below comes from the
        // disposal and not from staleness.
        const WorkbenchOperation later = f.c().beginOperation();
        f.c().markDisposed();
        QCOMPARE(WorkbenchProjectCommands::commitScriptText(later, QStringLiteral("第三场")),
                 WorkbenchCommandResult<>::cancelled());
        QCOMPARE(f.c().state().scriptText, QStringLiteral("第一场"));
    }

    void stepDraftSavesTakeTheirTurn() {
        WorkbenchProjectCommandsFixture f;
        // Without a project nothing is queued.
        auto draft = workbenchProjectCommandsStart(f.commands->saveStepDraft(1, QStringLiteral("script-autosave")));
        QVERIFY(draft->done && !draft->error);
        // Checks lane 0 in case a missing project were turned into id 0.
        QVERIFY(!f.queue->hasLane(0));

        WorkbenchState state = f.c().state();
        state.projectId = 7;
        f.c().publish(state);
        auto gate = std::make_shared<SharedPromise<void>>();
        // Holds project 7's lane until the gate opens, so the saves queued behind it have to wait.
        WorkbenchCommandQueue::Action<void> busy = [gate](ProjectCommandGuard) -> QCoro::Task<> {
            const SharedFuture<void> opened = gate->future();
            co_await opened;
        };
        auto running = workbenchProjectCommandsStart(f.queue->enqueue(busy, QStringLiteral("save-project-title"), 7));
        auto first = workbenchProjectCommandsStart(f.commands->saveStepDraft(1, QStringLiteral("script-autosave")));
        // Same step as the save before it, which is still waiting. The newer save takes its place.
        auto second = workbenchProjectCommandsStart(f.commands->saveStepDraft(1, QStringLiteral("script-autosave")));
        // The first save ends as soon as it is replaced, while the lane is still blocked by the
        // title command.
        QVERIFY(first->done && first->error);
        try {
            std::rethrow_exception(first->error);
        } catch (const WorkbenchCommandSuperseded&) {
        } catch (...) {
            QFAIL("expected the first save to be superseded");
        }
        // Only the second save is counted; the running title command is not among the waiting.
        QCOMPARE(f.queue->waitingCount(7), 1);
        gate->complete();
        workbenchProjectCommandsSettle();
        // The surviving save runs once the lane is free. The repository here does not take part in
        // it.
        QVERIFY(second->done && !second->error);
        QVERIFY(running->done);
    }
};

MZ_TEST(WorkbenchProjectCommandsTest)
#include "WorkbenchProjectCommandsTest.moc"
