/*
 * Drives the asset detail panel and the functions that open it against fake callbacks. A test
 * builds the panel from an asset and a workbench state, acts on it, and then checks both what the
 * fakes received and what the panel shows. Calls that need an answer later are parked as promises,
 * so a test can close the panel, switch the asset or press again before completing them. Slots are
 * addressed in two ways: positions count from 0 and grids from 1, so position 3 is grid 4. The
 * last tests cover opening the dialog, filling in a voice and picking files.
 */
#include "support/TestSupport.h"

#include "features/workbench/assets/ui/detail/AssetDetailOpener.h"
#include "features/workbench/assets/ui/detail/AssetDetailPanel.h"

#include "core/result/AppFailure.h"

#include "AssetDetailTestValues.h"

#include <QSignalSpy>

#include <memory>
#include <stdexcept>

using namespace mz;

namespace {

using AssetAnswer = std::optional<WorkbenchV2Asset>;

// A call the test answers when it wants: the fake records its arguments and waits for the promise.
template <class T> struct PanelPendingCall {
    WorkbenchV2Asset asset;
    int number = 0;
    SharedPromise<T> promise;
};

// The future is taken by value, so it lives in the coroutine frame for as long as the wait lasts,
// even after the callback that started it has returned.
template <class T> QCoro::Task<T> panelTestWait(SharedFuture<T> future) {
    T value = co_await future;
    co_return value;
}

// The co_return is never reached, but it makes this a coroutine. The exception is therefore stored
// in the task and thrown where the task is awaited; a plain function would throw at the call
// itself. T must be default-constructible for it.
template <class T> QCoro::Task<T> panelTestThrow(std::exception_ptr error) {
    std::rethrow_exception(error);
    co_return T();
}

template <class T> QCoro::Task<T> panelTestValue(T value) {
    co_return value;
}

// Stands in for the services behind the panel: the lists record the calls and the other members
// set the answers. The callbacks hold a pointer to this object, so it must outlive the panel and
// must not be copied or moved in between. The tests ensure this by declaring the fakes before the
// panel.
struct PanelFakes {
    QList<WorkbenchV2Asset> generated;
    QList<std::shared_ptr<PanelPendingCall<AssetAnswer>>> regenerations;
    QList<std::shared_ptr<PanelPendingCall<AssetAnswer>>> covers;
    QList<std::shared_ptr<PanelPendingCall<AssetAnswer>>> restores;
    QList<std::shared_ptr<PanelPendingCall<std::optional<QString>>>> downloads;
    QList<std::pair<WorkbenchV2Asset, int>> uploads;
    QList<std::pair<WorkbenchV2Asset, int>> cancels;
    QList<WorkbenchV2Asset> loads;
    QList<std::pair<AppFeedbackTone, QString>> toasts;
    std::function<void(const VoiceOption&)> voiceCallback;
    int imageModelPicks = 0;
    std::exception_ptr uploadError;
    AssetAnswer uploadAnswer;
    std::exception_ptr referenceError;
    std::optional<QString> referenceAnswer;
    // By default a load hands back the asset it was asked for, so switching assets finishes
    // without further setup.
    std::function<WorkbenchV2Asset(WorkbenchV2Asset)> loadAnswer = [](WorkbenchV2Asset a) { return a; };
    // Loads wait for the test to answer them.
    bool holdLoads = false;
    QList<std::shared_ptr<PanelPendingCall<WorkbenchV2Asset>>> pendingLoads;

    // Answers and errors are looked up when a callback runs, not when it is made, so a test can
    // change them between two calls on the same panel. The lambdas are plain functions that return
    // a task from a helper, so no coroutine depends on their captures.
    AssetDetailCallbacks callbacks() {
        AssetDetailCallbacks c;
        c.onGenerate = [this](const WorkbenchV2Asset& asset) { generated << asset; };
        c.onPickVoice = [this](std::function<void(const VoiceOption&)> chosen) { voiceCallback = std::move(chosen); };
        c.onPickReferenceImage = [this]() -> QCoro::Task<std::optional<QString>> {
            if (referenceError)
                return panelTestThrow<std::optional<QString>>(referenceError);
            return panelTestValue(referenceAnswer);
        };
        c.onDownloadSlot = [this](WorkbenchV2Asset asset, int grid) {
            auto call = std::make_shared<PanelPendingCall<std::optional<QString>>>();
            call->asset = asset;
            call->number = grid;
            downloads << call;
            return panelTestWait(call->promise.future());
        };
        // The upload is recorded before an error is raised, so failed and cancelled uploads are
        // counted too.
        c.onUploadSlot = [this](WorkbenchV2Asset asset, int grid) -> QCoro::Task<AssetAnswer> {
            uploads << std::make_pair(asset, grid);
            if (uploadError)
                return panelTestThrow<AssetAnswer>(uploadError);
            return panelTestValue(uploadAnswer);
        };
        c.onPickImageModel = [this] { ++imageModelPicks; };
        // One builder serves covers, regenerations and restores, which share the shape "asset and
        // number". The number is a grid for the first two and an image id for restores. The list
        // is captured by reference and must therefore be a member of the fakes, not a local.
        const auto pending = [](QList<std::shared_ptr<PanelPendingCall<AssetAnswer>>>& list) {
            return [&list](WorkbenchV2Asset asset, qint64 number) {
                auto call = std::make_shared<PanelPendingCall<AssetAnswer>>();
                call->asset = asset;
                call->number = int(number);
                list << call;
                return panelTestWait(call->promise.future());
            };
        };
        c.onSelectVideoReference = pending(covers);
        c.onRegenerateGridCell = pending(regenerations);
        c.onRestoreVersion = pending(restores);
        c.onCancelQueuedGridCell = [this](const WorkbenchV2Asset& asset, int grid) {
            cancels << std::make_pair(asset, grid);
            // True reports that the cancellation was accepted.
            return true;
        };
        c.onLoadDetail = [this](WorkbenchV2Asset asset) {
            loads << asset;
            // Both branches return the same task type, which the deduced return type of the lambda
            // requires. Held loads are completed by the test in the order it chooses, which is how
            // late answers are played through.
            if (holdLoads) {
                auto call = std::make_shared<PanelPendingCall<WorkbenchV2Asset>>();
                call->asset = asset;
                pendingLoads << call;
                return panelTestWait(call->promise.future());
            }
            return panelTestValue(loadAnswer(asset));
        };
        c.showToast = [this](AppFeedbackTone tone, const QString& text) { toasts << std::make_pair(tone, text); };
        return c;
    }
};

// Two props with the ids "41" and "42" give the switcher something to switch to. The second gets
// its own name, so a test can tell by the name which asset is shown.
WorkbenchState panelState() {
    WorkbenchState state;
    state.projectId = 7;
    state.currentScriptCopyId = 9;
    state.props = {test::assetDetailProp(), test::assetDetailProp(QStringLiteral("42"))};
    state.props[1].name = QStringLiteral("宝剑");
    return state;
}

// The state is the same whatever asset is passed, so the panel's own asset need not be one of the
// two props listed there.
std::unique_ptr<AssetDetailPanel> makePanel(PanelFakes& fakes, WorkbenchV2Asset asset = test::assetDetailProp()) {
    return std::make_unique<AssetDetailPanel>(std::move(asset), panelState(), fakes.callbacks());
}

// It has neither images nor a description, which leads the panel to its nine blank slots and an
// empty counter. It is a scene, so it also differs in kind from the prop used elsewhere.
WorkbenchV2Asset blankAsset() {
    WorkbenchV2Asset asset;
    asset.id = QStringLiteral("50");
    asset.kind = WorkbenchAssetKind::scene;
    asset.name = QStringLiteral("古镇");
    return asset;
}

// Takes a grid, counted from 1, and turns it into the model row: grid 1 is row 0.
QVariant slotRole(const AssetDetailPanel& panel, int grid, const char* role) {
    KeyedListModel* model = panel.slotTiles();
    return model->data(model->index(grid - 1), model->role(role));
}

} // namespace

// Most tests start an operation, look at the panel while it is pending, then complete the promise
// and await the task. QCoro tasks start running at the call, so the fake has often been reached by
// the time the task object is returned.
class AssetDetailPanelTest : public QObject {
    Q_OBJECT

private slots:
    void startsFromTheAsset() {
        PanelFakes fakes;
        auto panel = makePanel(fakes);
        QCOMPARE(panel->nameInput()->text(), QStringLiteral("灯笼"));
        QCOMPARE(panel->descriptionInput()->text(), QStringLiteral("道具描述：红灯笼\n道具分类：灯具\n提示词：暖光"));
        QCOMPARE(panel->validSelection(), 0);
        QCOMPARE(panel->selectedUrl(), QStringLiteral("https://img/41/1.png"));
        QCOMPARE(panel->referenceImageUrl(), QStringLiteral("https://ref/41.png"));
        // The counter is the text length as QString counts it, which includes the line breaks and
        // the "道具描述：" prefixes and not just what the user typed.
        QCOMPARE(panel->descriptionCounter(), QStringLiteral("%1/300").arg(panel->descriptionInput()->text().size()));
        QCOMPARE(panel->title(), QStringLiteral("道具详情"));
        QCOMPARE(panel->kindName(), QStringLiteral("prop"));
        // Blank slots are not counted. The prop has images at positions 0, 1 and 3 and an empty
        // slot at 2, which makes three candidates; many tests below rely on that gap.
        QCOMPARE(panel->candidateCountText(), QStringLiteral("3 张可选"));
        QCOMPARE(panel->switcherCountText(), QStringLiteral("2 个素材"));
        QVERIFY(!panel->canPickVoice());
    }

    void showsNineBlankSlotsWithoutImages() {
        PanelFakes fakes;
        auto panel = makePanel(fakes, blankAsset());
        // Without images there are nine empty strings rather than an empty list, so the tiles can
        // still be drawn and pressed. The selection is -1 all the same, and the count text speaks
        // of 0 although the model has nine rows.
        QCOMPARE(panel->slotUrls(), QStringList(9, QString()));
        QCOMPARE(panel->validSelection(), -1);
        QCOMPARE(panel->selectedUrl(), QString());
        QCOMPARE(panel->regenerateLabel(), QStringLiteral("重新生成"));
        QCOMPARE(panel->candidates()->count(), 9);
        QCOMPARE(panel->candidateCountText(), QStringLiteral("0 张可选"));
        QCOMPARE(panel->heroUrl(), QString());
        QVERIFY(!panel->heroRegenerateEnabled());
        QCOMPARE(panel->descriptionCounter(), QString());
        // The main tile can still be generated; the others wait for a main image.
        QCOMPARE(slotRole(*panel, 1, "regenerateEnabled").toBool(), true);
        QCOMPARE(slotRole(*panel, 1, "uploadEnabled").toBool(), true);
        QCOMPARE(slotRole(*panel, 1, "selectEnabled").toBool(), false);
        QCOMPARE(slotRole(*panel, 2, "regenerateEnabled").toBool(), false);
        QCOMPARE(slotRole(*panel, 2, "regenerateTooltip").toString(), QStringLiteral("请先生成主图"));
        QCOMPARE(slotRole(*panel, 2, "label").toString(), QStringLiteral("远景"));
        QCOMPARE(panel->heroRegenerateTooltip(), QStringLiteral("重新生成"));
    }

    // The padding to nine slots applies when there is no image at all. A main image alone gives a
    // list of exactly one, which is selected at once.
    void showsAMainImageAloneAsOneSlot() {
        PanelFakes fakes;
        WorkbenchV2Asset asset = blankAsset();
        asset.mainImageUrl = QStringLiteral("https://img/50.png");
        auto panel = makePanel(fakes, asset);
        QCOMPARE(panel->slotUrls(), QStringList{QStringLiteral("https://img/50.png")});
        QCOMPARE(panel->validSelection(), 0);
    }

    // The description box holds three fields in one text. Its lines are taken apart by their
    // prefixes: "道具描述：" gives the description, "道具分类：" the category and "提示词：" the prompt. The
    // name is trimmed, and the image and thumbnail sent are those of the selected slot, here the
    // first.
    void buildsTheEditedAssetFromTheInputs() {
        PanelFakes fakes;
        auto panel = makePanel(fakes);
        panel->nameInput()->setText(QStringLiteral(" 宫灯 "));
        panel->descriptionInput()->setText(QStringLiteral("道具描述：宫灯\n道具分类：古董\n提示词：夜色"));
        panel->setMainQuote(QuoteProviderState{test::assetDetailSession(QStringLiteral("12")), false, false});
        panel->generate();
        QCOMPARE(fakes.generated.size(), 1);
        const WorkbenchV2Asset& sent = fakes.generated.first();
        QCOMPARE(sent.name, QStringLiteral("宫灯"));
        QCOMPARE(sent.description, QStringLiteral("宫灯"));
        QCOMPARE(sent.category, QStringLiteral("古董"));
        QCOMPARE(sent.promptText, QStringLiteral("夜色"));
        QCOMPARE(sent.mainImageUrl, QStringLiteral("https://img/41/1.png"));
        QCOMPARE(sent.thumbnailUrl, QStringLiteral("https://thumb/41/1.png"));
        QCOMPARE(sent.referenceImageUrl, QStringLiteral("https://ref/41.png"));
        // Nothing of the edit reached the working copy.
        QCOMPARE(panel->workingAsset().name, QStringLiteral("灯笼"));
    }

    // A missing price does not block the button: without a project there is no quote key, the
    // label says that the price is loading, and a press still generates. Only a quote that reports
    // too few points disables it.
    void labelsTheGenerateButtonByTheMainPrice_data() {
        QTest::addColumn<bool>("project");
        QTest::addColumn<bool>("withSession");
        QTest::addColumn<bool>("enough");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no project: loading, acts") << false << false << false << "报价加载中…" << true;
        QTest::newRow("priced") << true << true << true << "生图  消耗12积分" << true;
        QTest::newRow("insufficient points: disabled") << true << true << false << "生图  积分不足" << false;
    }
    void labelsTheGenerateButtonByTheMainPrice() {
        QFETCH(bool, project);
        QFETCH(bool, withSession);
        QFETCH(bool, enough);
        PanelFakes fakes;
        WorkbenchState state = panelState();
        // The quote key depends on the project, so removing the project is what keeps a price from
        // being asked for.
        if (!project)
            state.projectId.reset();
        AssetDetailPanel panel(test::assetDetailProp(), state, fakes.callbacks());
        QCOMPARE(panel.mainQuoteKey().has_value(), project);
        if (withSession)
            panel.setMainQuote(
                QuoteProviderState{test::assetDetailSession(QStringLiteral("12"), enough), false, false});
        QTEST(panel.generateLabel(), "label");
        QTEST(panel.generateEnabled(), "enabled");
        // Pressing a disabled button must send nothing, so generate() has to check for itself and
        // may not rely on the view. The expected number of calls is taken from the enabled state
        // checked just above.
        panel.generate();
        QCOMPARE(fakes.generated.size(), panel.generateEnabled() ? 1 : 0);
    }

    // The quote key follows the selection: the first slot is priced as "main", the slot at
    // position 3 as "nine_view". The label goes from bare, without a quote, to "loading" and then
    // to the price of 8 points.
    void labelsRegenerationByTheSelectedSlot() {
        PanelFakes fakes;
        auto panel = makePanel(fakes);
        QCOMPARE(panel->regenerateQuoteKey()->slotType, std::optional<QString>(QStringLiteral("main")));
        QCOMPARE(panel->regenerateLabel(), QStringLiteral("重新生成"));
        panel->setRegenerateQuote(QuoteProviderState{std::nullopt, true, false});
        QCOMPARE(panel->regenerateLabel(), QStringLiteral("重新生成 价格加载中"));
        panel->setRegenerateQuote(QuoteProviderState{test::assetDetailSession(QStringLiteral("8")), false, false});
        QCOMPARE(panel->regenerateLabel(), QStringLiteral("重新生成 消耗8积分"));
        panel->selectByUrl(QStringLiteral("https://img/41/4.png"));
        QCOMPARE(panel->regenerateQuoteKey()->slotType, std::optional<QString>(QStringLiteral("nine_view")));
    }

    void selectsSlotsAndSendsTheCover() {
        PanelFakes fakes;
        auto panel = makePanel(fakes);
        // Position 2 is the empty slot of the prop, so neither the selection nor the service may
        // be touched.
        test::await(panel->selectSlotTask(2)); // blank slot: nothing
        QCOMPARE(panel->validSelection(), 0);
        QVERIFY(fakes.covers.isEmpty());
        // The task is held and not awaited, because the cover call stays open until the promise
        // below is completed. The selection must already have moved by then, so the user does not
        // wait for the service.
        QCoro::Task<> selecting = panel->selectSlotTask(3);
        QCOMPARE(panel->validSelection(), 3); // at once
        QCOMPARE(fakes.covers.size(), 1);
        QCOMPARE(fakes.covers.first()->number, 4);
        QCOMPARE(fakes.covers.first()->asset.mainImageUrl, QStringLiteral("https://img/41/4.png"));
        // The answer has two slots while the selection stands at grid 4. Limited to the two
        // available it becomes grid 2, which is position 1.
        WorkbenchV2Asset covered = test::assetDetailProp();
        covered.slotImageUrls = {QStringLiteral("https://img/41/1.png"), QStringLiteral("https://img/41/2.png")};
        fakes.covers.first()->promise.complete(covered);
        test::await(std::move(selecting));
        QCOMPARE(panel->validSelection(), 1); // grid 4 clamped into the two slots the answer has
        QCOMPARE(panel->workingAsset().slotImageUrls.size(), 2);
    }

    // An unknown URL leaves the selection as it was. Unlike selectSlotTask this path only moves
    // the selection and sends no cover, as the empty list at the end shows.
    void selectsByUrlOnlyForAListedUrl() {
        PanelFakes fakes;
        auto panel = makePanel(fakes);
        panel->selectByUrl(QStringLiteral("https://elsewhere"));
        QCOMPARE(panel->validSelection(), 0);
        panel->selectByUrl(QStringLiteral("https://img/41/2.png"));
        QCOMPARE(panel->validSelection(), 1);
        QVERIFY(fakes.covers.isEmpty());
    }

    // Position 0 is the main image, so its regeneration goes through the ordinary generation,
    // without a confirmation and without a grid call. The asset sent carries the first slot's
    // image although position 1 is selected, so the pressed slot decides and not the selection.
    void regeneratesThePositionZeroWithoutAsking() {
        PanelFakes fakes;
        auto panel = makePanel(fakes);
        panel->selectByUrl(QStringLiteral("https://img/41/2.png"));
        panel->setMainQuote(QuoteProviderState{test::assetDetailSession(QStringLiteral("12")), false, false});
        test::await(panel->regenerateSlotTask(0));
        QVERIFY(!panel->confirming());
        QCOMPARE(fakes.generated.size(), 1);
        QCOMPARE(fakes.generated.first().mainImageUrl, QStringLiteral("https://img/41/1.png"));
        QVERIFY(fakes.regenerations.isEmpty());
    }

    void asksBeforeAnotherPositionAndSendsItsGrid() {
        PanelFakes fakes;
        auto panel = makePanel(fakes);
        // The task waits for the user's answer first; nothing may reach the service until
        // answerConfirmation(true) lets it go on. Position 2 is then sent as grid 3.
        QCoro::Task<> regenerating = panel->regenerateSlotTask(2);
        QVERIFY(panel->confirming());
        QVERIFY(fakes.regenerations.isEmpty());
        panel->answerConfirmation(true);
        // The task may resume through the event loop after the answer, so the call is waited for
        // rather than expected at once.
        QTRY_COMPARE(fakes.regenerations.size(), 1);
        QCOMPARE(fakes.regenerations.first()->number, 3);
        QCOMPARE(fakes.regenerations.first()->asset.mainImageUrl, QString()); // the third slot is empty
        QVERIFY(panel->regeneratingGrids().contains(3));
        QCOMPARE(slotRole(*panel, 3, "regenerating").toBool(), true);
        // A second press on the same grid while it runs sends nothing.
        QCoro::Task<> again = panel->regenerateSlotImage(panel->slotUrls(), 2);
        test::await(std::move(again));
        QCOMPARE(fakes.regenerations.size(), 1);
        // The result changes one slot and carries a different version number. The slot must be
        // taken over, while the version stays at 5, so a merge is not a plain replacement of the
        // working copy.
        WorkbenchV2Asset result = test::assetDetailProp();
        result.slotImageUrls[2] = QStringLiteral("https://img/41/3-new.png");
        result.assetVersion = 99;
        fakes.regenerations.first()->promise.complete(result);
        test::await(std::move(regenerating));
        QVERIFY(!panel->regeneratingGrids().contains(3));
        QCOMPARE(panel->workingAsset().slotImageUrls.at(2), QStringLiteral("https://img/41/3-new.png"));
        QCOMPARE(panel->workingAsset().assetVersion, std::optional<qint64>(5)); // the merge keeps its own version
    }

    // Escape works from the inside out: the first press answers the open confirmation with no, and
    // only the second closes the dialog. The waiting task must end as well, or the await would not
    // return.
    void declinedConfirmationSendsNothing() {
        PanelFakes fakes;
        auto panel = makePanel(fakes);
        QCoro::Task<> regenerating = panel->regenerateSlotTask(1);
        QVERIFY(panel->confirming());
        panel->escape(); // closes the confirmation, not the dialog
        test::await(std::move(regenerating));
        QVERIFY(!panel->confirming());
        QVERIFY(panel->isOpen());
        QVERIFY(fakes.regenerations.isEmpty());
        panel->escape();
        QVERIFY(!panel->isOpen());
    }

    // An edited name or description is only sent by a generation: leaving by Escape, the close button or another
    // asset asks first; keeping the edit stays, discarding it goes on. Without an edit nothing is asked.
    void leavingWithEditsAsksFirst_data() {
        QTest::addColumn<QString>("leave");
        QTest::addColumn<QString>("edited");
        QTest::addColumn<bool>("discard");
        for (const char* leave : {"escape", "close", "switch"}) {
            QTest::addRow("%s, name kept", leave) << leave << "name" << false;
            QTest::addRow("%s, description dropped", leave) << leave << "description" << true;
            QTest::addRow("%s, nothing edited", leave) << leave << "" << true;
        }
    }
    void leavingWithEditsAsksFirst() {
        QFETCH(QString, leave);
        QFETCH(QString, edited);
        QFETCH(bool, discard);
        PanelFakes fakes;
        auto panel = makePanel(fakes);
        QVERIFY(!panel->hasUnsavedEdits());
        if (edited == "name")
            panel->nameInput()->setText(QStringLiteral("新的名字"));
        if (edited == "description")
            panel->descriptionInput()->setText(panel->descriptionInput()->text() + QStringLiteral("，雨夜"));
        QCOMPARE(panel->hasUnsavedEdits(), !edited.isEmpty());
        // What counts as left depends on the way taken: a switch has happened when the working
        // asset is "42", whereas Escape and the close button must close the panel.
        const auto left = [&] {
            return leave == "switch" ? panel->workingAsset().id == QStringLiteral("42") : !panel->isOpen();
        };
        if (leave == "escape")
            panel->escape();
        else if (leave == "close")
            panel->requestClose();
        else
            panel->switchAsset(QStringLiteral("42"));
        if (!edited.isEmpty()) {
            QVERIFY(panel->confirming());
            QCOMPARE(panel->confirmationTitle(), AssetDetailPanel::discardTitle);
            QCOMPARE(panel->confirmationLabel(), AssetDetailPanel::discardLabel);
            QVERIFY(!left());
            panel->answerConfirmation(discard);
        }
        // Leaving may finish through the event loop, so it is waited for. For the opposite case a
        // single look would prove little; a few rounds of event processing give a wrongly queued
        // departure the chance to happen before the check.
        if (discard) {
            QTRY_VERIFY(left());
        } else {
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            QVERIFY(!left());
            QVERIFY(panel->isOpen());
            QCOMPARE(panel->nameInput()->text(), QStringLiteral("新的名字"));
        }
        QVERIFY(fakes.generated.isEmpty());
    }

    void failedRegenerationEndsTheGridAndPassesOn() {
        PanelFakes fakes;
        AssetDetailCallbacks callbacks = fakes.callbacks();
        // Replaces one callback of the fakes with one whose task fails when it is awaited, so the
        // panel is already inside its regeneration when the error arrives.
        callbacks.onRegenerateGridCell = [](WorkbenchV2Asset, int) {
            return panelTestThrow<AssetAnswer>(std::make_exception_ptr(NetworkFailure(QStringLiteral("down"))));
        };
        AssetDetailPanel panel(test::assetDetailProp(), panelState(), callbacks);
        // The failure must reach the caller and yet leave no mark behind. If the grid stayed in
        // the set, later presses on it would be turned away as still running.
        QVERIFY_THROWS_EXCEPTION(NetworkFailure, test::await(panel.regenerateSlotImage(panel.slotUrls(), 1)));
        QVERIFY(panel.state().regeneratingGrids.isEmpty());
    }

    // Tasks started elsewhere in the project also mark the slots, matched by the target id "41"
    // and the grid. A queued task can be cancelled and blocks the upload; a running one shows as
    // regenerating and offers no cancel.
    void countsGridsOfTheProjectsTasks() {
        PanelFakes fakes;
        auto panel = makePanel(fakes);
        WorkbenchAiTaskRecord queued;
        queued.taskType = WorkbenchAiTaskType::assetGridRegeneration;
        queued.targetId = QStringLiteral("41");
        queued.grid = 2;
        queued.status = WorkbenchAiTaskStatus::queued;
        WorkbenchAiTaskRecord running = queued;
        running.grid = 4;
        running.status = WorkbenchAiTaskStatus::running;
        panel->setTaskRecords({queued, running});
        QCOMPARE(slotRole(*panel, 2, "queued").toBool(), true);
        QCOMPARE(slotRole(*panel, 2, "cancelShown").toBool(), true);
        QCOMPARE(slotRole(*panel, 2, "uploadEnabled").toBool(), false);
        QCOMPARE(slotRole(*panel, 4, "queued").toBool(), false);
        QCOMPARE(slotRole(*panel, 4, "regenerating").toBool(), true);
        QCOMPARE(slotRole(*panel, 4, "cancelShown").toBool(), false);
        panel->selectByUrl(QStringLiteral("https://img/41/2.png"));
        QCOMPARE(panel->heroStatusLabel(), QStringLiteral("排队中"));
        // The slot is given as position 1 and must arrive at the service as grid 2, the grid of
        // the queued task.
        panel->cancelQueuedSlot(1);
        QCOMPARE(fakes.cancels.size(), 1);
        QCOMPARE(fakes.cancels.first().second, 2);
    }

    // The lock is held per grid: a second press on grid 2 is ignored while grid 4 may start
    // alongside. Downloads take the grid itself, not a position, so 4 arrives as 4.
    void downloadsOncePerGridAtATime() {
        PanelFakes fakes;
        auto panel = makePanel(fakes);
        QCoro::Task<> first = panel->downloadSlotImage(2);
        test::await(panel->downloadSlotImage(2)); // a second press while one runs does nothing
        QCOMPARE(fakes.downloads.size(), 1);
        QCoro::Task<> other = panel->downloadSlotImage(4);
        QCOMPARE(fakes.downloads.size(), 2);
        QCOMPARE(fakes.downloads.at(1)->number, 4);
        fakes.downloads.at(0)->promise.complete(QStringLiteral("/tmp/灯笼-2.png"));
        test::await(std::move(first));
        QCOMPARE(fakes.toasts.size(), 1);
        QCOMPARE(fakes.toasts.first().first, AppFeedbackTone::info);
        QCOMPARE(fakes.toasts.first().second, QStringLiteral("图片已下载：/tmp/灯笼-2.png"));
        QVERIFY(!panel->state().downloadingGrids.contains(2));
        // An empty answer gives no toast but still has to free the grid, so the number of toasts
        // stays at one and the set ends up empty.
        fakes.downloads.at(1)->promise.complete(std::nullopt); // cancelled: no toast
        test::await(std::move(other));
        QCOMPARE(fakes.toasts.size(), 1);
        QVERIFY(panel->state().downloadingGrids.isEmpty());
    }

    // The number picks the exception to raise: 0 for validation, 1 for network, anything else for
    // an error outside the app's own types.
    void toastsDownloadFailures_data() {
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("text");
        QTest::newRow("validation") << 0 << "请检查填写内容后重试";
        QTest::newRow("network") << 1 << "网络连接失败，请检查网络后重试";
        QTest::newRow("anything else") << 2 << "图片下载失败，请稍后重试";
    }
    void toastsDownloadFailures() {
        QFETCH(int, failure);
        PanelFakes fakes;
        auto panel = makePanel(fakes);
        QCoro::Task<> downloading = panel->downloadSlotImage(1);
        // The validation failure carries a message of its own, yet the toast shows the general
        // text for its kind. Its message must not turn up in the toast.
        const std::exception_ptr error =
            failure == 0 ? std::make_exception_ptr(ValidationFailure(QStringLiteral("当前项目尚未创建，无法下载图片")))
            : failure == 1 ? std::make_exception_ptr(NetworkFailure(QStringLiteral("x")))
                           : std::make_exception_ptr(std::runtime_error("disk"));
        // Here the await returns normally: a download failure ends in a toast and is not passed
        // on, unlike a failed regeneration.
        fakes.downloads.first()->promise.fail(error);
        test::await(std::move(downloading));
        QCOMPARE(fakes.toasts.size(), 1);
        QCOMPARE(fakes.toasts.first().first, AppFeedbackTone::info);
        QTEST(fakes.toasts.first().second, "text");
        QVERIFY(panel->state().downloadingGrids.isEmpty());
    }

    // A failure the app knows gives the same text for both kinds of upload. For any other error
    // the text says which of the two failed.
    void showsUploadErrors_data() {
        QTest::addColumn<bool>("reference");
        QTest::addColumn<bool>("appFailure");
        QTest::addColumn<QString>("text");
        QTest::newRow("slot, other error") << false << false << "图片上传失败，请重试";
        QTest::newRow("reference, other error") << true << false << "参考图上传失败，请重试";
        QTest::newRow("slot, network failure") << false << true << "网络连接失败，请检查网络后重试";
        QTest::newRow("reference, network failure") << true << true << "网络连接失败，请检查网络后重试";
    }
    void showsUploadErrors() {
        QFETCH(bool, reference);
        QFETCH(bool, appFailure);
        PanelFakes fakes;
        const std::exception_ptr error = appFailure ? std::make_exception_ptr(NetworkFailure(QStringLiteral("x")))
                                                    : std::make_exception_ptr(std::runtime_error("io"));
        (reference ? fakes.referenceError : fakes.uploadError) = error;
        auto panel = makePanel(fakes);
        test::await(reference ? panel->pickDetailReferenceImage() : panel->uploadSlotImage(2));
        QTEST(panel->uploadErrorText(), "text");
        // A successful pick clears it.
        fakes.referenceError = nullptr;
        // The blanks around the URL must be gone in the panel, so the answer is trimmed before it
        // is used.
        fakes.referenceAnswer = QStringLiteral(" https://ref/new.png ");
        test::await(panel->pickDetailReferenceImage());
        QCOMPARE(panel->uploadErrorText(), QString());
        QCOMPARE(panel->referenceImageUrl(), QStringLiteral("https://ref/new.png"));
        QCOMPARE(panel->referenceLabel(), QStringLiteral("更换参考图"));
    }

    // The upload sends the asset with the edits from the inputs, not the stored one, together with
    // the selected image as main image. The grid to fill, 3, travels separately.
    void uploadsIntoASlotWithTheEditedAsset() {
        PanelFakes fakes;
        auto panel = makePanel(fakes);
        panel->nameInput()->setText(QStringLiteral("新灯"));
        test::await(panel->uploadSlotImage(3)); // cancelled: nothing changes
        QCOMPARE(fakes.uploads.size(), 1);
        QCOMPARE(fakes.uploads.first().second, 3);
        QCOMPARE(fakes.uploads.first().first.name, QStringLiteral("新灯"));
        QCOMPARE(fakes.uploads.first().first.mainImageUrl, QStringLiteral("https://img/41/1.png"));
        WorkbenchV2Asset updated = test::assetDetailProp();
        updated.slotImageUrls[2] = QStringLiteral("https://img/41/3.png");
        fakes.uploadAnswer = updated;
        test::await(panel->uploadSlotImage(3));
        QCOMPARE(panel->workingAsset().slotImageUrls.at(2), QStringLiteral("https://img/41/3.png"));
        // An upload answer updates the working copy but not the text fields; the name still being
        // typed would otherwise be lost.
        QCOMPARE(panel->nameInput()->text(), QStringLiteral("新灯")); // an update keeps the inputs
    }

    // Unlike an upload, a restore replaces everything, so the draft name gives way to the restored
    // one. The selection is found again through the main image: the URL ending in 2.png is at
    // position 1.
    void restoresAVersionInFull() {
        PanelFakes fakes;
        auto panel = makePanel(fakes);
        panel->nameInput()->setText(QStringLiteral("草稿"));
        // The unsaved draft name is sent along with the id of the version to restore, so the
        // service receives the edited asset.
        QCoro::Task<> restoring = panel->restoreHistoryVersion(panel->selectedUrl(), 501);
        QCOMPARE(fakes.restores.size(), 1);
        QCOMPARE(fakes.restores.first()->number, 501);
        QCOMPARE(fakes.restores.first()->asset.name, QStringLiteral("草稿"));
        WorkbenchV2Asset restored = test::assetDetailProp();
        restored.name = QStringLiteral("旧版灯笼");
        restored.mainImageUrl = QStringLiteral("https://img/41/2.png");
        fakes.restores.first()->promise.complete(restored);
        test::await(std::move(restoring));
        QCOMPARE(panel->nameInput()->text(), QStringLiteral("旧版灯笼"));
        QCOMPARE(panel->validSelection(), 1);
    }

    // Closing does not cancel the call that is under way. The answer still arrives and the task
    // ends, but the working copy must stay as it was at closing.
    void dropsResultsAfterClosing() {
        PanelFakes fakes;
        auto panel = makePanel(fakes);
        QCoro::Task<> restoring = panel->restoreHistoryVersion(QString(), 501);
        panel->close();
        WorkbenchV2Asset restored = test::assetDetailProp();
        restored.name = QStringLiteral("迟到");
        fakes.restores.first()->promise.complete(restored);
        test::await(std::move(restoring));
        QCOMPARE(panel->workingAsset().name, QStringLiteral("灯笼"));
    }

    // The panel is still open here, so being open is not enough to accept a result. The answer
    // belongs to asset "41" and must not overwrite "42", which is shown by now.
    void dropsResultsOfTheAssetSwitchedAway() {
        PanelFakes fakes;
        auto panel = makePanel(fakes);
        QCoro::Task<> restoring = panel->restoreHistoryVersion(QString(), 501);
        test::await(panel->switchDetailAsset(panelState().props.at(1)));
        QCOMPARE(panel->workingAsset().id, QStringLiteral("42"));
        fakes.restores.first()->promise.complete(test::assetDetailProp());
        test::await(std::move(restoring));
        QCOMPARE(panel->workingAsset().id, QStringLiteral("42"));
        QCOMPARE(panel->workingAsset().name, QStringLiteral("宝剑"));
    }

    // Grid numbers repeat from asset to asset: both regenerations are for grid 2, one of "41" and
    // one of "42". The end of the first must not clear the mark of the second, so a finished call
    // has to know which asset it was started for.
    void aRegenerationOfTheAssetSwitchedAwayLeavesTheNewAssetsGrids() {
        PanelFakes fakes;
        auto panel = makePanel(fakes);
        QCoro::Task<> first = panel->regenerateSlotImage(panel->slotUrls(), 1);
        QCOMPARE(fakes.regenerations.size(), 1);
        test::await(panel->switchDetailAsset(panelState().props.at(1)));
        QCOMPARE(panel->workingAsset().id, QStringLiteral("42"));
        QCoro::Task<> second = panel->regenerateSlotImage(panel->slotUrls(), 1);
        QCOMPARE(fakes.regenerations.size(), 2);
        QCOMPARE(fakes.regenerations.at(1)->asset.id, QStringLiteral("42"));
        // The first asset's regeneration ends while the second asset's same grid still runs.
        fakes.regenerations.at(0)->promise.complete(test::assetDetailProp());
        test::await(std::move(first));
        QVERIFY(panel->state().regeneratingGrids.contains(2));
        QCOMPARE(slotRole(*panel, 2, "regenerating").toBool(), true);
        // A press on the same grid sends nothing, which shows that the remaining mark still locks
        // the grid and is not just displayed.
        test::await(panel->regenerateSlotImage(panel->slotUrls(), 1));
        QCOMPARE(fakes.regenerations.size(), 2);
        // An empty answer changes no image but must end the grid like a full one.
        fakes.regenerations.at(1)->promise.complete(std::nullopt);
        test::await(std::move(second));
        QVERIFY(panel->state().regeneratingGrids.isEmpty());
    }

    // Two switches are under way and their details arrive in reverse order. The last choice wins,
    // not the last answer; otherwise the slow first load would throw away both the chosen asset
    // and the name typed since.
    void onlyTheLastSwitchIsShown() {
        PanelFakes fakes;
        fakes.holdLoads = true;
        // A reference to the live list, so calls added after this line are seen through it.
        const auto& loads = fakes.pendingLoads;
        WorkbenchState state = panelState();
        state.props << test::assetDetailProp(QStringLiteral("43"));
        state.props[2].name = QStringLiteral("铜镜");
        AssetDetailPanel panel(test::assetDetailProp(), state, fakes.callbacks());
        QCoro::Task<> toSword = panel.switchDetailAsset(state.props.at(1));
        QCoro::Task<> toMirror = panel.switchDetailAsset(state.props.at(2));
        QCOMPARE(loads.size(), 2);
        loads.at(1)->promise.complete(loads.at(1)->asset);
        test::await(std::move(toMirror));
        QCOMPARE(panel.workingAsset().id, QStringLiteral("43"));
        panel.nameInput()->setText(QStringLiteral("新名字"));
        // The earlier choice's detail arrives last: the user's later choice and its edits stay.
        loads.at(0)->promise.complete(loads.at(0)->asset);
        test::await(std::move(toSword));
        QCOMPARE(panel.workingAsset().id, QStringLiteral("43"));
        QCOMPARE(panel.nameInput()->text(), QStringLiteral("新名字"));
    }

    // A merged regeneration leaves the raw position at 3 although only two slots remain, so
    // validSelection reports -1 while the hero falls back to grid 1. This differs from the answer
    // to a cover, after which the selection is moved into the shorter list.
    void heroFallsBackToTheFirstSlotWhenTheSelectionLeftTheList() {
        PanelFakes fakes;
        auto panel = makePanel(fakes);
        panel->selectByUrl(QStringLiteral("https://img/41/4.png"));
        QCOMPARE(panel->heroGrid(), 4);
        // A regeneration result with fewer slots keeps the selection, which now lies outside the list.
        WorkbenchV2Asset shorter = test::assetDetailProp();
        shorter.slotImageUrls = {QStringLiteral("https://img/41/1.png"), QStringLiteral("https://img/41/2.png")};
        panel->mergeRegeneration(shorter);
        QCOMPARE(panel->state().selectedPosition, 3);
        QCOMPARE(panel->validSelection(), -1);
        QCOMPARE(panel->selectedUrl(), QString());
        QCOMPARE(panel->heroGrid(), 1);
        QCOMPARE(panel->heroUrl(), QStringLiteral("https://img/41/1.png"));
    }

    // Three uploads to the same grid run through failure, cancellation and success. Only the
    // success removes the text, since a cancelled pick does not change the fact that the last
    // attempt failed.
    void aSuccessfulSlotUploadClearsTheUploadError() {
        PanelFakes fakes;
        fakes.uploadError = std::make_exception_ptr(std::runtime_error("io"));
        auto panel = makePanel(fakes);
        test::await(panel->uploadSlotImage(2));
        QCOMPARE(panel->uploadErrorText(), QStringLiteral("图片上传失败，请重试"));
        fakes.uploadError = nullptr;
        test::await(panel->uploadSlotImage(2)); // nothing picked: the error stays
        QCOMPARE(panel->uploadErrorText(), QStringLiteral("图片上传失败，请重试"));
        fakes.uploadAnswer = test::assetDetailProp();
        test::await(panel->uploadSlotImage(2));
        QCOMPARE(panel->uploadErrorText(), QString());
    }

    // Choosing the asset already shown must not load it again, because a load would replace the
    // draft in the inputs.
    void switchingToTheSameAssetDoesNothing() {
        PanelFakes fakes;
        auto panel = makePanel(fakes);
        panel->nameInput()->setText(QStringLiteral("草稿"));
        test::await(panel->switchDetailAsset(test::assetDetailProp()));
        QVERIFY(fakes.loads.isEmpty());
        QCOMPARE(panel->nameInput()->text(), QStringLiteral("草稿"));
        // switchDetailAsset carries out the switch without asking, so the draft is dropped here.
        // The question about unsaved edits belongs to switchAsset, which the tests on leaving use.
        test::await(panel->switchDetailAsset(panelState().props.at(1)));
        QCOMPARE(fakes.loads.size(), 1);
        QCOMPARE(panel->nameInput()->text(), QStringLiteral("宝剑"));
        KeyedListModel* switcher = panel->switcherAssets();
        QCOMPARE(switcher->data(switcher->index(1), switcher->role("current")).toBool(), true);
    }

    // A refresh from outside with the same id and kind changes neither the inputs nor the working
    // copy, so editing is not disturbed. The kind is part of the identity: the same id as a
    // character makes the panel start over and drops the draft.
    void keepsInputsWhenReconfiguredWithTheSameAsset() {
        PanelFakes fakes;
        auto panel = makePanel(fakes);
        panel->nameInput()->setText(QStringLiteral("草稿"));
        WorkbenchV2Asset refreshed = test::assetDetailProp();
        refreshed.name = QStringLiteral("刷新");
        panel->reconfigure(refreshed, panelState());
        QCOMPARE(panel->nameInput()->text(), QStringLiteral("草稿"));
        QCOMPARE(panel->workingAsset().name, QStringLiteral("灯笼"));
        WorkbenchV2Asset other = test::assetDetailProp();
        other.kind = WorkbenchAssetKind::character;
        panel->reconfigure(other, panelState());
        QCOMPARE(panel->nameInput()->text(), QStringLiteral("灯笼"));
        QCOMPARE(panel->workingAsset().kind, WorkbenchAssetKind::character);
    }

    // Both panels share one set of fakes, so the check that the prop asked for no voice has to
    // come before the character's panel fills the callback.
    void picksAVoiceForCharactersOnly() {
        PanelFakes fakes;
        auto prop = makePanel(fakes);
        prop->pickVoice();
        QVERIFY(!fakes.voiceCallback);
        WorkbenchV2Asset character = test::assetDetailProp();
        character.kind = WorkbenchAssetKind::character;
        auto panel = makePanel(fakes, character);
        QVERIFY(panel->canPickVoice());
        panel->pickVoice();
        QVERIFY(fakes.voiceCallback);
        fakes.voiceCallback(VoiceOption{QStringLiteral("12"), QStringLiteral("清风"), QString(),
                                        QStringLiteral("https://a/12.png"), QString()});
        QCOMPARE(panel->voiceName(), QStringLiteral("清风"));
        QCOMPARE(panel->state().editedVoiceId, std::optional<qint64>(12));
        // An option id that is not a number still sets the name and the avatar but leaves the
        // voice id empty. The 12 chosen before must not survive, or the new name would go with the
        // old id.
        fakes.voiceCallback(VoiceOption{QStringLiteral("v-x"), QStringLiteral("无号"), QString(),
                                        QStringLiteral("https://a/x.png"), QString()});
        QCOMPARE(panel->voiceName(), QStringLiteral("无号"));
        QCOMPARE(panel->voiceAvatarUrl(), QStringLiteral("https://a/x.png"));
        QCOMPARE(panel->state().editedVoiceId, std::optional<qint64>());
        // Being a character is not enough: without a callback for picking, the panel must not
        // offer it.
        AssetDetailCallbacks without = fakes.callbacks();
        without.onPickVoice = nullptr;
        AssetDetailPanel silent(character, panelState(), without);
        QVERIFY(!silent.canPickVoice());
    }

    void listsHistoryByEntryOrUrl() {
        PanelFakes fakes;
        WorkbenchV2Asset asset = test::assetDetailProp();
        // The blank URL in the middle is skipped before numbering. The third URL thus becomes tile
        // 1 with the key "asset-history-1", and its title counts from 1 and reads "历史图片 2".
        asset.historyImageUrls = {QStringLiteral("https://h/1"), QString(), QStringLiteral("https://h/3")};
        auto byUrl = makePanel(fakes, asset);
        KeyedListModel* tiles = byUrl->historyTiles();
        QCOMPARE(tiles->count(), 2);
        QCOMPARE(tiles->data(tiles->index(1), tiles->role("elementKey")).toString(), QStringLiteral("asset-history-1"));
        KeyedListModel* rows = byUrl->versionRows();
        QCOMPARE(rows->data(rows->index(1), rows->role("title")).toString(), QStringLiteral("历史图片 2"));
        // Entries take precedence over the plain URLs, which are still set. Of each entry the
        // first number is the image id used in the key, the second the version shown in the title:
        // 101 and 2 give "scene-version-101" and "版本 2".
        AssetHistoryEntry older{101, 2, {QStringLiteral("https://e/1")}, {}, 1, 0, 0};
        AssetHistoryEntry current{102, 1, {QStringLiteral("https://e/2")}, {}, 1, 0, 0};
        asset.historyEntries = {older, current};
        // The current image id decides which entry is marked, not its place in the list. The
        // marked row reads "当前" and the other one offers "恢复".
        asset.currentImageId = 102;
        auto byEntry = makePanel(fakes, asset);
        tiles = byEntry->historyTiles();
        rows = byEntry->versionRows();
        QCOMPARE(tiles->count(), 2);
        QCOMPARE(tiles->data(tiles->index(0), tiles->role("elementKey")).toString(),
                 QStringLiteral("scene-version-101"));
        QCOMPARE(tiles->data(tiles->index(1), tiles->role("selected")).toBool(), true);
        QCOMPARE(rows->data(rows->index(0), rows->role("title")).toString(), QStringLiteral("版本 2"));
        QCOMPARE(rows->data(rows->index(0), rows->role("trailing")).toString(), QStringLiteral("恢复"));
        QCOMPARE(rows->data(rows->index(1), rows->role("trailing")).toString(), QStringLiteral("当前"));
        QCOMPARE(rows->data(rows->index(1), rows->role("accessibleName")).toString(), QStringLiteral("当前版本"));
    }

    // Opening.

    void fillsTheVoiceBeforeTheDialogShows_data() {
        QTest::addColumn<QString>("optionId");
        QTest::addColumn<QString>("voiceName");
        QTest::newRow("option \"7\"") << "7"
                                      << "清风";
        QTest::newRow("no such option: unchanged") << "8"
                                                   << "  ";
    }
    void fillsTheVoiceBeforeTheDialogShows() {
        QFETCH(QString, optionId);
        PanelFakes fakes;
        WorkbenchV2Asset character = test::assetDetailProp();
        character.kind = WorkbenchAssetKind::character;
        character.voiceId = 7;
        character.voiceName = QStringLiteral("  ");
        QObject context;
        AssetDetailOpening opening;
        opening.context = &context;
        opening.asset = character;
        opening.readState = panelState;
        opening.callbacks = fakes.callbacks();
        int voiceLoads = 0;
        opening.loadVoiceOptions = [&voiceLoads, optionId]() {
            ++voiceLoads;
            return panelTestValue(QList<VoiceOption>{
                VoiceOption{QStringLiteral("x1"), QStringLiteral("别的"), QString(), QString(), QString()},
                VoiceOption{optionId, QStringLiteral("清风"), QString(), QStringLiteral("https://a/7.png"),
                            QString()}});
        };
        // A starting value that no row expects, so the test fails if the panel is never shown.
        QString shownVoice = QStringLiteral("unset");
        std::unique_ptr<AssetDetailPanel> shown;
        // The name is read at the moment of showing, because a look after the await could not tell
        // whether the voice was filled in before or after. Ownership of the panel passes to the
        // receiver, which keeps it in a unique_ptr.
        opening.show = [&](AssetDetailPanel* panel) {
            shownVoice = panel->voiceName();
            shown.reset(panel);
        };
        const QPointer<AssetDetailPanel> panel = test::await(openAssetDetailDialog(opening));
        QCOMPARE(voiceLoads, 1);
        QCOMPARE(fakes.loads.size(), 1);
        QVERIFY(panel);
        QTEST(shownVoice, "voiceName");
    }

    // With both a name and an avatar present there is nothing to fill in. The options must not
    // even be loaded, and the character comes back equal to what went in.
    void leavesAVoicedCharacterAlone() {
        WorkbenchV2Asset character = test::assetDetailProp();
        character.kind = WorkbenchAssetKind::character;
        character.voiceId = 7;
        character.voiceName = QStringLiteral("已有");
        character.voiceAvatarUrl = QStringLiteral("https://a/own.png");
        bool loaded = false;
        const auto load = [&loaded]() {
            loaded = true;
            return panelTestValue(QList<VoiceOption>());
        };
        QCOMPARE(test::await(reconcileCharacterVoice(load, character)), character);
        QVERIFY(!loaded);
    }

    void showsNothingWhenTheContextWentAway() {
        PanelFakes fakes;
        // Held in a unique_ptr so that it can be destroyed while the opening still waits for the
        // detail.
        auto context = std::make_unique<QObject>();
        SharedPromise<WorkbenchV2Asset> detail;
        AssetDetailOpening opening;
        opening.context = context.get();
        opening.asset = test::assetDetailProp();
        opening.callbacks = fakes.callbacks();
        opening.callbacks.onLoadDetail = [&detail](WorkbenchV2Asset) { return panelTestWait(detail.future()); };
        bool shown = false;
        // Should the panel be shown against expectation, it is deleted here because the receiver
        // owns it; the flag then fails the test without a leak.
        opening.show = [&shown](AssetDetailPanel* panel) {
            shown = true;
            delete panel;
        };
        QCoro::Task<QPointer<AssetDetailPanel>> opening_ = openAssetDetailDialog(opening);
        // The context goes away before the detail arrives, and only then is the load completed.
        // The opening has to notice this after its wait and end with a null pointer.
        context.reset();
        detail.complete(test::assetDetailProp());
        QVERIFY(!test::await(std::move(opening_)));
        QVERIFY(!shown);
    }

    // The opening puts itself between the panel and the caller's onGenerate: it closes the dialog
    // first and then passes the asset on. The flag starts as true, so the test also fails when the
    // callback is never reached.
    void generatingClosesTheDialogFirst() {
        PanelFakes fakes;
        QObject context;
        AssetDetailOpening opening;
        opening.context = &context;
        opening.asset = test::assetDetailProp();
        opening.readState = panelState;
        opening.callbacks = fakes.callbacks();
        bool openWhenGenerating = true;
        std::unique_ptr<AssetDetailPanel> shown;
        // The panel does not exist yet when this lambda is made. It is captured by reference and
        // filled in by show, so it is valid by the time generate() runs.
        opening.callbacks.onGenerate = [&](const WorkbenchV2Asset&) { openWhenGenerating = shown->isOpen(); };
        opening.show = [&shown](AssetDetailPanel* panel) { shown.reset(panel); };
        test::await(openAssetDetailDialog(opening));
        QSignalSpy closing(shown.get(), &AssetDetailPanel::closeRequested);
        shown->setMainQuote(QuoteProviderState{test::assetDetailSession(QStringLiteral("12")), false, false});
        shown->generate();
        QCOMPARE(closing.count(), 1);
        QVERIFY(!openWhenGenerating);
    }

    void picksFilesForUploads() {
        int sent = 0;
        // Packs the arguments into the name so that one comparison covers them: "a.png", slot 2
        // and the bytes "xy" give "a.png2xy".
        const auto upload = [&sent](WorkbenchV2Asset asset, int slot, QString name, QByteArray bytes) {
            ++sent;
            asset.name = name + QString::number(slot) + QString::fromUtf8(bytes);
            return panelTestValue(AssetAnswer(asset));
        };
        const AssetDetailImagePick cancelled = [] { return panelTestValue(std::optional<PickedFile>()); };
        // A file without content is treated like a cancelled pick: no upload is sent and the
        // result is empty.
        const AssetDetailImagePick empty = [] {
            return panelTestValue(std::optional<PickedFile>(PickedFile{std::nullopt, QByteArray(), "a.png"}));
        };
        const AssetDetailImagePick picked = [] {
            return panelTestValue(std::optional<PickedFile>(PickedFile{std::nullopt, QByteArray("xy"), "a.png"}));
        };
        QVERIFY(!test::await(pickImageAndUploadToSlot(cancelled, upload, test::assetDetailProp(), 2)));
        QVERIFY(!test::await(pickImageAndUploadToSlot(empty, upload, test::assetDetailProp(), 2)));
        QCOMPARE(sent, 0);
        QCOMPARE(test::await(pickImageAndUploadToSlot(picked, upload, test::assetDetailProp(), 2))->name,
                 QStringLiteral("a.png2xy"));
        QString purposeSent;
        const auto reference = [&purposeSent](QString, QByteArray, QString purpose) {
            purposeSent = purpose;
            return panelTestValue(std::optional<QString>(QStringLiteral("https://ref/up.png")));
        };
        // The purpose is worked out from the asset kind and must reach the upload unchanged. It is
        // recorded by the fake because the URL that comes back does not show it.
        QCOMPARE(test::await(pickReferenceImage(picked, reference, assetReferencePurpose(WorkbenchAssetKind::prop))),
                 std::optional<QString>(QStringLiteral("https://ref/up.png")));
        QCOMPARE(purposeSent, QStringLiteral("asset_reference_props"));
        QCOMPARE(assetReferencePurpose(WorkbenchAssetKind::scene), QStringLiteral("asset_reference_scenes"));
        QCOMPARE(assetReferencePurpose(WorkbenchAssetKind::character), QStringLiteral("asset_reference_characters"));
    }
};

MZ_TEST(AssetDetailPanelTest)
#include "AssetDetailPanelTest.moc"
