#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinWorkbench.h"
#include "core/async/ManualClock.h"
#include "core/config/AppConfig.h"
#include "core/network/ApiClient.h"
#include "core/network/HttpClient.h"
#include "core/network/NetworkProviders.h"
#include "core/scope/PlatformProviders.h"
#include "core/scope/Scope.h"
#include "design/AppToastQueue.h"
#include "features/account/api/AuthSessionView.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/project/WorkbenchProjectCommands.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/script/controller/ScriptFileController.h"
#include "features/workbench/script/controller/ScriptFileEntry.h"
#include "routes/AuthRefreshRoutes.h"
#include "routes/ScriptFileRoutes.h"

#include <nlohmann/json.hpp>

using namespace mz;
using Json = nlohmann::ordered_json;

namespace {

const QString kScriptFilesProjects = QStringLiteral("/api/mobile/v2/workbench/projects");
// Non-ASCII text, so its size in bytes differs from its number of characters; the size and content
// checks below both count the UTF-8 bytes.
const QByteArray kScript = QByteArrayLiteral("第一场 雨夜。记者推开档案室的门。\n");

// The real client stack signed in against the stand-in, and the file commands of a workbench controller over a
// draft (no project yet).
struct Stack : test::SignedInStandin {
    // Declared first, so it is freed last of these members: the services below hold a raw pointer
    // to the scope, and the commands hold one to the controller.
    std::unique_ptr<Scope> scope;
    std::unique_ptr<WorkbenchController> controller;
    std::shared_ptr<WorkbenchProjectCommands> commands;
    std::shared_ptr<ScriptFileController> files;

    // The client's waits (retry back-off, time-outs) run on the manual clock, as the scope's timers do.
    static Options clientOnTheManualClock() {
        Options options;
        options.manualClientTimers = true;
        return options;
    }

    Stack() : SignedInStandin(clientOnTheManualClock()) {
        signInDirectly(QStringLiteral("13900000271"), QStringLiteral("writer"));
        std::vector<Override> overrides{
            sessionIdentityProvider.overrideWithValue(
                std::optional<SessionIdentity>(SessionIdentity{QString::number(userId), 0})),
            currentUserIdProvider.overrideWithValue(std::optional<QString>(QString::number(userId)))};
        const std::vector<Override> own = clientOverrides();
        overrides.insert(overrides.end(), own.begin(), own.end());
        // One clock serves as time source and timer source, so the time that is read and the
        // timers that fire cannot drift apart.
        overrides.push_back(clockProvider.overrideWithValue(static_cast<const Clock*>(&clock)));
        overrides.push_back(timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&clock)));
        // Toasts are swallowed because there is no window to show them in; tests read the message
        // from the state's notice instead.
        overrides.push_back(appToastPresenterProvider.overrideWithValue([](QObject*, const AppToastMessage&) {}));
        scope = std::make_unique<Scope>(std::move(overrides));

        // The lambdas below capture this raw pointer and read the scope at each call, which is why
        // the controller and commands must be gone before the scope is disposed.
        Scope* s = scope.get();
        WorkbenchControllerServices services;
        services.identity = [s]() { return s->read(sessionIdentityProvider); };
        controller = std::make_unique<WorkbenchController>(0, services);
        controller->beginSessionGeneration();
        controller->resetProjectionStore();
        // This gives the tests their starting point, a state with no project and no file. Later
        // set-ups publish copies of the current state in the same way.
        controller->publish(WorkbenchState::initial());

        WorkbenchProjectCommandsServices commandServices;
        commandServices.repository = scope->read(workbenchProjectRepositoryProvider);
        commandServices.commandQueue = [s]() { return s->read(workbenchCommandQueueProvider); };
        commands = std::make_shared<WorkbenchProjectCommands>(controller.get(), commandServices);
        files = makeScriptFileController(controller.get(), *scope, commands);
    }
    ~Stack() override {
        // Users go before what they use: the file controller works on the commands and the
        // controller, the commands point at the controller, and the controller's services read the
        // scope. Disposing the scope first would leave those pointers dangling. The base class,
        // with the server and the clock, is still alive throughout.
        files.reset();
        commands.reset();
        controller.reset();
        scope->dispose();
    }

    WorkbenchCommandResult<> upload(const QString& name, const QByteArray& bytes = kScript) {
        // The controller takes the bytes first and the name second, the reverse of this helper,
        // whose order lets tests leave the bytes out.
        return test::await(files->upload(bytes, name));
    }
    WorkbenchCommandResult<> remove() { return test::await(files->remove()); }

    QString projectPath() {
        // Reads the id from the state, so it may be called only once a project exists; on a draft
        // the optional is empty and must not be dereferenced.
        return kScriptFilesProjects + QLatin1Char('/') + QString::number(*controller->state().projectId);
    }
    QList<StandinRequest> requestsTo(const QString& suffix) {
        QList<StandinRequest> found;
        for (const auto& request : server.requestLog().entries())
            if (request.path.endsWith(suffix))
                found << request;
        return found;
    }
    QList<StandinRequest> withMethod(const QByteArray& method) {
        QList<StandinRequest> found;
        for (const auto& request : server.requestLog().entries())
            if (request.method == method)
                found << request;
        return found;
    }
    // The method and path of every request after the first `from`, without the host.
    QStringList trail(int from) {
        QStringList lines;
        const auto& entries = server.requestLog().entries();
        // `from` is an index into the log. Passing the count taken before an action yields exactly
        // the requests it caused: with 3 logged before, the first new one is entry 3.
        for (int i = from; i < entries.size(); ++i)
            lines << QString::fromLatin1(entries.at(i).method) + QLatin1Char(' ') + entries.at(i).path;
        return lines;
    }
};

// Keys the form's parts by name. The map sorts its keys, so comparing keys() does not depend on
// the order in which the parts were sent; of two parts with the same name the later one would win.
QMap<QString, StandinPart> partsOf(const StandinRequest& request) {
    QMap<QString, StandinPart> parts;
    for (const auto& part : request.parts())
        parts.insert(part.name, part);
    return parts;
}

const WorkbenchCommandResult<> conflict =
    WorkbenchCommandResult<>::failed(WorkbenchCommandReason::conflict, ScriptFileController::versionChangedMessage);

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot with the same name plus
// "_data" supplies rows. QVERIFY and QCOMPARE return from the slot on failure, so clean-up rests
// on the Stack's destructor and not on code at the end of a test.
class ScriptFilesIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // A draft's first upload creates the project (from an upload), learns the input version from the input and
    // sends the multipart form with the trimmed name; the reply's input is what the state shows.
    void theFirstUploadOfADraftSendsTheFormWithTheTrimmedName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sent");
        // Only the blanks are dropped. The upper-case extension is accepted and sent as written,
        // not converted to lower case.
        QTest::newRow("blanks around, upper-case extension")
            << QStringLiteral("  Scene.TXT ") << QStringLiteral("Scene.TXT");
        // Accepted although nothing stands before the dot. Its counterpart is the name "md" among
        // the invalid files, which has no dot and is refused.
        QTest::newRow("only an extension") << QStringLiteral(".md") << QStringLiteral(".md");
        QTest::newRow("markdown, mixed case") << QStringLiteral("notes.Md") << QStringLiteral("notes.Md");
    }
    void theFirstUploadOfADraftSendsTheFormWithTheTrimmedName() {
        QFETCH(QString, name);
        QFETCH(QString, sent);
        Stack s;
        QCOMPARE(s.upload(name), WorkbenchCommandResult<>::applied());

        const WorkbenchState state = s.controller->state();
        QVERIFY(state.projectId);
        const QStringList trail = s.trail(0);
        const QString path = s.projectPath();
        // The order carries meaning: the file's path needs the id of the created project, and the
        // form needs the version that the input request answered.
        QCOMPARE(trail,
                 (QStringList{QStringLiteral("POST ") + kScriptFilesProjects, QStringLiteral("GET ") + path + "/input",
                              QStringLiteral("POST ") + path + "/script-files"}));
        QVERIFY(s.server.requestLog().entries().at(0).json()["createSource"] == Json("home_upload"));

        const StandinRequest upload = s.server.requestLog().last();
        QVERIFY(upload.header("Content-Type").startsWith("multipart/form-data"));
        const auto parts = partsOf(upload);
        // The exact list also shows that no scriptCopyId part is sent while no copy is current.
        QCOMPARE(parts.keys(), (QStringList{"clientMutationId", "expectedVersion", "file"}));
        // A new project's input stands at version 1. The form sends 1, the upload raises it, and
        // the state holds 2 afterwards.
        QCOMPARE(parts["expectedVersion"].data, QByteArray("1"));
        const QString mutationId = QString::fromUtf8(parts["clientMutationId"].data);
        QVERIFY(!mutationId.isEmpty() && mutationId.size() <= 64);
        QCOMPARE(parts["file"].fileName, sent);
        QCOMPARE(parts["file"].data, kScript);

        QVERIFY(state.inputFile);
        QCOMPARE(state.inputFile->name, sent);
        // The size is in bytes, as QByteArray counts it.
        QCOMPARE(state.inputFile->size, kScript.size());
        QCOMPARE(state.inputVersion, std::optional<qint64>(2));
        QVERIFY(!state.canUploadNewFile);
        QVERIFY(!state.scriptFileBusy);
    }

    // With a current copy the form names it, and the copy's input is the one that changes.
    void aCopysUploadNamesTheCopy() {
        Stack s;
        QVERIFY(s.upload(QStringLiteral("first.md")).isApplied());
        const qint64 projectId = *s.controller->state().projectId;
        // The copy is added in the store directly, so the client has not heard of it until the
        // state below names it.
        const qint64 copyId = StandinWorkbench(s.server.store()).addCopy(projectId)["scriptCopyId"].get<qint64>();
        WorkbenchStateChanges changes;
        changes.currentScriptCopyId = copyId;
        // Without a version the next upload must ask for the input first, this time the copy's.
        // Clearing the file as well means the client can learn of the file it has to replace only
        // from that answer.
        changes.clearInputVersion = true;
        changes.clearInputFile = true;
        s.controller->publish(s.controller->state().copyWith(changes));
        // The copy took the project's input with its file: the upload replaces it.
        QCOMPARE(s.upload(QStringLiteral("copy.txt")), WorkbenchCommandResult<>::applied());

        // last() skips the requests of the first upload, which also asked for an input and posted
        // a file, but for the project itself.
        const auto input = s.requestsTo(QStringLiteral("/input")).last();
        QCOMPARE(input.query.queryItemValue(QStringLiteral("scriptCopyId")), QString::number(copyId));
        const auto deletion = s.withMethod("DELETE").last();
        // The copy id travels differently in each request: in the query when reading the input, as
        // a JSON number in the deletion, and as text in the form.
        QVERIFY(deletion.json()["scriptCopyId"] == Json(copyId));
        const auto parts = partsOf(s.requestsTo(QStringLiteral("/script-files")).last());
        QCOMPARE(parts["scriptCopyId"].data, QByteArray::number(copyId));
        const WorkbenchState state = s.controller->state();
        QCOMPARE(state.inputFile->name, QStringLiteral("copy.txt"));
        // Both inputs are read from the store because the state shows just the current one: the
        // copy has the new file, while the project's own input still has first.md.
        const Json* copy = StandinWorkbench(s.server.store()).copy(projectId, copyId);
        QVERIFY((*copy)["input"]["file"]["name"] == Json("copy.txt"));
        QVERIFY(StandinWorkbench(s.server.store()).project(projectId)->at("input")["file"]["name"] == Json("first.md"));
    }

    // Replacing a file sends two requests: the deletion of the old one, then the upload with the version the
    // deletion answered.
    void replacingAFileDeletesItThenUploadsWithTheReturnedVersion() {
        Stack s;
        QVERIFY(s.upload(QStringLiteral("a.md")).isApplied());
        // Kept now, because after the replacement the state holds the new file's id and the old
        // one is needed for the expected path.
        const qint64 oldId = s.controller->state().inputFile->id;
        const int before = s.server.requestLog().count();
        QCOMPARE(s.upload(QStringLiteral("b.txt")), WorkbenchCommandResult<>::applied());

        const QString path = s.projectPath();
        QCOMPARE(s.trail(before),
                 (QStringList{QStringLiteral("DELETE ") + path + "/script-files/" + QString::number(oldId),
                              QStringLiteral("POST ") + path + "/script-files"}));
        // The count taken before the upload is the index of its first request, here the deletion.
        // The versions run 2 in the deletion, 3 in the form that follows, and 4 in the state at
        // the end.
        const Json deletion = s.server.requestLog().entries().at(before).json();
        QVERIFY(deletion["expectedVersion"] == Json(2));
        // With no copy current the key is absent altogether, not present with a null.
        QVERIFY(!deletion.contains("scriptCopyId"));
        const auto parts = partsOf(s.server.requestLog().last());
        QCOMPARE(parts["expectedVersion"].data, QByteArray("3"));
        // Each request has its own mutation id. Sharing one would make the upload look like a
        // repeat of the deletion.
        QVERIFY(parts["clientMutationId"].data != QByteArray::fromStdString(deletion["clientMutationId"]));
        const WorkbenchState state = s.controller->state();
        QCOMPARE(state.inputFile->name, QStringLiteral("b.txt"));
        QCOMPARE(state.inputVersion, std::optional<qint64>(4));
    }

    // "input_version_changed" fails with a conflict, keeps the file and forgets the version: the next operation
    // asks for the input before it sends anything.
    void aVersionConflictClearsTheVersionSoTheNextOperationFetchesFirst() {
        Stack s;
        QVERIFY(s.upload(QStringLiteral("a.md")).isApplied());
        // The client's version, 2, is still right here; the refusal is forced once, so the second
        // removal is judged normally.
        standinRefuseScriptFileVersions(s.server, 1);
        const qint64 fileId = s.controller->state().inputFile->id;
        QCOMPARE(s.remove(), conflict);
        WorkbenchState state = s.controller->state();
        // Forgetting the version is what makes the next call fetch it. If the refused one were
        // kept, a retry would send the same number again and could fail in the same way.
        QCOMPARE(state.inputVersion, std::nullopt);
        QCOMPARE(state.inputFile->name, QStringLiteral("a.md"));
        QCOMPARE(state.notice, ScriptFileController::versionChangedMessage);
        QVERIFY(!state.scriptFileBusy);

        const int before = s.server.requestLog().count();
        QCOMPARE(s.remove(), WorkbenchCommandResult<>::applied());
        const QString path = s.projectPath();
        QCOMPARE(s.trail(before),
                 (QStringList{QStringLiteral("GET ") + path + "/input",
                              QStringLiteral("DELETE ") + path + "/script-files/" + QString::number(fileId)}));
        state = s.controller->state();
        QVERIFY(!state.inputFile);
        QVERIFY(state.canUploadNewFile);
        // The refused removal changed nothing, so the input request answers 2 again and the
        // accepted removal raises it to 3.
        QCOMPARE(state.inputVersion, std::optional<qint64>(3));
    }

    // A stale version the client believed in is the service's conflict too.
    void aStaleExpectedVersionIsAConflict() {
        Stack s;
        QVERIFY(s.upload(QStringLiteral("a.md")).isApplied());
        WorkbenchStateChanges changes;
        // The first upload left the input at version 2, so 1 is out of date. Because the state has
        // a file, the replacement begins with its deletion; that is what gets refused, and a.md
        // stays.
        changes.inputVersion = 1;
        s.controller->publish(s.controller->state().copyWith(changes));
        QCOMPARE(s.upload(QStringLiteral("b.md")), conflict);
        QCOMPARE(s.controller->state().inputVersion, std::nullopt);
        QCOMPARE(s.controller->state().inputFile->name, QStringLiteral("a.md"));
    }

    // A second press while the first removal runs is refused; the first goes through.
    void aSecondRemoveWhileOneRunsIsRefused() {
        Stack s;
        QVERIFY(s.upload(QStringLiteral("a.md")).isApplied());
        // Starts the removal without waiting for it, so the second call below meets an operation
        // that is still under way.
        auto first = test::startPending(s.files->remove());
        // Guards the set-up: had the first removal already finished, the next check would not be
        // testing an overlap.
        QVERIFY(!first->done);
        QCOMPARE(s.remove(), WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::duplicate,
                                                               ScriptFileController::slotTakenMessage));
        QVERIFY(test::waitFor([&] { return first->done; }));
        QVERIFY(!first->error);
        QCOMPARE(*first->value, WorkbenchCommandResult<>::applied());
        // One deletion in the log shows that the second press was turned away before sending, not
        // refused by the service.
        QCOMPARE(s.withMethod("DELETE").size(), 1);
        QVERIFY(!s.controller->state().inputFile);
        // The slot is free again.
        QCOMPARE(s.remove(), WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::validation,
                                                               ScriptFileController::noFileMessage));
    }

    // A file that can never be uploaded sends nothing, keeps the current upload and says why; it is no network
    // failure inviting a retry.
    void anInvalidFileSendsNothingAndKeepsTheCurrentUpload_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // Each row breaks one thing only: the name is wrong with good bytes, or the bytes are
        // empty under a good name.
        QTest::newRow("a Word document") << QStringLiteral("story.docx") << kScript;
        QTest::newRow("an empty markdown file") << QStringLiteral("empty.md") << QByteArray();
        QTest::newRow("a blank name") << QStringLiteral("   ") << kScript;
        QTest::newRow("no extension") << QStringLiteral("md") << kScript;
    }
    void anInvalidFileSendsNothingAndKeepsTheCurrentUpload() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        Stack s;
        QVERIFY(s.upload(QStringLiteral("kept.md")).isApplied());
        const int before = s.server.requestLog().count();
        QCOMPARE(s.upload(name, bytes), WorkbenchCommandResult<>::failed(WorkbenchCommandReason::validation,
                                                                         ScriptFileController::invalidFileMessage));
        // Unlike a real replacement, which begins by deleting the old file, an invalid one must be
        // caught before that deletion; otherwise the user would lose the current upload and get
        // nothing in return.
        QCOMPARE(s.server.requestLog().count(), before);
        const WorkbenchState state = s.controller->state();
        QCOMPARE(state.inputFile->name, QStringLiteral("kept.md"));
        // The version stays too, in contrast to a conflict, which clears it.
        QCOMPARE(state.inputVersion, std::optional<qint64>(2));
        QCOMPARE(state.notice, ScriptFileController::invalidFileMessage);
    }

    // An argument that can never be sent (a version or copy id below 1) is reported as such: nothing is sent, the
    // file stays, the flag is reset and the slot is free again; it is no network failure inviting a retry.
    void anArgumentFailureIsNoNetworkFailure_data() {
        QTest::addColumn<bool>("removing");
        QTest::addColumn<QString>("broken");
        // The two rows take different paths, a replacement and a plain removal, so the check has
        // to hold for both operations.
        QTest::newRow("upload, input version 0") << false << QStringLiteral("inputVersion");
        QTest::newRow("removal, copy id 0") << true << QStringLiteral("scriptCopyId");
    }
    void anArgumentFailureIsNoNetworkFailure() {
        QFETCH(bool, removing);
        QFETCH(QString, broken);
        Stack s;
        QVERIFY(s.upload(QStringLiteral("kept.md")).isApplied());
        WorkbenchStateChanges changes;
        // Only the named field is changed; the rest of the state stays as the successful upload
        // left it, so the failure can come only from that value.
        if (broken == QLatin1String("inputVersion"))
            changes.inputVersion = 0;
        else
            changes.currentScriptCopyId = 0;
        s.controller->publish(s.controller->state().copyWith(changes));
        const int before = s.server.requestLog().count();
        const WorkbenchCommandResult<> result = removing ? s.remove() : s.upload(QStringLiteral("b.md"));
        QCOMPARE(result, WorkbenchCommandResult<>::failed(WorkbenchCommandReason::validation,
                                                          ScriptFileController::invalidArgumentMessage));
        QCOMPARE(s.server.requestLog().count(), before);
        const WorkbenchState state = s.controller->state();
        QCOMPARE(state.inputFile->name, QStringLiteral("kept.md"));
        QCOMPARE(state.notice, ScriptFileController::invalidArgumentMessage);
        QVERIFY(!state.scriptFileBusy);
        // Asks for the slot directly: had the failed call kept it, this claim would be turned down
        // and later file operations would be blocked.
        QVERIFY(s.files->claimSlot());
    }

    // The processing flag is set before the first request and stays set between the deletion and the upload of a
    // replacement; the last commit clears it.
    void theProcessingFlagSpansEveryRequestOfAReplacement() {
        Stack s;
        QVERIFY(s.upload(QStringLiteral("a.md")).isApplied());
        const int before = s.server.requestLog().count();
        // Holds one line per distinct step. A repeat of the previous line is dropped, so the test
        // does not depend on how often the controller publishes the same picture.
        QStringList seen;
        // The lambda refers to locals of this test, so the connection is cut as soon as the upload
        // is done and before they go out of scope.
        const QMetaObject::Connection watching =
            QObject::connect(s.controller.get(), &WorkbenchController::projectionPublished, [&s, &seen, before] {
                const WorkbenchState state = s.controller->state();
                const QString line = QStringLiteral("%1 after %2 requests, file %3")
                                         .arg(state.scriptFileBusy ? QStringLiteral("busy") : QStringLiteral("idle"))
                                         .arg(s.server.requestLog().count() - before)
                                         .arg(state.inputFile ? state.inputFile->name : QStringLiteral("none"));
                if (seen.isEmpty() || seen.last() != line)
                    seen << line;
            });
        QVERIFY(s.upload(QStringLiteral("b.md")).isApplied());
        QObject::disconnect(watching);
        // Read as a timeline: busy with a.md before anything is sent, busy with no file once the
        // deletion is answered, idle with b.md after the upload. An "idle after 1 requests" line
        // would mean that the flag dropped between the two requests, when a second operation could
        // appear possible.
        QCOMPARE(seen, (QStringList{QStringLiteral("busy after 0 requests, file a.md"),
                                    QStringLiteral("busy after 1 requests, file none"),
                                    QStringLiteral("idle after 2 requests, file b.md")}));
    }

    // A draft given an invalid file creates no project either.
    void anInvalidFileOfADraftCreatesNoProject() {
        Stack s;
        QVERIFY(s.upload(QStringLiteral("story.docx")).reason == WorkbenchCommandReason::validation);
        // The import has its own entry point, which goes through the project commands and not the
        // file controller, so it must refuse an unsuitable name by itself.
        const auto created = test::await(createProjectForImportedFile(s.commands, QStringLiteral("x.pdf"), kScript));
        QVERIFY(created.reason == WorkbenchCommandReason::validation);
        // Zero also covers the sign-in, which the Stack does without a logged request; that is why
        // other tests can read the log from entry 0.
        QCOMPARE(s.server.requestLog().count(), 0);
        QVERIFY(!s.controller->state().projectId);
    }

    // The project of an imported file is created from an upload and titled after the file.
    void anImportedFileTitlesItsNewProject() {
        Stack s;
        // Only the last extension is cut off: "my.story.md" gives "my.story", not "my".
        const auto created =
            test::await(createProjectForImportedFile(s.commands, QStringLiteral("my.story.md"), kScript));
        QVERIFY(created.isApplied());
        // The result hands back the new project's id, and it is the same project the controller
        // has switched to.
        QCOMPARE(created.value, s.controller->state().projectId);
        QCOMPARE(s.controller->state().projectTitle, QStringLiteral("my.story"));
        const auto creations =
            s.server.requestLog().matching("POST", QStringLiteral("/api/mobile/v2/workbench/projects"));
        QCOMPARE(creations.size(), 1);
        QVERIFY(creations.first().json()["createSource"] == Json("home_upload"));
        // The creation carries no title: the service has it from the save that follows.
        QVERIFY((*StandinWorkbench(s.server.store()).project(*created.value))["title"] == Json("my.story"));
        // The workbench of the new project then uploads the file.
        QVERIFY(s.upload(QStringLiteral("my.story.md")).isApplied());
        // The single upload comes from the line above, so creating the project from the file's
        // name and bytes did not send the file as well.
        QCOMPARE(s.requestsTo(QStringLiteral("/script-files")).size(), 1);
    }

    // Another account's project is as good as missing: the failure is the plain one, the state keeps its version.
    void anotherAccountsProjectIsRefused() {
        Stack s;
        // A fresh id from the store stands for the other account, so it differs from the signed-in
        // user's.
        const qint64 stranger = s.server.store().nextId();
        const qint64 projectId =
            StandinWorkbench(s.server.store())
                .createProject(stranger, QStringLiteral("home_start"), QStringLiteral("k-1"), Json())["projectId"]
                .get<qint64>();
        WorkbenchStateChanges changes;
        changes.projectId = projectId;
        // With a version known and no file in the state, the upload needs neither the input
        // request nor a deletion, so the form is the first request to reach the foreign project.
        changes.inputVersion = 1;
        s.controller->publish(s.controller->state().copyWith(changes));
        QCOMPARE(
            s.upload(QStringLiteral("a.md")),
            WorkbenchCommandResult<>::failed(WorkbenchCommandReason::network, ScriptFileController::failureMessage));
        // One POST in total: the client neither created a project of its own nor tried the upload
        // again.
        QCOMPARE(s.withMethod("POST").size(), 1);
        QVERIFY(s.withMethod("POST").first().path.endsWith(QStringLiteral("/script-files")));
        const Json* project = StandinWorkbench(s.server.store()).project(projectId);
        QVERIFY((*project)["input"]["file"].is_null());
        // Only a version conflict clears the version; this failure says nothing about it, so 1 is
        // kept.
        QCOMPARE(s.controller->state().inputVersion, std::optional<qint64>(1));
        QVERIFY(!s.controller->state().scriptFileBusy);
    }

    // Removing with nothing uploaded, or while a generation runs, is refused before anything is sent.
    void refusalsBeforeAnyRequest() {
        Stack s;
        QCOMPARE(s.remove(), WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::validation,
                                                               ScriptFileController::noFileMessage));
        WorkbenchStateChanges changes;
        // This is the workbench's general busy state, separate from scriptFileBusy. It shares the
        // duplicate reason with a taken slot but has its own message.
        changes.busy = WorkbenchBusy::script;
        s.controller->publish(s.controller->state().copyWith(changes));
        QCOMPARE(
            s.upload(QStringLiteral("a.md")),
            WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::duplicate, ScriptFileController::busyMessage));
        QCOMPARE(s.server.requestLog().count(), 0);
    }
};

// The include below must stay after the class: Q_OBJECT is used in a .cpp file, so the code moc
// generates for it has to be compiled here, where the class definition is visible.
MZ_TEST(ScriptFilesIntegrationTest)

#include "ScriptFilesIntegrationTest.moc"
