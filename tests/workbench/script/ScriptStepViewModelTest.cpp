/*
 * Drives ScriptStepViewModel without any UI: a test takes the standard view data, changes a field
 * or two, hands it over in a bundle, then reads labels and enabled flags or calls the methods a
 * control would call. What the model passes on is read back from the page double, whose log keeps
 * the order of the action calls. A later setBundle on the same model replaces the view data, so
 * one test can walk through several states. The larger cases are QTest tables, where a _data slot
 * fills the rows and the slot of the same name runs once per row.
 */
#include "support/TestSupport.h"

#include "ScriptStepViewSupport.h"

#include "features/workbench/script/ui/ScriptStepViewModel.h"
#include "features/workbench/widgets/settings/VideoSettingsPanelModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

using namespace mz;
using namespace mz::test;

namespace {

// The enough flag is set apart from the points text, so the same 30 points can stand for an
// affordable quote and for one that is not.
PricingOperationSession sessionWith(const QString& points, bool enough) {
    PricingQuote quote;
    quote.payablePointsText = points;
    quote.enough = enough;
    return PricingOperationSession(PricingOperationRequest(PricingTask::scriptGeneration, 7), quote,
                                   QStringLiteral("idem-1"), QStringLiteral("token-1"), TimePoint{});
}

// The quote states the label has to tell apart. A failure comes in two forms, because a failed
// refresh that still holds an earlier value is shown differently from one that holds nothing.
enum class Quote { none, loading, failed, failedWithValue, insufficient, points, blankPoints };

// Turns a table entry into the state given to the model, in the order value, loading, failed. The
// none case is a default state with no value, which the table expects to be labelled like a
// loading one.
QuoteProviderState quoteOf(Quote quote) {
    switch (quote) {
    case Quote::none:
        return {};
    case Quote::loading:
        return {std::nullopt, true, false};
    case Quote::failed:
        return {std::nullopt, false, true};
    case Quote::failedWithValue:
        return {sessionWith(QStringLiteral("30"), true), false, true};
    case Quote::insufficient:
        return {sessionWith(QStringLiteral("30"), false), false, false};
    case Quote::points:
        return {sessionWith(QStringLiteral("30"), true), false, false};
    case Quote::blankPoints:
        return {sessionWith(QStringLiteral("  "), true), false, false};
    }
    // Reached only if the int from a row matches no enumerator; it also gives every path a return
    // value.
    return {};
}

} // namespace

class ScriptStepViewModelTest : public QObject {
    Q_OBJECT

private slots:
    // The button says what a press would do and is disabled when it could not: while generating, without an idea
    // or a script file (it says so), and when the watched quote says the points are not enough.
    void theGenerateButtonsFollowTheQuote_data() {
        // The enum travels through the table as an int and is cast back to Quote in the test body.
        QTest::addColumn<int>("quote");
        QTest::addColumn<bool>("hasProject");
        QTest::addColumn<bool>("inputKnown");
        QTest::addColumn<bool>("generating");
        QTest::addColumn<QString>("idea");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("enabled");
        const QString idea = QStringLiteral("港口小镇的灯塔守望者");
        const QString hint = QStringLiteral("请先输入创意或上传剧本");
        // A running generation outranks the quote: project, idea and a 30 point price are all
        // present, yet neither the price nor a press is offered.
        QTest::newRow("generating") << int(Quote::points) << true << true << true << idea << "生成中…" << false;
        QTest::newRow("draft without a project")
            << int(Quote::points) << false << true << false << idea << "生成剧本" << true;
        // Without a value the failure takes over the label, and the button stays enabled because a
        // press is the way to retry.
        QTest::newRow("failed") << int(Quote::failed) << true << true << false << idea << "报价失败，点击重试" << true;
        // The value wins over the failure flag, so the 30 points stay visible and can be spent.
        QTest::newRow("failed, keeping a value")
            << int(Quote::failedWithValue) << true << true << false << idea << "生成剧本  消耗30积分" << true;
        QTest::newRow("loading") << int(Quote::loading) << true << true << false << idea << "报价加载中…" << true;
        QTest::newRow("not fetched yet") << int(Quote::none) << true << true << false << idea << "报价加载中…" << true;
        // A 30 point quote is at hand here, but without an input version it cannot belong to the
        // current inputs, so its price must not be shown.
        QTest::newRow("not watched") << int(Quote::points) << true << false << false << idea << "报价加载中…" << true;
        // The one row where the quote itself disables the button; the idea and project are fine,
        // and the 30 points are left out of the label.
        QTest::newRow("insufficient") << int(Quote::insufficient) << true << true << false << idea
                                      << "生成剧本  积分不足" << false;
        QTest::newRow("points") << int(Quote::points) << true << true << false << idea << "生成剧本  消耗30积分"
                                << true;
        // Two spaces count as no price text, so the label drops the price part instead of showing
        // an empty amount, and a press still generates.
        QTest::newRow("blank points") << int(Quote::blankPoints) << true << true << false << idea << "生成剧本" << true;
        // The idea is trimmed before it is judged, so a space and a line break count as none, and
        // the hint outranks the loading label.
        QTest::newRow("blank idea") << int(Quote::none) << true << true << false << " \n" << hint << false;
        QTest::newRow("blank idea on a draft") << int(Quote::none) << false << true << false << "" << hint << false;
    }
    void theGenerateButtonsFollowTheQuote() {
        QFETCH(int, quote);
        QFETCH(bool, hasProject);
        QFETCH(bool, inputKnown);
        QFETCH(bool, generating);
        QFETCH(QString, idea);
        QFETCH(QString, label);
        QFETCH(bool, enabled);
        ScriptStepPageDouble page;
        ScriptStepViewData view = ScriptStepPageDouble::standardView();
        view.ideaText = idea;
        if (!hasProject)
            view.projectId.reset();
        if (!inputKnown)
            view.inputVersion.reset();
        if (generating)
            view.busy = WorkbenchBusy::script;
        ScriptStepViewModel model;
        model.setBundle(page.bundle(view));
        model.setQuote(quoteOf(Quote(quote)));
        QCOMPARE(model.wideGenerateLabel(), label);
        QCOMPARE(model.generateEnabled(), enabled);
        // The narrow idea card names the same price.
        QCOMPARE(model.narrowGenerateLabel(), label);
        // A press of a disabled button does nothing; a press spends only a price the label shows: while it loads
        // nothing happens, a failed one is asked for again.
        QSignalSpy retries(&model, &ScriptStepViewModel::quoteRetryRequested);
        model.generate();
        const bool failed = label == QStringLiteral("报价失败，点击重试");
        // Derived from the row's label and flag. The draft and blank points rows count as spending
        // although their label names no price, so one generateScript call is expected there; the
        // loading rows are enabled but expect none.
        const bool spends = enabled && !failed && label != QStringLiteral("报价加载中…");
        QCOMPARE(page.calls->log.count(QStringLiteral("generateScript")), spends ? 1 : 0);
        QCOMPARE(retries.count(), failed ? 1 : 0);
    }

    void theQuoteIsWatchedOnlyWhileItsInputsAreComplete_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("watched");
        QTest::newRow("complete") << "" << true;
        QTest::newRow("no project") << "project" << false;
        QTest::newRow("no input version") << "input" << false;
        QTest::newRow("no context version") << "context" << false;
        // This is the script file's own busy flag, not the page's busy state that a running
        // generation sets.
        QTest::newRow("file busy") << "busy" << false;
        QTest::newRow("blank idea, no file") << "blank" << false;
        QTest::newRow("blank idea with a file") << "blank+file" << true;
    }
    void theQuoteIsWatchedOnlyWhileItsInputsAreComplete() {
        QFETCH(QString, change);
        QFETCH(bool, watched);
        ScriptStepViewData view = ScriptStepPageDouble::standardView();
        if (change == QLatin1String("project"))
            view.projectId.reset();
        if (change == QLatin1String("input"))
            view.inputVersion.reset();
        if (change == QLatin1String("context"))
            view.contextVersion.reset();
        if (change == QLatin1String("busy"))
            view.scriptFileBusy = true;
        // Rows combine by prefix and suffix: "blank+file" passes both this check and the one for
        // the file below, so it has a blank idea and an upload, while "blank" gets only the blank
        // idea.
        if (change.startsWith(QLatin1String("blank")))
            view.ideaText = QStringLiteral("   ");
        if (change.endsWith(QLatin1String("file")))
            view.inputFile = WorkbenchInputFile{91, QStringLiteral("港口.txt"), 120, std::nullopt};
        ScriptStepPageDouble page;
        ScriptStepViewModel model;
        model.setBundle(page.bundle(view));
        QCOMPARE(model.quoteWatched(), watched);
        if (watched) {
            // The key is an optional, so it is read only in rows where the model reports a watch.
            const ScriptGenerationQuoteKey key = *model.quoteKey();
            // These are the ids and versions of the standard view; a mix-up of context version 3
            // and input version 4 would show here.
            QCOMPARE(key.projectId, 7);
            QCOMPARE(key.contextVersion, 3);
            QCOMPARE(key.inputVersion, 4);
            // Just the row with an uploaded file carries a file id in its key; typed ideas leave
            // it empty.
            QCOMPARE(key.uploadFileId.has_value(), change.endsWith(QLatin1String("file")));
        }
    }

    void whileTheContextSavesEveryPickerIsDisabledButTheRetryChip() {
        ScriptStepPageDouble page;
        ScriptStepViewData view = ScriptStepPageDouble::standardView();
        ScriptStepViewModel model;
        model.setBundle(page.bundle(view));
        // Checked first, so that the disabled pickers below can be put down to the saving flag
        // alone.
        QVERIFY(model.styleEnabled() && model.textModelEnabled() && model.imageModelEnabled() && model.videoEnabled());
        view.contextSaving = true;
        model.setBundle(page.bundle(view));
        QVERIFY(!model.styleEnabled());
        QVERIFY(!model.textModelEnabled());
        QVERIFY(!model.imageModelEnabled());
        QVERIFY(!model.videoEnabled());
        // The methods are called directly, as if a control had let the press through, so each has
        // to check its own state. An empty log proves that none of the four reached an action.
        model.selectTextModel(QStringLiteral("12"));
        model.selectImageModel(QStringLiteral("21"));
        model.applyVideoSettings(QStringLiteral("31"), 5, QStringLiteral("9:16"), QStringLiteral("720p"));
        model.openStyleGallery(nullptr);
        QCOMPARE(page.calls->log, QStringList());
        // The context is still saving at this point, so the retry chip is shown to work in the
        // very state that blocks the pickers.
        view.modelOptionsFailed = true;
        model.setBundle(page.bundle(view));
        QCOMPARE(model.modelRow(), QStringLiteral("retry"));
        QVERIFY(model.retryEnabled());
        model.retryModelOptions();
        QCOMPARE(page.calls->log, QStringList{QStringLiteral("reloadModelOptions")});
    }

    void theModelRowShowsRetryPlaceholdersOrPickers_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("row");
        QTest::newRow("loaded") << ""
                                << "pickers";
        QTest::newRow("failed") << "failed"
                                << "retry";
        // A failure outranks a load in progress, so the retry chip does not give way to
        // placeholders.
        QTest::newRow("failed while loading") << "failed+loading"
                                              << "retry";
        QTest::newRow("loading") << "loading"
                                 << "loading";
        QTest::newRow("no options") << "options"
                                    << "loading";
        // Options alone are not enough: without a context there is no current choice for the
        // pickers to show, so the row stays on placeholders.
        QTest::newRow("options without a context") << "context"
                                                   << "loading";
    }
    void theModelRowShowsRetryPlaceholdersOrPickers() {
        QFETCH(QString, change);
        QFETCH(QString, row);
        ScriptStepViewData view = ScriptStepPageDouble::standardView();
        // Matching by substring lets "failed+loading" set both flags, while the "options" and
        // "context" rows set neither.
        view.modelOptionsFailed = change.contains(QLatin1String("failed"));
        view.modelOptionsLoading = change.contains(QLatin1String("loading"));
        if (change == QLatin1String("options"))
            view.modelOptions.reset();
        if (change == QLatin1String("context"))
            view.projectContext.reset();
        ScriptStepPageDouble page;
        ScriptStepViewModel model;
        model.setBundle(page.bundle(view));
        QCOMPARE(model.modelRow(), row);
    }

    void thePickersOfferTheModelsInListOrder() {
        ScriptStepPageDouble page;
        ScriptStepViewModel model;
        model.setBundle(page.bundle());
        const QVariantList text = model.textModelOptions();
        QCOMPARE(text.size(), 2);
        // Model ids are numbers in the view data but strings in the picker entries, so 11 is
        // compared as text.
        QCOMPARE(text[0].toMap().value(QStringLiteral("value")).toString(), QStringLiteral("11"));
        QCOMPARE(text[1].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("墨舟文本 Lite"));
        QCOMPARE(model.textModelValue(), QStringLiteral("11"));
        QCOMPARE(model.imageModelValue(), QStringLiteral("21"));
        model.selectTextModel(QStringLiteral("12"));
        // Model 21 is already the context's choice, and selecting it again is still passed on.
        model.selectImageModel(QStringLiteral("21"));
        QCOMPARE(page.calls->textModels, QStringList{QStringLiteral("12")});
        QCOMPARE(page.calls->imageModels, QStringList{QStringLiteral("21")});
    }

    void theVideoSummaryShowsTheChosenOrFirstModel_data() {
        QTest::addColumn<qint64>("videoModelId");
        QTest::addColumn<bool>("noVideoModels");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("enabled");
        // Model 32 lists only 16:9 and 480p, yet the summary keeps the context's 9:16 and 720p: it
        // shows what is stored and does not fit it to the model.
        QTest::newRow("the context's model") << qint64(32) << false << "墨舟影像极速 · 9:16 · 720p" << true;
        QTest::newRow("unknown: the first") << qint64(99) << false << "墨舟影像 · 9:16 · 720p" << true;
        // With an empty list even the valid id 31 finds nothing, so a notice takes the place of
        // the name, the ratio and resolution stay, and the control is disabled.
        QTest::newRow("no video models") << qint64(31) << true << "暂无可选视频模型 · 9:16 · 720p" << false;
    }
    void theVideoSummaryShowsTheChosenOrFirstModel() {
        QFETCH(qint64, videoModelId);
        QFETCH(bool, noVideoModels);
        QFETCH(QString, summary);
        QFETCH(bool, enabled);
        ScriptStepViewData view = ScriptStepPageDouble::standardView();
        // The standard view fills both the context and the model options, which is what makes
        // these dereferences valid.
        view.projectContext->videoModelId = videoModelId;
        if (noVideoModels)
            view.modelOptions->videoModels.clear();
        ScriptStepPageDouble page;
        ScriptStepViewModel model;
        model.setBundle(page.bundle(view));
        QCOMPARE(model.videoSummary(), summary);
        QCOMPARE(model.videoEnabled(), enabled);
    }

    void theVideoPanelFollowsTheContextAndAppliesAllFour() {
        ScriptStepPageDouble page;
        ScriptStepViewData view = ScriptStepPageDouble::standardView();
        view.projectContext->videoModelId = 99;
        ScriptStepViewModel model;
        model.setBundle(page.bundle(view));
        // The panel belongs to the model and is fetched once; the later bundles are expected to
        // update this same object.
        VideoSettingsPanelModel* panel = model.videoSettings();
        // An unknown model shows the first, with the ratio, resolution and duration it lists.
        QCOMPARE(panel->selection().videoModelId, 31);
        QCOMPARE(panel->selection().videoRatio, QStringLiteral("9:16"));
        QVERIFY(panel->canEdit());
        // The other model lists neither 9:16 nor 720p nor 5 s: its own values are taken.
        panel->chooseModel(QStringLiteral("32"));
        // One choice of a model must lead to one call carrying all four settings, not to a call
        // for each. The count also comes first because reading the first entry of an empty list is
        // invalid.
        QCOMPARE(page.calls->videoSettings.size(), 1);
        const ScriptVideoSettings chosen = page.calls->videoSettings.first();
        QCOMPARE(chosen.videoModelId, QStringLiteral("32"));
        QCOMPARE(chosen.ratio, QStringLiteral("16:9"));
        QCOMPARE(chosen.resolution, QStringLiteral("480p"));
        QCOMPARE(chosen.duration, 4);
        // While the context saves, and without the action, the panel is read-only.
        view.contextSaving = true;
        model.setBundle(page.bundle(view));
        QVERIFY(!panel->canEdit());
        // The list of the model on display includes 16:9, so it is the read-only state that stops
        // this choice and not an unknown ratio.
        panel->chooseRatio(QStringLiteral("16:9"));
        view.contextSaving = false;
        model.setBundle(page.bundleWithoutActions(view));
        QVERIFY(!panel->canEdit());
        panel->chooseRatio(QStringLiteral("16:9"));
        QCOMPARE(page.calls->videoSettings.size(), 1);
        // Without a window there is no sheet, and nothing is applied.
        model.setBundle(page.bundle(view));
        // A bare QObject has no window to attach a sheet to. Events are processed before the count
        // is read, so that work put off to the event loop would show up too.
        QObject trigger;
        model.openVideoSettingsSheet(&trigger);
        QCoreApplication::processEvents();
        QCOMPARE(page.calls->videoSettings.size(), 1);
    }

    void aRunningGenerationDisablesGenerateUploadAndPolishButNotTheFields() {
        ScriptStepPageDouble page;
        ScriptStepViewData view = ScriptStepPageDouble::standardView();
        view.busy = WorkbenchBusy::script;
        ScriptStepViewModel model;
        model.setBundle(page.bundle(view));
        QVERIFY(model.generating());
        QVERIFY(!model.generateEnabled());
        QVERIFY(!model.uploadEnabled());
        QVERIFY(!model.importEnabled());
        QVERIFY(!model.polishEnabled());
        // Moving on to the next step does not depend on the generation, so it stays open while the
        // others are blocked.
        QVERIFY(model.nextStepEnabled());
        QVERIFY(model.wideGenerateProgress());
        // Called past their disabled buttons, these three must stop by themselves; the one log
        // covers all of them.
        model.generate();
        model.polish();
        model.importFile(QStringLiteral("a.txt"), "abc");
        QCOMPARE(page.calls->log, QStringList());
        model.editIdea(QStringLiteral("新的想法"), false);
        model.editScript(QStringLiteral("第一场"));
        QCOMPARE(page.calls->ideaTexts, QStringList{QStringLiteral("新的想法")});
        QCOMPARE(page.calls->scriptTexts, QStringList{QStringLiteral("第一场")});
        // A blocking task shows the page's overlay instead of the button's progress.
        view.blockingTask = WorkbenchBlockingTask::scriptGeneration;
        model.setBundle(page.bundle(view));
        QVERIFY(!model.wideGenerateProgress());
    }

    void theWideIdeaHandsItsMentionsOverAfterTheText() {
        ScriptStepPageDouble page;
        ScriptStepViewData view = ScriptStepPageDouble::standardView();
        // The mentions come from the view data; editIdea only gets a flag that asks for them to be
        // handed over.
        view.ideaReferences = {QVariantMap{{QStringLiteral("assetId"), 5}}};
        ScriptStepViewModel model;
        model.setBundle(page.bundle(view));
        model.editIdea(QStringLiteral("灯塔"), true);
        // The order is part of the check: the text has to be passed on before the mentions that
        // refer to it.
        QCOMPARE(page.calls->log, (QStringList{QStringLiteral("editIdeaText"), QStringLiteral("setIdeaReferences")}));
        QCOMPARE(page.calls->ideaReferences.first(), view.ideaReferences);
        // The recorded action does not touch the field, so the new text can only have been put
        // there by the model.
        QCOMPARE(page.idea.text(), QStringLiteral("灯塔"));
        // The same text again is no edit.
        model.editIdea(QStringLiteral("灯塔"), true);
        // Still the two entries from the first edit: unchanged text repeats neither the text call
        // nor the handover of mentions.
        QCOMPARE(page.calls->log.size(), 2);
    }

    void copyPutsTheScriptOnTheClipboardAndClearEmptiesIt() {
        ScriptStepPageDouble page;
        ScriptStepViewData view = ScriptStepPageDouble::standardView();
        // Copying and clearing are tried during a generation to show that neither is blocked by
        // it.
        view.busy = WorkbenchBusy::script;
        ScriptStepViewModel model;
        model.setBundle(page.bundle(view));
        const QString script = QStringLiteral("第一场 港口 夜\n").repeated(200);
        // Written straight into the field and not through the model, so the copy must read the
        // field's current text. The 200 repeats would show a shortened copy.
        page.script.replaceText(script);
        model.copyScript();
        QCOMPARE(QGuiApplication::clipboard()->text(), script);
        // Created after the text was put in, so it can count only what clearing causes. Clearing
        // has to reach the edit action as an empty text without signalling a replacement.
        QSignalSpy replaced(&page.script, &DraftTextController::textReplaced);
        model.clearScript();
        QCOMPARE(page.script.text(), QString());
        QCOMPARE(page.script.cursorPosition(), 0);
        QCOMPARE(page.calls->scriptTexts, QStringList{QString()});
        QCOMPARE(replaced.count(), 0);
    }

    void absentActionsLeaveTheirControlsDisabled() {
        ScriptStepPageDouble page;
        ScriptStepViewModel model;
        // The view data is the complete standard one, so what disables these controls is that the
        // bundle carries no callbacks.
        model.setBundle(page.bundleWithoutActions());
        QVERIFY(!model.generateEnabled());
        QVERIFY(!model.uploadEnabled());
        QVERIFY(!model.polishEnabled());
        QVERIFY(!model.nextStepEnabled());
        QVERIFY(!model.styleEnabled());
        QVERIFY(!model.textModelEnabled());
        QVERIFY(!model.videoEnabled());
        QVERIFY(!model.removeFileEnabled());
        // Typing still reaches the draft field.
        model.editIdea(QStringLiteral("想法"), true);
        QCOMPARE(page.idea.text(), QStringLiteral("想法"));
    }

    void aFileOperationBlocksTheRemoveButtons() {
        ScriptStepPageDouble page;
        ScriptStepViewData view = ScriptStepPageDouble::standardView();
        view.inputFile = WorkbenchInputFile{91, QStringLiteral("港口.txt"), 120, std::nullopt};
        view.scriptFileBusy = true;
        ScriptStepViewModel model;
        model.setBundle(page.bundle(view));
        QVERIFY(model.hasUploadedFile());
        QCOMPARE(model.uploadedFileName(), QStringLiteral("港口.txt"));
        // The file stays visible under its name while the operation runs; only its removal is held
        // back.
        QVERIFY(!model.removeFileEnabled());
        model.removeFile();
        QCOMPARE(page.calls->log, QStringList());
        view.scriptFileBusy = false;
        model.setBundle(page.bundle(view));
        // The same call that left the log empty above now goes through, which shows that the busy
        // flag was what blocked it.
        model.removeFile();
        QCOMPARE(page.calls->log, QStringList{QStringLiteral("removeScriptFile")});
    }
};

MZ_TEST(ScriptStepViewModelTest)
#include "ScriptStepViewModelTest.moc"
