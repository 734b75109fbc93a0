// The model catalogue reader, the normalisation of settings against it and the selection summaries.
#include "core/result/AppFailure.h"
#include "core/result/JsonValues.h"
#include "features/workbench/core/project/ModelOptionReader.h"
#include "features/workbench/core/project/ProjectContextNormalizer.h"
#include "features/workbench/core/project/ProjectContextSummaries.h"
#include "support/TestSupport.h"

#include <nlohmann/json.hpp>

#include <QTest>

using namespace mz;

namespace {

// The name is padded to show trimming. The lists come in as Json, where a braced list of one value
// such as {8} becomes the array [8], not the number 8.
Json modelOptionsVideo(int id, Json ratios, Json qualities, Json durations, int defaultDuration) {
    return Json{{"modelId", id},
                {"name", " 视频 "},
                {"points", {{"perSecond", 3}}},
                {"aspectRatios", ratios},
                {"qualities", qualities},
                {"durations", durations},
                {"defaultDuration", defaultDuration}};
}

// A catalogue: text 11, 12; image 21; video 31 (9:16, 16:9 / 720p, 1080p / 5, 10) and 32 (16:9 / 1080p / 8).
Json modelOptionsCatalogue() {
    // The values carry the noise the reader has to remove: padded text, a padded points key, and
    // the ratio 1:1 given twice. Braced pairs such as {{"perCall", 1}} become an object, while an
    // object without entries has to be written as Json::object(), because empty braces would give
    // null.
    return Json{
        {"defaults",
         {{"textModelId", 11},
          {"imageModelId", 21},
          {"videoModelId", 31},
          {"videoRatio", " 9:16 "},
          {"videoResolution", "720p"},
          {"videoDuration", 5},
          {"styleId", 4}}},
        {"textModels", Json::array({Json{{"modelId", 11}, {"name", "文本"}, {"points", {{"perCall", 1}}}},
                                    Json{{"modelId", 12}, {"name", "长文本"}, {"points", Json::object()}}})},
        {"imageModels", Json::array({Json{{"modelId", 21},
                                          {"name", "绘图"},
                                          {"points", {{" perImage ", 2}}},
                                          {"aspectRatios", {"1:1", "1:1"}},
                                          {"qualities", {"hd"}}}})},
        {"videoModels", Json::array({modelOptionsVideo(31, {"9:16", "16:9"}, {"720p", "1080p"}, {5, 5, 10}, 5),
                                     modelOptionsVideo(32, {"16:9"}, {"1080p"}, {8}, 8)})},
    };
}

// Reads the catalogue through the real reader, so the normalisation and summary tests work on the
// same trimmed values as the reader test. A malformed catalogue throws from here.
WorkbenchModelOptions options(const Json& data = modelOptionsCatalogue()) {
    return readWorkbenchModelOptions(data);
}

// Gives the message of the refusal. An exception of another type and a successful read both give a
// text that matches no expected message, so either shows up in the comparison instead of passing
// or ending the test run.
QString failureOf(const Json& data) {
    try {
        readWorkbenchModelOptions(data);
    } catch (const InvalidResponseFailure& failure) {
        return failure.message();
    } catch (const std::exception& other) {
        return QStringLiteral("other error: ") + QString::fromUtf8(other.what());
    }
    return QStringLiteral("<read>");
}

// The style comes last here so that it can be left out, although it is the fourth member of the
// settings.
WorkbenchProjectContext context(qint64 text, qint64 image, qint64 videoModel, QString ratio, QString resolution,
                                int duration, std::optional<qint64> style = std::nullopt) {
    // The values are matched by position: the three model ids, then the style, then ratio,
    // resolution and duration.
    return {text, image, videoModel, style, std::move(ratio), std::move(resolution), duration};
}

} // namespace

// Qt Test stores the columns of a data table as meta types, so each type used in addColumn and
// QFETCH needs this declaration, and it has to stand outside every namespace.
Q_DECLARE_METATYPE(mz::Json)
Q_DECLARE_METATYPE(std::optional<mz::WorkbenchProjectContext>)
Q_DECLARE_METATYPE(mz::WorkbenchProjectContext)

class ModelOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void aGoodCatalogueIsReadTrimmedAndWithoutRepeats() {
        const WorkbenchModelOptions read = options();
        QCOMPARE(read.defaults.videoRatio, QStringLiteral("9:16"));
        QCOMPARE(read.defaults.styleId, std::optional<qint64>(4));
        // The catalogue lists 5, 5, 10: the repeat goes and the order stays.
        QCOMPARE(read.videoModels.at(0).durations, (QList<int>{5, 10}));
        QCOMPARE(read.videoModels.at(0).name, QStringLiteral("视频"));
        QCOMPARE(read.imageModels.at(0).aspectRatios, QStringList{QStringLiteral("1:1")});
        QCOMPARE(read.imageModels.at(0).points.value(QStringLiteral("perImage")), 2);
        // The text models have no ratio and no duration fields at all, and they are still read,
        // with an empty list and no default. A video model without its qualities is refused.
        QVERIFY(read.textModels.at(0).aspectRatios.isEmpty());
        QVERIFY(!read.textModels.at(0).defaultDuration);
    }

    void malformedCataloguesAreRefused_data() {
        QTest::addColumn<Json>("data");
        QTest::addColumn<QString>("message");
        const QString v0 = QStringLiteral("workbench model options videoModels[0]");
        // Builds a new catalogue for each row and applies one change to it, so no row sees the
        // damage of another and each message can be traced to a single cause.
        auto with = [](const std::function<void(Json&)>& change) {
            Json data = modelOptionsCatalogue();
            change(data);
            return data;
        };
        QTest::newRow("defaults missing")
            << with([](Json& d) { d.erase("defaults"); })
            << QStringLiteral("workbench model options returned invalid object field defaults");
        QTest::newRow("family not a list")
            << with([](Json& d) { d["imageModels"] = "x"; })
            << QStringLiteral("workbench model options returned invalid list field imageModels");
        QTest::newRow("entry not an object")
            << with([](Json& d) { d["textModels"][1] = 3; })
            << QStringLiteral("workbench model options textModels[1] returned invalid object field value");
        QTest::newRow("durations not a list") << with([](Json& d) { d["videoModels"][0]["durations"] = 5; })
                                              << v0 + QStringLiteral(" returned invalid list field durations");
        // One bad entry is enough for a refusal: the good 5 beside the 0 does not save the list.
        QTest::newRow("duration zero") << with([](Json& d) {
            d["videoModels"][0]["durations"] = {5, 0};
        }) << v0 + QStringLiteral(" durations returned an invalid value");
        // Json keeps 5.0 as a floating-point number, and that is refused although its value is
        // whole.
        QTest::newRow("duration real") << with([](Json& d) { d["videoModels"][0]["durations"] = {5.0}; })
                                       << v0 + QStringLiteral(" durations returned an invalid value");
        QTest::newRow("durations empty") << with([](Json& d) { d["videoModels"][0]["durations"] = Json::array(); })
                                         << v0 + QStringLiteral(" durations returned no supported value");
        // The check is made within one model: 8 is a duration of model 32, but model 31 offers
        // only 5 and 10.
        QTest::newRow("defaultDuration outside")
            << with([](Json& d) { d["videoModels"][0]["defaultDuration"] = 8; })
            << v0 + QStringLiteral(" returned a defaultDuration outside durations");
        QTest::newRow("modelId zero") << with([](Json& d) {
            d["textModels"][0]["modelId"] = 0;
        }) << QStringLiteral("workbench model options textModels[0] returned invalid positive integer field modelId");
        QTest::newRow("blank name") << with([](Json& d) {
            d["imageModels"][0]["name"] = "  ";
        }) << QStringLiteral("workbench model options imageModels[0] returned blank field name");
        QTest::newRow("negative points") << with([](Json& d) {
            d["textModels"][0]["points"]["perCall"] = -1;
        }) << QStringLiteral("workbench model options textModels[0] returned invalid points");
        // The key is a single space, so nothing is left of it once it is trimmed.
        QTest::newRow("blank points key") << with([](Json& d) {
            d["textModels"][0]["points"] = {{" ", 1}};
        }) << QStringLiteral("workbench model options textModels[0] returned invalid points");
        QTest::newRow("blank ratio") << with([](Json& d) {
            d["imageModels"][0]["aspectRatios"] = {"1:1", " "};
        }) << QStringLiteral("workbench model options imageModels[0] aspectRatios returned an invalid value");
        // A missing list gives the same message as a list with a bad entry, not the one for a
        // field that is no list, as durations has it.
        QTest::newRow("qualities missing")
            << with([](Json& d) { d["videoModels"][1].erase("qualities"); })
            << QStringLiteral("workbench model options videoModels[1] qualities returned an invalid value");
        QTest::newRow("empty family") << with([](Json& d) {
            d["textModels"] = Json::array();
        }) << QStringLiteral("workbench model options returned an empty required model family");
        // Model 31 loses its ratios and model 32 its qualities. Each still has one of the two
        // lists, but no model has both, and at least one such model is required.
        QTest::newRow("no video model with ratio and quality") << with([](Json& d) {
            d["videoModels"][0]["aspectRatios"] = Json::array();
            d["videoModels"][1]["qualities"] = Json::array();
        }) << QStringLiteral("workbench model options returned no video model with ratios and qualities");
        QTest::newRow("blank default ratio")
            << with([](Json& d) { d["defaults"]["videoRatio"] = ""; })
            << QStringLiteral("workbench model options defaults returned blank field videoRatio");
        QTest::newRow("default duration zero")
            << with([](Json& d) { d["defaults"]["videoDuration"] = 0; })
            << QStringLiteral("workbench model options defaults returned invalid positive integer field videoDuration");
        // A style may be missing, but if it is there it has to be a number: the text "4" is not
        // converted.
        QTest::newRow("default style text")
            << with([](Json& d) { d["defaults"]["styleId"] = "4"; })
            << QStringLiteral(
                   "workbench model options defaults returned invalid optional positive integer field styleId");
    }
    void malformedCataloguesAreRefused() {
        QFETCH(Json, data);
        QFETCH(QString, message);
        QCOMPARE(failureOf(data), message);
    }

    void aVideoModelWithoutRatiosOrQualitiesIsReadButNeverChosen() {
        Json data = modelOptionsCatalogue();
        // Model 32 still offers a ratio and a quality, so the catalogue as a whole stays readable.
        data["videoModels"][0]["aspectRatios"] = Json::array();
        const WorkbenchModelOptions read = options(data);
        QVERIFY(!read.videoModels.at(0).offersRatioAndQuality());
        // The default and the current model 31 offer no ratio: the next model that offers both is taken.
        QCOMPARE(normalizeProjectContext(read, std::nullopt), context(11, 21, 32, "16:9", "1080p", 8, 4));
        // Only the video part moves to model 32 with its 16:9, 1080p and 8. Text model 12 is still
        // offered and stays, and the missing style becomes the default 4.
        QCOMPARE(normalizeProjectContext(read, context(12, 21, 31, "9:16", "720p", 5)),
                 context(12, 21, 32, "16:9", "1080p", 8, 4));
    }

    void settingsAreNormalisedAgainstTheCatalogue_data() {
        QTest::addColumn<Json>("data");
        QTest::addColumn<std::optional<WorkbenchProjectContext>>("current");
        QTest::addColumn<WorkbenchProjectContext>("expected");
        // The rows need a value of exactly the column's type. A bare std::nullopt has a type of
        // its own and would not fit the column, and for the same reason the other rows wrap their
        // context in std::optional.
        const std::optional<WorkbenchProjectContext> none;
        // The default model 31 is offered, but it has neither 4:3 nor 4k nor a duration of 7, so
        // its own 9:16, 720p and 5 have to take their place.
        Json defaultsNotOffered = modelOptionsCatalogue();
        defaultsNotOffered["defaults"]["videoRatio"] = "4:3";
        defaultsNotOffered["defaults"]["videoResolution"] = "4k";
        defaultsNotOffered["defaults"]["videoDuration"] = 7;
        // Neither 99 nor 98 occurs in its family, so the defaults name models that cannot be
        // chosen and the first one offered is taken.
        Json defaultVideoGone = modelOptionsCatalogue();
        defaultVideoGone["defaults"]["videoModelId"] = 99;
        defaultVideoGone["defaults"]["textModelId"] = 98;
        Json noDefaultStyle = modelOptionsCatalogue();
        noDefaultStyle["defaults"].erase("styleId");

        QTest::newRow("no settings: the defaults")
            << modelOptionsCatalogue() << none << context(11, 21, 31, "9:16", "720p", 5, 4);
        QTest::newRow("no settings, defaults the model does not offer")
            << defaultsNotOffered << none << context(11, 21, 31, "9:16", "720p", 5, 4);
        QTest::newRow("no settings, default video model not offered")
            << defaultVideoGone << none << context(11, 21, 31, "9:16", "720p", 5, 4);
        // Every value that has an alternative differs from the default, so a normaliser that
        // simply returned the defaults would fail here. Style 7 is kept too, although the
        // catalogue names only style 4.
        QTest::newRow("offered settings kept")
            << modelOptionsCatalogue() << std::optional(context(12, 21, 31, "16:9", "1080p", 10, 7))
            << context(12, 21, 31, "16:9", "1080p", 10, 7);
        // Model 32 offers only 16:9. The ratio alone is replaced, while 1080p, 8 and the style
        // stay.
        QTest::newRow("a ratio the model lacks")
            << modelOptionsCatalogue() << std::optional(context(11, 21, 32, "9:16", "1080p", 8, 7))
            << context(11, 21, 32, "16:9", "1080p", 8, 7);
        // Model 32 has the duration 8, the chosen model 31 does not, so it falls back to 5. Ratio
        // and resolution are not touched.
        QTest::newRow("a duration the model lacks")
            << modelOptionsCatalogue() << std::optional(context(11, 21, 31, "9:16", "720p", 8, 7))
            << context(11, 21, 31, "9:16", "720p", 5, 7);
        // Model 31 does offer 16:9, 1080p and 10, yet they are dropped: once the model is
        // replaced, the new one starts with the default settings instead of those chosen for the
        // old model. The style does not depend on the model and stays 7.
        QTest::newRow("video model gone: the default with its settings")
            << modelOptionsCatalogue() << std::optional(context(11, 21, 77, "16:9", "1080p", 10, 7))
            << context(11, 21, 31, "9:16", "720p", 5, 7);
        // Both the current model 77 and the default 99 are gone, so the first video model, 31, is
        // used with 9:16, 720p and 5.
        QTest::newRow("video model gone and no default: the first model's first settings")
            << defaultVideoGone << std::optional(context(11, 21, 77, "16:9", "1080p", 10, 7))
            << context(11, 21, 31, "9:16", "720p", 5, 7);
        // Text model 55 and the default 98 are both missing, so 11 is taken. The video settings
        // are all offered and stay as they are.
        QTest::newRow("text model gone, default gone: the first")
            << defaultVideoGone << std::optional(context(55, 21, 31, "9:16", "720p", 5, 7))
            << context(11, 21, 31, "9:16", "720p", 5, 7);
        QTest::newRow("no style: the default style")
            << modelOptionsCatalogue() << std::optional(context(11, 21, 31, "9:16", "720p", 5))
            << context(11, 21, 31, "9:16", "720p", 5, 4);
        // Having no style is a valid result: with no default to take, the field stays empty and no
        // value is made up.
        QTest::newRow("no style and no default style")
            << noDefaultStyle << std::optional(context(11, 21, 31, "9:16", "720p", 5))
            << context(11, 21, 31, "9:16", "720p", 5);
    }
    void settingsAreNormalisedAgainstTheCatalogue() {
        QFETCH(Json, data);
        QFETCH(std::optional<WorkbenchProjectContext>, current);
        QFETCH(WorkbenchProjectContext, expected);
        QCOMPARE(normalizeProjectContext(options(data), current), expected);
    }

    // A fresh state has no project settings. Each label then gives its own placeholder, even with
    // a catalogue at hand, and the duration is 0.
    void summariesWithoutSettings() {
        const WorkbenchState state;
        QCOMPARE(projectContextSummaries::imageModelLabel(state, options()), QStringLiteral("未选择模型"));
        QCOMPARE(projectContextSummaries::videoModelLabel(state, options()), QStringLiteral("未选择视频模型"));
        QCOMPARE(projectContextSummaries::ratioLabel(state), QStringLiteral("未选择比例"));
        QCOMPARE(projectContextSummaries::resolutionLabel(state), QStringLiteral("未选择清晰度"));
        QCOMPARE(projectContextSummaries::styleLabel(state), QStringLiteral("未选择风格"));
        QCOMPARE(projectContextSummaries::scriptStyleLabel(state), QStringLiteral("未选择"));
        QCOMPARE(projectContextSummaries::videoDuration(state), 0);
    }

    void summariesWithSettings() {
        WorkbenchState state;
        state.projectContext = context(11, 21, 32, "16:9", "1080p", 8, 9);
        QCOMPARE(projectContextSummaries::imageModelLabel(state, options()), QStringLiteral("绘图"));
        // Without a catalogue there is no name to look up, so the label is built from the model
        // id.
        QCOMPARE(projectContextSummaries::imageModelLabel(state, std::nullopt), QStringLiteral("模型 21"));
        QCOMPARE(projectContextSummaries::videoModelLabel(state, options()), QStringLiteral("视频 · 16:9 · 1080p"));
        QCOMPARE(projectContextSummaries::ratioLabel(state), QStringLiteral("16:9"));
        // No known style has the id 9 yet, so the label shows the number, while the script's label
        // only says that something is chosen.
        QCOMPARE(projectContextSummaries::styleLabel(state), QStringLiteral("风格 9"));
        QCOMPARE(projectContextSummaries::scriptStyleLabel(state), QStringLiteral("已选择"));
        // The settings hold the style as the number 9 and the style list holds its id as text. The
        // two have to be matched for the name to appear.
        state.customStyles = {SelectedStyle{QStringLiteral("9"), QStringLiteral("水墨"), {}, {}}};
        QCOMPARE(projectContextSummaries::styleLabel(state), QStringLiteral("水墨"));
        // The selected style has the same id as the custom one but another name, which shows that
        // the selected style wins. The script's label now gives that name too.
        state.selectedStyle = SelectedStyle{QStringLiteral("9"), QStringLiteral("选中"), {}, {}};
        QCOMPARE(projectContextSummaries::styleLabel(state), QStringLiteral("选中"));
        QCOMPARE(projectContextSummaries::scriptStyleLabel(state), QStringLiteral("选中"));
        QCOMPARE(projectContextSummaries::videoDuration(state), 8);
    }
};

MZ_TEST(ModelOptionsTest)
#include "ModelOptionsTest.moc"
