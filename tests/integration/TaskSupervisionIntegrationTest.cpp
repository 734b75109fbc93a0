// Tasks the service runs, followed by the shipped app (root overrides, window, shell, route and workbench page)
// against the in-process stand-in: a generation that outlives its polls, a reply that cannot be read, a project left
// while its task runs, and an app stopped mid-generation and started again. In every case the task is never
// reported as failed, the project stays busy with it (the generate action refused) until its end is known, and the
// script appears when the service finishes it.
#include "support/TestSupport.h"

#include "StandinConsole.h"
#include "StandinFaults.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"
#include "app/AppContext.h"
#include "app/AppRouter.h"
#include "app/AppRunner.h"
#include "app/RootScope.h"
#include "app/Startup.h"
#include "core/async/ManualClock.h"
#include "core/async/TimerSource.h"
#include "core/config/CapabilityGate.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "design/AppToastQueue.h"
#include "features/account/api/AuthSessionView.h"
#include "features/account/session/AuthController.h"
#include "features/workbench/core/api/WorkbenchRouteData.h"
#include "features/workbench/core/api/WorkbenchStepMembers.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/session/ActiveSessionStore.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"
#include "features/workbench/operations/tasks/TaskRecoveryTarget.h"
#include "features/workbench/operations/tasks/WorkbenchTaskObservation.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSupervisor.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "routes/ScriptCopyRoutes.h"

#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;

const QString kTaskSupervisionIdea = QStringLiteral("港口的灯塔守望者在风暴夜收到一封信");
const QString kFailed = QStringLiteral("剧本生成失败，请稍后重试");
const QString kRefused = QStringLiteral("已有任务正在处理中");

QQuickItem* taskSupervisionFindIn(QQuickItem* root, const QString& name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem* child : root->childItems())
        if (auto* found = taskSupervisionFindIn(child, name))
            return found;
    return nullptr;
}

QString taskPath(qint64 taskId) {
    return QStringLiteral("/api/mobile/v2/workbench/ai-tasks/%1").arg(taskId);
}

// What outlives one run of the app: the stand-in, the key-value store, the secrets and the root clock.
struct TaskSupervisionMachine {
    StandinServer server{TimerSource::system()};
    QStringList console;
    QTemporaryDir dir;
    ManualClock clock;
    std::shared_ptr<KeyValueStore> keyValue;
    std::shared_ptr<InMemorySecureStorageBackend> secrets = std::make_shared<InMemorySecureStorageBackend>();

    TaskSupervisionMachine() {
        server.setConsoleSink([this](const QString& line) { console << line; });
        if (!server.listen())
            throw std::runtime_error("stand-in did not start");
        keyValue = KeyValueStore::open(dir.path());
    }
    void scriptGenerations(int runningPolls) {
        StandinScriptGenerationSettings settings;
        settings.runningPolls = runningPolls;
        standinSetScriptGeneration(server, settings);
    }
    int count(const QByteArray& method, const QString& path) {
        return int(server.requestLog().matching(method, path).size());
    }
    int generations() {
        int found = 0;
        for (const auto& request : server.requestLog().entries())
            if (request.method == "POST" && request.path.endsWith(QStringLiteral("/script-copies/generate")))
                ++found;
        return found;
    }
};

// One run of the shipped app on the machine; the first run signs in, later ones find the session kept.
struct TaskSupervisionRun {
    TaskSupervisionMachine& m;
    std::unique_ptr<AppRunner> runner;
    QString userId;
    QStringList toasts;
    QMetaObject::Connection toastWatch;

    explicit TaskSupervisionRun(TaskSupervisionMachine& machine) : m(machine) {
        auto kv = m.keyValue;
        auto secure = std::make_shared<SecureStorage>(m.secrets, [kv](const QString& key) { return kv->remove(key); });
        auto overrides = rootOverrides(kDesktopPlatformCapabilities, secure);
        overrides.push_back(appConfigProvider.overrideWithValue(AppConfig{m.server.baseUrl(), QString()}));
        overrides.push_back(keyValueStoreProvider.overrideWithValue(m.keyValue));
        overrides.push_back(clockProvider.overrideWithValue(static_cast<const Clock*>(&m.clock)));
        overrides.push_back(timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&m.clock)));
        runner = std::make_unique<AppRunner>(std::move(overrides));
        runner->attachRootView(initDesktopWindow());
        window()->resize(1280, 800);
        AppToastQueue* queue = &AppToastQueue::instance();
        toastWatch = QObject::connect(queue, &AppToastQueue::changed, [this, queue] {
            if (queue->isShown() && (toasts.isEmpty() || toasts.last() != queue->message()))
                toasts << queue->message();
        });
        auto auth = scope().read(authControllerProvider);
        if (!waitFor([&] { return runner->root()->started() && !auth->state().isBusy(); }))
            throw std::runtime_error("app did not start");
        if (!signedIn()) {
            const QString phone = QStringLiteral("13800000521");
            if (!waitFor([&] { return auth->canSendSmsCode(); }) || !await(auth->sendSmsCode(phone)))
                throw std::runtime_error("code not sent");
            m.clock.advance(60s);
            if (!await(auth->loginWithSms(phone, lastSmsCode(m.console), QString())))
                throw std::runtime_error("sign-in failed");
        }
        if (!waitFor([&] { return signedIn(); }))
            throw std::runtime_error("no identity");
        userId = *scope().read(authSessionViewProvider).userId;
    }
    // The app stopped: its scope goes, with nothing finished on its behalf.
    ~TaskSupervisionRun() {
        QObject::disconnect(toastWatch);
        waitFor([&] { return scope().read(apiClientProvider)->http()->activeTransfers() == 0; }, 5s);
        scope().read(apiClientProvider)->http()->close(true);
        processEvents();
        runner.reset();
        AppToastQueue::instance().setTimerSource(&TimerSource::system());
    }

    bool signedIn() { return scope().read(authSessionViewProvider).userId.has_value(); }
    Scope& scope() { return runner->scope(); }
    QQuickWindow* window() { return runner->window(); }
    QQuickItem* item(const QString& name) { return taskSupervisionFindIn(window()->contentItem(), name); }
    WorkbenchPage* page() {
        QQuickItem* root = item(QStringLiteral("workbench-page"));
        return root ? qobject_cast<WorkbenchPage*>(root->property("page").value<QObject*>()) : nullptr;
    }
    WorkbenchController* controller() {
        WorkbenchPage* shown = page();
        return shown ? shown->controller() : nullptr;
    }
    WorkbenchState state() {
        WorkbenchController* shown = controller();
        return shown ? shown->state() : WorkbenchState();
    }
    void open(std::optional<qint64> id) {
        WorkbenchRouteData route;
        route.projectId = id;
        runner->context()->router()->go(route.location());
    }
    // Waits for `done`; the root clock moves on by `step` whenever no request is in flight.
    bool drive(const std::function<bool()>& done, std::chrono::milliseconds step = 1s, int turns = 120) {
        for (int turn = 0; turn < turns; ++turn) {
            if (waitFor(done, 50ms))
                return true;
            if (scope().read(apiClientProvider)->http()->activeTransfers() == 0)
                m.clock.advance(step);
        }
        return done();
    }
    bool ready(std::optional<qint64> id) {
        return drive([&] {
            WorkbenchPage* shown = page();
            return shown && shown->phase() == QLatin1String("ready") && controller() &&
                   controller()->state().projectId == id;
        });
    }
    std::vector<WorkbenchTaskRef> storedRefs() {
        const auto stored = await(scope().read(activeSessionStoreProvider)->read(userId));
        return stored ? stored->taskRefs() : std::vector<WorkbenchTaskRef>();
    }
    // A draft's "生成剧本" through the page, as the user presses it; answers the project and task it started.
    std::pair<qint64, qint64> startGeneration() {
        open(std::nullopt);
        if (!drive(
                [&] { return page() && page()->phase() == QLatin1String("ready") && item("workbench-script-step"); }))
            throw std::runtime_error("no draft");
        page()->ideaField()->edit(kTaskSupervisionIdea);
        QQuickItem* generate = item(QStringLiteral("workbench-generate-script"));
        if (!generate || !drive([&] { return generate->isEnabled(); }))
            throw std::runtime_error("generate not offered");
        click(generate);
        // The task is known once its reference is in the stored session.
        if (!drive([&] { return !storedRefs().empty(); }, 100ms))
            throw std::runtime_error("no task reference");
        const WorkbenchTaskRef ref = storedRefs().front();
        return {*ref.projectId(), ref.taskId()};
    }
    void click(QQuickItem* target) {
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
    }
    // The project is busy with its script task: the overlay's blocking task, busy script, the generate button not
    // enabled, and a press of the generate action refused without a request.
    bool refusesGeneration() {
        const WorkbenchState now = state();
        if (now.busy != WorkbenchBusy::script || now.blockingTask != WorkbenchBlockingTask::scriptGeneration)
            return false;
        QQuickItem* generate = item(QStringLiteral("workbench-generate-script"));
        if (generate && generate->isEnabled())
            return false;
        const int before = m.generations();
        const WorkbenchCommandResult<> pressed =
            await(controller()->scriptStep()->generate(kTaskSupervisionIdea, nullptr, QList<QVariantMap>{}));
        return pressed.status == WorkbenchCommandStatus::blocked && pressed.message == kRefused &&
               m.generations() == before;
    }
    // The generated copy is the project's current one on the page, its episodes shown and the script step done.
    bool scriptShown() {
        const WorkbenchState now = state();
        return now.currentScriptCopyId.has_value() && !now.episodes.isEmpty() &&
               now.completedSteps.count(WorkbenchStep::script) == 1 && now.busy == WorkbenchBusy::none &&
               !now.blockingTask;
    }
    // What the page holds, for a failure's message.
    QByteArray described() {
        const WorkbenchState now = state();
        return QStringLiteral("project %1, copy %2, episodes %3, busy %4, blocking %5, task %6, toasts %7")
            .arg(now.projectId.value_or(0))
            .arg(now.currentScriptCopyId.value_or(0))
            .arg(now.episodes.size())
            .arg(int(now.busy))
            .arg(now.blockingTask ? int(*now.blockingTask) : -1)
            .arg(now.scriptTaskId.value_or(0))
            .arg(toasts.join(QLatin1Char('|')))
            .toUtf8();
    }
    // A project of the account with one generated copy, which is current.
    qint64 makeProject() {
        StandinWorkbench wb(m.server.store());
        Json& project = wb.createProject(userId.toLongLong(), QStringLiteral("home_start"), {}, Json(nullptr),
                                         QStringLiteral("雨夜来信"));
        const qint64 id = project["projectId"].get<qint64>();
        const Json& copy = wb.addCopy(
            id,
            Json{{"scriptData", StandinWorkbench::generatedScriptData(m.server.store(), QStringLiteral("雨夜来信"))}});
        (*wb.project(id))["currentScriptCopyId"] = copy["scriptCopyId"];
        return id;
    }
};

} // namespace

class TaskSupervisionIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // The app is stopped 8 s into a generation (by the root clock) and started again: the project reopens busy
    // with the task, recovery follows it past its first rounds while the service still runs it, the generate action
    // stays refused throughout, and the script appears once the service finishes it. One paid generation in all.
    void aGenerationInterruptedByARestartIsRecoveredAndFinishes() {
        TaskSupervisionMachine machine;
        machine.scriptGenerations(14);
        qint64 projectId = 0;
        qint64 taskId = 0;
        {
            TaskSupervisionRun first(machine);
            const TimePoint pressed = machine.clock.now();
            std::tie(projectId, taskId) = first.startGeneration();
            QVERIFY(first.refusesGeneration());
            machine.clock.advance(std::max(
                0ms, std::chrono::duration_cast<std::chrono::milliseconds>(pressed + 8s - machine.clock.now())));
            processEvents();
        }
        const int pollsBefore = machine.count("GET", taskPath(taskId));
        QVERIFY(pollsBefore < 14);

        TaskSupervisionRun second(machine);
        second.open(projectId);
        QVERIFY(second.ready(projectId));
        QVERIFY(second.drive([&] { return second.refusesGeneration(); }, 100ms));
        // Past the five rounds and the 30 s that recovery used to give a task before it gave up.
        QVERIFY(second.drive([&] { return machine.count("GET", taskPath(taskId)) >= pollsBefore + 7; }, 1s, 400));
        QVERIFY(second.refusesGeneration());
        QVERIFY(!second.toasts.contains(taskRecoveryUncertainNotice));
        QVERIFY(!second.toasts.contains(kFailed));

        QVERIFY2(second.drive([&] { return second.scriptShown(); }, 1s, 600), second.described().constData());
        QVERIFY(second.drive([&] { return second.storedRefs().empty(); }, 100ms));
        QCOMPARE(machine.generations(), 1);
        QVERIFY(!second.toasts.contains(kFailed));
        QVERIFY(!second.toasts.contains(taskRecoveryUncertainNotice));
    }

    // A generation that outlives all its polls is still running, not failed: the notice says so, its reference
    // stays, the project stays busy, and recovery follows it to its end.
    void aGenerationThatOutlivesItsPollsIsStillRunningAndFinishes() {
        TaskSupervisionMachine machine;
        machine.scriptGenerations(18);
        TaskSupervisionRun run(machine);
        const auto [projectId, taskId] = run.startGeneration();
        QVERIFY(run.drive([&] { return run.toasts.contains(taskStillRunningNotice); }, 5s, 400));
        QVERIFY(machine.count("GET", taskPath(taskId)) >= 15);
        QVERIFY(!run.toasts.contains(kFailed));
        QCOMPARE(run.storedRefs().size(), size_t(1));
        QVERIFY(run.refusesGeneration());

        QVERIFY2(run.drive([&] { return run.scriptShown(); }, 1s, 400), run.described().constData());
        QCOMPARE(run.state().projectId, std::optional<qint64>(projectId));
        QVERIFY(run.drive([&] { return run.storedRefs().empty(); }, 100ms));
        QVERIFY(!run.toasts.contains(kFailed));
        QCOMPARE(machine.generations(), 1);
    }

    void aReplyThatCannotBeTrustedKeepsTheTaskRunning_data() {
        QTest::addColumn<bool>("otherTask");
        QTest::newRow("malformed reply") << false;
        QTest::newRow("record of another task") << true;
    }
    // The poll answers something the client refuses; the service still runs the task: still running, followed on.
    void aReplyThatCannotBeTrustedKeepsTheTaskRunning() {
        QFETCH(bool, otherTask);
        TaskSupervisionMachine machine;
        machine.scriptGenerations(3);
        TaskSupervisionRun run(machine);
        const auto [projectId, taskId] = run.startGeneration();
        Q_UNUSED(projectId);
        if (otherTask) {
            StandinTaskEngine engine(machine.server);
            qint64 copyId = 0;
            for (const Json& copy : StandinWorkbench(machine.server.store()).copies())
                if (copy["generationTaskId"] == Json(taskId))
                    copyId = copy["scriptCopyId"].get<qint64>();
            StandinTaskScript course = StandinTaskScript::success(2, copyId);
            StandinTaskStep foreign;
            foreign.patch = Json{{"taskId", taskId + 1000}};
            // The next record names its own task again.
            course.steps.first().patch["taskId"] = taskId;
            course.steps.prepend(foreign);
            engine.setScript(taskId, course);
        } else {
            StandinFault malformed;
            malformed.malformedBody = true;
            machine.server.faults().push("GET", taskPath(taskId), malformed);
        }
        QVERIFY(run.drive([&] { return run.toasts.contains(taskStillRunningNotice); }, 5s, 200));
        QVERIFY(!run.toasts.contains(kFailed));
        QVERIFY(run.refusesGeneration());
        QCOMPARE(run.storedRefs().size(), size_t(1));

        QVERIFY2(run.drive([&] { return run.scriptShown(); }, 1s, 400), run.described().constData());
        QVERIFY(run.drive([&] { return run.storedRefs().empty(); }, 100ms));
        QVERIFY(!run.toasts.contains(kFailed));
        QCOMPARE(machine.generations(), 1);
    }

    // Another project opened while a generation runs: the task is still followed (the project stays supervised),
    // its reference stays in the stored session of the other project, and the project shown again is busy with it
    // (one observation, polled once per round) until the script appears.
    void aProjectLeftWhileItsTaskRunsKeepsItAndResumesWhenShownAgain() {
        TaskSupervisionMachine machine;
        machine.scriptGenerations(8);
        TaskSupervisionRun run(machine);
        const auto [projectId, taskId] = run.startGeneration();
        StandinWorkbench wb(machine.server.store());
        const qint64 other = wb.createProject(run.userId.toLongLong(), QStringLiteral("home_start"), {}, Json(nullptr),
                                              QStringLiteral("另一个项目"))["projectId"]
                                 .get<qint64>();
        run.open(other);
        QVERIFY2(run.ready(other), run.described().constData());
        const auto supervisor = run.scope().read(workbenchTaskSupervisorProvider);
        QVERIFY(supervisor->registry()->isObserving(taskId, WorkbenchTaskOwner::project(projectId)));
        const int polls = machine.count("GET", taskPath(taskId));
        QVERIFY(run.drive([&] { return machine.count("GET", taskPath(taskId)) > polls; }, 5s, 40));
        QCOMPARE(run.storedRefs().size(), size_t(1));
        QCOMPARE(run.storedRefs().front().taskId(), taskId);

        run.open(projectId);
        QVERIFY(run.ready(projectId));
        QVERIFY(run.drive([&] { return run.refusesGeneration(); }, 100ms));
        QCOMPARE(supervisor->observationCount(), 1);
        QVERIFY2(run.drive([&] { return run.scriptShown(); }, 1s, 400), run.described().constData());
        QVERIFY(run.drive([&] { return run.storedRefs().empty(); }, 100ms));
        QVERIFY(!run.toasts.contains(kFailed));
        QCOMPARE(machine.generations(), 1);
    }

    // One unreadable reference in the stored session (the last run's) costs only itself: the session and the
    // other references are read, and the readable one is recovered when its project is shown.
    void anUnreadableReferenceIsSkippedAndTheOthersRecovered() {
        TaskSupervisionMachine machine;
        qint64 projectId = 0;
        qint64 taskId = 0;
        {
            TaskSupervisionRun first(machine);
            projectId = first.makeProject();
            StandinTaskEngine engine(machine.server);
            engine.queueScript(
                StandinTaskScript::failure(QStringLiteral("generation_failed"), QStringLiteral("生成失败"), 0));
            StandinTaskSubmission submission;
            submission.userId = first.userId.toLongLong();
            submission.projectId = projectId;
            taskId = engine.submit(submission);
            const WorkbenchTaskRef ref(taskId, WorkbenchTaskScopeKind::project, projectId, std::nullopt,
                                       WorkbenchRecoverableTaskType::scriptGeneration, machine.clock.now());
            const WorkbenchActiveSession session(QStringLiteral("left-by-last-run"), projectId,
                                                 QStringLiteral("雨夜来信"), WorkbenchStep::script, 1,
                                                 machine.clock.now(), std::nullopt, {ref});
            await(first.scope().read(activeSessionStoreProvider)->write(first.userId, session));
            const QString key = QStringLiteral("workbench.active-session.v1.") + first.userId;
            Json stored = Json::parse(machine.keyValue->readString(key)->toStdString());
            stored["taskRefs"].insert(stored["taskRefs"].begin(), Json{{"taskId", "not a number"}});
            QVERIFY(machine.keyValue->writeString(key, QString::fromStdString(stored.dump())).wait());
        }
        TaskSupervisionRun second(machine);
        QCOMPARE(second.storedRefs().size(), size_t(1));
        second.open(projectId);
        QVERIFY(second.ready(projectId));
        QVERIFY(second.drive([&] { return second.toasts.contains(kFailed); }, 100ms));
        QVERIFY(second.drive([&] { return second.storedRefs().empty(); }, 100ms));
        QCOMPARE(machine.count("GET", taskPath(taskId)), 1);
    }

    // The task succeeded but opening the new copy failed: the reference stays, so that the next open of the
    // project loads the copy and only then lets the reference go.
    void aFailedFollowUpKeepsTheReferenceForTheNextOpen() {
        TaskSupervisionMachine machine;
        machine.scriptGenerations(1);
        qint64 projectId = 0;
        {
            TaskSupervisionRun first(machine);
            const auto started = first.startGeneration();
            projectId = started.first;
            StandinFault broken;
            broken.status = 500;
            const QString copies = QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies").arg(projectId);
            for (const Json& copy : StandinWorkbench(machine.server.store()).copies())
                if (copy["generationTaskId"] == Json(started.second))
                    machine.server.faults().push(
                        "GET", copies + QLatin1Char('/') + QString::number(copy["scriptCopyId"].get<qint64>()), broken,
                        50);
            QVERIFY(first.drive([&] { return first.state().busy == WorkbenchBusy::none; }, 5s, 200));
            QVERIFY(!first.scriptShown());
            QCOMPARE(first.storedRefs().size(), size_t(1));
        }
        machine.server.faults().clear();
        TaskSupervisionRun second(machine);
        second.open(projectId);
        QVERIFY(second.ready(projectId));
        QVERIFY2(second.drive([&] { return second.scriptShown(); }, 1s, 200), second.described().constData());
        QVERIFY(second.drive([&] { return second.storedRefs().empty(); }, 100ms));
        QCOMPARE(machine.generations(), 1);
    }
};

MZ_TEST(TaskSupervisionIntegrationTest)
#include "TaskSupervisionIntegrationTest.moc"
