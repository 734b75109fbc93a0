// The page actions as the step screens call them: what runs, what is refused, what the user is shown.
#include "support/TestSupport.h"

#include "PageTestSupport.h"
#include "workbench/core/ActiveSessionTestValues.h"

#include "core/result/AppFailure.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/core/api/PendingProjectUpload.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/project/ModelOptionLoader.h"
#include "features/workbench/page/PageCommandPresenter.h"
#include "features/workbench/page/WorkbenchPageActions.h"
#include "features/workbench/page/WorkbenchPageDialogs.h"
#include "features/workbench/page/WorkbenchPageMembers.h"
#include "features/workbench/script/controller/ScriptFileController.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace mz;

// Drives the page actions against a real controller in a provider scope, with the dialogs,
// repository, toasts and navigation replaced by recorders. The first tests use the command
// presenter alone, to fix which results become toasts; the rest build a Page, which publishes a
// chosen state into the controller and then calls the actions. An action's answer is checked in
// two ways: awaited directly for its result, or started through the step callbacks, where only
// toasts, notices and state can tell what happened. The metatype declared here lets an optional
// toast be a column in a test data table.
Q_DECLARE_METATYPE(std::optional<mz::AppToastMessage>)

namespace {

using CommandResult = WorkbenchCommandResult<>;

// The dialogs the actions open, answered as the test says.
class ScriptedDialogs final : public WorkbenchPageDialogs {
public:
    QStringList suggested;
    // Empty by default, which answers the save dialog as a user who chose no path.
    std::optional<QString> savePath;
    // One entry per opened picker, so an empty list proves that no picker was opened at all, not
    // merely that it had no rows.
    QList<QList<WorkbenchImageModelRow>> pickerRows;
    std::optional<qint64> pickedModel;
    int stylePickers = 0;
    std::optional<WorkbenchStylePickerRequest> styleRequest;

    // The answer is returned without suspending, so an action awaiting this dialog continues at
    // once. The suggested name is recorded first, whatever the answer is.
    QCoro::Task<std::optional<QString>> chooseSavePath(QObject*, QString name, QList<WorkbenchSaveFileType>) override {
        suggested << name;
        co_return savePath;
    }
    QCoro::Task<std::optional<qint64>> pickImageModel(QObject*, QString, QList<WorkbenchImageModelRow> rows) override {
        pickerRows << rows;
        co_return pickedModel;
    }
    // Keeps the whole request, because it carries the selectStyle callback. A test calls that
    // callback later to act as the user picking a style in the gallery.
    void openStylePicker(QObject*, WorkbenchStylePickerRequest request) override {
        ++stylePickers;
        styleRequest = std::move(request);
    }
};

// Sets only the id and the name; the other fields keep their defaults.
WorkbenchModelOption model(qint64 id, const QString& name) {
    WorkbenchModelOption option;
    option.modelId = id;
    option.name = name;
    return option;
}

// Both the kind and the value are set, so readers see a catalogue that has finished loading. With
// an empty list it means "loaded, but no models", which is not the same as still loading.
AsyncValue<WorkbenchModelOptions> loaded(QList<WorkbenchModelOption> imageModels) {
    WorkbenchModelOptions options;
    options.imageModels = std::move(imageModels);
    AsyncValue<WorkbenchModelOptions> value;
    value.kind = AsyncValue<WorkbenchModelOptions>::Kind::data;
    value.value = options;
    return value;
}

// A page on project 7 over a scope with the page's members, recording its toasts.
struct Page {
    // Declared before the scope, so the store behind the scope's key-value override is destroyed
    // after it.
    test::TestKeyValue kv;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::shared_ptr<test::PageRepository> repository = std::make_shared<test::PageRepository>();
    QList<AppToastMessage> toasts;
    // Stands for the page being on screen. The presenter and the mounted check both read it at the
    // moment they ask, so a test can change it between calls or even during a command.
    bool onScreen = true;
    std::unique_ptr<Scope> scope;
    std::shared_ptr<WorkbenchController> controller;
    std::unique_ptr<WorkbenchPageActions> actions;
    QStringList navigations;

    // The key names the controller, while state.projectId says whether a project exists. They are
    // independent: the draft upload tests pass key 0 with an empty projectId. The default options
    // are a loaded, empty catalogue.
    explicit Page(const WorkbenchState& state, AsyncValue<WorkbenchModelOptions> options = loaded({}), qint64 key = 7) {
        std::vector<Override> overrides = workbenchPageOverrides();
        overrides.push_back(keyValueStoreProvider.overrideWithValue(kv.store));
        overrides.push_back(sessionIdentityProvider.overrideWithValue(
            std::optional<SessionIdentity>(SessionIdentity{QStringLiteral("u1"), 1})));
        overrides.push_back(
            workbenchPageDialogsProvider.overrideWithValue(std::shared_ptr<WorkbenchPageDialogs>(dialogs)));
        overrides.push_back(workbenchModelOptionsProvider.overrideWithValue(options));
        overrides.push_back(test::pageRepositoryOverride(repository));
        scope = std::make_unique<Scope>(std::move(overrides));
        controller = scope->read(workbenchControllerProvider(key));
        // The session generation and the projection store are set up before the first publish. A
        // controller that replaces this one needs the same three calls, as the last test does.
        controller->beginSessionGeneration();
        controller->resetProjectionStore();
        controller->publish(state);
        WorkbenchPageInputs inputs;
        // A raw pointer: the actions do not own the scope, so they must be gone before it is
        // disposed.
        inputs.scope = scope.get();
        // Always holds a value, even for a draft, where it is 0 and not empty.
        inputs.projectId = [key] { return std::optional<qint64>(key); };
        // The callbacks capture this, so a Page must stay where it was built. It can be neither
        // copied nor moved: its unique_ptr members rule out the copy and its own destructor
        // suppresses the implicit move.
        inputs.presenter = std::make_shared<PageCommandPresenter>(
            [this] { return onScreen; }, nullptr,
            [this](QObject*, const AppToastMessage& message) { toasts << message; });
        inputs.isMounted = [this] { return onScreen; };
        inputs.navigate = [this](const QString& location) { navigations << location; };
        actions = std::make_unique<WorkbenchPageActions>(std::move(inputs));
    }
    // The order matters: the actions hold a raw pointer to the scope and the controller came from
    // it, so both are released before the scope is disposed.
    ~Page() {
        actions.reset();
        controller.reset();
        scope->dispose();
    }
};

// The default 7 matches the default key of Page. Passing std::nullopt gives a draft, a page whose
// project has not been created yet.
WorkbenchState projectState(std::optional<qint64> projectId = 7) {
    WorkbenchState state = WorkbenchState::initial();
    state.projectId = projectId;
    return state;
}

} // namespace

// Nothing is kept between tests: each one builds its own presenter or Page as a local, so they can
// run in any order.
class WorkbenchPageActionsTest : public QObject {
    Q_OBJECT

private slots:
    void presenterToasts_data() {
        QTest::addColumn<CommandResult>("result");
        QTest::addColumn<std::optional<AppToastMessage>>("toast");
        // An empty optional means that the row expects no toast.
        const auto none = std::optional<AppToastMessage>();
        QTest::newRow("applied") << CommandResult::applied() << none;
        QTest::newRow("stale") << CommandResult::stale() << none;
        // Carries a text on purpose: the status decides whether a toast shows, so a cancelled
        // command stays silent even with something to say.
        QTest::newRow("cancelled with a text") << CommandResult::cancelled(QStringLiteral("已取消")) << none;
        QTest::newRow("blocked with a message")
            << CommandResult::blocked(WorkbenchCommandReason::validation, QStringLiteral("请先输入剧本内容"))
            << std::optional(AppToastMessage{AppFeedbackTone::warning, QStringLiteral("请先输入剧本内容")});
        QTest::newRow("failed with a message")
            << CommandResult::failed(WorkbenchCommandReason::unknown, QStringLiteral("项目创建失败，请稍后重试"))
            << std::optional(AppToastMessage{AppFeedbackTone::error, QStringLiteral("项目创建失败，请稍后重试")});
        // The expected text comes from the same lookup that serves a failure without a message, so
        // rewording the table does not break this row. The check below must pass before the
        // optional is dereferenced.
        const std::optional<QString> tableText =
            workbenchCommandFailureMessage(WorkbenchCommandStatus::failed, WorkbenchCommandReason::network, {});
        QVERIFY(tableText);
        QTest::newRow("failed, the table's text") << CommandResult::failed(WorkbenchCommandReason::network)
                                                  << std::optional(AppToastMessage{AppFeedbackTone::error, *tableText});
    }
    void presenterToasts() {
        QFETCH(CommandResult, result);
        QFETCH(std::optional<AppToastMessage>, toast);
        QList<AppToastMessage> shown;
        PageCommandPresenter presenter([] { return true; }, nullptr,
                                       [&shown](QObject*, const AppToastMessage& message) { shown << message; });
        const CommandResult answered =
            test::await(presenter.runWithResultToast([result]() -> QCoro::Task<CommandResult> { co_return result; }));
        // The presenter hands the result back unchanged, whether or not it showed a toast, so
        // callers can still act on it.
        QCOMPARE(answered, result);
        QCOMPARE(shown.size(), toast ? 1 : 0);
        if (toast)
            QCOMPARE(shown.first(), *toast);
    }

    void offScreenNothingRunsOrShows() {
        bool onScreen = false;
        int runs = 0;
        QList<AppToastMessage> shown;
        PageCommandPresenter presenter([&onScreen] { return onScreen; }, nullptr,
                                       [&shown](QObject*, const AppToastMessage& m) { shown << m; });
        // The command would fail, and a failure normally shows a toast. Being off screen must stop
        // it before it starts: the counter stays 0 and the answer is cancelled, not failed.
        const CommandResult answered =
            test::await(presenter.runWithResultToast([&runs]() -> QCoro::Task<CommandResult> {
                ++runs;
                co_return CommandResult::failed(WorkbenchCommandReason::unknown);
            }));
        QCOMPARE(answered.status, WorkbenchCommandStatus::cancelled);
        QCOMPARE(answered.reason, std::optional(WorkbenchCommandReason::cancelled));
        QCOMPARE(runs, 0);
        // The variant without a result follows the same rule.
        presenter.run([&runs] { ++runs; });
        QCOMPARE(runs, 0);

        // Leaving while the command runs: its result comes back, its toast does not.
        onScreen = true;
        // The command itself turns the flag off. The check before the run therefore passes and the
        // one before the toast does not, which shows that the presenter asks again after the
        // command ends.
        const CommandResult late =
            test::await(presenter.runWithResultToast([&onScreen]() -> QCoro::Task<CommandResult> {
                onScreen = false;
                co_return CommandResult::failed(WorkbenchCommandReason::unknown);
            }));
        QCOMPARE(late.status, WorkbenchCommandStatus::failed);
        QVERIFY(shown.isEmpty());
    }

    // Before the project context has loaded a model pick changes nothing and shows nothing.
    void aModelPickBeforeTheContextLoadedIsDroppedSilently() {
        Page page(projectState());
        const WorkbenchState before = page.controller->state();
        // Awaiting the action directly gives the refusal with its reason and message. The
        // callbacks further down meet the same refusal, but there it must leave no trace for the
        // user.
        const CommandResult result =
            test::await(page.actions->setContextField([](WorkbenchProjectContext& c) { c.imageModelId = 21; }));
        QCOMPARE(result.status, WorkbenchCommandStatus::blocked);
        QCOMPARE(result.reason, std::optional(WorkbenchCommandReason::validation));
        QCOMPARE(result.message, std::optional<QString>(QStringLiteral("模型配置尚未加载完成")));

        const ScriptStepActions script = page.actions->scriptActions();
        script.selectImageModel(QStringLiteral("21"));
        script.selectTextModel(QStringLiteral("11"));
        script.selectVideoSettings(ScriptVideoSettings{QStringLiteral("31"), "9:16", "720p", 5});
        page.actions->assetsActions().selectImageModel(QStringLiteral("21"));
        // Lets queued work run first, so a toast posted late would be caught by the check that
        // follows.
        test::processEvents();
        QVERIFY(page.toasts.isEmpty());
        QCOMPARE(page.controller->state(), before);
    }

    // "abc" and the blank do not parse as numbers, while "0" and "-4" do but are not above zero.
    // Both kinds must be refused alike.
    void aStyleThatIsNotAPositiveIntegerIsRefusedSilently_data() {
        QTest::addColumn<QString>("styleId");
        QTest::newRow("letters") << "abc";
        QTest::newRow("zero") << "0";
        QTest::newRow("negative") << "-4";
        QTest::newRow("blank") << " ";
    }
    void aStyleThatIsNotAPositiveIntegerIsRefusedSilently() {
        QFETCH(QString, styleId);
        Page page(projectState());
        const WorkbenchState before = page.controller->state();
        // This page has no project context either, yet the message is about the style, so the id
        // is checked before the context. The direct call only returns the refusal; showing it is
        // left to the caller, as the gallery test below proves.
        const CommandResult result = test::await(page.actions->selectStyle(SelectedStyle{styleId, "水墨", "", ""}));
        QCOMPARE(result.status, WorkbenchCommandStatus::blocked);
        QCOMPARE(result.message, std::optional<QString>(QStringLiteral("画面风格无效")));
        QCOMPARE(page.controller->state(), before);
        QVERIFY(page.toasts.isEmpty());
    }

    // A pick in the gallery that the page refuses says why, as a warning toast.
    void aRefusedGalleryPickSaysWhy_data() {
        QTest::addColumn<QString>("styleId");
        QTest::addColumn<bool>("withContext");
        QTest::addColumn<QString>("message");
        // Each row leaves a single cause for refusal: here the context is present and the id is
        // bad, while the next row has the valid id 12 and no context.
        QTest::newRow("not a number") << "abc" << true << "画面风格无效";
        QTest::newRow("no context yet") << "12" << false << "模型配置尚未加载完成";
    }
    void aRefusedGalleryPickSaysWhy() {
        QFETCH(QString, styleId);
        QFETCH(bool, withContext);
        QFETCH(QString, message);
        WorkbenchState state = projectState();
        if (withContext)
            state.projectContext = WorkbenchProjectContext{};
        else
            state.projectContext.reset();
        Page page(state);
        page.actions->openStylePicker(nullptr);
        QVERIFY(page.dialogs->styleRequest);
        // Acts as the user's pick. The refusal is seen only through the toast, which may come
        // after the callback returns, hence the wait.
        page.dialogs->styleRequest->selectStyle(SelectedStyle{styleId, "水墨", "", ""});
        QVERIFY(test::waitFor([&] { return !page.toasts.isEmpty(); }));
        QCOMPARE(page.toasts.first(), (AppToastMessage{AppFeedbackTone::warning, message}));
    }

    // The default catalogue is loaded but empty, so the user gets a warning in place of a picker
    // with no rows.
    void anEmptyImageCatalogueOpensNoPicker() {
        Page page(projectState());
        test::await(page.actions->openImageModelPicker(nullptr));
        QCOMPARE(page.toasts.size(), 1);
        QCOMPARE(page.toasts.first(), (AppToastMessage{AppFeedbackTone::warning, QStringLiteral("暂无可用图片模型")}));
        QVERIFY(page.dialogs->pickerRows.isEmpty());
    }

    void theImageModelPickerListsTheCatalogueWithTheCurrentModelChecked() {
        WorkbenchState state = projectState();
        WorkbenchProjectContext context;
        context.imageModelId = 22;
        state.projectContext = context;
        Page page(state, loaded({model(21, "墨影"), model(22, "青岚")}));
        test::await(page.actions->openImageModelPicker(nullptr));
        QVERIFY(page.toasts.isEmpty());
        QCOMPARE(page.dialogs->pickerRows.size(), 1);
        // Each row's key ends in its model id, and the rows keep the catalogue's order. Only 22 is
        // checked, because the context's imageModelId is 22.
        const QList<WorkbenchImageModelRow> expected{{"workbench-asset-image-model-21", 21, "墨影", false},
                                                     {"workbench-asset-image-model-22", 22, "青岚", true}};
        QCOMPARE(page.dialogs->pickerRows.first(), expected);
    }

    // The script-generation quote is none, never an error, while its inputs are incomplete.
    void theScriptQuoteIsNoneWhileItsInputsAreIncomplete_data() {
        QTest::addColumn<QString>("idea");
        QTest::addColumn<QString>("missing");
        // The only row that fails because of the idea: nothing is taken out of the state, and
        // three spaces count as no idea. The other rows have a real idea and spoil one part of the
        // state each.
        QTest::newRow("blank idea, no file") << "   "
                                             << "";
        QTest::newRow("script file busy") << "一个想法"
                                          << "fileBusy";
        QTest::newRow("no project") << "一个想法"
                                    << "project";
        QTest::newRow("no context version") << "一个想法"
                                            << "contextVersion";
        QTest::newRow("input version 0") << "一个想法"
                                         << "inputVersion";
    }
    void theScriptQuoteIsNoneWhileItsInputsAreIncomplete() {
        QFETCH(QString, idea);
        QFETCH(QString, missing);
        WorkbenchState state = projectState();
        // Starts from complete inputs, versions 2 and 3, so that each row below removes exactly
        // one of them.
        state.contextVersion = 2;
        state.inputVersion = 3;
        if (missing == "fileBusy")
            state.scriptFileBusy = true;
        if (missing == "project")
            state.projectId.reset();
        if (missing == "contextVersion")
            state.contextVersion.reset();
        if (missing == "inputVersion")
            state.inputVersion = 0;
        // The page gets a plain state and the spoiled one is passed as an argument, so the answer
        // has to come from the state the caller hands in. The empty braces mean that no file is
        // picked.
        Page page(projectState());
        QVERIFY(!page.actions->readScriptGenerationQuote(idea, {}, state));
    }

    // A saved project's picked file goes straight to the script file import (not built yet: a plain refusal).
    void anUploadInASavedProjectGoesToTheScriptFileImport() {
        Page page(projectState());
        const CommandResult result =
            test::await(page.actions->createProjectFromUpload(QStringLiteral("剧本.txt"), QByteArray("雾夜")));
        // The scope has no service client, so the real file controller cannot send: its failure is an answer.
        QCOMPARE(result.status, WorkbenchCommandStatus::failed);
        QCOMPARE(result.message, std::optional<QString>(ScriptFileController::failureMessage));
        QVERIFY(page.navigations.isEmpty());
        // Shows that the upload went through the page's own file controller, which is built when
        // first needed, and did not fail earlier on the way.
        QVERIFY(page.controller->builtMembers().contains("scriptFileController"));

        // The file controller's failure reaches the user once, through the step notice, not again as a result toast.
        WorkbenchStateChanges cleared;
        // Wipes the notice left by the first import. Otherwise the wait below would be satisfied
        // at once by the old text and prove nothing about the second import.
        cleared.notice = QString();
        page.controller->publish(page.controller->state().copyWith(cleared));
        page.actions->scriptActions().createProjectFromUpload(QStringLiteral("剧本.txt"), QByteArray("雾夜"));
        // The input read behind the import is retried on the system timers before it fails: allow for a loaded machine.
        QVERIFY(test::waitFor([&] { return page.controller->state().notice == ScriptFileController::failureMessage; },
                              std::chrono::seconds(45)));
        // One more pass of the event loop, so a toast following the notice would have arrived
        // before the check.
        QCoreApplication::processEvents();
        QVERIFY(page.toasts.isEmpty());
        // A refusal puts nothing in the notice, so it is still toasted.
        WorkbenchStateChanges busy;
        // Marks the script as busy, so the import is refused before it starts. The refusal comes
        // as a warning, unlike a failure, which would be an error.
        busy.busy = WorkbenchBusy::script;
        page.controller->publish(page.controller->state().copyWith(busy));
        page.actions->scriptActions().createProjectFromUpload(QStringLiteral("剧本.txt"), QByteArray("雾夜"));
        QVERIFY(test::waitFor([&] { return !page.toasts.isEmpty(); }));
        QCOMPARE(page.toasts.first(), (AppToastMessage{AppFeedbackTone::warning, ScriptFileController::busyMessage}));
    }

    // A draft's picked file creates the project (source upload), waits under the new id and the page moves there.
    void anUploadInADraftCreatesTheProjectForIt() {
        // No project id and key 0 make this a draft, so the upload has to create a project first.
        // The repository then hands out 12, and that id must appear both in the new location and
        // as the key of the waiting file.
        Page page(projectState(std::nullopt), loaded({}), 0);
        page.repository->nextProjectId = 12;
        const CommandResult result =
            test::await(page.actions->createProjectFromUpload(QStringLiteral("剧本.txt"), QByteArray("雾夜")));
        QCOMPARE(result.status, WorkbenchCommandStatus::applied);
        QVERIFY(page.repository->creations == QList{WorkbenchProjectCreateSource::upload});
        QCOMPARE(page.navigations, QStringList{"/mv-maker?project-id=12"});
        const auto waiting = page.scope->read(pendingProjectUploadsProvider)->uploadOf(12);
        QCOMPARE(waiting, std::optional(PendingProjectUpload{QStringLiteral("剧本.txt"), QByteArray("雾夜")}));
    }

    // A file that could never be uploaded is refused before a project is made for it.
    void anInvalidFileInADraftCreatesNoProject() {
        Page page(projectState(std::nullopt), loaded({}), 0);
        // An id is ready, so a creation would succeed if it were tried. The empty creations list
        // therefore shows that the .docx name was refused before the repository was asked.
        page.repository->nextProjectId = 12;
        const CommandResult result =
            test::await(page.actions->createProjectFromUpload(QStringLiteral("剧本.docx"), QByteArray("雾夜")));
        QCOMPARE(result.status, WorkbenchCommandStatus::failed);
        QCOMPARE(result.reason, std::optional(WorkbenchCommandReason::validation));
        QVERIFY(page.repository->creations.isEmpty());
        QVERIFY(page.navigations.isEmpty());
        QVERIFY(page.scope->read(pendingProjectUploadsProvider)->uploads().isEmpty());
    }

    void aFailedCreationForAnUploadIsReported() {
        // No next project id is given here, unlike in the tests above, and the creation fails. No
        // file may be left waiting, since there is no project that could pick it up.
        Page page(projectState(std::nullopt), loaded({}), 0);
        const CommandResult result =
            test::await(page.actions->createProjectFromUpload(QStringLiteral("剧本.txt"), QByteArray("雾夜")));
        QCOMPARE(result.status, WorkbenchCommandStatus::failed);
        QCOMPARE(result.reason, std::optional(WorkbenchCommandReason::unknown));
        QCOMPARE(result.message, std::optional<QString>(QStringLiteral("项目创建失败，请稍后重试")));
        QVERIFY(page.navigations.isEmpty());
        QVERIFY(page.scope->read(pendingProjectUploadsProvider)->uploads().isEmpty());
    }

    // The page left while the project was created: nothing navigates, the file still waits.
    void anUploadWhoseStepWasLeftEndsCancelled() {
        Page page(projectState(std::nullopt), loaded({}), 0);
        page.repository->nextProjectId = 13;
        // Off screen before the call starts, yet the creation still runs, or no file would be
        // waiting under 13. Only the navigation depends on the page being there, and skipping it
        // turns the result into cancelled.
        page.onScreen = false;
        const CommandResult result =
            test::await(page.actions->createProjectFromUpload(QStringLiteral("b.md"), QByteArray("b")));
        QCOMPARE(result.status, WorkbenchCommandStatus::cancelled);
        QVERIFY(page.navigations.isEmpty());
        QVERIFY(page.scope->read(pendingProjectUploadsProvider)->uploadOf(13));
    }

    void aReferenceImageUploadCompletesWithNothing() {
        Page page(projectState());
        const AssetReferenceCallbacks references = page.actions->referenceCallbacks();
        // The answer must test as false: the upload ends without an image and without throwing,
        // though it was given a name, bytes and a target.
        QVERIFY(!test::await(references.uploadReferenceImage(QStringLiteral("a.png"), QByteArray("png"),
                                                             QStringLiteral("asset_reference_scenes"))));
    }

    void downloadingAnAssetImageNeedsAProject() {
        // The key is still 7 here and only the state lacks a project, so the refusal rests on the
        // state's projectId and not on the page's key.
        Page page(projectState(std::nullopt));
        try {
            // The refusal is thrown from inside the task and passes through the await. Reaching
            // the next line means nothing was thrown, and a failure of another type is not caught
            // here, so it fails the test as well.
            test::await(page.actions->downloadAssetImage(WorkbenchV2Asset{}, 1, nullptr));
            QFAIL("downloaded without a project");
        } catch (const ValidationFailure& failure) {
            QCOMPARE(failure.message(), QStringLiteral("当前项目尚未创建，无法下载图片"));
        }
    }

    // An export option chosen in the preview goes into the state with its notice.
    void choosingAnExportOptionSetsItAndItsNotice() {
        Page page(projectState());
        page.actions->exportActions().selectExportOption(WorkbenchExportOption{QStringLiteral("hd"), "高清"});
        QCOMPARE(page.controller->state().selectedExport,
                 std::optional(WorkbenchExportOption{QStringLiteral("hd"), "高清"}));
        // The notice is built from the option's label, "高清", and not from its id, "hd".
        QCOMPARE(page.controller->state().notice, QStringLiteral("已选择高清"));
    }

    // Every action reads the controller its key names when it runs.
    void actionsReadTheControllerWhenTheyRun() {
        Page page(projectState());
        // Taken before the controller is replaced. Had the callbacks kept the controller they were
        // made with, the choice below would land in the old one.
        const PreviewExportActions exports = page.actions->exportActions();
        // Makes the next read build a new controller under the same key. The page still holds the
        // old one, so both are alive and their addresses must differ.
        page.scope->invalidate(workbenchControllerProvider(7));
        const auto fresh = page.scope->read(workbenchControllerProvider(7));
        QVERIFY(fresh.get() != page.controller.get());
        fresh->beginSessionGeneration();
        fresh->resetProjectionStore();
        fresh->publish(projectState());
        exports.selectExportOption(WorkbenchExportOption{QStringLiteral("sd"), "标清"});
        QCOMPARE(fresh->state().notice, QStringLiteral("已选择标清"));
        // The old controller is untouched, so the choice was not published to both.
        QVERIFY(page.controller->state().notice.isEmpty());
    }
};

MZ_TEST(WorkbenchPageActionsTest)
#include "WorkbenchPageActionsTest.moc"
