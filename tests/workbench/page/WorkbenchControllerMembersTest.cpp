// The controller's lazily built members as the page composition makes them, its export and blocking-task endings,
// the preview context hand-off, and the workbench providers that stand in for the steps not built yet.
#include "support/TestSupport.h"

#include "PageTestSupport.h"

#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/core/api/PendingProjectUpload.h"
#include "features/workbench/core/api/WorkbenchPreviewContext.h"
#include "features/workbench/core/api/WorkbenchStepMembers.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerDependencies.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/controller/WorkbenchProjectionStore.h"
#include "features/workbench/core/controller/WorkbenchStepPorts.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSupervisor.h"
#include "features/workbench/page/WorkbenchPageMembers.h"
#include "features/workbench/page/WorkbenchPageProviders.h"

#include <QSignalSpy>

using namespace mz;

// Lets std::optional<bool> be a test data column, which endBlockingTask needs for its
// exportCompleted argument.
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// The identity every MembersScope is signed in with. A settle has to carry an equal one to count.
const SessionIdentity kUser{QStringLiteral("u1"), 1};

// Filters the list anew at each call and keeps no copy, so a test can change the records at any
// time and the next call answers with the change.
class ScriptedTasks final : public WorkbenchProjectTasks {
public:
    QList<WorkbenchAiTaskRecord> records;
    QList<WorkbenchAiTaskRecord> tasksOfProject(std::optional<qint64> projectId) const override {
        QList<WorkbenchAiTaskRecord> own;
        for (const WorkbenchAiTaskRecord& record : records)
            if (record.projectId == projectId)
                own.append(record);
        return own;
    }
};

// A scope with the page's member factory, a signed-in identity and scripted task records.
struct MembersScope {
    // Both fakes are shared with the scope's overrides, so a test can alter them after the scope
    // is built. They are declared before the scope and so outlive it.
    std::shared_ptr<ScriptedTasks> tasks = std::make_shared<ScriptedTasks>();
    std::shared_ptr<test::PageRepository> repository = std::make_shared<test::PageRepository>();
    std::unique_ptr<Scope> scope;

    // Passing false leaves out the page's overrides, and with them the factory that makes the step
    // members. Identity, tasks and repository are overridden either way.
    explicit MembersScope(bool withFactory = true) {
        std::vector<Override> overrides{
            sessionIdentityProvider.overrideWithValue(std::optional<SessionIdentity>(kUser)),
            workbenchProjectTasksPortProvider.overrideWithValue(std::shared_ptr<const WorkbenchProjectTasks>(tasks)),
            test::pageRepositoryOverride(repository)};
        if (withFactory) {
            const std::vector<Override> page = workbenchPageOverrides();
            overrides.insert(overrides.end(), page.begin(), page.end());
        }
        scope = std::make_unique<Scope>(std::move(overrides));
    }
    // QVERIFY and QCOMPARE return from the test when they fail, so disposing here covers the early
    // exits as well.
    ~MembersScope() { scope->dispose(); }

    // The project's controller as hydration leaves it, with a published state.
    std::shared_ptr<WorkbenchController> hydrated(qint64 projectId, const WorkbenchState& state) {
        const auto controller = scope->read(workbenchControllerProvider(projectId));
        // The generation is begun before anything is published, so a test that reads
        // sessionGeneration() afterwards gets the one its state belongs to. The published state is
        // what storedState() answers from then on.
        controller->beginSessionGeneration();
        controller->resetProjectionStore();
        controller->publish(state);
        return controller;
    }
};

// Sets all three export markers at once, so a test can tell exactly which of them a call cleared
// and which it left alone.
WorkbenchState exportingState(qint64 projectId) {
    WorkbenchState state = WorkbenchState::initial();
    state.projectId = projectId;
    state.busy = WorkbenchBusy::export_;
    state.exporting = true;
    state.exportCompleted = true;
    return state;
}

// The task type and the status decide whether the project still counts as exporting. The id is
// fixed, so use one such record at a time.
WorkbenchAiTaskRecord exportTask(qint64 projectId, WorkbenchAiTaskStatus status) {
    WorkbenchAiTaskRecord record;
    record.id = QStringLiteral("ai-task-1");
    record.projectId = projectId;
    record.taskType = WorkbenchAiTaskType::videoExport;
    record.workflowStep = WorkbenchStep::preview;
    record.status = status;
    return record;
}

// An id of 0 makes an episode the preview hand-off drops, whatever its number. The title comes
// from the number, which tells these episodes from the untitled placeholders.
WorkbenchV2ScriptEpisode episode(qint64 id, int number) {
    WorkbenchV2ScriptEpisode e;
    e.episodeId = id;
    e.episodeNo = number;
    e.title = QStringLiteral("第%1集").arg(number);
    return e;
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name and the suffix _data. A
// column's name and type must match the QFETCH that reads it.
class WorkbenchControllerMembersTest : public QObject {
    Q_OBJECT

private slots:
    // Reading a member builds what it is made from first, each member once.
    void membersAreBuiltOnceInDependencyOrder_data() {
        QTest::addColumn<QString>("member");
        // The expected build order: whatever a member needs comes before it, and the member that
        // was read comes last.
        QTest::addColumn<QStringList>("built");
        QTest::newRow("export") << "exportController"
                                << QStringList{"commandExecutor", "dependencies", "quoteRunner", "exportController"};
        QTest::newRow("storyboard") << "storyboardController"
                                    << QStringList{"storyboardProjection", "dependencies", "quoteRunner",
                                                   "storyboardController"};
        QTest::newRow("style") << "styleController"
                               << QStringList{"storyboardProjection", "dependencies", "quoteRunner", "styleController"};
        // The preview commands need the command executor alone, so neither the dependencies nor
        // the quote runner may appear here.
        QTest::newRow("preview") << "previewCommands" << QStringList{"commandExecutor", "previewCommands"};
    }
    void membersAreBuiltOnceInDependencyOrder() {
        QFETCH(QString, member);
        QFETCH(QStringList, built);
        MembersScope s;
        const auto controller = s.scope->read(workbenchControllerProvider(7));
        // Reading the controller from the scope must not build any member by itself.
        QVERIFY(controller->builtMembers().isEmpty());
        // Returning a plain address lets four different member types share one comparison. A name
        // that is not matched falls through to previewCommands, so a new row needs its own branch.
        const auto read = [&]() -> const void* {
            if (member == "exportController")
                return controller->exportController().get();
            if (member == "storyboardController")
                return controller->storyboardController().get();
            if (member == "styleController")
                return controller->styleController().get();
            return controller->previewCommands().get();
        };
        const void* first = read();
        QVERIFY(first);
        QCOMPARE(controller->builtMembers(), built);
        QCOMPARE(read(), first);
        // The address of a freed object can be used again, so equal addresses alone would not
        // prove much. The unchanged list shows that the second read built nothing.
        QCOMPARE(controller->builtMembers(), built);
    }

    // A controller that never showed the assets step makes its workspace on first read, and keeps it; a disposed
    // controller still hands it out.
    void theAssetWorkspaceIsMadeOnFirstReadAndKept() {
        MembersScope s;
        const auto controller = s.hydrated(7, exportingState(7));
        // Holding the pointer keeps the workspace alive, so the later address checks cannot be met
        // by a new object in the same place.
        const auto workspace = controller->assetWorkspace();
        QVERIFY(workspace);
        QCOMPARE(controller->assetWorkspace().get(), workspace.get());
        controller->teardown();
        QCOMPARE(controller->assetWorkspace().get(), workspace.get());
        // Counts over the whole test, so a rebuild after teardown would show up as 2.
        QCOMPARE(controller->builtMembers().count("assetWorkspace"), 1);
    }

    void withoutTheStepFactoryAStepMemberIsUnavailable() {
        MembersScope s(false);
        const auto controller = s.scope->read(workbenchControllerProvider(7));
        QVERIFY_THROWS_EXCEPTION(StateError, controller->exportController());
        // Core members do not need the factory; the step ports fall back to the idle ones.
        QVERIFY(controller->commandExecutor());
        // The cast gives null for any other kind of ports, so this checks the type and not just
        // that something was handed out.
        QVERIFY(std::dynamic_pointer_cast<IdleWorkbenchStepPorts>(controller->stepPorts()));
    }

    void theDependenciesReadTheScopeAtEachCall() {
        MembersScope s;
        s.tasks->records = {exportTask(7, WorkbenchAiTaskStatus::running)};
        const auto controller = s.scope->read(workbenchControllerProvider(7));
        // Taken once and used for both counts. Had the tasks been copied when the dependencies
        // were built, the second count would still be 1.
        const WorkbenchControllerDependencies& deps = controller->dependencies();
        QCOMPARE(deps.identity(), std::optional<SessionIdentity>(kUser));
        QCOMPARE(deps.tasksOfProject(7).size(), 1);
        s.tasks->records.clear();
        QCOMPARE(deps.tasksOfProject(7).size(), 0);
    }

    // Only a settle for the current identity, session generation and project ends the export's markers.
    void onExportSettled_data() {
        // Names the one thing that differs from a matching settle, so each refused row tests a
        // single condition.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("changed");
        QTest::newRow("current") << "" << true;
        QTest::newRow("another project") << "project" << false;
        QTest::newRow("another session generation") << "generation" << false;
        QTest::newRow("another identity") << "identity" << false;
        QTest::newRow("disposed") << "disposed" << false;
    }
    void onExportSettled() {
        QFETCH(QString, change);
        QFETCH(bool, changed);
        MembersScope s;
        const auto controller = s.hydrated(7, exportingState(7));
        const WorkbenchState before = *controller->storedState();
        std::optional<SessionIdentity> identity = kUser;
        qint64 projectId = 7;
        // Read before the generation is moved on below, so in that row the settle carries the
        // older number.
        int generation = controller->sessionGeneration();
        if (change == "project")
            projectId = 8;
        if (change == "generation")
            controller->beginSessionGeneration();
        if (change == "identity")
            identity = SessionIdentity{QStringLiteral("u2"), 1};
        // The three arguments still match in this row. Only the controller's own disposed mark
        // makes it ignore the settle.
        if (change == "disposed")
            controller->markDisposed();
        // Created after hydration, so the publish made there is not counted.
        QSignalSpy published(controller.get(), &WorkbenchController::projectionPublished);
        controller->onExportSettled(identity, projectId, generation);
        const WorkbenchState after = *controller->storedState();
        if (!changed) {
            // An ignored settle must not even publish an equal state, as listeners would see the
            // signal all the same.
            QCOMPARE(published.count(), 0);
            QCOMPARE(after, before);
            return;
        }
        QCOMPARE(published.count(), 1);
        QCOMPARE(after.busy, WorkbenchBusy::none);
        // No task records are scripted here, so nothing holds exporting up. The next test covers
        // the case where something does.
        QVERIFY(!after.exporting);
        QVERIFY(!after.exportCompleted);
    }

    // A video export still queued or running keeps exporting set.
    void anExportStillRunningKeepsExporting_data() {
        QTest::addColumn<WorkbenchAiTaskStatus>("status");
        QTest::addColumn<bool>("exporting");
        QTest::newRow("queued") << WorkbenchAiTaskStatus::queued << true;
        QTest::newRow("running") << WorkbenchAiTaskStatus::running << true;
        QTest::newRow("completed") << WorkbenchAiTaskStatus::completed << false;
    }
    void anExportStillRunningKeepsExporting() {
        QFETCH(WorkbenchAiTaskStatus, status);
        QFETCH(bool, exporting);
        MembersScope s;
        const auto controller = s.hydrated(7, exportingState(7));
        // Scripted after hydration and before the settle, so the controller has to look at the
        // tasks as they are when the export ends.
        s.tasks->records = {exportTask(7, status)};
        controller->onExportSettled(kUser, 7, controller->sessionGeneration());
        QCOMPARE(controller->state().exporting, exporting);
        // The stored flag is checked for the finished export only. While a task is queued or
        // running, the test asks just that state() answers true.
        if (!exporting)
            QVERIFY(!controller->storedState()->exporting);
        QVERIFY(!controller->storedState()->exportCompleted);
        // The busy kind and the completion mark go in every row, even when the export task is
        // still running.
        QCOMPARE(controller->storedState()->busy, WorkbenchBusy::none);
    }

    void endBlockingTask_data() {
        // Every row starts from exportingState(7): busy with export_, exporting and
        // exportCompleted both true. The last four columns tell what is left of that and how often
        // it was published.
        QTest::addColumn<WorkbenchBusy>("busy");
        QTest::addColumn<qint64>("projectId");
        QTest::addColumn<bool>("clearExporting");
        QTest::addColumn<std::optional<bool>>("exportCompleted");
        QTest::addColumn<WorkbenchBusy>("busyAfter");
        QTest::addColumn<bool>("exportingAfter");
        QTest::addColumn<bool>("completedAfter");
        QTest::addColumn<int>("publishes");
        // The kind matches, so busy falls to none. No completion is passed and clearing is not
        // asked for, so the other two markers stay true.
        QTest::newRow("the current kind") << WorkbenchBusy::export_ << qint64(7) << false << std::optional<bool>()
                                          << WorkbenchBusy::none << true << true << 1;
        // image is not the current kind, so busy stays export_, yet the request to clear exporting
        // is honoured and published once.
        QTest::newRow("another kind still clears exporting")
            << WorkbenchBusy::image << qint64(7) << true << std::optional<bool>() << WorkbenchBusy::export_ << false
            << true << 1;
        // With another kind and no further request nothing changes, so nothing is published.
        QTest::newRow("another kind, nothing asked")
            << WorkbenchBusy::image << qint64(7) << false << std::optional<bool>() << WorkbenchBusy::export_ << true
            << true << 0;
        // Passing true where the state already holds true is no change, so it publishes nothing.
        QTest::newRow("the same completion") << WorkbenchBusy::image << qint64(7) << false << std::optional<bool>(true)
                                             << WorkbenchBusy::export_ << true << true << 0;
        // false differs from the stored true, so the mark is replaced and published, although the
        // kind does not match.
        QTest::newRow("a new completion") << WorkbenchBusy::image << qint64(7) << false << std::optional<bool>(false)
                                          << WorkbenchBusy::export_ << true << false << 1;
        // The project is checked before all else: the kind matches and both changes are asked for,
        // but 8 is not 7, so the state stays as it was.
        QTest::newRow("another project") << WorkbenchBusy::export_ << qint64(8) << true << std::optional<bool>(false)
                                         << WorkbenchBusy::export_ << true << true << 0;
    }
    void endBlockingTask() {
        QFETCH(WorkbenchBusy, busy);
        QFETCH(qint64, projectId);
        QFETCH(bool, clearExporting);
        QFETCH(std::optional<bool>, exportCompleted);
        QFETCH(WorkbenchBusy, busyAfter);
        QFETCH(bool, exportingAfter);
        QFETCH(bool, completedAfter);
        QFETCH(int, publishes);
        MembersScope s;
        const auto controller = s.hydrated(7, exportingState(7));
        QSignalSpy published(controller.get(), &WorkbenchController::projectionPublished);
        controller->endBlockingTask(busy, projectId, clearExporting, exportCompleted);
        QCOMPARE(published.count(), publishes);
        const WorkbenchState after = *controller->storedState();
        QCOMPARE(after.busy, busyAfter);
        QCOMPARE(after.exporting, exportingAfter);
        QCOMPARE(after.exportCompleted, completedAfter);
    }

    // The hand-off primes the preview with the given episodes, or placeholders for the storyboards' episode ids.
    void primedPreviewContext_data() {
        QTest::addColumn<qint64>("copyId");
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<QList<WorkbenchV2ScriptEpisode>>("episodes");
        QTest::addColumn<QList<qint64>>("episodeIds");
        QTest::addColumn<bool>("primed");
        QTest::addColumn<QString>("primedRatio");
        QTest::addColumn<QList<WorkbenchV2ScriptEpisode>>("primedEpisodes");
        const QList<WorkbenchV2ScriptEpisode> none;
        // A copy id of 0 stops the hand-off even though a usable episode is given.
        QTest::newRow("no copy") << qint64(0) << "16:9" << QList{episode(3, 1)} << QList<qint64>{} << false << ""
                                 << none;
        // The ratio is trimmed and the episode with id 0 is dropped. Episode 3 remains and keeps
        // its number 2, so the storyboard id 9 is not used.
        QTest::newRow("episodes kept") << qint64(5) << " 16:9 " << QList{episode(0, 1), episode(3, 2)}
                                       << QList<qint64>{9} << true << "16:9" << QList{episode(3, 2)};
        // Placeholders carry just an id and a number. The numbers count from 1 in ascending order
        // of id, not in the order the ids arrive.
        WorkbenchV2ScriptEpisode p2;
        p2.episodeId = 2;
        p2.episodeNo = 1;
        WorkbenchV2ScriptEpisode p9;
        p9.episodeId = 9;
        p9.episodeNo = 2;
        // The one given episode has id 0 and does not count, so the ids are used: -1 and 0 are
        // dropped, the second 9 is merged, and 2 and 9 become episodes 1 and 2.
        QTest::newRow("placeholders") << qint64(5) << "" << QList{episode(0, 1)} << QList<qint64>{9, 2, 9, -1, 0}
                                      << true << "9:16" << QList{p2, p9};
        // No episodes are given and the only id is 0, so no placeholder can be made and the
        // preview is not primed.
        QTest::newRow("nothing to show") << qint64(5) << "" << none << QList<qint64>{0} << false << "" << none;
    }
    void primedPreviewContext() {
        QFETCH(qint64, copyId);
        QFETCH(QString, ratio);
        QFETCH(QList<WorkbenchV2ScriptEpisode>, episodes);
        QFETCH(QList<qint64>, episodeIds);
        QFETCH(bool, primed);
        QFETCH(QString, primedRatio);
        QFETCH(QList<WorkbenchV2ScriptEpisode>, primedEpisodes);
        MembersScope s;
        const auto slot = s.scope->read(primedPreviewContextProvider);
        // Filled beforehand, so a row that is not primed proves the old context is removed, and a
        // primed row proves it is replaced.
        slot->replace(WorkbenchPreviewContext{1, 1, QStringLiteral("old"), QStringLiteral("1:1"), {}});
        WorkbenchPreviewContextSeed seed{7, copyId, QStringLiteral("雾港"), ratio, episodes, episodeIds};
        // The hand-off is reached through the controller's dependencies and must land in the slot
        // read above from the same scope.
        s.scope->read(workbenchControllerProvider(7))->dependencies().handOverPreviewContext(seed);
        // Rows that are not primed stop here, since the checks below read through a value that
        // would be absent.
        QCOMPARE(slot->value().has_value(), primed);
        if (!primed)
            return;
        QCOMPARE(slot->value()->projectId, qint64(7));
        QCOMPARE(slot->value()->scriptCopyId, copyId);
        QCOMPARE(slot->value()->title, QStringLiteral("雾港"));
        QCOMPARE(slot->value()->aspectRatio, primedRatio);
        QCOMPARE(slot->value()->episodes, primedEpisodes);
    }

    void theExportRepositoryNeedsATaskSupervisor() {
        // Signed out: no supervisor.
        Scope s({workbenchTaskSupervisorProvider.overrideWithValue(std::shared_ptr<WorkbenchTaskSupervisor>())});
        // A try block, because the message is compared as well as the type. QFAIL returns from the
        // test, so it is reached only when the read did not throw.
        try {
            s.read(exportRepositoryProvider);
            QFAIL("no supervisor, yet an export repository");
        } catch (const StateError& error) {
            QCOMPARE(error.message(), QStringLiteral("Workbench V2 task supervisor is unavailable."));
        }
        s.dispose();
    }

    // A picked file waits under its project for the account that picked it only.
    void pendingUploadsAreEmptiedWhenTheAccountChanges() {
        // Shared with the provider's function below, so the test can switch accounts while the
        // scope is alive.
        auto user = std::make_shared<std::optional<QString>>(QStringLiteral("1"));
        const Provider<std::optional<QString>> userSource{"testUserSource", [user](Ref&) { return *user; }};
        // The user id watches the source, so invalidating the source reaches whatever depends on
        // the user id, the uploads among them.
        Scope scope({currentUserIdProvider.overrideWith([userSource](Ref& ref) { return ref.watch(userSource); })});
        const auto uploads = scope.read(pendingProjectUploadsProvider);
        uploads->put(12, PendingProjectUpload{QStringLiteral("剧本.txt"), QByteArray("雾夜")});
        // A copy taken between the two puts. It must still hold one entry after the second, so
        // callers can keep a map they were given.
        const QMap<qint64, PendingProjectUpload> before = uploads->uploads();
        uploads->put(13, PendingProjectUpload{QStringLiteral("b.md"), QByteArray("b")});
        QCOMPARE(before.size(), 1);
        QCOMPARE(scope.read(pendingProjectUploadsProvider)->uploads().size(), 2);
        *user = QStringLiteral("2");
        // Changing the value alone goes unnoticed by the scope. This makes the source run again
        // and answer the second account.
        scope.invalidate(userSource);
        // Read from the provider again and not through the earlier pointer, because the account
        // change may bring a new object.
        QVERIFY(scope.read(pendingProjectUploadsProvider)->uploads().isEmpty());
        scope.dispose();
    }
};

// The class has Q_OBJECT in a source file, so the .moc include below has to stay for its
// meta-object code to be compiled.
MZ_TEST(WorkbenchControllerMembersTest)
#include "WorkbenchControllerMembersTest.moc"
