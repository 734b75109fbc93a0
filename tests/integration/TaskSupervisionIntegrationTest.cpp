// Tasks the service runs, followed by the shipped app (root overrides, window, shell, route and workbench page)
// against the in-process stand-in: a generation that outlives its polls, a reply that cannot be read, a project left
// while its task runs, and an app stopped mid-generation and started again. In every case the task is never
// reported as failed, the project stays busy with it (the generate action refused) until its end is known, and the
// script appears when the service finishes it.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinFaults.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"
#include "core/async/ManualClock.h"
#include "core/storage/KeyValueStore.h"
#include "features/workbench/core/api/WorkbenchStepMembers.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/session/ActiveSessionRecord.h"
#include "features/workbench/core/session/ActiveSessionStore.h"
#include "features/workbench/operations/tasks/TaskRecoveryTarget.h"
#include "features/workbench/operations/tasks/WorkbenchTaskObservation.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSupervisor.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "routes/ScriptCopyRoutes.h"

#include <nlohmann/json.hpp>

#include <QQuickItem>
#include <QQuickWindow>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;

const QString kTaskSupervisionIdea = QStringLiteral("港口的灯塔守望者在风暴夜收到一封信");
const QString kFailed = QStringLiteral("剧本生成失败，请稍后重试");
const QString kRefused = QStringLiteral("已有任务正在处理中");

QString taskPath(qint64 taskId) {
    return QStringLiteral("/api/mobile/v2/workbench/ai-tasks/%1").arg(taskId);
}

// The shipped app on the manual clock, signed in against the stand-in; restart() is the next run of the app over
// the same stand-in, key-value folder and secrets, with the session kept.
struct TaskSupervisionApp : SignedInApp {
    TaskSupervisionApp() : SignedInApp(options()) { recordToasts(); }
    static Options options() {
        Options o;
        o.phone = QStringLiteral("13800000521");
        o.windowSize = QSize(1280, 800);
        return o;
    }
    // The app stopped and started again: its scope goes, with nothing finished on its behalf.
    void nextRun() {
        restart();
        recordToasts();
    }

    void scriptGenerations(int runningPolls) {
        StandinScriptGenerationSettings settings;
        settings.runningPolls = runningPolls;
        standinSetScriptGeneration(server, settings);
    }
    int generations() {
        int found = 0;
        for (const auto& request : server.requestLog().entries())
            if (request.method == "POST" && request.path.endsWith(QStringLiteral("/script-copies/generate")))
                ++found;
        return found;
    }
    WorkbenchController* controller() {
        WorkbenchPage* shown = page();
        return shown ? shown->controller() : nullptr;
    }
    WorkbenchState state() {
        WorkbenchController* shown = controller();
        return shown ? shown->state() : WorkbenchState();
    }
    // The page shows the project, ready.
    bool shows(std::optional<qint64> id) {
        WorkbenchPage* shown = page();
        return shown && shown->phase() == QLatin1String("ready") && controller() &&
               controller()->state().projectId == id;
    }
    bool ready(std::optional<qint64> id) {
        return drive([&] { return shows(id); });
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
        // The draft's first press makes the project and shows its price; the next one buys the generation.
        click(generate);
        if (!drive([&] { return generate->property("label").toString().contains(QStringLiteral("消耗")); }))
            throw std::runtime_error("no price shown");
        click(generate);
        // The task is known once its reference is in the stored session.
        if (!drive([&] { return !storedRefs().empty(); }, 100ms))
            throw std::runtime_error("no task reference");
        const WorkbenchTaskRef ref = storedRefs().front();
        return {*ref.projectId(), ref.taskId()};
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
        const int before = generations();
        const WorkbenchCommandResult<> pressed =
            await(controller()->scriptStep()->generate(kTaskSupervisionIdea, nullptr, QList<QVariantMap>{}));
        return pressed.status == WorkbenchCommandStatus::blocked && pressed.message == kRefused &&
               generations() == before;
    }
    // The generated copy is the project's current one on the page, its episodes shown, the script step done and
    // the page moved on to the assets step, as when the generation is watched to its end.
    bool scriptShown() {
        const WorkbenchState now = state();
        return now.currentScriptCopyId.has_value() && !now.episodes.isEmpty() &&
               now.completedSteps.count(WorkbenchStep::script) == 1 && now.busy == WorkbenchBusy::none &&
               !now.blockingTask && now.currentStep == WorkbenchStep::assets &&
               now.progressStep >= WorkbenchStep::assets;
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
                   .toUtf8() +
               ", step " + workbenchStepName(now.currentStep).toUtf8();
    }
    // A project of the account with one generated copy, which is current.
    qint64 makeProject() {
        StandinWorkbench wb(server.store());
        Json& project = wb.createProject(userId.toLongLong(), QStringLiteral("home_start"), {}, Json(nullptr),
                                         QStringLiteral("雨夜来信"));
        const qint64 id = project["projectId"].get<qint64>();
        const Json& copy = wb.addCopy(
            id,
            Json{{"scriptData", StandinWorkbench::generatedScriptData(server.store(), QStringLiteral("雨夜来信"))}});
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
    void aGenerationInterruptedByARestartIsRecoveredAndFinishes_data() {
        QTest::addColumn<bool>("byTab");
        QTest::newRow("opened by its route") << false;
        // As the user comes back: the workbench tab resumes the stored session.
        QTest::newRow("resumed by the workbench tab") << true;
    }
    void aGenerationInterruptedByARestartIsRecoveredAndFinishes() {
        QFETCH(bool, byTab);
        TaskSupervisionApp app;
        app.scriptGenerations(14);
        qint64 projectId = 0;
        qint64 taskId = 0;
        {
            const TimePoint pressed = app.clock.now();
            std::tie(projectId, taskId) = app.startGeneration();
            QVERIFY(app.refusesGeneration());
            app.clock.advance(
                std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(pressed + 8s - app.clock.now())));
            processEvents();
        }
        const int pollsBefore = app.count("GET", taskPath(taskId));
        QVERIFY(pollsBefore < 14);

        if (byTab) {
            // Killed: the next run finds the stored session as it was written, not as a quit's flush leaves it.
            const QString key = activeSessionRecord::storageKey(app.userId);
            const std::optional<QString> written = app.keyValue->readString(key);
            QVERIFY(written);
            app.restart(false);
            QVERIFY(app.keyValue->writeString(key, *written).wait());
            app.showWindow();
            app.recordToasts();
        } else {
            app.nextRun();
        }
        if (byTab) {
            QVERIFY(app.drive([&] { return app.item(QStringLiteral("home-sidebar-nav-/mv-maker")) != nullptr; }));
            app.click(app.item(QStringLiteral("home-sidebar-nav-/mv-maker")));
        } else {
            app.open(projectId);
        }
        // From the moment the page shows the project, its generate button is never offered.
        bool offered = false;
        QMetaObject::Connection watching;
        const auto watch = [&] {
            QQuickItem* generate = app.item(QStringLiteral("workbench-generate-script"));
            if (generate && !watching)
                watching = QObject::connect(generate, &QQuickItem::enabledChanged, generate,
                                            [&offered, generate] { offered = offered || generate->isEnabled(); });
            offered = offered || (generate && generate->isEnabled());
        };
        QVERIFY(app.drive(
            [&] {
                watch();
                return app.shows(projectId) && app.refusesGeneration();
            },
            100ms));
        QObject::disconnect(watching);
        QVERIFY(!offered);
        // Past the five rounds and the 30 s that recovery used to give a task before it gave up.
        QVERIFY(app.drive([&] { return app.count("GET", taskPath(taskId)) >= pollsBefore + 7; }, 1s, 400));
        QVERIFY(app.refusesGeneration());
        QVERIFY(!app.toasts.contains(taskRecoveryUncertainNotice));
        QVERIFY(!app.toasts.contains(kFailed));

        QVERIFY2(app.drive([&] { return app.scriptShown(); }, 1s, 600), app.described().constData());
        QVERIFY(app.drive([&] { return app.storedRefs().empty(); }, 100ms));
        QCOMPARE(app.generations(), 1);
        QVERIFY(!app.toasts.contains(kFailed));
        QVERIFY(!app.toasts.contains(taskRecoveryUncertainNotice));
    }

    // The service ends the generation at the first poll of the next run, as the user comes back through the
    // workbench tab: the resumed project shows the generated script, at the step the service reports.
    void aGenerationThatEndsAsTheAppComesBackShowsItsScript() {
        TaskSupervisionApp app;
        app.scriptGenerations(3);
        const auto [projectId, taskId] = app.startGeneration();
        app.drive([] { return false; }, 1s, 8);
        const int pollsBefore = app.count("GET", taskPath(taskId));
        QVERIFY2(pollsBefore <= 3, qPrintable(QString::number(pollsBefore)));
        const QString key = activeSessionRecord::storageKey(app.userId);
        const std::optional<QString> written = app.keyValue->readString(key);
        QVERIFY(written);
        app.restart(false);
        QVERIFY(app.keyValue->writeString(key, *written).wait());
        app.showWindow();
        app.recordToasts();
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("home-sidebar-nav-/mv-maker")) != nullptr; }));
        app.click(app.item(QStringLiteral("home-sidebar-nav-/mv-maker")));
        QVERIFY(app.ready(projectId));
        QVERIFY2(app.drive([&] { return app.scriptShown(); }, 1s, 60), app.described().constData());
        QVERIFY(app.drive([&] { return app.storedRefs().empty(); }, 100ms));
        QCOMPARE(app.generations(), 1);
    }

    // A generation that outlives all its polls is still running, not failed: the notice says so, its reference
    // stays, the project stays busy, and recovery follows it to its end.
    void aGenerationThatOutlivesItsPollsIsStillRunningAndFinishes() {
        TaskSupervisionApp app;
        app.scriptGenerations(18);
        const auto [projectId, taskId] = app.startGeneration();
        QVERIFY(app.drive([&] { return app.toasts.contains(taskStillRunningNotice); }, 5s, 400));
        QVERIFY(app.count("GET", taskPath(taskId)) >= 15);
        QVERIFY(!app.toasts.contains(kFailed));
        QCOMPARE(app.storedRefs().size(), size_t(1));
        QVERIFY(app.refusesGeneration());

        QVERIFY2(app.drive([&] { return app.scriptShown(); }, 1s, 400), app.described().constData());
        QCOMPARE(app.state().projectId, std::optional<qint64>(projectId));
        QVERIFY(app.drive([&] { return app.storedRefs().empty(); }, 100ms));
        QVERIFY(!app.toasts.contains(kFailed));
        QCOMPARE(app.generations(), 1);
    }

    void aReplyThatCannotBeTrustedKeepsTheTaskRunning_data() {
        QTest::addColumn<bool>("otherTask");
        QTest::newRow("malformed reply") << false;
        QTest::newRow("record of another task") << true;
    }
    // The poll answers something the client refuses; the service still runs the task: still running, followed on.
    void aReplyThatCannotBeTrustedKeepsTheTaskRunning() {
        QFETCH(bool, otherTask);
        TaskSupervisionApp app;
        app.scriptGenerations(3);
        const auto [projectId, taskId] = app.startGeneration();
        Q_UNUSED(projectId);
        if (otherTask) {
            StandinTaskEngine engine(app.server);
            qint64 copyId = 0;
            for (const Json& copy : StandinWorkbench(app.server.store()).copies())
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
            app.server.faults().push("GET", taskPath(taskId), malformed);
        }
        QVERIFY(app.drive([&] { return app.toasts.contains(taskStillRunningNotice); }, 5s, 200));
        QVERIFY(!app.toasts.contains(kFailed));
        QVERIFY(app.refusesGeneration());
        QCOMPARE(app.storedRefs().size(), size_t(1));

        QVERIFY2(app.drive([&] { return app.scriptShown(); }, 1s, 400), app.described().constData());
        QVERIFY(app.drive([&] { return app.storedRefs().empty(); }, 100ms));
        QVERIFY(!app.toasts.contains(kFailed));
        QCOMPARE(app.generations(), 1);
    }

    // Another project opened while a generation runs: the task is still followed (the project stays supervised),
    // its reference stays in the stored session of the other project, and the project shown again is busy with it
    // (one observation, polled once per round) until the script appears.
    void aProjectLeftWhileItsTaskRunsKeepsItAndResumesWhenShownAgain() {
        TaskSupervisionApp app;
        app.scriptGenerations(8);
        const auto [projectId, taskId] = app.startGeneration();
        StandinWorkbench wb(app.server.store());
        const qint64 other = wb.createProject(app.userId.toLongLong(), QStringLiteral("home_start"), {}, Json(nullptr),
                                              QStringLiteral("另一个项目"))["projectId"]
                                 .get<qint64>();
        app.open(other);
        QVERIFY2(app.ready(other), app.described().constData());
        const auto supervisor = app.scope().read(workbenchTaskSupervisorProvider);
        QVERIFY(supervisor->registry()->isObserving(taskId, WorkbenchTaskOwner::project(projectId)));
        const int polls = app.count("GET", taskPath(taskId));
        QVERIFY(app.drive([&] { return app.count("GET", taskPath(taskId)) > polls; }, 5s, 40));
        QCOMPARE(app.storedRefs().size(), size_t(1));
        QCOMPARE(app.storedRefs().front().taskId(), taskId);

        app.open(projectId);
        QVERIFY(app.ready(projectId));
        QVERIFY(app.drive([&] { return app.refusesGeneration(); }, 100ms));
        QCOMPARE(supervisor->observationCount(), 1);
        QVERIFY2(app.drive([&] { return app.scriptShown(); }, 1s, 400), app.described().constData());
        QVERIFY(app.drive([&] { return app.storedRefs().empty(); }, 100ms));
        QVERIFY(!app.toasts.contains(kFailed));
        QCOMPARE(app.generations(), 1);
    }

    // One unreadable reference in the stored session (the last run's) costs only itself: the session and the
    // other references are read, and the readable one is recovered when its project is shown.
    void anUnreadableReferenceIsSkippedAndTheOthersRecovered() {
        TaskSupervisionApp app;
        qint64 projectId = 0;
        qint64 taskId = 0;
        {
            projectId = app.makeProject();
            StandinTaskEngine engine(app.server);
            engine.queueScript(
                StandinTaskScript::failure(QStringLiteral("generation_failed"), QStringLiteral("生成失败"), 0));
            StandinTaskSubmission submission;
            submission.userId = app.userId.toLongLong();
            submission.projectId = projectId;
            taskId = engine.submit(submission);
            const WorkbenchTaskRef ref(taskId, WorkbenchTaskScopeKind::project, projectId, std::nullopt,
                                       WorkbenchRecoverableTaskType::scriptGeneration, app.clock.now());
            const WorkbenchActiveSession session(QStringLiteral("left-by-last-run"), projectId,
                                                 QStringLiteral("雨夜来信"), WorkbenchStep::script, 1, app.clock.now(),
                                                 std::nullopt, {ref});
            await(app.scope().read(activeSessionStoreProvider)->write(app.userId, session));
            const QString key = QStringLiteral("workbench.active-session.v1.") + app.userId;
            Json stored = Json::parse(app.keyValue->readString(key)->toStdString());
            stored["taskRefs"].insert(stored["taskRefs"].begin(), Json{{"taskId", "not a number"}});
            QVERIFY(app.keyValue->writeString(key, QString::fromStdString(stored.dump())).wait());
        }
        app.nextRun();
        QCOMPARE(app.storedRefs().size(), size_t(1));
        app.open(projectId);
        QVERIFY(app.ready(projectId));
        QVERIFY(app.drive([&] { return app.toasts.contains(kFailed); }, 100ms));
        QVERIFY(app.drive([&] { return app.storedRefs().empty(); }, 100ms));
        QCOMPARE(app.count("GET", taskPath(taskId)), 1);
    }

    // The task succeeded but opening the new copy failed: the reference stays, so that the next open of the
    // project loads the copy and only then lets the reference go.
    void aFailedFollowUpKeepsTheReferenceForTheNextOpen() {
        TaskSupervisionApp app;
        app.scriptGenerations(1);
        qint64 projectId = 0;
        {
            const auto started = app.startGeneration();
            projectId = started.first;
            StandinFault broken;
            broken.status = 500;
            const QString copies = QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies").arg(projectId);
            for (const Json& copy : StandinWorkbench(app.server.store()).copies())
                if (copy["generationTaskId"] == Json(started.second))
                    app.server.faults().push(
                        "GET", copies + QLatin1Char('/') + QString::number(copy["scriptCopyId"].get<qint64>()), broken,
                        50);
            QVERIFY(app.drive([&] { return app.state().busy == WorkbenchBusy::none; }, 5s, 200));
            QVERIFY(!app.scriptShown());
            QCOMPARE(app.storedRefs().size(), size_t(1));
        }
        app.server.faults().clear();
        app.nextRun();
        app.open(projectId);
        QVERIFY(app.ready(projectId));
        QVERIFY2(app.drive([&] { return app.scriptShown(); }, 1s, 200), app.described().constData());
        QVERIFY(app.drive([&] { return app.storedRefs().empty(); }, 100ms));
        QCOMPARE(app.generations(), 1);
    }
};

MZ_TEST(TaskSupervisionIntegrationTest)
#include "TaskSupervisionIntegrationTest.moc"
