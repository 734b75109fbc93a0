/*
 * Follows an image address from the choice of URL to the picture on screen. Table tests cover
 * resolveImageUrl, which chooses between the address and its thumbnail, and appImageLoadUrl, which
 * turns an address into something loadable or an empty URL. The window test then loads a QML scene
 * and watches status, fallback and decoded size, with a counting network factory to show how many
 * downloads were started. Loading is asynchronous, so states that arrive later are awaited with
 * the QTRY macros, while those that must hold at once use plain checks.
 */
#include "QmlHarness.h"

#include "design/AppImageSource.h"

#include "Scenes.h"
#include "support/TestSupport.h"

using namespace mz;

class ImagesTest : public QObject {
    Q_OBJECT

private slots:
    void resolve_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("thumbnail");
        QTest::addColumn<int>("useCase");
        QTest::addColumn<QString>("expected");
        const QString oss = "https://bucket.oss-cn-beijing.aliyuncs.com/a/b.png";
        // The spaces around the thumbnail are trimmed from the expected address.
        QTest::newRow("service thumbnail wins")
            << oss << " https://cdn.example/t.png " << 0 << "https://cdn.example/t.png";
        // A thumbnail of only spaces counts as none, so the address itself gets the resize query.
        // The next row has no thumbnail either, but its host is left without a query.
        QTest::newRow("blank thumbnail derives")
            << oss << "  " << 0 << oss + "?x-oss-process=image/resize,m_lfit,w_400,q_80";
        QTest::newRow("other host unchanged")
            << "https://example.com/a.png" << QString() << 0 << "https://example.com/a.png";
        QTest::newRow("preview ignores thumbnail") << oss << "https://cdn.example/t.png" << 1 << oss;
        QTest::newRow("original") << oss << QString() << 2 << oss;
    }
    void resolve() {
        QFETCH(QString, url);
        QFETCH(QString, thumbnail);
        QFETCH(int, useCase);
        QFETCH(QString, expected);
        // A null QString stands for no thumbnail at all. The blank one of "  " is not null, so it
        // goes in as a present value and resolveImageUrl has to recognise it as blank.
        const AppImageSource source{url, thumbnail.isNull() ? std::nullopt : std::optional(thumbnail)};
        QCOMPARE(resolveImageUrl(source, AppImageUseCase(useCase)), expected);
    }

    void loadUrls_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blank") << "   "
                               << "";
        QTest::newRow("https") << "https://example.com/a.png"
                               << "https://example.com/a.png";
        QTest::newRow("http") << "http://example.com/a.png"
                              << "http://example.com/a.png";
        QTest::newRow("asset") << "assets/images/home/navigation_logo.png"
                               << "qrc:/assets/images/home/navigation_logo.png";
        QTest::newRow("ftp") << "ftp://example.com/a.png"
                             << "";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "";
        // Starting with assets/ is not enough: a path that climbs out with .. gives an empty URL.
        QTest::newRow("escape") << "assets/../../etc/passwd"
                                << "";
    }
    void loadUrls() {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(appImageLoadUrl(url).toString(), expected);
    }

    void imagesInAWindow() {
        test::QmlHarness h;
        test::CountingNetworkFactory factory;
        // The engine needs the factory before the scene loads, otherwise requests could go through
        // a manager that is not counted.
        h.engine()->setNetworkAccessManagerFactory(&factory);
        QQuickItem* root = h.load(test::scenes::images);
        QVERIFY(root);
        QVERIFY(h.find("blank")->property("showsFallback").toBool());
        QVERIFY(h.find("ftp")->property("showsFallback").toBool());
        QQuickItem* asset = h.find("asset");
        QTRY_COMPARE(asset->property("status").toInt(), 1); // Image.Ready
        QVERIFY(!asset->property("showsFallback").toBool());
        auto* picture = asset->findChild<QQuickItem*>("app-image-picture");
        // Decoded at the size asked for, never above the picture's own.
        QCOMPARE(picture->implicitWidth(), 64.0);
        auto* big = h.find("big")->findChild<QQuickItem*>("app-image-picture");
        QTRY_COMPARE(h.find("big")->property("status").toInt(), 1);
        QCOMPARE(big->implicitWidth(), 96.0);
        // A cover capped by its box's longer side that does not cover the box (a 16:9 picture in a square) is
        // decoded again by the other side: 114x64, not 64x36 scaled up.
        auto* wide = h.find("wide-in-square")->findChild<QQuickItem*>("app-image-picture");
        // At 64x36 the picture leaves a 64x64 box uncovered in height. Decoding by height gives 64
        // * 16 / 9 = 113.8, rounded to 114. The wait covers the second decode.
        QTRY_COMPARE(wide->implicitHeight(), 64.0);
        QCOMPARE(wide->implicitWidth(), 114.0);
        QCOMPARE(h.find("wide-in-square")->property("status").toInt(), 1);
        // A new address (a reused delegate's next row) never shows the last picture while its own loads.
        asset->setProperty("url", QStringLiteral("assets/images/home/RNU9LFV.png"));
        // Checked right after the property is set, with no event loop in between, so it sees the
        // moment before the new picture can arrive.
        QVERIFY(!picture->isVisible());
        QCOMPARE(asset->property("status").toInt(), 0); // Image.Null
        QTRY_COMPARE(asset->property("status").toInt(), 1);
        QVERIFY(picture->isVisible());
        // A failed download shows the fallback; blank and foreign URLs never reach the network.
        QTRY_VERIFY(h.find("broken")->property("showsFallback").toBool());
        // Counted after the broken item has shown its fallback, so its request is included. A
        // total of 1 leaves no room for a request from any other item in the scene.
        QCOMPARE(factory.requests(), 1);
    }
};

MZ_TEST(ImagesTest)
#include "ImagesTest.moc"
