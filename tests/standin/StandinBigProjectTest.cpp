#include "support/TestSupport.h"

#include "StandinBigProject.h"
#include "StandinServer.h"
#include "StandinTestServer.h"
#include "StandinWorkbench.h"
#include "core/network/HttpClient.h"
#include "routes/AuthRefreshRoutes.h"

#include <nlohmann/json.hpp>

using namespace mz;

// The big project option: the demo account has a project of 1,000 assets and 300 shots in 5 episodes at the
// storyboard step, with its 300 storyboards, and 500 orders, as the routes serve them; seeding again adds nothing.
class StandinBigProjectTest : public QObject {
    Q_OBJECT

    std::unique_ptr<StandinServer> m_server;
    std::shared_ptr<HttpClient> m_client;
    QByteArray m_bearer;

    // Blocks until the reply is in and returns its "data" member by value, so callers can keep
    // nested parts after the response is gone. The envelope's own code is not checked here.
    nlohmann::ordered_json data(const QString& path) {
        auto request = HttpRequest::make("GET", path);
        request->setHeader("Authorization", m_bearer);
        const HttpResponse response = test::await(m_client->fetch(request));
        return response.json()["data"];
    }

private slots:
    void init() { QVERIFY(test::startStandin(m_server, m_client)); }
    void cleanup() {
        m_client.reset();
        m_server.reset();
    }

    void demoAccountHasTheBigProjectAndItsOrders() {
        const StandinBigProject big = standinSeedBigProject(*m_server);
        QVERIFY(big.created);
        QVERIFY(big.projectId > 0);
        m_bearer = "Bearer " + standinIssueTokens(*m_server, big.userId).accessToken.toUtf8();
        const QString base = QStringLiteral("/api/mobile/v2/workbench/projects/%1").arg(big.projectId);
        const auto project = data(base);
        QCOMPARE(QString::fromStdString(project["title"].get<std::string>()), standinBigProjectTitle());
        QCOMPARE(project["progressStep"].get<int>(), 3);
        QCOMPARE(project["resumeStep"].get<int>(), 3);
        // Assets and episodes belong to a script copy, so the project reply must be read first to
        // learn which copy is current.
        const QString copy =
            base + QStringLiteral("/script-copies/%1").arg(project["currentScriptCopyId"].get<qint64>());
        const auto detail = data(copy)["scriptData"];
        // The three asset lists add up to the 1,000 assets: 400 + 300 + 300.
        QCOMPARE(detail["people"].size(), size_t(400));
        QCOMPARE(detail["scenes"].size(), size_t(300));
        QCOMPARE(detail["props"].size(), size_t(300));
        QCOMPARE(detail["episodes"].size(), size_t(5));
        size_t shots = 0;
        for (const auto& episode : detail["episodes"])
            shots += episode["shots"].size();
        QCOMPARE(shots, size_t(300));
        QVERIFY(detail["people"][0]["mainImage"]["thumbnailUrl"].get<std::string>().find("?thumb=1") !=
                std::string::npos);
        QCOMPARE(data(copy + QStringLiteral("/storyboards"))["list"].size(), size_t(300));
        // A page holds 20 orders here, so the 500 has to come from the reply's total and not from
        // the length of its list.
        const auto orders = data(QStringLiteral("/api/mobile/user/orders?page=1&limit=20"));
        QCOMPARE(orders["total"].get<int>(), 500);

        // Once made (a store kept from an earlier run), seeding again adds neither a project nor orders.
        const qsizetype projects = m_server->store().table("workbench_projects").size();
        // The repeated call must still report the existing project's id, though created is false,
        // so a caller can use the result either way.
        const StandinBigProject again = standinSeedBigProject(*m_server);
        QVERIFY(!again.created);
        QCOMPARE(again.projectId, big.projectId);
        QCOMPARE(qsizetype(m_server->store().table("workbench_projects").size()), projects);
        QCOMPARE(data(QStringLiteral("/api/mobile/user/orders?page=1&limit=20"))["total"].get<int>(), 500);
    }
};

MZ_TEST(StandinBigProjectTest)
#include "StandinBigProjectTest.moc"
