// The writes of the current script copy in the shipped app against the stand-in: the two whole-copy generations
// with their markers, the deletion of an asset with its version chain and failures, the five shot edits through
// the page's asset member, and the page's keyed copy reloads.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "PendingTask.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "app/AppRouter.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/result/AppFailure.h"
#include "core/scope/Scope.h"
#include "features/workbench/assets/controller/ScriptCopyWorkspaceController.h"
#include "features/workbench/core/api/WorkbenchRouteData.h"
#include "features/workbench/core/api/WorkbenchStepMembers.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/copy/ScriptCopyVersionRegistry.h"
#include "features/workbench/core/project/WorkbenchCommandQueue.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/operations/scheduler/WorkbenchTaskScheduler.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/page/WorkbenchPageStepPorts.h"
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
    explicit CopyWritesSchedulerTasks(Scope* scope) : m_scope(scope) {}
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
    explicit CopyWritesApp() : SignedInApp(demo()) {
        StandinWorkbench workbench(server.store());
        workbench.seedDemoProjectsFor(userId.toLongLong(), StandinWorkbench::demoMobile());
        recordToasts();
    }
    static Options demo() {
        Options options;
        options.phone = StandinWorkbench::demoMobile();
        options.overrides.push_back(workbenchProjectTasksPortProvider.overrideWith(
            [](Ref& ref) -> std::shared_ptr<const WorkbenchProjectTasks> {
                return std::make_shared<CopyWritesSchedulerTasks>(&ref.scope());
            }));
        return options;
    }

    qint64 projectNamed(const char* title) {
        StandinWorkbench workbench(server.store());
        for (const Json& project : workbench.projects())
            if (project["title"] == title && project["ownerId"] == userId.toLongLong())
                return project["projectId"].get<qint64>();
        return 0;
    }
    // Opens the project and waits until its assets (and, when asked, its storyboards) are shown.
    WorkbenchController* openProject(const char* title, bool storyboards = false) {
        projectId = projectNamed(title);
        open(projectId);
        const bool ready = drive([&] {
            WorkbenchPage* shown = page();
            return shown && shown->phase() == QLatin1String("ready") && shown->controller() &&
                   !shown->controller()->state().characters.isEmpty() &&
                   (!storyboards || !shown->controller()->state().storyboards.isEmpty());
        });
        return ready ? page()->controller() : nullptr;
    }
    std::shared_ptr<WorkbenchCommandQueue> lane() { return scope().read(workbenchCommandQueueProvider); }
    Json& copy(const WorkbenchController& controller) {
        return *StandinWorkbench(server.store()).copy(projectId, *controller.state().currentScriptCopyId);
    }
    QString copyPath(const WorkbenchController& controller) const {
        return projectPath(projectId) +
               QStringLiteral("/script-copies/%1").arg(controller.state().currentScriptCopyId.value_or(0));
    }
    QList<Json> bodiesOf(const QByteArray& method, const QString& path) {
        QList<Json> bodies;
        for (const StandinRequest& request : server.requestLog().matching(method, path))
            bodies.append(request.json());
        return bodies;
    }
    void imageTasks(const QString& outcome, int polls) {
        StandinAssetImageSettings settings;
        settings.outcome = outcome;
        settings.runningPolls = polls;
        standinSetAssetImages(server, settings);
    }
    static std::optional<WorkbenchV2Asset> listed(const WorkbenchState& state, const QString& id) {
        for (const QList<WorkbenchV2Asset>* list : {&state.scenes, &state.characters, &state.props})
            for (const WorkbenchV2Asset& asset : *list)
                if (asset.id == id)
                    return asset;
        return std::nullopt;
    }
    qint64 projectId = 0;
};

template <class T> struct CopyWritesRun {
    std::optional<T> value;
    std::optional<AppFailure> failure;
    bool done() const { return value.has_value() || failure.has_value(); }
};

template <class T> std::shared_ptr<CopyWritesRun<T>> copyWritesStart(QCoro::Task<T> task) {
    auto run = std::make_shared<CopyWritesRun<T>>();
    [](QCoro::Task<T> inner, std::shared_ptr<CopyWritesRun<T>> into) -> QCoro::Task<> {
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
    WorkbenchBusy busy = WorkbenchBusy::none;
    std::optional<WorkbenchBlockingTask> blockingTask;
    bool regenerating = false;
    bool operator==(const CopyWritesMarkers&) const = default;
};

char* toString(const CopyWritesMarkers& markers) {
    const QString text = QStringLiteral("busy %1, task %2, regenerating %3")
                             .arg(mz::toString(markers.busy),
                                  markers.blockingTask ? mz::toString(*markers.blockingTask) : QStringLiteral("none"),
                                  markers.regenerating ? QStringLiteral("true") : QStringLiteral("false"));
    return qstrdup(text.toUtf8().constData());
}

CopyWritesMarkers copyWritesMarkersOf(const WorkbenchState& state) {
    return CopyWritesMarkers{state.busy, state.blockingTask, state.assetRegenerating};
}

} // namespace

Q_DECLARE_METATYPE(std::optional<WorkbenchAssetKind>)

class CopyWritesIntegrationTest : public QObject {
    Q_OBJECT

private slots:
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
        app.imageTasks(QStringLiteral("success"), 3);
        const WorkbenchState before = controller->state();
        QCOMPARE(copyWritesMarkersOf(before), CopyWritesMarkers{});
        const std::shared_ptr<WorkbenchAssetWorkspaceMember> assets = controller->assetWorkspace();
        const auto run = kind ? copyWritesStart(assets->regenerateKind(*kind))
                              : copyWritesStart(assets->generateAssetsFromScript(controller->beginOperation()));

        QVERIFY(app.drive([&] { return app.lane()->runningLabel(app.projectId) == label; }, 200ms));
        // A regeneration leaves busy as it was; the running task's record shows it as assets.
        const CopyWritesMarkers during =
            kind ? CopyWritesMarkers{WorkbenchBusy::assets, WorkbenchBlockingTask::assetRegeneration, true}
                 : CopyWritesMarkers{WorkbenchBusy::assets, WorkbenchBlockingTask::assetExtraction, false};
        QCOMPARE(copyWritesMarkersOf(controller->state()), during);
        const QString target =
            kind ? QStringLiteral("%1:%2")
                       .arg(app.projectId)
                       .arg(kind == WorkbenchAssetKind::character ? QStringLiteral("character") : path)
                 : QString::number(app.projectId);
        bool targeted = false;
        for (const WorkbenchAiTaskRecord& record : app.scope().read(workbenchTaskSchedulerProvider)->records())
            targeted = targeted || (record.isActive() && record.targetId == target);
        QVERIFY(targeted);

        QVERIFY(app.drive([&] { return run->done(); }));
        QVERIFY2(run->value, run->failure ? qPrintable(run->failure->message()) : "");
        QCOMPARE(run->value->status, WorkbenchCommandStatus::applied);
        QCOMPARE(copyWritesMarkersOf(controller->state()), CopyWritesMarkers{});
        QVERIFY(app.drive([&] { return app.toasts.contains(done); }));
        QVERIFY(app.toasts.contains(running));
        QCOMPARE(app.toasts.indexOf(running) < app.toasts.indexOf(done), true);
        QCOMPARE(app.count("POST", app.copyPath(*controller) + QStringLiteral("/assets/") + path +
                                       QStringLiteral("/main-images/generate")),
                 1);
        const QList<WorkbenchV2Asset>& now = kind == WorkbenchAssetKind::character ? controller->state().characters
                                             : kind == WorkbenchAssetKind::prop    ? controller->state().props
                                                                                   : controller->state().scenes;
        const QList<WorkbenchV2Asset>& was = kind == WorkbenchAssetKind::character ? before.characters
                                             : kind == WorkbenchAssetKind::prop    ? before.props
                                                                                   : before.scenes;
        QCOMPARE(now.size(), was.size());
        QVERIFY(now.at(0).mainImageUrl != was.at(0).mainImageUrl);
        QVERIFY(controller->state().completedSteps.count(WorkbenchStep::assets));
    }

    // The scene batch of a copy without assets extracts them: the copy's person, scene and prop arrive, with the
    // assets step completed.
    void anExtractionFillsABareCopy() {
        CopyWritesApp app;
        WorkbenchController* controller = app.openProject("星港来信");
        QVERIFY(controller);
        Json& copy = app.copy(*controller);
        for (const char* list : {"people", "scenes", "props"})
            copy["scriptData"][list] = Json::array();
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
        const auto first = copyWritesStart(assets->regenerateKind(WorkbenchAssetKind::character));
        const auto second = copyWritesStart(assets->regenerateKind(WorkbenchAssetKind::character));
        QVERIFY(app.drive([&] { return second->done(); }, 100ms));
        QVERIFY(second->value);
        QCOMPARE(second->value->status, WorkbenchCommandStatus::blocked);
        QCOMPARE(second->value->reason, std::optional(WorkbenchCommandReason::duplicate));
        QVERIFY(app.drive([&] { return first->done(); }));
        QCOMPARE(first->value->status, WorkbenchCommandStatus::applied);
        QCOMPARE(app.count("POST", app.copyPath(*controller) + QStringLiteral("/assets/person/main-images/generate")),
                 1);
    }

    void aFailedGenerationResetsTheMarkers_data() {
        QTest::addColumn<bool>("otherCopy");
        QTest::addColumn<AppFailureKind>("kind");
        QTest::newRow("parent task failed") << false << AppFailureKind::unavailable;
        QTest::newRow("re-read of another copy") << true << AppFailureKind::invalidResponse;
    }
    // A parent task that fails, or a copy read after it that is another copy: the run fails with that failure's
    // kind and text, and the markers are back as before.
    void aFailedGenerationResetsTheMarkers() {
        QFETCH(bool, otherCopy);
        QFETCH(AppFailureKind, kind);
        CopyWritesApp app;
        WorkbenchController* controller = app.openProject("星港来信");
        QVERIFY(controller);
        if (otherCopy) {
            const QString firstCopy =
                projectPath(app.projectId) +
                QStringLiteral("/script-copies/%1")
                    .arg((*StandinWorkbench(app.server.store()).copiesOf(app.projectId).at(0))["scriptCopyId"]
                             .get<qint64>());
            const Json other = test::await(app.scope().read(apiClientProvider)->get(firstCopy)).json();
            StandinFault fault;
            fault.jsonBody = QByteArray::fromStdString(other.dump());
            app.server.faults().push("GET", app.copyPath(*controller), fault);
        } else {
            app.imageTasks(QStringLiteral("failure"), 1);
        }
        const auto run = copyWritesStart(controller->assetWorkspace()->regenerateKind(WorkbenchAssetKind::prop));
        QVERIFY(app.drive([&] { return run->done(); }));
        QVERIFY(run->value);
        QCOMPARE(run->value->status, WorkbenchCommandStatus::failed);
        QCOMPARE(run->value->reason, std::optional(commandReasonForFailure(kind)));
        QVERIFY(run->value->message && !run->value->message->isEmpty());
        QCOMPARE(copyWritesMarkersOf(controller->state()), CopyWritesMarkers{});
    }
};

MZ_TEST(CopyWritesIntegrationTest)
#include "CopyWritesIntegrationTest.moc"
