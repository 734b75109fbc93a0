#include "support/TestSupport.h"

#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "core/async/Detached.h"
#include "core/async/IdSource.h"
#include "core/async/ManualClock.h"
#include "core/config/AppConfig.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/result/AppFailure.h"
#include "core/scope/Scope.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "design/AppToastQueue.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/workbench/core/copy/ScriptCopyDetailCache.h"
#include "features/workbench/core/copy/ScriptCopyLoaders.h"
#include "features/workbench/core/copy/ScriptCopyReaders.h"
#include "features/workbench/core/project/WorkbenchV2ProjectApi.h"
#include "features/workbench/script/controller/ScriptCopyController.h"
#include "routes/AuthRefreshRoutes.h"

#include "IntegrationSupport.h"

#include <nlohmann/json.hpp>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <qcoro/qcoronetworkreply.h>

using namespace mz;
using test::SignedInStandin;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// Ends in a slash because projectPath appends the id directly.
const QString kProjects = QStringLiteral("/api/mobile/v2/workbench/projects/");

// The real client (limiter, authentication, retry, log) signed in as the demo account against the stand-in, the
// script copy repository and detail cache of its scope, and one of the demo projects with two copies. Fault delays
// run on a manual clock, so a request can be held in flight.
struct Stack : SignedInStandin {
    // Filled in the constructor body, once the overrides have been collected; the repository and
    // the cache are read from it, so they are the instances that other readers of this scope get.
    std::unique_ptr<Scope> scope;
    std::shared_ptr<WorkbenchV2ScriptCopyRepository> repository;
    std::shared_ptr<ScriptCopyDetailCache> cache;
    // Shared by the presenter override, this stack and Controller. It is created by its
    // initializer, so it already exists when the constructor captures it.
    std::shared_ptr<QList<AppToastMessage>> toasts = std::make_shared<QList<AppToastMessage>>();
    // This and the two copy ids are 0 until the constructor has looked them up in the seeded data.
    qint64 projectId = 0;
    qint64 firstCopy = 0;
    qint64 secondCopy = 0; // current

    // The stand-in answers on its own manual clock, so that a test can hold an answer.
    static Options heldAnswers() {
        Options options;
        options.manualServerTimers = true;
        return options;
    }

    // The order matters: the overrides have to be complete when the Scope is constructed, and the
    // demo projects are seeded for userId, so signing in comes before seeding. Ids are looked up
    // after seeding and not written into the tests.
    Stack() : SignedInStandin(heldAnswers()) {
        std::vector<Override> overrides = clientOverrides();
        // Records toasts in place of showing them. The lambda holds its own copy of the shared
        // pointer and does not refer to the stack.
        overrides.push_back(appToastPresenterProvider.overrideWithValue(
            [shown = toasts](QObject*, const AppToastMessage& message) { *shown << message; }));
        scope = std::make_unique<Scope>(std::move(overrides));
        repository = scope->read(scriptCopyRepositoryProvider);
        cache = scope->read(scriptCopyDetailCacheProvider);

        signInDirectly(StandinWorkbench::demoMobile(), QStringLiteral("demo"));
        StandinWorkbench workbench(server.store());
        workbench.seedDemoProjectsFor(userId, StandinWorkbench::demoMobile());
        // Finds the project by its title, the one with two copies; the other tests' paths and
        // expectations are built on its id.
        for (const Json& project : workbench.projects())
            if (project["title"] == "星港来信")
                projectId = project["projectId"].get<qint64>();
        const auto copies = workbench.copiesOf(projectId);
        firstCopy = (*copies.at(0))["scriptCopyId"].get<qint64>();
        secondCopy = (*copies.at(1))["scriptCopyId"].get<qint64>();
    }
    // Runs before the base is destroyed, so the scope is disposed while the client and the server
    // it was built on still exist.
    ~Stack() override { scope->dispose(); }

    QString projectPath() const { return kProjects + QString::number(projectId); }
    // For project 5 and copy 8 the path ends in projects/5/script-copies/8. Tests add /replicate
    // to it for the replication route.
    QString detailPath(qint64 copyId) const {
        return projectPath() + QStringLiteral("/script-copies/") + QString::number(copyId);
    }
    QString listPath() const { return projectPath() + QStringLiteral("/script-copies"); }
    QString inputPath() const { return projectPath() + QStringLiteral("/input"); }
    QString switchPath() const { return projectPath() + QStringLiteral("/current-script-copy"); }
    // Holds the next request of the route until the server clock moves by a second.
    void hold(const QByteArray& method, const QString& path) {
        StandinFault slow;
        slow.delay = 1s;
        server.faults().push(method, path, slow);
    }
    // Moves the server clock by exactly the delay that hold sets, so one call ends a hold. The
    // tests first wait for the held request to appear in the log, so that its delay is already
    // being counted.
    void release() { serverClock.advance(1s); }
    void replaceBody(const QByteArray& method, const QString& path, const Json& data) {
        StandinFault fault;
        fault.jsonBody = QByteArray::fromStdString(Json{{"code", 0}, {"message", ""}, {"data", data}}.dump());
        server.faults().push(method, path, fault);
    }
};

// The workbench state and a copy controller over it, as the workbench controller gives them.
struct Controller {
    WorkbenchState state;
    std::shared_ptr<QList<AppToastMessage>> toastsOf;
    // Counts the calls to publishState: 0 shows that nothing was applied, 1 that a single change
    // was.
    int published = 0;
    std::shared_ptr<ScriptCopyController> controller;

    // The callbacks capture this, so a Controller has to stay where it was constructed; a copy or
    // a move would leave them working on the old object. Constructing it also fetches the copies
    // from the server, so a test that counts requests must take its starting count afterwards.
    Controller(Stack& stack, qint64 currentCopy) {
        state.projectId = stack.projectId;
        state.currentScriptCopyId = currentCopy;
        state.scriptCopies = test::await(stack.repository->fetchCopies(stack.projectId));
        ScriptCopyController::Dependencies deps = scriptCopyControllerServices(*stack.scope, nullptr);
        deps.readState = [this] { return state; };
        // Replaces the state as a whole, as readState hands it out as a whole; a later read sees
        // what was last published.
        deps.publishState = [this](const WorkbenchState& next) {
            state = next;
            ++published;
        };
        // Stays the same for the whole test, so no command sees the session change while it runs.
        deps.sessionGeneration = [] { return 3; };
        toastsOf = stack.toasts;
        controller = std::make_shared<ScriptCopyController>(std::move(deps));
    }
};

// Returns the message of an AppFailure; another kind of exception passes through to the caller. A
// call that does not throw yields a text that matches none of the expected messages, so the
// caller's QCOMPARE fails and shows it.
QString failureMessage(const std::function<void()>& call) {
    try {
        call();
    } catch (const AppFailure& failure) {
        return failure.message();
    }
    return QStringLiteral("(no failure)");
}

// Uses a plain QNetworkAccessManager without the client's authentication, so the images have to be
// readable without a bearer. The url is taken by value, and the manager lives in the coroutine
// frame, so both last until the reply has been read.
QCoro::Task<QByteArray> fetchBytes(QString url) {
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));
    co_await reply;
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    co_return bytes;
}

} // namespace

// Each test body, and with it each data row, builds a new Stack with its own server and request
// log, which is what makes exact request counts possible.
class ScriptCopyIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // A demo copy: its header, two episodes of two shots, and its people, scenes and props with generated PNGs.
    void aDemoCopyReadsWholeWithItsImages() {
        Stack s;
        const auto copies = test::await(s.repository->fetchCopies(s.projectId));
        QCOMPARE(copies.size(), 2);
        QVERIFY(copies[1].current);
        // The current copy is second in the list, so a default that simply took the first entry
        // would fail here.
        QCOMPARE(pickDefaultScriptCopyId(copies), std::optional<qint64>(s.secondCopy));
        const auto detail = test::await(s.repository->fetchCopy(s.projectId, s.secondCopy));
        QCOMPARE(detail.projectId, s.projectId);
        QCOMPARE(detail.scriptCopy.scriptCopyId, s.secondCopy);
        QVERIFY(detail.scriptCopy.current);
        QCOMPARE(detail.scriptData.episodes.size(), 2);
        QCOMPARE(detail.scriptData.episodes[1].shots.size(), 2);
        QCOMPARE(detail.scriptData.people.size(), 1);
        QCOMPARE(detail.scriptData.scenes.size(), 1);
        QCOMPARE(detail.scriptData.props.size(), 1);
        const QString url = detail.scriptData.people[0].mainImageUrl;
        QVERIFY2(url.startsWith(s.server.baseUrl()), qPrintable(url));
        const QByteArray png = test::await(fetchBytes(url));
        // The hex escape stops at the P, which is not a hex digit, so the prefix is the byte 0x89
        // followed by "PNG", the start of the PNG signature.
        QVERIFY(png.startsWith("\x89PNG"));
        QVERIFY(test::await(fetchBytes(detail.scriptData.props[0].thumbnailUrl)).startsWith("\x89PNG"));
    }

    // The default copy and the current copy's detail of a project, and of a project without any copy.
    void theDefaultAndCurrentCopyLoaders() {
        Stack s;
        const auto api = s.scope->read(scriptCopiesApiProvider);
        const auto projects = std::make_shared<WorkbenchV2ProjectApi>(s.api);
        // The factory binds the api and returns a function; the second pair of parentheses calls
        // that function with the project id.
        QCOMPARE(test::await(defaultScriptCopyIdLoader(api)(s.projectId)), std::optional<qint64>(s.secondCopy));
        const auto current = test::await(currentScriptCopyDetailLoader(projects, api)(s.projectId));
        QCOMPARE(current.scriptCopy.scriptCopyId, s.secondCopy);

        StandinWorkbench workbench(s.server.store());
        qint64 ideaOnly = 0;
        for (const Json& project : workbench.projects())
            if (project["title"] == "雨夜追凶")
                ideaOnly = project["projectId"].get<qint64>();
        // Having no copy is an ordinary answer for the default id, an empty optional, but an error
        // for the detail loader, which has nothing to return.
        QCOMPARE(test::await(defaultScriptCopyIdLoader(api)(ideaOnly)), std::optional<qint64>());
        try {
            test::await(currentScriptCopyDetailLoader(projects, api)(ideaOnly));
            QFAIL("no state error");
        } catch (const StateError& error) {
            QCOMPARE(error.message(), QStringLiteral("Current V2 script copy is unavailable."));
        }
    }

    // The cache answers under its three roles, per scope and per runtime scope, as one instance.
    void oneCacheUnderEveryRole() {
        Stack s;
        const auto runtime = WorkbenchRuntimeScope::persisted(s.projectId, 2);
        // Cast to the role's type before the address is taken. With several base classes a base
        // can sit at another address than the whole object, so the comparison holds only if both
        // sides are seen as the same base.
        const void* cache = static_cast<ScriptCopyWorkspaceLoader*>(s.cache.get());
        QCOMPARE(static_cast<const void*>(s.scope->read(scriptCopyWorkspaceLoaderProvider).get()), cache);
        QCOMPARE(static_cast<const void*>(s.scope->read(runtimeScriptCopyWorkspaceLoaderProvider(runtime)).get()),
                 cache);
        // Compared as AssetChangeNotifier pointers on both sides, for the same reason.
        QCOMPARE(s.scope->read(runtimeAssetChangeNotifierProvider(runtime)).get(),
                 static_cast<AssetChangeNotifier*>(s.cache.get()));
        QCOMPARE(s.scope->read(assetChangeNotifierProvider).get(), static_cast<AssetChangeNotifier*>(s.cache.get()));
    }

    // Bad ids and client mutation ids are refused before any request is sent.
    void argumentsAreCheckedBeforeSending_data() {
        // A key that the test matches against its branches. The last branch takes whatever is left
        // and performs the switch, so a new row also needs a branch of its own.
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("detail, project 0") << "detail0"
                                           << "projectId"
                                           << "must be positive";
        QTest::newRow("detail, copy 0") << "detailCopy0"
                                        << "scriptCopyId"
                                        << "must be positive";
        QTest::newRow("replicate, source 0") << "source0"
                                             << "sourceScriptCopyId"
                                             << "must be positive";
        QTest::newRow("replicate, blank id") << "blank"
                                             << "clientMutationId"
                                             << "must not be blank";
        // One character over the limit; the 64 that are still accepted are sent at the end of the
        // test.
        QTest::newRow("replicate, 65 characters") << "long"
                                                  << "clientMutationId"
                                                  << "must not exceed 64 characters";
        QTest::newRow("switch, copy -1") << "switch"
                                         << "scriptCopyId"
                                         << "must be positive";
    }
    void argumentsAreCheckedBeforeSending() {
        QFETCH(QString, call);
        QFETCH(QString, name);
        QFETCH(QString, message);
        Stack s;
        const auto api = s.scope->read(scriptCopiesApiProvider);
        // Compared with the count after the refusal, so requests made while the stack was set up
        // do not matter.
        const int before = s.server.requestLog().count();
        try {
            if (call == QLatin1String("detail0"))
                test::await(api->fetchCopyDetail(0, 1));
            else if (call == QLatin1String("detailCopy0"))
                test::await(api->fetchCopyDetail(s.projectId, 0));
            else if (call == QLatin1String("source0"))
                test::await(api->replicate(s.projectId, 0, QStringLiteral("k")));
            else if (call == QLatin1String("blank"))
                test::await(api->replicate(s.projectId, s.firstCopy, QStringLiteral("  ")));
            else if (call == QLatin1String("long"))
                test::await(api->replicate(s.projectId, s.firstCopy, QString(65, QLatin1Char('k'))));
            else
                test::await(api->switchCurrentCopy(s.projectId, -1));
            QFAIL("no argument error");
        } catch (const ArgumentError& error) {
            QCOMPARE(error.name(), name);
            QCOMPARE(error.message(), message);
        }
        QCOMPARE(s.server.requestLog().count(), before);
        // 64 characters after trimming are accepted.
        test::await(api->replicate(s.projectId, s.firstCopy, QStringLiteral(" ") + QString(64, QLatin1Char('k'))));
    }

    // The generation reply is read strictly: the project it names, its initial status and both ids.
    void aGenerationReplyIsChecked_data() {
        // Names the one field to change in an otherwise valid reply, so a failing row points at a
        // single check. The value is JSON text: "\"pending\"" parses to a string, "0" to a number
        // and "null" to null. An empty field leaves the reply as it is, and an empty error means
        // that success is expected.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("well formed") << QString() << QString() << QString();
        // Relies on the demo project having an id other than 1.
        QTest::newRow("another project") << "projectId"
                                         << "1"
                                         << "script copy generation returned another project";
        QTest::newRow("pending status") << "taskStatus"
                                        << "\"pending\""
                                        << "script copy generation returned an invalid initial task status";
        QTest::newRow("task 0") << "taskId"
                                << "0"
                                << "script copy generation returned invalid positive integer field taskId";
        QTest::newRow("no pending copy")
            << "pendingCopyId"
            << "null"
            << "script copy generation returned invalid positive integer field pendingCopyId";
        QTest::newRow("pending copy 0")
            << "pendingCopyId"
            << "0"
            << "script copy generation returned invalid positive integer field pendingCopyId";
    }
    void aGenerationReplyIsChecked() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, error);
        Stack s;
        // The ids 41 and 77 are arbitrary; the well formed row expects them back, which shows that
        // they were read from this reply.
        Json data{{"projectId", s.projectId}, {"taskId", 41}, {"taskStatus", "running"}, {"pendingCopyId", 77}};
        if (!field.isEmpty())
            data[field.toStdString()] = Json::parse(value.toStdString());
        const QString path = s.listPath() + QStringLiteral("/generate");
        s.replaceBody("POST", path, data);
        const auto api = s.scope->read(scriptCopiesApiProvider);
        // Started and not awaited, so that the request count can be checked before the outcome is
        // looked at, and so that a value and an exception can both be read from pending.
        auto pending = test::startPending(api->generate(s.projectId, QStringLiteral("create"), QStringLiteral("雨夜"),
                                                        Json::array(), std::nullopt, std::nullopt, std::nullopt, 1,
                                                        QStringLiteral("pq"), QStringLiteral("op")));
        QVERIFY(test::waitFor([&] { return pending->done; }));
        // Holds for the refused rows as well: a reply that fails the checks does not cause the
        // request to be sent again.
        QCOMPARE(s.count("POST", path), 1);
        if (error.isEmpty()) {
            QVERIFY(!pending->error);
            QCOMPARE(pending->value->taskId, 41);
            QCOMPARE(pending->value->status, QStringLiteral("running"));
            QCOMPARE(pending->value->pendingCopyId, std::optional<qint64>(77));
            return;
        }
        QVERIFY(pending->error);
        // Rethrows the stored exception where failureMessage can catch it and read its text.
        QCOMPARE(failureMessage([&] { std::rethrow_exception(pending->error); }), error);
    }

    // The id's limit counts characters: 64 outside the basic plane (128 UTF-16 units) are sent as they are.
    void aGenerationIdOfSixtyFourCharactersBeyondTheBasicPlaneIsSent() {
        Stack s;
        const QString path = s.listPath() + QStringLiteral("/generate");
        // The status is queued here and running in the table test; both are taken as initial
        // statuses, while pending is refused there.
        s.replaceBody(
            "POST", path,
            Json{{"projectId", s.projectId}, {"taskId", 41}, {"taskStatus", "queued"}, {"pendingCopyId", 77}});
        const QString id = QStringLiteral("😀").repeated(64);
        const auto api = s.scope->read(scriptCopiesApiProvider);
        test::await(api->generate(s.projectId, QStringLiteral("create"), QStringLiteral("雨夜"), Json::array(),
                                  std::nullopt, std::nullopt, std::nullopt, 1, QStringLiteral("pq"), id));
        const QList<StandinRequest> sent = s.server.requestLog().matching("POST", path);
        QCOMPARE(sent.size(), 1);
        // Reads the id back from the bytes that were sent, so a character cut or altered on the
        // way into the JSON body would show.
        const Json body = Json::parse(sent.first().body.toStdString());
        QCOMPARE(QString::fromStdString(body["clientMutationId"].get<std::string>()), id);
    }

    // Two loads of one copy before the first ends share one set of three requests, and a loaded workspace answers
    // later loads without any request.
    void twoConcurrentLoadsSendOneSetOfThreeRequests() {
        Stack s;
        // A load needs the detail, the input and the list. Holding one of the three is enough to
        // keep the first load open while the second call joins it.
        s.hold("GET", s.detailPath(s.firstCopy));
        auto first = test::startPending(s.cache->load(s.projectId, s.firstCopy));
        auto second = test::startPending(s.cache->load(s.projectId, s.firstCopy));
        QVERIFY(test::waitFor(
            [&] { return s.count("GET", s.detailPath(s.firstCopy)) == 1 && s.count("GET", s.listPath()) == 1; }));
        s.release();
        QVERIFY(test::waitFor([&] { return first->done && second->done; }));
        QVERIFY(!first->error && !second->error);
        QCOMPARE(first->value->detail, second->value->detail);
        QCOMPARE(first->value->input.scriptCopyId, std::optional<qint64>(s.firstCopy));
        QCOMPARE(first->value->copies.size(), 2);
        // Starts after the shared load has ended, so the unchanged counts below show that it was
        // answered from the cache and did not join a running load.
        test::await(s.cache->load(s.projectId, s.firstCopy));
        QCOMPARE(s.count("GET", s.detailPath(s.firstCopy)), 1);
        QCOMPARE(s.count("GET", s.inputPath()), 1);
        QCOMPARE(s.count("GET", s.listPath()), 1);
    }

    // A change reported while a load runs wins: the callers of that load get the result of a second one.
    void aChangeNotifiedDuringALoadReloads() {
        Stack s;
        s.hold("GET", s.detailPath(s.firstCopy));
        auto pending = test::startPending(s.cache->load(s.projectId, s.firstCopy));
        QVERIFY(test::waitFor([&] { return s.count("GET", s.detailPath(s.firstCopy)) == 1; }));
        // Comes while the first detail is still held, so that answer is already out of date when
        // it arrives and must not be handed to the caller.
        s.cache->notifyChanged(s.projectId, s.firstCopy);
        s.release();
        QVERIFY(test::waitFor([&] { return pending->done; }));
        QVERIFY(!pending->error);
        QCOMPARE(s.count("GET", s.detailPath(s.firstCopy)), 2);
        // The list is fetched again too, not just the detail that had been held.
        QCOMPARE(s.count("GET", s.listPath()), 2);
        QCOMPARE(s.cache->revisionOf(s.projectId, s.firstCopy), 1);
    }

    // A copy list without the requested copy, or with it twice, fails the load, and the next load asks again.
    void aWorkspaceOfAnotherIdentityIsRefused_data() {
        // How often the requested copy appears in the faked list, next to one entry for the other
        // copy. Once would be correct, so the rows take the counts on either side of it, 0 and 2.
        QTest::addColumn<int>("times");
        QTest::newRow("copy missing") << 0;
        QTest::newRow("copy twice") << 2;
    }
    void aWorkspaceOfAnotherIdentityIsRefused() {
        QFETCH(int, times);
        Stack s;
        Json list = Json::array();
        const auto copies = test::await(s.repository->fetchCopies(s.projectId));
        // Carries a full set of fields, so the list itself can be read and the load fails on the
        // identity check and not on a missing field.
        const Json entry = {
            {"scriptCopyId", s.firstCopy}, {"scriptCopyName", "副本 1"},     {"copyNo", 1},        {"scriptVersion", 1},
            {"isScriptLocked", false},     {"isStoryboardGenerated", false}, {"isCurrent", false}, {"createdAt", 1}};
        Json other = entry;
        other["scriptCopyId"] = s.secondCopy;
        list.push_back(other);
        for (int i = 0; i < times; ++i)
            list.push_back(entry);
        // Queued after the fetch above, so that the faked list is left for the load to use.
        s.replaceBody("GET", s.listPath(), Json{{"list", list}});
        QCOMPARE(failureMessage([&] { test::await(s.cache->load(s.projectId, s.firstCopy)); }),
                 QStringLiteral("script workspace identity mismatch"));
        const auto workspace = test::await(s.cache->load(s.projectId, s.firstCopy));
        QCOMPARE(workspace.detail.scriptCopy.scriptCopyId, s.firstCopy);
        // One request from the failed load and one from the load after it, so the failure was not
        // kept in the cache.
        QCOMPARE(s.count("GET", s.detailPath(s.firstCopy)), 2);
        QCOMPARE(copies.size(), 2);
    }

    // Replication: the new copy becomes current with its content, the assets step is shown, the notice is set;
    // a second replication meanwhile is refused as a duplicate.
    void replicationOpensTheNewCopy() {
        Stack s;
        Controller c(s, s.secondCopy);
        const QString replicate = s.detailPath(s.secondCopy) + QStringLiteral("/replicate");
        // Keeps the first replication open while the second one is tried.
        s.hold("POST", replicate);
        auto running = test::startPending(c.controller->replicateScriptCopy(s.secondCopy));
        // The hold applies to a single request, so it is the controller that has to turn this call
        // away; the log is then expected to show one POST.
        const auto duplicate = test::await(c.controller->replicateScriptCopy(s.secondCopy));
        QCOMPARE(duplicate, WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::duplicate,
                                                              QStringLiteral("正在复刻剧本副本")));
        QVERIFY(test::waitFor([&] { return s.count("POST", replicate) == 1; }));
        s.release();
        QVERIFY(test::waitFor([&] { return running->done; }));
        QCOMPARE(*running->value, WorkbenchCommandResult<>::applied());
        const auto body = s.server.requestLog().matching("POST", replicate).first().json();
        // The controller supplies the mutation id itself, as replicateScriptCopy takes the copy id
        // alone. Its 36 characters are within the 64 that the api accepts.
        QCOMPARE(QString::fromStdString(body["clientMutationId"].get<std::string>()).size(), 36);

        // The two seeded copies and the new one, which comes last in the list.
        QCOMPARE(c.state.scriptCopies.size(), 3);
        const qint64 newCopy = c.state.scriptCopies.last().scriptCopyId;
        QCOMPARE(c.state.currentScriptCopyId, std::optional<qint64>(newCopy));
        QVERIFY(c.state.scriptCopies.last().current);
        QCOMPARE(c.state.currentStep, WorkbenchStep::assets);
        QCOMPARE(c.state.progressStep, WorkbenchStep::assets);
        QVERIFY(c.state.completedSteps.contains(WorkbenchStep::script));
        QCOMPARE(c.state.notice, QStringLiteral("副本复刻完成"));
        QCOMPARE(c.state.episodes.size(), 2);
        QCOMPARE(c.state.characters.size(), 1);
        // Two episodes of two shots each make four storyboards, so the content of the new copy has
        // reached the state and not just its header.
        QCOMPARE(c.state.storyboards.size(), 4);
        // The busy flag must be cleared at the end, or a later replication would be refused as a
        // duplicate.
        QVERIFY(!c.controller->isReplicating());
    }

    // Checks one bad reply at two levels. Its ids match the request, so the steps 3 and 2 are what
    // is refused. The api reports the precise reason; the controller turns it into a general
    // message to try again, publishes nothing and clears its busy flag.
    void aReplicationReplyWithAnotherStepFails() {
        Stack s;
        Controller c(s, s.secondCopy);
        const QString replicate = s.detailPath(s.secondCopy) + QStringLiteral("/replicate");
        s.replaceBody("POST", replicate,
                      Json{{"projectId", s.projectId},
                           {"sourceScriptCopyId", s.secondCopy},
                           {"scriptCopyId", 99},
                           {"copyName", "x"},
                           {"scriptVersion", 1},
                           {"progressStep", 3},
                           {"resumeStep", 2}});
        const QString direct = failureMessage([&] {
            test::await(
                s.scope->read(scriptCopiesApiProvider)->replicate(s.projectId, s.secondCopy, QStringLiteral("k")));
        });
        QCOMPARE(direct, QStringLiteral("script copy replication returned an invalid step result"));
        // Queued a second time because the direct call has used up the first reply.
        s.replaceBody("POST", replicate,
                      Json{{"projectId", s.projectId},
                           {"sourceScriptCopyId", s.secondCopy},
                           {"scriptCopyId", 99},
                           {"copyName", "x"},
                           {"scriptVersion", 1},
                           {"progressStep", 3},
                           {"resumeStep", 2}});
        const auto result = test::await(c.controller->replicateScriptCopy(s.secondCopy));
        QCOMPARE(result, WorkbenchCommandResult<>::failed(WorkbenchCommandReason::unknown,
                                                          QStringLiteral("副本复刻失败，请重试")));
        QCOMPARE(c.published, 0);
        QVERIFY(!c.controller->isReplicating());
    }

    // A blocked source copy fails the replication before anything is sent.
    void aBlockedSourceCopyIsNotReplicated() {
        Stack s;
        auto tracker = s.repository->versions()->trackerFor(1, s.projectId, s.secondCopy);
        // Fails an operation on the tracker that the repository uses for this copy, and that
        // failure is what blocks the copy. The co_return cannot be reached, but it makes the
        // lambda a coroutine, so the conflict arrives through its task.
        auto failing = tracker->enqueue([](qint64) -> QCoro::Task<qint64> {
            throw ConflictFailure(QStringLiteral("version conflict"));
            co_return 0;
        });
        // Checked without running the event loop in between: the operation has started and failed
        // by the time enqueue returns.
        QVERIFY(failing.hasError());
        QCOMPARE(failureMessage(
                     [&] { test::await(s.repository->replicateCopy(QStringLiteral("k"), s.projectId, s.secondCopy)); }),
                 QStringLiteral("version conflict"));
        QCOMPARE(s.count("POST", s.detailPath(s.secondCopy) + QStringLiteral("/replicate")), 0);
        // Loading the copy records the service's version and lifts the block.
        test::await(s.repository->fetchCopy(s.projectId, s.secondCopy));
        QVERIFY(!tracker->blockingFailure());
        // The same mutation id can be used again, since the refused attempt sent nothing.
        test::await(s.repository->replicateCopy(QStringLiteral("k"), s.projectId, s.secondCopy));
    }

    // Two choices that are settled without the server: the copy that is already current counts as
    // applied, and id 0 is blocked as invalid. The starting count is taken after the Controller
    // exists, because constructing it fetches the copies.
    void switchingToTheCurrentCopySendsNothing() {
        Stack s;
        Controller c(s, s.secondCopy);
        const int before = s.server.requestLog().count();
        QCOMPARE(test::await(c.controller->selectScriptCopy(s.secondCopy)), WorkbenchCommandResult<>::applied());
        QCOMPARE(s.server.requestLog().count(), before);
        QCOMPARE(test::await(c.controller->selectScriptCopy(0)),
                 WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::validation, QStringLiteral("剧本副本无效")));
    }

    // Switches to A then B: only B's workspace is applied; the service hears of A (already being sent) and then B.
    void switchesAThenBApplyBOnly() {
        Stack s;
        Controller c(s, s.secondCopy);
        // A third copy to switch between the two others.
        test::await(s.repository->replicateCopy(QStringLiteral("third"), s.projectId, s.secondCopy));
        // The starting point for both switches is the second copy, which is neither a nor b, so
        // neither of them ends early as a switch to the current copy.
        c.state.currentScriptCopyId = s.secondCopy;
        const qint64 a = s.firstCopy;
        // Read from the server, because c.state.scriptCopies was fetched before the third copy
        // existed.
        const qint64 b = test::await(s.repository->fetchCopies(s.projectId)).last().scriptCopyId;
        // Holds the detail of a alone, so the workspace of b can load and be applied while a is
        // still waiting.
        s.hold("GET", s.detailPath(a));
        auto toA = test::startPending(c.controller->selectScriptCopy(a));
        QVERIFY(test::waitFor([&] { return s.count("GET", s.detailPath(a)) == 1; }));
        const auto toB = test::await(c.controller->selectScriptCopy(b));
        QCOMPARE(toB, WorkbenchCommandResult<>::applied());
        QCOMPARE(c.state.currentScriptCopyId, std::optional<qint64>(b));
        QCOMPARE(c.state.notice, QStringLiteral("已切换剧本副本"));
        s.release();
        QVERIFY(test::waitFor([&] { return toA->done; }));
        // The workspace of a arrives after b was applied and has to be dropped; publishing it
        // would put the user back on the copy they had left.
        QCOMPARE(*toA->value, WorkbenchCommandResult<>::stale());
        QCOMPARE(c.state.currentScriptCopyId, std::optional<qint64>(b));
        QCOMPARE(c.published, 1);
        // The PUTs are not part of what selectScriptCopy waits for, so the test waits for them
        // here. Their order counts: the last one decides which copy the server keeps as current.
        QVERIFY(test::waitFor([&] { return s.count("PUT", s.switchPath()) == 2; }));
        const auto puts = s.server.requestLog().matching("PUT", s.switchPath());
        QCOMPARE(puts[0].json()["scriptCopyId"].get<qint64>(), a);
        QCOMPARE(puts[1].json()["scriptCopyId"].get<qint64>(), b);
        const auto copies = test::await(s.repository->fetchCopies(s.projectId));
        for (const auto& copy : copies)
            QCOMPARE(copy.current, copy.scriptCopyId == b);
        // The local list has to agree with the server's: the old current flag is cleared and the
        // new one set, which leaves exactly one.
        int currentCount = 0;
        for (const auto& copy : c.state.scriptCopies)
            currentCount += copy.current ? 1 : 0;
        QCOMPARE(currentCount, 1);
    }

    // The service refuses the switch after the local one applied: an error toast, and nothing reaches the handler of
    // detached errors.
    void aRefusedSwitchShowsItsToast() {
        Stack s;
        QStringList detachedErrors;
        // The previous reporter is kept so that it can be put back below. The recorder refers to a
        // local list, so it is meant for this test alone.
        const auto previous = setDetachedErrorReporter(
            [&detachedErrors](const QString& label, std::exception_ptr) { detachedErrors << label; });
        {
            // The inner block destroys the controller before the reporter is put back, so errors
            // that surface while it goes away are recorded too.
            Controller c(s, s.secondCopy);
            StandinFault refused;
            refused.status = 409;
            s.server.faults().push("PUT", s.switchPath(), refused);
            // Applied although the PUT is answered with 409: the local switch depends on the
            // workspace having loaded, and the server's refusal shows up separately as a toast.
            QCOMPARE(test::await(c.controller->selectScriptCopy(s.firstCopy)), WorkbenchCommandResult<>::applied());
            QCOMPARE(c.state.currentScriptCopyId, std::optional<qint64>(s.firstCopy));
            QVERIFY(test::waitFor([&] { return !c.toastsOf->isEmpty(); }));
            QCOMPARE(*c.toastsOf, (QList<AppToastMessage>{AppToastMessage{
                                      AppFeedbackTone::error, QStringLiteral("剧本副本切换失败，请重试")}}));
        }
        setDetachedErrorReporter(previous);
        QCOMPARE(detachedErrors, QStringList());
    }

    // The reply is a success for the right project but names the second copy where the first was
    // asked for. The client has to compare the two ids and cannot rely on the success code.
    void aSwitchReplyOfAnotherCopyIsRefused() {
        Stack s;
        s.replaceBody("PUT", s.switchPath(), Json{{"projectId", s.projectId}, {"currentScriptCopyId", s.secondCopy}});
        QCOMPARE(failureMessage([&] {
                     test::await(s.scope->read(scriptCopiesApiProvider)->switchCurrentCopy(s.projectId, s.firstCopy));
                 }),
                 QStringLiteral("current script copy switch returned another identity"));
    }

    // Closing the controller while a switch loads: nothing applies, the result is stale, no switch is sent after.
    void aSwitchLoadingWhileTheControllerClosesIsStale() {
        Stack s;
        Controller c(s, s.secondCopy);
        s.hold("GET", s.detailPath(s.firstCopy));
        auto pending = test::startPending(c.controller->selectScriptCopy(s.firstCopy));
        QVERIFY(test::waitFor([&] { return s.count("GET", s.detailPath(s.firstCopy)) == 1; }));
        // Closes with the detail request in flight. Its answer still arrives after the release,
        // and the pending call has to finish as stale instead of hanging or publishing.
        c.controller->close();
        s.release();
        QVERIFY(test::waitFor([&] { return pending->done; }));
        QCOMPARE(*pending->value, WorkbenchCommandResult<>::stale());
        QCOMPARE(c.published, 0);
        QCOMPARE(c.state.currentScriptCopyId, std::optional<qint64>(s.secondCopy));
    }
};

MZ_TEST(ScriptCopyIntegrationTest)
#include "ScriptCopyIntegrationTest.moc"
