// The style replies as the readers take them (every failure text), the gallery sections built from a catalog, and
// the create body's checks.
#include "support/TestSupport.h"

#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "features/workbench/assets/styles/WorkbenchStyleApi.h"
#include "features/workbench/assets/styles/WorkbenchStyleReaders.h"

#include <nlohmann/json.hpp>

using namespace mz;
using Json = nlohmann::ordered_json;

namespace {

// A preset with a null image URL. The long helper names matter: a unit built from several test
// files shares one unnamed namespace, where short names could clash.
Json styleCatalogPreset(qint64 id, qint64 categoryId, const char* name = "水墨") {
    return Json{{"kind", "preset"},
                {"styleId", id},
                {"name", name},
                {"prompt", "p"},
                {"categoryId", categoryId},
                {"referenceImageUrl", nullptr}};
}

// The generated image URL is two spaces on purpose: the tests below expect it to read as absent,
// while the reference URL beside it is kept.
Json styleCatalogCustom(qint64 id) {
    return Json{{"kind", "custom"},
                {"styleId", id},
                {"name", "我的"},
                {"prompt", "q"},
                {"referenceImageUrl", "https://r/1.png"},
                {"generatedImageUrl", "  "},
                {"taskStatus", "none"},
                {"createdAt", 1},
                {"updatedAt", 2}};
}

// A valid reply in the flat form, with presets and custom styles in two top-level lists and no
// categories. The tests change one part of a fresh copy, so a failure can be traced to that part.
Json styleCatalogBase() {
    return Json{{"presets", Json::array({styleCatalogPreset(1, 4)})},
                {"customStyles", Json::array({styleCatalogCustom(9)})},
                {"limit", Json{{"max", 5}, {"used", 1}}},
                {"imageModelOptions",
                 Json::array({Json{{"imageModelId", 1}, {"name", "m"}, {"unitPoints", 5}, {"isDefault", true}}})}};
}

Json styleCatalogCategory(qint64 id, const char* name, qint64 sort, Json styles) {
    return Json{{"categoryId", id}, {"categoryName", name}, {"isDefault", false}, {"sort", sort}, {"styles", styles}};
}

// Turns the outcome of a read into text: the failure's message, or "nothing" when the read
// succeeds. Only InvalidResponseFailure is caught, so an exception of another type leaves the
// helper and is not mistaken for an expected message.
QString styleCatalogFailure(const std::function<void()>& read) {
    try {
        read();
    } catch (const InvalidResponseFailure& failure) {
        return failure.message();
    }
    return QStringLiteral("nothing");
}

QList<qint64> styleCatalogIds(const QList<StyleCategory>& sections) {
    QList<qint64> ids;
    for (const StyleCategory& section : sections)
        ids << section.id;
    return ids;
}

} // namespace

// Each slot with a _data partner runs once per row of it, and QFETCH picks the row's values by
// column name. The types of the fetched variables must therefore match those of the columns.
class StyleCatalogTest : public QObject {
    Q_OBJECT

private slots:
    // Each broken rule gives its own message; the patch is applied to a valid flat catalog.
    void everyReaderMessage_data() {
        QTest::addColumn<QString>("patch");
        QTest::addColumn<QString>("message");
        const QString c = QStringLiteral("workbench user styles");
        // The null removes the key when the patch is merged, so this row tests an absent limit.
        QTest::newRow("limit missing") << R"({"limit": null})" << c + " returned invalid object field limit";
        QTest::newRow("limit max 0") << R"({"limit": {"max": 0, "used": 0}})"
                                     << c + " limit returned invalid positive integer field max";
        // A max of 1 passes its own check, which leaves used as the only broken field. The two
        // bounds differ: max must be at least 1, used may be 0.
        QTest::newRow("limit used -1") << R"({"limit": {"max": 1, "used": -1}})"
                                       << c + " limit returned invalid non-negative used";
        QTest::newRow("models missing") << R"({"imageModelOptions": null})"
                                        << c + " returned invalid list field imageModelOptions";
        // Two defaults and no default give the same message, since a list with options needs
        // exactly one. An empty list is outside this rule, as theFlatForm shows.
        QTest::newRow("two defaults")
            << R"({"imageModelOptions": [{"imageModelId": 1, "name": "a", "unitPoints": 1, "isDefault": true},
                                        {"imageModelId": 2, "name": "b", "unitPoints": 1, "isDefault": true}]})"
            << c + " returned an invalid default image model list";
        QTest::newRow("no default")
            << R"({"imageModelOptions": [{"imageModelId": 1, "name": "a", "unitPoints": 1, "isDefault": false}]})"
            << c + " returned an invalid default image model list";
        QTest::newRow("model blank name")
            << R"({"imageModelOptions": [{"imageModelId": 1, "name": " ", "unitPoints": 1, "isDefault": true}]})"
            << c + " imageModelOptions[0] returned blank name";
        // The text "true" is not converted to a boolean; the field must hold a JSON boolean.
        QTest::newRow("model bool as text")
            << R"({"imageModelOptions": [{"imageModelId": 1, "name": "a", "unitPoints": 1, "isDefault": "true"}]})"
            << c + " imageModelOptions[0] returned invalid boolean isDefault";
        QTest::newRow("preset not an object")
            << R"({"presets": [3]})" << c + " presets[0] returned invalid object field value";
        // The styleId and name are missing too, yet the message is about kind, so kind has to be
        // checked before the other fields.
        QTest::newRow("preset of kind custom")
            << R"({"presets": [{"kind": "custom"}]})" << c + " presets[0] returned unexpected kind custom";
        QTest::newRow("custom status done")
            << R"({"customStyles": [{"kind": "custom", "styleId": 9, "name": "n", "prompt": "", "taskStatus": "done",
                                     "createdAt": 1, "updatedAt": 1}]})"
            << c + " customStyles[0] returned unsupported taskStatus done";
        // A status that is not a string is "invalid", while the row above has a string outside the
        // known values, which is "unsupported" and quoted in the message.
        QTest::newRow("custom status number")
            << R"({"customStyles": [{"kind": "custom", "styleId": 9, "name": "n", "prompt": "", "taskStatus": 1,
                                     "createdAt": 1, "updatedAt": 1}]})"
            << c + " customStyles[0] returned invalid taskStatus";
        QTest::newRow("reference url as number")
            << R"({"presets": [{"kind": "preset", "styleId": 1, "name": "n", "prompt": "", "categoryId": 1,
                                "referenceImageUrl": 5}]})"
            << c + " presets[0] returned invalid referenceImageUrl";
        QTest::newRow("category styles missing")
            << R"({"categories": [{"categoryId": 1}]})" << c + " categories[0] returned invalid list field styles";
        // The category has no id or name either, but the message points at its first style. The
        // styles are thus read before the category's own fields, and the path in the message names
        // both list positions.
        QTest::newRow("category style kind missing")
            << R"({"categories": [{"styles": [{}]}]})"
            << c + " categories[0] styles[0] returned invalid string field kind";
        QTest::newRow("category style kind other") << R"({"categories": [{"styles": [{"kind": "shared"}]}]})"
                                                   << c + " categories[0] styles[0] returned unsupported kind shared";
        QTest::newRow("category blank name")
            << R"({"categories": [{"styles": [], "categoryId": 1, "categoryName": "  ", "isDefault": true, "sort": 0}]})"
            << c + " categories[0] returned blank categoryName";
        QTest::newRow("category sort -1")
            << R"({"categories": [{"styles": [], "categoryId": 1, "categoryName": "a", "isDefault": true, "sort": -1}]})"
            << c + " categories[0] returned invalid non-negative sort";
        // The name is missing here as well; the id is reported because it is checked first.
        QTest::newRow("category id 0") << R"({"categories": [{"styles": [], "categoryId": 0}]})"
                                       << c + " categories[0] returned invalid positive integer field categoryId";
        QTest::newRow("preset category presets missing")
            << R"({"presetCategories": [{}]})" << c + " presetCategories[0] returned invalid list field presets";
        // The kind is right, so the reader gets as far as the id, where 0 is refused because ids
        // start at 1.
        QTest::newRow("preset category preset bad")
            << R"({"presetCategories": [{"presets": [{"kind": "preset", "styleId": 0}]}]})"
            << c + " presetCategories[0] presets[0] returned invalid positive integer field styleId";
    }
    void everyReaderMessage() {
        QFETCH(QString, patch);
        QFETCH(QString, message);
        Json data = styleCatalogBase();
        // Objects merge key by key, but an array replaces the old one whole. With {"presets": [3]}
        // the number 3 is the only preset left, while limit and the models stay valid and cannot
        // fail first.
        data.merge_patch(Json::parse(patch.toStdString()));
        // merge_patch drops nulls: a null stands for a missing key.
        QCOMPARE(styleCatalogFailure([&] { parseWorkbenchStyleCatalog(data); }), message);
    }

    void createAndDeleteReplies_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("message");
        // The valid custom style as JSON text, put in place of %1 in the rows below so that only
        // the part under test differs.
        const QString custom = QString::fromStdString(styleCatalogCustom(9).dump());
        // A null referenceTask is accepted: a style can be created without a task that draws its
        // image.
        QTest::newRow("created") << "create" << QStringLiteral(R"({"style": %1, "referenceTask": null})").arg(custom)
                                 << "nothing";
        // The taskId and taskStatus are absent, so this row also fixes that the task type is
        // checked before them.
        QTest::newRow("task type") << "create"
                                   << QStringLiteral(R"({"style": %1, "referenceTask": {"taskType": "x"}})").arg(custom)
                                   << "workbench user style create returned unsupported reference task type x";
        // Type and id are valid here, which leaves the status as the only cause: a creation reply
        // may not carry a task that has already succeeded.
        QTest::newRow("task succeeded")
            << "create"
            << QStringLiteral(R"({"style": %1, "referenceTask": {"taskType": "style_reference_generation",
                                  "taskId": 3, "taskStatus": "succeeded"}})")
                   .arg(custom)
            << "workbench user style create referenceTask returned unexpected taskStatus succeeded";
        QTest::newRow("style of kind preset") << "create"
                                              << R"({"style": {"kind": "preset"}})"
                                              << "workbench user style create style returned unexpected kind preset";
        QTest::newRow("deleted") << "delete"
                                 << R"({"deleted": true, "styleId": 4})"
                                 << "nothing";
        // Only the JSON boolean true confirms a deletion. The value false and the text "true" in
        // the next row end in the same message.
        QTest::newRow("deleted false") << "delete"
                                       << R"({"deleted": false, "styleId": 4})"
                                       << "workbench user style delete did not confirm deletion";
        QTest::newRow("deleted as text") << "delete"
                                         << R"({"deleted": "true", "styleId": 4})"
                                         << "workbench user style delete did not confirm deletion";
    }
    void createAndDeleteReplies() {
        QFETCH(QString, which);
        QFETCH(QString, reply);
        QFETCH(QString, message);
        const Json data = Json::parse(reply.toStdString());
        // In rows that expect a failure the parser throws before the inner comparisons run. If an
        // inner QCOMPARE fails, it leaves only the lambda; Qt Test has recorded the failure by
        // then, and the outer comparison still runs.
        QCOMPARE(styleCatalogFailure([&] {
                     if (which == QLatin1String("create")) {
                         const WorkbenchStyleCreation creation = parseStyleCreation(data);
                         // The reply holds two spaces for this URL, and a blank URL has to come
                         // out as no value rather than as text.
                         QCOMPARE(creation.style.generatedImageUrl, std::optional<QString>());
                         QCOMPARE(creation.style.referenceImageUrl, std::optional<QString>("https://r/1.png"));
                     } else {
                         QCOMPARE(parseStyleDeletion(data).styleId, 4);
                     }
                 }),
                 message);
    }

    // Sorted by sort, ties by id; a category named "自定义" takes the custom styles and no second custom section.
    void sectionOrderAndTheCustomRules_data() {
        QTest::addColumn<QString>("categories");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<QList<int>>("itemCounts");
        // Categories 7 and 3 share sort 1, so the lower id goes first, and 9 with sort 2 follows.
        // The closing 0 is the id of the custom section added at the end.
        QTest::newRow("sort then id") << R"([[9, "a", 2], [7, "b", 1], [3, "c", 1]])" << QList<qint64>{3, 7, 9, 0}
                                      << QList<int>{1, 1, 1, 1};
        // Category 5 already has the custom title, so no section with id 0 is added. It keeps its
        // place by sort, after category 2.
        QTest::newRow("a custom category")
            << R"([[5, "自定义", 3], [2, "b", 1]])" << QList<qint64>{2, 5} << QList<int>{1, 1};
    }
    void sectionOrderAndTheCustomRules() {
        QFETCH(QString, categories);
        QFETCH(QList<qint64>, ids);
        QFETCH(QList<int>, itemCounts);
        Json data = styleCatalogBase();
        // Without the flat presets, the preset sections can come only from the categories filled
        // in below.
        data.erase("presets");
        data["categories"] = Json::array();
        qint64 presetId = 100;
        for (const Json& row : Json::parse(categories.toStdString())) {
            const qint64 id = row[0].get<qint64>();
            // A braced list is evaluated left to right, so the first row gets preset 100 and
            // custom style 101, the second 102 and 103. Each category mixes both kinds, which
            // makes the builder separate them.
            data["categories"].push_back(styleCatalogCategory(
                id, row[1].get<std::string>().c_str(), row[2].get<qint64>(),
                Json::array({styleCatalogPreset(presetId++, id), styleCatalogCustom(presetId++)})));
        }
        const WorkbenchStyleCatalog catalog = parseWorkbenchStyleCatalog(data);
        // One custom style per category and no more: the base still lists style 9 under
        // customStyles, and it would make the count one too high if it were added to those found
        // in the categories.
        QCOMPARE(catalog.customStyles.size(), catalog.categories.size());
        const QList<StyleCategory> sections = buildStyleGallerySections(catalog);
        // A mismatch ends the test here. Past this line there is one section per expected id, so
        // the loop below can index itemCounts safely by section.
        QCOMPARE(styleCatalogIds(sections), ids);
        QList<int> counts;
        // The -1 marks the custom section, whose size is checked against the catalog and not
        // against the row's itemCounts entry.
        for (const StyleCategory& section : sections)
            counts << (section.title == customStyleCategoryName ? -1 : int(section.items.size()));
        for (int i = 0; i < counts.size(); ++i) {
            if (counts[i] == -1) {
                QCOMPARE(sections[i].items.size(), catalog.customStyles.size());
                QVERIFY(sections[i].items.first().isCustom);
                // Positions count from 0 through the whole section: with three custom styles the
                // last one has position 2.
                QCOMPARE(sections[i].items.last().position, int(catalog.customStyles.size()) - 1);
            } else {
                // The category was sent with two styles and shows one, because its custom style
                // has moved to the custom section.
                QCOMPARE(counts[i], itemCounts[i]);
                QVERIFY(!sections[i].items.first().isCustom);
            }
        }
    }

    void theFlatForm() {
        Json data = styleCatalogBase();
        const QList<StyleCategory> sections = buildStyleGallerySections(parseWorkbenchStyleCatalog(data));
        QCOMPARE(sections.size(), 2);
        // With no categories in the reply, the section takes its id 4 from the preset's
        // categoryId. The preset's null image URL becomes an empty string, and it has no task
        // status.
        QCOMPARE(sections[0], (StyleCategory{4,
                                             QStringLiteral("常用"),
                                             1,
                                             true,
                                             {VisualStyle{1, QStringLiteral("水墨"), QString(), QStringLiteral("p"), 0,
                                                          std::nullopt, false}}}));
        QCOMPARE(sections[1].id, 0);
        // The high order keeps the custom section behind the preset section, which has order 1
        // here.
        QCOMPARE(sections[1].order, 1000);
        QVERIFY(!sections[1].isDefault);
        // The generated URL is blank, so the style shows its reference image.
        QCOMPARE(sections[1].items.first().imageUrl, QStringLiteral("https://r/1.png"));
        QCOMPARE(sections[1].items.first().taskStatus, std::optional<QString>("none"));
        // The selection carries the style's id as text and the title of the section it was picked
        // from.
        QCOMPARE(selectedStyleOf(sections[1], sections[1].items.first()),
                 (SelectedStyle{"9", "我的", "自定义", "https://r/1.png"}));
        // With no presets left, the custom section is the only one and becomes the default, which
        // it was not above.
        data["presets"] = Json::array();
        data["imageModelOptions"] = Json::array();
        const QList<StyleCategory> alone = buildStyleGallerySections(parseWorkbenchStyleCatalog(data));
        QCOMPARE(alone.size(), 1);
        QVERIFY(alone[0].isDefault);
    }

    void createBodyChecks_data() {
        QTest::addColumn<bool>("generate");
        QTest::addColumn<QString>("token");
        QTest::addColumn<qint64>("model");
        QTest::addColumn<QString>("outcome");
        // With generation off, the body leaves out the model, the token and the mutation id,
        // although the input does hold a mutation id.
        QTest::newRow("plain") << false << QString() << qint64(0)
                               << R"({"name":"n","prompt":"p","referenceImageUrl":"u","generateReferenceImage":false})";
        // The token " t " is sent trimmed as "t". The expected text also fixes the order of the
        // keys, since whole bodies are compared as strings.
        QTest::newRow("generating")
            << true << " t " << qint64(2)
            << R"({"name":"n","prompt":"p","referenceImageUrl":"u","generateReferenceImage":true,)"
               R"("imageModelId":2,"pointQuoteToken":"t","clientMutationId":"m"})";
        // Two spaces count as no token. The model is valid, so the token is the only reason for
        // the refusal.
        QTest::newRow("no token") << true << "  " << qint64(2)
                                  << "generateReferenceImage requires pointQuoteToken and clientMutationId";
        QTest::newRow("model 0") << true << "t" << qint64(0) << "imageModelId: must be positive";
    }
    void createBodyChecks() {
        QFETCH(bool, generate);
        QFETCH(QString, token);
        QFETCH(qint64, model);
        QFETCH(QString, outcome);
        WorkbenchStyleCreateInput input;
        // The name, prompt and URL are padded in different places, and each row that yields a body
        // expects them trimmed.
        input.name = QStringLiteral(" n ");
        input.prompt = QStringLiteral("p ");
        input.referenceImageUrl = QStringLiteral(" u");
        input.generateReferenceImage = generate;
        input.pointQuoteToken = token;
        input.clientMutationId = QStringLiteral("m");
        // Otherwise the model keeps the value a new input has, as for a caller that never chose
        // one.
        if (generate)
            input.imageModelId = model;
        QString text;
        try {
            text = QString::fromStdString(WorkbenchStyleApi::createBody(input).dump());
        } catch (const ArgumentError& error) {
            // An error tied to one argument is written with its name in front, as in
            // "imageModelId: must be positive"; the token error has no name and stands alone.
            text = error.name().isEmpty() ? error.message() : error.name() + QStringLiteral(": ") + error.message();
        }
        QCOMPARE(text, outcome);
        // The second part runs for every row, including those with a bad token or model. The same
        // message is expected each time, so the name has to be checked before either of them.
        input.name = QStringLiteral("  ");
        try {
            WorkbenchStyleApi::createBody(input);
            QFAIL("a blank name passed");
        } catch (const ArgumentError& error) {
            QCOMPARE(error.message(), QStringLiteral("name and prompt must not be blank"));
        }
    }
};

// Defines a static object whose constructor registers the class by name; the test object itself is
// made only when the stored factory is called.
MZ_TEST(StyleCatalogTest)
#include "StyleCatalogTest.moc"
