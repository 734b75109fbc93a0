// The decode limit of asset images, the status chip table of asset cards, and the image's placeholder and decode
// size as laid out.
#include "support/QuickScene.h"
#include "support/TestSupport.h"

#include "WorkbenchImageScenes.h"

#include "design/Palette.h"
#include "features/workbench/core/model/AssetStepRecords.h"
#include "features/workbench/widgets/images/WorkbenchImageRules.h"

#include <limits>

using namespace mz;
using namespace mz::test;

// Registers the type with Qt's meta-type system so that it can be a column of test data. The macro
// has to stand at global scope, hence the fully qualified name.
Q_DECLARE_METATYPE(mz::AppImageUseCase)

namespace {

// Builds an asset from the four values the status rows vary; the id and name are fixed because no
// check here reads them.
WorkbenchV2Asset imageRulesAsset(const QString& status, const QString& url, std::optional<qint64> imageId,
                                 bool pending) {
    WorkbenchV2Asset asset;
    asset.id = QStringLiteral("7");
    asset.name = QStringLiteral("城门");
    asset.generationStatus = status;
    asset.mainImageUrl = url;
    asset.mainImageId = imageId;
    asset.isPending = pending;
    return asset;
}

} // namespace

class WorkbenchImageRulesTest : public QObject {
    Q_OBJECT

private slots:
    void decodeExtent_data() {
        QTest::addColumn<AppImageUseCase>("useCase");
        QTest::addColumn<double>("extent");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("expected");
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The expected value is the extent times the pixel ratio, rounded, then held between 2 and
        // the cap of the use case. A result of 0 means no limit.
        QTest::newRow("thumbnail 300 at 1") << AppImageUseCase::thumbnail << 300.0 << 1.0 << 300;
        QTest::newRow("thumbnail 300 at 2") << AppImageUseCase::thumbnail << 300.0 << 2.0 << 600;
        // 700 x 2 = 1400, which is over the thumbnail cap, so 1024 is returned.
        QTest::newRow("thumbnail 700 at 2 caps at 1024") << AppImageUseCase::thumbnail << 700.0 << 2.0 << 1024;
        QTest::newRow("thumbnail 1024 at 1") << AppImageUseCase::thumbnail << 1024.0 << 1.0 << 1024;
        QTest::newRow("thumbnail 1025 at 1") << AppImageUseCase::thumbnail << 1025.0 << 1.0 << 1024;
        QTest::newRow("thumbnail rounds 100.4") << AppImageUseCase::thumbnail << 100.4 << 1.0 << 100;
        QTest::newRow("thumbnail rounds 100.5") << AppImageUseCase::thumbnail << 100.5 << 1.0 << 101;
        // Half a pixel rounds to at most 1 and is raised to the minimum of 2, so a tiny extent
        // never turns into the 0 that means unlimited.
        QTest::newRow("thumbnail tiny is at least 2") << AppImageUseCase::thumbnail << 0.5 << 1.0 << 2;
        // Zero, negative, infinite and NaN extents give no usable size and all return 0. They have
        // to be caught before the conversion to int, which is undefined in C++ for infinity and
        // NaN.
        QTest::newRow("thumbnail 0 unlimited") << AppImageUseCase::thumbnail << 0.0 << 2.0 << 0;
        QTest::newRow("thumbnail negative unlimited") << AppImageUseCase::thumbnail << -5.0 << 2.0 << 0;
        QTest::newRow("thumbnail infinite unlimited") << AppImageUseCase::thumbnail << inf << 2.0 << 0;
        QTest::newRow("thumbnail nan unlimited") << AppImageUseCase::thumbnail << nan << 1.0 << 0;
        QTest::newRow("preview 1500 at 1") << AppImageUseCase::preview << 1500.0 << 1.0 << 1500;
        // 1500 x 2 = 3000 is cut to the preview cap of 2560, while the next row's 1200 x 2 = 2400
        // passes unchanged although it is far above the thumbnail cap.
        QTest::newRow("preview 1500 at 2 caps at 2560") << AppImageUseCase::preview << 1500.0 << 2.0 << 2560;
        QTest::newRow("preview 1200 at 2") << AppImageUseCase::preview << 1200.0 << 2.0 << 2400;
        // The original is not limited at either size or ratio, so its extent plays no part in the
        // result.
        QTest::newRow("original 300 at 1") << AppImageUseCase::original << 300.0 << 1.0 << 0;
        QTest::newRow("original 5000 at 2") << AppImageUseCase::original << 5000.0 << 2.0 << 0;
        // Multiplying by a ratio of 0 would give 0 and be read as unlimited; counting it as 1
        // keeps the limit at 300.
        QTest::newRow("unknown ratio counts as 1") << AppImageUseCase::thumbnail << 300.0 << 0.0 << 300;
    }
    void decodeExtent() {
        QFETCH(AppImageUseCase, useCase);
        QFETCH(double, extent);
        QFETCH(double, ratio);
        QFETCH(int, expected);
        // The mz:: prefix is required: the slot has the same name and would hide the free function
        // inside this class.
        QCOMPARE(mz::decodeExtent(useCase, extent, ratio), expected);
    }

    void assetCardStatus_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("hasImageId");
        QTest::addColumn<bool>("pending");
        // generating and queued are passed to the function beside the asset, whereas pending is a
        // field of the asset itself.
        QTest::addColumn<bool>("generating");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<QString>("label");
        QTest::addColumn<uint>("colour");
        const uint gold = palette::gold;
        const uint red = palette::statusError;
        const uint grey = palette::textMuted;
        // The rows follow the order of precedence: queued first, then pending or generating, then
        // the status text, and last whether an image is present. Here every input is set and the
        // status is "failed", and queued still decides.
        QTest::newRow("queued wins over everything") << "failed"
                                                     << "u" << true << true << true << true << "排队中" << gold;
        QTest::newRow("placeholder") << "failed"
                                     << "" << false << true << false << false << "生成中" << gold;
        // The generating argument overrides a finished status, so an asset being made again
        // doesn't show as done.
        QTest::newRow("generating") << "ready"
                                    << "" << false << false << true << false << "生成中" << gold;
        QTest::newRow("generated") << "generated"
                                   << "" << false << false << false << false << "已生成" << gold;
        QTest::newRow("success") << "success"
                                 << "" << false << false << false << false << "已生成" << gold;
        // The status text is compared after trimming and without regard to case.
        QTest::newRow("READY with spaces") << "  READY "
                                           << "" << false << false << false << false << "已生成" << gold;
        // The asset has both a URL and an image id, yet a listed status comes before the image, so
        // the failure is shown.
        QTest::newRow("failed with image") << "failed"
                                           << "u" << true << false << false << false << "生成失败" << red;
        QTest::newRow("cancelled") << "cancelled"
                                   << "u" << false << false << false << false << "已取消" << grey;
        QTest::newRow("Canceled") << "Canceled"
                                  << "" << false << false << false << false << "已取消" << grey;
        // The service's "queued" text is not the queued argument: it gives the generating label,
        // and the queueing label appears only when the argument is set.
        QTest::newRow("service queued is generating") << "queued"
                                                      << "" << false << false << false << false << "生成中" << gold;
        QTest::newRow("pending") << "pending"
                                 << "" << false << false << false << false << "生成中" << gold;
        QTest::newRow("running") << "running"
                                 << "" << false << false << false << false << "生成中" << gold;
        QTest::newRow("processing") << "processing"
                                    << "" << false << false << false << false << "生成中" << gold;
        QTest::newRow("generating text") << "generating"
                                         << "" << false << false << false << false << "生成中" << gold;
        // A status outside the list falls through to the image check, where either an image id or
        // a URL is enough to count as generated.
        QTest::newRow("unlisted with image id") << "weird"
                                                << "" << true << false << false << false << "已生成" << gold;
        QTest::newRow("unlisted with url") << ""
                                           << "https://i/1.png" << false << false << false << false << "已生成" << gold;
        // A URL made only of spaces counts as no image, so the result is the same as in the row
        // with nothing set.
        QTest::newRow("unlisted blank url") << ""
                                            << "   " << false << false << false << false << "未生成" << grey;
        QTest::newRow("nothing") << ""
                                 << "" << false << false << false << false << "未生成" << grey;
    }
    void assetCardStatus() {
        QFETCH(QString, status);
        QFETCH(QString, url);
        QFETCH(bool, hasImageId);
        QFETCH(bool, pending);
        QFETCH(bool, generating);
        QFETCH(bool, queued);
        QFETCH(QString, label);
        QFETCH(uint, colour);
        // Only the presence of an image id matters to the table, so one fixed number stands for
        // "has an image".
        const WorkbenchV2Asset asset =
            imageRulesAsset(status, url, hasImageId ? std::optional<qint64>(11) : std::nullopt, pending);
        const AssetCardStatus shown = mz::assetCardStatus(asset, generating, queued);
        QCOMPARE(shown.label, label);
        // fromRgba keeps the alpha part of the colour, which the QColor constructor taking a QRgb
        // would ignore.
        QCOMPARE(shown.color, QColor::fromRgba(colour));
    }

    // The image as laid out: the placeholder's icon by space, and the decode size the picture is given.
    void theImageShowsItsPlaceholderAndDecodesAtItsLaidOutSize_data() {
        QTest::addColumn<QString>("useCase");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("decodeWidth");
        QTest::addColumn<int>("decodeHeight");
        // The icon is 28 wide only when the space is at least 80 wide and 60 high, otherwise 22.
        // The 79 x 60 and 80 x 59 rows each miss one bound by a single pixel.
        QTest::newRow("50 x 50 thumbnail") << "thumbnail" << 50 << 50 << 22 << 50 << 50;
        QTest::newRow("80 x 60 thumbnail") << "thumbnail" << 80 << 60 << 28 << 80 << 60;
        QTest::newRow("79 x 60") << "thumbnail" << 79 << 60 << 22 << 79 << 60;
        QTest::newRow("80 x 59") << "preview" << 80 << 59 << 22 << 80 << 59;
        // The original gets the large icon like any image of this size, but both decode sizes are
        // 0, so the picture is not limited.
        QTest::newRow("original unlimited") << "original" << 300 << 200 << 28 << 0 << 0;
    }
    void theImageShowsItsPlaceholderAndDecodesAtItsLaidOutSize() {
        QFETCH(QString, useCase);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, icon);
        QFETCH(int, decodeWidth);
        QFETCH(int, decodeHeight);
        QuickScene scene;
        const QByteArray qml = imageRulesPlaceholderScene;
        // The three values become properties of the scene's root, which the image reads through
        // its bindings. The scene's imageUrl is two spaces, which is why the placeholder is
        // expected in every row.
        QVERIFY2(scene.load(qml, {400, 300}, {{"useCase", useCase}, {"w", width}, {"h", height}}),
                 qPrintable(scene.warnings().join('\n')));
        QQuickItem* image = scene.item(QStringLiteral("image"));
        QVERIFY(image);
        QVERIFY(image->property("showsPlaceholder").toBool());
        // The object name ends in the URL loaded, and a blank URL leaves nothing after the last
        // dash.
        QVERIFY(scene.item(QStringLiteral("workbench-asset-image-")));
        QQuickItem* placeholder = scene.item(QStringLiteral("workbench-asset-image-placeholder"));
        QVERIFY(placeholder);
        QCOMPARE(placeholder->width(), double(width));
        QCOMPARE(scene.item(QStringLiteral("workbench-asset-image-placeholder-icon"))->width(), double(icon));
        // The offscreen display reports a pixel ratio of 1.
        QCOMPARE(image->property("decodeWidth").toInt(), decodeWidth);
        QCOMPARE(image->property("decodeHeight").toInt(), decodeHeight);
        // Checked last, so that a QML warning raised while loading or during the lookups above
        // also fails the row.
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    // Thumbnails load the service's rendition when there is one; the key names the URL loaded.
    void theImageLoadsTheUrlItsUseResolves() {
        QuickScene scene;
        const QByteArray qml = imageRulesResolveScene;
        QVERIFY2(scene.load(qml, {400, 300}), qPrintable(scene.warnings().join('\n')));
        // Both images in the scene get the same two URLs. This one sets no useCase, so the default
        // must choose the thumbnail URL; the other asks for the original and must get imageUrl
        // with its surrounding spaces removed.
        QCOMPARE(scene.item(QStringLiteral("thumb"))->property("resolvedUrl").toString(),
                 QStringLiteral("https://img.test/a-small.png"));
        QCOMPARE(scene.item(QStringLiteral("original"))->property("resolvedUrl").toString(),
                 QStringLiteral("https://img.test/a.png"));
        QVERIFY(scene.item(QStringLiteral("workbench-asset-image-https://img.test/a-small.png")));
        QVERIFY(scene.item(QStringLiteral("workbench-asset-image-https://img.test/a.png")));
    }
};

MZ_TEST(WorkbenchImageRulesTest)
#include "WorkbenchImageRulesTest.moc"
