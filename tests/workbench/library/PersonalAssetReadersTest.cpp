#include "support/TestSupport.h"

#include "core/result/AppFailure.h"
#include "features/workbench/library/data/PersonalAssetRemoteDataSource.h"
#include "features/workbench/library/model/PersonalAssets.h"

#include <nlohmann/json.hpp>

using namespace mz;

namespace {

Json item(const char* kind) {
    return Json{{"sourceAssetId", 7}, {"sourceRevision", 2},    {"kind", kind},
                {"name", "  Lin  "},  {"description", nullptr}, {"imageUrl", "https://img/7.png"}};
}

} // namespace

class PersonalAssetReadersTest : public QObject {
    Q_OBJECT

private slots:
    void wireTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("known");
        QTest::addColumn<AssetLibraryAssetType>("type");
        QTest::newRow("person") << "person" << true << AssetLibraryAssetType::character;
        QTest::newRow("scene") << "scene" << true << AssetLibraryAssetType::scene;
        QTest::newRow("prop") << "prop" << true << AssetLibraryAssetType::prop;
        QTest::newRow("character is not a wire text") << "character" << false << AssetLibraryAssetType::character;
        QTest::newRow("case matters") << "Person" << false << AssetLibraryAssetType::character;
    }

    void wireTexts() {
        QFETCH(QString, text);
        QFETCH(bool, known);
        QFETCH(AssetLibraryAssetType, type);
        const std::optional<AssetLibraryAssetType> read = assetLibraryTypeFromWireText(text);
        QCOMPARE(read.has_value(), known);
        if (known) {
            QCOMPARE(*read, type);
            QCOMPARE(assetLibraryTypeWireText(type), text);
        }
    }

    void searchReplyIsReadWithTrimmedTexts() {
        const Json data{{"list", Json::array({item("person"), item("prop")})},
                        {"hasMore", true},
                        {"nextCursorId", 40},
                        {"total", 12}};
        const PersonalAssetSearchResponse response = readPersonalAssetSearchResponse(data, "search");
        QCOMPARE(response.list.size(), 2);
        QCOMPARE(response.list[0].sourceAssetId, 7);
        QCOMPARE(response.list[0].name, QStringLiteral("Lin"));
        QCOMPARE(response.list[0].description, QString());
        QCOMPARE(response.list[1].kind, AssetLibraryAssetType::prop);
        QVERIFY(response.hasMore);
        QCOMPARE(response.nextCursorId, 40);
        QCOMPARE(response.total, std::optional<qint64>(12));
    }

    void malformedRepliesFail_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("unknown kind") << QByteArray(R"({"list":[{"sourceAssetId":7,"sourceRevision":2,"kind":"x"}],)"
                                                    R"("hasMore":false,"nextCursorId":0})");
        QTest::newRow("id below 1") << QByteArray(R"({"list":[{"sourceAssetId":0,"sourceRevision":2,"kind":"prop"}],)"
                                                  R"("hasMore":false,"nextCursorId":0})");
        QTest::newRow("list not an array") << QByteArray(R"({"list":{},"hasMore":false,"nextCursorId":0})");
        QTest::newRow("negative total") << QByteArray(R"({"list":[],"hasMore":false,"nextCursorId":0,"total":-1})");
    }

    void malformedRepliesFail() {
        QFETCH(QByteArray, data);
        const Json parsed = Json::parse(data.toStdString());
        QVERIFY_THROWS_EXCEPTION(InvalidResponseFailure, readPersonalAssetSearchResponse(parsed, "search"));
    }
};

MZ_TEST(PersonalAssetReadersTest)
#include "PersonalAssetReadersTest.moc"
