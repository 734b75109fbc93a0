// The library editor's model without a window: its form rules, the delete text and the frame's sizes, the opening
// steps over a fake task waiter, and the generation flow's confirmation, refusals and toasts.
#include "support/TestSupport.h"

#include "LibraryTestMetaTypes.h"

#include "core/async/ManualClock.h"
#include "core/async/ManualUiDispatcher.h"
#include "core/async/SharedFuture.h"
#include "core/result/AppFailure.h"
#include "features/workbench/library/ui/PersonalAssetEditorModel.h"

using namespace mz;

namespace {

// Shared by the asset, its state and the submitted task, so that the three refer to the same
// asset.
constexpr qint64 kEditorAsset = 52;

// A stored asset at revision 3, one behind the state built below. The list image and the thumbnail
// share one address.
PersonalAsset editorAsset(AssetLibraryAssetType kind = AssetLibraryAssetType::character) {
    PersonalAsset asset;
    asset.sourceAssetId = kEditorAsset;
    asset.sourceRevision = 3;
    asset.kind = kind;
    asset.name = QStringLiteral("周屿");
    asset.description = QStringLiteral("邮差");
    asset.imageUrl = QStringLiteral("http://img/list.png");
    asset.thumbnailUrl = asset.imageUrl;
    return asset;
}

// Status and task id are set independently, which allows pairs such as a running generation
// without a task.
PersonalAssetState editorState(PersonalAssetGenerationStatus status, std::optional<qint64> taskId) {
    PersonalAssetState state;
    state.sourceAssetId = kEditorAsset;
    state.sourceRevision = 4;
    state.name = QStringLiteral("周屿");
    state.referenceImageVersion = 1;
    state.generationStatus = status;
    state.currentTaskId = taskId;
    return state;
}

// A service that answers from its fields without suspending, so a step that calls it goes on at
// once. Tests change the fields after make() has built the service and before the step that reads
// them, and the counters show which calls the model made.
class EditorScriptedService final : public PersonalAssetImageService {
public:
    QList<PersonalAssetImageModelOption> options;
    bool canSubmit = true;
    int quotes = 0;
    int submissions = 0;

    // Starts with a single enabled model; a test that needs no usable model disables it before the
    // posted steps load the list.
    EditorScriptedService() {
        PersonalAssetImageModelOption option;
        option.imageModelId = 301;
        option.name = QStringLiteral("墨影 图像");
        option.enabled = true;
        options = {option};
    }
    QCoro::Task<QList<PersonalAssetImageModelOption>> fetchImageModelOptions(qint64) override {
        auto answer = options;
        co_return answer;
    }
    // Ignores its arguments and quotes 12 credits each time. Whether the quote may be submitted is
    // read from canSubmit at the moment of the call.
    QCoro::Task<PersonalAssetImageQuote> quoteImage(QString, qint64, qint64, qint64, qint64) override {
        ++quotes;
        PersonalAssetImageQuote quote;
        quote.quoteId = 1;
        quote.quoteHash = QStringLiteral("h");
        quote.totalCredits = 12;
        quote.canSubmit = canSubmit;
        co_return quote;
    }
    // The new task is queued and has id 9, which differs from the 77 the tests give to a task that
    // existed at opening.
    QCoro::Task<PersonalAssetImageTask> createImageGeneration(QString, QString, qint64, qint64) override {
        ++submissions;
        PersonalAssetImageTask task;
        task.taskId = 9;
        task.sourceAssetId = kEditorAsset;
        task.taskStatus = PersonalAssetTaskStatus::queued;
        co_return task;
    }
    // What a reload answers besides the asked task's id.
    PersonalAssetImageTaskProgress reloadReply = [] {
        PersonalAssetImageTaskProgress progress;
        progress.taskStatus = PersonalAssetTaskStatus::failed;
        return progress;
    }();
    // The id comes from the caller and overrides the one in the prepared reply, so a test sets
    // only the status, image and revision.
    QCoro::Task<PersonalAssetImageTaskProgress> reloadImageTask(qint64, qint64 taskId) override {
        PersonalAssetImageTaskProgress progress = reloadReply;
        progress.taskId = taskId;
        co_return progress;
    }
    QCoro::Task<PersonalAssetState> fetchState(qint64) override {
        co_return editorState(PersonalAssetGenerationStatus::generated, std::nullopt);
    }
};

// Turns the shared future into the task type the waiter must return. The future is taken by value,
// so the suspended coroutine keeps its own copy.
QCoro::Task<PersonalAssetTaskProgress> editorWaiterAwait(SharedFuture<PersonalAssetTaskProgress> future) {
    co_return co_await future;
}

} // namespace

// Qt Test runs all rows on one object, so these members outlive a single test. make() replaces the
// service and clears the records, and work posted to the dispatcher runs when a test calls
// runPosted().
class PersonalAssetEditorModelTest : public QObject {
    Q_OBJECT

    ManualClock clock;
    ManualUiDispatcher dispatcher;
    std::shared_ptr<EditorScriptedService> service;
    // Task ids in the order the controller asked to wait for them; an empty list means that no
    // observation has started.
    QList<qint64> waited;
    // Replaced when a wait begins, so it must be completed only after runPosted() has started the
    // observation.
    SharedPromise<PersonalAssetTaskProgress> waitEnd;
    // Each entry is the tone and the message joined by a colon, for example "success:出图任务已提交".
    QStringList toasts;

    // Builds an editor and calls start() on it, leaving the posted opening steps for the test to
    // run. Without an asset the editor gets no controller and no callbacks for deletion. The
    // waiter and the toast callback capture this fixture, so the editor must not outlive it.
    std::unique_ptr<PersonalAssetEditorModel> make(std::optional<PersonalAsset> asset,
                                                   std::optional<PersonalAssetState> state,
                                                   AssetLibraryCategory category = AssetLibraryCategory::characters) {
        service = std::make_shared<EditorScriptedService>();
        waited.clear();
        toasts.clear();
        PersonalAssetEditorInputs inputs;
        inputs.asset = asset;
        inputs.initialState = state;
        inputs.initialCategory = category;
        inputs.callbacks.save = [](PersonalAssetSaveRequest) -> QCoro::Task<PersonalAssetSaveOutcome> {
            co_return PersonalAssetSaveOutcome();
        };
        if (asset) {
            inputs.controller = std::make_shared<PersonalAssetImageGenerationController>(
                service, asset->sourceAssetId, clock, [this](qint64 taskId, PersonalAssetTaskProgressCallback) {
                    waited << taskId;
                    // A fresh promise for each wait keeps an earlier completion from ending a
                    // later one.
                    waitEnd = SharedPromise<PersonalAssetTaskProgress>();
                    return editorWaiterAwait(waitEnd.future());
                });
            inputs.callbacks.remove = []() -> QCoro::Task<bool> { co_return true; };
            inputs.callbacks.deleteImpact = []() -> QCoro::Task<std::optional<PersonalAssetDeleteImpact>> {
                co_return PersonalAssetDeleteImpact{};
            };
            inputs.callbacks.deleteReference = []() -> QCoro::Task<std::optional<PersonalAssetState>> {
                co_return std::nullopt;
            };
        }
        PersonalAssetEditorServices services;
        services.dispatcher = &dispatcher;
        services.toast = [this](QObject*, const AppToastMessage& message) {
            // Joining tone and text lets one list comparison check the number, order and tone of
            // the toasts.
            toasts << memberName(message.tone) + QLatin1Char(':') + message.message;
        };
        auto editor = std::make_unique<PersonalAssetEditorModel>(std::move(inputs), std::move(services));
        editor->start();
        return editor;
    }

private slots:
    // A new asset takes its form from the chosen category, while a stored one takes it from its
    // own kind. The type menu is for new assets, and deletion is for stored ones.
    void formRules_data() {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<AssetLibraryCategory>("category");
        QTest::addColumn<bool>("voice");
        QTest::addColumn<bool>("typeMenu");
        QTest::addColumn<bool>("deletable");
        QTest::addColumn<QString>("saveLabel");
        QTest::addColumn<QString>("nameHint");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("source");
        QTest::newRow("new character") << false << AssetLibraryCategory::characters << true << true << false
                                       << "保存资产"
                                       << "请输入人物名称"
                                       << "未命名人物"
                                       << "来源 用户新增 · 待保存";
        // Props have no voice section, in contrast to the characters above.
        QTest::newRow("new prop") << false << AssetLibraryCategory::props << false << true << false << "保存资产"
                                  << "请输入道具名称"
                                  << "未命名道具"
                                  << "来源 用户新增 · 待保存";
        // The category passed in is props, but the stored asset is a character, so the voice
        // section and the character's name hint must win.
        QTest::newRow("existing character")
            << true << AssetLibraryCategory::props << true << false << true << "保存修改"
            << "请输入人物名称"
            << "周屿"
            << "来源 用户资产 · 可编辑";
    }
    void formRules() {
        QFETCH(bool, existing);
        QFETCH(AssetLibraryCategory, category);
        QFETCH(bool, voice);
        QFETCH(bool, typeMenu);
        QFETCH(bool, deletable);
        QFETCH(QString, saveLabel);
        QFETCH(QString, nameHint);
        QFETCH(QString, title);
        QFETCH(QString, source);
        auto editor = make(existing ? std::optional(editorAsset()) : std::nullopt, std::nullopt, category);
        QCOMPARE(editor->showVoice(), voice);
        // The type menu column is checked through isNew().
        QCOMPARE(editor->isNew(), typeMenu);
        QCOMPARE(editor->showDelete(), deletable);
        QCOMPARE(editor->saveLabel(), saveLabel);
        QCOMPARE(editor->nameHint(), nameHint);
        QCOMPARE(editor->title(), title);
        QCOMPARE(editor->sourceLine(), source);
        // Generation is offered only for an asset that is already stored, as make() gives a
        // controller to those alone.
        QCOMPARE(editor->showGenerate(), existing);
    }

    void switchingTheTypeOfANewAsset() {
        auto editor = make(std::nullopt, std::nullopt);
        // The setter takes the category as a plain int, hence the cast.
        editor->setCategory(int(AssetLibraryCategory::props));
        QVERIFY(!editor->showVoice());
        QCOMPARE(editor->nameHint(), QStringLiteral("请输入道具名称"));
        QCOMPARE(editor->categoryKey(), QStringLiteral("asset-library-editor-category-props"));
        QCOMPARE(editor->referenceHint(), QStringLiteral("点击上传一张图片作为参考，帮助补充道具的视觉信息。"));
        // The title shows the trimmed name; with no name it would be the placeholder from the form
        // rules.
        editor->setName(QStringLiteral("  红伞 "));
        QCOMPARE(editor->title(), QStringLiteral("红伞"));
        // An existing asset keeps its type.
        auto existing = make(editorAsset(), std::nullopt);
        // The call is accepted without an error and simply has no effect.
        existing->setCategory(int(AssetLibraryCategory::scenes));
        QCOMPARE(existing->category(), AssetLibraryCategory::characters);
    }

    // The last two numbers of the impact are the projects and the script copies that use the
    // asset; the first does not appear in the text.
    void deleteMessage_data() {
        QTest::addColumn<std::optional<PersonalAssetDeleteImpact>>("impact");
        QTest::addColumn<QString>("message");
        const QString warning = QStringLiteral("删除后无法恢复，且后续不能再引用该资产。");
        QTest::newRow("no impact known") << std::optional<PersonalAssetDeleteImpact>() << warning;
        // Zero uses give the same text as an unknown impact, so the dialog does not claim to know
        // more than the warning says.
        QTest::newRow("nothing references it") << std::optional(PersonalAssetDeleteImpact{1, 0, 0}) << warning;
        // The usage sentence comes first, followed by a blank line and the same warning.
        QTest::newRow("referenced") << std::optional(PersonalAssetDeleteImpact{1, 2, 5})
                                    << QStringLiteral("该资产被 2 个项目、5 个剧本副本引用。\n\n") + warning;
    }
    void deleteMessage() {
        QFETCH(std::optional<PersonalAssetDeleteImpact>, impact);
        QFETCH(QString, message);
        QCOMPARE(personalAssetDeleteMessage(impact), message);
    }

    // The width is the window less 48, capped at 1420: 867 gives 819, 390 gives 342, and 2000
    // would give 1952 but stops at the cap. The columns stand side by side from a width of 820, so
    // the first two rows sit on either side of that limit.
    void frame_data() {
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("sideBySide");
        QTest::newRow("819") << 867.0 << 819.0 << false;
        QTest::newRow("820") << 868.0 << 820.0 << true;
        QTest::newRow("capped") << 2000.0 << 1420.0 << true;
        QTest::newRow("phone") << 390.0 << 342.0 << false;
    }
    void frame() {
        QFETCH(double, window);
        QFETCH(double, width);
        QFETCH(bool, sideBySide);
        QCOMPARE(personalAssetEditorWidth(window), width);
        QCOMPARE(personalAssetEditorSideBySide(personalAssetEditorWidth(window)), sideBySide);
        // A height of 900 reaches the cap of 780, while 700 stays below it and loses 72.
        QCOMPARE(personalAssetEditorHeight(900), 780.0);
        QCOMPARE(personalAssetEditorHeight(700), 628.0);
    }

    // Only a queued or running generation that has a task id is observed on opening. The label
    // follows the status, even when there is no task to watch.
    void openingSteps_data() {
        QTest::addColumn<PersonalAssetGenerationStatus>("status");
        QTest::addColumn<bool>("hasTask");
        QTest::addColumn<bool>("observes");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("enabled");
        using G = PersonalAssetGenerationStatus;
        QTest::newRow("queued") << G::queued << true << true << "生成中" << false;
        QTest::newRow("running") << G::running << true << true << "生成中" << false;
        // The failed task is not watched again by itself; the button offers the reload instead.
        QTest::newRow("failed: reload at once") << G::failed << true << false << "重新加载" << true;
        // The state still names a task, but a finished generation must not start an observation.
        QTest::newRow("generated") << G::generated << true << false << "生成图片" << true;
        // With no task to wait for, the button stays enabled although the label reads as in
        // progress; otherwise the user could not start over.
        QTest::newRow("running without a task") << G::running << false << false << "生成中" << true;
    }
    void openingSteps() {
        QFETCH(PersonalAssetGenerationStatus, status);
        QFETCH(bool, hasTask);
        QFETCH(bool, observes);
        QFETCH(QString, label);
        QFETCH(bool, enabled);
        auto editor = make(editorAsset(), editorState(status, hasTask ? std::optional<qint64>(77) : std::nullopt));
        // Nothing runs inside the start step; observation (first) and model loading run right after it.
        QVERIFY(waited.isEmpty());
        dispatcher.runPosted();
        QCOMPARE(waited, observes ? QList<qint64>{77} : QList<qint64>{});
        // The model menu appears only after the models are loaded, so this shows that the second
        // posted step ran as well.
        QVERIFY(editor->showModelMenu());
        QCOMPARE(editor->generateLabel(), label);
        QCOMPARE(editor->generateEnabled(), enabled);
        if (observes) {
            PersonalAssetTaskProgress done;
            done.status = PersonalAssetTaskStatus::success;
            waitEnd.complete(done);
            // The rest of the observation may resume through the event loop, so the check repeats
            // until the toast arrives.
            QTRY_COMPARE(toasts, QStringList{QStringLiteral("success:主图生成完成")});
            QCOMPARE(editor->shownState()->generationStatus, PersonalAssetGenerationStatus::generated);
        }
    }

    void withoutAStateTheListImageShowsAndGenerationIsOff() {
        auto editor = make(editorAsset(), std::nullopt);
        dispatcher.runPosted();
        // With no state to draw from, the main view falls back to the image address of the asset
        // itself.
        QCOMPARE(editor->mainView(), QStringLiteral("image"));
        QCOMPARE(editor->mainImageUrl(), QStringLiteral("http://img/list.png"));
        // Generation needs the state, so the button is off even though a controller exists and the
        // models were loaded.
        QVERIFY(!editor->generateEnabled());
        QCOMPARE(editor->referenceTile(), QStringLiteral("empty"));
    }

    void cancellingTheConfirmationKeepsTheQuote() {
        auto editor = make(editorAsset(), editorState(PersonalAssetGenerationStatus::generated, std::nullopt));
        dispatcher.runPosted();
        // The fake service answers at once, so the call returns with the coroutine suspended at
        // the confirmation. The task is kept so that the test can look at the dialog, answer it
        // and then wait for the end.
        QCoro::Task<> generating = editor->runGenerate();
        QCOMPARE(editor->confirmation(), QStringLiteral("generation"));
        // The 12 comes from the quote's total credits.
        QCOMPARE(editor->confirmMessage(), QStringLiteral("本次预计消耗 12 积分。"));
        QCOMPARE(editor->generateLabel(), QStringLiteral("处理中"));
        QVERIFY(editor->confirmEnabled());
        editor->answerConfirmation(false);
        test::await(std::move(generating));
        // Cancelling is not treated as an error: the phase stays at quoted, no toast appears, and
        // nothing was submitted.
        QCOMPARE(editor->controller()->state().phase, PersonalAssetGenerationPhase::quoted);
        QVERIFY(toasts.isEmpty());
        QCOMPARE(service->submissions, 0);
        QVERIFY(!editor->generating());
        // The next press quotes again.
        QCoro::Task<> again = editor->runGenerate();
        // The kept quote is not reused; a second press raises the count from 1 to 2.
        QCOMPARE(service->quotes, 2);
        // The second confirmation must be answered too, or the await below would not end.
        editor->answerConfirmation(false);
        test::await(std::move(again));
    }

    void aQuoteThatCannotBeSubmittedDisablesTheConfirmButton() {
        auto editor = make(editorAsset(), editorState(PersonalAssetGenerationStatus::generated, std::nullopt));
        dispatcher.runPosted();
        // Set before the press, because the quote copies this value when it is made.
        service->canSubmit = false;
        QCoro::Task<> generating = editor->runGenerate();
        QVERIFY(!editor->confirmEnabled());
        QCOMPARE(editor->confirmKey(), QStringLiteral("asset-library-generation-confirm"));
        // Closing answers the open confirmation as a refusal. This lets the suspended coroutine
        // finish without a submission.
        editor->close();
        test::await(std::move(generating));
        QCOMPARE(service->submissions, 0);
    }

    void allModelsDisabled() {
        auto editor = make(editorAsset(), editorState(PersonalAssetGenerationStatus::generated, std::nullopt));
        // Changed before the posted steps run, since those load the model list.
        service->options.first().enabled = false;
        dispatcher.runPosted();
        QVERIFY(!editor->showModelMenu());
        // The button stays enabled without a usable model. The press then ends in an error toast,
        // before a quote is requested and before a confirmation opens.
        QVERIFY(editor->generateEnabled());
        test::await(editor->runGenerate());
        QCOMPARE(toasts, QStringList{QStringLiteral("error:出图操作未完成，请稍后重试")});
        QVERIFY(editor->confirmation().isEmpty());
        QCOMPARE(service->quotes, 0);
    }

    // A press on a failed task reloads it: only a reply with both the new image and the new revision changes the
    // shown state; a task still queued or running is observed after the step.
    void reloadOfAFailedTask_data() {
        // The rows separate two decisions: the state changes only when image and revision arrive
        // together, and observation depends on the task status alone. The two mixed rows therefore
        // leave the state as it was and still observe.
        QTest::addColumn<bool>("withImage");
        QTest::addColumn<bool>("withRevision");
        QTest::addColumn<PersonalAssetTaskStatus>("status");
        QTest::addColumn<bool>("changesState");
        QTest::addColumn<bool>("observes");
        using S = PersonalAssetTaskStatus;
        QTest::newRow("image and revision") << true << true << S::success << true << false;
        QTest::newRow("image without revision, running") << true << false << S::running << false << true;
        QTest::newRow("revision without image, queued") << false << true << S::queued << false << true;
        QTest::newRow("still failed") << false << false << S::failed << false << false;
    }
    void reloadOfAFailedTask() {
        QFETCH(bool, withImage);
        QFETCH(bool, withRevision);
        QFETCH(PersonalAssetTaskStatus, status);
        QFETCH(bool, changesState);
        QFETCH(bool, observes);
        auto editor = make(editorAsset(), editorState(PersonalAssetGenerationStatus::failed, 77));
        dispatcher.runPosted();
        QCOMPARE(editor->generateLabel(), QStringLiteral("重新加载"));
        // The reply is prepared before the press, which is the step that reads it.
        service->reloadReply.taskStatus = status;
        if (withImage)
            service->reloadReply.newImageUrl = QStringLiteral("http://img/new.png");
        if (withRevision)
            service->reloadReply.newSourceRevision = 9;
        // A copy of the shown state, needed because the press may change the original.
        const PersonalAssetState before = *editor->shownState();
        test::await(editor->runGenerate());
        // A press on a failed task goes straight to the reload, so it asks for no quote and opens
        // no confirmation.
        QCOMPARE(service->quotes, 0);
        QVERIFY(toasts.isEmpty());
        QVERIFY(!editor->generating());
        if (changesState) {
            // The reply's image and revision go into the shown state, the status becomes generated
            // and the finished task is dropped. Other fields, such as the name, keep their values.
            QCOMPARE(editor->shownState()->imageUrl, std::optional<QString>(QStringLiteral("http://img/new.png")));
            QCOMPARE(editor->shownState()->sourceRevision, qint64(9));
            QCOMPARE(editor->shownState()->generationStatus, PersonalAssetGenerationStatus::generated);
            QVERIFY(!editor->shownState()->currentTaskId);
            QCOMPARE(editor->shownState()->name, before.name);
        } else {
            // Comparing the whole state also catches an update that takes over only the image or
            // only the revision.
            QCOMPARE(*editor->shownState(), before);
        }
        // The press has ended, yet the wait has not begun; it is posted and starts with the next
        // runPosted().
        QVERIFY(waited.isEmpty());
        dispatcher.runPosted();
        QCOMPARE(waited, observes ? QList<qint64>{77} : QList<qint64>{});
        if (observes) {
            // Ends the observation, so that nothing is left waiting after the test.
            PersonalAssetTaskProgress ended;
            ended.status = PersonalAssetTaskStatus::failed;
            waitEnd.complete(ended);
            // Waits until the controller has taken in the final status, as the observation may
            // continue through the event loop.
            QTRY_COMPARE(editor->controller()->state().taskStatus(),
                         std::optional<PersonalAssetTaskStatus>(PersonalAssetTaskStatus::failed));
        }
    }

    void submitThenObserve() {
        auto editor = make(editorAsset(), editorState(PersonalAssetGenerationStatus::generated, std::nullopt));
        dispatcher.runPosted();
        QCoro::Task<> generating = editor->runGenerate();
        editor->answerConfirmation(true);
        // The press ends once the task is submitted; it does not wait for the image.
        test::await(std::move(generating));
        QCOMPARE(toasts, QStringList{QStringLiteral("success:出图任务已提交")});
        // The observation starts after this step, not inside it.
        QVERIFY(waited.isEmpty());
        // The queued task already locks the button, before its observation has begun.
        QCOMPARE(editor->generateLabel(), QStringLiteral("生成中"));
        QVERIFY(!editor->generateEnabled());
        dispatcher.runPosted();
        // The id is the one the service gave to the new task.
        QCOMPARE(waited, QList<qint64>{9});
        PersonalAssetTaskProgress failed;
        failed.status = PersonalAssetTaskStatus::failed;
        waitEnd.complete(failed);
        // The failure reaches the label through the observation and turns the button into a
        // reload.
        QTRY_COMPARE(editor->generateLabel(), QStringLiteral("重新加载"));
        // The failure adds no toast of its own, so the one about the submission is still the only
        // entry.
        QCOMPARE(toasts.size(), 1);
    }
};

MZ_TEST(PersonalAssetEditorModelTest)
#include "PersonalAssetEditorModelTest.moc"
