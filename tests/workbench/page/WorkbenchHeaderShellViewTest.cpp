// The shell and both headers on screen over a real controller: the form for the width, the shown title, the step
// items (presses, accessibility, keyboard), the layers over the step content, the steps stack and the footer.
#include "WorkbenchHeaderViewSupport.h"

#include <QAccessible>

using namespace mz;
using namespace mz::test;

namespace {

// Takes the page's own state, so the project id and title stay, and moves both the current step
// and the progress to assets with script marked completed. The tests use it for a script step that
// is done and can no longer be entered.
WorkbenchState workbenchHeaderShellViewClosedScriptState(const WorkbenchState& base) {
    WorkbenchState state = base;
    state.currentStep = WorkbenchStep::assets;
    state.progressStep = WorkbenchStep::assets;
    state.currentScriptCopyId = 3;
    state.completedSteps = {WorkbenchStep::script};
    return state;
}

// A null item gives an empty string, so a missing item makes the text comparison fail instead of
// crashing the test run.
QString textOf(QQuickItem* item) {
    return item ? item->property("text").toString() : QString();
}

// The texts that the visible Text items under `item` show.
QStringList shownTexts(QQuickItem* item) {
    QStringList texts;
    if (!item || !item->isVisible())
        return texts;
    // A text box is not a QQuickText, so its content is not collected here; tests read that
    // through textOf. An item's own text comes before that of its children.
    if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty())
        texts << item->property("text").toString();
    for (QQuickItem* child : item->childItems())
        texts << shownTexts(child);
    return texts;
}

// The first Text item under `item`, depth first.
QQuickItem* firstText(QQuickItem* item) {
    // Unlike shownTexts this ignores visibility and hands back the item itself, so that a test can
    // read layout properties such as truncated and lineCount from it.
    if (!item)
        return nullptr;
    if (item->inherits("QQuickText"))
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = firstText(child))
            return found;
    }
    return nullptr;
}

// The edge is in scene coordinates, so items with different parents can be compared directly. The
// item must not be null.
double rightEdge(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width(), 0)).x();
}

} // namespace

// Each test sets up a page model, brings it into the wanted state, and then builds the shell
// harness over it. The page is declared before the harness, so the harness is destroyed first and
// never outlives the page it refers to. Presses and keys go in through the harness; what the shell
// asked for is read from page.calls, which is never cleared, so a comparison covers the whole test
// up to that point.
class WorkbenchHeaderShellViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WarningCatcher> m_warnings;

private slots:
    // Qt Test runs init and cleanup around every test function and every data row, so a warning is
    // charged to the row that caused it.
    void init() { m_warnings = std::make_unique<WarningCatcher>(); }
    void cleanup() {
        // The warnings are taken out and the catcher dropped before the check, because QVERIFY2
        // returns from the function when it fails. With the check first, a failure would leave the
        // catcher in place.
        const QStringList warnings = m_warnings->take();
        m_warnings.reset();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    void theFormSwitchesAt600() {
        WorkbenchHeaderTestPage page;
        // 599 and 600 are the two sides of the switch: the last narrow width and the first desktop
        // one. Since find also returns hidden items (the stack test relies on that), a null result
        // means that the other form's header is not there at all, not merely invisible.
        WorkbenchShellHarness h(page, {599, 640});
        QVERIFY(h.shown("workbench-mobile-header"));
        QVERIFY(h.shown("workbench-mobile-step-strip"));
        QVERIFY(!h.find("workbench-desktop-target-chrome"));

        h.resize(600);
        QVERIFY(h.shown("workbench-desktop-target-chrome"));
        QVERIFY(h.shown("workbench-desktop-target-stepper"));
        QVERIFY(!h.find("workbench-mobile-header"));
        // The desktop form sits inside the desktop scope and theme; the step kept its one instance.
        QVERIFY(WorkbenchShellHarness::findIn(h.find("workbench-desktop-fluent-theme"), "step-view-1"));
        QCOMPARE(h.root()->property("created").toInt(), 1);

        h.resize(599);
        QVERIFY(h.shown("workbench-mobile-header"));
        QVERIFY(!h.find("workbench-desktop-target-chrome"));
        // Still 1 after going there and back: the step view is carried over between the forms. A
        // rebuild on either switch would raise the counter, and state held inside the view would
        // be lost with the old instance.
        QCOMPARE(h.root()->property("created").toInt(), 1);
    }

    void aBlankTitleShowsTheUnnamedTitle() {
        WorkbenchHeaderTestPage page;
        page.publish(page.state().copyWith({.projectTitle = QStringLiteral("   ")}));
        WorkbenchShellHarness h(page, {599, 640});
        QQuickItem* input = h.find("workbench-project-title-input");
        QVERIFY(input);
        QCOMPARE(textOf(input), QStringLiteral("未命名短剧"));
        h.resize(1000);
        // The desktop form shows the title as a button and has no text box until that button is
        // pressed. The narrow form has its text box from the start.
        QVERIFY(!h.find("workbench-project-title-input"));
        // The list must match exactly, so the button may show this one text and nothing beside it.
        QCOMPARE(shownTexts(h.find("workbench-project-title")), QStringList{QStringLiteral("未命名短剧")});
        QCOMPARE(h.find("workbench-project-title")->property("semanticLabel").toString(), QStringLiteral("未命名短剧"));
        h.click("workbench-project-title");
        QCOMPARE(textOf(h.find("workbench-project-title-input")), QStringLiteral("未命名短剧"));
    }

    void aClosedScriptStepCannotBeEntered_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("scriptKey");
        QTest::addColumn<QString>("laterKey");
        // The two forms key their items differently: the narrow strip by step name, the desktop
        // indicator by an index from zero. Storyboard is therefore "storyboard" in one and "2" in
        // the other, and both lead to goToStep(3).
        QTest::newRow("narrow") << 599 << "workbench-mobile-step-script"
                                << "workbench-mobile-step-storyboard";
        QTest::newRow("desktop") << 1000 << "workbench-desktop-step-0"
                                 << "workbench-desktop-step-2";
    }
    void aClosedScriptStepCannotBeEntered() {
        QFETCH(int, width);
        QFETCH(QString, scriptKey);
        QFETCH(QString, laterKey);
        WorkbenchHeaderTestPage page;
        page.publish(workbenchHeaderShellViewClosedScriptState(page.state()));
        WorkbenchShellHarness h(page, {width, 640});
        QVERIFY(h.shown(scriptKey));
        QVERIFY(!h.find(scriptKey)->isEnabled());
        // The press on the closed item must leave no call. The press on the later item right after
        // it does record one, which shows that presses arrive and that the empty list is down to
        // the closed step.
        h.click(scriptKey);
        QCOMPARE(page.calls, QStringList());
        h.click(laterKey);
        QCOMPARE(page.calls, QStringList{"goToStep(3)"});
        // The page has moved to step 3 by now, and the script item must still be announced as
        // before. The narrow name adds that the step is completed and cannot be returned to; the
        // desktop name gives just its position and title.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(h.find(scriptKey));
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name),
                 width < 600 ? QStringLiteral("剧本编辑，已完成，不可返回") : QStringLiteral("第1步 输入想法"));
        // Nor does the keyboard reach it.
        QVERIFY(!tabOrder(h.window(), 8).contains(scriptKey));
    }

    // The current item repeats on the narrow strip only; the desktop indicator ignores it.
    void theCurrentStepRepeatsOnTheNarrowStripOnly() {
        WorkbenchHeaderTestPage page;
        WorkbenchShellHarness h(page, {599, 640});
        // The page starts on step 1, so this presses the item that is already current, and the
        // narrow strip passes it on as goToStep(1).
        h.click("workbench-mobile-step-script");
        QCOMPARE(page.calls, QStringList{"goToStep(1)"});
        h.resize(1000);
        h.click("workbench-desktop-step-0");
        // The list still holds the one call from the narrow strip. A second goToStep(1) here would
        // mean that the desktop indicator had passed on the press.
        QCOMPARE(page.calls, QStringList{"goToStep(1)"});
    }

    void stepItemsAreButtonsSelectedWhenCurrent_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("names");
        // The names are listed in step order, and the first two steps are worded differently in
        // the two forms. The test pairs names[i] with suffixes[i], so both lists must keep the
        // same order.
        QTest::newRow("narrow") << 599 << "workbench-mobile-step-"
                                << QStringList{"剧本编辑", "场景生成", "分镜设置", "视频预览"};
        QTest::newRow("desktop") << 1000 << "workbench-desktop-step-"
                                 << QStringList{"第1步 输入想法", "第2步 剧本编辑", "第3步 分镜设置", "第4步 视频预览"};
    }
    void stepItemsAreButtonsSelectedWhenCurrent() {
        QFETCH(int, width);
        QFETCH(QString, prefix);
        QFETCH(QStringList, names);
        WorkbenchHeaderTestPage page;
        WorkbenchShellHarness h(page, {width, 640});
        const QStringList suffixes =
            width < 600 ? QStringList{"script", "assets", "storyboard", "preview"} : QStringList{"0", "1", "2", "3"};
        for (int i = 0; i < 4; ++i) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(h.find(prefix + suffixes[i]));
            QVERIFY2(a, qPrintable(suffixes[i]));
            QCOMPARE(a->role(), QAccessible::Button);
            QCOMPARE(a->text(QAccessible::Name), names[i]);
            // A new page stands on step 1, so index 0 alone is selected. Being current is reported
            // as selected and not as checked, which would announce the item as a toggle.
            QCOMPARE(bool(a->state().selected), i == 0);
            QVERIFY(!a->state().checked);
        }
    }

    // Tab walks the header in its visual order (the narrow strip lies below the title row), then the step content;
    // each control shows its focus there: a ring, or the title field's own focus.
    void theHeaderIsTabbedInVisualOrder_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("narrow") << 599
                                << QStringList{"workbench-back-home",
                                               "workbench-project-title-input",
                                               "workbench-mobile-step-script",
                                               "workbench-mobile-step-assets",
                                               "workbench-mobile-step-storyboard",
                                               "workbench-mobile-step-preview",
                                               "step-generate-1"};
        QTest::newRow("desktop") << 1000 << QStringList{"workbench-back-home",      "workbench-project-title",
                                                        "workbench-desktop-step-0", "workbench-desktop-step-1",
                                                        "workbench-desktop-step-2", "workbench-desktop-step-3",
                                                        "step-generate-1"};
    }
    void theHeaderIsTabbedInVisualOrder() {
        QFETCH(int, width);
        QFETCH(QStringList, keys);
        WorkbenchHeaderTestPage page;
        WorkbenchShellHarness h(page, {width, 640});
        QStringList reached;
        // Tab is pressed until every expected key has been met, at most 16 times. If one never
        // gets the focus the loop still ends, reached stays shorter than keys, and the comparison
        // at the end fails.
        for (int i = 0; i < 16 && reached.size() < keys.size(); ++i) {
            QTest::keyClick(&h.window(), Qt::Key_Tab);
            const QString key = focusedKey(h.window());
            // Stops outside the list and keys already met are skipped, so the test fixes the order
            // of the listed controls relative to each other, not the exact number of Tab presses
            // between them.
            if (!keys.contains(key) || reached.contains(key))
                continue;
            QQuickItem* item = h.find(key);
            // The text box shows its focus by itself and is asked for hasFocus. The other
            // controls, including the desktop title while it is still a button, must draw a ring.
            const bool focusShown = key == QLatin1String("workbench-project-title-input")
                                        ? item->property("hasFocus").toBool()
                                        : showsFocusRing(item);
            QVERIFY2(focusShown, qPrintable(key));
            reached << key;
            if (key == QLatin1String("workbench-desktop-step-3"))
                h.shoot(QStringLiteral("p3-desktop-stepper-focus.png"));
        }
        QCOMPARE(reached, keys);
    }

    // A focused header control answers Enter as it answers a press: the current step again on the narrow strip only.
    void headerControlsAnswerEnter_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("enter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("calls");
        // Qt reports the main Enter key and the one on the keypad as two different keys. The rows
        // alternate between them, so that a control answering just one of the two is noticed.
        const int ret = Qt::Key_Return;
        const int pad = Qt::Key_Enter;
        QTest::newRow("narrow back") << 599 << "workbench-back-home" << ret << "返回首页" << QStringList{"backToHome"};
        QTest::newRow("desktop back") << 1000 << "workbench-back-home" << pad << "返回首页"
                                      << QStringList{"backToHome"};
        QTest::newRow("narrow current step")
            << 599 << "workbench-mobile-step-script" << ret << "剧本编辑" << QStringList{"goToStep(1)"};
        QTest::newRow("narrow later step")
            << 599 << "workbench-mobile-step-storyboard" << pad << "分镜设置" << QStringList{"goToStep(3)"};
        // An empty list is the expected result here: the desktop indicator ignores its current
        // item for Enter as it does for a press, while the same step on the narrow strip records
        // goToStep(1).
        QTest::newRow("desktop current step")
            << 1000 << "workbench-desktop-step-0" << ret << "第1步 输入想法" << QStringList();
        QTest::newRow("desktop later step")
            << 1000 << "workbench-desktop-step-2" << pad << "第3步 分镜设置" << QStringList{"goToStep(3)"};
    }
    void headerControlsAnswerEnter() {
        QFETCH(int, width);
        QFETCH(QString, key);
        QFETCH(int, enter);
        QFETCH(QString, name);
        QFETCH(QStringList, calls);
        WorkbenchHeaderTestPage page;
        WorkbenchShellHarness h(page, {width, 640});
        QQuickItem* control = h.find(key);
        QVERIFY(control);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(control);
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), name);
        // The focus is set directly, with the reason Tab would give, so the row does not depend on
        // how many stops lie before the control.
        control->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(focusedKey(h.window()), key);
        QTest::keyClick(&h.window(), Qt::Key(enter));
        h.settle();
        QCOMPARE(page.calls, calls);
    }

    // Pressing the desktop title, by pointer or Enter, opens the text box with the whole title selected: what is
    // typed replaces it.
    void theDesktopTitleOpensWithItsTextSelected_data() {
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("pointer") << false;
        QTest::newRow("enter") << true;
    }
    void theDesktopTitleOpensWithItsTextSelected() {
        QFETCH(bool, byKeyboard);
        WorkbenchHeaderTestPage page;
        WorkbenchShellHarness h(page, {1000, 640});
        if (byKeyboard) {
            h.find("workbench-project-title")->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(&h.window(), Qt::Key_Return);
            h.settle();
        } else {
            h.click("workbench-project-title");
        }
        QQuickItem* input = h.find("workbench-project-title-input");
        QVERIFY(input);
        // The focus may reach the new text box a little after the box itself appears, so this
        // waits for it. Typing before that would miss the field.
        QTRY_VERIFY(input->property("hasFocus").toBool());
        QCOMPARE(textOf(input), QStringLiteral("港口夜话"));
        // One character typed over the four of 港口夜话 must leave 夜 alone. Without the selection it
        // would be added to the old title. The call list then holds this single edit, so opening
        // the box did not report one of its own.
        h.type(QStringLiteral("夜"));
        QCOMPARE(textOf(input), QStringLiteral("夜"));
        QCOMPARE(page.calls, QStringList{"editTitle(夜)"});
    }

    void exportingShowsOnlyTheExportProgress() {
        WorkbenchHeaderTestPage page;
        page.runTask(WorkbenchAiTaskType::assetExtraction);
        WorkbenchShellHarness h(page);
        QVERIFY(h.shown("workbench-brand-task-overlay"));
        // runTask appends a record, so the extraction is still running next to the export. The
        // task overlay has to give way although its own task has not ended.
        page.runTask(WorkbenchAiTaskType::videoExport);
        h.settle();
        QVERIFY(!h.find("workbench-brand-task-overlay"));
        QVERIFY(h.shown("workbench-export-progress-layer"));
        QQuickItem* layer = h.find("workbench-export-progress-layer");
        QCOMPARE(layer->property("title").toString(), QStringLiteral("正在合成视频"));
        QCOMPARE(layer->property("notice").toString(), QStringLiteral("视频合成中，请勿关闭页面"));
        QVERIFY(!h.find("workbench-export-finished-notice"));
        h.shoot(QStringLiteral("p3-shell-exporting.png"));
        // With running false the page clears all its records, whatever type is passed. Both tasks
        // end here, so neither the progress layer nor the task overlay has a reason to stay.
        page.runTask(WorkbenchAiTaskType::videoExport, false);
        h.settle();
        QVERIFY(!h.find("workbench-export-progress-layer"));
    }

    // A regeneration of assets covers the step content only: the header's back control still answers.
    void anAssetRegenerationLeavesTheHeaderUsable() {
        WorkbenchHeaderTestPage page;
        page.runTask(WorkbenchAiTaskType::assetRegeneration);
        WorkbenchShellHarness h(page);
        QQuickItem* overlay = h.find("workbench-brand-task-overlay");
        QVERIFY(overlay);
        // The overlay must be found beneath the step content item, not just somewhere in the
        // shell. That placement is what leaves the header free.
        QVERIFY(WorkbenchShellHarness::findIn(h.find("workbench-step-content"), "workbench-brand-task-overlay"));
        h.click("workbench-back-home");
        QCOMPARE(page.calls, QStringList{"backToHome"});
        // This button lies under the overlay, so the press adds nothing: the list still holds just
        // the earlier backToHome.
        h.click("step-generate-1");
        QCOMPARE(page.calls, QStringList{"backToHome"});
        h.shoot(QStringLiteral("p3-shell-wide-asset-regeneration.png"));
    }

    // Any other blocking task covers the whole shell, header included.
    void aBlockingTaskCoversTheWholeShell_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 599;
        QTest::newRow("desktop") << 1000;
    }
    void aBlockingTaskCoversTheWholeShell() {
        QFETCH(int, width);
        WorkbenchHeaderTestPage page;
        page.runTask(WorkbenchAiTaskType::assetExtraction);
        WorkbenchShellHarness h(page, {width, 640});
        QVERIFY(h.shown("workbench-brand-task-overlay"));
        // The counterpart of the asset regeneration: here the overlay lies outside the step
        // content, so it can cover the header as well.
        QVERIFY(!WorkbenchShellHarness::findIn(h.find("workbench-step-content"), "workbench-brand-task-overlay"));
        h.click("workbench-back-home");
        QCOMPARE(page.calls, QStringList());
        h.shoot(width < 600 ? QStringLiteral("p3-shell-narrow-task-overlay.png")
                            : QStringLiteral("p3-shell-wide-task-overlay.png"));
    }

    // A running task and a finished export are present together, and the notice wins over the task
    // overlay. The shell does not close the notice by itself: the press calls closeNotice on the
    // page, which publishes the state with exportCompleted off, and the shell follows that state.
    void theFinishedNoticeClosesThroughThePage() {
        WorkbenchHeaderTestPage page;
        page.runTask(WorkbenchAiTaskType::assetExtraction);
        page.publish(page.state().copyWith({.exportCompleted = true}));
        WorkbenchShellHarness h(page, {599, 640});
        QVERIFY(!h.find("workbench-brand-task-overlay"));
        QVERIFY(h.shown("workbench-export-finished-notice"));
        QCOMPARE(textOf(h.find("workbench-export-finished-text")), QStringLiteral("导出完成"));
        QCOMPARE(textOf(h.find("workbench-export-finished-title")), QStringLiteral("导出成功"));
        // Drawn in the desktop look in the narrow form too.
        QVERIFY(h.find("workbench-export-finished-close")->property("desktop").toBool());
        h.shoot(QStringLiteral("p3-shell-narrow-export-finished.png"));
        h.click("workbench-export-finished-close");
        QCOMPARE(page.calls, QStringList{"closeNotice"});
        QVERIFY(!h.find("workbench-export-finished-notice"));
        // The blocking task shows again once the notice is gone.
        QVERIFY(h.shown("workbench-brand-task-overlay"));
    }

    // The finished notice lies above the export progress: its close button takes the press, and the progress stays.
    void theFinishedNoticeLiesAboveTheExportProgress() {
        WorkbenchHeaderTestPage page;
        page.runTask(WorkbenchAiTaskType::videoExport);
        page.publish(page.state().copyWith({.exportCompleted = true}));
        WorkbenchShellHarness h(page);
        QVERIFY(h.shown("workbench-export-progress-layer"));
        QVERIFY(h.shown("workbench-export-finished-notice"));
        // The press is aimed at the close button while both layers are up. Were the progress on
        // top, it would take the press and no closeNotice would be recorded.
        h.click("workbench-export-finished-close");
        QCOMPARE(page.calls, QStringList{"closeNotice"});
        QVERIFY(!h.find("workbench-export-finished-notice"));
        // closeNotice changes exportCompleted and leaves the task records alone, so the export
        // still counts as running and its progress remains.
        QVERIFY(h.shown("workbench-export-progress-layer"));
    }

    // Enter in the title field, Escape (which the page hands to the shell first) or Tab leaves the field and stays on
    // the page; on the desktop editing ends, with the keyboard on the title button (Enter, Escape) or on the next
    // control (Tab), ring shown.
    void theTitleFieldIsLeftFromTheKeyboard_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("leave");
        QTest::addColumn<QString>("focusAfter");
        // An empty focusAfter means that the row does not check where the focus goes. On the
        // narrow form Enter and Escape just have to take it away from the field.
        QTest::newRow("narrow, enter") << 599 << "enter"
                                       << "";
        QTest::newRow("narrow, escape") << 599 << "escape"
                                        << "";
        QTest::newRow("narrow, tab") << 599 << "tab"
                                     << "workbench-mobile-step-script";
        QTest::newRow("desktop, enter") << 1000 << "enter"
                                        << "workbench-project-title";
        QTest::newRow("desktop, escape") << 1000 << "escape"
                                         << "workbench-project-title";
        QTest::newRow("desktop, tab") << 1000 << "tab"
                                      << "workbench-desktop-step-0";
    }
    void theTitleFieldIsLeftFromTheKeyboard() {
        QFETCH(int, width);
        QFETCH(QString, leave);
        QFETCH(QString, focusAfter);
        const bool desktop = width >= 600;
        WorkbenchHeaderTestPage page;
        WorkbenchShellHarness h(page, {width, 640});
        // On the desktop the title button has to be pressed first to bring up the text box; on the
        // narrow form the press goes straight into the field.
        h.click(desktop ? "workbench-project-title" : "workbench-project-title-input");
        QQuickItem* input = h.find("workbench-project-title-input");
        QVERIFY(input);
        QTRY_VERIFY(input->property("hasFocus").toBool());
        // The desktop box opens with the whole title selected, so a typed X would replace it. End
        // drops the selection and puts the cursor last, which makes the result 港口夜话X in both
        // forms.
        QTest::keyClick(&h.window(), Qt::Key_End);
        h.type(QStringLiteral("X"));
        QVariant taken;
        if (leave == QLatin1String("escape")) {
            // Escape is not sent as a key here. The test calls takeEscape on the shell as the page
            // would; true means that the shell used the Escape for itself, in this case to leave
            // the title field.
            QVERIFY(QMetaObject::invokeMethod(h.find("shell"), "takeEscape", Q_RETURN_ARG(QVariant, taken)));
            QVERIFY(taken.toBool());
        } else {
            QTest::keyClick(&h.window(), leave == QLatin1String("tab") ? Qt::Key_Tab : Qt::Key_Return);
        }
        h.settle();
        // On the desktop the text box is gone once editing ends, so the input pointer must not be
        // used any more in that branch. The narrow field stays and merely loses its focus.
        if (desktop)
            QVERIFY(!h.find("workbench-project-title-input"));
        else
            QVERIFY(!input->property("hasFocus").toBool());
        if (!focusAfter.isEmpty()) {
            QCOMPARE(focusedKey(h.window()), focusAfter);
            QVERIFY(showsFocusRing(h.find(focusAfter)));
        }
        // The edit has to be among the calls; how many calls were recorded around it is left open.
        QVERIFY(page.calls.contains(QStringLiteral("editTitle(港口夜话X)")));
        // Nothing more of the shell's own is open: the next Escape is the page's.
        QVERIFY(QMetaObject::invokeMethod(h.find("shell"), "takeEscape", Q_RETURN_ARG(QVariant, taken)));
        QVERIFY(!taken.toBool());
        QVERIFY(!page.calls.contains(QStringLiteral("backToHome")));
    }

    // The finished notice takes the keyboard when it appears: Enter and Escape close it through the page.
    void theFinishedNoticeClosesFromTheKeyboard_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("onButton");
        // With onButton false the key goes to the notice, which holds the focus itself. With true,
        // one Tab first moves the focus to the close button, so that the key is handled from
        // there.
        QTest::newRow("enter") << int(Qt::Key_Return) << false;
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << false;
        QTest::newRow("escape") << int(Qt::Key_Escape) << false;
        QTest::newRow("escape on its button") << int(Qt::Key_Escape) << true;
        QTest::newRow("space on its button") << int(Qt::Key_Space) << true;
    }
    void theFinishedNoticeClosesFromTheKeyboard() {
        QFETCH(int, key);
        QFETCH(bool, onButton);
        WorkbenchHeaderTestPage page;
        page.publish(page.state().copyWith({.exportCompleted = true}));
        WorkbenchShellHarness h(page);
        // The focus is expected on the notice, not on its button, and without any key pressed
        // before. It may arrive late, hence the wait.
        QTRY_COMPARE(focusedKey(h.window()), QStringLiteral("workbench-export-finished-notice"));
        if (onButton) {
            QTest::keyClick(&h.window(), Qt::Key_Tab);
            QCOMPARE(focusedKey(h.window()), QStringLiteral("workbench-export-finished-close"));
            QVERIFY(showsFocusRing(h.find("workbench-export-finished-close")));
        }
        QTest::keyClick(&h.window(), Qt::Key(key));
        h.settle();
        // Exactly one call: a key pressed on the button must not be answered by the button and
        // again by the notice around it.
        QCOMPARE(page.calls, QStringList{"closeNotice"});
        QVERIFY(!h.find("workbench-export-finished-notice"));
    }

    // What a layer covers takes neither pointer nor keyboard: Tab never reaches it.
    void whatALayerCoversIsOutOfReach_data() {
        QTest::addColumn<int>("task");
        QTest::addColumn<bool>("exportCompleted");
        QTest::addColumn<bool>("headerUsable");
        QTest::addColumn<bool>("contentUsable");
        // A task of -1 stands for no running task. This row is the control: with nothing on top
        // both the header and the content must be reachable, which shows that the negative results
        // below come from the layers.
        QTest::newRow("nothing") << -1 << false << true << true;
        QTest::newRow("asset regeneration") << int(WorkbenchAiTaskType::assetRegeneration) << false << true << false;
        QTest::newRow("asset extraction") << int(WorkbenchAiTaskType::assetExtraction) << false << false << false;
        QTest::newRow("exporting") << int(WorkbenchAiTaskType::videoExport) << false << false << false;
        QTest::newRow("finished notice") << -1 << true << false << false;
    }
    void whatALayerCoversIsOutOfReach() {
        QFETCH(int, task);
        QFETCH(bool, exportCompleted);
        QFETCH(bool, headerUsable);
        QFETCH(bool, contentUsable);
        WorkbenchHeaderTestPage page;
        if (task >= 0)
            page.runTask(WorkbenchAiTaskType(task));
        page.publish(page.state().copyWith({.exportCompleted = exportCompleted}));
        WorkbenchShellHarness h(page);
        // isEnabled also reflects disabled ancestors, so a layer can switch off a whole region
        // without touching each control. The desktop step key works here because the harness's
        // default size gives the desktop form.
        QCOMPARE(h.find("workbench-back-home")->isEnabled(), headerUsable);
        QCOMPARE(h.find("workbench-desktop-step-1")->isEnabled(), headerUsable);
        QCOMPARE(h.find("step-generate-1")->isEnabled(), contentUsable);
        // Being disabled and being skipped by Tab are checked separately, with one control
        // standing for the header and one for the step content.
        const QStringList reached = tabOrder(h.window(), 12);
        QCOMPARE(reached.contains(QStringLiteral("workbench-back-home")), headerUsable);
        QCOMPARE(reached.contains(QStringLiteral("step-generate-1")), contentUsable);
    }

    // Only visited steps are built, each once; hidden ones are disabled and their animations stop.
    void theStackKeepsVisitedStepsOffStage() {
        WorkbenchHeaderTestPage page;
        WorkbenchShellHarness h(page);
        QVERIFY(h.find("step-view-1"));
        QVERIFY(!h.find("step-view-3"));
        // Index 2 is step 3, so this jumps over step 2. goToStep adds 3 to the page's visited
        // steps, and the missing step-view-2 further down shows that the step passed over was not
        // built.
        h.click("workbench-desktop-step-2");
        QCOMPARE(page.calls, QStringList{"goToStep(3)"});
        QVERIFY(h.shown("step-view-3"));
        QQuickItem* first = h.find("step-view-1");
        QVERIFY(first);
        QVERIFY(!first->isVisible());
        QVERIFY(!first->isEnabled());
        QCOMPARE(first->property("active").toBool(), false);
        QCOMPARE(h.find("step-view-3")->property("active").toBool(), true);
        QVERIFY(!h.find("step-view-2"));
        h.click("workbench-desktop-step-0");
        // Two views for two visited steps, even after the return to step 1: the first view is
        // shown again instead of being built anew, which would have made the count 3.
        QCOMPARE(h.root()->property("created").toInt(), 2);
        QVERIFY(h.shown("step-view-1"));
        QVERIFY(!h.find("step-view-3")->isVisible());
        QCOMPARE(h.find("step-view-3")->property("active").toBool(), false);
    }

    // A title too long for the bar is cut with an ellipsis on one line and leaves the step indicator its room; the
    // narrow field keeps inside its row.
    void aLongTitleIsCutOnOneLine() {
        WorkbenchHeaderTestPage page;
        WorkbenchState state = workbenchHeaderShellViewClosedScriptState(page.state());
        state.projectTitle = QStringLiteral("港口夜话：一个关于灯塔守望者和归航渔船的很长很长的故事标题");
        page.publish(state);
        WorkbenchShellHarness h(page, {800, 640});
        h.frame();
        QQuickItem* button = h.find("workbench-project-title");
        QQuickItem* title = firstText(button);
        QVERIFY(title);
        // The text property keeps the full title and just the drawing is cut, so the cut has to be
        // read from truncated. The line count rules out a title that wraps instead.
        QCOMPARE(title->property("text").toString(), state.projectTitle);
        QVERIFY(title->property("truncated").toBool());
        QCOMPARE(title->property("lineCount").toInt(), 1);
        QQuickItem* stepper = h.find("workbench-desktop-target-stepper");
        // The title's right edge may touch the left edge of the step indicator but not pass it;
        // both are measured in the scene.
        QVERIFY(rightEdge(button) <= stepper->mapToScene(QPointF(0, 0)).x());
        h.shoot(QStringLiteral("p3-shell-wide.png"));

        // 420 is below 600, so the same long title now goes into the narrow text box. The box
        // holds it in full, and what counts is that the box itself does not grow past the header.
        h.resize(420, 720);
        h.frame();
        QQuickItem* field = h.find("workbench-project-title-input");
        QVERIFY(field);
        QCOMPARE(textOf(field), state.projectTitle);
        QVERIFY(rightEdge(field) <= rightEdge(h.find("workbench-mobile-header")));
        h.shoot(QStringLiteral("p3-shell-narrow.png"));
    }
};

MZ_TEST(WorkbenchHeaderShellViewTest)
#include "WorkbenchHeaderShellViewTest.moc"
