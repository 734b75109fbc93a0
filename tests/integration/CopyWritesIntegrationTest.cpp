// The writes of the current script copy in the shipped app against the stand-in: the two whole-copy generations
// with their markers, the deletion of an asset with its version chain and failures, the five shot edits through
// the page's asset member, and the page's keyed copy reloads.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "PendingTask.h"
#include "StandinEnvelopes.h"
#include "StandinFaults.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "app/AppRouter.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/result/AppFailure.h"
#include "core/scope/Scope.h"
#include "features/workbench/assets/controller/ScriptCopyWorkspaceController.h"
#include "features/workbench/assets/ui/AssetsResultBoardModel.h"
#include "features/workbench/assets/ui/AssetsStepMobileModel.h"
#include "features/workbench/core/api/WorkbenchRouteData.h"
#include "features/workbench/core/api/WorkbenchStepMembers.h"
#include "features/workbench/core/controller/KeyedLoadGenerations.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/copy/ScriptCopyVersionRegistry.h"
#include "features/workbench/core/project/WorkbenchCommandQueue.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/operations/scheduler/WorkbenchTaskScheduler.h"
#include "features/workbench/operations/tasks/TaskRecoveryTarget.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/page/WorkbenchPageStepPorts.h"
#include "features/workbench/page/WorkbenchPageStoryboard.h"
#include "features/workbench/storyboard/controller/StoryboardProjectionUpdater.h"
#include "routes/AssetRoutes.h"

#include <nlohmann/json.hpp>

#include <QQuickItem>
#include <QQuickWindow>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// The scheduler's records of a project, as the controllers lay them over their states.
class CopyWritesSchedulerTasks final : public WorkbenchProjectTasks {
public:
    // The scope is borrowed, not owned, so the pointer has to stay valid for as long as a
    // controller may ask this port. The scope can be disposed before that, which tasksOfProject
    // checks for.
    explicit CopyWritesSchedulerTasks(Scope* scope) : m_scope(scope) {}
    // Builds a new list on each call from the scheduler's records, in the scheduler's order.
    // Finished records are included, so a caller that wants running ones has to test isActive
    // itself. With no project, or once the scope is disposed, the answer is an empty list and the
    // scheduler isn't read.
    QList<WorkbenchAiTaskRecord> tasksOfProject(std::optional<qint64> projectId) const override {
        QList<WorkbenchAiTaskRecord> own;
        if (!projectId || m_scope->isDisposed())
            return own;
        for (const WorkbenchAiTaskRecord& record : m_scope->read(workbenchTaskSchedulerProvider)->records())
            if (record.projectId == *projectId)
                own.append(record);
        return own;
    }

private:
    Scope* m_scope;
};

// The shipped app signed in as the demo account, with toasts recorded, and the scheduler's task records laid over
// the workbench states (the port the controllers read them through). "星港来信" has two copies (the second
// current, a person, a scene and a prop, two episodes of two shots, no storyboards); "旧城花事" has its
// storyboards generated.
struct CopyWritesApp : SignedInApp {
    // The base class signs in first, so userId is known when the demo projects are seeded for it.
    // Projects seeded for another owner wouldn't be found, as projectNamed compares the owner too.
    explicit CopyWritesApp() : SignedInApp(demo()) {
        StandinWorkbench workbench(server.store());
        workbench.seedDemoProjectsFor(userId.toLongLong(), StandinWorkbench::demoMobile());
        recordToasts();
    }
    // Static because it runs as an argument of the base constructor, before this object has any
    // usable member.
    static Options demo() {
        Options options;
        options.phone = StandinWorkbench::demoMobile();
        // A delayed answer waits for `serverClock`, so what happens while it is held comes before it lands.
        options.manualServerTimers = true;
        // The provider's factory receives the Ref of the scope that reads it, so the task view is
        // built over the app's own scope and its scheduler. The marker checks rely on this: a
        // regeneration shows as busy only through its task record.
        options.overrides.push_back(workbenchProjectTasksPortProvider.overrideWith(
            [](Ref& ref) -> std::shared_ptr<const WorkbenchProjectTasks> {
                return std::make_shared<CopyWritesSchedulerTasks>(&ref.scope());
            }));
        return options;
    }

    // Finds the id by title and owner, as the store assigns the ids. The first match wins, and 0
    // means that there is none.
    qint64 projectNamed(const char* title) {
        StandinWorkbench workbench(server.store());
        for (const Json& project : workbench.projects())
            if (project["title"] == title && project["ownerId"] == userId.toLongLong())
                return project["projectId"].get<qint64>();
        return 0;
    }
    // Opens the project and waits until its assets (and, when asked, its storyboards) are shown.
    WorkbenchController* openProject(const char* title, bool storyboards = false) {
        // copy() and copyPath() build on this member, so they can be used only after openProject,
        // or after a test has set projectId itself.
        projectId = projectNamed(title);
        open(projectId);
        // The page and its controller can both be null while the page is still opening, so each is
        // checked before the state is read. The ready phase alone isn't taken as proof that the
        // lists have arrived, which is why the characters are looked at too. A copy without
        // characters would therefore never count as open.
        const bool ready = drive([&] {
            WorkbenchPage* shown = page();
            return shown && shown->phase() == QLatin1String("ready") && shown->controller() &&
                   !shown->controller()->state().characters.isEmpty() &&
                   (!storyboards || !shown->controller()->state().storyboards.isEmpty());
        });
        // Null when the page didn't get ready in time, so a test has to check the pointer before
        // using it. The controller is the page's, so the pointer is good only as long as that page
        // is there.
        return ready ? page()->controller() : nullptr;
    }
    // The tests read two things from the queue: the label of the command now running for a
    // project, and whether the project is paused.
    std::shared_ptr<WorkbenchCommandQueue> lane() { return scope().read(workbenchCommandQueueProvider); }
    Json& copy(const WorkbenchController& controller) {
        return *StandinWorkbench(server.store()).copy(projectId, *controller.state().currentScriptCopyId);
    }
    // For copy 21 this gives the project's path followed by /script-copies/21. The id is read from
    // the state at each call, so a path built before the current copy changes keeps the old id.
    // Without a current copy the id falls back to 0 instead of failing.
    QString copyPath(const WorkbenchController& controller) const {
        return projectPath(projectId) +
               QStringLiteral("/script-copies/%1").arg(controller.state().currentScriptCopyId.value_or(0));
    }
    // The bodies keep the order of the log, so at(0) is the oldest matching request and last() the
    // newest.
    QList<Json> bodiesOf(const QByteArray& method, const QString& path) {
        QList<Json> bodies;
        for (const StandinRequest& request : server.requestLog().matching(method, path))
            bodies.append(request.json());
        return bodies;
    }
    // Sets how image tasks end and how many polls still report them as running. A higher count
    // keeps a command in the lane long enough for a test to look at it. Call it before the
    // generation starts.
    void imageTasks(const QString& outcome, int polls) {
        StandinAssetImageSettings settings;
        settings.outcome = outcome;
        settings.runningPolls = polls;
        standinSetAssetImages(server, settings);
    }
    // Searches the three asset lists by id and returns a copy, so the result stays usable after
    // the state has been replaced. An empty result is how the tests tell that an asset has left
    // the page.
    static std::optional<WorkbenchV2Asset> listed(const WorkbenchState& state, const QString& id) {
        for (const QList<WorkbenchV2Asset>* list : {&state.scenes, &state.characters, &state.props})
            for (const WorkbenchV2Asset& asset : *list)
                if (asset.id == id)
                    return asset;
        return std::nullopt;
    }
    // The result board of the assets page, as the card's delete button reaches it.
    AssetsResultBoardModel* board() {
        // The model is reached through the QML item, so it's null until that item exists.
        // qobject_cast also gives null if the property holds another type.
        QQuickItem* shown = item(QStringLiteral("workbench-assets-result-board"));
        return shown ? qobject_cast<AssetsResultBoardModel*>(shown->property("model").value<QObject*>()) : nullptr;
    }
    // The card's "删除" and the confirmation's "确认删除".
    bool deleteOnBoard(const QString& assetId) {
        // Returns true once the confirmation has been answered, which says nothing about the
        // outcome of the deletion. Callers wait for a toast or for the asset to leave the state.
        AssetsResultBoardModel* shown = board();
        if (!shown)
            return false;
        shown->askDelete(assetId);
        // Events run between asking and answering, so the confirmation is in place before it's
        // answered. The second call lets what the answer set off begin.
        processEvents();
        shown->answerConfirm(true);
        processEvents();
        return true;
    }
    // Counts the requests sent, not the successes: a deletion that the service refuses counts as 1
    // as well. A result above 1 would therefore show a repeat.
    int deletions(const WorkbenchController& controller, const QString& assetId) {
        return count("POST", copyPath(controller) + QStringLiteral("/assets/") + assetId + QStringLiteral("/delete"));
    }
    // Stays 0 until openProject or a test sets it.
    qint64 projectId = 0;
};

// Records how a started command ended, with either its value or the AppFailure it threw. While
// neither is set it's still running. A test drives the app until done() and then has to check
// which of the two is there before it reads one.
template <class T> struct CopyWritesRun {
    std::optional<T> value;
    std::optional<AppFailure> failure;
    bool done() const { return value.has_value() || failure.has_value(); }
};

// Starts a command and returns at once with a shared holder for its end, so a test can have
// several commands in flight. The wrapper coroutine takes the task and the holder as parameters
// and captures nothing: the lambda object is gone at the end of the statement, while the
// coroutine's own parameters live on in its frame.
template <class T> std::shared_ptr<CopyWritesRun<T>> copyWritesStart(QCoro::Task<T> task) {
    auto run = std::make_shared<CopyWritesRun<T>>();
    [](QCoro::Task<T> inner, std::shared_ptr<CopyWritesRun<T>> into) -> QCoro::Task<> {
        // Only an AppFailure is recorded. Any other exception stays in the discarded wrapper task,
        // so done() never becomes true and the test ends at its wait.
        try {
            into->value = co_await std::move(inner);
        } catch (const AppFailure& failure) {
            into->failure = failure;
        }
    }(std::move(task), run);
    return run;
}

// The markers a generation reads and writes.
struct CopyWritesMarkers {
    // The defaults are the idle state, so a comparison with CopyWritesMarkers{} checks in one step
    // that all three markers are reset.
    WorkbenchBusy busy = WorkbenchBusy::none;
    std::optional<WorkbenchBlockingTask> blockingTask;
    bool regenerating = false;
    bool operator==(const CopyWritesMarkers&) const = default;
};

// QCOMPARE finds this overload by the argument's type and uses it to print a mismatch. It releases
// the text with delete[], so the text has to come from qstrdup and not from malloc.
char* toString(const CopyWritesMarkers& markers) {
    const QString text = QStringLiteral("busy %1, task %2, regenerating %3")
                             .arg(mz::toString(markers.busy),
                                  markers.blockingTask ? mz::toString(*markers.blockingTask) : QStringLiteral("none"),
                                  markers.regenerating ? QStringLiteral("true") : QStringLiteral("false"));
    return qstrdup(text.toUtf8().constData());
}

// Takes only the three markers out of the state, so a comparison isn't disturbed by lists or
// versions that change during a generation.
CopyWritesMarkers copyWritesMarkersOf(const WorkbenchState& state) {
    return CopyWritesMarkers{state.busy, state.blockingTask, state.assetRegenerating};
}

} // namespace

// QTest keeps the cells of a data table by metatype, so the optional type has to be declared
// before a table uses it as a column. The macro specializes a Qt template and therefore stands
// outside the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<WorkbenchAssetKind>)

class CopyWritesIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // An empty kind stands for the extraction from the script, and the other rows name the kind to
    // regenerate. The path column holds the text used in the request, which differs from the
    // kind's name for characters: they go out as person. The extraction row has scene there
    // because it is expected to call the scene batch.
    void generationMarkers_data() {
        QTest::addColumn<std::optional<WorkbenchAssetKind>>("kind");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("done");
        QTest::newRow("from the script") << std::optional<WorkbenchAssetKind>() << QStringLiteral("generate-assets")
                                         << QStringLiteral("scene") << QStringLiteral("正在解析场景、角色和道具...")
                                         << QStringLiteral("场景设定生成完成");
        QTest::newRow("scenes") << std::optional(WorkbenchAssetKind::scene) << QStringLiteral("regenerate-assets-scene")
                                << QStringLiteral("scene") << QStringLiteral("场景重新生成中...")
                                << QStringLiteral("场景已重新生成");
        QTest::newRow("characters") << std::optional(WorkbenchAssetKind::character)
                                    << QStringLiteral("regenerate-assets-character") << QStringLiteral("person")
                                    << QStringLiteral("角色重新生成中...") << QStringLiteral("角色已重新生成");
        QTest::newRow("props") << std::optional(WorkbenchAssetKind::prop) << QStringLiteral("regenerate-assets-prop")
                               << QStringLiteral("prop") << QStringLiteral("道具重新生成中...")
                               << QStringLiteral("道具已重新生成");
    }
    // Before, while and after a whole-copy generation runs: the markers of the table, the lane's label, the
    // request of the kind's wire text, the task's target, the two texts; the kind's assets get new images.
    void generationMarkers() {
        QFETCH(std::optional<WorkbenchAssetKind>, kind);
        QFETCH(QString, label);
        QFETCH(QString, path);
        QFETCH(QString, running);
        QFETCH(QString, done);
        CopyWritesApp app;
        WorkbenchController* controller = app.openProject("星港来信");
        QVERIFY(controller);
        // Three running polls leave room to read the markers, the label and the task record while
        // the generation is still under way.
        app.imageTasks(QStringLiteral("success"), 3);
        // A copy of the whole state, kept so that the lists can be compared after the generation
        // has replaced them.
        const WorkbenchState before = controller->state();
        QCOMPARE(copyWritesMarkersOf(before), CopyWritesMarkers{});
        const std::shared_ptr<WorkbenchAssetWorkspaceMember> assets = controller->assetWorkspace();
        const auto run = kind ? copyWritesStart(assets->regenerateKind(*kind))
                              : copyWritesStart(assets->generateAssetsFromScript(controller->beginOperation()));

        // The label appears once this command runs in the lane. Waiting for it makes sure that the
        // markers below are read during the generation and not before it has begun.
        QVERIFY(app.drive([&] { return app.lane()->runningLabel(app.projectId) == label; }, 200ms));
        // A regeneration leaves busy as it was; the running task's record shows it as assets.
        const CopyWritesMarkers during =
            kind ? CopyWritesMarkers{WorkbenchBusy::assets, WorkbenchBlockingTask::assetRegeneration, true}
                 : CopyWritesMarkers{WorkbenchBusy::assets, WorkbenchBlockingTask::assetExtraction, false};
        QCOMPARE(copyWritesMarkersOf(controller->state()), during);
        // An extraction targets the project alone, a regeneration the project and the kind. For
        // project 7 that is 7 for the extraction and 7:scene or 7:character for a kind. Characters
        // are spelled character here, although the request path says person.
        const QString target =
            kind ? QStringLiteral("%1:%2")
                       .arg(app.projectId)
                       .arg(kind == WorkbenchAssetKind::character ? QStringLiteral("character") : path)
                 : QString::number(app.projectId);
        // One active record with this target is enough. Others in the scheduler, finished or aimed
        // elsewhere, are passed over and don't fail the test.
        bool targeted = false;
        for (const WorkbenchAiTaskRecord& record : app.scope().read(workbenchTaskSchedulerProvider)->records())
            targeted = targeted || (record.isActive() && record.targetId == target);
        QVERIFY(targeted);

        QVERIFY(app.drive([&] { return run->done(); }, 5s));
        // The failure's message is read only when there is a failure, since a run that ended with
        // a value has none to ask.
        QVERIFY2(run->value, run->failure ? qPrintable(run->failure->message()) : "");
        QCOMPARE(run->value->status, WorkbenchCommandStatus::applied);
        QCOMPARE(copyWritesMarkersOf(controller->state()), CopyWritesMarkers{});
        // The closing toast may come after the run has its value, so it's waited for. The opening
        // text must be in the list by then, and ahead of the closing one.
        QVERIFY(app.drive([&] { return app.toasts.contains(done); }));
        QVERIFY(app.toasts.contains(running));
        QCOMPARE(app.toasts.indexOf(running) < app.toasts.indexOf(done), true);
        QCOMPARE(app.count("POST", app.copyPath(*controller) + QStringLiteral("/assets/") + path +
                                       QStringLiteral("/main-images/generate")),
                 1);
        // An empty kind equals neither character nor prop, so the extraction row falls through to
        // the scenes here and in the selection below, in line with the scene batch it ran.
        const QList<WorkbenchV2Asset>& now = kind == WorkbenchAssetKind::character ? controller->state().characters
                                             : kind == WorkbenchAssetKind::prop    ? controller->state().props
                                                                                   : controller->state().scenes;
        const QList<WorkbenchV2Asset>& was = kind == WorkbenchAssetKind::character ? before.characters
                                             : kind == WorkbenchAssetKind::prop    ? before.props
                                                                                   : before.scenes;
        QCOMPARE(now.size(), was.size());
        // The same number of assets with a different first image shows that the generation
        // replaced the image and didn't add an asset.
        QVERIFY(now.at(0).mainImageUrl != was.at(0).mainImageUrl);
        QVERIFY(controller->state().completedSteps.count(WorkbenchStep::assets));
    }

    // The scene batch of a copy without assets extracts them: the copy's person, scene and prop arrive, with the
    // assets step completed.
    void anExtractionFillsABareCopy() {
        CopyWritesApp app;
        WorkbenchController* controller = app.openProject("星港来信");
        QVERIFY(controller);
        // The lists are emptied in the store only after the page is open. openProject waits for a
        // character, so a copy that was bare from the start would never be reported as ready.
        Json& copy = app.copy(*controller);
        for (const char* list : {"people", "scenes", "props"})
            copy["scriptData"][list] = Json::array();
        // The state still holds the assets it loaded earlier, and only the server's copy is bare.
        // The single person, scene and prop checked below must therefore be there after the
        // extraction has answered.
        const auto run =
            copyWritesStart(controller->assetWorkspace()->generateAssetsFromScript(controller->beginOperation()));
        QVERIFY(app.drive([&] { return run->done(); }));
        QVERIFY2(run->value, run->failure ? qPrintable(run->failure->message()) : "");
        QCOMPARE(run->value->status, WorkbenchCommandStatus::applied);
        const WorkbenchState state = controller->state();
        QCOMPARE(state.characters.size(), 1);
        QCOMPARE(state.scenes.size(), 1);
        QCOMPARE(state.props.size(), 1);
        QVERIFY(!state.characters.at(0).mainImageUrl.isEmpty());
        QVERIFY(state.completedSteps.count(WorkbenchStep::assets));
    }

    // A second one-click of a kind while the first runs is a duplicate and sends nothing.
    void aSecondRegenerationOfAKindIsADuplicate() {
        CopyWritesApp app;
        WorkbenchController* controller = app.openProject("星港来信");
        QVERIFY(controller);
        app.imageTasks(QStringLiteral("success"), 3);
        const std::shared_ptr<WorkbenchAssetWorkspaceMember> assets = controller->assetWorkspace();
        // Both commands are started before the app is driven, so the second is asked for while the
        // first can't have finished yet.
        const auto first = copyWritesStart(assets->regenerateKind(WorkbenchAssetKind::character));
        const auto second = copyWritesStart(assets->regenerateKind(WorkbenchAssetKind::character));
        // The second run is waited for alone. It ends with a blocked result as its value, not with
        // a thrown failure, so a caller has to look at the status.
        QVERIFY(app.drive([&] { return second->done(); }, 100ms));
        QVERIFY(second->value);
        QCOMPARE(second->value->status, WorkbenchCommandStatus::blocked);
        QCOMPARE(second->value->reason, std::optional(WorkbenchCommandReason::duplicate));
        // The first has to run to its end before the requests are counted. A second generation
        // request sent late would then be in the log and make it 2.
        QVERIFY(app.drive([&] { return first->done(); }, 5s));
        QCOMPARE(first->value->status, WorkbenchCommandStatus::applied);
        QCOMPARE(app.count("POST", app.copyPath(*controller) + QStringLiteral("/assets/person/main-images/generate")),
                 1);
    }

    void aFailedGenerationResetsTheMarkers_data() {
        // otherCopy chooses which of the two troubles is set up. The kind column is used only in
        // the row whose parent task fails, where it gives the expected reason.
        QTest::addColumn<bool>("otherCopy");
        QTest::addColumn<AppFailureKind>("kind");
        // A task the service ran and that failed is told in its own words, never as a connection failure.
        QTest::newRow("parent task failed") << false << AppFailureKind::business;
        // The task succeeded and was paid for: a read of its copy that answers another copy does not undo that.
        QTest::newRow("re-read of another copy") << true << AppFailureKind::invalidResponse;
    }
    // A parent task that fails: the run fails with that failure's reason and a text of what happened. A copy read
    // after a task that succeeded that answers another copy: the run is done, its lists as they were. Either way
    // the markers are back as before.
    void aFailedGenerationResetsTheMarkers() {
        QFETCH(bool, otherCopy);
        QFETCH(AppFailureKind, kind);
        CopyWritesApp app;
        WorkbenchController* controller = app.openProject("星港来信");
        QVERIFY(controller);
        if (otherCopy) {
            // The first copy in the store is the one that isn't current. Its path is built by
            // hand, as copyPath() always gives the current copy.
            const QString firstCopy =
                projectPath(app.projectId) +
                QStringLiteral("/script-copies/%1")
                    .arg((*StandinWorkbench(app.server.store()).copiesOf(app.projectId).at(0))["scriptCopyId"]
                             .get<qint64>());
            // The other copy's real answer is fetched and then served in place of the current
            // copy's. The body is thus well formed, and the one thing wrong with it is that it
            // belongs to another copy.
            const Json other = test::await(app.scope().read(apiClientProvider)->get(firstCopy)).json();
            StandinFault fault;
            fault.jsonBody = QByteArray::fromStdString(other.dump());
            app.server.faults().push("GET", app.copyPath(*controller), fault);
        } else {
            app.imageTasks(QStringLiteral("failure"), 1);
        }
        const auto run = copyWritesStart(controller->assetWorkspace()->regenerateKind(WorkbenchAssetKind::prop));
        const QList<WorkbenchV2Asset> propsBefore = controller->state().props;
        QVERIFY(app.drive([&] { return run->done(); }, 5s));
        // Both rows end with a value. A failed parent task is reported as a result with status
        // failed, and isn't thrown the way a refused deletion is.
        QVERIFY(run->value);
        if (otherCopy) {
            QCOMPARE(run->value->status, WorkbenchCommandStatus::applied);
            QCOMPARE(controller->state().props.size(), propsBefore.size());
        } else {
            QCOMPARE(run->value->status, WorkbenchCommandStatus::failed);
            QCOMPARE(run->value->reason, std::optional(commandReasonForFailure(kind)));
            QVERIFY(run->value->message && !run->value->message->isEmpty());
            QVERIFY(*run->value->message != QStringLiteral("网络连接失败，请检查网络后重试"));
        }
        QCOMPARE(copyWritesMarkersOf(controller->state()), CopyWritesMarkers{});
    }

    // Two deletions one after the other: each body is {"expectedVersion", "clientMutationId"}, the second with the
    // version the first returned. The second's ticket makes the first stale (its re-read is not folded in); the
    // second's re-read takes both assets out of the list, the notice says so, both ids stay removed.
    void deletionsChainTheirVersions() {
        CopyWritesApp app;
        WorkbenchController* controller = app.openProject("星港来信");
        QVERIFY(controller);
        const std::shared_ptr<WorkbenchAssetWorkspaceMember> assets = controller->assetWorkspace();
        // The assets are copied out of the state, since the deletions take them out of the lists
        // while the ids are still needed below.
        const WorkbenchV2Asset person = controller->state().characters.at(0);
        const WorkbenchV2Asset prop = controller->state().props.at(0);
        // The base of the chain. If the copy is at version 5, the first body must carry 5 and the
        // second 6, and the state must end at 7.
        const qint64 version = *controller->state().scriptVersion;
        // Both deletions are asked for before the app is driven, so the second is made when the
        // version that the first will return isn't known yet. Its body must still carry that
        // version, so it can't be fixed at the time of the call.
        const auto first = copyWritesStart(assets->deleteAsset(person));
        const auto second = copyWritesStart(assets->deleteAsset(prop));
        QVERIFY(app.drive([&] { return first->done() && second->done(); }));
        QVERIFY2(first->value && second->value, "a deletion failed");
        QCOMPARE(first->value->status, WorkbenchCommandStatus::stale);
        QCOMPARE(second->value->status, WorkbenchCommandStatus::applied);
        const QString base = app.copyPath(*controller) + QStringLiteral("/assets/");
        const QList<Json> one = app.bodiesOf("POST", base + person.id + QStringLiteral("/delete"));
        const QList<Json> two = app.bodiesOf("POST", base + prop.id + QStringLiteral("/delete"));
        QCOMPARE(one.size(), 1);
        QCOMPARE(two.size(), 1);
        // The alias Json is ordered_json, which keeps the keys in the order they were received, so
        // the first key is the first one sent. A plain nlohmann json would sort them and this
        // check would prove nothing.
        QCOMPARE(QString::fromStdString(one.at(0).begin().key()), QStringLiteral("expectedVersion"));
        QCOMPARE(one.at(0).size(), size_t(2));
        QVERIFY(one.at(0)["clientMutationId"].is_string());
        // Each deletion needs an id of its own, so the two can't be taken for one mutation sent
        // twice.
        QVERIFY(one.at(0)["clientMutationId"] != two.at(0)["clientMutationId"]);
        QCOMPARE(one.at(0)["expectedVersion"].get<qint64>(), version);
        QCOMPARE(two.at(0)["expectedVersion"].get<qint64>(), version + 1);
        const WorkbenchState state = controller->state();
        QCOMPARE(state.scriptVersion, std::optional<qint64>(version + 2));
        QVERIFY(!CopyWritesApp::listed(state, person.id) && !CopyWritesApp::listed(state, prop.id));
        QCOMPARE(state.characterCount, 0);
        QVERIFY(app.drive([&] { return app.toasts.contains(QStringLiteral("素材已删除")); }));
        // A reload of the copy's assets keeps both out.
        PageStepPorts ports(controller, app.scope());
        QCOMPARE(test::await(ports.loadCopyAssets()), KeyedLoadOutcome::applied);
        QVERIFY(!CopyWritesApp::listed(controller->state(), person.id) &&
                !CopyWritesApp::listed(controller->state(), prop.id));
    }

    // A placeholder's id is no number: failed/validation "素材 ID 无效", nothing sent, the placeholder still
    // shown and usable.
    void aPlaceholderIdIsRefused() {
        CopyWritesApp app;
        WorkbenchController* controller = app.openProject("星港来信");
        QVERIFY(controller);
        const std::shared_ptr<WorkbenchAssetWorkspaceMember> assets = controller->assetWorkspace();
        // A copy of a real scene with just the id changed, so nothing but the id can be the cause
        // of the refusal. The scene in the state isn't touched.
        WorkbenchV2Asset placeholder = controller->state().scenes.at(0);
        placeholder.id = QStringLiteral("pending-scene-1");
        // Counts the requests of every kind, so any call made on the way to the refusal would
        // show, not just a deletion.
        const int before = app.server.requestLog().count();
        const WorkbenchCommandResult<> result = test::await(assets->deleteAsset(placeholder));
        QCOMPARE(result.status, WorkbenchCommandStatus::failed);
        QCOMPARE(result.reason, std::optional(WorkbenchCommandReason::validation));
        QCOMPARE(result.message, std::optional(QStringLiteral("素材 ID 无效")));
        QCOMPARE(app.server.requestLog().count(), before);
        QVERIFY(CopyWritesApp::listed(controller->state(), controller->state().scenes.at(0).id));
    }

    // A deletion the service refuses as stale (409): the conflict reaches the caller, the project's lane pauses
    // until the snapshot is fetched again, the asset stays listed and usable: its grid regeneration runs.
    void aRefusedDeletionKeepsTheAssetUsable() {
        CopyWritesApp app;
        WorkbenchController* controller = app.openProject("星港来信");
        QVERIFY(controller);
        const std::shared_ptr<WorkbenchAssetWorkspaceMember> assets = controller->assetWorkspace();
        const WorkbenchV2Asset scene = controller->state().scenes.at(0);
        Json& copy = app.copy(*controller);
        // Moves the server's version one past the version the app holds. If the app knows 5, the
        // store now says 6, and a deletion sent with 5 is refused.
        copy["scriptVersion"] = copy["scriptVersion"].get<qint64>() + 1;
        const auto snapshots = [&] {
            return app.server.requestLog().matching("GET", projectPath(app.projectId)).size();
        };
        const auto snapshotsBefore = snapshots();
        const auto run = copyWritesStart(assets->deleteAsset(scene));
        bool paused = false;
        // The pause is noted from inside the wait, because it can be over by the time the run is
        // done. Once seen it stays true.
        QVERIFY(app.drive([&] {
            paused = paused || app.lane()->isPaused(app.projectId);
            return run->done();
        }));
        // The conflict arrives as a thrown AppFailure, so the holder has a failure and no value.
        // Code that looks only at a result's status would miss it.
        QVERIFY(run->failure);
        QCOMPARE(run->failure->kind(), AppFailureKind::conflict);
        QVERIFY(app.drive([&] { return !app.lane()->isPaused(app.projectId); }));
        // The pause can begin and end between two looks on a busy machine: the snapshot fetched again shows it.
        QVERIFY(paused || snapshots() > snapshotsBefore);
        QVERIFY(CopyWritesApp::listed(controller->state(), scene.id));
        QVERIFY(app.drive([&] { return !app.lane()->isPaused(app.projectId); }));

        // The scene is taken afresh from the state, as the page now shows it. This second write
        // must go through, which it couldn't if the lane were still paused or the asset were left
        // marked as being deleted.
        const auto grid =
            copyWritesStart(assets->regenerateAsset(*CopyWritesApp::listed(controller->state(), scene.id), 2));
        QVERIFY(app.drive([&] { return grid->done(); }));
        QVERIFY2(grid->value, grid->failure ? qPrintable(grid->failure->message()) : "");
        QVERIFY2(grid->value->isApplied(), qPrintable(grid->value->toString()));
        QCOMPARE(app.count("POST", app.copyPath(*controller) + QStringLiteral("/assets/") + scene.id +
                                       QStringLiteral("/image-slots/generate")),
                 1);
    }

    // A deletion the service refuses with its reason: the user reads that reason; the asset stays.
    void aRefusedDeletionIsToldInTheServicesWords() {
        CopyWritesApp app;
        WorkbenchController* controller = app.openProject("星港来信");
        QVERIFY(controller);
        const WorkbenchV2Asset scene = controller->state().scenes.at(0);
        // The refusal is put in the body alone, as a business code with the service's own text.
        // That text is what the toast must show word for word.
        StandinFault refused;
        refused.jsonBody = QByteArray::fromStdString(
            businessFailureBody(QStringLiteral("ASSET_IN_USE"), QStringLiteral("该素材已被分镜引用，无法删除")).dump());
        app.server.faults().push(
            "POST", app.copyPath(*controller) + QStringLiteral("/assets/") + scene.id + QStringLiteral("/delete"),
            refused);
        QVERIFY(app.deleteOnBoard(scene.id));
        QVERIFY2(app.drive([&] { return app.toasts.contains(QStringLiteral("该素材已被分镜引用，无法删除")); }),
                 qPrintable(app.toasts.join('|')));
        // One request shows that a refused deletion isn't tried again behind the user's back.
        QCOMPARE(app.deletions(*controller, scene.id), 1);
        QVERIFY(CopyWritesApp::listed(controller->state(), scene.id));
        QVERIFY(!app.toasts.contains(QStringLiteral("素材已删除")));
    }

    // The service deletes the asset, then every read of the copy fails: the deletion is still one, never told as a
    // failure; the asset leaves the page, nothing is sent again, and the next deletion runs.
    void aDeletionWhoseCopyCannotBeReadIsStillADeletion() {
        CopyWritesApp app;
        WorkbenchController* controller = app.openProject("星港来信");
        QVERIFY(controller);
        const WorkbenchV2Asset scene = controller->state().scenes.at(0);
        const WorkbenchV2Asset prop = controller->state().props.at(0);
        StandinFault unreadable;
        unreadable.status = 500;
        // Queued 30 times, so reads of the copy keep failing through any retries until the test
        // clears them.
        app.server.faults().push("GET", app.copyPath(*controller), unreadable, 30);
        // The toasts are counted before the deletion. The check further down allows exactly one
        // more, the success text, so an additional message about the unreadable copy would fail
        // it.
        const int errorsBefore = int(app.toasts.size());
        QVERIFY(app.deleteOnBoard(scene.id));
        QVERIFY2(app.drive([&] { return app.toasts.contains(QStringLiteral("素材已删除")); }),
                 qPrintable(app.toasts.join('|')));
        QCOMPARE(app.deletions(*controller, scene.id), 1);
        // The asset can't have left by way of a fresh copy, since none can be read. The deletion
        // itself has to take it out of the state.
        QVERIFY(!CopyWritesApp::listed(controller->state(), scene.id));
        QCOMPARE(int(app.toasts.size()), errorsBefore + 1);
        // From here the copy can be read again. The checks at the end show that the second
        // deletion neither sends the first one again nor brings the first asset back.
        app.server.faults().clear();
        QVERIFY(app.deleteOnBoard(prop.id));
        QVERIFY(app.drive([&] { return !CopyWritesApp::listed(controller->state(), prop.id); }));
        QCOMPARE(app.deletions(*controller, prop.id), 1);
        QCOMPARE(app.deletions(*controller, scene.id), 1);
        QVERIFY(!CopyWritesApp::listed(controller->state(), scene.id));
    }

    // A deletion after a creation the service refused as stale, which left the copy's tracker held: the deletion reads
    // the copy's version first instead of waiting behind the held tracker (and holding the project's lane with it).
    void aDeletionAfterAFailedWriteRuns() {
        CopyWritesApp app;
        WorkbenchController* controller = app.openProject("星港来信");
        QVERIFY(controller);
        const std::shared_ptr<WorkbenchAssetWorkspaceMember> assets = controller->assetWorkspace();
        const WorkbenchV2Asset scene = controller->state().scenes.at(0);
        // A first deletion that succeeds shows that the copy takes writes normally, so the trouble
        // that follows comes from the version change alone.
        const auto first = copyWritesStart(assets->deleteAsset(controller->state().props.at(0)));
        QVERIFY(app.drive([&] { return first->done(); }));
        QVERIFY(first->value && first->value->isApplied());
        Json& copy = app.copy(*controller);
        // The store's version moves on without the app knowing, so the creation below goes out
        // with an outdated version and is refused.
        copy["scriptVersion"] = copy["scriptVersion"].get<qint64>() + 1;
        const auto creation = copyWritesStart(assets->createAssetAndGenerate(
            WorkbenchAssetKind::prop, QStringLiteral("旧伞"), QStringLiteral("雨夜"), std::nullopt));
        QVERIFY(app.drive([&] { return creation->done(); }));
        // The refusal may arrive as a thrown failure or as a result that isn't applied. Either
        // will do, since the tracker's state below is what matters here.
        QVERIFY(creation->failure || !creation->value->isApplied());
        // The lane has to be open again before the deletion. Otherwise a wait behind the pause
        // couldn't be told from a wait behind the tracker.
        QVERIFY(app.drive([&] { return !app.lane()->isPaused(app.projectId); }));
        const auto tracker = app.scope()
                                 .read(scriptCopyVersionRegistryProvider)
                                 ->existing(app.projectId, *controller->state().currentScriptCopyId);
        QVERIFY(tracker);
        // This is the condition the test depends on. If the tracker weren't held by a failure, the
        // deletion would pass without proving anything.
        QVERIFY(tracker->blockingFailure());
        const auto deletion = copyWritesStart(assets->deleteAsset(scene));
        QVERIFY(app.drive([&] { return deletion->done(); }, 5s));
        QVERIFY2(deletion->value, deletion->failure ? qPrintable(deletion->failure->message()) : "");
        QCOMPARE(deletion->value->status, WorkbenchCommandStatus::applied);
        QVERIFY(!CopyWritesApp::listed(controller->state(), scene.id));
    }

    // A deletion queued behind the asset's running image generation: the image lands first, then the deletion
    // takes the asset out; it does not come back, neither by the image nor by a later reload.
    void aDeletedAssetsImageDoesNotBringItBack() {
        CopyWritesApp app;
        WorkbenchController* controller = app.openProject("星港来信");
        QVERIFY(controller);
        const std::shared_ptr<WorkbenchAssetWorkspaceMember> assets = controller->assetWorkspace();
        const WorkbenchV2Asset person = controller->state().characters.at(0);
        app.imageTasks(QStringLiteral("success"), 3);
        const auto image = copyWritesStart(controller->assetWorkspace()->generateMainImage(person));
        // The deletion is asked for only once the lane shows a running command, so it's queued
        // behind the image generation and can't overtake it.
        QVERIFY(app.drive([&] { return !app.lane()->runningLabel(app.projectId).isEmpty(); }, 200ms));
        const auto deletion = copyWritesStart(assets->deleteAsset(person));
        QVERIFY(app.drive([&] { return image->done() && deletion->done(); }, 5s));
        QVERIFY(deletion->value);
        QCOMPARE(deletion->value->status, WorkbenchCommandStatus::applied);
        QVERIFY(!CopyWritesApp::listed(controller->state(), person.id));
        PageStepPorts ports(controller, app.scope());
        QCOMPARE(test::await(ports.loadCopyAssets()), KeyedLoadOutcome::applied);
        // The condition never holds, so this doesn't wait for anything in particular. It lets the
        // app run on for a few rounds, in which a late answer could still bring the asset back.
        app.drive([] { return false; }, 1s, 3);
        QVERIFY(!CopyWritesApp::listed(controller->state(), person.id));
    }

    void shotEditsThroughThePage_data() {
        // The label column holds only the beginning of the lane's label, and the test adds the
        // ids. The shots column is the number expected afterwards. The copy starts with 4, two
        // episodes of two, so an added shot gives 5, a deleted one 3 and a batch of two 2.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("shots");
        QTest::newRow("update") << QStringLiteral("update") << QStringLiteral("update-shot-")
                                << QStringLiteral("分镜已保存") << 4;
        QTest::newRow("add") << QStringLiteral("add") << QStringLiteral("add-shot-") << QStringLiteral("分镜已添加")
                             << 5;
        QTest::newRow("reorder") << QStringLiteral("reorder") << QStringLiteral("reorder-shots-")
                                 << QStringLiteral("分镜顺序已更新") << 4;
        QTest::newRow("batch delete") << QStringLiteral("batch") << QStringLiteral("batch-delete-shots-")
                                      << QStringLiteral("分镜已批量删除") << 2;
        QTest::newRow("delete") << QStringLiteral("delete") << QStringLiteral("delete-shot-")
                                << QStringLiteral("分镜已删除") << 3;
    }
    // Each shot edit through the page's asset member (ids as the script section hands them over, texts): applied,
    // the copy read again into the state with its notice, one pending storyboard per remaining shot.
    void shotEditsThroughThePage() {
        QFETCH(QString, edit);
        QFETCH(QString, label);
        QFETCH(QString, notice);
        QFETCH(int, shots);
        CopyWritesApp app;
        WorkbenchController* controller = app.openProject("星港来信");
        QVERIFY(controller);
        const WorkbenchState before = controller->state();
        const WorkbenchV2ScriptEpisode episode = before.episodes.at(0);
        const QString first = QString::number(episode.shots.at(0).shotId);
        const QString second = QString::number(episode.shots.at(1).shotId);
        const QString episodeId = QString::number(episode.episodeId);
        const qint64 version = *before.scriptVersion;
        const std::shared_ptr<WorkbenchAssetWorkspaceMember> member = controller->assetWorkspace();
        std::shared_ptr<CopyWritesRun<WorkbenchCommandResult<>>> run;
        // updateShot, addShot and reorderShots are handed this label and must pass it on to the
        // lane. batchDeleteShots and deleteShot are given only ids, so for them the text here is
        // what they must make up on their own.
        QString sentLabel;
        if (edit == QLatin1String("update")) {
            sentLabel = label + first;
            QVariantMap changes;
            changes.insert(QStringLiteral("visual"), QStringLiteral("改过的画面"));
            // Given as a floating-point 6.0 on purpose. The body must carry it as 6, which is
            // checked at the end.
            changes.insert(QStringLiteral("durationSeconds"), QVariant(6.0));
            run = copyWritesStart(member->updateShot(sentLabel, changes, QStringLiteral("1"), first));
        } else if (edit == QLatin1String("add")) {
            sentLabel = label + episodeId;
            run = copyWritesStart(member->addShot(sentLabel, QStringLiteral("5"), episodeId));
        } else if (edit == QLatin1String("reorder")) {
            sentLabel = label + episodeId;
            // The list gives the episode's shots in the wanted order. Naming the second before the
            // first swaps the two, and the last check reads the new head of the episode.
            run = copyWritesStart(member->reorderShots(sentLabel, episodeId, {second, first}));
        } else if (edit == QLatin1String("batch")) {
            // One shot from each of the two episodes, so the batch reaches across episodes. The
            // label joins the ids with a hyphen: for shots 11 and 21 it is
            // batch-delete-shots-11-21.
            const QString other = QString::number(before.episodes.at(1).shots.at(0).shotId);
            sentLabel = label + first + QLatin1Char('-') + other;
            run = copyWritesStart(member->batchDeleteShots({first, other}));
        } else {
            sentLabel = label + second;
            run = copyWritesStart(member->deleteShot(second));
        }
        // The label is noted while the app is driven, because the lane shows it only as long as
        // the command runs. Looked up after the run is done, it could already be gone.
        bool labelled = false;
        QVERIFY(app.drive([&] {
            labelled = labelled || app.lane()->runningLabel(app.projectId) == sentLabel;
            return run->done();
        }));
        QVERIFY2(run->value, run->failure ? qPrintable(run->failure->message()) : "");
        QCOMPARE(run->value->status, WorkbenchCommandStatus::applied);
        QVERIFY(labelled);
        const WorkbenchState after = controller->state();
        // Each edit raises the copy's version by exactly one. That holds for the batch too,
        // although it removes two shots.
        QCOMPARE(after.scriptVersion, std::optional<qint64>(version + 1));
        QCOMPARE(after.storyboards.size(), shots);
        for (const WorkbenchV2Storyboard& storyboard : after.storyboards)
            QCOMPARE(storyboard.status, StoryboardStatus::pending);
        QVERIFY(app.drive([&] { return app.toasts.contains(notice); }));
        if (edit == QLatin1String("update")) {
            QCOMPARE(after.episodes.at(0).shots.at(0).visual, QStringLiteral("改过的画面"));
            const Json body = app.bodiesOf("PUT", app.copyPath(*controller) + QStringLiteral("/shots/") + first).at(0);
            // The text of the number is compared and not its value. As numbers 6 and 6.0 are
            // equal, so only the dump tells whether the body has the whole number.
            QCOMPARE(QString::fromStdString(body.at("durationSeconds").dump()), QStringLiteral("6"));
        }
        if (edit == QLatin1String("reorder"))
            QCOMPARE(QString::number(after.episodes.at(0).shots.at(0).shotId), second);
    }

    void shotEditsThatSendNothing_data() {
        // Two of the rows pass bad input and are expected to fail validation. The third passes a
        // good id without a current copy and is expected to be blocked, so a caller can tell a
        // wrong request from one that can't run at present.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<WorkbenchCommandStatus>("status");
        QTest::addColumn<WorkbenchCommandReason>("reason");
        QTest::newRow("no ids") << QStringLiteral("batch none") << WorkbenchCommandStatus::failed
                                << WorkbenchCommandReason::validation;
        QTest::newRow("an id that is no number")
            << QStringLiteral("delete x") << WorkbenchCommandStatus::failed << WorkbenchCommandReason::validation;
        QTest::newRow("no current copy") << QStringLiteral("no copy") << WorkbenchCommandStatus::blocked
                                         << WorkbenchCommandReason::unknown;
    }
    void shotEditsThatSendNothing() {
        QFETCH(QString, edit);
        QFETCH(WorkbenchCommandStatus, status);
        QFETCH(WorkbenchCommandReason, reason);
        CopyWritesApp app;
        WorkbenchController* controller = app.openProject("星港来信");
        QVERIFY(controller);
        // A real id from the loaded copy, so in the row without a current copy the shot itself
        // can't be the reason for the refusal.
        const QString shot = QString::number(controller->state().episodes.at(0).shots.at(0).shotId);
        const std::shared_ptr<WorkbenchAssetWorkspaceMember> member = controller->assetWorkspace();
        if (edit == QLatin1String("no copy")) {
            // The state is copied, changed and published as a whole. Just the current copy's id is
            // taken away, and the episodes and shots stay as they were loaded.
            WorkbenchState state = controller->state();
            state.currentScriptCopyId.reset();
            controller->publish(state);
        }
        // The conditional evaluates only the chosen branch, so just one of the three commands is
        // started.
        const WorkbenchCommandResult<> result =
            test::await(edit == QLatin1String("batch none") ? member->batchDeleteShots({})
                        : edit == QLatin1String("delete x") ? member->deleteShot(QStringLiteral("x"))
                                                            : member->deleteShot(shot));
        QCOMPARE(result.status, status);
        QCOMPARE(result.reason, std::optional(reason));
        // Looks at the path of every logged request, whatever its method, from the opening of the
        // project onwards. Any call to the shots of any copy would be counted.
        int shotWrites = 0;
        for (const StandinRequest& request : app.server.requestLog().entries())
            shotWrites += request.path.contains(QStringLiteral("/shots")) ? 1 : 0;
        QCOMPARE(shotWrites, 0);
    }

    // Two quick edits of one copy at version 5: sent with 5 and 6, the state at 7 afterwards (the second's ticket
    // makes the first stale, the second applies). A stale edit (the
    // shot's version moved on) fails with the conflict and no notice, and the next edit goes with the version
    // the tracker took from the service.
    void quickEditsChainAndAFailureResyncs() {
        CopyWritesApp app;
        // The project's id is needed before the page opens, because the copy has to be changed
        // before the app reads it. openProject sets the same id again.
        app.projectId = app.projectNamed("星港来信");
        StandinWorkbench workbench(app.server.store());
        // The second copy in the store is the current one. The reference stays in use after the
        // page is open, when the version is moved on a second time.
        Json& current =
            *workbench.copy(app.projectId, (*workbench.copiesOf(app.projectId).at(1))["scriptCopyId"].get<qint64>());
        // Fixed at 5 so that the versions expected below can be written as plain numbers.
        current["scriptVersion"] = 5;
        WorkbenchController* controller = app.openProject("星港来信");
        QVERIFY(controller);
        QCOMPARE(controller->state().scriptVersion, std::optional<qint64>(5));
        // The workspace controller is built directly over this controller's members, so the test
        // can pass numeric ids, JSON changes and the last argument itself, where the page's member
        // takes texts.
        ScriptCopyWorkspaceController assets(scriptCopyWorkspaceMembers(*controller, app.scope()));
        const qint64 first = controller->state().episodes.at(0).shots.at(0).shotId;
        const qint64 second = controller->state().episodes.at(0).shots.at(1).shotId;
        // Both edits are started before the app is driven, so the second can't know yet what the
        // first will return. They go to different shots, which lets the two bodies be found by
        // path.
        const auto one = copyWritesStart(assets.updateShot(first, Json{{"dialogue", "第一句"}}, 1));
        const auto two = copyWritesStart(assets.updateShot(second, Json{{"dialogue", "第二句"}}, 1));
        QVERIFY(app.drive([&] { return one->done() && two->done(); }));
        QVERIFY(one->value && two->value);
        QCOMPARE(one->value->status, WorkbenchCommandStatus::stale);
        QCOMPARE(two->value->status, WorkbenchCommandStatus::applied);
        const QString shots = app.copyPath(*controller) + QStringLiteral("/shots/");
        QCOMPARE(app.bodiesOf("PUT", shots + QString::number(first)).at(0)["expectedVersion"].get<qint64>(), 5);
        QCOMPARE(app.bodiesOf("PUT", shots + QString::number(second)).at(0)["expectedVersion"].get<qint64>(), 6);
        QCOMPARE(controller->state().scriptVersion, std::optional<qint64>(7));

        // The edits above may have shown the saved notice. Clearing the list makes its absence
        // below speak for the stale edit alone.
        app.toasts.clear();
        // The app has reached version 7 while the store now says 12, so the next edit goes out
        // with an outdated version and ends in a conflict.
        current["scriptVersion"] = 12;
        const auto stale = copyWritesStart(assets.updateShot(first, Json{{"dialogue", "第三句"}}, 1));
        QVERIFY(app.drive([&] { return stale->done(); }));
        QVERIFY(stale->failure);
        QCOMPARE(stale->failure->kind(), AppFailureKind::conflict);
        QVERIFY(!app.toasts.contains(QStringLiteral("分镜已保存")));
        const auto tracker = app.scope()
                                 .read(scriptCopyVersionRegistryProvider)
                                 ->existing(app.projectId, *controller->state().currentScriptCopyId);
        // The tracker now holds the service's 12, although the edit failed. Had it kept 7, the
        // next edit would be refused in the same way.
        QCOMPARE(tracker->version(), 12);
        // The edit that follows should start in an open lane, so a pause left by the conflict is
        // waited out first.
        QVERIFY(app.drive([&] { return !app.lane()->isPaused(app.projectId); }));
        const auto next = copyWritesStart(assets.updateShot(first, Json{{"dialogue", "第四句"}}, 2));
        QVERIFY(app.drive([&] { return next->done(); }));
        QVERIFY2(next->value, next->failure ? qPrintable(next->failure->message()) : "");
        QCOMPARE(next->value->status, WorkbenchCommandStatus::applied);
        // The same shot was written to several times, and last() picks the request sent after the
        // conflict. It carries 12, and its success takes the state to 13.
        QCOMPARE(app.bodiesOf("PUT", shots + QString::number(first)).last()["expectedVersion"].get<qint64>(), 12);
        QCOMPARE(controller->state().scriptVersion, std::optional<qint64>(13));
    }

    // Two reloads of a copy's assets in quick succession: only the newer applies; a reload without a copy is
    // rejected without a request; the script reload applies the copy's script.
    void reloadsOfOneKeyApplyOnlyTheNewest() {
        CopyWritesApp app;
        WorkbenchController* controller = app.openProject("星港来信");
        QVERIFY(controller);
        PageStepPorts ports(controller, app.scope());
        Json& copy = app.copy(*controller);
        // The name is changed in the store after the page has loaded it, so finding the new name
        // in the state proves that a reload was applied and that its data came from the server.
        copy["scriptData"]["people"][0]["name"] = "改名的林夏";
        // Neither reload is waited for before the other starts. Driving the first to its end would
        // let both apply, and nothing would be left to be stale.
        auto older = startPending(ports.loadCopyAssets());
        auto newer = startPending(ports.loadCopyAssets());
        QVERIFY(app.drive([&] { return older->done && newer->done; }));
        QCOMPARE(older->value, std::optional(KeyedLoadOutcome::stale));
        QCOMPARE(newer->value, std::optional(KeyedLoadOutcome::applied));
        QCOMPARE(controller->state().characters.at(0).name, QStringLiteral("改名的林夏"));

        QCOMPARE(test::await(ports.loadScriptCopy()), KeyedLoadOutcome::applied);
        WorkbenchState state = controller->state();
        // Without a current copy there is nothing to load. Both kinds of reload are tried below,
        // and the unchanged request count shows that each is turned down before it reaches the
        // server.
        state.currentScriptCopyId.reset();
        controller->publish(state);
        const int before = app.server.requestLog().count();
        QCOMPARE(test::await(ports.loadCopyAssets()), KeyedLoadOutcome::rejected);
        QCOMPARE(test::await(ports.loadScriptCopy()), KeyedLoadOutcome::rejected);
        QCOMPARE(app.server.requestLog().count(), before);
    }

    // A keyed reload of the copy's assets that lands while a creation is on its way (its list read before the asset
    // was made, so without the placeholder) does not lose the created asset: it is listed once the creation answers.
    void aReloadDuringACreationKeepsTheCreatedAsset() {
        CopyWritesApp app;
        WorkbenchController* controller = app.openProject("星港来信");
        QVERIFY(controller);
        PageStepPorts ports(controller, app.scope());
        const QString path = app.copyPath(*controller) + QStringLiteral("/assets");
        StandinFault slow;
        // The delay runs on serverClock, which moves only when the test advances it. The
        // creation's answer is therefore held for as long as the test needs, whatever the speed of
        // the machine.
        slow.delay = 3s;
        app.server.faults().push("POST", path, slow);
        const auto creation = copyWritesStart(controller->assetWorkspace()->createAssetAndGenerate(
            WorkbenchAssetKind::prop, QStringLiteral("旧伞"), QStringLiteral("雨夜里的一把旧伞"), std::nullopt));
        // Looks the prop up by name, because the placeholder and the asset the service makes need
        // not share an id. It reads the state anew at each call and returns a copy.
        const auto named = [&](const QString& name) -> std::optional<WorkbenchV2Asset> {
            for (const WorkbenchV2Asset& asset : controller->state().props)
                if (asset.name == name)
                    return asset;
            return std::nullopt;
        };
        // The placeholder must be on the page while the service hasn't answered yet. Its isPending
        // mark tells it from the finished asset of the same name.
        QVERIFY(app.drive([&] { return named(QStringLiteral("旧伞")).has_value(); }));
        QVERIFY(named(QStringLiteral("旧伞"))->isPending);
        auto reload = startPending(ports.loadCopyAssets());
        // The reload is driven to its end before the server's clock moves, so its list is applied
        // while the creation's answer is still on hold.
        QVERIFY(app.drive([&] { return reload->done; }));
        QCOMPARE(reload->value, std::optional(KeyedLoadOutcome::applied));
        // The answer must really be held before the clock is advanced. If the clock moved first,
        // the 3 seconds would be used up and the answer would stay held.
        QVERIFY(app.drive([&] { return app.server.heldAnswers() == 1; }));
        app.serverClock.advance(3s);
        QVERIFY(app.drive([&] { return creation->done(); }, 10s));
        QVERIFY2(creation->value, creation->failure ? qPrintable(creation->failure->message()) : "");
        // Still a single request, so the created asset is listed because its one creation was
        // kept, not because it was made a second time.
        QCOMPARE(app.count("POST", path), 1);
        const std::optional<WorkbenchV2Asset> created = named(QStringLiteral("旧伞"));
        QVERIFY2(created, "the created asset is not listed");
        QVERIFY(!created->isPending);
        QVERIFY(StandinWorkbench(app.server.store()).copy(app.projectId, *controller->state().currentScriptCopyId));
    }

    // A storyboard list that task recovery asked for, answered only after a newer list was applied, is stale: it
    // never lays itself over the newer one.
    void aRecoveredStoryboardListNeverOverwritesANewerOne() {
        CopyWritesApp app;
        WorkbenchController* controller = app.openProject("旧城花事", true);
        QVERIFY(controller);
        const qint64 copyId = *controller->state().currentScriptCopyId;
        // The number of storyboards loaded at the start. It must be above zero, or the comparison
        // at the end couldn't tell an empty list from a kept one.
        const qsizetype shown = controller->state().storyboards.size();
        QVERIFY(shown > 0);
        const QString path = app.copyPath(*controller) + QStringLiteral("/storyboards");
        StandinFault older;
        older.delay = 2s;
        // The late answer is a well-formed but empty list. If it were applied, the number of
        // storyboards would drop to 0 and the last check would catch it.
        older.jsonBody =
            QByteArray::fromStdString(envelopeBody(Json{{"list", Json::array()}, {"assets", Json::object()}}).dump());
        // Lets requests from the opening run out, so the count below is steady and the delayed
        // answer is taken by the recovery's request and not by one still to come.
        app.drive([] { return false; }, 1s, 5);
        const int before = app.count("GET", path);
        app.server.faults().push("GET", path, older);
        const std::shared_ptr<TaskRecoveryTarget> target = app.scope().read(taskRecoveryTargetProvider(app.projectId));
        QVERIFY(target);
        // The flag is shared with the wrapper coroutine below, which receives it and the task as
        // parameters, since captures would be lost with the temporary lambda.
        auto recovered = std::make_shared<bool>(false);
        [](QCoro::Task<> loading, std::shared_ptr<bool> done) -> QCoro::Task<> {
            co_await std::move(loading);
            *done = true;
        }(target->loadStoryboards(app.projectId, copyId), recovered);
        // The recovery's request has to reach the server before the newer load starts, as the
        // first request to arrive takes the delayed answer. The other way round, the newer load
        // would get the empty list.
        QVERIFY(app.drive([&] { return app.count("GET", path) == before + 1; }));
        const std::shared_ptr<PageStoryboardMember> member = pageStoryboardMember(*controller);
        QVERIFY(member);
        auto newer = startPending(member->loader()->loadStoryboards(app.projectId));
        QVERIFY(app.drive([&] { return newer->done; }, 10s));
        QCOMPARE(newer->value, std::optional(KeyedLoadOutcome::applied));
        // Confirms the order that the test is about: the newer list has been applied while the
        // older request is still without its answer.
        QVERIFY(!*recovered);
        app.serverClock.advance(2s);
        // The late answer has to be dealt with before the count and the list are checked,
        // otherwise the test could pass just because nothing had arrived yet.
        QVERIFY(app.drive([&] { return *recovered; }, 10s));
        QCOMPARE(app.count("GET", path), before + 2);
        QCOMPARE(controller->state().storyboards.size(), shown);
    }

    // On a copy whose storyboards were generated, neither the script reload nor a deletion puts placeholders in
    // place of the loaded storyboards. The project opens at the storyboard step, whose state carries no script
    // version: the script reload brings it.
    void generatedStoryboardsSurviveADeletion() {
        CopyWritesApp app;
        WorkbenchController* controller = app.openProject("旧城花事", true);
        QVERIFY(controller);
        QVERIFY(controller->state().storyboardGenerated);
        QVERIFY(!controller->state().scriptVersion);
        // A copy of the loaded list, compared as a whole later on. Size alone wouldn't do, as
        // placeholders come one per shot and could match in number.
        const QList<WorkbenchV2Storyboard> loaded = controller->state().storyboards;
        QVERIFY(!loaded.isEmpty());
        // Placeholders are never done: a done one tells the loaded list from the copy's placeholders.
        QVERIFY(std::any_of(loaded.cbegin(), loaded.cend(), [](const WorkbenchV2Storyboard& storyboard) {
            return storyboard.status == StoryboardStatus::done;
        }));
        PageStepPorts ports(controller, app.scope());
        QCOMPARE(test::await(ports.loadScriptCopy()), KeyedLoadOutcome::applied);
        QVERIFY(controller->state().scriptVersion);
        QCOMPARE(controller->state().storyboards, loaded);
        QVERIFY(controller->state().completedSteps.contains(WorkbenchStep::storyboard));
        // The prop is copied before its deletion, so its id can still be looked for once the state
        // no longer lists it.
        const WorkbenchV2Asset prop = controller->state().props.at(0);
        // The deletion has to come after the script reload, which brings the version that this
        // project's state lacks when it opens.
        const auto run = copyWritesStart(controller->assetWorkspace()->deleteAsset(prop));
        QVERIFY(app.drive([&] { return run->done(); }));
        QVERIFY2(run->value, run->failure ? qPrintable(run->failure->message()) : "");
        QCOMPARE(run->value->status, WorkbenchCommandStatus::applied);
        QVERIFY(!CopyWritesApp::listed(controller->state(), prop.id));
        QCOMPARE(controller->state().storyboards, loaded);
    }
};

MZ_TEST(CopyWritesIntegrationTest)
#include "CopyWritesIntegrationTest.moc"
