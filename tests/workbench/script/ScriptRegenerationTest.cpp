/*
 * Checks when ScriptCopyController refuses a regeneration and how it ends one that has been
 * overtaken. The controller reads and publishes its state through the harness, which also counts
 * the two steps of a run: preparing the source, then submitting the request. The preparation waits
 * on a promise, so a test can change the state in between.
 */
#include "support/TestSupport.h"

#include "core/async/SharedFuture.h"
#include "features/workbench/script/controller/ScriptCopyController.h"

#include <nlohmann/json.hpp>

using namespace mz;

namespace {

using Result = WorkbenchCommandResult<>;

// The state of a project with its current copy 11, and a copy controller whose regeneration source is answered by
// the test.
struct ScriptRegenerationHarness {
    // The controller's only view of the workbench: its publishes replace this value, and a test
    // may edit it directly between two steps.
    WorkbenchState state;
    std::shared_ptr<SharedPromise<ScriptGenerationSource>> source =
        std::make_shared<SharedPromise<ScriptGenerationSource>>();
    int prepared = 0;
    int submits = 0;
    std::shared_ptr<ScriptCopyController> controller;

    // Builds a state that passes the guards, so a test has to break only the one condition it is
    // about. The callbacks capture the harness by address, so it must not be copied or moved while
    // the controller lives.
    ScriptRegenerationHarness() {
        state.projectId = 5;
        state.currentScriptCopyId = 11;
        state.scriptVersion = 3;
        ScriptCopyController::Dependencies deps;
        deps.readState = [this] { return state; };
        deps.publishState = [this](const WorkbenchState& next) { state = next; };
        // Constant, so a change of session cannot be what ends a run as stale.
        deps.sessionGeneration = [] { return 1; };
        deps.newClientMutationId = [] { return QStringLiteral("op-1"); };
        deps.prepareRegeneration = [this](qint64, qint64, QString) -> QCoro::Task<ScriptGenerationSource> {
            // Counted before the wait, so the counter shows that the source was asked for even if
            // it is never answered.
            ++prepared;
            const SharedFuture<ScriptGenerationSource> answer = source->future();
            co_return co_await answer;
        };
        deps.taskGateway = [this] {
            auto port = std::make_shared<ScriptTaskPort>();
            port->submit = [this](ScriptGenerationRequest) -> QCoro::Task<ScriptGenerationTicket> {
                // Counted in the harness, because each call of taskGateway makes a new port.
                ++submits;
                co_return ScriptGenerationTicket{};
            };
            WorkbenchScriptTaskGateway::Functions functions;
            functions.port = port;
            return WorkbenchScriptTaskGateway(functions);
        };
        controller = std::make_shared<ScriptCopyController>(deps);
    }
    // Answers with a source for project 5 and copy 11, the copy that is current when a run starts.
    void answerSource() {
        ScriptGenerationSource s;
        s.project.projectId = 5;
        s.project.currentScriptCopyId = 11;
        s.input.projectId = 5;
        s.input.scriptCopyId = 11;
        source->complete(s);
    }
};

} // namespace

class ScriptRegenerationTest : public QObject {
    Q_OBJECT

private slots:
    void theGuardsRefuseBeforeAnythingIsSent_data() {
        QTest::addColumn<int>("row");
        // Carried as an int and cast back to the enum for the comparison.
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("message");
        QTest::newRow("locked") << 0 << int(WorkbenchCommandReason::validation)
                                << QStringLiteral("当前剧本副本已锁定，只能查看");
        QTest::newRow("storyboard generated")
            << 1 << int(WorkbenchCommandReason::validation) << QStringLiteral("当前剧本副本已锁定，只能查看");
        QTest::newRow("prompt of spaces")
            << 2 << int(WorkbenchCommandReason::validation) << QStringLiteral("重新生成条件不完整");
        QTest::newRow("no version") << 3 << int(WorkbenchCommandReason::validation)
                                    << QStringLiteral("重新生成条件不完整");
        QTest::newRow("busy") << 4 << int(WorkbenchCommandReason::duplicate) << QStringLiteral("已有任务正在处理中");
    }
    void theGuardsRefuseBeforeAnythingIsSent() {
        QFETCH(int, row);
        QFETCH(int, reason);
        QFETCH(QString, message);
        ScriptRegenerationHarness h;
        // The row number picks the one condition to break; the others keep the values that pass.
        h.state.scriptLocked = row == 0;
        h.state.storyboardGenerated = row == 1;
        if (row == 3)
            h.state.scriptVersion = 0;
        if (row == 4)
            h.state.busy = WorkbenchBusy::assets;
        const Result result =
            test::await(h.controller->regenerate(row == 2 ? QStringLiteral("   ") : QStringLiteral("改结局")));
        QCOMPARE(result, Result::blocked(WorkbenchCommandReason(reason), message));
        // The refusal comes before the first step of a run, so not even the source was prepared.
        QCOMPARE(h.prepared, 0);
    }

    // The user went to another copy while the source was prepared: the run ends stale, and the workbench is not
    // left busy or blocked.
    void aStaleEndingClearsTheBlockingTask() {
        ScriptRegenerationHarness h;
        // A coroutine, so that the state can be looked at while regenerate is suspended. It throws
        // on a wrong start because QVERIFY contains a plain return, which a coroutine does not
        // allow.
        auto running = test::await([](ScriptRegenerationHarness& h) -> QCoro::Task<std::shared_ptr<Result>> {
            auto out = std::make_shared<Result>();
            auto task = h.controller->regenerate(QStringLiteral("改结局"));
            // The run publishes its start synchronously before it waits.
            if (h.state.busy != WorkbenchBusy::script ||
                h.state.blockingTask != WorkbenchBlockingTask::scriptGeneration)
                throw std::runtime_error("not started");
            // Changed before the source is answered: when the run resumes, its copy 11 is no
            // longer the current copy 12.
            h.state.currentScriptCopyId = 12;
            h.answerSource();
            *out = co_await std::move(task);
            co_return out;
        }(h));
        QCOMPARE(*running, Result::stale());
        // The run stops between the two steps, so no request is submitted.
        QCOMPARE(h.submits, 0);
        QCOMPARE(h.state.busy, WorkbenchBusy::none);
        QVERIFY(!h.state.blockingTask);
        QVERIFY(!h.state.scriptTaskId);
        // Clearing the busy state must not bring back the copy the run started with.
        QCOMPARE(h.state.currentScriptCopyId, std::optional<qint64>(12));
    }
};

MZ_TEST(ScriptRegenerationTest)
#include "ScriptRegenerationTest.moc"
