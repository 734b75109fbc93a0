// A shot video whose task still runs on the stand-in when the app goes: the root scope is disposed while the
// generation is supervised (just submitted, or already observed), and the generation's waits end with it: nothing
// that its continuations hold (its task's handle and outcome, the scheduler, the task hub, the storyboard
// controller's state) is left behind, and nothing asks the scope once it is gone.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinTaskEngine.h"
#include "StoryboardBoardApp.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/operations/scheduler/WorkbenchTaskScheduler.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSignalHub.h"
#include "features/workbench/storyboard/ui/StoryboardStepViewModel.h"
#include "routes/StoryboardRoutes.h"

#include <QRegularExpression>

#include <memory>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

class StoryboardShotVideoTeardownIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void theAppGoesWhileAShotVideoIsSupervised_data() {
        QTest::addColumn<int>("polls");
        QTest::newRow("just submitted") << 0;
        QTest::newRow("observed on the service") << 2;
    }
    void theAppGoesWhileAShotVideoIsSupervised() {
        QFETCH(int, polls);
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Scope used after disposal")));
        std::weak_ptr<WorkbenchTaskScheduler> scheduler;
        std::weak_ptr<WorkbenchTaskSignalHub> hub;
        {
            StoryboardBoardApp app(StoryboardBoardApp::demoOptions(QSize(1280, 800)));
            fundAndPriceOn(app.server, app.userId.toLongLong(), app.clock);
            StandinTaskEngine(app.server).queueScript(StandinTaskScript::stuckRunning());
            QVERIFY(app.openOnBoard());
            const WorkbenchV2Storyboard target = app.controller()->state().storyboards.at(1);
            app.model()->select(target.id);
            QVERIFY(app.drive([&] { return app.model()->hasTargetDetail() && app.model()->panelGenerateEnabled(); }));
            app.model()->generateTarget();
            QVERIFY(app.drive([&] { return standinShotVideoRequests(app.server).size() == 1; }, 100ms));
            const auto taskId = [&]() -> qint64 {
                const nlohmann::ordered_json& tasks = app.server.store().table("ai_tasks");
                return tasks.empty() ? 0 : tasks.back()["_id"].get<qint64>();
            };
            QVERIFY(
                app.drive([&] { return taskId() > 0 && StandinTaskEngine(app.server).pollCount(taskId()) >= polls; }));
            // Still running, on the service and in the client's scheduler.
            QVERIFY(app.model()->panelGenerateBusy());
            const std::shared_ptr<WorkbenchTaskScheduler> tasks = app.scope().read(workbenchTaskSchedulerProvider);
            QCOMPARE(tasks->records().size(), 1);
            QVERIFY(tasks->records().first().isActive());
            QCOMPARE(app.scope().read(workbenchTaskSignalHubProvider)->trackedCount(), 1);
            scheduler = tasks;
            hub = app.scope().read(workbenchTaskSignalHubProvider);
        }
        // The generation's wait for its task held both; they go with the teardown itself, as no turn of the event
        // loop follows the app's end.
        QVERIFY(scheduler.expired());
        QVERIFY(hub.expired());
    }
};

MZ_TEST(StoryboardShotVideoTeardownIntegrationTest)
#include "StoryboardShotVideoTeardownIntegrationTest.moc"
