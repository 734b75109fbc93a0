#include "core/async/TimerSource.h"
#include "support/TestSupport.h"

#include "StandinServer.h"
#include "StandinStoreFile.h"
#include "core/network/HttpClient.h"
#include "routes/AuthRefreshRoutes.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace mz;
using Json = nlohmann::ordered_json;

namespace {

const QString kProjects = QStringLiteral("/api/mobile/v2/workbench/projects");

// One answer: the HTTP status and the envelope ("code", "data"), whatever the status.
struct StandinStoreFileAnswer {
    int status = 0;
    Json body;
    int code() const { return body.is_object() && body.contains("code") ? body["code"].get<int>() : -1; }
    const Json& data() const { return body["data"]; }
};

// A client of one stand-in, signed in with `bearer`.
struct Client {
    std::shared_ptr<HttpClient> http;
    QByteArray bearer;

    Client(const QString& baseUrl, const QString& accessToken) : bearer("Bearer " + accessToken.toUtf8()) {
        HttpClientOptions options;
        options.baseUrl = baseUrl;
        options.timers = &TimerSource::system();
        http = HttpClient::create(options);
    }
    ~Client() { http->close(true); }

    StandinStoreFileAnswer send(const QByteArray& method, const QString& path, const Json& body = Json(nullptr)) {
        auto request = HttpRequest::make(method, path);
        if (!body.is_null())
            request->jsonBody = std::make_shared<const Json>(body);
        request->setHeader("Authorization", bearer);
        HttpResponse response;
        try {
            response = test::await(http->fetch(request));
        } catch (const HttpError& error) {
            if (!error.response())
                return {-1, Json(nullptr)};
            response = *error.response();
        }
        return {response.statusCode, response.json()};
    }
    // A new project of the signed-in account; answers its id.
    qint64 createProject(const QString& key) {
        const StandinStoreFileAnswer created =
            send("POST", kProjects, Json{{"createSource", "home_start"}, {"idempotencyKey", key.toStdString()}});
        return created.code() == 0 ? created.data()["projectId"].get<qint64>() : 0;
    }
};

// An account of the stand-in, signed in: its access token.
QString signUp(StandinServer& server, qint64 id) {
    server.store()
        .table("auth_users")
        .push_back(Json{
            {"id", id}, {"username", "用户"}, {"mobile", "13800000777"}, {"email", nullptr}, {"cancelled", false}});
    return standinIssueTokens(server, id).accessToken;
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The stand-in of scripts/run keeps its store in a file: what one run wrote (accounts and their sessions, projects,
// the id sequence) is what the next run serves. Tests' stand-ins keep theirs in memory.
class StandinStoreFileTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void aRestartedStandinServesWhatTheLastRunStored() {
        const QString path = m_dir.filePath(QStringLiteral("restart/store.json"));
        QString token;
        qint64 project = 0;
        {
            StandinServer first{TimerSource::system()};
            StandinStoreFile file(first.store(), path);
            QCOMPARE(file.load(), StandinStoreFile::Loaded::absent);
            file.keepSaved(first);
            QVERIFY(first.listen());
            token = signUp(first, first.store().nextId());
            Client client(first.baseUrl(), token);
            project = client.createProject(QStringLiteral("key-1"));
            QVERIFY(project > 0);
            // Saved after the answer, without a save of its own at the end.
            QVERIFY(test::waitFor([&] { return contentOf(path).contains(QByteArray::number(project)); }));
        }

        StandinServer second{TimerSource::system()};
        StandinStoreFile file(second.store(), path);
        QCOMPARE(file.load(), StandinStoreFile::Loaded::restored);
        QVERIFY(second.listen());
        Client client(second.baseUrl(), token);
        // Still signed in, with the project of the last run.
        QCOMPARE(client.send("GET", QStringLiteral("/api/mobile/auth/me")).code(), 0);
        const StandinStoreFileAnswer shown = client.send("GET", kProjects + QLatin1Char('/') + QString::number(project));
        QCOMPARE(shown.code(), 0);
        QCOMPARE(shown.data()["projectId"].get<qint64>(), project);
        // Ids go on from where the last run stopped.
        QVERIFY(client.createProject(QStringLiteral("key-2")) > project);

        // A stand-in that keeps its store in memory knows nothing of it.
        StandinServer fresh{TimerSource::system()};
        QVERIFY(fresh.listen());
        Client stranger(fresh.baseUrl(), token);
        QCOMPARE(stranger.send("GET", QStringLiteral("/api/mobile/auth/me")).code(), 401);
    }

    // A file that is not a store is kept aside for a look, and the stand-in starts from its demo data.
    void aFileThatIsNoStoreIsSetAside_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"nextId\": 3, \"tables\": {");
        QTest::newRow("another shape") << QByteArray("{\"nextId\": 3, \"tables\": {\"auth_users\": {}}}");
        QTest::newRow("no id sequence") << QByteArray("{\"tables\": {}}");
    }
    void aFileThatIsNoStoreIsSetAside() {
        QFETCH(QByteArray, content);
        const QString path = m_dir.filePath(QStringLiteral("broken-%1.json").arg(QTest::currentDataTag()));
        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(content);
        broken.close();

        StandinServer server{TimerSource::system()};
        server.store().table("auth_users").push_back(Json{{"id", 1}});
        StandinStoreFile file(server.store(), path);
        QCOMPARE(file.load(), StandinStoreFile::Loaded::setAside);
        QVERIFY2(file.error().contains(path), qPrintable(file.error()));
        QCOMPARE(contentOf(file.brokenPath()), content);
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(server.store().table("auth_users").size(), std::size_t(1));

        QVERIFY(file.save());
        StandinServer next{TimerSource::system()};
        StandinStoreFile again(next.store(), path);
        QCOMPARE(again.load(), StandinStoreFile::Loaded::restored);
        QCOMPARE(next.store().table("auth_users").size(), std::size_t(1));
    }

    // The executable that scripts/run starts: --store loads the file, saves what each request changed and saves once
    // more when it is told to stop.
    void theExecutableKeepsItsStoreAcrossRestarts() {
        const QString path = m_dir.filePath(QStringLiteral("executable/store.json"));
        QString token;
        {
            StandinServer seeding{TimerSource::system()};
            StandinStoreFile file(seeding.store(), path);
            token = signUp(seeding, seeding.store().nextId());
            QVERIFY(file.save());
        }
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/mozhou-standin");
        QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
        QProcess standin;
        standin.start(program, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--store"), path});
        QString out;
        static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
        QRegularExpressionMatch match;
        QVERIFY(test::waitFor([&] {
            out += QString::fromLocal8Bit(standin.readAllStandardOutput());
            match = listening.match(out);
            return match.hasMatch();
        }));
        QVERIFY2(out.contains(QStringLiteral("data of the last run from ") + path), qPrintable(out));
        qint64 project = 0;
        {
            Client client(match.captured(1), token);
            QCOMPARE(client.send("GET", QStringLiteral("/api/mobile/auth/me")).code(), 0);
            project = client.createProject(QStringLiteral("key-3"));
            QVERIFY(project > 0);
        }
        standin.terminate();
        QVERIFY(test::waitFor([&] { return standin.state() == QProcess::NotRunning; }));
        QCOMPARE(standin.exitStatus(), QProcess::NormalExit);
        QCOMPARE(standin.exitCode(), 0);

        StandinServer next{TimerSource::system()};
        StandinStoreFile file(next.store(), path);
        QCOMPARE(file.load(), StandinStoreFile::Loaded::restored);
        QVERIFY(next.listen());
        Client client(next.baseUrl(), token);
        QCOMPARE(client.send("GET", kProjects + QLatin1Char('/') + QString::number(project)).code(), 0);
    }
};

MZ_TEST(StandinStoreFileTest)
#include "StandinStoreFileTest.moc"
