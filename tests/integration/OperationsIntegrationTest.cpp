#include "support/TestSupport.h"

#include "core/async/TimerSource.h"

#include "IntegrationSupport.h"
#include "StandinConsole.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"
#include "routes/BalanceRoutes.h"
#include "routes/PricingRoutes.h"

#include "features/workbench/operations/pricing/BalanceRepo.h"
#include "features/workbench/operations/pricing/PricingAuthorization.h"
#include "features/workbench/operations/pricing/WorkbenchV2QuoteApi.h"
#include "features/workbench/operations/tasks/WorkbenchAiTasksApi.h"

#include "core/async/ManualClock.h"
#include "core/network/ApiClient.h"
#include "core/network/CreateHttpClient.h"
#include "core/result/AppFailure.h"
#include "core/result/HttpError.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "features/account/session/AuthController.h"
#include "features/account/session/AuthRemoteDataSource.h"
#include "features/account/session/AuthSessionInterceptor.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/account/session/CachedUserStore.h"
#include "features/account/session/TokenRefreshClient.h"

#include <nlohmann/json.hpp>

#include <QTemporaryDir>

using namespace mz;
using namespace mz::test;

namespace {

using Json = nlohmann::ordered_json;

// The real API client (with its authentication stage) against the in-process stand-in, signed in.
struct OperationsStack : SignedInStandin {
    // Construction alone does not sign in: a test that skips this call sends no bearer and gets
    // 401. Call it before reading userId for balances or task submissions.
    qint64 signIn(const QString& phone = QStringLiteral("13800000301")) { return SignedInStandin::signIn(phone); }
    // Gives a new engine object on each call. Tests queue a script through one and submit through
    // another, so the scripts, tasks and poll counts have to live with the server and not in the
    // returned object.
    StandinTaskEngine tasks() { return StandinTaskEngine(server); }
};

const QString kQuotePath = QStringLiteral("/api/mobile/v2/pricing/quote");

// Project 7 and the script generation key must agree with quoteData(), since the client compares a
// reply's identity with its request. Only the idempotency key varies between calls.
WorkbenchV2QuoteRequest scriptQuoteRequest(const QString& key = QStringLiteral("idem-1")) {
    return WorkbenchV2QuoteRequest(key, WorkbenchV2PricingTaskKey::scriptGeneration, 7,
                                   Json{{"type", "script_create"}, {"projectContextVersion", 3}});
}

// A quote that matches scriptQuoteRequest() and passes every client check, so a test that changes
// one field knows that field caused the refusal. The expiry lies far ahead, in epoch seconds.
Json quoteData() {
    return Json{{"projectId", 7},
                {"pricingTaskKey", "script_gen"},
                {"contextVersion", 3},
                {"quantity", 1},
                {"totalPoints", 20},
                {"unitPoints", 20},
                {"groups", Json::array()},
                {"balance", 100},
                {"enough", true},
                {"canSubmit", true},
                {"pointQuoteToken", "pq-1"},
                {"pointQuoteExpiresAt", 4'000'000'000}};
}

// Awaits the task, drops its value and reports how it ended: the message of an invalid response,
// "http 401" style text for an HTTP error, or a fixed marker when nothing was thrown. Other
// exception types pass through to the caller.
template <class T> QString operationsFailureText(QCoro::Task<T> task) {
    try {
        await(std::move(task));
    } catch (const InvalidResponseFailure& failure) {
        return failure.message();
    } catch (const HttpError& error) {
        // An HttpError may carry no response, and then the text is "http 0".
        return QStringLiteral("http ") + QString::number(error.response() ? error.response()->statusCode : 0);
    }
    return QStringLiteral("<none>");
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name.
class OperationsIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void aQuoteIsPricedForTheSignedInAccount() {
        OperationsStack s;
        s.signIn();
        standinSetBalance(s.server, s.userId, 15);
        WorkbenchV2QuoteApi quotes(s.api);
        const WorkbenchV2Quote poor = await(quotes.fetchQuote(scriptQuoteRequest()));
        QCOMPARE(poor.balance, 15ll);
        QVERIFY(!poor.enough);
        // A balance of 15 still yields a valid quote, not an error, but one without a token, so
        // the token must be tested before it is dereferenced.
        QVERIFY(!poor.canSubmit && !poor.pointQuoteToken);

        standinSetBalance(s.server, s.userId, 500);
        // The request is kept in a variable because it is needed twice more: to compare the bytes
        // sent, and to build the session from the quote.
        const WorkbenchV2QuoteRequest request = scriptQuoteRequest(QStringLiteral("idem-2"));
        const WorkbenchV2Quote quote = await(quotes.fetchQuote(request));
        QCOMPARE(quote.projectId, 7ll);
        QCOMPARE(quote.contextVersion, 3ll);
        QVERIFY(quote.enough && quote.canSubmit);
        QVERIFY(standinIssuedQuote(s.server, s.userId, *quote.pointQuoteToken));
        const auto sent = s.server.requestLog().matching("POST", kQuotePath);
        // Compares the body byte for byte, so a change in field order or number format fails here
        // as well as a wrong value.
        QCOMPARE(sent.last().body, QByteArray::fromStdString(request.toWireJson().dump()));
        QVERIFY(sent.last().header("Authorization").startsWith("Bearer "));
        const PricingOperationSession session = quote.toSession(request);
        // The session's text form must leave out both the quote token and the idempotency key.
        QVERIFY(!session.toString().contains(*quote.pointQuoteToken));
        QVERIFY(!session.toString().contains(QStringLiteral("idem-2")));

        // The switches: a quote that cannot be submitted, and one that expires too soon to use.
        standinSetPricing(s.server, StandinPricingSettings{std::nullopt, 600, std::nullopt, false});
        // The balance is still 500 here, so the refusal comes from the pricing switch and not from
        // a lack of points.
        QVERIFY(!await(quotes.fetchQuote(scriptQuoteRequest())).canSubmit);
        StandinPricingSettings soon;
        // Expiry is in whole epoch seconds taken from the stack's own clock: a clock at 1000 gives
        // 1030. Using the system clock would break the comparison with s.clock.now() below.
        soon.expiresAt =
            std::chrono::duration_cast<std::chrono::seconds>(s.clock.now().time_since_epoch()).count() + 30;
        standinSetPricing(s.server, soon);
        const WorkbenchV2QuoteRequest closing = scriptQuoteRequest(QStringLiteral("idem-3"));
        const PricingOperationSession stale = await(quotes.fetchQuote(closing)).toSession(closing);
        // The quote still has 30 seconds to run, yet the default policy must already call it
        // stale.
        QVERIFY(isStale(PricingFreshnessPolicy(), stale, s.clock.now()));
    }

    void theRoutesRefuseARequestWithoutABearer() {
        OperationsStack s;
        // Submitted straight into the engine, so the task exists and the 401 below cannot stem
        // from an unknown id.
        const qint64 task = s.tasks().submit(StandinTaskSubmission{1, 7});
        WorkbenchV2QuoteApi quotes(s.api);
        QCOMPARE(operationsFailureText(quotes.fetchQuote(scriptQuoteRequest())), QStringLiteral("http 401"));
        BalanceRemoteDataSource balance(s.api);
        QCOMPARE(operationsFailureText(balance.getBalance()), QStringLiteral("http 401"));
        WorkbenchAiTasksApi tasks(s.api);
        QCOMPARE(operationsFailureText(tasks.fetchTask(task)), QStringLiteral("http 401"));
        QCOMPARE(operationsFailureText(tasks.listProjectTasks(7)), QStringLiteral("http 401"));
        // A refused request must not count as a poll, or it would move the task's script forward.
        QCOMPARE(s.tasks().pollCount(task), 0);
    }

    // An object patch is laid over quoteData() field by field; anything else replaces the whole
    // reply body. The second column is the text operationsFailureText() must give.
    void quoteReplyDefectsThroughTheStandin_data() {
        QTest::addColumn<QString>("patch");
        QTest::addColumn<QString>("message");
        QTest::newRow("valid") << "{}"
                               << "<none>";
        // This key is one the client knows, so it parses and fails only on comparison with the
        // request. The next row's key is not supported and fails at parsing, with a different
        // message.
        QTest::newRow("another key") << R"({"pricingTaskKey":"storyboard_gen"})"
                                     << "workbench V2 pricing quote identity does not match its request";
        QTest::newRow("unknown key") << R"({"pricingTaskKey":"video_gen"})"
                                     << "workbench V2 pricing quote returned unsupported pricingTaskKey video_gen";
        // The index in the message counts from zero: the empty object at 0 is passed over and the
        // number at 1 is reported.
        QTest::newRow("group") << R"({"groups":[{},2]})"
                               << "workbench V2 pricing quote groups[1] returned invalid object field group";
        QTest::newRow("expiry") << R"({"pointQuoteExpiresAt":"60"})"
                                << "workbench V2 pricing quote returned invalid positive integer pointQuoteExpiresAt";
        QTest::newRow("unit points") << R"({"unitPoints":2.5})"
                                     << "workbench V2 pricing quote returned invalid non-negative integer unitPoints";
        // An empty token is malformed, whereas the null in the next row reads as absent and fails
        // only because canSubmit is still true.
        QTest::newRow("token") << R"({"pointQuoteToken":""})"
                               << "workbench V2 pricing quote returned invalid optional string pointQuoteToken";
        QTest::newRow("credentials") << R"({"pointQuoteToken":null})"
                                     << "Submittable quote is missing credentials";
        QTest::newRow("envelope") << "[]"
                                  << "workbench V2 pricing quote returned a non-object envelope";
    }
    void quoteReplyDefectsThroughTheStandin() {
        QFETCH(QString, patch);
        QFETCH(QString, message);
        OperationsStack s;
        s.signIn();
        const Json changes = Json::parse(patch.toStdString());
        Json body;
        if (changes.is_object()) {
            Json data = quoteData();
            // Overwrites just the named fields: a patch of unitPoints to 2.5 leaves totalPoints at
            // 20.
            for (const auto& [k, v] : changes.items())
                data[k] = v;
            body = Json{{"code", 0}, {"message", ""}, {"data", data}};
        } else {
            body = changes;
        }
        // Has to be set before the fetch, as it replaces the body of the next reply to this method
        // and path.
        s.replaceNextBody("POST", kQuotePath, body);
        WorkbenchV2QuoteApi quotes(s.api);
        QCOMPARE(operationsFailureText(quotes.fetchQuote(scriptQuoteRequest())), message);
    }

    // A whole number is accepted as an integer, a real or text, while a fraction or a boolean is
    // refused.
    void theBalanceForms_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("integer") << "120"
                                 << "120";
        QTest::newRow("whole real") << "120.0"
                                    << "120";
        QTest::newRow("text") << R"("120")"
                              << "120";
        QTest::newRow("fraction") << "12.5"
                                  << "Balance GET returned an invalid balance";
        QTest::newRow("boolean") << "false"
                                 << "Balance GET returned an invalid balance";
    }
    void theBalanceForms() {
        QFETCH(QString, value);
        QFETCH(QString, outcome);
        OperationsStack s;
        s.signIn();
        // Parsing the column keeps the JSON type, so 120.0 reaches the server as a real and the
        // quoted 120 as a string.
        standinSetBalance(s.server, s.userId, Json::parse(value.toStdString()));
        BalanceRemoteDataSource remote(s.api);
        try {
            // Both branches compare with the same column. If a row that expects a refusal
            // succeeded, its number would differ from the message and the test would fail.
            QCOMPARE(QString::number(await(remote.getBalance())), outcome);
        } catch (const InvalidResponseFailure& failure) {
            QCOMPARE(failure.message(), outcome);
        }
        // The repo returns the same failure as a Result instead of throwing, and its user message
        // is a general one that hides the parsing detail.
        BalanceRepo repo(std::make_shared<BalanceRemoteDataSource>(s.api));
        const Result<qint64> result = await(repo.getBalance());
        QCOMPARE(result.isSuccess(), outcome == QStringLiteral("120"));
        if (result.isFailure())
            QCOMPARE(result.failure().userMessage(), QStringLiteral("发生异常，请稍后重试"));
    }

    // One step per poll: a stuck task is still running after 16 polls with rising progress; a malformed record
    // is refused; a scripted success ends.
    void tasksAdvanceOnePollAtATime() {
        OperationsStack s;
        s.signIn();
        WorkbenchAiTasksApi api(s.api);
        const qint64 stuck = [&] {
            // Queued before the submission, because the next submitted task takes the script.
            s.tasks().queueScript(StandinTaskScript::stuckRunning());
            return s.tasks().submit(StandinTaskSubmission{s.userId, 7});
        }();
        // Starting at -1 lets a first progress of 0 pass; later polls may repeat a value but not
        // fall.
        int last = -1;
        for (int poll = 1; poll <= 16; ++poll) {
            const WorkbenchV2AiTask task = await(api.fetchTask(stuck));
            QCOMPARE(task.taskStatus, WorkbenchTaskStatus::running);
            QVERIFY(task.progress >= last);
            last = task.progress;
        }
        QVERIFY(last > 0 && last < 100);
        QCOMPARE(s.tasks().pollCount(stuck), 16);

        s.tasks().queueScript(StandinTaskScript::malformedProgress());
        const qint64 malformed = s.tasks().submit(StandinTaskSubmission{s.userId, 7});
        // The first poll of this script is well formed and the second is not, so the refusal is
        // shown on a task already seen running.
        QCOMPARE(await(api.fetchTask(malformed)).taskStatus, WorkbenchTaskStatus::running);
        QCOMPARE(operationsFailureText(api.fetchTask(malformed)),
                 QStringLiteral("workbench task returned invalid progress"));

        StandinTaskSubmission script{s.userId, 7};
        script.quotedCredits = 20;
        // One running poll, then success with 44 as the result id. The snapshot source makes the
        // first poll and the API the second; both advance the same task on the server.
        s.tasks().queueScript(StandinTaskScript::success(1, 44));
        const qint64 done = s.tasks().submit(script);
        WorkbenchTaskSnapshotSource snapshots(std::make_shared<WorkbenchAiTasksApi>(s.api));
        QCOMPARE(await(snapshots.fetchSnapshot(done)).status, SupervisedTaskStatus::running);
        const WorkbenchV2AiTask finished = await(api.fetchTask(done));
        QCOMPARE(finished.taskStatus, WorkbenchTaskStatus::success);
        QCOMPARE(finished.creditStatus, WorkbenchTaskCreditStatus::charged);
        // The charge equals the 20 credits quoted at submission.
        QCOMPARE(finished.chargedCredits, 20ll);
        QCOMPARE(*finished.resultScriptCopyId, 44ll);
        QVERIFY(finished.finishedAt);

        // With zero running polls the first fetch already returns the failure.
        s.tasks().queueScript(StandinTaskScript::failure(QStringLiteral("bad"), QStringLiteral("生成失败"), 0));
        const qint64 failed = s.tasks().submit(StandinTaskSubmission{s.userId, 7});
        const SupervisedTask failure = await(snapshots.fetchSnapshot(failed));
        QCOMPARE(failure.status, SupervisedTaskStatus::failure);
        QCOMPARE(*failure.message, QStringLiteral("生成失败"));
    }

    // The mended check: a reply that names another task is never taken for the one asked for.
    void aRecordOfAnotherTaskIsRefused() {
        OperationsStack s;
        s.signIn();
        const qint64 mine = s.tasks().submit(StandinTaskSubmission{s.userId, 7});
        StandinTaskScript wrong;
        wrong.steps << StandinTaskStep{Json{{"taskId", mine + 1000}, {"taskStatus", "running"}, {"progress", 10}}};
        // Set after submission, unlike a queued script, because the wrong record is built from the
        // task's own id: task 5 would answer as 1005.
        s.tasks().setScript(mine, wrong);
        WorkbenchAiTasksApi api(s.api);
        QCOMPARE(operationsFailureText(api.fetchTask(mine)),
                 QStringLiteral("workbench task returned another task's record"));
    }

    void anotherAccountsTaskIsNotFound() {
        OperationsStack s;
        s.signIn();
        const qint64 theirs = s.tasks().submit(StandinTaskSubmission{s.userId + 1000, 7});
        WorkbenchAiTasksApi api(s.api);
        // Another account's task answers 404, as if it did not exist, and the project list below
        // is empty instead of failing.
        QCOMPARE(operationsFailureText(api.fetchTask(theirs)), QStringLiteral("http 404"));
        QVERIFY(await(api.listProjectTasks(7)).isEmpty());
    }

    void projectListsAreDeduplicatedAndRefuseOtherProjects() {
        OperationsStack s;
        s.signIn();
        const qint64 a = s.tasks().submit(StandinTaskSubmission{s.userId, 7});
        const qint64 b = s.tasks().submit(StandinTaskSubmission{s.userId, 7});
        s.tasks().submit(StandinTaskSubmission{s.userId, 8});
        s.tasks().queueScript(StandinTaskScript::success(0));
        const qint64 ended = s.tasks().submit(StandinTaskSubmission{s.userId, 7});
        // Scripts move on only when polled, so this fetch brings the task to its success and takes
        // it out of the open list.
        await(WorkbenchAiTasksApi(s.api).fetchTask(ended));
        WorkbenchAiTasksApi api(s.api);
        const QList<WorkbenchV2AiTask> open = await(api.listProjectTasks(7));
        // Of four submissions, the one in project 8 and the finished one drop out; the other two
        // keep their submission order.
        QCOMPARE(open.size(), 2);
        QCOMPARE(open[0].taskId, a);
        QCOMPARE(open[1].taskId, b);
        const auto sent =
            s.server.requestLog().matching("GET", QStringLiteral("/api/mobile/v2/workbench/projects/7/ai-tasks"));
        // Fully decoded, so the comparison holds whether or not the comma was percent-encoded.
        QCOMPARE(sent.last().query.queryItemValue(QStringLiteral("status"), QUrl::FullyDecoded),
                 QStringLiteral("queued,running"));

        const Json first = *s.tasks().peekTask(s.userId, a);
        Json changed = first;
        // Same task id with a different stage, which shows below which of two copies is kept: the
        // first, still "queued".
        changed["stage"] = "later copy";
        const QString listPath = QStringLiteral("/api/mobile/v2/workbench/projects/7/ai-tasks");
        s.replaceNextBody("GET", listPath,
                          Json{{"code", 0}, {"message", ""}, {"data", {{"list", Json::array({first, changed})}}}});
        const QList<WorkbenchV2AiTask> once = await(api.listProjectTasks(7));
        QCOMPARE(once.size(), 1);
        QCOMPARE(once[0].stage, QStringLiteral("queued"));

        Json foreign = first;
        // A new id keeps this record from being a duplicate of the first, leaving the project as
        // the reason for refusal. One foreign record fails the whole list, the valid entry
        // included.
        foreign["taskId"] = 999;
        foreign["projectId"] = 8;
        s.replaceNextBody("GET", listPath,
                          Json{{"code", 0}, {"message", ""}, {"data", {{"list", Json::array({first, foreign})}}}});
        QCOMPARE(operationsFailureText(api.listProjectTasks(7)),
                 QStringLiteral("workbench project tasks returned a task for another project"));
        s.replaceNextBody("GET", listPath,
                          Json{{"code", 0}, {"message", ""}, {"data", {{"list", Json::array({first, 5})}}}});
        QCOMPARE(operationsFailureText(api.listProjectTasks(7)),
                 QStringLiteral("workbench project tasks[1] returned invalid object field task"));
    }
};

MZ_TEST(OperationsIntegrationTest)
#include "OperationsIntegrationTest.moc"
