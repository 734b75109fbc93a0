// The storyboard step's screen state without a window: the desktop choice (latest wins, the pin, the inputs'
// update rule), the narrow workspace's focus and rail, the press guard of generate, the delete confirmation and the
// editors' load failures and refusals.
#include "support/TestSupport.h"

#include "StoryboardStepTestSupport.h"

#include "features/workbench/widgets/settings/StoryboardMobileSettingsModel.h"

#include <QSignalSpy>

using namespace mz;
using namespace mz::test;

class StoryboardStepViewModelTest : public QObject {
    Q_OBJECT

private slots:
    // Before any choice the first storyboard is the board's current one and the panel has no detail. Choosing A,
    // then B before A's detail: only B's detail lands, and B's quote is warmed. A pin survives a plain choice.
    void choicesAreLatestWins() {
        StepModelPage page;
        StoryboardStepViewModel model;
        model.setInputs(stepModelView({stepModelStoryboard("11", 1, 1), stepModelStoryboard("12", 1, 2)}), {},
                        page.port());
        QCOMPARE(model.currentTargetId(), QStringLiteral("11"));
        QVERIFY(!model.targetDetail());
        QVERIFY(!model.pinnedDetail());

        model.selectAndPin(QStringLiteral("11"));
        model.select(QStringLiteral("12"));
        QCOMPARE(model.pinnedId(), QStringLiteral("11"));
        QCOMPARE(page.log, (QStringList{"prefetch 11", "prefetch 12"}));
        WorkbenchV2Storyboard fresh = stepModelStoryboard("12", 1, 2);
        fresh.title = QStringLiteral("新的");
        fresh.contentVersion = 4;
        page.prefetches["12"].complete(std::optional(fresh));
        processEvents();
        page.prefetches["11"].complete(std::optional(stepModelStoryboard("11", 1, 1)));
        processEvents();
        QCOMPARE(model.targetDetail()->title, QStringLiteral("新的"));
        QVERIFY(!model.pinnedDetail());
        QVERIFY(page.log.contains(QStringLiteral("quote 12")));
        QVERIFY(!page.log.contains(QStringLiteral("quote 11")));

        // A detail fetch that gives nothing keeps the storyboard as the board had it.
        model.select(QStringLiteral("11"));
        page.prefetches["11"].complete(std::nullopt);
        processEvents();
        QCOMPARE(model.targetDetail()->title, QStringLiteral("镜头11"));

        // The target reloaded with a newer version: its detail is fetched again.
        WorkbenchV2Storyboard newer = stepModelStoryboard("11", 1, 1);
        newer.contentVersion = 2;
        model.setInputs(stepModelView({newer, stepModelStoryboard("12", 1, 2)}), {}, page.port());
        QCOMPARE(page.log.count(QStringLiteral("prefetch 11")), 3);
        page.prefetches["11"].complete(std::optional(newer));
        processEvents();
        QCOMPARE(model.targetDetail()->contentVersion, qint64(2));
        model.setInputs(stepModelView({newer, stepModelStoryboard("12", 1, 2)}), {}, page.port());
        QCOMPARE(page.log.count(QStringLiteral("prefetch 11")), 3);

        // The target deleted: the target and the pin go, the board falls back to the first storyboard.
        model.setInputs(stepModelView({stepModelStoryboard("12", 1, 2)}), {}, page.port());
        QVERIFY(!model.targetDetail());
        QCOMPARE(model.pinnedId(), QString());
        QCOMPARE(model.currentTargetId(), QStringLiteral("12"));
    }

    // A placeholder storyboard has no quote key: nothing is warmed.
    void placeholdersWarmNoQuote() {
        StepModelPage page;
        StoryboardStepViewModel model;
        StoryboardStepViewData view = stepModelView({});
        view.busy = WorkbenchBusy::storyboard;
        view.expectedStoryboardCount = 3;
        model.setInputs(view, {}, page.port());
        QCOMPARE(model.displayList().size(), 3);
        model.select(QStringLiteral("storyboard-pending-2"));
        page.prefetches["storyboard-pending-2"].complete(std::nullopt);
        processEvents();
        QVERIFY(!page.log.join(',').contains(QStringLiteral("quote")));
        // The narrow workspace shows the first placeholder with its rail of three.
        model.setWidth(599);
        QCOMPARE(model.focusedId(), QStringLiteral("storyboard-pending-1"));
        QCOMPARE(model.focusedCamera(), QStringLiteral("镜头待完善"));
        QCOMPARE(model.focusedStatusLabel(), QStringLiteral("生成中"));
        QVERIFY(model.focusedBusy());
        QCOMPARE(model.railTitle(), QStringLiteral("第 1 集 · 3 个分镜"));
        QCOMPARE(model.rail()->rows()[2].values[1].toString(), QStringLiteral("03"));
    }

    // Episodes 3 and 5, focus in 5: the rail shows episode 5 only, as ordinal 2. A queued regeneration shows
    // "待生成", busy and cancellable; the cancel names exactly its task. Focus falls back when its storyboard goes.
    void narrowFocusAndRail() {
        StepModelPage page;
        StoryboardStepViewModel model;
        model.setWidth(599);
        const QList<WorkbenchV2Storyboard> list{stepModelStoryboard("1", 3, 1), stepModelStoryboard("2", 5, 1),
                                                stepModelStoryboard("3", 5, 2)};
        model.setInputs(stepModelView(list), {stepModelQueued("3")}, page.port());
        QCOMPARE(model.focusedId(), QStringLiteral("1"));
        QVERIFY(!model.focusedCancellable());
        model.cancelSelectedShotTask();
        QVERIFY(page.log.isEmpty());
        model.focus(QStringLiteral("3"));
        QCOMPARE(model.railTitle(), QStringLiteral("第 2 集 · 2 个分镜"));
        QCOMPARE(model.rail()->count(), 2);
        QCOMPARE(model.focusedStatusLabel(), QStringLiteral("待生成"));
        QVERIFY(model.focusedBusy());
        QVERIFY(model.focusedCancellable());
        model.cancelSelectedShotTask();
        QCOMPARE(page.log, QStringList{"cancel ai-task-9"});
        QCOMPARE(model.styleLabel(), QStringLiteral("未选择风格"));

        model.setInputs(stepModelView({list[0], list[1]}), {}, page.port());
        QCOMPARE(model.focusedId(), QStringLiteral("1"));
        model.setInputs(stepModelView({}), {}, page.port());
        QVERIFY(!model.hasFocused());
    }

    // A second press while the first runs does nothing; the mark clears when the first ends.
    void generateRunsOncePerPress() {
        StepModelPage page;
        StoryboardStepViewModel model;
        model.setInputs(stepModelView({stepModelStoryboard("11", 1, 1)}), {}, page.port());
        model.select(QStringLiteral("11"));
        page.prefetches["11"].complete(std::nullopt);
        processEvents();
        QVERIFY(model.panelGenerateEnabled());
        model.generateTarget();
        model.generateTarget();
        model.generate(QStringLiteral("11"));
        processEvents();
        QCOMPARE(page.log.count(QStringLiteral("generate 11")), 1);
        QVERIFY(model.panelGenerateBusy());
        QVERIFY(!model.panelGenerateEnabled());
        page.generation.complete(WorkbenchCommandResult<>::applied());
        processEvents();
        QVERIFY(!model.panelGenerateBusy());
        page.generation = SharedPromise<WorkbenchCommandResult<>>();
        model.generateTarget();
        processEvents();
        QCOMPARE(page.log.count(QStringLiteral("generate 11")), 2);
        // A failing action still clears the mark.
        page.generation.fail(std::make_exception_ptr(std::runtime_error("refused")));
        processEvents();
        QVERIFY(!model.panelGenerateBusy());
    }

    // A submission the controller refuses or that fails is told in its warning or error tone; an applied or
    // cancelled one tells nothing.
    void generateFailureToasts_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("toasted");
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("message");
        QTest::newRow("blocked") << "blocked" << true << int(AppFeedbackTone::warning)
                                 << QStringLiteral("当前分镜报价已失效，请刷新后重试");
        QTest::newRow("failed") << "failed" << true << int(AppFeedbackTone::error) << QStringLiteral("视频生成失败");
        QTest::newRow("applied") << "applied" << false << 0 << QString();
        QTest::newRow("cancelled") << "cancelled" << false << 0 << QString();
    }
    void generateFailureToasts() {
        QFETCH(QString, kind);
        QFETCH(bool, toasted);
        QFETCH(int, tone);
        QFETCH(QString, message);
        StepModelPage page;
        StoryboardStepViewModel model;
        model.setInputs(stepModelView({stepModelStoryboard("11", 1, 1)}), {}, page.port());
        model.select(QStringLiteral("11"));
        page.prefetches["11"].complete(std::nullopt);
        processEvents();
        model.generateTarget();
        processEvents();
        page.generation.complete(
            kind == "blocked"   ? WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::validation, message)
            : kind == "failed"  ? WorkbenchCommandResult<>::failed(WorkbenchCommandReason::unknown, message)
            : kind == "applied" ? WorkbenchCommandResult<>::applied()
                                : WorkbenchCommandResult<>::cancelled());
        processEvents();
        QVERIFY(!model.panelGenerateBusy());
        QCOMPARE(page.toasts.size(), toasted ? 1 : 0);
        if (toasted)
            QVERIFY(page.toasts[0] == std::pair(AppFeedbackTone(tone), message));
    }

    // Declining the confirmation deletes nothing; confirming deletes once. Escape declines.
    void deleteAsksFirst() {
        StepModelPage page;
        StoryboardStepViewModel model;
        model.setInputs(stepModelView({stepModelStoryboard("11", 1, 1)}), {}, page.port());
        model.requestDelete(QStringLiteral("11"));
        processEvents();
        QVERIFY(model.confirmOpen());
        QCOMPARE(model.confirmTitle(), QStringLiteral("确认删除分镜？"));
        QCOMPARE(model.confirmConfirmText(), QStringLiteral("确认删除"));
        QVERIFY(model.closeTopDialog());
        processEvents();
        QVERIFY(!model.confirmOpen());
        QVERIFY(page.log.isEmpty());
        model.requestDelete(QStringLiteral("11"));
        processEvents();
        model.answerConfirm(true);
        processEvents();
        QCOMPARE(page.log, QStringList{"delete 11"});
        // A placeholder is never offered for deletion.
        model.requestDelete(QStringLiteral("storyboard-pending-1"));
        QVERIFY(!model.confirmOpen());
    }

    // The editors: a placeholder id fails without a request, a regenerating shot is refused with the info toast,
    // a missing detail fails in the error tone, a loaded one opens the dialog.
    void detailEditorGuards() {
        StepModelPage page;
        StoryboardStepViewModel model;
        page.tasks = {stepModelQueued("12")};
        model.setInputs(stepModelView({stepModelStoryboard("11", 1, 1), stepModelStoryboard("12", 1, 2)}), page.tasks,
                        page.port());
        model.openDetail(QStringLiteral("storyboard-pending-1"));
        processEvents();
        QCOMPARE(page.toasts.size(), 1);
        QVERIFY(page.toasts[0] == std::pair(AppFeedbackTone::error, QStringLiteral("分镜详情加载失败")));
        model.openDetail(QStringLiteral("12"));
        processEvents();
        QVERIFY(page.toasts[1] == std::pair(AppFeedbackTone::info, QStringLiteral("该分镜正在生成，暂不可编辑")));
        QVERIFY(!page.log.join(',').contains(QStringLiteral("detail 12")));
        model.openDetail(QStringLiteral("11"));
        processEvents();
        QVERIFY(page.toasts[2] == std::pair(AppFeedbackTone::error, QStringLiteral("分镜详情加载失败")));
        page.detail = StoryboardDetailWithHistory{stepModelStoryboard("11", 1, 1), {}};
        model.openDetail(QStringLiteral("11"));
        processEvents();
        QVERIFY(model.detailOpen());
        QCOMPARE(model.detailTitle(), QStringLiteral("分镜01 · 镜头11"));
        QVERIFY(model.closeTopDialog());
        QVERIFY(!model.detailOpen());

        // The voice editor of a storyboard whose id is no number: its own failure toast.
        model.setWidth(599);
        model.setInputs(stepModelView({stepModelStoryboard("x", 1, 1)}), {}, page.port());
        model.openVoiceForFocused();
        processEvents();
        QVERIFY(page.toasts.last() == std::pair(AppFeedbackTone::error, QStringLiteral("配音与字幕数据加载失败")));
    }

    // A finished shot's card and the narrow card offer its video only when the service's URL is http(s); anything
    // else shows the placeholder.
    // A card that is being generated or regenerated offers no deletion: the Delete key asks nothing, like its
    // hidden delete button.
    void noDeleteWhileProcessing() {
        StepModelPage page;
        StoryboardStepViewModel model;
        page.tasks = {stepModelQueued(QStringLiteral("12"))};
        model.setInputs(stepModelView({stepModelStoryboard("11", 1, 1, StoryboardStatus::generating),
                                       stepModelStoryboard("12", 1, 2), stepModelStoryboard("13", 1, 3)}),
                        page.tasks, page.port());
        model.requestDelete(QStringLiteral("11"));
        model.requestDelete(QStringLiteral("12"));
        processEvents();
        QVERIFY(!model.confirmOpen());
        model.requestDelete(QStringLiteral("13"));
        processEvents();
        QVERIFY(model.confirmOpen());
        model.answerConfirm(false);
        processEvents();
        QVERIFY(page.log.isEmpty());
    }

    // A status change of one card changes that one row of its episode's list: no reset, no other row, and the
    // episode rows stay as they are.
    void boardChangesOneRow() {
        StepModelPage page;
        StoryboardStepViewModel model;
        QList<WorkbenchV2Storyboard> list;
        for (int episode = 1; episode <= 3; ++episode)
            for (int shot = 1; shot <= 4; ++shot)
                list.append(stepModelStoryboard(QString::number(episode * 100 + shot), episode, shot,
                                                StoryboardStatus::pending));
        model.setInputs(stepModelView(list), {}, page.port());
        KeyedListModel* groups = model.board()->groups();
        QCOMPARE(groups->count(), 3);
        QCOMPARE(groups->rows()[1].values[0].toString(), QStringLiteral("第2集 (4分镜)"));
        KeyedListModel* second = model.board()->cardsOf(QStringLiteral("storyboard-group-2"));
        QVERIFY(second);
        QSignalSpy changed(second, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(second, &QAbstractItemModel::modelReset);
        QSignalSpy groupChanges(groups, &QAbstractItemModel::dataChanged);
        list[6].status = StoryboardStatus::failed;
        model.setInputs(stepModelView(list), {}, page.port());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 2);
        QCOMPARE(changed[0][1].toModelIndex().row(), 2);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(groupChanges.size(), 0);
        const int label = KeyedListModel::keyRole + 1 + int(StoryboardBoardModel::cardRoles().indexOf("statusLabel"));
        QCOMPARE(second->data(second->index(2), label).toString(), QStringLiteral("生成失败"));
        QCOMPARE(model.board()->cardOrder().size(), 12);
    }

    // The settings sheet: six tiles, the current ratio selected, a tap applied at once; "保存设置" only closes.
    void settingsSheet() {
        StepModelPage page;
        StoryboardStepViewModel model;
        model.setWidth(599);
        model.setInputs(stepModelView({}), {}, page.port());
        model.openSettings();
        QVERIFY(model.settingsOpen());
        StoryboardMobileSettingsModel* sheet = model.settings();
        QCOMPARE(sheet->ratios()->count(), 6);
        QVERIFY(sheet->ratios()->rows()[0].values[2].toBool());
        int selected = 0;
        for (const KeyedListModel::Row& row : sheet->ratios()->rows())
            selected += row.values[2].toBool() ? 1 : 0;
        QCOMPARE(selected, 1);
        sheet->chooseRatio(QStringLiteral("21:9"));
        QCOMPARE(page.log, QStringList{"ratio 21:9"});
        sheet->save();
        QVERIFY(!model.settingsOpen());
        QCOMPARE(sheet->styleSubtitle(), QStringLiteral("选择画面风格"));
    }
};

MZ_TEST(StoryboardStepViewModelTest)
#include "StoryboardStepViewModelTest.moc"
