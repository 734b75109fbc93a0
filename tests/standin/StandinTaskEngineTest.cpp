// The stand-in's AI tasks as the client reads them over HTTP: a task scripted to stay running for N polls answers
// "running" for exactly those polls, then its end; a script generation follows the settings' running polls.
#include "support/TestSupport.h"

#include "StandinServer.h"
#include "StandinTaskEngine.h"
#include "core/async/TimerSource.h"
#include "core/network/HttpClient.h"
#include "routes/AuthRefreshRoutes.h"
#include "routes/BalanceRoutes.h"

#include <nlohmann/json.hpp>

using namespace mz;

namespace {

// Each call is one poll: the engine counts this GET, so an extra call just to look would use up
// one of the scripted running answers.
QString statusOfPoll(HttpClient& client, qint64 taskId, const QString& bearer) {
    auto request = HttpRequest::make("GET", QStringLiteral("/api/mobile/v2/workbench/ai-tasks/%1").arg(taskId));
    request->setHeader("Authorization", bearer.toUtf8());
    const HttpResponse response = test::await(client.fetch(request));
    return QString::fromStdString(response.json()["data"]["taskStatus"].get<std::string>());
}

} // namespace

class StandinTaskEngineTest : public QObject {
    Q_OBJECT

private slots:
    void aTaskStaysRunningForItsScriptedPolls_data() {
        QTest::addColumn<int>("polls");
        QTest::newRow("none") << 0;
        QTest::newRow("three") << 3;
        QTest::newRow("past the client's fifteen") << 17;
    }
    void aTaskStaysRunningForItsScriptedPolls() {
        QFETCH(int, polls);
        StandinServer server{TimerSource::system()};
        QVERIFY(server.listen());
        HttpClientOptions options;
        options.baseUrl = server.baseUrl();
        options.timers = &TimerSource::system();
        const auto client = HttpClient::create(options);
        server.store()
            .table("auth_users")
            .push_back({{"id", 7},
                        {"username", "用户0007"},
                        {"mobile", "13800000007"},
                        {"email", nullptr},
                        {"cancelled", false}});
        const QString bearer = QStringLiteral("Bearer ") + standinIssueTokens(server, 7).accessToken;

        StandinTaskEngine engine(server);
        // Queued before submit, so that the script is there for the task submit creates.
        engine.queueScript(StandinTaskScript::success(polls));
        StandinTaskSubmission submission;
        // The user whose token the polls carry.
        submission.userId = 7;
        submission.projectId = 5;
        const qint64 taskId = engine.submit(submission);
        // With 0 polls the loop is skipped and the first GET already answers success; with 3, the
        // first three answer running and the fourth success.
        for (int i = 0; i < polls; ++i)
            QCOMPARE(statusOfPoll(*client, taskId, bearer), QStringLiteral("running"));
        QCOMPARE(statusOfPoll(*client, taskId, bearer), QStringLiteral("success"));
        // A finished task keeps its end status when it is polled again.
        QCOMPARE(statusOfPoll(*client, taskId, bearer), QStringLiteral("success"));
        // Polls after the end count too: 3 running answers and 2 success answers make 5.
        QCOMPARE(engine.pollCount(taskId), polls + 2);
    }

    void theQuotedPointsAreFrozenAtSubmissionAndGivenBackOnlyWhenReleased_data() {
        // Picks the script: 0 succeeds after one running poll, 1 fails, 2 is cancelled.
        QTest::addColumn<int>("end");
        QTest::addColumn<qint64>("balanceAtTheEnd");
        // 1000 less the quoted 30 stays 970; the other two ends return the 30.
        QTest::newRow("success keeps them") << 0 << qint64(970);
        QTest::newRow("failure gives them back") << 1 << qint64(1000);
        QTest::newRow("cancellation gives them back") << 2 << qint64(1000);
    }
    void theQuotedPointsAreFrozenAtSubmissionAndGivenBackOnlyWhenReleased() {
        QFETCH(int, end);
        QFETCH(qint64, balanceAtTheEnd);
        // This test polls the engine directly, so the server neither listens nor needs a signed-in
        // account.
        StandinServer server{TimerSource::system()};
        StandinTaskEngine engine(server);
        // Set before submit, which takes the quoted points out of this balance.
        standinSetBalance(server, 7, 1000);
        engine.queueScript(end == 0   ? StandinTaskScript::success(1)
                           : end == 1 ? StandinTaskScript::failure()
                                      : StandinTaskScript::cancelled());
        StandinTaskSubmission submission;
        submission.userId = 7;
        submission.projectId = 5;
        submission.quotedCredits = 30;
        const qint64 taskId = engine.submit(submission);
        // Checked before the first poll, so the drop from 1000 to 970 can only come from the
        // submission.
        QCOMPARE(standinBalance(server, 7), qint64(970));
        // More polls than success(1) needs, as it ends on the second. Polling past the end must
        // leave the balance alone: points given back twice would show as 1030.
        for (int i = 0; i < 4; ++i)
            engine.pollTask(7, taskId);
        QCOMPARE(standinBalance(server, 7), balanceAtTheEnd);
    }
};

MZ_TEST(StandinTaskEngineTest)
#include "StandinTaskEngineTest.moc"
