/*
 * Checks how video settings are fitted to the models that can serve them, first in the free rule
 * functions and then in the panel and sheet models built around them. Settings go in as a project
 * context with a catalogue and come out as a selection, compared here in text form. The panel
 * works on complete models only, keeps listed values when the model changes and reports each
 * accepted choice through its handler. The sheet offers incomplete models too, resets the other
 * values on a model change and yields a result only when confirmed.
 */
#include "support/TestSupport.h"

#include "VideoSettingsSupport.h"

#include "design/KeyedListModel.h"
#include "features/workbench/widgets/settings/ModelSettingsSheetModel.h"
#include "features/workbench/widgets/settings/VideoSettingsPanelModel.h"
#include "features/workbench/widgets/settings/VideoSettingsRules.h"

using namespace mz;
using namespace mz::test;

namespace {

// The text form fits in a QString data column and shows all the settings when a comparison fails.
QString text(const VideoSettingsSelection& selection) {
    return selection.toString();
}

// The duration comes first here but last in videoContext, so the arguments cannot be copied from
// one to the other unchanged.
VideoSettingsSelection selectionOf(int duration, qint64 modelId, const QString& ratio, const QString& resolution) {
    return {duration, modelId, ratio, resolution};
}

// One role of every row, in order.
QVariantList column(const KeyedListModel* model, const QByteArray& role) {
    // The role is looked up by name for each row. Comparing the whole list also checks the number
    // of rows and their order.
    QVariantList values;
    for (int row = 0; row < model->count(); ++row)
        values.append(model->data(model->index(row), model->role(role)));
    return values;
}

} // namespace

// The expected values rest on the shared catalogue. Model 1 lists 9:16, 16:9 and 1:1, 720p and
// 1080p, and 5 and 10 seconds with 10 as default. Model 2 starts with 16:9, 480p and 4 seconds,
// and its default is not listed. Model 3 has no durations. Model 4 starts with 9:16, 1080p and 5
// seconds. Changing the catalogue means going through these expectations.
class VideoSettingsRulesTest : public QObject {
    Q_OBJECT

private slots:
    void onlyModelsWithRatiosQualitiesAndDurationsAreComplete_data() {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<bool>("complete");
        QTest::newRow("nothing missing") << "" << true;
        QTest::newRow("no ratios") << "ratios" << false;
        QTest::newRow("no qualities") << "qualities" << false;
        QTest::newRow("no durations") << "durations" << false;
    }
    void onlyModelsWithRatiosQualitiesAndDurationsAreComplete() {
        QFETCH(QString, missing);
        QFETCH(bool, complete);
        // Starts complete and then loses at most one list, so each list is shown to be required by
        // itself. The absent default duration does not make a model incomplete.
        WorkbenchModelOption model = videoModel(7, QStringLiteral("测试"), {QStringLiteral("9:16")},
                                                {QStringLiteral("720p")}, {5}, std::nullopt);
        if (missing == QLatin1String("ratios"))
            model.aspectRatios.clear();
        if (missing == QLatin1String("qualities"))
            model.qualities.clear();
        if (missing == QLatin1String("durations"))
            model.durations.clear();
        WorkbenchModelOptions options;
        options.videoModels = {model};
        QCOMPARE(completeVideoModels(options).size(), complete ? 1 : 0);
    }

    void completeModelsKeepTheCatalogueOrder() {
        QList<qint64> ids;
        for (const WorkbenchModelOption& model : completeVideoModels(videoCatalogue()))
            ids.append(model.modelId);
        // Model 3 drops out for its missing durations, and the others keep their places.
        QCOMPARE(ids, (QList<qint64>{1, 2, 4}));
    }

    void pickListedOrFirst_data() {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("picked");
        QTest::newRow("listed") << QStringList{"9:16", "16:9"} << "16:9"
                                << "16:9";
        QTest::newRow("not listed: the first") << QStringList{"9:16", "16:9"} << "1:1"
                                               << "9:16";
        QTest::newRow("empty value: the first") << QStringList{"9:16"} << ""
                                                << "9:16";
        // With nothing to choose from, the value passes through unchanged instead of becoming
        // empty.
        QTest::newRow("empty list: the value") << QStringList{} << "1:1"
                                               << "1:1";
    }
    void pickListedOrFirst() {
        QFETCH(QStringList, list);
        QFETCH(QString, value);
        QFETCH(QString, picked);
        // The qualifier is needed: inside the class the plain name means this test method, which
        // hides the function.
        QCOMPARE(mz::pickListedOrFirst(list, value), picked);
    }

    void durations_data() {
        QTest::addColumn<QList<int>>("durations");
        QTest::addColumn<int>("defaultDuration");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("picked");
        QTest::addColumn<int>("defaultOrFirst");
        // defaultDuration 0: none.
        QTest::newRow("listed seconds stay") << QList<int>{5, 10} << 10 << 5 << 5 << 10;
        // 7 is not in the list, so the default 10 is taken, because 10 is listed.
        QTest::newRow("unlisted: the listed default") << QList<int>{5, 10} << 10 << 7 << 10 << 10;
        // Neither 7 nor the default 6 is in the list, so both functions end at its first entry, 4.
        QTest::newRow("unlisted default: the first") << QList<int>{4, 8} << 6 << 7 << 4 << 4;
        QTest::newRow("no default: the first") << QList<int>{5, 10} << 0 << 3 << 5 << 5;
        // The two functions differ here: picking keeps the requested 7, while the default is 0,
        // since a default of 10 counts only when it is listed.
        QTest::newRow("no durations: the seconds") << QList<int>{} << 10 << 7 << 7 << 0;
    }
    void durations() {
        QFETCH(QList<int>, durations);
        QFETCH(int, defaultDuration);
        QFETCH(int, seconds);
        QFETCH(int, picked);
        QFETCH(int, defaultOrFirst);
        const WorkbenchModelOption model =
            videoModel(7, QStringLiteral("测试"), {}, {}, durations,
                       defaultDuration > 0 ? std::optional<int>(defaultDuration) : std::nullopt);
        // The first call starts from the requested seconds; the second looks only at what the
        // model offers.
        QCOMPARE(pickVideoDuration(model, seconds), picked);
        QCOMPARE(defaultOrFirstDuration(model), defaultOrFirst);
    }

    void normalizeFitsTheSettingsToAnAvailableModel_data() {
        QTest::addColumn<qint64>("modelId");
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<int>("duration");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all listed") << qint64(1) << "16:9"
                                    << "1080p" << 5 << text(selectionOf(5, 1, "16:9", "1080p"));
        // Each value falls back by itself: 99 becomes model 1, which lists neither 21:9 nor 480p,
        // so its first ones are used, and 4 seconds becomes its default of 10.
        QTest::newRow("unknown model: the first, its first ratio and resolution")
            << qint64(99) << "21:9"
            << "480p" << 4 << text(selectionOf(10, 1, "9:16", "720p"));
        QTest::newRow("unknown model keeps values it lists") << qint64(99) << "1:1"
                                                             << "1080p" << 5 << text(selectionOf(5, 1, "1:1", "1080p"));
        // Model 3 is in the catalogue but filtered out before fitting, so it is treated like an
        // unknown id. The other values stay because model 1 lists them.
        QTest::newRow("incomplete model: the first available")
            << qint64(3) << "9:16"
            << "720p" << 5 << text(selectionOf(5, 1, "9:16", "720p"));
        QTest::newRow("unlisted duration: the listed default")
            << qint64(1) << "9:16"
            << "720p" << 7 << text(selectionOf(10, 1, "9:16", "720p"));
        // Model 2 does not list 5 seconds, and its default is no help as it is not listed either,
        // so the first duration, 4, is used.
        QTest::newRow("unlisted default: the first duration") << qint64(2) << "21:9"
                                                              << "720p" << 5 << text(selectionOf(4, 2, "21:9", "720p"));
    }
    void normalizeFitsTheSettingsToAnAvailableModel() {
        QFETCH(qint64, modelId);
        QFETCH(QString, ratio);
        QFETCH(QString, resolution);
        QFETCH(int, duration);
        QFETCH(QString, expected);
        // The function expects a list that is already filtered; it is the caller who leaves out
        // incomplete models.
        const VideoSettingsSelection selection = normalizeVideoSettings(
            completeVideoModels(videoCatalogue()), videoContext(modelId, ratio, resolution, duration));
        QCOMPARE(text(selection), expected);
    }

    void blurbs_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("blurb");
        QTest::newRow("mini") << "墨舟 MINI"
                              << "通用视频生成，适合快速预览";
        // This name contains all three keywords, so the result shows that mini is tested first.
        QTest::newRow("mini wins over the rest") << "Seedance Pro Mini"
                                                 << "通用视频生成，适合快速预览";
        // The odd capitals show that case is ignored, and pro is tested before seedance.
        QTest::newRow("pro before seedance") << "SeeDance PRO"
                                             << "更精细可控，画面质量全面提升";
        QTest::newRow("seedance") << "seedance 1.0"
                                  << "多镜头叙事，适合短剧与连贯镜头";
        QTest::newRow("anything else") << "墨舟影像"
                                       << "视频生成模型";
    }
    void blurbs() {
        QFETCH(QString, name);
        QFETCH(QString, blurb);
        QCOMPARE(videoModelBlurb(name), blurb);
    }

    void ratioFrames_data() {
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<QString>("frame");
        QTest::newRow("9:16") << "9:16"
                              << "portrait";
        QTest::newRow("16:9") << "16:9"
                              << "landscape";
        QTest::newRow("21:9") << "21:9"
                              << "landscape";
        QTest::newRow("1:1") << "1:1"
                             << "square";
        // The frame comes from known ratios and is not worked out from the two numbers. A ratio
        // outside that set, such as 4:3, gets portrait.
        QTest::newRow("other") << "4:3"
                               << "portrait";
    }
    void ratioFrames() {
        QFETCH(QString, ratio);
        QFETCH(QString, frame);
        QCOMPARE(videoRatioFrame(ratio), frame);
    }

    // The panel.

    void thePanelShowsTheFittedSettingsAndTheCompleteModels() {
        VideoSettingsPanelModel panel;
        // Model 99 becomes 1, which keeps 1:1 but has no 480p and no 7 seconds, so these turn into
        // 720p and the default 10.
        panel.setInputs(videoCatalogue(), videoContext(99, "1:1", "480p", 7), true);
        QCOMPARE(text(panel.selection()), text(selectionOf(10, 1, "1:1", "720p")));
        QVERIFY(panel.canEdit());
        QCOMPARE(panel.triggerText(), QStringLiteral("Seedance Pro"));
        QCOMPARE(panel.triggerLabel(), QStringLiteral("选择视频生成设置"));
        // The rows carry ids as text, the same form that chooseModel takes. Model 3 has no row.
        QCOMPARE(column(panel.models(), "modelId"), (QVariantList{"1", "2", "4"}));
        QCOMPARE(column(panel.models(), "current"), (QVariantList{true, false, false}));
        QCOMPARE(column(panel.models(), "label").first(), QVariant(QStringLiteral("选择Seedance Pro")));
        QCOMPARE(column(panel.models(), "blurb"), (QVariantList{QStringLiteral("更精细可控，画面质量全面提升"),
                                                                QStringLiteral("通用视频生成，适合快速预览"),
                                                                QStringLiteral("多镜头叙事，适合短剧与连贯镜头")}));
        QCOMPARE(column(panel.ratios(), "value"), (QVariantList{"9:16", "16:9", "1:1"}));
        QCOMPARE(column(panel.ratios(), "frame"), (QVariantList{"portrait", "landscape", "square"}));
        QCOMPARE(column(panel.ratios(), "selected"), (QVariantList{false, false, true}));
        // Only the final tile has this flag. It depends on position and is independent of
        // selection, though here both fall on 1:1.
        QCOMPARE(column(panel.ratios(), "last"), (QVariantList{false, false, true}));
        QCOMPARE(column(panel.resolutions(), "selected"), (QVariantList{true, false}));
    }

    void withoutACompleteModelThePanelCannotOpen() {
        WorkbenchModelOptions options = videoCatalogue();
        // Picks by position: index 2 is model 3, the one without durations, so the options are not
        // empty but hold nothing complete.
        options.videoModels = {options.videoModels.at(2)};
        VideoSettingsPanelModel panel;
        int reports = 0;
        panel.setChangeHandler([&](const VideoSettingsSelection&) { ++reports; });
        panel.setInputs(options, videoContext(3, "9:16", "720p", 5), true);
        QVERIFY(!panel.hasModels());
        QVERIFY(!panel.canEdit());
        QCOMPARE(panel.triggerText(), QStringLiteral("暂无可用视频模型"));
        QCOMPARE(panel.triggerLabel(), QStringLiteral("暂无可用视频模型"));
        // The settings are kept as they are.
        QCOMPARE(text(panel.selection()), text(selectionOf(5, 3, "9:16", "720p")));
        QCOMPARE(panel.models()->count(), 0);
        // Even an id and a ratio that the incomplete model has are ignored, and the handler is not
        // called.
        panel.chooseModel(QStringLiteral("3"));
        panel.chooseRatio(QStringLiteral("9:16"));
        QCOMPARE(reports, 0);
    }

    void switchingModelsKeepsWhatTheNewModelLists_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("expected");
        // From 1 at 9:16, 1080p, 5 s.
        QTest::newRow("all listed: kept") << "1"
                                          << "4" << text(selectionOf(5, 4, "9:16", "1080p"));
        // 2 lists none of them and its default is not listed.
        QTest::newRow("none listed: fall back") << "1"
                                                << "2" << text(selectionOf(4, 2, "16:9", "480p"));
        // Choosing the current model changes no value, yet it must still be reported once.
        QTest::newRow("the same model again") << "1"
                                              << "1" << text(selectionOf(5, 1, "9:16", "1080p"));
    }
    void switchingModelsKeepsWhatTheNewModelLists() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, expected);
        VideoSettingsPanelModel panel;
        QList<VideoSettingsSelection> reported;
        // The handler is set before the inputs, so the single report expected below also shows
        // that setInputs does not call it.
        panel.setChangeHandler([&](const VideoSettingsSelection& selection) { reported.append(selection); });
        panel.setInputs(videoCatalogue(), videoContext(from.toLongLong(), "9:16", "1080p", 5), true);
        panel.chooseModel(to);
        QCOMPARE(reported.size(), 1);
        QCOMPARE(text(reported.first()), expected);
        QCOMPARE(text(panel.selection()), expected);
        QCOMPARE(panel.triggerText(), panel.selectedModel()->name);
    }

    void everyTileTapReportsAlsoWhenAlreadySelected() {
        VideoSettingsPanelModel panel;
        QList<VideoSettingsSelection> reported;
        panel.setChangeHandler([&](const VideoSettingsSelection& selection) { reported.append(selection); });
        panel.setInputs(videoCatalogue(), videoContext(1, "9:16", "720p", 5), true);
        panel.chooseRatio(QStringLiteral("16:9"));
        panel.chooseResolution(QStringLiteral("1080p"));
        panel.chooseResolution(QStringLiteral("1080p"));
        // The third tap repeats the second and changes nothing, but it still counts as a report.
        QCOMPARE(reported.size(), 3);
        // Each report holds the whole selection at that moment, so the first one still has the old
        // resolution.
        QCOMPARE(text(reported.at(0)), text(selectionOf(5, 1, "16:9", "720p")));
        QCOMPARE(text(reported.at(2)), text(selectionOf(5, 1, "16:9", "1080p")));
        QCOMPARE(column(panel.ratios(), "selected"), (QVariantList{false, true, false}));
        QCOMPARE(column(panel.resolutions(), "selected"), (QVariantList{false, true}));
    }

    void aDisabledPanelChangesNothing() {
        VideoSettingsPanelModel panel;
        int reports = 0;
        panel.setChangeHandler([&](const VideoSettingsSelection&) { ++reports; });
        panel.setInputs(videoCatalogue(), videoContext(1, "9:16", "720p", 5), false);
        // Having models and being editable are separate: the panel still shows its settings while
        // disabled, and the three choices below must leave them alone.
        QVERIFY(panel.hasModels());
        QVERIFY(!panel.canEdit());
        panel.chooseModel(QStringLiteral("2"));
        panel.chooseRatio(QStringLiteral("16:9"));
        panel.chooseResolution(QStringLiteral("1080p"));
        QCOMPARE(reports, 0);
        QCOMPARE(text(panel.selection()), text(selectionOf(5, 1, "9:16", "720p")));
    }

    void theLocalChoiceLastsUntilTheInputsChangeOrASaveEnds_data() {
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("kept");
        QTest::newRow("same inputs") << "same" << true;
        QTest::newRow("saving starts") << "saving" << true;
        QTest::newRow("disabled") << "disabled" << true;
        QTest::newRow("new settings") << "settings" << false;
        QTest::newRow("new options") << "options" << false;
        QTest::newRow("a save ends") << "saved" << false;
    }
    void theLocalChoiceLastsUntilTheInputsChangeOrASaveEnds() {
        QFETCH(QString, next);
        QFETCH(bool, kept);
        const WorkbenchProjectContext settings = videoContext(1, "9:16", "720p", 5);
        VideoSettingsPanelModel panel;
        // For the row where a save ends, the first inputs are already saving and the next are not.
        // The choice made in between is accepted, so saving does not block editing.
        panel.setInputs(videoCatalogue(), settings, true, next == QLatin1String("saved"));
        panel.chooseRatio(QStringLiteral("16:9"));
        QCOMPARE(panel.selection().videoRatio, QStringLiteral("16:9"));
        WorkbenchModelOptions options = videoCatalogue();
        // Removes model 4, which is not the selected one. Even so, any change in the options drops
        // the local choice.
        if (next == QLatin1String("options"))
            options.videoModels.removeLast();
        // Only the resolution differs, but the local ratio goes as well: new settings replace the
        // whole selection, not single values.
        const WorkbenchProjectContext nextSettings =
            next == QLatin1String("settings") ? videoContext(1, "9:16", "1080p", 5) : settings;
        // Turning editing off or starting a save is not a change of inputs, so in those rows the
        // ratio stays at 16:9.
        panel.setInputs(options, nextSettings, next != QLatin1String("disabled"), next == QLatin1String("saving"));
        QCOMPARE(panel.selection().videoRatio, kept ? QStringLiteral("16:9") : QStringLiteral("9:16"));
        // Row 1 is the 16:9 tile. The rows must follow the selection, or the panel would highlight
        // a ratio that is no longer in force.
        QCOMPARE(column(panel.ratios(), "selected").at(1).toBool(), kept);
    }

    // The sheet.

    void theSheetStartsOnTheSettingsFittedToTheirModel_data() {
        QTest::addColumn<qint64>("modelId");
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<int>("duration");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all listed") << qint64(4) << "4:3"
                                    << "720p" << 10 << text(selectionOf(10, 4, "4:3", "720p"));
        // Model 1 lists neither 4:3 nor 480p, so its first entries are used, and 7 seconds becomes
        // the listed default of 10.
        QTest::newRow("unknown model: the first with its first values")
            << qint64(99) << "4:3"
            << "480p" << 7 << text(selectionOf(10, 1, "9:16", "720p"));
        QTest::newRow("unknown model keeps listed values") << qint64(99) << "1:1"
                                                           << "1080p" << 5 << text(selectionOf(5, 1, "1:1", "1080p"));
        QTest::newRow("unlisted default: the first duration") << qint64(2) << "21:9"
                                                              << "720p" << 5 << text(selectionOf(4, 2, "21:9", "720p"));
        // The sheet offers incomplete models too.
        QTest::newRow("a model without durations") << qint64(3) << "9:16"
                                                   << "720p" << 5 << text(selectionOf(0, 3, "9:16", "720p"));
    }
    void theSheetStartsOnTheSettingsFittedToTheirModel() {
        QFETCH(qint64, modelId);
        QFETCH(QString, ratio);
        QFETCH(QString, resolution);
        QFETCH(int, duration);
        QFETCH(QString, expected);
        ModelSettingsSheetModel sheet(videoCatalogue(), videoContext(modelId, ratio, resolution, duration));
        QCOMPARE(text(sheet.selection()), expected);
        // All four models are offered, against three in the panel.
        QCOMPARE(sheet.modelOptions().size(), 4);
        // Only model 3 blocks confirming, as it has no duration to choose.
        QCOMPARE(sheet.canConfirm(), modelId != 3);
        // Fitting the settings is not a decision: the result stays empty until confirm is called.
        QVERIFY(!sheet.result().has_value());
    }

    void aModelChangeInTheSheetResetsTheOtherThree() {
        // Model 4 lists 9:16 and both resolutions and durations, yet gets its own first values.
        ModelSettingsSheetModel sheet(videoCatalogue(), videoContext(1, "9:16", "720p", 10));
        sheet.chooseModel(4);
        // Model 4 lists 720p, and the panel would have kept it, but the sheet moves to the model's
        // first resolution, 1080p. The 10 seconds likewise become 5.
        QCOMPARE(text(sheet.selection()), text(selectionOf(5, 4, "9:16", "1080p")));
        // The id is given as text here and as a number above; both forms have to find the model.
        sheet.chooseModel(QStringLiteral("2"));
        QCOMPARE(text(sheet.selection()), text(selectionOf(4, 2, "16:9", "480p")));
        sheet.chooseRatio(QStringLiteral("21:9"));
        sheet.chooseResolution(QStringLiteral("720p"));
        sheet.chooseDuration(8);
        // Values the model does not list are refused.
        sheet.chooseRatio(QStringLiteral("9:16"));
        // Model 2 offers 4 and 8 seconds but not 5, so the 8 chosen before stays, as 21:9 does
        // after the refused ratio.
        sheet.chooseDuration(5);
        QCOMPARE(text(sheet.selection()), text(selectionOf(8, 2, "21:9", "720p")));
        sheet.confirm();
        QVERIFY(sheet.result().has_value());
        // The result is the selection as it stood at confirm, with the refused values leaving no
        // trace.
        QCOMPARE(text(*sheet.result()), text(selectionOf(8, 2, "21:9", "720p")));
    }

    void theSheetOffersTheChosenModelsValues() {
        ModelSettingsSheetModel sheet(videoCatalogue(), videoContext(1, "9:16", "720p", 5));
        // Each option is a map with a label for display and a value to hand back when it is
        // chosen.
        const QVariantList durations = sheet.durationOptions();
        QCOMPARE(durations.size(), 2);
        QCOMPARE(durations.at(0).toMap().value(QStringLiteral("label")).toString(), QStringLiteral("5秒"));
        QCOMPARE(durations.at(1).toMap().value(QStringLiteral("label")).toString(), QStringLiteral("10秒"));
        // The value stays a plain number; only the label has the unit attached.
        QCOMPARE(durations.at(1).toMap().value(QStringLiteral("value")).toInt(), 10);
        QCOMPARE(sheet.ratioOptions().size(), 3);
        QCOMPARE(sheet.resolutionOptions().size(), 2);
        QCOMPARE(sheet.modelOptions().at(1).toMap().value(QStringLiteral("label")).toString(),
                 QStringLiteral("墨舟 Mini"));
        QCOMPARE(sheet.modelValue().toLongLong(), 1);
        QCOMPARE(sheet.durationValue().toInt(), 5);
    }

    void anEmptyCatalogueLeavesNothingToConfirm() {
        ModelSettingsSheetModel sheet(WorkbenchModelOptions(), videoContext(1, "9:16", "720p", 5));
        QVERIFY(sheet.modelOptions().isEmpty());
        QVERIFY(sheet.ratioOptions().isEmpty());
        // An invalid variant stands for no model, which keeps it distinct from any real id,
        // including 0.
        QVERIFY(!sheet.modelValue().isValid());
        QVERIFY(!sheet.canConfirm());
        // Confirming while canConfirm is false has to do nothing, so a caller that gets here
        // anyway still finds no result.
        sheet.confirm();
        QVERIFY(!sheet.result().has_value());
    }
};

MZ_TEST(VideoSettingsRulesTest)
#include "VideoSettingsRulesTest.moc"
