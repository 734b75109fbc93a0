// The stand-in's rules for paid work, over real HTTP: a quote's idempotency key answers the same quote, a
// point-quote token buys one generation before its expiry and only while it is affordable, the same client
// mutation id answers the same task, and a copy is generated once at a time; every paid route answers a key it
// accepted with its first reply, also after the reply to it was lost.
#include "core/async/ManualClock.h"
#include "core/async/TimerSource.h"
#include "support/TestSupport.h"

#include "StandinServer.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"
#include "core/network/HttpClient.h"
#include "routes/AssetRoutes.h"
#include "routes/AuthRefreshRoutes.h"
#include "routes/BalanceRoutes.h"
#include "routes/PricingRoutes.h"
#include "routes/ScriptCopyRoutes.h"
#include "routes/TaskSubmissionRoutes.h"

#include <nlohmann/json.hpp>

#include <QDateTime>

using namespace mz;
using Json = nlohmann::ordered_json;

namespace {

struct Reply {
    int status = 0;
    Json body;
    // "0" on success, the business code of a business failure, else the envelope's code, as text.
    QString code() const {
        if (!body.is_object() || !body.contains("code") || !body["code"].is_number_integer())
            return {};
        const qint64 c = body["code"].get<qint64>();
        if (c == 1 && data().is_object() && data().contains("businessCode"))
            return QString::fromStdString(data()["businessCode"].get<std::string>());
        return QString::number(c);
    }
    const Json& data() const { return body["data"]; }
};

class Rig {
public:
    StandinServer server{TimerSource::system()};
    std::shared_ptr<HttpClient> client;
    QByteArray bearer;
    qint64 userId = 31;
    qint64 projectId = 0;

    Rig() {
        if (!server.listen())
            throw std::runtime_error("stand-in did not start");
        HttpClientOptions options;
        options.baseUrl = server.baseUrl();
        options.timers = &TimerSource::system();
        client = HttpClient::create(options);
        server.store()
            .table("auth_users")
            .push_back({{"id", userId},
                        {"username", "用户0031"},
                        {"mobile", "13800000031"},
                        {"email", nullptr},
                        {"cancelled", false}});
        bearer = "Bearer " + standinIssueTokens(server, userId).accessToken.toUtf8();
        projectId = StandinWorkbench(server.store())
                        .createProject(userId, QStringLiteral("home_start"), QString(), Json(nullptr))["projectId"]
                        .get<qint64>();
        standinSetBalance(server, userId, 1000);
    }
    ~Rig() { client.reset(); }

    Reply post(const QString& path, Json body) {
        auto request = HttpRequest::make("POST", path);
        request->jsonBody = std::make_shared<const Json>(std::move(body));
        request->setHeader("Authorization", bearer);
        HttpResponse response;
        try {
            response = test::await(client->fetch(request));
        } catch (const HttpError& error) {
            if (!error.response())
                throw;
            response = *error.response();
        }
        return {response.statusCode, response.json()};
    }

    Json quoteBody(const QString& key) const {
        return Json{{"projectId", projectId},
                    {"pricingTaskKey", "script_gen"},
                    {"scope",
                     {{"type", "script_create"},
                      {"projectContextVersion", 1},
                      {"sourceType", "idea"},
                      {"uploadFileId", nullptr},
                      {"referencedAssets", Json::array()}}},
                    {"idempotencyKey", key.toStdString()}};
    }
    Reply quote(const QString& key) { return post(QStringLiteral("/api/mobile/v2/pricing/quote"), quoteBody(key)); }
    QString tokenOf(const Reply& reply) const {
        const Json& token = reply.data()["pointQuoteToken"];
        return token.is_string() ? QString::fromStdString(token.get<std::string>()) : QString();
    }

    Reply generate(const QString& token, const QString& mutationId) {
        return post(QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/generate").arg(projectId),
                    Json{{"taskMode", "create"},
                         {"ideaText", "雾港的灯塔"},
                         {"referencedAssets", Json::array()},
                         {"projectContextVersion", 1},
                         {"pointQuoteToken", token.toStdString()},
                         {"clientMutationId", mutationId.toStdString()}});
    }
    int generations() { return int(server.store().table("script_generations").size()); }
    // A paid task of the project bought with `token` under `key`.
    Reply submit(const QString& key, const QString& token, const QString& taskType = QStringLiteral("script_gen")) {
        return post(QStringLiteral("/api/mobile/v2/workbench/projects/%1/ai-tasks/submit").arg(projectId),
                    Json{{"taskType", taskType.toStdString()},
                         {"idempotencyKey", key.toStdString()},
                         {"pointQuoteToken", token.toStdString()}});
    }
    QString submitPath() const {
        return QStringLiteral("/api/mobile/v2/workbench/projects/%1/ai-tasks/submit").arg(projectId);
    }
    int submitted() { return int(standinTaskSubmissions(server).size()); }
    // Lets the running task of a generation end (success after its running polls).
    void finish(qint64 taskId) {
        for (int i = 0; i < 10; ++i)
            StandinTaskEngine(server).pollTask(userId, taskId);
    }
};

} // namespace

class StandinPaidRulesTest : public QObject {
    Q_OBJECT

private slots:
    // The same key answers the quote (and token) it was first given; the same key for another request is refused;
    // a new key is a new quote.
    void aQuoteKeyAnswersTheSameQuote() {
        Rig rig;
        const Reply first = rig.quote(QStringLiteral("key-1"));
        QCOMPARE(first.code(), QStringLiteral("0"));
        const Reply again = rig.quote(QStringLiteral("key-1"));
        QCOMPARE(rig.tokenOf(again), rig.tokenOf(first));
        QVERIFY(!rig.tokenOf(first).isEmpty());
        Json other = rig.quoteBody(QStringLiteral("key-1"));
        other["pricingTaskKey"] = "storyboard_gen";
        const Reply conflicting = rig.post(QStringLiteral("/api/mobile/v2/pricing/quote"), other);
        QCOMPARE(conflicting.status, 409);
        QCOMPARE(conflicting.code(), QStringLiteral("idempotency_key_reused"));
        QVERIFY(rig.tokenOf(rig.quote(QStringLiteral("key-2"))) != rig.tokenOf(first));
    }

    // The same client mutation id answers the task it started; a token buys one generation only.
    void aTokenBuysOneGenerationAndTheSameIdTheSameTask() {
        Rig rig;
        const QString token = rig.tokenOf(rig.quote(QStringLiteral("key-1")));
        const Reply first = rig.generate(token, QStringLiteral("key-1"));
        QCOMPARE(first.code(), QStringLiteral("0"));
        const Reply repeated = rig.generate(token, QStringLiteral("key-1"));
        QCOMPARE(repeated.code(), QStringLiteral("0"));
        QVERIFY(repeated.data()["taskId"] == first.data()["taskId"]);
        QCOMPARE(rig.generations(), 1);
        rig.finish(first.data()["taskId"].get<qint64>());
        const Reply reused = rig.generate(token, QStringLiteral("op-2"));
        QCOMPARE(reused.code(), QStringLiteral("POINT_QUOTE_STALE"));
        QCOMPARE(rig.generations(), 1);
        // A fresh quote buys the next one.
        const Reply next = rig.generate(rig.tokenOf(rig.quote(QStringLiteral("key-2"))), QStringLiteral("key-2"));
        QCOMPARE(next.code(), QStringLiteral("0"));
        QCOMPARE(rig.generations(), 2);
    }

    // A paid task submitted with a quote: the same key again answers the same task (one task for the token), and
    // an expired token buys none.
    void aSubmittedTaskIsBoughtOnceByItsToken() {
        Rig rig;
        const QString path = QStringLiteral("/api/mobile/v2/workbench/projects/%1/ai-tasks/submit").arg(rig.projectId);
        const auto submit = [&](const QString& key, const QString& token) {
            return rig.post(path, Json{{"taskType", "script_gen"},
                                       {"idempotencyKey", key.toStdString()},
                                       {"pointQuoteToken", token.toStdString()}});
        };
        const QString token = rig.tokenOf(rig.quote(QStringLiteral("key-1")));
        const Reply first = submit(QStringLiteral("key-1"), token);
        QCOMPARE(first.code(), QStringLiteral("0"));
        const Reply again = submit(QStringLiteral("key-1"), token);
        QCOMPARE(again.code(), QStringLiteral("0"));
        QVERIFY(again.data()["taskId"] == first.data()["taskId"]);
        QCOMPARE(int(standinTaskSubmissions(rig.server).size()), 1);

        StandinPricingSettings pricing;
        pricing.now = QDateTime::currentSecsSinceEpoch();
        pricing.expiresInSeconds = 60;
        standinSetPricing(rig.server, pricing);
        const QString expiring = rig.tokenOf(rig.quote(QStringLiteral("key-2")));
        pricing.now = *pricing.now + 60;
        standinSetPricing(rig.server, pricing);
        QCOMPARE(submit(QStringLiteral("key-2"), expiring).code(), QStringLiteral("POINT_QUOTE_STALE"));
        QCOMPARE(int(standinTaskSubmissions(rig.server).size()), 1);
    }

    // A token past its expiry buys nothing.
    void anExpiredTokenIsRefused() {
        Rig rig;
        StandinPricingSettings pricing;
        pricing.now = QDateTime::currentSecsSinceEpoch();
        pricing.expiresInSeconds = 60;
        standinSetPricing(rig.server, pricing);
        const QString token = rig.tokenOf(rig.quote(QStringLiteral("key-1")));
        pricing.now = *pricing.now + 60;
        standinSetPricing(rig.server, pricing);
        QCOMPARE(rig.generate(token, QStringLiteral("key-1")).code(), QStringLiteral("POINT_QUOTE_STALE"));
        pricing.now = *pricing.now - 1;
        standinSetPricing(rig.server, pricing);
        QCOMPARE(rig.generate(token, QStringLiteral("key-1")).code(), QStringLiteral("0"));
    }

    // A quote that said "not enough", or a balance that no longer covers it, buys nothing.
    void aTokenWithoutEnoughPointsIsRefused_data() {
        QTest::addColumn<bool>("quotedShort");
        QTest::newRow("quoted not enough") << true;
        QTest::newRow("balance spent since") << false;
    }
    void aTokenWithoutEnoughPointsIsRefused() {
        QFETCH(bool, quotedShort);
        Rig rig;
        StandinPricingSettings pricing;
        if (quotedShort) {
            pricing.enough = false;
            pricing.canSubmit = true;
        }
        standinSetPricing(rig.server, pricing);
        const Reply quote = rig.quote(QStringLiteral("key-1"));
        QCOMPARE(quote.data()["enough"].get<bool>(), !quotedShort);
        if (!quotedShort)
            standinSetBalance(rig.server, rig.userId, 5);
        const Reply refused = rig.generate(rig.tokenOf(quote), QStringLiteral("key-1"));
        QCOMPARE(refused.code(), QStringLiteral("POINTS_INSUFFICIENT"));
        QCOMPARE(rig.generations(), 0);
    }

    // While a generation of the project's first copy runs, a second one (another id, another token) is answered
    // with the running task and spends nothing; once it ended a new one starts.
    void aSecondGenerationWhileOneRunsIsAnsweredWithTheRunningTask() {
        Rig rig;
        const Reply first = rig.generate(rig.tokenOf(rig.quote(QStringLiteral("key-1"))), QStringLiteral("key-1"));
        QCOMPARE(first.code(), QStringLiteral("0"));
        const QString second = rig.tokenOf(rig.quote(QStringLiteral("key-2")));
        const Reply running = rig.generate(second, QStringLiteral("key-2"));
        QCOMPARE(running.code(), QStringLiteral("task_running"));
        QVERIFY(running.data()["taskId"] == first.data()["taskId"]);
        QVERIFY(running.data()["pendingCopyId"] == first.data()["pendingCopyId"]);
        QCOMPARE(rig.generations(), 1);
        rig.finish(first.data()["taskId"].get<qint64>());
        QCOMPARE(rig.generate(second, QStringLiteral("key-2")).code(), QStringLiteral("0"));
        QCOMPARE(rig.generations(), 2);
    }

    // While a generation of one image slot of an asset runs, a second one of the same slot (another key, another
    // token) is refused with its business code and buys nothing; another slot of the asset is its own generation,
    // and once the first ended the refused token buys the slot's next image.
    void aSecondGenerationOfARunningSlotIsRefused() {
        Rig rig;
        StandinWorkbench workbench(rig.server.store());
        const qint64 projectId = workbench.seedAssetsStepProjectFor(rig.userId, QStringLiteral("灯塔"));
        const qint64 copyId = (*workbench.project(projectId))["currentScriptCopyId"].get<qint64>();
        const qint64 assetId = (*workbench.copy(projectId, copyId))["scriptData"]["people"][0]["assetId"].get<qint64>();
        StandinAssetImageSettings images;
        images.runningPolls = 2;
        standinSetAssetImages(rig.server, images);
        const auto quote = [&](const QString& key) {
            return rig.tokenOf(rig.post(QStringLiteral("/api/mobile/v2/pricing/quote"),
                                        Json{{"projectId", projectId},
                                             {"pricingTaskKey", "role_gen"},
                                             {"scope", {{"type", "asset_image_single"}}},
                                             {"idempotencyKey", key.toStdString()}}));
        };
        const auto generate = [&](const QString& slotType, const QString& key) {
            Json& copy = *workbench.copy(projectId, copyId);
            return rig.post(QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/%2/assets/%3"
                                           "/image-slots/generate")
                                .arg(projectId)
                                .arg(copyId)
                                .arg(assetId),
                            Json{{"slotType", slotType.toStdString()},
                                 {"expectedVersion", copy["scriptVersion"]},
                                 {"expectedAssetVersion", copy["scriptData"]["people"][0]["assetVersion"]},
                                 {"pointQuoteToken", quote(key).toStdString()},
                                 {"clientMutationId", key.toStdString()}});
        };
        const auto tasks = [&] { return int(rig.server.store().table("asset_image_generations").size()); };

        const Reply first = generate(QStringLiteral("main"), QStringLiteral("key-1"));
        QCOMPARE(first.code(), QStringLiteral("0"));
        const qint64 balance = standinBalance(rig.server, rig.userId);
        const Reply refused = generate(QStringLiteral("main"), QStringLiteral("key-2"));
        QCOMPARE(refused.code(), QStringLiteral("asset_generation_running"));
        QCOMPARE(QString::fromStdString(refused.body["message"].get<std::string>()),
                 QStringLiteral("该图位正在生成中，请稍后查看"));
        QCOMPARE(tasks(), 1);
        QCOMPARE(standinBalance(rig.server, rig.userId), balance);

        QCOMPARE(generate(QStringLiteral("three_view"), QStringLiteral("key-3")).code(), QStringLiteral("0"));
        QCOMPARE(tasks(), 2);

        rig.finish(first.data()["taskId"].get<qint64>());
        standinSettleAssetImages(rig.server.store(), projectId);
        QCOMPARE(generate(QStringLiteral("main"), QStringLiteral("key-2")).code(), QStringLiteral("0"));
        QCOMPARE(tasks(), 3);
    }

    // Every paid route answers a key it accepted with its first reply, whatever comes between: a reused key with
    // other parameters is refused and charges nothing, and a refused submission is not remembered.
    void aPaidKeyAnswersItsFirstReply_data() {
        QTest::addColumn<QString>("secondTaskType");
        QTest::addColumn<QString>("secondCode");
        QTest::addColumn<bool>("sameTask");
        QTest::newRow("same parameters") << QStringLiteral("script_gen") << QStringLiteral("0") << true;
        QTest::newRow("other parameters")
            << QStringLiteral("storyboard_gen") << QStringLiteral("idempotency_key_reused") << false;
    }
    void aPaidKeyAnswersItsFirstReply() {
        QFETCH(QString, secondTaskType);
        QFETCH(QString, secondCode);
        QFETCH(bool, sameTask);
        Rig rig;
        const QString token = rig.tokenOf(rig.quote(QStringLiteral("key-1")));
        const Reply first = rig.submit(QStringLiteral("key-1"), token);
        QCOMPARE(first.code(), QStringLiteral("0"));
        const qint64 balance = standinBalance(rig.server, rig.userId);
        const Reply second = rig.submit(QStringLiteral("key-1"), token, secondTaskType);
        QCOMPARE(second.code(), secondCode);
        QCOMPARE(second.data().value("taskId", Json()) == first.data()["taskId"], sameTask);
        QCOMPARE(rig.submitted(), 1);
        QCOMPARE(standinBalance(rig.server, rig.userId), balance);
    }

    void aRefusedSubmissionIsNotRemembered() {
        Rig rig;
        const QString token = rig.tokenOf(rig.quote(QStringLiteral("key-1")));
        standinSetBalance(rig.server, rig.userId, 0);
        QCOMPARE(rig.submit(QStringLiteral("key-1"), token).code(), QStringLiteral("POINTS_INSUFFICIENT"));
        standinSetBalance(rig.server, rig.userId, 1000);
        QCOMPARE(rig.submit(QStringLiteral("key-1"), token).code(), QStringLiteral("0"));
        QCOMPARE(rig.submitted(), 1);
    }

    // A submission names the quote it spends by the quote's own key: another id buys nothing with the token.
    void aTokenIsSpentOnlyUnderItsQuoteKey() {
        Rig rig;
        const QString token = rig.tokenOf(rig.quote(QStringLiteral("key-1")));
        QCOMPARE(rig.generate(token, QStringLiteral("op-1")).code(), QStringLiteral("POINT_QUOTE_STALE"));
        QCOMPARE(rig.generations(), 0);
        QCOMPARE(rig.generate(token, QStringLiteral("key-1")).code(), QStringLiteral("0"));
    }

    void aDroppedReplyWasStillProcessed_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("connection closed") << 0;
        QTest::newRow("bad gateway") << 502;
        QTest::newRow("gateway time-out") << 504;
    }
    // A reply dropped after the route ran (the connection closed, or a gateway answered in its place): the request
    // was processed (one task, the token spent), its answer never arrived, and the same submission again answers
    // that task.
    void aDroppedReplyWasStillProcessed() {
        QFETCH(int, status);
        Rig rig;
        const QString token = rig.tokenOf(rig.quote(QStringLiteral("key-1")));
        StandinFault fault;
        fault.dropReply = status == 0;
        fault.status = status;
        fault.routeFirst = true;
        // Twice: the transport sends a POST again once when the connection closes before any byte of the answer.
        rig.server.faults().push("POST", rig.submitPath(), fault, status == 0 ? 2 : 1);
        // Either no answer at all or the gateway's status.
        int answered = -1;
        try {
            answered = rig.submit(QStringLiteral("key-1"), token).status;
        } catch (const HttpError&) {
            answered = 0;
        }
        QCOMPARE(answered, status);
        QCOMPARE(rig.submitted(), 1);
        const Reply again = rig.submit(QStringLiteral("key-1"), token);
        QCOMPARE(again.code(), QStringLiteral("0"));
        QVERIFY(again.data()["taskId"] == standinTaskSubmissions(rig.server)[0]["taskId"]);
        QCOMPARE(rig.submitted(), 1);
    }

    // Quotes are issued and expire on the server's clock when one is given.
    void aQuoteExpiresOnTheServersClock() {
        Rig rig;
        ManualClock clock;
        rig.server.setClock(&clock);
        StandinPricingSettings pricing;
        pricing.expiresInSeconds = 60;
        standinSetPricing(rig.server, pricing);
        const Reply quote = rig.quote(QStringLiteral("key-1"));
        QCOMPARE(quote.data()["pointQuoteExpiresAt"].get<qint64>(), clock.nowMsSinceEpoch() / 1000 + 60);
        clock.advance(std::chrono::seconds(60));
        QCOMPARE(rig.submit(QStringLiteral("key-1"), rig.tokenOf(quote)).code(), QStringLiteral("POINT_QUOTE_STALE"));
        QCOMPARE(rig.submitted(), 0);
    }
};

MZ_TEST(StandinPaidRulesTest)
#include "StandinPaidRulesTest.moc"
