// The header's and the shell's decisions without a window: labels and accessibility of the step items, which
// presses reach the page, the title shown and kept, the layers over the step content, the steps stack's layers
// and the picker dialog's frame.
#include "features/workbench/page/header/WorkbenchHeaderModel.h"
#include "WorkbenchHeaderTestPage.h"
#include "design/AppTextController.h"
#include "design/KeyedListModel.h"
#include "features/workbench/page/shell/WorkbenchShellModel.h"
#include "features/workbench/widgets/dialogs/WorkbenchPickerDialogModel.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace mz;
using namespace mz::test;

namespace {

// Looks the role up by its name, so the tests don't depend on role numbers.
QVariant role(const KeyedListModel& model, int row, const QByteArray& name) {
    return model.data(model.index(row), model.role(name));
}

// Reads one role from every row, top to bottom. toString() turns a bool into "true" or "false" and
// a number into its digits, so any of these roles can be compared with a plain string list.
QStringList column(const KeyedListModel& model, const QByteArray& name) {
    QStringList values;
    for (int row = 0; row < model.count(); ++row)
        values << role(model, row, name).toString();
    return values;
}

// Project 7 stands at the assets step with the script step completed and script copy 3 set, which
// the header must show as a closed script step. Tests that need the step open undo the copy id,
// the progress and the completed steps.
WorkbenchState workbenchHeaderModelClosedScriptState() {
    WorkbenchState state = WorkbenchState::initial();
    state.projectId = 7;
    state.projectTitle = QStringLiteral("港口夜话");
    state.currentStep = WorkbenchStep::assets;
    state.progressStep = WorkbenchStep::assets;
    state.currentScriptCopyId = 3;
    state.completedSteps = {WorkbenchStep::script};
    return state;
}

} // namespace

class WorkbenchHeaderModelTest : public QObject {
    Q_OBJECT

private slots:
    void stepItemsAreLabelledForTheirForm_data() {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("accessible");
        // Only the accessible names differ between the forms. The narrow form adds to the first
        // step that it is completed and can't be returned to; the desktop form puts the step
        // number in front and doesn't mention the closed state.
        QTest::newRow("narrow") << false << QStringList{"剧本编辑", "场景生成", "分镜设置", "视频预览"}
                                << QStringList{"剧本编辑，已完成，不可返回", "场景生成", "分镜设置", "视频预览"};
        QTest::newRow("desktop") << true << QStringList{"剧本编辑", "场景生成", "分镜设置", "视频预览"}
                                 << QStringList{"第1步 剧本编辑", "第2步 场景生成", "第3步 分镜设置", "第4步 视频预览"};
    }
    void stepItemsAreLabelledForTheirForm() {
        QFETCH(bool, desktop);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, accessible);
        WorkbenchHeaderTestPage page;
        // The state is published before the page is attached, so the header has to pick up what is
        // already there and not wait for a change.
        page.publish(workbenchHeaderModelClosedScriptState());
        WorkbenchHeaderModel header;
        header.setDesktop(desktop);
        header.setPage(&page);
        QCOMPARE(column(*header.steps(), "label"), labels);
        QCOMPARE(column(*header.steps(), "accessibleName"), accessible);
        QCOMPARE(column(*header.steps(), "name"), (QStringList{"script", "assets", "storyboard", "preview"}));
        // The flags are compared as text because column() converts every value. Step 1 is both
        // completed and closed, while step 2 is current and neither.
        QCOMPARE(column(*header.steps(), "current"), (QStringList{"false", "true", "false", "false"}));
        QCOMPARE(column(*header.steps(), "completed"), (QStringList{"true", "false", "false", "false"}));
        QCOMPARE(column(*header.steps(), "closed"), (QStringList{"true", "false", "false", "false"}));
    }

    // A closed script step is never entered; the desktop indicator ignores its current step, the narrow strip sends
    // it (the page treats a repeated selection itself).
    void onlySelectableStepsReachThePage_data() {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QStringList>("calls");
        // The presses are 1, 2, 3, 0 and 5. Step 1 is closed and dropped; step 2 is already
        // current but still sent, then 3 follows.
        QTest::newRow("narrow, closed") << false << true << QStringList{"goToStep(2)", "goToStep(3)"};
        // Here the press on 2 is dropped as well, because assets is the current step from the
        // start. Only 3 gets through.
        QTest::newRow("desktop, closed") << true << true << QStringList{"goToStep(3)"};
        QTest::newRow("narrow, open") << false << false << QStringList{"goToStep(1)", "goToStep(2)", "goToStep(3)"};
        // The state still starts at step 2, but the press on 1 now succeeds and makes step 1
        // current. The press on 2 is then a real move, so all three reach the page.
        QTest::newRow("desktop, open") << true << false << QStringList{"goToStep(1)", "goToStep(2)", "goToStep(3)"};
    }
    void onlySelectableStepsReachThePage() {
        QFETCH(bool, desktop);
        QFETCH(bool, closed);
        QFETCH(QStringList, calls);
        WorkbenchHeaderTestPage page;
        WorkbenchState state = workbenchHeaderModelClosedScriptState();
        if (!closed) {
            // The three fields are reset together to describe a script that was never finished;
            // currentStep stays at assets, which the desktop rows rely on.
            state.currentScriptCopyId.reset();
            state.progressStep = WorkbenchStep::script;
            state.completedSteps.clear();
        }
        page.publish(state);
        WorkbenchHeaderModel header;
        header.setDesktop(desktop);
        header.setPage(&page);
        QCOMPARE(role(*header.steps(), 0, "selectable").toBool(), !closed);
        for (int number : {1, 2})
            header.selectStep(number);
        // After the press on 2 the header shows it: pressing 3 moves on.
        header.selectStep(3);
        // Steps run from 1 to 4. Neither 0 nor 5 appears in any expected list, so numbers outside
        // that range must be dropped without a call.
        header.selectStep(0);
        header.selectStep(5);
        QCOMPARE(page.calls, calls);
    }

    void aBlankTitleShowsTheUnnamedTitle_data() {
        QTest::addColumn<bool>("desktop");
        QTest::newRow("narrow") << false;
        QTest::newRow("desktop") << true;
    }
    void aBlankTitleShowsTheUnnamedTitle() {
        QFETCH(bool, desktop);
        WorkbenchHeaderTestPage page;
        // Three spaces and not an empty string: a title made only of whitespace has to count as
        // blank too.
        page.publish(page.state().copyWith({.projectTitle = QStringLiteral("   ")}));
        WorkbenchHeaderModel header;
        header.setDesktop(desktop);
        header.setPage(&page);
        QCOMPARE(header.title(), QStringLiteral("未命名短剧"));
        QCOMPARE(header.titleController()->text(), QStringLiteral("未命名短剧"));
        // Starting to edit must not bring the raw blank title into the field. Only the desktop
        // form enters the editing state; on the narrow form the call leaves editing() false.
        header.beginEditing();
        QCOMPARE(header.titleController()->text(), QStringLiteral("未命名短剧"));
        QCOMPARE(header.editing(), desktop);
    }

    // A new projection title replaces the field's text unless the user is at the field: focused (both forms) or,
    // on the desktop, editing. Once they leave it, the next change does.
    void aNewTitleNeverReplacesTextAtTheField_data() {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("replaced");
        // There is no narrow row with editing, since beginEditing() has no effect on that form.
        // Focus alone protects the text there.
        QTest::newRow("narrow, away") << false << false << false << true;
        QTest::newRow("narrow, focused") << false << true << false << false;
        QTest::newRow("desktop, away") << true << false << false << true;
        QTest::newRow("desktop, editing") << true << false << true << false;
        QTest::newRow("desktop, editing and focused") << true << true << true << false;
    }
    void aNewTitleNeverReplacesTextAtTheField() {
        QFETCH(bool, desktop);
        QFETCH(bool, focused);
        QFETCH(bool, editing);
        QFETCH(bool, replaced);
        WorkbenchHeaderTestPage page;
        WorkbenchHeaderModel header;
        header.setDesktop(desktop);
        header.setPage(&page);
        if (editing)
            header.beginEditing();
        header.setTitleFocused(focused);
        // Puts the field one character ahead of the title published next, as when the user types
        // on while an earlier edit comes back from the page. Replacing the text at that moment
        // would lose the last character.
        header.titleController()->setText(QStringLiteral("港口夜话 第二"));
        page.publish(page.state().copyWith({.projectTitle = QStringLiteral("港口夜话 第")}));
        // The displayed title follows the page in every row; only the text in the field may lag
        // behind.
        QCOMPARE(header.title(), QStringLiteral("港口夜话 第"));
        QCOMPARE(header.titleController()->text(),
                 replaced ? QStringLiteral("港口夜话 第") : QStringLiteral("港口夜话 第二"));

        // Focus and editing each hold the text on their own, so both are cleared before the next
        // title is published. The last title differs from both earlier texts, so a match proves
        // that this publish replaced the field.
        header.setTitleFocused(false);
        header.finishEditing();
        page.publish(page.state().copyWith({.projectTitle = QStringLiteral("港口夜话 第三")}));
        QCOMPARE(header.titleController()->text(), QStringLiteral("港口夜话 第三"));
    }

    void backAndTitleEditsReachThePage() {
        WorkbenchHeaderTestPage page;
        WorkbenchHeaderModel header;
        header.setPage(&page);
        // The edited text goes to the page at once, without a commit step, and therefore comes
        // before the backToHome call.
        header.titleEdited(QStringLiteral("新标题"));
        header.backToHome();
        QCOMPARE(page.calls, (QStringList{"editTitle(新标题)", "backToHome"}));
        QCOMPARE(header.backLabel(), QStringLiteral("返回首页"));
    }

    // The blocking task and the export come from the running tasks laid over the state, as in the app.
    void theShellLaysTheRightLayersOverTheSteps_data() {
        QTest::addColumn<QString>("task");
        QTest::addColumn<bool>("exporting");
        QTest::addColumn<bool>("exportCompleted");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("overlay");
        QTest::addColumn<bool>("overShell");
        QTest::addColumn<bool>("overContent");
        QTest::addColumn<bool>("progress");
        QTest::addColumn<QString>("finished");
        QTest::addColumn<bool>("headerCovered");
        QTest::addColumn<bool>("contentCovered");
        // overlayTask() is an int, with -1 for no overlay; the other values are the enumerators
        // cast to int.
        const int none = -1;
        const int extraction = int(WorkbenchBlockingTask::assetExtraction);
        const int regeneration = int(WorkbenchBlockingTask::assetRegeneration);
        QTest::newRow("nothing") << "" << false << false << "" << none << false << false << false << "" << false
                                 << false;
        QTest::newRow("asset extraction")
            << "extraction" << false << false << "" << extraction << true << false << false << "" << true << true;
        // Regeneration covers only the step content and leaves the header usable, while extraction
        // lies over the whole shell and covers both.
        QTest::newRow("asset regeneration")
            << "regeneration" << false << false << "" << regeneration << false << true << false << "" << false << true;
        // An export suppresses the task's own overlay and shows progress instead. The notice set
        // here must not appear as a finished notice, because the export hasn't completed.
        QTest::newRow("exporting with a task") << "extraction" << true << false << "正在合成视频..." << none << false
                                               << false << true << "" << true << true;
        // Regeneration alone leaves the header free; with an export running the header is covered
        // too, so the export decides.
        QTest::newRow("exporting with a regeneration")
            << "regeneration" << true << false << "" << none << false << false << true << "" << true << true;
        // Progress and the finished notice don't exclude each other: an export may run while an
        // earlier completion is still on show. With no notice text the finished notice falls back
        // to "导出完成".
        QTest::newRow("exporting and finished")
            << "" << true << true << "" << none << false << false << true << "导出完成" << true << true;
        // The finished notice also takes precedence over a task's overlay: extraction is running,
        // but overlayTask() gives -1.
        QTest::newRow("finished with a task")
            << "extraction" << false << true << "" << none << false << false << false << "导出完成" << true << true;
        // A non-empty notice replaces the default text of the finished notice.
        QTest::newRow("finished with a notice")
            << "" << false << true << "已导出 3 集" << none << false << false << false << "已导出 3 集" << true << true;
    }
    void theShellLaysTheRightLayersOverTheSteps() {
        QFETCH(QString, task);
        QFETCH(bool, exporting);
        QFETCH(bool, exportCompleted);
        QFETCH(QString, notice);
        QFETCH(int, overlay);
        QFETCH(bool, overShell);
        QFETCH(bool, overContent);
        QFETCH(bool, progress);
        QFETCH(QString, finished);
        QFETCH(bool, headerCovered);
        QFETCH(bool, contentCovered);
        WorkbenchHeaderTestPage page;
        WorkbenchShellModel shell;
        shell.setPage(&page);
        WorkbenchState state = page.state().copyWith({.exportCompleted = exportCompleted});
        state.notice = notice;
        // The base state is published first and the tasks are started afterwards, so each shell
        // value has to combine the two sources.
        page.publish(state);
        if (task == QLatin1String("extraction"))
            page.runTask(WorkbenchAiTaskType::assetExtraction);
        if (task == QLatin1String("regeneration"))
            page.runTask(WorkbenchAiTaskType::assetRegeneration);
        if (exporting)
            page.runTask(WorkbenchAiTaskType::videoExport);
        QCOMPARE(shell.overlayTask(), overlay);
        QCOMPARE(shell.overlayOverShell(), overShell);
        QCOMPARE(shell.overlayOverContent(), overContent);
        QCOMPARE(shell.exportProgressShown(), progress);
        // The title is the same in every row, even when no progress is shown, so it can't be used
        // to tell whether an export runs.
        QCOMPARE(shell.exportProgressTitle(), QStringLiteral("正在合成视频"));
        // An empty expected text stands for no notice, so one column checks both the visibility
        // and the wording.
        QCOMPARE(shell.finishedNoticeShown(), !finished.isEmpty());
        QCOMPARE(shell.finishedNoticeText(), finished);
        QCOMPARE(shell.headerCovered(), headerCovered);
        QCOMPARE(shell.contentCovered(), contentCovered);
    }

    // Escape closes the finished notice first, then leaves a focused title field; otherwise the page goes back.
    void escapeClosesWhatTheShellHasOpen_data() {
        QTest::addColumn<QString>("task");
        QTest::addColumn<bool>("exportCompleted");
        QTest::addColumn<bool>("titleFocused");
        QTest::addColumn<QString>("action");
        // An empty action means the shell has nothing of its own to close, and Escape is left to
        // the page.
        QTest::newRow("nothing open") << "" << false << false << "";
        QTest::newRow("title focused") << "" << false << true << "leaveTitle";
        QTest::newRow("finished notice") << "" << true << false << "closeNotice";
        // When both apply, the notice goes first; the title field keeps its focus for a second
        // Escape.
        QTest::newRow("finished notice, title focused") << "" << true << true << "closeNotice";
        QTest::newRow("regeneration, title focused") << "regeneration" << false << true << "leaveTitle";
        // Extraction covers the header along with the title field, so Escape doesn't act on the
        // field below it. Regeneration leaves the header uncovered, hence "leaveTitle" in the row
        // above.
        QTest::newRow("extraction, title focused") << "extraction" << false << true << "";
    }
    void escapeClosesWhatTheShellHasOpen() {
        QFETCH(QString, task);
        QFETCH(bool, exportCompleted);
        QFETCH(bool, titleFocused);
        QFETCH(QString, action);
        WorkbenchHeaderTestPage page;
        WorkbenchShellModel shell;
        shell.setPage(&page);
        page.publish(page.state().copyWith({.exportCompleted = exportCompleted}));
        if (task == QLatin1String("extraction"))
            page.runTask(WorkbenchAiTaskType::assetExtraction);
        if (task == QLatin1String("regeneration"))
            page.runTask(WorkbenchAiTaskType::assetRegeneration);
        // The shell only names the action. Focus is handed in as an argument, so the answer
        // depends on the caller passing its present value.
        QCOMPARE(shell.escapeAction(titleFocused), action);
    }

    void theNoticesCloseActionRemovesIt() {
        WorkbenchHeaderTestPage page;
        WorkbenchShellModel shell;
        shell.setPage(&page);
        page.publish(page.state().copyWith({.exportCompleted = true}));
        QVERIFY(shell.finishedNoticeShown());
        // The close request goes through the page, and the notice disappears because the page's
        // state changes.
        shell.closeNotice();
        QCOMPARE(page.calls, QStringList{"closeNotice"});
        QVERIFY(!shell.finishedNoticeShown());
    }

    void theFormSwitchesAt600() {
        WorkbenchShellModel shell;
        // The two widths sit on either side of the limit: 600 itself already belongs to the
        // desktop form.
        shell.setAvailableWidth(599);
        QVERIFY(!shell.desktop());
        shell.setAvailableWidth(600);
        QVERIFY(shell.desktop());
    }

    // Only visited steps have a layer, in step order; only the current one is active.
    void theStackHoldsTheVisitedStepsOnly() {
        WorkbenchHeaderTestPage page;
        WorkbenchShellModel shell;
        shell.setPage(&page);
        QCOMPARE(column(*shell.stepLayers(), "number"), QStringList{"1"});
        // Jumping from 1 to 3 must not create a layer for step 2.
        page.goToStep(3);
        QCOMPARE(column(*shell.stepLayers(), "number"), (QStringList{"1", "3"}));
        QCOMPARE(column(*shell.stepLayers(), "active"), (QStringList{"false", "true"}));
        // Going back keeps the layer of step 3 and only makes it inactive; the list still has two
        // entries, in step order and not in the order of visits.
        page.goToStep(1);
        QCOMPARE(column(*shell.stepLayers(), "active"), (QStringList{"true", "false"}));
    }

    void thePickerDialogFitsItsSpace_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<double>("maxWidth");
        QTest::addColumn<double>("maxHeight");
        QTest::addColumn<bool>("scrolls");
        // The voice picker: 802 x 626, breakpoint 600, insets 12 compact and 40 / 24 wide.
        QTest::newRow("wide, room to spare") << 1280.0 << 800.0 << false << 802.0 << 626.0 << false;
        // The insets apply on both sides: 700 - 2 * 40 = 620 and 500 - 2 * 24 = 452, both below
        // the desktop size. At 1280 x 800 the space left is 1200 x 752, so 802 x 626 is the limit
        // instead.
        QTest::newRow("wide, cramped") << 700.0 << 500.0 << false << 620.0 << 452.0 << false;
        // 599 is just under the breakpoint: 599 - 2 * 12 = 575 and 700 - 2 * 12 = 676. The height
        // exceeds the 626 of the desktop frame, so that limit doesn't hold in the compact form.
        QTest::newRow("compact") << 599.0 << 700.0 << true << 575.0 << 676.0 << true;
    }
    void thePickerDialogFitsItsSpace() {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(bool, compact);
        QFETCH(double, maxWidth);
        QFETCH(double, maxHeight);
        QFETCH(bool, scrolls);
        WorkbenchPickerDialogFrame frame;
        frame.desktopWidth = 802;
        frame.desktopHeight = 626;
        frame.compactBreakpoint = 600;
        // Asks for a scrolling body in the compact form only, so the two wide rows must still
        // report false.
        frame.scrollBodyWhenCompact = true;
        frame.compactInsetHorizontal = 12;
        frame.compactInsetVertical = 12;
        frame.wideInsetHorizontal = 40;
        frame.wideInsetVertical = 24;
        const WorkbenchPickerDialogGeometry geometry = workbenchPickerDialogGeometry(frame, width, height);
        QCOMPARE(geometry.compact, compact);
        QCOMPARE(geometry.maxWidth, maxWidth);
        QCOMPARE(geometry.maxHeight, maxHeight);
        QCOMPARE(geometry.scrollsBody, scrolls);
    }
};

MZ_TEST(WorkbenchHeaderModelTest)
#include "WorkbenchHeaderModelTest.moc"
