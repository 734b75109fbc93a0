/*
 * Checks the script step's saving, autosaving, generating and guarding over a real
 * WorkbenchController. A saveScript call goes through the shared ScriptSaveCommand, which decides
 * whether the text needs a draft save, runs autosaveStep and records what was saved. Generating
 * runs the blank check first, then the price confirmation, then the submit through the task
 * gateway. The harness replaces only the outer ends of these paths, so state, tickets and notices
 * are the controller's own.
 */
#include "support/TestSupport.h"

#include "integration/PendingTask.h"

#include "core/async/ManualClock.h"
#include "core/async/SharedFuture.h"
#include "core/result/Exceptions.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchDraftAutosave.h"
#include "features/workbench/core/controller/WorkbenchPendingEdits.h"
#include "features/workbench/core/controller/WorkbenchProjectionStore.h"
#include "features/workbench/core/project/WorkbenchCommandQueueErrors.h"
#include "features/workbench/operations/model/PricingOperationSession.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"
#include "features/workbench/script/controller/WorkbenchScriptStepController.h"
#include "features/workbench/script/data/ScriptTaskPort.h"

#include <nlohmann/json.hpp>

#include <vector>

using namespace mz;
using namespace std::chrono_literals;

namespace {

// A controller of one project (or of a draft) and the script step over it; the step-1 draft saves that the save
// queues are counted and, when asked, held until released.
struct ScriptSaveHarness {
    // Declared first and so destroyed last: the step's functions reach it through the harness.
    WorkbenchController controller{0, {}};
    // Kept outside the step, so its save state survives a rebuild and can be read by the tests.
    std::shared_ptr<ScriptSaveCommand> command =
        std::make_shared<ScriptSaveCommand>(std::make_shared<ScriptSaveState>());
    // The functions the step is built from. A test that changes one calls rebuild() afterwards.
    WorkbenchScriptStepController::Functions functions;
    std::unique_ptr<WorkbenchScriptStepController> step;
    int draftSaves = 0;
    // While set, each draft save stops at a promise of its own in held until the test completes
    // it.
    bool hold = false;
    // Called inside the draft save to throw the error a test wants; it runs before hold is looked
    // at.
    std::function<void()> failWith;
    std::vector<std::shared_ptr<SharedPromise<void>>> held;

    // An empty project id makes the workbench an unsaved draft.
    explicit ScriptSaveHarness(std::optional<qint64> projectId = 5) {
        controller.beginSessionGeneration();
        controller.resetProjectionStore();
        WorkbenchState state = WorkbenchState::initial();
        state.projectId = projectId;
        controller.publish(state);
        WorkbenchScriptStepController::Functions f;
        // These forward to the real controller, so whether a ticket is still current is decided by
        // its own rules and not by the test.
        f.readState = [this] { return controller.state(); };
        f.beginOperation = [this] { return controller.beginOperation(); };
        f.issueTicket = [this] { return controller.issueTicket(); };
        f.ticketStatus = [this](const WorkbenchStateTicket& t) { return controller.isTicketCurrent(t); };
        // Creates nothing: it makes an operation for the project already in the state.
        f.createProject = [this](WorkbenchStateTicket ticket,
                                 WorkbenchFollowUp followUp) -> QCoro::Task<std::optional<WorkbenchOperation>> {
            co_return controller.operationForTicket(ticket, controller.stateProjectId(), controller.projectEpoch(),
                                                    followUp);
        };
        f.autosaveStep = [this]() -> QCoro::Task<> {
            // Counted on entry, so held and failing saves are included.
            ++draftSaves;
            if (failWith)
                failWith();
            if (!hold)
                co_return;
            held.push_back(std::make_shared<SharedPromise<void>>());
            // Taken into the frame before waiting, since held.back() may belong to a later save by
            // the time this one resumes.
            const SharedFuture<void> released = held.back()->future();
            co_await released;
        };
        functions = f;
        rebuild();
    }
    // The step over the functions as they are now (a test may add to them first).
    void rebuild() { step = std::make_unique<WorkbenchScriptStepController>(functions, command); }
    void setBusy(WorkbenchBusy busy) {
        // Only busy is set; copyWith carries the rest of the current state over.
        WorkbenchStateChanges changes;
        changes.busy = busy;
        controller.publish(controller.state().copyWith(changes));
    }
    const QString& lastSaved() const { return command->saveState()->lastSavedText(); }
};

using SaveResult = WorkbenchCommandResult<bool>;

} // namespace

class ScriptSaveTest : public QObject {
    Q_OBJECT

private slots:
    void theSameTextTwiceSendsOneDraftSave() {
        ScriptSaveHarness h;
        QCOMPARE(test::await(h.step->saveScript(QStringLiteral("第一场"))), SaveResult::applied(true));
        // Equal to the text last saved, so it reports success without another draft save.
        QCOMPARE(test::await(h.step->saveScript(QStringLiteral("第一场"))), SaveResult::applied(true));
        QCOMPARE(h.draftSaves, 1);
        QCOMPARE(h.controller.state().committedScriptText, QStringLiteral("第一场"));
    }

    void aBlankTextIsNeverSaved() {
        ScriptSaveHarness h;
        // Blank text is not an error: the save reports success, but nothing is sent and nothing is
        // recorded as saved.
        QCOMPARE(test::await(h.step->saveScript(QStringLiteral("  \n "))), SaveResult::applied(true));
        QCOMPARE(h.draftSaves, 0);
        QCOMPARE(h.lastSaved(), QString());
    }

    void withoutAProjectTheTextIsOnlyAdopted() {
        // There is no project to save into, so the text is recorded as saved without a draft save.
        ScriptSaveHarness h(std::nullopt);
        QCOMPARE(test::await(h.step->saveScript(QStringLiteral("草稿"))), SaveResult::applied(true));
        QCOMPARE(h.draftSaves, 0);
        QCOMPARE(h.lastSaved(), QStringLiteral("草稿"));
    }

    void aBusyStepRefusesTheSave() {
        ScriptSaveHarness h;
        // Work of another kind is enough to block the save; it need not be a script task.
        h.setBusy(WorkbenchBusy::assets);
        QCOMPARE(test::await(h.step->saveScript(QStringLiteral("x"))),
                 SaveResult::blocked(WorkbenchCommandReason::duplicate));
        QCOMPARE(h.draftSaves, 0);
    }

    // One loop at a time: a save asked for while one runs joins it, and the loop saves the newer text in a second
    // round.
    void editsDuringASaveAreSavedInASecondRound() {
        ScriptSaveHarness h;
        h.hold = true;
        auto first = test::startPending(h.step->saveScript(QStringLiteral("一")));
        // Waits until the first save is suspended inside autosaveStep, so that the next call
        // really arrives in the middle of it.
        QVERIFY(test::waitFor([&] { return h.held.size() == 1; }));
        QVERIFY(h.command->saveState()->isSaving());
        auto second = test::startPending(h.step->saveScript(QStringLiteral("一二")));
        // Gives a second draft save the chance to start, so the count below would show it if the
        // call did not join the running loop.
        test::processEvents();
        QCOMPARE(h.draftSaves, 1);
        // Ends round one. The loop finds the newer text and enters round two, which stops at the
        // second promise because hold is still set.
        h.held.at(0)->complete();
        QVERIFY(test::waitFor([&] { return h.held.size() == 2; }));
        QCOMPARE(h.draftSaves, 2);
        // Seen between the rounds: the text of round one is recorded, and the newer one not before
        // its own save has ended.
        QCOMPARE(h.lastSaved(), QStringLiteral("一"));
        h.held.at(1)->complete();
        QVERIFY(test::waitFor([&] { return first->done && second->done; }));
        // The newer save's ticket made the first one's result stale; the newer one reports the save.
        QCOMPARE(*first->value, SaveResult::stale());
        QCOMPARE(*second->value, SaveResult::applied(true));
        QCOMPARE(h.lastSaved(), QStringLiteral("一二"));
        QVERIFY(!h.command->saveState()->isSaving());
    }

    // A waiting autosave that a newer one replaced is not a failed save: the newer one carries the text.
    void aSupersededAutosaveIsNoFailure() {
        ScriptSaveHarness h;
        // This one exception counts as success: the text is recorded as saved and no notice
        // appears.
        h.failWith = [] { throw WorkbenchCommandSuperseded(); };
        QCOMPARE(test::await(h.step->saveScript(QStringLiteral("x"))), SaveResult::applied(true));
        QCOMPARE(h.lastSaved(), QStringLiteral("x"));
        QVERIFY(h.controller.state().notice.isEmpty());
    }

    void aFailedSaveKeepsTheTextUnsaved() {
        ScriptSaveHarness h;
        // Any ordinary error fails the save. The user sees the general notice, not the error's own
        // text, and the script still counts as changed, so it is not taken for saved later.
        h.failWith = [] { throw StateError(QStringLiteral("lane ended")); };
        QCOMPARE(test::await(h.step->saveScript(QStringLiteral("x"))),
                 SaveResult::failed(WorkbenchCommandReason::unknown, QStringLiteral("剧本保存失败，请重试")));
        QCOMPARE(h.controller.state().notice, QStringLiteral("剧本保存失败，请重试"));
        QVERIFY(h.command->saveState()->hasUnsavedChanges(h.controller.state()));
    }

    // Typing in the script editor sets the draft at once and saves 1.5 s after the last keystroke.
    void typingSavesOneAndAHalfSecondsAfterTheLastKey() {
        ScriptSaveHarness h;
        // Time moves only through advance(), so the test can stand 1 ms before the deadline.
        ManualClock clock;
        QStringList drafts;
        // The first saver just answers true. The second is the script's and goes through the step;
        // it answers true only for an applied save that carries true.
        auto edits =
            std::make_shared<WorkbenchPendingEdits>([](QString) -> QCoro::Task<bool> { co_return true; },
                                                    [&h](QString text) -> QCoro::Task<bool> {
                                                        const SaveResult result = co_await h.step->saveScript(text);
                                                        co_return result.isApplied() && result.value.value_or(false);
                                                    });
        WorkbenchDraftAutosave autosave([&drafts](WorkbenchDraftKind, const QString& text) { drafts << text; }, edits,
                                        clock);
        autosave.onScriptEdited(QStringLiteral("雨"));
        clock.advance(1000ms);
        // The second key comes at 1000 ms and restarts the wait, moving the save from 1500 ms to
        // 2500 ms.
        autosave.onScriptEdited(QStringLiteral("雨夜"));
        QCOMPARE(drafts, QStringList({QStringLiteral("雨"), QStringLiteral("雨夜")}));
        // Now at 2499 ms, well past the deadline of the first key and 1 ms short of the second's.
        clock.advance(1499ms);
        test::processEvents();
        QCOMPARE(h.draftSaves, 0);
        clock.advance(1ms);
        QVERIFY(test::waitFor([&] { return h.draftSaves == 1; }));
        // The draft save is counted when it starts, so the flush has to end before the saved texts
        // can be compared.
        QVERIFY(test::waitFor([&] { return !edits->isFlushing(); }));
        QCOMPARE(h.controller.state().committedScriptText, QStringLiteral("雨夜"));
        QCOMPARE(h.lastSaved(), QStringLiteral("雨夜"));
        // Ends the autosave while the clock and the list it was given are still alive.
        autosave.dispose();
    }

    // The generate action confirms its price as every paid command does: a held quote of this very request that is
    // fresh and affordable is taken as it is; a stale one is fetched again; a quote of another request counts as
    // none (fetched); not enough points send nothing. The pricing confirmation is the shipped one, its fetch fails.
    void theHeldQuoteIsConfirmedBeforeAnythingIsSent_data() {
        // 0 stands for no held quote. 2 equals the contextVersion set in the test, so 1 is a quote
        // for older settings.
        QTest::addColumn<int>("quotedVersion");
        QTest::addColumn<int>("expiresInSeconds");
        QTest::addColumn<bool>("enough");
        QTest::addColumn<int>("fetches");
        QTest::addColumn<QString>("message"); // empty: sent with the held token
        QTest::newRow("no held quote") << 0 << 3600 << true << 1 << "报价获取失败，请重试";
        QTest::newRow("a quote of older settings") << 1 << 3600 << true << 1 << "报价获取失败，请重试";
        QTest::newRow("a fresh quote of this request") << 2 << 3600 << true << 0 << "";
        // Not expired yet, but 30 s are too few to count as fresh. The message differs from that
        // of a missing quote, which shows that the quote was recognised and only needed renewing.
        QTest::newRow("one expiring in 30 s") << 2 << 30 << true << 1 << "报价更新失败，请重试";
        // The quote itself is good, so nothing is fetched; the missing points alone stop the run.
        QTest::newRow("one without enough points") << 2 << 3600 << false << 0 << "积分不足，请先充值";
    }
    void theHeldQuoteIsConfirmedBeforeAnythingIsSent() {
        QFETCH(int, quotedVersion);
        QFETCH(int, expiresInSeconds);
        QFETCH(bool, enough);
        QFETCH(int, fetches);
        QFETCH(QString, message);
        ScriptSaveHarness h;
        WorkbenchState state = h.controller.state();
        // The version the held quote's request is compared with; the rest of that request is the
        // same in all rows.
        state.contextVersion = 2;
        state.inputVersion = 1;
        state.projectContext = WorkbenchProjectContext{};
        h.controller.publish(state);
        QStringList tokens;
        auto port = std::make_shared<ScriptTaskPort>();
        // Notes the token and then refuses, so a run that gets this far ends failed, with the
        // token as proof that it was sent.
        port->submit = [&tokens](ScriptGenerationRequest request) -> QCoro::Task<ScriptGenerationTicket> {
            tokens << request.pointQuoteToken();
            throw ScriptTaskBusinessError(QStringLiteral("other"), QStringLiteral("refused"), Json::object());
            // Never reached, but the co_return makes this lambda a coroutine; the exception then
            // arrives through the task and not at the call.
            co_return ScriptGenerationTicket{};
        };
        WorkbenchScriptTaskGateway::Functions gateway;
        gateway.port = port;
        gateway.isProjectStillOpen = [](qint64) { return true; };
        h.functions.taskGateway = [gateway] { return WorkbenchScriptTaskGateway(gateway); };
        // A fixed time, used both for the expiry of the held quote and for the confirmation, so
        // the rows do not depend on the real clock.
        const TimePoint now(std::chrono::seconds(1'767'225'600));
        int fetched = 0;
        // Runs the real confirmation with a fetch that is counted and fails. The request is not
        // passed on to it, so a quote of another request has to be dropped by the step before this
        // call.
        h.functions.confirmPricing = [now, &fetched](PricingOperationRequest,
                                                     std::optional<PricingOperationSession> held,
                                                     WorkbenchOperation operation) {
            PricingSessionFetch fetch = [&fetched]() -> QCoro::Task<PricingOperationSession> {
                ++fetched;
                throw NetworkFailure(QStringLiteral("offline"));
                // Not reached either; it makes the fetch a coroutine, as in submit above.
                co_return PricingOperationSession(PricingOperationRequest(PricingTask::scriptGeneration, 5),
                                                  PricingQuote(), QString(), QString(), TimePoint());
            };
            return confirmAsCommand(std::move(operation), std::move(held), now, std::move(fetch));
        };
        h.rebuild();
        std::optional<PricingOperationSession> held;
        if (quotedVersion > 0) {
            PricingQuote quote;
            quote.task = quote.billingTask = PricingTask::scriptGeneration;
            quote.totalPointsText = quote.payablePointsText = QStringLiteral("20");
            quote.enough = enough;
            // Made by the step's own function from the same text and project, so the version alone
            // can tell it from the request being generated.
            held.emplace(WorkbenchScriptStepController::scriptCreationPricingRequest(
                             QStringLiteral("雨夜"), quotedVersion, 5, {}, std::nullopt),
                         quote, QStringLiteral("op-1"), QStringLiteral("pq-1"),
                         now + std::chrono::seconds(expiresInSeconds));
        }
        const WorkbenchCommandResult<> result =
            test::await(h.step->generate(QStringLiteral("雨夜"), held, QList<QVariantMap>{}));
        QCOMPARE(fetched, fetches);
        if (!message.isEmpty()) {
            QCOMPARE(result.message, std::optional(message));
            // A lack of points and a failed fetch may end differently; the message is what tells
            // the rows apart.
            QVERIFY(result.status == WorkbenchCommandStatus::blocked ||
                    result.status == WorkbenchCommandStatus::failed);
            QVERIFY(tokens.isEmpty());
            QCOMPARE(h.controller.state().notice, message);
            // The run gave the workbench free again, though it ended early.
            QCOMPARE(h.controller.state().busy, WorkbenchBusy::none);
            return;
        }
        // Sent exactly once, with the token of the held quote.
        QCOMPARE(tokens, QStringList{QStringLiteral("pq-1")});
        // Failed because the port refused the request, not because of the price.
        QCOMPARE(result.status, WorkbenchCommandStatus::failed);
        QCOMPARE(h.controller.state().busy, WorkbenchBusy::none);
    }

    // A blank idea without a script file is refused before anything is created or priced, in the user's words.
    void aBlankIdeaIsRefusedBeforeAnything_data() {
        QTest::addColumn<bool>("draft");
        QTest::newRow("draft") << true;
        QTest::newRow("saved project") << false;
    }
    void aBlankIdeaIsRefusedBeforeAnything() {
        QFETCH(bool, draft);
        ScriptSaveHarness h(draft ? std::nullopt : std::optional<qint64>(5));
        int created = 0;
        int priced = 0;
        // Counted because a draft would need a project before generating; the refusal must come
        // earlier than that.
        h.functions.createProject = [&created](WorkbenchStateTicket,
                                               WorkbenchFollowUp) -> QCoro::Task<std::optional<WorkbenchOperation>> {
            ++created;
            co_return std::nullopt;
        };
        h.functions.taskGateway = [] { return WorkbenchScriptTaskGateway(WorkbenchScriptTaskGateway::Functions()); };
        // If the blank check let the run through, both the count and the stale result would show
        // it.
        h.functions.confirmPricing =
            [&priced](PricingOperationRequest, std::optional<PricingOperationSession>,
                      WorkbenchOperation) -> QCoro::Task<WorkbenchCommandResult<PricingOperationAuthorization>> {
            ++priced;
            co_return WorkbenchCommandResult<PricingOperationAuthorization>::stale();
        };
        h.rebuild();
        const WorkbenchCommandResult<> result =
            test::await(h.step->generate(QStringLiteral("  \n "), std::nullopt, QList<QVariantMap>{}));
        QCOMPARE(result, WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::validation,
                                                           QStringLiteral("请先输入创意或上传剧本")));
        // The reason is published as a notice too, not only returned.
        QCOMPARE(h.controller.state().notice, QStringLiteral("请先输入创意或上传剧本"));
        QCOMPARE(created, 0);
        QCOMPARE(priced, 0);
    }

    // Polishing is refused for any text, but blank text is checked first and gets its own message.
    // guard also publishes its refusal, so the notice at the end is that of the second call.
    void polishIsNotOffered() {
        ScriptSaveHarness h;
        QCOMPARE(h.step->guard(QStringLiteral("有内容")),
                 WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::validation,
                                                   QStringLiteral("新版接口暂不支持剧本润色")));
        QCOMPARE(
            h.step->guard(QStringLiteral("  ")),
            WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::validation, QStringLiteral("请先输入剧本内容")));
        QCOMPARE(h.controller.state().notice, QStringLiteral("请先输入剧本内容"));
    }
};

MZ_TEST(ScriptSaveTest)
#include "ScriptSaveTest.moc"
