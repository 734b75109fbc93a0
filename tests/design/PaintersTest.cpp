/*
 * Checks the dash geometry and the custom painters, and compares a QML panel surface with a plain
 * bordered Rectangle in a rendered window. The geometry tests compare numbers alone. The painter
 * tests draw into small transparent images and read single pixels back, where alpha 0 means that
 * nothing visible was painted there. The tests share no state, so each can run on its own.
 */
#include "QmlHarness.h"

#include "design/DashGeometry.h"
#include "design/DashedPainters.h"
#include "design/Palette.h"

#include "support/TestSupport.h"

#include <QPainter>

using namespace mz;

namespace {
QImage canvas(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // QImage leaves its pixels uninitialised, so without the fill the checks for alpha 0 would
    // read leftover memory.
    image.fill(Qt::transparent);
    return image;
}
int alphaAt(const QImage& image, int x, int y) {
    return qAlpha(image.pixel(x, y));
}
} // namespace

class PaintersTest : public QObject {
    Q_OBJECT

private slots:
    void dashesAlongALine() {
        const auto dashes = dash::alongLine({0, 0}, {25, 0}, 6, 10);
        // Dashes start at 0, 10 and 20, one for each period of 10. The third would reach 26 and is
        // cut at the end of the line, 25.
        QCOMPARE(dashes.size(), 3);
        QCOMPARE(dashes[0], QLineF(0, 0, 6, 0));
        QCOMPARE(dashes[2], QLineF(20, 0, 25, 0));
        QVERIFY(dash::alongLine({1, 1}, {1, 1}, 6, 10).isEmpty());
    }

    void dashesAlongAContour() {
        QPainterPath tiny;
        tiny.addRect(0, 0, 1, 1); // 4 long: shorter than one dash
        const auto pieces = dash::alongPath(tiny, 5, 9);
        QCOMPARE(pieces.size(), 1);
        qreal length = 0;
        // The single piece bends round the corners, so its length is summed from point to point.
        // It has to cover the whole contour of 4, not a dash of 5.
        for (int i = 1; i < pieces[0].size(); ++i)
            length += QLineF(pieces[0][i - 1], pieces[0][i]).length();
        QVERIFY(qAbs(length - 4) < 1e-6);

        QPainterPath square;
        square.addRect(0, 0, 90, 90); // 360 long: 40 dashes of period 9
        QCOMPARE(dash::alongPath(square, 5, 9).size(), 40);
    }

    // A panel surface shows what a bordered Rectangle of its radius and colours shows, short or tall, while no
    // rounded rectangle in it is taller than its ends (the software renderer rasterises a rounded one whole).
    void panelSurfaceLooksAsARoundedRectangle_data() {
        // Radius 8 gives ends of 16 together, so the first three rows lie above, at and below that
        // height. The last row changes the radius: ends of 24 in a height of 300.
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("radius");
        QTest::newRow("tall") << 560 << 8;
        QTest::newRow("as high as its ends") << 16 << 8;
        QTest::newRow("shorter than its ends") << 10 << 8;
        QTest::newRow("wide radius") << 300 << 12;
    }
    void panelSurfaceLooksAsARoundedRectangle() {
        QFETCH(int, height);
        QFETCH(int, radius);
        test::QmlHarness harness(QSize(420, 600));
        // HEIGHT and RADIUS are placeholders replaced below, so both shapes get the same numbers.
        // The surface stands 210 to the right of the plain rectangle, 220 against 10, on the same
        // backdrop.
        const QByteArray qml =
            QByteArrayLiteral("import QtQuick\nimport Mozhou.Design\nRectangle {\n color: \"#6B4F2A\"\n"
                              " Rectangle { objectName: \"plain\"; x: 10; y: 10; width: 180; height: HEIGHT;"
                              " radius: RADIUS; color: \"#201E1A\"; border.width: 1; border.color: \"#3C372E\" }\n"
                              " AppPanelSurface { objectName: \"surface\"; x: 220; y: 10; width: 180;"
                              " height: HEIGHT; radius: RADIUS; color: \"#201E1A\"; borderColor: \"#3C372E\" }\n"
                              "}\n")
                .replace("HEIGHT", QByteArray::number(height))
                .replace("RADIUS", QByteArray::number(radius));
        QVERIFY(harness.load(qml));
        harness.settle();
        const QImage shot = harness.grab();
        QVERIFY(!shot.isNull());
        // The margin of 10 round each shape is compared too, which covers corners blended into the
        // backdrop. Scene coordinates serve as pixel coordinates, which needs a device pixel ratio
        // of 1.
        for (int y = 0; y < height + 20; ++y)
            for (int x = 0; x < 200; ++x)
                if (shot.pixel(x, y) != shot.pixel(x + 210, y))
                    QFAIL(qPrintable(QStringLiteral("differs at %1, %2").arg(x).arg(y)));
        QQuickItem* surface = harness.find(QStringLiteral("surface"));
        QVERIFY(surface);
        QList<QQuickItem*> items = surface->childItems();
        // The list works as a stack, so rounded parts are found at whatever depth they are nested.
        while (!items.isEmpty()) {
            QQuickItem* item = items.takeLast();
            items += item->childItems();
            // An item without a radius reads as 0 and is passed over. For radius 8 the limit is
            // 18, far below the tall panel of 560.
            if (item->property("radius").toReal() > 0)
                QVERIFY2(item->height() <= 2 * radius + 2, "a rounded rectangle as tall as the panel");
        }
    }

    void dashedRectOnATwoPixelBox() {
        QImage image = canvas({2, 40});
        QPainter painter(&image);
        DashedRectPainter::draw(painter, QSizeF(2, 40)); // zero-length top and bottom sides: nothing fails
        // The painter has to let go of the image before its pixels are read.
        painter.end();
        QVERIFY(alphaAt(image, 1, 3) > 0);
    }

    void shimmerBand() {
        const QSize size(200, 4);
        auto paintAt = [&](qreal progress) {
            QImage image = canvas(size);
            QPainter painter(&image);
            BrandShimmerPainter::draw(painter, size, progress);
            return image;
        };
        const QImage middle = paintAt(0.5);
        // Centred on the box: the gold peak sits in the middle, the ends fade out.
        QVERIFY(alphaAt(middle, 100, 2) > 240);
        QVERIFY(alphaAt(middle, 1, 2) < 10);
        QVERIFY(alphaAt(middle, 198, 2) < 10);
        // At progress 0 the band only touches the left edge, with colour at 10 and none from 40
        // on. At progress 1 it has reached the right edge.
        const QImage start = paintAt(0);
        QVERIFY(alphaAt(start, 10, 2) > 0);
        QCOMPARE(alphaAt(start, 40, 2), 0);
        QCOMPARE(alphaAt(start, 150, 2), 0);
        const QImage end = paintAt(1);
        QVERIFY(alphaAt(end, 190, 2) > 0);
        QCOMPARE(alphaAt(end, 100, 2), 0);
        // NaN is not equal even to itself, so two NaN values still ask for a repaint, while two
        // equal numbers do not.
        QVERIFY(BrandShimmerPainter::shouldRepaint(0.2, qQNaN()));
        QVERIFY(BrandShimmerPainter::shouldRepaint(qQNaN(), qQNaN()));
        QVERIFY(!BrandShimmerPainter::shouldRepaint(0.2, 0.2));
        paintAt(qQNaN()); // draws nothing, fails nothing
    }

    void roundedBorderRepaintsOnColourOnly() {
        DashedRoundedBorderPainter painter;
        // A painter made without a colour compares as one with the palette's outline colour.
        QVERIFY(!painter.shouldRepaint(QColor::fromRgba(palette::outline)));
        QVERIFY(painter.shouldRepaint(QColor(Qt::red)));
        QVERIFY(!DashedTileBorderPainter::shouldRepaint(DashedTileBorderPainter()));
        QImage image = canvas({120, 80});
        QPainter p(&image);
        DashedRoundedBorderPainter::draw(p, QSizeF(120, 80), QColor::fromRgba(palette::outline), 8);
        p.end();
        QVERIFY(alphaAt(image, 60, 40) == 0); // only the outline is drawn
        // Counts the touched pixels of the top row. A solid line would come close to 120, an empty
        // one to 0.
        int drawn = 0;
        for (int x = 0; x < 120; ++x)
            drawn += alphaAt(image, x, 0) > 0 ? 1 : 0;
        QVERIFY(drawn > 40 && drawn < 110); // dashes with gaps along the top edge
    }
};

MZ_TEST(PaintersTest)
#include "PaintersTest.moc"
