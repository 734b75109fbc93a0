#include "support/TestSupport.h"

#include "core/async/TimerSource.h"

#include "IntegrationSupport.h"
#include "StandinConsole.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "core/async/IdSource.h"
#include "core/async/ManualClock.h"
#include "core/network/ApiClient.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/CreateHttpClient.h"
#include "core/result/Diagnostics.h"
#include "core/result/FailureMapping.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "features/account/session/AuthController.h"
#include "features/account/session/AuthRemoteDataSource.h"
#include "features/account/session/AuthSessionInterceptor.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/account/session/CachedUserStore.h"
#include "features/account/session/TokenRefreshClient.h"
#include "features/workbench/core/project/WorkbenchCommandQueue.h"
#include "features/workbench/core/project/WorkbenchProjectVersionRegistry.h"
#include "features/workbench/core/project/WorkbenchV2ProjectApi.h"
#include "features/workbench/core/project/WorkbenchV2ProjectRepository.h"

#include <nlohmann/json.hpp>

#include <QScopeGuard>
#include <QTemporaryDir>

using namespace mz;
using namespace mz::test;

namespace {

using Json = nlohmann::ordered_json;

const QString workbenchProjectProjectsPath = QStringLiteral("/api/mobile/v2/workbench/projects");

// The real client stack (all four stages, a signed-in session) against the in-process stand-in, with the projects
// API and the repository over it.
struct WorkbenchProjectStack : SignedInStandin {
    ScriptedIdSource ids;
    std::shared_ptr<WorkbenchV2ProjectApi> projects;
    std::shared_ptr<WorkbenchProjectVersionRegistry> versions = std::make_shared<WorkbenchProjectVersionRegistry>();
    std::shared_ptr<WorkbenchV2ProjectRepository> repository;

    explicit WorkbenchProjectStack(const QString& phone = QStringLiteral("13800000201")) {
        projects = std::make_shared<WorkbenchV2ProjectApi>(api);
        repository =
            std::make_shared<WorkbenchV2ProjectRepository>(projects, scriptCopyListerOver(api), versions, &ids);
        signIn(phone);
        server.requestLog().clear();
    }
    ~WorkbenchProjectStack() override { repository.reset(); }

    StandinWorkbench workbench() { return StandinWorkbench(server.store()); }
    // A project of the signed-in account made in the stand-in's store; `change` shapes it.
    qint64 makeProject(const std::function<void(StandinWorkbench&, Json&)>& change = {}) {
        StandinWorkbench wb = workbench();
        const qint64 id = wb.createProject(userId, QStringLiteral("home_start"), {}, Json(nullptr),
                                           QStringLiteral("测试项目"))["projectId"]
                              .get<qint64>();
        if (change)
            change(wb, *wb.project(id));
        return id;
    }
};

Json projectBody(const Json& project) {
    return Json{{"code", 0}, {"message", ""}, {"data", project}};
}

Json validProject(qint64 id) {
    return Json{{"projectId", id},
                {"title", " 标题 "},
                {"titleSource", "user"},
                {"projectVersion", 3},
                {"currentScriptCopyId", nullptr},
                {"context",
                 {{"textModelId", 11},
                  {"imageModelId", 21},
                  {"videoModelId", 31},
                  {"styleId", nullptr},
                  {"videoRatio", "9:16"},
                  {"videoResolution", "720p"},
                  {"videoDuration", 5},
                  {"contextVersion", 2}}},
                {"progressStep", nullptr},
                {"resumeStep", nullptr}};
}

Json validInput(qint64 id) {
    return Json{{"projectId", id},
                {"scriptCopyId", nullptr},
                {"inputVersion", 1},
                {"ideaText", "想法"},
                {"referencedAssets", Json::array()},
                {"canUploadNewFile", true},
                {"file", nullptr},
                {"context", nullptr}};
}

template <class T> QString workbenchProjectFailureText(QCoro::Task<T> task) {
    try {
        await(std::move(task));
    } catch (const HttpError& error) {
        return QStringLiteral("HttpError ") + QString::number(error.statusCode());
    } catch (const AppFailure& failure) {
        return failureTypeName(failure.kind()) + QStringLiteral(": ") + failure.message();
    } catch (const ArgumentError& error) {
        return QStringLiteral("ArgumentError ") + error.name() + QStringLiteral(": ") + error.message();
    } catch (const WorkbenchBusinessFailure& failure) {
        return QStringLiteral("WorkbenchBusinessFailure ") + failure.code();
    } catch (const Exception& error) {
        return QStringLiteral("Exception: ") + error.message();
    }
    return QStringLiteral("no failure");
}

} // namespace

class WorkbenchProjectIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void snapshotChoosesStepsAndCopy_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("resume");
        QTest::addColumn<int>("copy");
        QTest::addColumn<int>("inputReads");
        QTest::addColumn<int>("listReads");
        // copy: 0 none, n the n-th copy made
        QTest::newRow("no steps, no copy: script, input read") << "bare" << 1 << 1 << 0 << 1 << 0;
        // Every step reads the stored idea.
        QTest::newRow("a current copy, no steps: assets, input read") << "current" << 2 << 2 << 1 << 1 << 0;
        QTest::newRow("resume 3, copies 1 and 2, none current: copy 2") << "noneCurrent" << 3 << 3 << 2 << 1 << 1;
        QTest::newRow("resume 3, copy 1 marked current: copy 1") << "firstMarked" << 3 << 3 << 1 << 1 << 1;
        QTest::newRow("resume 3, no copies: none") << "empty" << 3 << 3 << 0 << 1 << 1;
        QTest::newRow("same copy number: the newer") << "sameNumber" << 3 << 3 << 1 << 1 << 1;
        QTest::newRow("progress 3, resume 1: input read, copy listed") << "resumeFirst" << 3 << 1 << 2 << 1 << 1;
    }
    void snapshotChoosesStepsAndCopy() {
        QFETCH(QString, shape);
        QFETCH(int, progress);
        QFETCH(int, resume);
        QFETCH(int, copy);
        QFETCH(int, inputReads);
        QFETCH(int, listReads);
        WorkbenchProjectStack s;
        QList<qint64> copies;
        const qint64 id = s.makeProject([&](StandinWorkbench& wb, Json& project) {
            const qint64 pid = project["projectId"].get<qint64>();
            if (shape == QLatin1String("bare"))
                return;
            if (shape == QLatin1String("current")) {
                copies << wb.addCopy(pid)["scriptCopyId"].get<qint64>();
                (*wb.project(pid))["currentScriptCopyId"] = copies[0];
                return;
            }
            (*wb.project(pid))["progressStep"] = 3;
            (*wb.project(pid))["resumeStep"] = shape == QLatin1String("resumeFirst") ? 1 : 3;
            if (shape == QLatin1String("empty"))
                return;
            if (shape == QLatin1String("sameNumber")) {
                copies << wb.addCopy(pid, Json{{"copyNo", 1}, {"createdAt", 2000}})["scriptCopyId"].get<qint64>();
                copies << wb.addCopy(pid, Json{{"copyNo", 1}, {"createdAt", 1000}})["scriptCopyId"].get<qint64>();
                return;
            }
            const bool marked = shape == QLatin1String("firstMarked");
            copies << wb.addCopy(pid, Json{{"markedCurrent", marked}})["scriptCopyId"].get<qint64>();
            copies << wb.addCopy(pid)["scriptCopyId"].get<qint64>();
        });
        if (shape == QLatin1String("bare")) {
            // The input carries settings of its own: the snapshot takes them.
            Json& input = (*s.workbench().project(id))["input"];
            input["context"] = Json{{"textModelId", 12},   {"imageModelId", 22},   {"videoModelId", 32},
                                    {"styleId", 7},        {"videoRatio", "16:9"}, {"videoResolution", "1080p"},
                                    {"videoDuration", 10}, {"contextVersion", 9}};
        }

        const WorkbenchProjectSnapshot snapshot = await(s.repository->fetchProjectSnapshot(id));
        QCOMPARE(snapshot.projectId, id);
        QCOMPARE(snapshot.title, QStringLiteral("测试项目"));
        QCOMPARE(snapshot.progressStepNumber, progress);
        QCOMPARE(snapshot.resumeStepNumber, resume);
        QCOMPARE(snapshot.progressStep, *workbenchStepFromNumber(progress));
        QCOMPARE(snapshot.resumeStep, *workbenchStepFromNumber(resume));
        QCOMPARE(snapshot.currentScriptCopyId,
                 copy == 0 ? std::optional<qint64>() : std::optional<qint64>(copies.value(copy - 1)));
        QCOMPARE(s.count("GET", projectPath(id) + QStringLiteral("/input")), inputReads);
        QCOMPARE(s.count("GET", projectPath(id) + QStringLiteral("/script-copies")), listReads);
        QCOMPARE(snapshot.inputVersion.has_value(), inputReads == 1);
        QCOMPARE(snapshot.canUploadNewFile, true);
        if (shape == QLatin1String("bare")) {
            QCOMPARE(snapshot.contextVersion, 9);
            QCOMPARE(snapshot.context.styleId, std::optional<qint64>(7));
            QCOMPARE(snapshot.context.videoRatio, QStringLiteral("16:9"));
        } else {
            QCOMPARE(snapshot.contextVersion, 1);
            QCOMPARE(snapshot.context.textModelId, 11);
        }
        QCOMPARE(s.versions->version(id), std::optional<qint64>(1));
    }

    void theDemoAccountFindsItsProjects() {
        WorkbenchProjectStack s(StandinWorkbench::demoMobile());
        // The first workbench request seeds them.
        QCOMPARE(workbenchProjectFailureText(s.projects->fetchProject(999999)), QStringLiteral("HttpError 404"));
        QList<qint64> ids;
        for (const auto& project : s.workbench().projects())
            if (project["ownerId"].get<qint64>() == s.userId)
                ids << project["projectId"].get<qint64>();
        QCOMPARE(ids.size(), 3);
        const auto idea = await(s.repository->loadSnapshot(ids[0]));
        QCOMPARE(idea.resumeStep, WorkbenchStep::script);
        QCOMPARE(idea.title, QStringLiteral("雨夜追凶"));
        const auto twoCopies = await(s.repository->loadSnapshot(ids[1]));
        QCOMPARE(twoCopies.resumeStep, WorkbenchStep::assets);
        const auto copies = await(listScriptCopies(s.api, ids[1]));
        QCOMPARE(copies.size(), 2);
        QCOMPARE(twoCopies.currentScriptCopyId, std::optional<qint64>(copies[1].scriptCopyId));
        QVERIFY(copies[1].current && !copies[0].current);
        const auto storyboard = await(s.repository->loadSnapshot(ids[2]));
        QCOMPARE(storyboard.resumeStep, WorkbenchStep::storyboard);
        QCOMPARE(await(s.repository->switchCurrentStep(ids[2], WorkbenchStep::preview)).step, WorkbenchStep::preview);
    }

    void readersNameTheRecordAndField_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("patch");
        QTest::addColumn<QString>("message");
        auto row = [](const char* name, const char* target, const char* patch, const char* message) {
            QTest::newRow(name) << QString::fromUtf8(target) << QString::fromUtf8(patch) << QString::fromUtf8(message);
        };
        row("progressStep 0", "project", R"({"progressStep": 0})", "workbench project returned invalid project step");
        row("progressStep 5", "project", R"({"progressStep": 5})", "workbench project returned invalid project step");
        row("progressStep text", "project", R"({"progressStep": "2"})",
            "workbench project returned invalid project step");
        row("resumeStep 2.0", "project", R"({"resumeStep": 2.0})", "workbench project returned invalid project step");
        row("titleSource admin", "project", R"({"titleSource": "admin"})",
            "workbench project returned unknown titleSource admin");
        row("title number", "project", R"({"title": 3})", "workbench project returned invalid string field title");
        row("projectId 0", "project", R"({"projectId": 0})",
            "workbench project returned invalid positive integer field projectId");
        row("projectVersion missing", "project", R"({"projectVersion": null})",
            "workbench project returned invalid positive integer field projectVersion");
        row("currentScriptCopyId 0", "project", R"({"currentScriptCopyId": 0})",
            "workbench project returned invalid optional positive integer field currentScriptCopyId");
        row("context text", "project", R"({"context": "x"})",
            "workbench project returned invalid object field context");
        row("context videoRatio", "project", R"({"context": {"textModelId": 1, "imageModelId": 1, "videoModelId": 1,
            "videoRatio": 1, "videoResolution": "720p", "videoDuration": 5, "contextVersion": 1}})",
            "workbench project context returned invalid string field videoRatio");
        row("context styleId 0", "project", R"({"context": {"textModelId": 1, "imageModelId": 1, "videoModelId": 1,
            "styleId": 0, "videoRatio": "1", "videoResolution": "720p", "videoDuration": 5, "contextVersion": 1}})",
            "workbench project context returned invalid optional positive integer field styleId");
        row("context version", "project", R"({"context": {"textModelId": 1, "imageModelId": 1, "videoModelId": 1,
            "videoRatio": "1", "videoResolution": "720p", "videoDuration": 5}})",
            "workbench project context returned invalid positive integer field contextVersion");
        row("input referencedAssets", "input", R"({"referencedAssets": {}})",
            "workbench input returned invalid list field referencedAssets");
        row("input inputVersion", "input", R"({"inputVersion": -1})",
            "workbench input returned invalid positive integer field inputVersion");
        row("input ideaText", "input", R"({"ideaText": 5})",
            "workbench input returned invalid optional string field ideaText");
        row("input canUploadNewFile", "input", R"({"canUploadNewFile": "yes"})",
            "workbench input returned invalid boolean field canUploadNewFile");
        row("input file size", "input", R"({"file": {"id": 1, "name": "a.txt", "size": -1}})",
            "workbench input file returned invalid non-negative integer field size");
        row("input file expiresAt", "input", R"({"file": {"id": 1, "name": "a.txt", "size": 1, "expiresAt": 0}})",
            "workbench input file returned invalid positive integer field expiresAt");
        // Beyond the calendar (8.64e12 s) an expiry is no time.
        row("input file expiresAt 1e17", "input",
            R"({"file": {"id": 1, "name": "a.txt", "size": 1, "expiresAt": 100000000000000000}})",
            "workbench input file returned invalid positive integer field expiresAt");
        row("input file expiresAt 9.2e18", "input",
            R"({"file": {"id": 1, "name": "a.txt", "size": 1, "expiresAt": 9223372036854775807}})",
            "workbench input file returned invalid positive integer field expiresAt");
        row("input file text", "input", R"({"file": "a.txt"})", "workbench input returned invalid object field file");
        row("asset two ids", "input", R"({"referencedAssets": [{"kind": "scene", "copyAssetId": 1, "assetId": 2}]})",
            "workbench input referencedAssets[0] must contain exactly one asset identity");
        row("asset no id", "input", R"({"referencedAssets": [{"kind": "prop", "assetId": 1}, {"kind": "prop"}]})",
            "workbench input referencedAssets[1] must contain exactly one asset identity");
        row("asset kind character", "input", R"({"referencedAssets": [{"kind": "character", "assetId": 1}]})",
            "workbench input referencedAssets[0] returned unknown kind character");
        row("asset tokenId", "input", R"({"referencedAssets": [{"kind": "person", "assetId": 1, "tokenId": 5}]})",
            "workbench input referencedAssets[0] returned invalid string field tokenId");
        row("asset not object", "input", R"({"referencedAssets": [3]})",
            "workbench input referencedAssets[0] returned invalid object field value");
        row("copy list not a list", "copies", R"({"list": {}})", "script copy list returned invalid list field list");
        row("copy list entry number", "copies", R"({"list": [3]})",
            "script copy list[0] returned invalid object field value");
        row("copy summary isCurrent", "copies", R"({"list": [{"scriptCopyId": 1, "scriptCopyName": "", "copyNo": 1,
            "scriptVersion": 1, "isScriptLocked": false, "isStoryboardGenerated": false, "createdAt": 0}]})",
            "script copy summary returned invalid boolean field isCurrent");
        row("copy summary createdAt", "copies", R"({"list": [{"scriptCopyId": 1, "scriptCopyName": "", "copyNo": 1,
            "scriptVersion": 1, "isScriptLocked": false, "isStoryboardGenerated": false, "isCurrent": true,
            "createdAt": -1}]})",
            "script copy summary returned invalid non-negative integer field createdAt");
        row("input context", "input", R"({"context": {"textModelId": 1}})",
            "workbench input returned invalid object field context");
    }
    void readersNameTheRecordAndField() {
        QFETCH(QString, target);
        QFETCH(QString, patch);
        QFETCH(QString, message);
        WorkbenchProjectStack s;
        const qint64 id = s.makeProject();
        if (target == QLatin1String("copies")) {
            s.replaceNextBody("GET", projectPath(id) + QStringLiteral("/script-copies"),
                              projectBody(Json::parse(patch.toStdString())));
            QCOMPARE(workbenchProjectFailureText(listScriptCopies(s.api, id)),
                     QStringLiteral("InvalidResponseFailure: ") + message);
            return;
        }
        const bool input = target == QLatin1String("input");
        Json body = input ? validInput(id) : validProject(id);
        const Json changes = Json::parse(patch.toStdString());
        for (const auto& [key, value] : changes.items())
            body[key] = value;
        if (input && changes.contains("context") && changes["context"].is_object())
            body["context"] = "not an object";
        s.replaceNextBody("GET", input ? projectPath(id) + QStringLiteral("/input") : projectPath(id),
                          projectBody(body));
        const QString text = input ? workbenchProjectFailureText(s.projects->fetchInput(id))
                                   : workbenchProjectFailureText(s.projects->fetchProject(id));
        QCOMPARE(text, QStringLiteral("InvalidResponseFailure: ") + message);
    }

    void envelopeAndRecordLabelsDiffer() {
        WorkbenchProjectStack s;
        const qint64 id = s.makeProject();
        // A malformed envelope of the title reply names the request; a malformed project in it names the record.
        s.replaceNextBody("PUT", projectPath(id) + QStringLiteral("/title"), Json{{"code", 0}, {"data", 1}});
        QCOMPARE(
            workbenchProjectFailureText(s.projects->renameProject(id, QStringLiteral("新"), 1, QStringLiteral("m1"))),
            QStringLiteral("InvalidResponseFailure: workbench project title returned invalid envelope fields"));
        Json broken = validProject(id);
        broken["titleSource"] = "admin";
        s.replaceNextBody("PUT", projectPath(id) + QStringLiteral("/title"), projectBody(broken));
        // The service took the first rename (only its reply was replaced): the version moved on.
        QCOMPARE(
            workbenchProjectFailureText(s.projects->renameProject(id, QStringLiteral("新"), 2, QStringLiteral("m2"))),
            QStringLiteral("InvalidResponseFailure: workbench project returned unknown titleSource admin"));
    }

    void referencedAssetsAreKeptAsMaps() {
        WorkbenchProjectStack s;
        const qint64 id = s.makeProject();
        Json body = validInput(id);
        body["referencedAssets"] = Json::array(
            {Json{{"kind", "person"},
                  {"copyAssetId", 4},
                  {"nameSnapshot", nullptr},
                  {"name", " Hero "},
                  {"imageUrl", "  "},
                  {"tokenId", "t1"}},
             Json{{"kind", "scene"}, {"sourceAssetId", 9}, {"nameSnapshot", "  "}, {"imageUrl", " http://x/a.png "}}});
        body["file"] = Json{{"id", 3}, {"name", "剧本.txt"}, {"size", 0}};
        s.replaceNextBody("GET", projectPath(id) + QStringLiteral("/input"), projectBody(body));
        const WorkbenchInput input = await(s.projects->fetchInput(id));
        QCOMPARE(input.referencedAssets.size(), 2);
        const QVariantMap hero{{QStringLiteral("assetId"), qint64(4)},
                               {QStringLiteral("kind"), QStringLiteral("person")},
                               {QStringLiteral("nameSnapshot"), QStringLiteral("Hero")},
                               {QStringLiteral("tokenId"), QStringLiteral("t1")}};
        QCOMPARE(input.referencedAssets[0], hero);
        const QVariantMap scene{{QStringLiteral("sourceAssetId"), qint64(9)},
                                {QStringLiteral("kind"), QStringLiteral("scene")},
                                {QStringLiteral("imageUrl"), QStringLiteral("http://x/a.png")}};
        QCOMPARE(input.referencedAssets[1], scene);
        QVERIFY(input.file && !input.file->expiresAt);
        QCOMPARE(input.file->size, 0);
        // The optional copy id goes into the query only when given.
        const qint64 copyId = s.workbench().addCopy(id)["scriptCopyId"].get<qint64>();
        const WorkbenchInput ofCopy = await(s.projects->fetchInput(id, copyId));
        QCOMPARE(ofCopy.scriptCopyId, std::optional<qint64>(copyId));
        QCOMPARE(s.server.requestLog().last().query.queryItemValue(QStringLiteral("scriptCopyId")),
                 QString::number(copyId));
    }

    void aFirstStepInputOfAnotherIdentityFails() {
        WorkbenchProjectStack s;
        const qint64 id = s.makeProject();
        Json body = validInput(id);
        body["scriptCopyId"] = 5;
        s.replaceNextBody("GET", projectPath(id) + QStringLiteral("/input"), projectBody(body));
        QCOMPARE(workbenchProjectFailureText(s.repository->fetchProjectSnapshot(id)),
                 QStringLiteral("InvalidResponseFailure: Workbench V2 first-step input identity is invalid"));
        body = validInput(id + 1000);
        s.replaceNextBody("GET", projectPath(id) + QStringLiteral("/input"), projectBody(body));
        QCOMPARE(workbenchProjectFailureText(s.repository->fetchProjectSnapshot(id)),
                 QStringLiteral("InvalidResponseFailure: Workbench V2 first-step input identity is invalid"));
    }

    void concurrentLoadsShareOneRequestSequence() {
        WorkbenchProjectStack s;
        const qint64 id = s.makeProject();
        auto first = startPending(s.repository->loadSnapshot(id));
        auto second = startPending(s.repository->loadSnapshot(id));
        QCOMPARE(s.repository->pendingLoadCount(), 1);
        QVERIFY(waitFor([&] { return first->done && second->done; }));
        QVERIFY(first->value && second->value);
        QCOMPARE(*first->value, *second->value);
        QCOMPARE(s.count("GET", projectPath(id)), 1);
        QCOMPARE(s.count("GET", projectPath(id) + QStringLiteral("/input")), 1);
        QCOMPARE(s.repository->pendingLoadCount(), 0);
        // After completion a load fetches again.
        await(s.repository->loadSnapshot(id));
        QCOMPARE(s.count("GET", projectPath(id)), 2);

        // Concurrent loads that fail share the failure, and the failure is forgotten.
        StandinFault fault;
        fault.status = 404;
        s.server.faults().push("GET", projectPath(id), fault);
        auto failing = startPending(s.repository->loadSnapshot(id));
        auto joining = startPending(s.repository->loadSnapshot(id));
        QVERIFY(waitFor([&] { return failing->done && joining->done; }));
        QVERIFY(failing->error && joining->error);
        QCOMPARE(s.count("GET", projectPath(id)), 3);
        QCOMPARE(await(s.repository->loadSnapshot(id)).projectId, id);
        QCOMPARE(workbenchProjectFailureText(s.repository->loadSnapshot(0)),
                 QStringLiteral("ValidationFailure: Project id is required"));
    }

    void createThenOpenFetchesNoProject() {
        WorkbenchProjectStack s;
        WorkbenchProjectContext context{101, 201, 301, std::nullopt, QStringLiteral("16:9"), QStringLiteral("1080p"),
                                        8};
        const CreatedProjectRef created =
            await(s.repository->createBlankProject(WorkbenchProjectCreateSource::upload, context));
        QCOMPARE(created.projectVersion, 1);
        const QList<StandinRequest> posts = s.server.requestLog().matching("POST", workbenchProjectProjectsPath);
        QCOMPARE(posts.size(), 1);
        const Json sent = posts[0].json();
        QCOMPARE(QString::fromStdString(sent["createSource"].get<std::string>()), QStringLiteral("home_upload"));
        QCOMPARE(QString::fromStdString(sent["idempotencyKey"].get<std::string>()), QStringLiteral("id-1"));
        QVERIFY(sent["styleId"].is_null());
        QCOMPARE(sent["videoDuration"].get<int>(), 8);
        QCOMPARE(s.versions->version(created.projectId), std::optional<qint64>(1));
        QCOMPARE(s.repository->createdProjectCount(), 1);

        const WorkbenchProjectSnapshot snapshot = await(s.repository->loadSnapshot(created.projectId));
        QCOMPARE(s.count("GET", projectPath(created.projectId)), 0);
        QCOMPARE(s.count("GET", projectPath(created.projectId) + QStringLiteral("/input")), 1);
        QCOMPARE(snapshot.context, context);
        QCOMPARE(s.repository->createdProjectCount(), 0);
        // The created project was taken: the next open asks the service.
        await(s.repository->loadSnapshot(created.projectId));
        QCOMPARE(s.count("GET", projectPath(created.projectId)), 1);
    }

    void aRetriedCreateWithTheSameKeyMakesOneProject() {
        WorkbenchProjectStack s;
        const auto owned = [&] {
            int n = 0;
            for (const auto& project : s.workbench().projects())
                n += project["ownerId"].get<qint64>() == s.userId;
            return n;
        };
        // The first reply is lost after the service made the project; the retry with the same key finds it.
        s.replaceNextBody("POST", workbenchProjectProjectsPath,
                          Json{{"code", 0}, {"message", ""}, {"data", Json::object()}});
        QCOMPARE(workbenchProjectFailureText(
                     s.projects->createProject(QStringLiteral("home_start"), std::nullopt, QStringLiteral("k1"))),
                 QStringLiteral("InvalidResponseFailure: workbench project returned invalid positive integer field "
                                "projectId"));
        const WorkbenchV2Project retried =
            await(s.projects->createProject(QStringLiteral("home_start"), std::nullopt, QStringLiteral("k1")));
        const WorkbenchV2Project again =
            await(s.projects->createProject(QStringLiteral("my_projects_empty"), std::nullopt, QStringLiteral("k1")));
        QCOMPARE(again.projectId, retried.projectId);
        QCOMPARE(owned(), 1);
        const WorkbenchV2Project other =
            await(s.projects->createProject(QStringLiteral("home_start"), std::nullopt, QStringLiteral("k2")));
        QVERIFY(other.projectId != retried.projectId);
        QCOMPARE(owned(), 2);
        // Keys and sources are checked before anything is sent.
        s.server.requestLog().clear();
        QCOMPARE(workbenchProjectFailureText(
                     s.projects->createProject(QStringLiteral("home"), std::nullopt, QStringLiteral("k3"))),
                 QStringLiteral("ArgumentError createSource: must be home_start, home_upload or my_projects_empty"));
        QCOMPARE(workbenchProjectFailureText(
                     s.projects->createProject(QStringLiteral("home_start"), std::nullopt, QString(65, 'k'))),
                 QStringLiteral("ArgumentError clientMutationId: must contain between 1 and 64 characters"));
        QCOMPARE(s.server.requestLog().count(), 0);
        await(s.projects->createProject(QStringLiteral("home_start"), std::nullopt, QString(64, 'k')));
    }

    void renameFetchesTheVersionAndSendsTheTrimmedTitle() {
        WorkbenchProjectStack s;
        const qint64 id = s.makeProject([](StandinWorkbench&, Json& project) { project["projectVersion"] = 4; });
        await(s.repository->updateProjectTitle(id, QStringLiteral("  新的名字  ")));
        const QList<StandinRequest> puts = s.server.requestLog().matching("PUT", projectPath(id) + "/title");
        QCOMPARE(puts.size(), 1);
        const Json sent = puts[0].json();
        QCOMPARE(QString::fromStdString(sent["title"].get<std::string>()), QStringLiteral("新的名字"));
        QCOMPARE(sent["expectedVersion"].get<int>(), 4);
        QCOMPARE(QString::fromStdString(sent["clientMutationId"].get<std::string>()), QStringLiteral("id-1"));
        QCOMPARE(QString::fromStdString((*s.workbench().project(id))["title"].get<std::string>()),
                 QStringLiteral("新的名字"));
        // The rename's reply is the project's newest version: the next write expects it.
        QVERIFY(s.versions->hasSeen(id));
        QVERIFY(s.versions->version(id).value_or(0) > 4);

        // A stale version is a conflict; a blank title never leaves.
        QCOMPARE(
            workbenchProjectFailureText(s.projects->renameProject(id, QStringLiteral("x"), 4, QStringLiteral("m"))),
            QStringLiteral("HttpError 409"));
        s.server.requestLog().clear();
        QCOMPARE(
            workbenchProjectFailureText(s.projects->renameProject(id, QStringLiteral("   "), 5, QStringLiteral("m"))),
            QStringLiteral("ArgumentError title: must not be blank"));
        QCOMPARE(workbenchProjectFailureText(s.repository->updateProjectTitle(id, QStringLiteral("   "))),
                 QStringLiteral("UnexpectedFailure: 发生异常，请稍后重试"));
        QCOMPARE(s.count("PUT", projectPath(id) + QStringLiteral("/title")), 0);
    }

    void currentStepIsStoredOnlyWhereReachable() {
        WorkbenchProjectStack s;
        QList<qint64> copy;
        const qint64 id = s.makeProject([&](StandinWorkbench& wb, Json& project) {
            copy << wb.addCopy(project["projectId"].get<qint64>())["scriptCopyId"].get<qint64>();
            (*wb.project(project["projectId"].get<qint64>()))["currentScriptCopyId"] = copy[0];
        });
        const CurrentStepSwitch switched = await(s.repository->switchCurrentStep(id, WorkbenchStep::assets));
        QCOMPARE(switched, (CurrentStepSwitch{id, WorkbenchStep::assets}));
        QCOMPARE(s.server.requestLog().last().json()["step"].get<int>(), 2);
        QCOMPARE(workbenchProjectFailureText(s.repository->switchCurrentStep(id, WorkbenchStep::storyboard)),
                 QStringLiteral("BusinessFailure: 当前步骤尚不可用"));
        try {
            await(s.projects->putCurrentStep(id, 3));
            QFAIL("expected a business failure");
        } catch (const BusinessFailure& failure) {
            QCOMPARE(failure.code(), QStringLiteral("storyboard_not_generated"));
        }
        // A reply for another project or beyond the last step is refused.
        s.replaceNextBody("PUT", projectPath(id) + QStringLiteral("/current-step"),
                          projectBody(Json{{"projectId", id + 1}, {"resumeStep", 2}}));
        QCOMPARE(workbenchProjectFailureText(s.projects->putCurrentStep(id, 2)),
                 QStringLiteral("InvalidResponseFailure: workbench current step returned invalid identity"));
        s.replaceNextBody("PUT", projectPath(id) + QStringLiteral("/current-step"),
                          projectBody(Json{{"projectId", id}, {"resumeStep", 5}}));
        QCOMPARE(workbenchProjectFailureText(s.projects->putCurrentStep(id, 2)),
                 QStringLiteral("InvalidResponseFailure: workbench current step returned invalid identity"));
    }

    void contextUpdatesAreCheckedAndVersioned_data() {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("failure");
        QTest::newRow("styleId null") << R"({"styleId": null})"
                                      << "";
        QTest::newRow("ratio and model") << R"({"imageModelId": 22, "videoRatio": "16:9"})"
                                         << "";
        QTest::newRow("textModelId 0") << R"({"textModelId": 0})"
                                       << "ArgumentError textModelId: must be a positive id";
        QTest::newRow("videoDuration 1.5") << R"({"videoDuration": 1.5})"
                                           << "ArgumentError videoDuration: must be a positive id";
        QTest::newRow("videoRatio blank") << R"({"videoRatio": " "})"
                                          << "ArgumentError videoRatio: must be a non-blank string";
        QTest::newRow("videoResolution number") << R"({"videoResolution": 720})"
                                                << "ArgumentError videoResolution: must be a non-blank string";
        QTest::newRow("episodeLimit") << R"({"episodeLimit": 3})"
                                      << "ArgumentError changedFields: is not accepted by the V2 context contract";
        QTest::newRow("empty") << R"({})"
                               << "ArgumentError changedFields: must not be empty";
    }
    void contextUpdatesAreCheckedAndVersioned() {
        QFETCH(QString, fields);
        QFETCH(QString, failure);
        WorkbenchProjectStack s;
        const qint64 id = s.makeProject();
        const Json changed = Json::parse(fields.toStdString());
        if (!failure.isEmpty()) {
            QCOMPARE(workbenchProjectFailureText(s.projects->updateContext(id, changed, 1, QStringLiteral("m"))),
                     failure);
            QCOMPARE(s.server.requestLog().count(), 0);
            return;
        }
        const WorkbenchV2Project saved = await(s.projects->updateContext(id, changed, 1, QStringLiteral("m1")));
        QCOMPARE(saved.context.contextVersion, 2);
        const Json sent = s.server.requestLog().last().json();
        QStringList keys;
        for (const auto& [key, value] : sent.items())
            keys << QString::fromStdString(key);
        QCOMPARE(keys.last(), QStringLiteral("clientMutationId"));
        QCOMPARE(keys[keys.size() - 2], QStringLiteral("expectedContextVersion"));
        if (changed.contains("styleId")) {
            QVERIFY(sent.contains("styleId") && sent["styleId"].is_null());
            QVERIFY(!saved.context.context.styleId);
        } else {
            QCOMPARE(saved.context.context.imageModelId, 22);
            QCOMPARE(saved.context.context.videoRatio, QStringLiteral("16:9"));
        }
        // The old version is stale now: the service refuses with its business code.
        QCOMPARE(workbenchProjectFailureText(s.projects->updateContext(id, changed, 1, QStringLiteral("m2"))),
                 QStringLiteral("WorkbenchBusinessFailure project_context_changed"));
    }

    // A failing step names itself in the log; a failed creation keeps nothing, and a created project taken by a
    // snapshot that then fails is not put back.
    void eachRepositoryStepLogsItsLabel_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("label");
        QTest::newRow("snapshot project") << "snapshot" << QByteArray("GET") << ""
                                          << "WorkbenchV2ProjectRepository.fetchProjectSnapshot.project";
        QTest::newRow("snapshot copy list") << "laterSnapshot" << QByteArray("GET") << "/script-copies"
                                            << "WorkbenchV2ProjectRepository.fetchProjectSnapshot.currentCopy";
        QTest::newRow("snapshot input") << "snapshot" << QByteArray("GET") << "/input"
                                        << "WorkbenchV2ProjectRepository.fetchProjectSnapshot.input";
        QTest::newRow("snapshot input of a created project")
            << "createdSnapshot" << QByteArray("GET") << "/input"
            << "WorkbenchV2ProjectRepository.fetchProjectSnapshot.input";
        QTest::newRow("creation") << "create" << QByteArray("POST") << ""
                                  << "WorkbenchV2ProjectRepository.createBlankProject";
        QTest::newRow("rename fetch") << "rename" << QByteArray("GET") << ""
                                      << "WorkbenchV2ProjectRepository.updateProjectTitle.fetch";
        QTest::newRow("rename") << "rename" << QByteArray("PUT") << "/title"
                                << "WorkbenchV2ProjectRepository.updateProjectTitle.rename";
        QTest::newRow("current step") << "step" << QByteArray("PUT") << "/current-step"
                                      << "WorkbenchV2ProjectRepository.switchCurrentStep";
    }
    void eachRepositoryStepLogsItsLabel() {
        QFETCH(QString, operation);
        QFETCH(QByteArray, method);
        QFETCH(QString, suffix);
        QFETCH(QString, label);
        WorkbenchProjectStack s;
        qint64 id = s.makeProject([&](StandinWorkbench&, Json& project) {
            if (operation == QLatin1String("laterSnapshot")) {
                project["progressStep"] = 3;
                project["resumeStep"] = 3;
            }
        });
        if (operation == QLatin1String("createdSnapshot"))
            id = await(s.repository->createBlankProject(WorkbenchProjectCreateSource::home, std::nullopt)).projectId;
        QStringList lines;
        const diagnostics::Sink previous = diagnostics::setSink([&lines](const QString& line) { lines << line; });
        const auto restore = qScopeGuard([&previous] { diagnostics::setSink(previous); });
        StandinFault fault;
        fault.status = 404;
        s.server.faults().push(
            method, operation == QLatin1String("create") ? workbenchProjectProjectsPath : projectPath(id) + suffix,
            fault);

        QString failure;
        if (operation == QLatin1String("create"))
            failure = workbenchProjectFailureText(
                s.repository->createBlankProject(WorkbenchProjectCreateSource::home, std::nullopt));
        else if (operation == QLatin1String("rename"))
            failure = workbenchProjectFailureText(s.repository->updateProjectTitle(id, QStringLiteral("新")));
        else if (operation == QLatin1String("step"))
            failure = workbenchProjectFailureText(s.repository->switchCurrentStep(id, WorkbenchStep::script));
        else
            failure = workbenchProjectFailureText(s.repository->loadSnapshot(id));
        QVERIFY2(failure.startsWith(QStringLiteral("NotFoundFailure: ")), qPrintable(failure));
        QVERIFY2(lines.contains(label + QStringLiteral(" failed")), qPrintable(lines.join(QLatin1Char('\n'))));
        QCOMPARE(s.repository->createdProjectCount(), 0);
        if (operation == QLatin1String("createdSnapshot")) {
            // The next open asks the service for the project.
            QCOMPARE(await(s.repository->loadSnapshot(id)).projectId, id);
            QCOMPARE(s.count("GET", projectPath(id)), 1);
        }
    }

    void anotherAccountsProjectIsNotFound() {
        WorkbenchProjectStack s;
        StandinWorkbench wb = s.workbench();
        const qint64 foreign =
            wb.createProject(s.userId + 100, QStringLiteral("home_start"), {}, Json(nullptr))["projectId"]
                .get<qint64>();
        QVERIFY(workbenchProjectFailureText(s.repository->loadSnapshot(foreign))
                    .startsWith(QStringLiteral("NotFoundFailure: ")));
        QCOMPARE(workbenchProjectFailureText(
                     s.projects->renameProject(foreign, QStringLiteral("x"), 1, QStringLiteral("m"))),
                 QStringLiteral("HttpError 404"));
        QCOMPARE(workbenchProjectFailureText(listScriptCopies(s.api, foreign)), QStringLiteral("HttpError 404"));
        QCOMPARE(workbenchProjectFailureText(s.projects->putCurrentStep(foreign, 1)), QStringLiteral("HttpError 404"));
        QCOMPARE(workbenchProjectFailureText(s.projects->fetchInput(foreign)), QStringLiteral("HttpError 404"));
        const Json styleOnly = Json{{"styleId", nullptr}};
        QCOMPARE(workbenchProjectFailureText(s.projects->updateContext(foreign, styleOnly, 1, QStringLiteral("m"))),
                 QStringLiteral("HttpError 404"));
        QCOMPARE(QString::fromStdString((*wb.project(foreign))["title"].get<std::string>()),
                 QStringLiteral("未命名短剧"));
        QCOMPARE((*wb.project(foreign))["context"]["contextVersion"].get<int>(), 1);

        // An idempotency key another account used makes a new project of this account, never answers theirs.
        wb.createProject(s.userId + 100, QStringLiteral("home_start"), QStringLiteral("shared-key"), Json(nullptr));
        const WorkbenchV2Project mine =
            await(s.projects->createProject(QStringLiteral("home_start"), std::nullopt, QStringLiteral("shared-key")));
        QCOMPARE((*s.workbench().project(mine.projectId))["ownerId"].get<qint64>(), s.userId);
    }

    void aConflictPausesTheLaneUntilAFreshSnapshot() {
        WorkbenchProjectStack s;
        const qint64 id = s.makeProject();
        auto repository = s.repository;
        WorkbenchCommandQueue* queueSeen = nullptr;
        QString lateRefusal;
        bool pausedDuringRecovery = false;
        QStringList ran;
        WorkbenchCommandQueue::Action<int> next = [&ran](ProjectCommandGuard guard) -> QCoro::Task<int> {
            ran << guard.label();
            co_return 2;
        };
        WorkbenchCommandQueue queue([&, repository](qint64 projectId, std::exception_ptr) -> QCoro::Task<> {
            pausedDuringRecovery = queueSeen->isPaused(projectId);
            lateRefusal = workbenchProjectFailureText(queueSeen->enqueue<int>(next, QStringLiteral("late"), projectId));
            auto load = repository->loadSnapshot(projectId);
            co_await std::move(load);
        });
        queueSeen = &queue;
        auto projects = s.projects;
        // A rename with a stale version: the service answers 409.
        WorkbenchCommandQueue::Action<int> stale = [projects, id](ProjectCommandGuard guard) -> QCoro::Task<int> {
            auto rename = projects->renameProject(id, QStringLiteral("旧"), 7, QStringLiteral("m1"));
            co_await std::move(rename);
            guard.check();
            co_return 1;
        };
        auto first = startPending(queue.enqueue<int>(stale, QStringLiteral("save-project-title"), id));
        auto second = startPending(queue.enqueue<int>(next, QStringLiteral("save-draft-step-1"), id));
        QVERIFY(waitFor([&] { return second->done; }));
        QVERIFY(pausedDuringRecovery);
        QCOMPARE(lateRefusal, QStringLiteral("Exception: 项目 %1 的命令队列已暂停，无法执行 late").arg(id));
        QVERIFY(first->httpError() && first->httpError()->statusCode() == 409);
        QVERIFY(!second->error);
        QCOMPARE(ran, QStringList{QStringLiteral("save-draft-step-1")});
        QCOMPARE(s.count("GET", projectPath(id)), 1);
        QCOMPARE(s.versions->version(id), std::optional<qint64>(1));
        QVERIFY(waitFor([&] { return !queue.hasLane(id); }));
    }
};

MZ_TEST(WorkbenchProjectIntegrationTest)
#include "WorkbenchProjectIntegrationTest.moc"
