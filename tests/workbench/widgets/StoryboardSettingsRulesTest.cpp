// The storyboard settings' rules: the six aspect ratios with their tile frames, a model choice fitted by
// `resolveVideoModelSelection`, and the two video settings selects.
#include "support/TestSupport.h"

#include "core/result/Exceptions.h"
#include "features/workbench/widgets/settings/StoryboardSettingsRules.h"
#include "features/workbench/widgets/settings/StoryboardVideoSettingsControlsModel.h"

using namespace mz;

namespace {

// Checks the rules behind the storyboard settings without any user interface. This builder makes
// model options that differ only in what a rule looks at: ratios, qualities, durations and the
// default duration. The tests pass them to the rule functions directly, or to the controls model
// together with a project draft, and compare the resulting selections. The controls model reports
// a choice through its change handler and goes on showing the draft it was given until the inputs
// are set again.
WorkbenchModelOption storyboardSettingsModel(qint64 id, QStringList ratios, QStringList qualities, QList<int> durations,
                                             std::optional<int> fallback) {
    WorkbenchModelOption model;
    model.modelId = id;
    model.name = QStringLiteral("模型%1").arg(id);
    model.aspectRatios = std::move(ratios);
    model.qualities = std::move(qualities);
    model.durations = std::move(durations);
    model.defaultDuration = fallback;
    return model;
}

} // namespace

// The expected selections are written in the order duration, model id, ratio, quality.
class StoryboardSettingsRulesTest : public QObject {
    Q_OBJECT

private slots:
    void aspectRatios_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QSize>("frame");
        // The index is part of the expectation, since the options have a fixed order. The frames
        // are not true to scale: 9:16 and 3:4 share one, and so do 16:9 and 21:9.
        QTest::newRow("9:16") << 0 << "9:16"
                              << "9:16 竖屏" << QSize(16, 32);
        QTest::newRow("16:9") << 1 << "16:9"
                              << "16:9 宽屏" << QSize(38, 18);
        QTest::newRow("21:9") << 2 << "21:9"
                              << "21:9 电影宽屏" << QSize(38, 18);
        QTest::newRow("4:3") << 3 << "4:3"
                             << "4:3 传统" << QSize(30, 22);
        QTest::newRow("3:4") << 4 << "3:4"
                             << "3:4 竖屏" << QSize(16, 32);
        QTest::newRow("1:1") << 5 << "1:1"
                             << "1:1 方形" << QSize(28, 28);
    }
    void aspectRatios() {
        QFETCH(int, index);
        QFETCH(QString, value);
        QFETCH(QString, label);
        QFETCH(QSize, frame);
        QCOMPARE(aspectRatioOptions().size(), 6);
        QCOMPARE(aspectRatioOptions()[index].value, value);
        QCOMPARE(aspectRatioOptions()[index].label, label);
        // Ids count from one while the list counts from zero, so 9:16 at index 0 has id 1.
        QCOMPARE(aspectRatioOptions()[index].id, index + 1);
        QCOMPARE(aspectRatioTileFrame(value), frame);
        // A ratio outside the list gets the square frame of 1:1.
        QCOMPARE(aspectRatioTileFrame(QStringLiteral("2:1")), QSize(28, 28));
    }

    void modelChoice() {
        const auto both = storyboardSettingsModel(1, {"9:16", "16:9"}, {"720p", "1080p"}, {5, 10}, 10);
        // A ratio the model lists stays; the quality is always the first; the default duration when listed.
        QCOMPARE(resolveVideoModelSelection(both, QStringLiteral("16:9")),
                 (VideoSettingsSelection{10, 1, QStringLiteral("16:9"), QStringLiteral("720p")}));
        // Nothing fits here: 16:9 is not listed, so the first ratio 1:1 is taken, and the default
        // 8 is not among 4 and 6, so the first duration 4 is taken.
        const auto other = storyboardSettingsModel(2, {"1:1"}, {"480p"}, {4, 6}, 8);
        QCOMPARE(resolveVideoModelSelection(other, QStringLiteral("16:9")),
                 (VideoSettingsSelection{4, 2, QStringLiteral("1:1"), QStringLiteral("480p")}));
        // A model without durations cannot be resolved and throws, even though it has a default of
        // 4.
        QVERIFY_THROWS_EXCEPTION(
            StateError,
            resolveVideoModelSelection(storyboardSettingsModel(3, {"1:1"}, {"480p"}, {}, 4), QStringLiteral("1:1")));
    }

    // The selects: a draft naming no usable model shows the first one, an unlisted duration its default; switching
    // models resets the quality; a disabled control reports nothing; no usable model offers nothing.
    void controls() {
        WorkbenchModelOptions options;
        // The unusable model, the one without durations, comes first on purpose of the checks
        // below: taking simply the first entry would give model 3 and not model 1.
        options.videoModels = {storyboardSettingsModel(3, {"1:1"}, {"480p"}, {}, 4),
                               storyboardSettingsModel(1, {"9:16", "16:9"}, {"720p", "1080p"}, {5, 10}, 10),
                               storyboardSettingsModel(2, {"16:9"}, {"720p", "1080p"}, {4, 6}, 8)};
        WorkbenchProjectContext draft;
        // No model has id 99 and model 1 does not list 7 seconds, so both values need a fallback,
        // while the ratio and quality of the draft are valid for model 1.
        draft.videoModelId = 99;
        draft.videoRatio = QStringLiteral("16:9");
        draft.videoResolution = QStringLiteral("1080p");
        draft.videoDuration = 7;
        StoryboardVideoSettingsControlsModel controls;
        QList<VideoSettingsSelection> changes;
        // The handler writes to the local list by reference, so the size of `changes` counts the
        // reports.
        controls.setChangeHandler([&changes](const VideoSettingsSelection& change) { changes.append(change); });
        controls.setInputs(options, draft, true, QStringLiteral("compact"));
        QVERIFY(controls.hasModels());
        QCOMPARE(controls.spacing(), 12.0);
        QCOMPARE(controls.modelLabel(), QStringLiteral("视频模型：模型1"));
        // 7 is not one of 5 and 10, so the default 10 of model 1 is shown.
        QCOMPARE(controls.durationLabel(), QStringLiteral("时长：10秒"));
        // Three models went in and two are offered, because model 3 has no durations.
        QCOMPARE(controls.modelOptions().size(), 2);
        QCOMPARE(controls.durationOptions().size(), 2);
        controls.chooseModel(2);
        // Model 2 has the default 8, which it does not list, so the first duration 4 is reported.
        // The quality goes back to the first one, 720p, although model 2 also lists the draft's
        // 1080p.
        QCOMPARE(changes.last(), (VideoSettingsSelection{4, 2, QStringLiteral("16:9"), QStringLiteral("720p")}));
        controls.chooseDuration(5);
        // The selection is still based on the draft and not on the choice of model 2 just
        // reported: model 1 and 1080p stay, and only the duration changes.
        QCOMPARE(changes.last(), (VideoSettingsSelection{5, 1, QStringLiteral("16:9"), QStringLiteral("1080p")}));
        // A duration the current model does not list is ignored, so the count stays at two.
        controls.chooseDuration(7);
        QCOMPARE(changes.size(), 2);

        // The third argument switches the controls off; both choices that follow are valid ones,
        // so only this can keep them from being reported.
        controls.setInputs(options, draft, false, QStringLiteral("footer"));
        QCOMPARE(controls.spacing(), 22.0);
        controls.chooseModel(2);
        controls.chooseDuration(5);
        QCOMPARE(changes.size(), 2);

        WorkbenchModelOptions bare;
        // Only model 3 is left, and without durations it counts as no model at all.
        bare.videoModels = {options.videoModels[0]};
        controls.setInputs(bare, draft, true, QStringLiteral("footer"));
        QVERIFY(!controls.hasModels());
        QCOMPARE(controls.emptyText(), QStringLiteral("暂无可用视频设置"));
    }
};

MZ_TEST(StoryboardSettingsRulesTest)
#include "StoryboardSettingsRulesTest.moc"
