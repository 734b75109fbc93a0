// Task recovery in the shipped app (root overrides, window, shell, route and workbench page) against the stand-in:
// a stored session's task references are settled when the page shows their project, through the page's own
// controller, notices and toasts.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"
#include "app/AppContext.h"
#include "app/AppRouter.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/KeyValueStore.h"
#include "design/AppToastQueue.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/session/ActiveSessionStore.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"
#include "features/workbench/operations/tasks/TaskRecoveryTarget.h"
#include "features/workbench/page/WorkbenchPage.h"

#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;

// The shipped app on the manual clock, signed in against the in-process stand-in, whose answers can be held on a
// clock of their own. Every toast the app shows is recorded.
struct WorkbenchRecoveryApp : SignedInApp {
    QStringList toasts;
    QMetaObject::Connection toastWatch;
    qint64 firstCopy = 0;

    WorkbenchRecoveryApp() : SignedInApp(heldAnswers()) {
        AppToastQueue* queue = &AppToastQueue::instance();
        toastWatch = QObject::connect(queue, &AppToastQueue::changed, [this, queue] {
            if (queue->isShown() && (toasts.isEmpty() || toasts.last() != queue->message()))
                toasts << queue->message();
        });
    }
    ~WorkbenchRecoveryApp() override { QObject::disconnect(toastWatch); }
    static Options heldAnswers() {
        Options options;
        options.phone = QStringLiteral("13800000417");
        options.manualServerTimers = true;
        return options;
    }

    WorkbenchPage* page() {
        QQuickItem* root = findIn(window()->contentItem(), QStringLiteral("workbench-page"), false);
        return root ? qobject_cast<WorkbenchPage*>(root->property("page").value<QObject*>()) : nullptr;
    }
    WorkbenchController* controller() {
        WorkbenchPage* shown = page();
        return shown ? shown->controller() : nullptr;
    }
    QString projectPath(qint64 id) const { return QStringLiteral("/api/mobile/v2/workbench/projects/%1").arg(id); }
    QString taskPath(qint64 taskId) const { return QStringLiteral("/api/mobile/v2/workbench/ai-tasks/%1").arg(taskId); }

    // A project of the account with one generated copy, which is current.
    qint64 makeProject() {
        StandinWorkbench wb(server.store());
        Json& project = wb.createProject(userId.toLongLong(), QStringLiteral("home_start"), {}, Json(nullptr),
                                         QStringLiteral("雨夜来信"));
        const qint64 id = project["projectId"].get<qint64>();
        firstCopy = addCopy(id, QStringLiteral("雨夜来信"), true);
        return id;
    }
    qint64 addCopy(qint64 projectId, const QString& idea, bool current) {
        StandinWorkbench wb(server.store());
        const Json& copy =
            wb.addCopy(projectId, Json{{"scriptData", StandinWorkbench::generatedScriptData(server.store(), idea)}});
        const qint64 copyId = copy["scriptCopyId"].get<qint64>();
        if (current)
            (*wb.project(projectId))["currentScriptCopyId"] = copyId;
        return copyId;
    }
    // A task of the project, created `age` ago by the app's clock.
    qint64 submit(qint64 projectId, const StandinTaskScript& script, std::chrono::hours age = 1h,
                  const QString& type = QStringLiteral("script_gen"), std::optional<qint64> copyId = std::nullopt) {
        StandinTaskEngine engine(server);
        engine.queueScript(script);
        StandinTaskSubmission submission;
        submission.userId = userId.toLongLong();
        submission.projectId = projectId;
        submission.taskType = type;
        submission.scriptCopyId = copyId;
        submission.createdAt =
            std::chrono::duration_cast<std::chrono::seconds>((clock.now() - age).time_since_epoch()).count();
        return engine.submit(submission);
    }
    WorkbenchTaskRef ref(qint64 projectId, qint64 taskId, std::chrono::hours age = 1h) {
        return WorkbenchTaskRef(taskId, WorkbenchTaskScopeKind::project, projectId, std::nullopt,
                                WorkbenchRecoverableTaskType::scriptGeneration, clock.now() - age);
    }
    // What the last run of the app left: its session of the project with these references.
    void storeSession(qint64 projectId, std::vector<WorkbenchTaskRef> refs) {
        const WorkbenchActiveSession session(QStringLiteral("left-by-last-run"), projectId, QStringLiteral("雨夜来信"),
                                             WorkbenchStep::script, 1, clock.now(), std::nullopt, std::move(refs));
        await(scope().read(activeSessionStoreProvider)->write(userId, session));
    }
    std::vector<WorkbenchTaskRef> storedRefs() {
        const auto stored = await(scope().read(activeSessionStoreProvider)->read(userId));
        return stored ? stored->taskRefs() : std::vector<WorkbenchTaskRef>();
    }
    std::vector<WorkbenchTaskRef> memoryRefs() {
        const auto session = scope().read(activeWorkbenchSessionProvider)->state();
        return session ? session->taskRefs() : std::vector<WorkbenchTaskRef>();
    }
    void open(qint64 id) { SignedInApp::open(id); }
    bool ready() {
        return waitFor([&] {
            WorkbenchPage* shown = page();
            return shown && shown->phase() == QLatin1String("ready");
        });
    }
    // A later open of the same project: a new session, which carries what the stored one still holds.
    bool openAgain(qint64 id) {
        return await(scope().read(workbenchSessionControllerProvider)->openProject(userId, 1, id)).isOpened();
    }
    // The requests ("GET /path") that came after the last read of the task.
    QStringList requestsAfterLastFetchOf(qint64 taskId) {
        const QList<StandinRequest>& entries = server.requestLog().entries();
        qsizetype last = -1;
        for (qsizetype i = 0; i < entries.size(); ++i)
            if (entries[i].method == "GET" && entries[i].path == taskPath(taskId))
                last = i;
        QStringList after;
        for (qsizetype i = last + 1; last >= 0 && i < entries.size(); ++i)
            after << QString::fromLatin1(entries[i].method) + QLatin1Char(' ') + entries[i].path;
        return after;
    }
    // Holds the next read of the task until the stand-in's clock moves on.
    void holdNextFetchOf(qint64 taskId) {
        StandinFault slow;
        slow.delay = 1s;
        server.faults().push("GET", taskPath(taskId), slow);
    }
};

} // namespace

class WorkbenchRecoveryIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // The task finished on the service while the app was closed, and made another copy current there: the page
    // shows that copy once the task is read, without a notice, and the reference leaves the stored and the
    // in-memory session. A second run under the same identity with the same reference reads the task again but
    // does not reload again.
    void aSucceededTaskReloadsTheScriptAndIsReleased() {
        WorkbenchRecoveryApp app;
        const qint64 id = app.makeProject();
        const qint64 taskId = app.submit(id, StandinTaskScript::success(0));
        app.storeSession(id, {app.ref(id, taskId)});
        app.holdNextFetchOf(taskId);
        app.open(id);
        QVERIFY(app.ready());
        const qint64 shownCopy = app.controller()->state().currentScriptCopyId.value_or(0);
        QVERIFY(shownCopy > 0);
        QVERIFY(waitFor([&] { return app.count("GET", app.taskPath(taskId)) == 1; }));

        const qint64 generated = app.addCopy(id, QStringLiteral("雨停之后"), true);
        app.serverClock.advance(1s);
        QVERIFY(waitFor([&] { return app.storedRefs().empty(); }));
        QCOMPARE(app.controller()->state().currentScriptCopyId, std::optional<qint64>(generated));
        QVERIFY(app.memoryRefs().empty());
        QVERIFY(app.requestsAfterLastFetchOf(taskId).contains(QStringLiteral("GET ") + app.projectPath(id) +
                                                              QStringLiteral("/script-copies/") +
                                                              QString::number(generated)));
        QVERIFY(!app.toasts.contains(taskRecoveryUncertainNotice));

        app.storeSession(id, {app.ref(id, taskId)});
        QVERIFY(app.openAgain(id));
        QVERIFY(waitFor([&] { return app.count("GET", app.taskPath(taskId)) == 2 && app.storedRefs().empty(); }));
        processEvents();
        QCOMPARE(app.requestsAfterLastFetchOf(taskId).filter(QStringLiteral("/script-copies/")), QStringList());
        QVERIFY(app.memoryRefs().empty());
    }

    // A finished task of a copy refreshes that copy: the shown one is reloaded into the page, another one is
    // loaded apart; a storyboard task lists the shown copy's storyboards again.
    void aFinishedCopyTaskRefreshesItsCopy_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("remoteType");
        QTest::addColumn<bool>("shownCopy");
        QTest::addColumn<QString>("refreshed");
        using Type = WorkbenchRecoverableTaskType;
        QTest::newRow("images of the shown copy")
            << int(Type::assetImageGeneration) << QStringLiteral("asset_image_generation") << true << QString();
        QTest::newRow("images of another copy")
            << int(Type::assetImageGeneration) << QStringLiteral("asset_image_generation") << false << QString();
        QTest::newRow("storyboards of the shown copy")
            << int(Type::storyboardGeneration) << QStringLiteral("shot_video_gen") << true
            << QStringLiteral("/storyboards");
    }
    void aFinishedCopyTaskRefreshesItsCopy() {
        QFETCH(int, type);
        QFETCH(QString, remoteType);
        QFETCH(bool, shownCopy);
        QFETCH(QString, refreshed);
        WorkbenchRecoveryApp app;
        const qint64 id = app.makeProject();
        const qint64 other = app.addCopy(id, QStringLiteral("另一个结局"), false);
        const qint64 copy = shownCopy ? app.firstCopy : other;
        const qint64 taskId = app.submit(id, StandinTaskScript::success(0), 1h, remoteType, copy);
        app.storeSession(id, {WorkbenchTaskRef(taskId, WorkbenchTaskScopeKind::copy, id, copy,
                                               WorkbenchRecoverableTaskType(type), app.clock.now() - 1h)});
        app.open(id);
        QVERIFY(app.ready());
        QCOMPARE(app.controller()->state().currentScriptCopyId, std::optional<qint64>(app.firstCopy));
        QVERIFY(waitFor([&] { return app.storedRefs().empty(); }));
        QVERIFY(app.requestsAfterLastFetchOf(taskId).contains(QStringLiteral("GET ") + app.projectPath(id) +
                                                              QStringLiteral("/script-copies/") +
                                                              QString::number(copy) + refreshed));
        QVERIFY(!app.toasts.contains(taskRecoveryUncertainNotice));
        QCOMPARE(app.controller()->state().currentScriptCopyId, std::optional<qint64>(app.firstCopy));
    }

    void aReferenceThatCannotEndWellIsNoticedOnceThenReleased_data() {
        QTest::addColumn<QString>("course");
        QTest::addColumn<int>("ageHours");
        QTest::addColumn<QString>("notice");
        QTest::newRow("failed") << QStringLiteral("failed") << 1 << QStringLiteral("剧本生成失败，请稍后重试");
        QTest::newRow("running for 25 h") << QStringLiteral("running") << 25 << taskRecoveryUncertainNotice;
        QTest::newRow("unknown to the service") << QStringLiteral("unknown") << 1 << taskRecoveryUncertainNotice;
    }
    // One toast with the notice when the project opens, the reference released; the next open of the project
    // shows nothing and reads nothing of the task.
    void aReferenceThatCannotEndWellIsNoticedOnceThenReleased() {
        QFETCH(QString, course);
        QFETCH(int, ageHours);
        QFETCH(QString, notice);
        WorkbenchRecoveryApp app;
        const qint64 id = app.makeProject();
        const std::chrono::hours age(ageHours);
        qint64 taskId = 987654;
        if (course == QLatin1String("failed"))
            taskId = app.submit(
                id, StandinTaskScript::failure(QStringLiteral("generation_failed"), QStringLiteral("生成失败"), 0),
                age);
        else if (course == QLatin1String("running"))
            taskId = app.submit(id, StandinTaskScript::stuckRunning(), age);
        app.storeSession(id, {app.ref(id, taskId, age)});
        app.open(id);
        QVERIFY(app.ready());
        QVERIFY(waitFor([&] { return app.storedRefs().empty(); }));
        QVERIFY(waitFor([&] { return app.toasts.contains(notice); }));
        QCOMPARE(app.toasts.count(notice), 1);
        QCOMPARE(app.count("GET", app.taskPath(taskId)), 1);
        QVERIFY(app.memoryRefs().empty());
        // The notice was shown once and emptied; a running task's uncertainty stays marked on the state.
        QVERIFY(waitFor([&] { return app.controller()->state().notice.isEmpty(); }));
        QCOMPARE(app.controller()->state().taskRecoveryUncertain, notice == taskRecoveryUncertainNotice);

        QVERIFY(app.openAgain(id));
        QVERIFY(app.ready());
        processEvents();
        QCOMPARE(app.toasts.count(notice), 1);
        QCOMPARE(app.count("GET", app.taskPath(taskId)), 1);
    }
};

MZ_TEST(WorkbenchRecoveryIntegrationTest)
#include "WorkbenchRecoveryIntegrationTest.moc"
