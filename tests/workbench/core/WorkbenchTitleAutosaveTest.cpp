// The title autosave: the shown title at once, the rename through the project's command lane, and which failures
// keep the pending title for another attempt and which drop it with an error toast.
#include "features/workbench/core/controller/WorkbenchTitleAutosave.h"
#include "../../integration/PendingTask.h"
#include "StepPortFakes.h"
#include "WorkbenchTestController.h"
#include "core/async/ManualUiDispatcher.h"
#include "core/result/Diagnostics.h"
#include "features/workbench/core/controller/WorkbenchDraftEditor.h"
#include "features/workbench/core/controller/WorkbenchPendingEdits.h"
#include "features/workbench/core/project/WorkbenchCommandQueue.h"
#include "features/workbench/core/project/WorkbenchProjectCommands.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace mz;
using namespace mz::test;

namespace {

// Wraps the shared future in a task, the form test::await is given here. The future is taken by
// value, so the coroutine keeps its own copy while suspended.
QCoro::Task<bool> awaitFlush(SharedFuture<bool> flush) {
    co_return co_await flush;
}
// A task without a value, as one that answers true when it ends.
QCoro::Task<bool> ended(QCoro::Task<> task) {
    // An exception from the task passes through this co_await, so the pending handle still reports
    // it as an error.
    co_await std::move(task);
    co_return true;
}

// Wires the autosave, the project commands and the draft editor around one controller, one
// counting repository and one command queue. Sharing the queue matters: a command a test enqueues
// there can hold up a title save. Several lambdas capture this, so the fixture must stay in place.
struct WorkbenchTitleAutosaveFixture {
    ControllerHarness harness{7};
    ManualUiDispatcher dispatcher;
    std::shared_ptr<CountingRepository> repository = std::make_shared<CountingRepository>();
    std::shared_ptr<WorkbenchCommandQueue> queue =
        std::make_shared<WorkbenchCommandQueue>([](qint64, std::exception_ptr) -> QCoro::Task<> { co_return; });
    std::shared_ptr<WorkbenchProjectCommands> commands;
    std::shared_ptr<WorkbenchTitleAutosave> autosave;
    QHash<WorkbenchRuntimeScope, std::shared_ptr<WorkbenchDraftRegistry>> registries;
    std::shared_ptr<WorkbenchDraftEditor> editor;
    QList<QPair<qint64, QString>> synced;
    QStringList toasts;

    // Passing nullopt makes the state a draft without a project. The old title differs from each
    // title the tests save, so a change is visible.
    explicit WorkbenchTitleAutosaveFixture(std::optional<qint64> projectId = 7) {
        WorkbenchState state;
        state.projectId = projectId;
        state.projectTitle = QStringLiteral("旧标题");
        harness.c().publish(state);
        WorkbenchProjectCommandsServices commandServices;
        commandServices.repository = repository;
        commandServices.commandQueue = [this] { return queue; };
        commands = std::make_shared<WorkbenchProjectCommands>(harness.controller.get(), commandServices);
        WorkbenchTitleAutosave::Services services;
        services.commands = commands;
        services.repository = repository;
        services.commandQueue = [this] { return queue; };
        services.syncActiveSession = [this](qint64 id, QString title) -> QCoro::Task<> {
            // Records the id and title the autosave hands on after a rename, in place of a real
            // session update.
            synced.append({id, title});
            co_return;
        };
        autosave = std::make_shared<WorkbenchTitleAutosave>(harness.controller.get(), services);
        WorkbenchDraftEditor::Sources sources;
        sources.projection = [this] { return harness.c().currentProjection(); };
        sources.registryOf = [this](const WorkbenchRuntimeScope& scope) {
            // A reference into the hash, so the registry created on first request is stored and
            // the same one is returned for that scope later. The tests rely on this to read the
            // drafts the saver has changed.
            auto& registry = registries[scope];
            if (!registry)
                registry = std::make_shared<WorkbenchDraftRegistry>(dispatcher);
            return registry;
        };
        sources.state = [this] { return harness.c().state(); };
        editor = std::make_shared<WorkbenchDraftEditor>(sources);
    }
    // A destructor body runs before the members are destroyed, so the queue is closed while the
    // controller and repository its commands use still exist.
    ~WorkbenchTitleAutosaveFixture() { queue->close(QStringLiteral("test over")); }

    // The saver shares ownership of the autosave and editor, but its toast callback writes to this
    // fixture, so it must not be used after the fixture is gone.
    WorkbenchTitleEditSaver saver() {
        return WorkbenchTitleEditSaver{autosave, editor, [this](const QString& text) { toasts << text; }};
    }
};

} // namespace

// The first tests call the autosave or the saver directly. The replacement test holds the queue to
// make saves overlap, and the failure test goes through WorkbenchPendingEdits to see whether the
// title stays pending.
class WorkbenchTitleAutosaveTest : public QObject {
    Q_OBJECT

private slots:
    void aTitleOfSpacesRenamesTheProjectUnnamed() {
        WorkbenchTitleAutosaveFixture f;
        test::await(f.autosave->save(QStringLiteral("   ")));
        // The replacement title must be the same in three places: the state, the rename request
        // and the session sync.
        QCOMPARE(f.harness.c().state().projectTitle, QStringLiteral("未命名短剧"));
        QCOMPARE(f.repository->renames.size(), 1);
        QCOMPARE(f.repository->renames.first(), qMakePair(qint64(7), QStringLiteral("未命名短剧")));
        QCOMPARE(f.synced.size(), 1);
        QCOMPARE(f.synced.first().second, QStringLiteral("未命名短剧"));
        // No operation may stay registered once the save is over. The replacement and failure
        // tests check the same.
        QCOMPARE(f.harness.c().operationRegistry().size(), 0);
    }

    void aDraftWithoutProjectIdNeverReachesTheService() {
        WorkbenchTitleAutosaveFixture f(std::nullopt);
        // The answer is true although nothing was sent: a draft's title counts as handled, so it
        // does not hold up the caller.
        QCOMPARE(test::await(f.saver().saveTitleEdit(QStringLiteral("草稿标题"))), true);
        QVERIFY(f.repository->renames.isEmpty());
    }

    void aSavedTitleBecomesTheDraftsBaseline() {
        WorkbenchTitleAutosaveFixture f;
        // The edit changes the draft's current text first; the save must then bring the baseline
        // up to it, so that the title no longer counts as unsaved.
        f.editor->setProjectDraft(WorkbenchDraftKind::projectTitle, QStringLiteral("新标题"));
        QCOMPARE(test::await(f.saver().saveTitleEdit(QStringLiteral("新标题"))), true);
        const auto registry = f.editor->currentRegistry();
        const WorkbenchDraftEntry entry = registry->entry(f.editor->keyOf(WorkbenchDraftKind::projectTitle));
        QCOMPARE(entry.baseline.text, QStringLiteral("新标题"));
    }

    // A save that can never succeed drops the pending title (the page is no longer held) with an error toast; only
    // network, server and conflict failures keep it for the next flush. Both are logged.
    // Two title saves queued behind a command that holds the lane: the newer replaces the waiting one, so only it
    // renames, and the replaced save ends without an error.
    void aWaitingTitleSaveIsReplacedByTheNewerOne() {
        WorkbenchTitleAutosaveFixture f;
        // The promise is tied to the manual dispatcher, which gives the test control over when the
        // holding command resumes.
        SharedPromise<bool> release(f.dispatcher);
        SharedFuture<bool> released = release.future();
        WorkbenchCommandQueue::Action<void> hold = [released](ProjectCommandGuard) -> QCoro::Task<> {
            co_await released;
        };
        // Queued for project 7, the fixture's own project, so the title saves that follow have to
        // wait behind it.
        auto holding = startPending(ended(f.queue->enqueue<void>(std::move(hold), QStringLiteral("hold"), 7)));
        auto first = startPending(ended(f.autosave->save(QStringLiteral("一"))));
        auto second = startPending(ended(f.autosave->save(QStringLiteral("二"))));
        // The first save ends while the lane is still held, so it cannot have run. It was
        // replaced, and the empty rename list confirms that.
        QVERIFY(test::waitFor([&] { return first->done; }));
        QVERIFY(!first->error);
        QVERIFY(f.repository->renames.isEmpty());
        release.complete(true);
        // Completing the promise is not enough by itself: the posted work has to be run before the
        // holding command can go on.
        f.dispatcher.runPosted();
        QVERIFY(test::waitFor([&] { return holding->done && second->done; }));
        QVERIFY(!second->error);
        // Comparing the whole list also proves that the first title was not sent before or after
        // the second.
        QCOMPARE(f.repository->renames, (QList<QPair<qint64, QString>>{{7, QStringLiteral("二")}}));
        QCOMPARE(f.harness.c().state().projectTitle, QStringLiteral("二"));
        QCOMPARE(f.harness.c().operationRegistry().size(), 0);
    }

    // The kept column says whether the title stays pending. An empty toast column means the
    // wording is not checked, not that no toast appears: the 422 row still expects one.
    void aFailedSaveIsRetriedOnlyWhenItMaySucceed_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("toast");
        QTest::newRow("404") << int(AppFailureKind::notFound) << false
                             << QStringLiteral("标题保存失败：请求的内容不存在或已被移除");
        QTest::newRow("403") << int(AppFailureKind::forbidden) << false
                             << QStringLiteral("标题保存失败：你暂时没有执行此操作的权限");
        QTest::newRow("422") << int(AppFailureKind::validation) << false << QString();
        QTest::newRow("network") << int(AppFailureKind::network) << true << QString();
        QTest::newRow("server") << int(AppFailureKind::server) << true << QString();
        QTest::newRow("conflict") << int(AppFailureKind::conflict) << true << QString();
    }
    void aFailedSaveIsRetriedOnlyWhenItMaySucceed() {
        QFETCH(int, kind);
        QFETCH(bool, kept);
        QFETCH(QString, toast);
        WorkbenchTitleAutosaveFixture f;
        // The failure carries this internal text, while the expected 404 and 403 toasts have their
        // own wording without it.
        const QString internal = QStringLiteral("title refused");
        switch (AppFailureKind(kind)) {
        case AppFailureKind::notFound:
            f.repository->renameFailure = std::make_exception_ptr(NotFoundFailure(internal));
            break;
        case AppFailureKind::forbidden:
            f.repository->renameFailure = std::make_exception_ptr(ForbiddenFailure(internal));
            break;
        case AppFailureKind::validation:
            f.repository->renameFailure = std::make_exception_ptr(ValidationFailure(internal));
            break;
        case AppFailureKind::network:
            f.repository->renameFailure = std::make_exception_ptr(NetworkFailure(internal));
            break;
        case AppFailureKind::server:
            f.repository->renameFailure = std::make_exception_ptr(ServerFailure(503, internal));
            break;
        // Serves the conflict row. A row with any other kind would end up here too and throw a
        // ConflictFailure, so a new kind needs its own case.
        default:
            f.repository->renameFailure = std::make_exception_ptr(ConflictFailure(internal));
            break;
        }
        const WorkbenchTitleEditSaver saver = f.saver();
        // The saver is captured by value and its answer decides whether the title stays pending.
        // The second callback answers true, so it cannot be what makes the flush fail.
        WorkbenchPendingEdits pending([saver](QString title) { return saver.saveTitleEdit(title); },
                                      [](QString) -> QCoro::Task<bool> { co_return true; });
        // The title is placed both in the draft editor and in the pending edits. These are
        // separate records, and the end of the test checks each of them.
        f.editor->setProjectDraft(WorkbenchDraftKind::projectTitle, QStringLiteral("新标题"));
        pending.setPendingTitle(QStringLiteral("新标题"));

        // As the sink lambda has no captures, the static pointer leads it to the local list. It is
        // cleared after the old sink is restored, before the list goes out of scope.
        static QStringList* lines = nullptr;
        QStringList captured;
        lines = &captured;
        const auto previous = diagnostics::setSink([](const QString& line) { lines->append(line); });
        const bool flushed = test::await(awaitFlush(pending.flush()));
        diagnostics::setSink(previous);
        lines = nullptr;

        // A dropped title no longer holds up the flush: for 404 kept is false, so the flush
        // answers true and nothing is pending. For a network failure it answers false and the
        // title remains.
        QCOMPARE(flushed, !kept);
        QCOMPARE(pending.pendingTitle().has_value(), kept);
        // A kept title fails without a toast, since the next flush will try again; a dropped one
        // is reported exactly once.
        QCOMPARE(f.toasts.size(), kept ? 0 : 1);
        if (!toast.isEmpty())
            QCOMPARE(f.toasts.first(), toast);
        QVERIFY(captured.join(QLatin1Char('\n')).contains(QStringLiteral("page.save_title_edit.failed")));
        QCOMPARE(f.harness.c().operationRegistry().size(), 0);
        // A dropped title is not kept as an unsaved text for the next run either.
        const auto registry = f.editor->currentRegistry();
        const WorkbenchDraftEntry entry = registry->entry(f.editor->keyOf(WorkbenchDraftKind::projectTitle));
        // Equal texts mean the draft has nothing unsaved. When the title is kept, the baseline
        // must still differ from the edited text, so the edit is not lost.
        QCOMPARE(entry.baseline.text == entry.current.text, !kept);
    }
};

// The class has Q_OBJECT in a .cpp, so its moc output has to be included after the definition.
MZ_TEST(WorkbenchTitleAutosaveTest)
#include "WorkbenchTitleAutosaveTest.moc"
