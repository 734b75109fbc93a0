/*
 * Runs the asset API and the asset repository of the workbench against an in-process server and
 * checks both the outcome and the requests that server received. An AssetStack signs in, seeds a
 * project and wires the repository to the same version registry the tests read, so a test can
 * compare the tracker with the service after a write. The first test class looks at single
 * requests: their shape, argument checks and download replies. The second follows whole
 * operations: list, upload, generate, restore, select, create and delete. Failures are turned into
 * text and compared exactly in most cases, and faults or replaced reply bodies are queued just
 * before the call that should meet them.
 */
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "PendingTask.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"
#include "core/async/IdSource.h"
#include "core/logging/LogRedaction.h"
#include "core/network/ApiClient.h"
#include "core/network/ApiEnvelope.h"
#include "core/result/AppFailure.h"
#include "core/result/Diagnostics.h"
#include "core/scope/Scope.h"
#include "features/workbench/assets/data/WorkbenchV2AssetRepository.h"
#include "features/workbench/core/copy/WorkbenchV2ScriptCopyRepository.h"
#include "features/workbench/core/model/ScriptCopyAssetGroups.h"
#include "features/workbench/core/project/WorkbenchV2ProjectApi.h"
#include "features/workbench/operations/api/PricingWireKeys.h"
#include "features/workbench/operations/tasks/ActiveTaskRegistry.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSupervisor.h"
#include "routes/AssetRoutes.h"

#include <nlohmann/json.hpp>

using namespace mz;
using test::SignedInStandin;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// Keeps the announcements in order with duplicates, so a test that compares the whole list also
// notices an extra or repeated notice. An empty list means that nothing was announced.
struct AssetTestNotifier final : AssetChangeNotifier {
    QList<QPair<qint64, qint64>> changed;
    void notifyChanged(qint64 projectId, qint64 scriptCopyId) override {
        changed << qMakePair(projectId, scriptCopyId);
    }
};

// The real client stack signed in as the demo account, the copies API and version registry of its scope, a task
// supervisor over the real task API and the asset repository over them; the demo project with two copies (the
// second current, with a person, a scene and a prop with main images). Every debug line is kept.
struct AssetStack : SignedInStandin {
    // The ids below stay 0 until the constructor has seeded the project; the helpers use 0 as
    // their mark for "the second copy", so a real copy id must not be 0.
    std::unique_ptr<Scope> scope;
    std::shared_ptr<ScriptCopiesApi> copies;
    std::shared_ptr<ScriptCopyVersionRegistry> versions;
    std::shared_ptr<ActiveTaskRegistry> registry = std::make_shared<ActiveTaskRegistry>();
    std::shared_ptr<WorkbenchTaskSupervisor> supervisor;
    std::shared_ptr<AssetTestNotifier> changes = std::make_shared<AssetTestNotifier>();
    std::shared_ptr<WorkbenchV2AssetRepository> repository;
    std::shared_ptr<QStringList> logLines = std::make_shared<QStringList>();
    // The sink that was active before this stack. It is put back on destruction, because the sink
    // outlives a single test.
    diagnostics::Sink previousSink;
    qint64 projectId = 0;
    qint64 firstCopy = 0;
    qint64 secondCopy = 0;

    // Builds the stack in dependency order: log capture, scope, supervisor, repository, and then
    // sign-in and seeding. The services are wired before there is a signed-in user, and requests
    // start later.
    explicit AssetStack(Options options = Options()) : SignedInStandin(std::move(options)) {
        // Installed before anything else is built, so lines written during construction are kept
        // too. The lambda holds its own reference to the list, so the list stays alive as long as
        // the sink does.
        previousSink = diagnostics::setSink([lines = logLines](const QString& line) { *lines << line; });
        scope = std::make_unique<Scope>(clientOverrides());
        // The API and the version registry come from one scope, and the same two objects go into
        // the repository below. A tracker that a test finds through versions is therefore the one
        // the repository updates.
        copies = scope->read(scriptCopiesApiProvider);
        versions = scope->read(scriptCopyVersionRegistryProvider);
        auto source = std::make_shared<WorkbenchTaskSnapshotSource>(std::make_shared<WorkbenchAiTasksApi>(api));
        supervisor = WorkbenchTaskSupervisor::create(source, registry, std::nullopt);
        WorkbenchV2AssetRepository::Dependencies deps;
        deps.api = copies;
        deps.versions = versions;
        deps.currentDetail = currentScriptCopyDetailLoader(std::make_shared<WorkbenchV2ProjectApi>(api), copies);
        // The observer gets the address of the clock, not a copy, so a test that moves the clock
        // also moves the time the observer sees.
        deps.observer = std::make_shared<const WorkbenchTaskObserver>(supervisor, &clock);
        // A fresh id for each mutation. With a fixed id, two different writes could not be told
        // apart by that id.
        deps.newMutationId = [] { return generateUuidV4(); };
        deps.changes = changes;
        repository = std::make_shared<WorkbenchV2AssetRepository>(std::move(deps));

        // Sign-in comes before seeding, because the seeding takes userId and the same demo mobile
        // number, so the projects belong to the account whose requests follow.
        signInDirectly(StandinWorkbench::demoMobile(), QStringLiteral("demo"));
        StandinWorkbench workbench(server.store());
        workbench.seedDemoProjectsFor(userId, StandinWorkbench::demoMobile());
        // The project is found by its title, not by a fixed id. With no match projectId would stay
        // 0, and with several the last one would win.
        for (const Json& project : workbench.projects())
            if (project["title"] == "星港来信")
                projectId = project["projectId"].get<qint64>();
        // The order of the copies matters: index 0 becomes firstCopy and index 1 becomes
        // secondCopy, so the project needs at least two. Tests that give no copy id work on the
        // second.
        const auto list = workbench.copiesOf(projectId);
        firstCopy = (*list.at(0))["scriptCopyId"].get<qint64>();
        secondCopy = (*list.at(1))["scriptCopyId"].get<qint64>();
    }
    // The supervisor is disposed first, as it works on the registry, and the scope after both. The
    // log sink is restored last, so lines written while the parts shut down still go to this
    // stack's list.
    ~AssetStack() override {
        supervisor->dispose();
        registry->dispose();
        scope->dispose();
        diagnostics::setSink(previousSink);
    }

    // Reads the copy from the server on each call and groups its assets; a copyId of 0 means the
    // second copy. Since this sends a request, a test that compares request counts has to call it
    // before it takes the first count.
    ScriptCopyAssetGroups groups(qint64 copyId = 0) {
        return groupCopyDetailAssets(test::await(copies->fetchCopyDetail(projectId, copyId ? copyId : secondCopy)));
    }
    // Returns a snapshot. Its script and asset versions are those of the moment of reading and
    // fall behind after a write, which several tests use on purpose to send a stale asset.
    WorkbenchV2Asset person() { return groups().characters.at(0); }
    WorkbenchV2Asset scene() { return groups().scenes.at(0); }
    // Asks the service, not the tracker, so comparing the two shows whether the tracker is right.
    // It sends a GET of the copy and would use up a reply body queued for that path.
    qint64 serverVersion(qint64 copyId = 0) {
        return test::await(copies->fetchCopyDetail(projectId, copyId ? copyId : secondCopy)).scriptCopy.scriptVersion;
    }

    QString copyPath(qint64 copyId = 0) const {
        return QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/%2")
            .arg(projectId)
            .arg(copyId ? copyId : secondCopy);
    }
    // Takes just the id from the asset; the copy in the path is the second one whatever copy the
    // asset came from.
    QString assetPath(const WorkbenchV2Asset& asset) const {
        return copyPath() + QStringLiteral("/assets/") + asset.id;
    }

    // A point-quote token of this account for the project, quoted under `idempotencyKey` (the submission's id).
    QString quote(const char* key, Json scope, const QString& idempotencyKey) {
        // The scope describes what is priced and the key ties the quote to one submission. The
        // same key has to be used for the submission itself, so the callers below create it first
        // and pass it here.
        Json body{{"projectId", projectId},
                  {"pricingTaskKey", key},
                  {"scope", std::move(scope)},
                  {"idempotencyKey", idempotencyKey.toStdString()}};
        const HttpResponse response = test::await(api->post(QStringLiteral("/api/mobile/v2/pricing/quote"), body));
        return QString::fromStdString(response.json()["data"]["pointQuoteToken"].get<std::string>());
    }
    // Authorizes one image. The id is generated before the quote and kept in the result, so the
    // token and the submission carry the same key. Each call yields a new pair; two generations in
    // one test need two calls.
    PricingOperationAuthorization singleAuthorization(const char* key = pricingWireKeys::roleGeneration) {
        PricingOperationAuthorization authorization;
        authorization.idempotencyKey = generateUuidV4();
        authorization.pointQuoteToken = quote(key, Json{{"type", "asset_image_single"}}, authorization.idempotencyKey);
        return authorization;
    }
    // Like the single one, but the scope also names the kind in the service's word: "person" goes
    // with WorkbenchAssetKind::character. The kind and the pricing key must fit the batch that is
    // then started.
    PricingOperationAuthorization batchAuthorization(const char* key, const char* kind) {
        PricingOperationAuthorization authorization;
        authorization.idempotencyKey = generateUuidV4();
        authorization.pointQuoteToken =
            quote(key, Json{{"type", "asset_image_batch"}, {"kind", kind}}, authorization.idempotencyKey);
        return authorization;
    }
    // Finds the text anywhere inside a line, over the lines collected so far. A test that cares
    // about one step clears the list before it.
    bool logged(const QString& text) const {
        for (const QString& line : *logLines)
            if (line.contains(text))
                return true;
        return false;
    }
};

// Awaits the task and turns its failure into text, so that a test can compare one string. The
// value of a successful task is dropped. Exceptions outside the three handled types pass through
// to the caller.
template <class T> QString assetTestFailure(QCoro::Task<T> task) {
    try {
        test::await(std::move(task));
    } catch (const AppFailure& failure) {
        // Handlers are tried from top to bottom, so the specific types stand before the general
        // one. Here the message alone is the result, which is the text a user would read.
        return failure.message();
    } catch (const ArgumentError& error) {
        // The argument's name is put in front: name "projectId" and message "must be positive"
        // give "projectId must be positive".
        return error.name() + QLatin1Char(' ') + error.message();
    } catch (const Exception& error) {
        return error.toString();
    }
    // A readable marker for success. A test that expected a failure then shows this text in its
    // mismatch, not an empty string.
    return QStringLiteral("(no failure)");
}

// Lists the top-level keys of a JSON body, or else the part names of a multipart body, in the
// order they were sent. The JSON type keeps insertion order, so comparing with a list checks the
// order as well as the names. A request with neither gives an empty list.
QStringList assetTestKeys(const StandinRequest& request) {
    QStringList keys;
    const Json body = request.json();
    if (body.is_object()) {
        for (const auto& [key, value] : body.items())
            keys << QString::fromStdString(key);
    } else {
        for (const StandinPart& part : request.parts())
            keys << part.name;
    }
    return keys;
}

// Ids one request works on: real ones, or ones the stand-in does not know (its route then does nothing).
struct AssetTestIds {
    // The fields have the same type and are filled by position, so their order here is the order
    // an initializer must follow: project, copy, asset, image, script version, asset version.
    qint64 projectId = 0;
    qint64 copyId = 0;
    qint64 assetId = 0;
    qint64 imageId = 0;
    qint64 version = 0;
    qint64 assetVersion = 0;
};

// One API request and what is expected of it. The path is a function because it depends on ids
// known after seeding. The call makes the real request and may throw, and its outcome is left to
// the test that runs the row.
struct AssetTestRow {
    const char* name;
    QByteArray method;
    // The path after the copy path ("" for the copy's own), or an absolute path for the byte download.
    std::function<QString(const AssetTestIds&)> path;
    // In sending order. An empty list stands for a request without body fields.
    QStringList keys;
    // The text the client gives to a business failure of this request, as read from
    // WorkbenchV2BusinessException::label().
    QString label;
    std::function<void(ScriptCopiesApi&, const AssetTestIds&)> call;
};

// Builds the table in the order in which it must run, since the rows share one project and change
// it. Earlier writes can make the fixed versions stale for later rows; that is acceptable because
// a row checks how the request looks, not whether it is accepted.
std::vector<AssetTestRow> assetTestRows() {
    // Captured by value in the rows below, because their functions are called after this one has
    // returned and a reference would dangle.
    const auto asset = [](const AssetTestIds& ids, const char* tail) {
        return QStringLiteral("/assets/%1").arg(ids.assetId) + QLatin1String(tail);
    };
    // The body of a write that needs no more than the script version and a mutation id; restore
    // and delete share it, as their asset and image ids travel in the path.
    const QStringList write{QStringLiteral("expectedVersion"), QStringLiteral("clientMutationId")};
    std::vector<AssetTestRow> rows;
    rows.push_back({"createAsset",
                    "POST",
                    [](const AssetTestIds&) { return QStringLiteral("/assets"); },
                    {QStringLiteral("kind"), QStringLiteral("name"), QStringLiteral("description"),
                     QStringLiteral("expectedVersion"), QStringLiteral("clientMutationId")},
                    QStringLiteral("script copy asset creation"),
                    [](ScriptCopiesApi& api, const AssetTestIds& ids) {
                        // The blanks around the name are deliberate. The test later expects the
                        // body to carry the name without them.
                        test::await(api.createAsset(ids.projectId, ids.copyId, QStringLiteral("prop"),
                                                    QStringLiteral(" 钥匙 "), QStringLiteral("铜"), ids.version,
                                                    generateUuidV4()));
                    }});
    rows.push_back({"fetchImageSlots",
                    "GET",
                    [asset](const AssetTestIds& ids) { return asset(ids, "/image-slots"); },
                    {},
                    QStringLiteral("asset image slots"),
                    [](ScriptCopiesApi& api, const AssetTestIds& ids) {
                        test::await(api.fetchImageSlots(ids.projectId, ids.copyId, ids.assetId));
                    }});
    // Sent as multipart, so its keys are part names, with the file first. The slot type is in the
    // path and thus not among the keys. The blanks around the file name must be gone in the
    // request.
    rows.push_back({"uploadSlotImage",
                    "POST",
                    [asset](const AssetTestIds& ids) { return asset(ids, "/image-slots/three_view/upload"); },
                    {QStringLiteral("file"), QStringLiteral("expectedVersion"), QStringLiteral("expectedAssetVersion"),
                     QStringLiteral("clientMutationId")},
                    QStringLiteral("asset image upload"),
                    [](ScriptCopiesApi& api, const AssetTestIds& ids) {
                        test::await(api.uploadSlotImage(ids.projectId, ids.copyId, ids.assetId,
                                                        QStringLiteral("three_view"), ids.version, ids.assetVersion,
                                                        generateUuidV4(), QByteArray("\x89PNG..."),
                                                        QStringLiteral(" side.png ")));
                    }});
    rows.push_back(
        {"generateSlotImage",
         "POST",
         [asset](const AssetTestIds& ids) { return asset(ids, "/image-slots/generate"); },
         {QStringLiteral("slotType"), QStringLiteral("expectedVersion"), QStringLiteral("expectedAssetVersion"),
          QStringLiteral("pointQuoteToken"), QStringLiteral("clientMutationId")},
         QStringLiteral("asset image generation"),
         [](ScriptCopiesApi& api, const AssetTestIds& ids) {
             // The quote token was not issued by a quote, so success is not expected here. The
             // request still has to leave the client with its five fields.
             test::await(api.generateSlotImage(ids.projectId, ids.copyId, ids.assetId, QStringLiteral("main"),
                                               ids.version, ids.assetVersion, QStringLiteral("pq-unknown"),
                                               generateUuidV4()));
         }});
    rows.push_back({"fetchMainImageHistory",
                    "GET",
                    [asset](const AssetTestIds& ids) { return asset(ids, "/main-images/history"); },
                    {},
                    QStringLiteral("main image history"),
                    [](ScriptCopiesApi& api, const AssetTestIds& ids) {
                        test::await(api.fetchMainImageHistory(ids.projectId, ids.copyId, ids.assetId));
                    }});
    rows.push_back({"restoreMainImage", "POST",
                    [asset](const AssetTestIds& ids) {
                        return asset(ids, "/main-images/") + QString::number(ids.imageId) + QStringLiteral("/restore");
                    },
                    write, QStringLiteral("main image restore"),
                    [](ScriptCopiesApi& api, const AssetTestIds& ids) {
                        test::await(api.restoreMainImage(ids.projectId, ids.copyId, ids.assetId, ids.imageId,
                                                         ids.version, generateUuidV4()));
                    }});
    // The one write of an existing asset in this table that sends no expectedVersion: choosing a
    // reference carries the image id and a mutation id only.
    rows.push_back({"selectVideoReference",
                    "POST",
                    [asset](const AssetTestIds& ids) { return asset(ids, "/selected-video-reference"); },
                    {QStringLiteral("imageId"), QStringLiteral("clientMutationId")},
                    QStringLiteral("video reference selection"),
                    [](ScriptCopiesApi& api, const AssetTestIds& ids) {
                        test::await(api.selectVideoReference(ids.projectId, ids.copyId, ids.assetId, ids.imageId,
                                                             generateUuidV4()));
                    }});
    // Works on a whole kind, so the path has "person" where the other rows have an asset id, and
    // there is no asset version to send.
    rows.push_back(
        {"generateKindMainImages",
         "POST",
         [](const AssetTestIds&) { return QStringLiteral("/assets/person/main-images/generate"); },
         {QStringLiteral("expectedVersion"), QStringLiteral("pointQuoteToken"), QStringLiteral("clientMutationId")},
         QStringLiteral("batch main image generation"),
         [](ScriptCopiesApi& api, const AssetTestIds& ids) {
             test::await(api.generateKindMainImages(ids.projectId, ids.copyId, QStringLiteral("person"), ids.version,
                                                    QStringLiteral("pq-unknown"), generateUuidV4()));
         }});
    // A POST without body fields; what it asks for is named entirely by the path.
    rows.push_back({"requestImageDownload",
                    "POST",
                    [asset](const AssetTestIds& ids) {
                        return asset(ids, "/images/") + QString::number(ids.imageId) + QStringLiteral("/download");
                    },
                    {},
                    QStringLiteral("asset image download request"),
                    [](ScriptCopiesApi& api, const AssetTestIds& ids) {
                        test::await(api.requestImageDownload(ids.projectId, ids.copyId, ids.assetId, ids.imageId));
                    }});
    rows.push_back({"downloadImageBytes",
                    "GET",
                    [](const AssetTestIds& ids) {
                        // The path is absolute, outside the project and copy. The token is built
                        // from the copy id, so 12 gives "tok-12", while the call passes it with
                        // blanks around it to show that they are removed before the path is
                        // formed.
                        return QStringLiteral("/api/mobile/v2/workbench/images/download/tok-%1").arg(ids.copyId);
                    },
                    {},
                    QStringLiteral("asset image download token"),
                    [](ScriptCopiesApi& api, const AssetTestIds& ids) {
                        test::await(api.downloadImageBytes(QStringLiteral(" tok-%1 ").arg(ids.copyId)));
                    }});
    // Last: it removes the asset.
    rows.push_back({"deleteAsset", "POST", [asset](const AssetTestIds& ids) { return asset(ids, "/delete"); }, write,
                    QStringLiteral("script copy asset deletion"),
                    [](ScriptCopiesApi& api, const AssetTestIds& ids) {
                        test::await(
                            api.deleteAsset(ids.projectId, ids.copyId, ids.assetId, ids.version, generateUuidV4()));
                    }});
    return rows;
}

// Turns a row's path into the one the server sees. For project 7 and copy 9, "/assets" becomes
// "/api/mobile/v2/workbench/projects/7/script-copies/9/assets", while a path that already begins
// with "/api/" is returned as it is.
QString assetTestFullPath(const AssetTestIds& ids, const QString& path) {
    if (path.startsWith(QLatin1String("/api/")))
        return path;
    return QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/%2").arg(ids.projectId).arg(ids.copyId) +
           path;
}

} // namespace

// Tests at the level of single requests: what is sent, what is held back by a check, and how
// download replies are read. Each test function builds its own AssetStack, so requests and seeded
// data do not carry over.
class AssetApiIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // Each request: its method, path and body keys as the stand-in received them, and its label (the envelope's
    // business failure names it).
    void everyRequestAsTheServiceSeesIt() {
        AssetStack s;
        const WorkbenchV2Asset person = s.person();
        // Read once and used for the whole table, although some rows raise the versions. The
        // dereferences need a person with a main image and both versions, which the seeded project
        // provides.
        AssetTestIds real{s.projectId,         s.secondCopy,          person.id.toLongLong(),
                          *person.mainImageId, *person.scriptVersion, *person.assetVersion};
        for (const AssetTestRow& row : assetTestRows()) {
            const QString name = QString::fromLatin1(row.name);
            // Counted anew per row, so the check below proves that this call sent exactly one
            // request.
            const int before = s.server.requestLog().count();
            try {
                // Whatever the service answers is ignored in this first pass; a refusal still
                // leaves the request in the log.
                row.call(*s.copies, real);
            } catch (...) {
            }
            QVERIFY2(s.server.requestLog().count() == before + 1, row.name);
            const StandinRequest& seen = s.server.requestLog().last();
            QCOMPARE(seen.method, row.method);
            QCOMPARE(seen.path, assetTestFullPath(real, row.path(real)));
            // Order counts in this comparison. On a mismatch the row's name and the keys actually
            // received are printed.
            QVERIFY2(assetTestKeys(seen) == row.keys,
                     qPrintable(name + QLatin1Char(' ') + assetTestKeys(seen).join(',')));

            // The label: the business failure of the envelope is read under it (the route itself does not run).
            StandinFault refusal;
            // The HTTP status is a success on purpose. The refusal sits in the envelope's code and
            // businessCode, so it takes the client's business failure path and not that of a
            // failed HTTP status.
            refusal.status = 200;
            refusal.jsonBody = QByteArray::fromStdString(
                Json{{"code", 1}, {"message", "refused"}, {"data", {{"businessCode", "x"}}}}.dump());
            // Queued for exactly this method and path right before the second call, so that call
            // is the one to receive it.
            s.server.faults().push(row.method, assetTestFullPath(real, row.path(real)), refusal);
            QString label;
            try {
                row.call(*s.copies, real);
            } catch (const WorkbenchV2BusinessException& business) {
                // Any other exception leaves the label empty, and the comparison below then fails
                // and shows the expected label.
                label = business.label();
            } catch (...) {
            }
            QCOMPARE(label, row.label);
        }
        // What the bodies carried: trimmed texts, the real versions.
        const auto created = s.server.requestLog().matching("POST", s.copyPath() + QStringLiteral("/assets"));
        // Each row ran twice, so the log holds two creations; index 0 is the first, unrefused
        // call.
        QVERIFY(created.at(0).json()["name"] == "钥匙");
        const auto uploads = s.server.requestLog().matching(
            "POST", s.assetPath(person) + QStringLiteral("/image-slots/three_view/upload"));
        QCOMPARE(uploads.at(0).parts().at(0).fileName, QStringLiteral("side.png"));
        // The search uses the token without its blanks, so a hit proves that they were trimmed
        // from the path.
        QVERIFY(
            !s.server.requestLog()
                 .matching("GET", QStringLiteral("/api/mobile/v2/workbench/images/download/tok-%1").arg(s.secondCopy))
                 .isEmpty());
    }

    // A request whose argument fails its check sends nothing; the error names the argument.
    void aFailedCheckSendsNothing_data() {
        // The first column names a case that the test body maps to a call; the second is the
        // argument's name followed by its message.
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("error");
        QTest::newRow("project 0") << QStringLiteral("slots project 0") << QStringLiteral("projectId must be positive");
        QTest::newRow("asset 0") << QStringLiteral("slots asset 0") << QStringLiteral("assetId must be positive");
        // The service's word for this kind is "person"; the repository's own name for it is not
        // accepted at this level.
        QTest::newRow("kind") << QStringLiteral("create kind character") << QStringLiteral("kind is unsupported");
        QTest::newRow("name") << QStringLiteral("create name blank") << QStringLiteral("name must not be blank");
        // The call for this row also passes an unsupported kind, so the expected text shows that
        // the version is checked before the kind.
        QTest::newRow("version") << QStringLiteral("create version 0")
                                 << QStringLiteral("expectedVersion must be positive");
        // One character over the limit: 65 against 64.
        QTest::newRow("mutation id long")
            << QStringLiteral("delete mutation 65") << QStringLiteral("clientMutationId must not exceed 64 characters");
        // A slot type is compared as given. Names and tokens have their outer blanks trimmed, but
        // " main " is refused.
        QTest::newRow("slot type blanks")
            << QStringLiteral("upload slot main blanks") << QStringLiteral("slotType is unsupported");
        QTest::newRow("file name blank") << QStringLiteral("upload file blank")
                                         << QStringLiteral("filename must name a non-empty file");
        // A blank name and an empty content give the same message, so both rows are needed to show
        // that each half of the check works.
        QTest::newRow("no bytes") << QStringLiteral("upload no bytes")
                                  << QStringLiteral("filename must name a non-empty file");
        QTest::newRow("asset version") << QStringLiteral("generate asset version 0")
                                       << QStringLiteral("expectedAssetVersion must be positive");
        QTest::newRow("token blank") << QStringLiteral("generate token blank")
                                     << QStringLiteral("pointQuoteToken must not be blank");
        // The plural is refused; the accepted word is "scene", as the batch test's path shows.
        QTest::newRow("batch kind") << QStringLiteral("batch kind scenes") << QStringLiteral("kind is unsupported");
        QTest::newRow("image 0") << QStringLiteral("restore image 0") << QStringLiteral("imageId must be positive");
        QTest::newRow("cover image 0") << QStringLiteral("cover image 0") << QStringLiteral("imageId must be positive");
        // The text after the six characters "bytes " is the token, which leaves three blanks here.
        QTest::newRow("download token blank")
            << QStringLiteral("bytes    ") << QStringLiteral("downloadToken must not be blank");
        // The next three rows would change the request's path if they were put in unescaped: dots
        // climb up, a slash adds a segment. They are refused, not escaped.
        QTest::newRow("download token dots")
            << QStringLiteral("bytes ..") << QStringLiteral("downloadToken must be a URL-safe path segment");
        QTest::newRow("download token path") << QStringLiteral("bytes ../../user/balance")
                                             << QStringLiteral("downloadToken must be a URL-safe path segment");
        QTest::newRow("download token slash")
            << QStringLiteral("bytes a/b") << QStringLiteral("downloadToken must be a URL-safe path segment");
    }
    // Runs the named case and expects its error together with an unchanged request count, so a
    // check that came after sending would be noticed.
    void aFailedCheckSendsNothing() {
        QFETCH(QString, call);
        QFETCH(QString, error);
        AssetStack s;
        const qint64 p = s.projectId;
        const qint64 c = s.secondCopy;
        const int before = s.server.requestLog().count();
        // A valid mutation id, so that the cases fail for the argument they are about and not for
        // this one.
        const QString id = generateUuidV4();
        QString message;
        // The checks run before the request's task exists.
        const auto run = [&](auto start) {
            // Two catches are needed because an error can arise at two moments. When start()
            // itself throws, assetTestFailure has not been entered yet and cannot catch it; an
            // error raised while the task is awaited is caught inside.
            try {
                message = assetTestFailure(start());
            } catch (const ArgumentError& error) {
                message = error.name() + QLatin1Char(' ') + error.message();
            }
        };
        if (call == QLatin1String("slots project 0"))
            run([&] { return s.copies->fetchImageSlots(0, c, 5); });
        else if (call == QLatin1String("slots asset 0"))
            run([&] { return s.copies->fetchImageSlots(p, c, 0); });
        else if (call == QLatin1String("create kind character"))
            run([&] {
                return s.copies->createAsset(p, c, QStringLiteral("character"), QStringLiteral("a"), {}, 1, id);
            });
        else if (call == QLatin1String("create name blank"))
            run([&] { return s.copies->createAsset(p, c, QStringLiteral("prop"), QStringLiteral("  "), {}, 1, id); });
        else if (call == QLatin1String("create version 0"))
            run([&] { return s.copies->createAsset(p, c, QStringLiteral("kind?"), QStringLiteral("a"), {}, 0, id); });
        else if (call == QLatin1String("delete mutation 65"))
            run([&] { return s.copies->deleteAsset(p, c, 5, 1, QString(65, QLatin1Char('x'))); });
        else if (call == QLatin1String("upload slot main blanks"))
            run([&] {
                // The other arguments are valid here, so the slot type is the only possible cause.
                // The same holds for the upload cases after it.
                return s.copies->uploadSlotImage(p, c, 5, QStringLiteral(" main "), 1, 1, id, "x",
                                                 QStringLiteral("a.png"));
            });
        else if (call == QLatin1String("upload file blank"))
            run([&] {
                return s.copies->uploadSlotImage(p, c, 5, QStringLiteral("main"), 1, 1, id, "x", QStringLiteral("  "));
            });
        else if (call == QLatin1String("upload no bytes"))
            run([&] {
                return s.copies->uploadSlotImage(p, c, 5, QStringLiteral("main"), 1, 1, id, {},
                                                 QStringLiteral("a.png"));
            });
        else if (call == QLatin1String("generate asset version 0"))
            run([&] {
                return s.copies->generateSlotImage(p, c, 5, QStringLiteral("main"), 1, 0, QStringLiteral("t"), id);
            });
        else if (call == QLatin1String("generate token blank"))
            run([&] {
                return s.copies->generateSlotImage(p, c, 5, QStringLiteral("main"), 1, 1, QStringLiteral(" "), id);
            });
        else if (call == QLatin1String("batch kind scenes"))
            run([&] {
                return s.copies->generateKindMainImages(p, c, QStringLiteral("scenes"), 1, QStringLiteral("t"), id);
            });
        else if (call == QLatin1String("restore image 0"))
            run([&] { return s.copies->restoreMainImage(p, c, 5, 0, 1, id); });
        else if (call == QLatin1String("cover image 0"))
            run([&] { return s.copies->selectVideoReference(p, c, 5, 0, id); });
        else
            run([&] { return s.copies->downloadImageBytes(call.mid(6)); });
        // If a call did not fail, message is "(no failure)" and differs from the expected text of
        // each row.
        QCOMPARE(message, error);
        QCOMPARE(s.server.requestLog().count(), before);
    }

    // Each business code of either download request reaches the user as its text.
    void downloadRefusalsInTheUsersWords_data() {
        // atToken selects which of the two download requests refuses: the one that asks for a
        // ticket or the one that follows it for the bytes.
        QTest::addColumn<bool>("atToken");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        // Three codes share one text, and a code the client does not know falls back to a general
        // one. The list is run for both requests, so 7 codes give 14 rows.
        const QList<QPair<QString, QString>> codes{
            {QStringLiteral("download_rate_limited"), QStringLiteral("图片下载过于频繁，请稍后再试")},
            {QStringLiteral("download_token_invalid"), QStringLiteral("下载凭证已失效，请重新下载")},
            {QStringLiteral("asset_not_found"), QStringLiteral("图片不存在或暂不可下载")},
            {QStringLiteral("image_invalid"), QStringLiteral("图片不存在或暂不可下载")},
            {QStringLiteral("image_download_media_missing"), QStringLiteral("图片不存在或暂不可下载")},
            {QStringLiteral("image_variant_generate_failed"), QStringLiteral("下载图片生成失败，请稍后重试")},
            {QStringLiteral("mystery"), QStringLiteral("图片下载失败，请稍后重试")}};
        for (const bool atToken : {false, true})
            for (const auto& [code, text] : codes)
                QTest::addRow("%s %s", atToken ? "token" : "request", qPrintable(code)) << atToken << code << text;
    }
    // The code is set for one of the two requests, and the other stays as it was. In both cases
    // the user must see the same text.
    void downloadRefusalsInTheUsersWords() {
        QFETCH(bool, atToken);
        QFETCH(QString, code);
        QFETCH(QString, text);
        AssetStack s;
        StandinAssetImageSettings settings;
        (atToken ? settings.tokenBusinessCode : settings.requestBusinessCode) = code;
        standinSetAssetImages(s.server, settings);
        try {
            test::await(s.repository->downloadSlotImage(s.person(), 1, s.projectId));
            QFAIL("downloaded");
        } catch (const AppFailure& failure) {
            // The kind is checked along with the text: each of these refusals, the unknown code
            // included, is a validation failure.
            QCOMPARE(failure.kind(), AppFailureKind::validation);
            QCOMPARE(failure.message(), text);
        }
    }

    // PNG, JPEG, a content type with capitals and a parameter, and a JSON envelope in place of the bytes.
    void downloadedBytesAndTheirType() {
        // The person is read once, and the server's settings are replaced between downloads. Slot
        // numbers count from 1, and slot 1 holds the main image.
        AssetStack s;
        const WorkbenchV2Asset person = s.person();
        const AssetImageDownload png = test::await(s.repository->downloadSlotImage(person, 1, s.projectId));
        QVERIFY(png.bytes.startsWith("\x89PNG"));
        QCOMPARE(png.contentType, QStringLiteral("image/png"));
        // The file name is built from the asset's name, the image id and an extension that fits
        // the content type.
        QCOMPARE(png.fileName, QStringLiteral("林夏-%1.png").arg(*person.mainImageId));

        StandinAssetImageSettings settings;
        settings.contentType = "image/PNG; charset=x";
        standinSetAssetImages(s.server, settings);
        // The type comes back in lower case and without its parameter: "image/PNG; charset=x"
        // becomes "image/png".
        QCOMPARE(test::await(s.repository->downloadSlotImage(person, 1, s.projectId)).contentType,
                 QStringLiteral("image/png"));

        // Starts again from the defaults, so that the content type of the case before does not
        // carry over into this one.
        settings = StandinAssetImageSettings();
        settings.jpeg = true;
        standinSetAssetImages(s.server, settings);
        const AssetImageDownload jpeg = test::await(s.repository->downloadSlotImage(person, 1, s.projectId));
        QCOMPARE(jpeg.contentType, QStringLiteral("image/jpeg"));
        // These two bytes begin a JPEG file, so the body really changed and not just its declared
        // type.
        QVERIFY(jpeg.bytes.startsWith("\xFF\xD8"));

        settings = StandinAssetImageSettings();
        settings.jsonInsteadOfImage = true;
        standinSetAssetImages(s.server, settings);
        // The message names the JSON body; it is not treated as an image even though the request
        // itself succeeded.
        QCOMPARE(assetTestFailure(s.repository->downloadSlotImage(person, 1, s.projectId)),
                 QStringLiteral("asset image download returned JSON instead of image bytes"));

        settings = StandinAssetImageSettings();
        settings.contentType = "application/octet-stream";
        standinSetAssetImages(s.server, settings);
        QCOMPARE(assetTestFailure(s.repository->downloadSlotImage(person, 1, s.projectId)),
                 QStringLiteral("asset image download returned a non-image content type"));

        // A slot without an image asks for no ticket.
        const int before = s.server.requestLog().count();
        QCOMPARE(assetTestFailure(s.repository->downloadSlotImage(person, 2, s.projectId)),
                 QStringLiteral("当前图位尚未生成可下载图片"));
        // Exactly one request is added: the slot is looked up and found empty, and the download
        // ends there.
        QCOMPARE(s.server.requestLog().count(), before + 1);
    }

    // What the byte download makes of a body and its content type: an image type names the media type; a body
    // that begins with "{" (after blanks) or a JSON type is an error reply whatever the type says, read strictly.
    void byteRepliesByBodyAndType_data() {
        // The outcome column holds the resulting media type for an accepted body, or the failure
        // text for a refused one.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("outcome");
        // The length is given explicitly: the 8 signature bytes and the 6 of "-bytes" make 14.
        const QByteArray png("\x89PNG\r\n\x1a\n-bytes", 14);
        QTest::newRow("capitals, blanks and a parameter")
            << png << QByteArray("Image/PNG ; charset=x") << QStringLiteral("image/png");
        // The envelope reports success with code 0, so there is no business failure to show. The
        // complaint is that JSON came where an image was due.
        QTest::newRow("blanks, then an envelope under image/jpeg")
            << QByteArray(" \t\r\n{\"code\":0,\"message\":\"\",\"data\":{}}") << QByteArray("image/jpeg")
            << QStringLiteral("asset image download returned JSON instead of image bytes");
        // The body decides before the type: with code 1 and a known businessCode the user gets the
        // text for that code.
        QTest::newRow("a business refusal under image/png")
            << QByteArray(R"({"code":1,"message":"x","data":{"businessCode":"download_rate_limited"}})")
            << QByteArray("image/png") << QStringLiteral("图片下载过于频繁，请稍后再试");
        // The leading brace is enough to have the body read as JSON. As it does not parse, the
        // reply counts as a broken error, not as an image.
        QTest::newRow("a brace without JSON") << QByteArray("{oops") << QByteArray("image/png")
                                              << QStringLiteral("asset image download returned invalid JSON failure");
        // The byte 0xff cannot occur in UTF-8. Strict reading refuses the whole body and does not
        // replace the byte and go on to the business code.
        QTest::newRow("JSON that is not UTF-8")
            << QByteArray("{\"code\":1,\"message\":\"\xff\",\"data\":{\"businessCode\":\"x\"}}")
            << QByteArray("application/json") << QStringLiteral("asset image download returned invalid JSON failure");
        // The reverse of the row before it by type: the body is an image, but the JSON type makes
        // it an error reply, and then it fails to parse.
        QTest::newRow("a JSON type over image bytes")
            << png << QByteArray("application/json; charset=utf-8")
            << QStringLiteral("asset image download returned invalid JSON failure");
        QTest::newRow("no bytes") << QByteArray() << QByteArray("image/png")
                                  << QStringLiteral("asset image download returned invalid bytes");
        // Neither the body nor the type suggests JSON, so the check on the image type is reached
        // and refuses it.
        QTest::newRow("text") << QByteArray("GIF89a") << QByteArray("text/plain")
                              << QStringLiteral("asset image download returned a non-image content type");
    }
    void byteRepliesByBodyAndType() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, outcome);
        AssetStack s;
        StandinAssetImageSettings settings;
        settings.rawBody = body;
        settings.contentType = contentType;
        standinSetAssetImages(s.server, settings);
        QString seen;
        try {
            const AssetImageDownload image = test::await(s.repository->downloadSlotImage(s.person(), 1, s.projectId));
            // An accepted body must come back byte for byte; the type is the part that is
            // normalized.
            QCOMPARE(image.bytes, body);
            seen = image.contentType;
        } catch (const AppFailure& failure) {
            // Success and failure end in the same variable, so one comparison serves both sorts of
            // row.
            seen = failure.message();
        }
        QCOMPARE(seen, outcome);
    }

    // A ticket whose token would leave its path segment is never followed, and no token reaches the log, also when
    // a download is retried.
    void downloadTokensStayOneSegmentAndOutOfTheLog() {
        // The retries' back-off runs on the manual clock.
        SignedInStandin::Options options;
        // Has to be set before the stack is built, since the client's timers are created from
        // these options.
        options.manualClientTimers = true;
        AssetStack s(options);
        const WorkbenchV2Asset person = s.person();
        // The first token would climb to another route and the second would add a path segment.
        // Both come from the server's ticket, so the check has to cover replies as well as
        // callers' arguments.
        for (const QString& token : {QStringLiteral("../../user/balance"), QStringLiteral("a/b")}) {
            StandinAssetImageSettings settings;
            settings.ticketToken = token;
            standinSetAssetImages(s.server, settings);
            QCOMPARE(assetTestFailure(s.repository->downloadSlotImage(person, 1, s.projectId)),
                     QStringLiteral("downloadToken must be a URL-safe path segment"));
            // Goes through the whole log, not just the last entry: neither the download path nor
            // the path the token points at may have been requested.
            for (const StandinRequest& request : s.server.requestLog().entries()) {
                QVERIFY2(!request.path.contains(QLatin1String("/images/download/")), qPrintable(request.path));
                QVERIFY(!request.path.contains(QLatin1String("balance")));
            }
            QVERIFY(!s.logged(token));
        }

        StandinAssetImageSettings settings;
        // A token that passes the check, so that the download is really sent and retried, and the
        // log has a chance to show it.
        settings.ticketToken = QStringLiteral("secret-token-42");
        standinSetAssetImages(s.server, settings);
        StandinFault unavailable;
        // A status the client retries; the test below requires at least two requests to this path.
        unavailable.status = 503;
        s.server.faults().push("GET", QStringLiteral("/api/mobile/v2/workbench/images/download/secret-token-42"),
                               unavailable, 5);
        // Started without waiting. Awaiting it here would block, because the pauses between the
        // tries end only when the test moves the manual clock.
        const auto pending = test::startPending(s.repository->downloadSlotImage(person, 1, s.projectId));
        // The clock moves on only while no request is on its way.
        QVERIFY(s.driveClock([&] { return pending->done; }, 1s, 120));
        // The download gives up in the end; done alone would also be true for a success.
        QVERIFY(pending->error);
        QVERIFY(s.count("GET", QStringLiteral("/api/mobile/v2/workbench/images/download/secret-token-42")) >= 2);
        // Shows that the retry was logged with its path and the token masked, so the missing token
        // below is not due to a missing line.
        QVERIFY(s.logged(QStringLiteral("Retrying request: /api/mobile/v2/workbench/images/download/***")));
        QVERIFY(!s.logLines->isEmpty());
        QVERIFY2(!s.logged(QStringLiteral("secret-token-42")), qPrintable(s.logLines->join('\n')));
        // The redaction list holds its keys in lower case, so they are looked up in that form.
        QVERIFY(redactedLogKeys().contains(QStringLiteral("downloadtoken")));
        QVERIFY(redactedLogKeys().contains(QStringLiteral("pointquotetoken")));
    }
};

// Tests of whole repository operations. After most of them two things are checked: the version
// held by the copy's tracker, and whether a failure is left on it that blocks the copy's next
// write. Both have to be right for later writes to go through.
class AssetRepositoryIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // The listings group the detail; a detail of another copy is refused.
    void listingsOfTheCurrentAndOfOneCopy() {
        AssetStack s;
        const ScriptCopyAssetGroups current = test::await(s.repository->fetchAssets(s.projectId));
        QCOMPARE(current.characters.size(), 1);
        QCOMPARE(current.sceneCount(), 1);
        // With no copy named, the repository picks the current one, which is the second.
        QCOMPARE(current.characters[0].scriptCopyId, std::optional<qint64>(s.secondCopy));
        QCOMPARE(test::await(s.repository->fetchAssetsForCopy(s.projectId, s.firstCopy)).props.size(), 1);
        const Json other = test::await(s.api->get(s.copyPath(s.firstCopy))).json();
        // The first copy's genuine reply is given for the second copy's path, so the body is well
        // formed and only its identity is wrong.
        s.replaceNextBody("GET", s.copyPath(s.secondCopy), other);
        QCOMPARE(assetTestFailure(s.repository->fetchAssetsForCopy(s.projectId, s.secondCopy)),
                 QStringLiteral("V2 素材列表返回了其他剧本副本"));
    }

    // An upload keeps the script version and never blocks the copy; its image lands in its slot.
    void anUploadDoesNotBlockTheCopy() {
        AssetStack s;
        const WorkbenchV2Asset person = s.person();
        const qint64 version = s.serverVersion();
        const WorkbenchV2Asset uploaded = test::await(
            s.repository->uploadSlotImage(person, "\x89PNG-bytes", QStringLiteral("side.png"), 2, s.projectId));
        QCOMPARE(uploaded.slotImageUrls.size(), 4);
        // Index 1 is slot 2, the one just uploaded to: slots count from 1 and the list from 0.
        QVERIFY(!uploaded.slotImageUrls[1].isEmpty());
        // An upload raises the asset's version by one but leaves the script version alone, as the
        // tracker check below shows.
        QCOMPARE(*uploaded.assetVersion, *person.assetVersion + 1);
        const auto tracker = s.versions->existing(s.projectId, s.secondCopy);
        QCOMPARE(tracker->version(), version);
        QVERIFY(!tracker->blockingFailure());

        // A refused upload (a stale asset version) fails, and the next write of the copy still goes.
        const QString refused =
            assetTestFailure(s.repository->uploadSlotImage(person, "x", QStringLiteral("a.png"), 2, s.projectId));
        // The asset still carries the version from before the first upload and is one behind now.
        // The wording is left open; what matters is that it failed.
        QVERIFY2(refused != QLatin1String("(no failure)"), qPrintable(refused));
        QVERIFY(!tracker->blockingFailure());
        const WorkbenchV2Asset created = test::await(s.repository->createAsset(
            QStringLiteral(" 铜制 "), WorkbenchAssetKind::prop, QStringLiteral(" 钥匙 "), s.projectId, std::nullopt));
        QCOMPARE(created.name, QStringLiteral("钥匙"));
        QCOMPARE(created.description, QStringLiteral("铜制"));
        // Creation does raise the script version. That it is exactly one above the starting value
        // also shows that neither upload had moved it.
        QCOMPARE(*created.scriptVersion, version + 1);
        QCOMPARE(tracker->version(), version + 1);
    }

    // The main image through a priced task: the new image in the asset, the copy announced; a generation whose
    // copy moved on since the asset was read is not failed as older.
    void aGenerationAfterAnotherWriteSucceeds() {
        AssetStack s;
        const WorkbenchV2Asset person = s.person();
        const qint64 version = s.serverVersion();
        // This write makes the person stale: the asset was read at script version v, and the copy
        // is at v + 1 when the generation starts.
        test::await(s.repository->createAsset({}, WorkbenchAssetKind::scene, QStringLiteral("码头"), s.projectId,
                                              std::nullopt));
        QCOMPARE(s.serverVersion(), version + 1);
        const WorkbenchV2Asset generated = test::await(s.repository->generateMainImage(
            person, TaskCancellationToken::never(), s.singleAuthorization(), s.projectId));
        QCOMPARE(generated.generationStatus, QStringLiteral("generated"));
        // A finished generation yields a new image with its own id; the old image is not
        // overwritten and stays in the history.
        QVERIFY(generated.mainImageId != person.mainImageId);
        QVERIFY(generated.mainImageUrl.contains(QString::number(*generated.mainImageId)));
        // One pair in the list: the generation was announced once, and the scene created before it
        // was not.
        QCOMPARE(s.changes->changed, (QList<QPair<qint64, qint64>>{{s.projectId, s.secondCopy}}));
        const auto tracker = s.versions->existing(s.projectId, s.secondCopy);
        // The generation itself does not move the script version, so the tracker stays at the v +
        // 1 left by the new scene.
        QCOMPARE(tracker->version(), version + 1);
        QVERIFY(!tracker->blockingFailure());
        // The history holds the new image first.
        const AssetImageState state = test::await(s.repository->loadImageState(generated, s.projectId));
        // Two entries: the new main image and the one it replaced.
        QCOMPARE(state.history.size(), 2);
        QCOMPARE(state.history[0].imageId, *generated.mainImageId);
    }

    // A failed task fails the generation in the task's own words, and the tracker is recovered from the copy at
    // once.
    void aFailedGenerationRecoversTheTracker() {
        AssetStack s;
        const WorkbenchV2Asset person = s.person();
        StandinAssetImageSettings settings;
        settings.outcome = QStringLiteral("failure");
        standinSetAssetImages(s.server, settings);
        QCOMPARE(assetTestFailure(s.repository->generateMainImage(person, TaskCancellationToken::never(),
                                                                  s.singleAuthorization(), s.projectId)),
                 QStringLiteral("图片生成失败"));
        const auto tracker = s.versions->existing(s.projectId, s.secondCopy);
        QVERIFY(!tracker->blockingFailure());
        // Compared with a fresh read from the service, since the tracker's value must be the real
        // one and not just free of a failure.
        QCOMPARE(tracker->version(), s.serverVersion());
        // Nothing changed on the copy, so listeners are not told to reload.
        QVERIFY(s.changes->changed.isEmpty());
        // The copy takes the next write.
        test::await(
            s.repository->createAsset({}, WorkbenchAssetKind::prop, QStringLiteral("灯"), s.projectId, std::nullopt));
    }

    // Cover selection: the slots must be the asset's own; a grid without image selects nothing.
    void theCoverOfAnotherAssetsSlotsIsRefused() {
        AssetStack s;
        const WorkbenchV2Asset person = s.person();
        const WorkbenchV2Asset scene = s.scene();
        // The normal case first: grid 1 holds the main image, so selecting it makes that image the
        // reference. It also shows that the refusals below are not caused by the setup.
        const AssetImageState selected = test::await(s.repository->selectVideoReference(person, 1, s.projectId));
        QCOMPARE(selected.videoReferenceGrid, std::optional<int>(1));
        QCOMPARE(selected.asset.selectedVideoReferenceImageId, person.mainImageId);

        const QString slotsPath = s.assetPath(person) + QStringLiteral("/image-slots");
        const Json sceneSlots = test::await(s.api->get(s.assetPath(scene) + QStringLiteral("/image-slots"))).json();
        // The image state's own read goes through; the read after the wait answers the scene's slots.
        s.server.faults().push("GET", slotsPath, StandinFault());
        // Order matters, as the two entries for this path are used in turn. Queued first, the
        // scene's slots would be met by the image state's own read and not by the later one this
        // case is about.
        s.replaceNextBody("GET", slotsPath, sceneSlots);
        // Counted after the successful selection, so an equal count later means that no further
        // selection was sent.
        const int selections = s.count("POST", s.assetPath(person) + QStringLiteral("/selected-video-reference"));
        QCOMPARE(assetTestFailure(s.repository->selectVideoReference(person, 1, s.projectId)),
                 QStringLiteral("V2 素材图位返回了其他素材的身份"));
        QCOMPARE(s.count("POST", s.assetPath(person) + QStringLiteral("/selected-video-reference")), selections);

        // Slot 3 belongs to the person but has no image, so there is no image id to send.
        QCOMPARE(assetTestFailure(s.repository->selectVideoReference(person, 3, s.projectId)),
                 QStringLiteral("当前图位尚无可选图片"));
        QCOMPARE(s.count("POST", s.assetPath(person) + QStringLiteral("/selected-video-reference")), selections);
    }

    // Restore puts a history image back as the main image; the copy's version moves on.
    void aRestoreAndAGridRegeneration() {
        AssetStack s;
        const WorkbenchV2Asset person = s.person();
        // Kept aside because the generation below replaces it as the main image; it is the one to
        // restore.
        const qint64 original = *person.mainImageId;
        const WorkbenchV2Asset generated = test::await(s.repository->generateMainImage(
            person, TaskCancellationToken::never(), s.singleAuthorization(), s.projectId));
        // Read after the generation, so the step of one below belongs to the restore alone.
        const qint64 version = s.serverVersion();
        const AssetImageState restored = test::await(s.repository->restoreMainImage(generated, original, s.projectId));
        QCOMPARE(restored.asset.mainImageId, std::optional<qint64>(original));
        QCOMPARE(s.serverVersion(), version + 1);
        // The tracker must follow the service, or the copy's next write would be sent with an old
        // version.
        QCOMPARE(s.versions->existing(s.projectId, s.secondCopy)->version(), version + 1);

        // Uses the asset that the restore returned, with its current versions, and a new
        // authorization, as the earlier one was spent on the first generation.
        const AssetImageState grid = test::await(s.repository->regenerateGridImage(
            restored.asset, TaskCancellationToken::never(), s.singleAuthorization(), 3, s.projectId));
        QVERIFY(!grid.cells.at(2).imageUrl.isEmpty());
        // Filling grid 3, at index 2 of the cells, must leave the restored main image in place.
        QCOMPARE(grid.asset.mainImageId, std::optional<qint64>(original));
    }

    // Creation refuses a reference image before anything is sent; deletion answers the copy read afterwards.
    void creationAndDeletion() {
        AssetStack s;
        const int before = s.server.requestLog().count();
        // A reference image is refused on the client. The unchanged request count below shows that
        // no asset was created and then left without its image.
        QCOMPARE(assetTestFailure(s.repository->createAsset({}, WorkbenchAssetKind::prop, QStringLiteral("钥匙"),
                                                            s.projectId, QStringLiteral("https://x/y.png"))),
                 QStringLiteral("后端接口尚未提供：新建素材时不支持预上传参考图"));
        QCOMPARE(s.server.requestLog().count(), before);
        // A reference of nothing but blanks counts as none, so this creation goes through.
        const WorkbenchV2Asset created = test::await(s.repository->createAsset(
            {}, WorkbenchAssetKind::prop, QStringLiteral("钥匙"), s.projectId, QStringLiteral("  ")));
        // Comes from the same scope as the version registry, so its deletions act on the tracker
        // that is checked at the end.
        const auto copyRepository = s.scope->read(scriptCopyRepositoryProvider);
        const WorkbenchV2ScriptCopyDetail after = test::await(copyRepository->deleteAsset(
            s.projectId, s.secondCopy, created.id.toLongLong(), *created.scriptVersion, generateUuidV4()));
        // Deletion is a write of its own: created at version v, the asset is gone at v + 1.
        QCOMPARE(after.scriptCopy.scriptVersion, *created.scriptVersion + 1);
        // The seeded prop is left; only the new one was removed.
        QCOMPARE(after.scriptData.props.size(), 1);

        // A refused deletion is logged under its label and blocks the copy's writes.
        s.logLines->clear();
        QVERIFY(!assetTestFailure(copyRepository->deleteAsset(s.projectId, s.secondCopy, 999999, 1, generateUuidV4()))
                     .isEmpty());
        QVERIFY(s.logged(QStringLiteral("WorkbenchV2ScriptCopyRepository.deleteAsset failed")));
        // Here the failure stays on the tracker, unlike after a refused upload or a failed
        // generation, where the copy takes the next write at once.
        QVERIFY(s.versions->existing(s.projectId, s.secondCopy)->blockingFailure());
    }

    // A whole kind as one batch: the children's images land; a malformed child and a re-read of another copy fail
    // and leave the tracker recovered.
    void theWholeKindAsOneBatch() {
        AssetStack s;
        const WorkbenchV2Asset person = s.person();
        const ScriptCopyAssetGroups groups = test::await(s.repository->generateKindMainImages(
            TaskCancellationToken::never(), WorkbenchAssetKind::character,
            s.batchAuthorization(pricingWireKeys::roleGeneration, "person"), s.projectId));
        QCOMPARE(groups.characters.size(), 1);
        QVERIFY(groups.characters[0].mainImageId != person.mainImageId);
        // One request covers the whole kind; the images are not ordered one by one.
        QVERIFY(s.count("POST", s.copyPath() + QStringLiteral("/assets/person/main-images/generate")) == 1);
        // The finished batch is announced, as every finished main-image generation; the failed ones below are not.
        QCOMPARE(s.changes->changed, (QList<QPair<qint64, qint64>>{{s.projectId, s.secondCopy}}));

        const QString batchPath = s.copyPath() + QStringLiteral("/assets/scene/main-images/generate");
        // The first child is valid and the second has text for its id. The index in the expected
        // message counts from 0, so child[1] is the second one, and one bad child makes the whole
        // reply invalid.
        s.replaceNextBody("POST", batchPath,
                          Json{{"code", 0},
                               {"message", ""},
                               {"data",
                                {{"parentTaskId", 5},
                                 {"parentTaskStatus", "queued"},
                                 {"batchAssetCount", 2},
                                 {"childTasks", Json::array({Json{{"taskId", 3}}, Json{{"taskId", "x"}}})}}}});
        // Copy and version are given explicitly here. Reading the version sends a GET, which does
        // not touch the reply queued for the POST.
        QCOMPARE(assetTestFailure(s.repository->generateKindMainImages(
                     TaskCancellationToken::never(), WorkbenchAssetKind::scene,
                     s.batchAuthorization(pricingWireKeys::sceneGeneration, "scene"), s.projectId, s.secondCopy,
                     s.serverVersion())),
                 QStringLiteral("batch child[1] returned invalid positive integer field taskId"));
        const auto tracker = s.versions->existing(s.projectId, s.secondCopy);
        QVERIFY(!tracker->blockingFailure());

        // Read before the replacement is queued: the first copy's own reply, valid in form but for
        // the wrong copy.
        const Json other = test::await(s.api->get(s.copyPath(s.firstCopy))).json();
        const QString detailPath = s.copyPath();
        // The batch's own re-read answers the first copy: the paid images are made, only not read yet (the
        // command keeps the success and the change notice makes the next load read them).
        s.replaceNextBody("GET", detailPath, other);
        // The version is taken from the tracker, not from serverVersion(), because that would GET
        // the copy's path and use up the reply meant for the batch's re-read.
        QCOMPARE(assetTestFailure(
                     s.repository->generateKindMainImages(TaskCancellationToken::never(), WorkbenchAssetKind::prop,
                                                          s.batchAuthorization(pricingWireKeys::propGeneration, "prop"),
                                                          s.projectId, s.secondCopy, tracker->version())),
                 PaidSubmission::readPending().message());
        QVERIFY(!tracker->blockingFailure());
        // This read comes after the replaced reply has been used, so it shows the copy's true
        // version again.
        QCOMPARE(tracker->version(), s.serverVersion());
        // The first batch's and this one's: the copy changed on the service either way.
        QCOMPARE(s.changes->changed.size(), 2);
    }

    // An upload whose copy no longer lists the asset fails, and the copy takes the next write.
    void anUploadOfAVanishedAsset() {
        AssetStack s;
        const WorkbenchV2Asset person = s.person();
        Json detail = test::await(s.api->get(s.copyPath())).json();
        // Only the people are emptied in an otherwise genuine reply. Identity and version stay
        // right, so the missing asset is the one thing that can fail.
        detail["data"]["scriptData"]["people"] = Json::array();
        // The upload itself goes through; the copy read after it lists no people.
        s.replaceNextBody("GET", s.copyPath(), detail);
        QCOMPARE(assetTestFailure(s.repository->uploadSlotImage(person, "\x89PNG-bytes", QStringLiteral("side.png"), 2,
                                                                s.projectId)),
                 QStringLiteral("V2 图片任务完成后素材不再存在"));
        const auto tracker = s.versions->existing(s.projectId, s.secondCopy);
        QVERIFY(!tracker->blockingFailure());
        // Read after the failed upload, so the creation that follows must end exactly one above
        // it.
        const qint64 version = s.serverVersion();
        test::await(
            s.repository->createAsset({}, WorkbenchAssetKind::prop, QStringLiteral("灯"), s.projectId, std::nullopt));
        QCOMPARE(tracker->version(), version + 1);
    }

    // A creation reply without its asset fails after the write; the tracker keeps the reply's version.
    void aCreationReplyWithoutItsAsset() {
        AssetStack s;
        const qint64 version = s.serverVersion();
        // The reply still reports the raised version but has no asset object. That separates the
        // two parts of the work: the version can be taken over even though the result cannot be
        // read.
        s.replaceNextBody("POST", s.copyPath() + QStringLiteral("/assets"),
                          Json{{"code", 0}, {"message", ""}, {"data", {{"scriptVersion", version + 1}}}});
        // The message begins with the request's label, the same one the request table expects for
        // a creation.
        QCOMPARE(assetTestFailure(s.repository->createAsset({}, WorkbenchAssetKind::prop, QStringLiteral("灯"),
                                                            s.projectId, std::nullopt)),
                 QStringLiteral("script copy asset creation returned invalid object field asset"));
        const auto tracker = s.versions->existing(s.projectId, s.secondCopy);
        // Going back to the old version would be wrong: the service has already moved on, and the
        // next write would be sent with a stale number.
        QCOMPARE(tracker->version(), version + 1);
        QVERIFY(!tracker->blockingFailure());
    }

    // The repository needs a task supervisor; the download interface is the same object.
    void theProvidersOfTheRepository() {
        AssetStack s;
        // The client is otherwise complete, so the empty supervisor is the one thing the provider
        // can object to.
        std::vector<Override> signedOut = s.clientOverrides();
        signedOut.push_back(
            workbenchTaskSupervisorProvider.overrideWithValue(std::shared_ptr<WorkbenchTaskSupervisor>()));
        Scope without(signedOut);
        try {
            // The error is expected from this read, where the repository is built, and not from
            // building the scope.
            without.read(workbenchV2AssetRepositoryProvider);
            QFAIL("no supervisor, yet a repository");
        } catch (const StateError& error) {
            QCOMPARE(error.message(), QStringLiteral("Workbench V2 task supervisor is unavailable."));
        }
        without.dispose();

        std::vector<Override> signedIn = s.clientOverrides();
        signedIn.push_back(workbenchTaskSupervisorProvider.overrideWithValue(s.supervisor));
        Scope with(signedIn);
        const auto repository = with.read(workbenchV2AssetRepositoryProvider);
        QVERIFY(repository);
        // Both sides must have the same pointer type. The cast goes to the download interface,
        // whose address inside the object may differ from that of the repository itself, so the
        // two are compared as that base.
        QCOMPARE(with.read(assetImageDownloadProvider).get(), static_cast<AssetImageDownloadApi*>(repository.get()));
        with.dispose();
    }
};

// Both classes declare Q_OBJECT in a .cpp file, so the generated moc code is included at the end,
// where their definitions are already known.
MZ_TEST(AssetApiIntegrationTest)
MZ_TEST(AssetRepositoryIntegrationTest)
#include "AssetIntegrationTest.moc"
