/*
 * Draws icons through AppIcon::draw and compares them pixel by pixel with the same SVG resource
 * rendered directly by QSvgRenderer. reference() makes the expected picture and drawn() the actual
 * one, both in a transparent premultiplied image of the same pixel size, because QImage equality
 * covers size as well as pixels. Both helpers answer a failure with a null image. The tests repeat
 * draws with the same and with different colours and sizes, so that results kept from an earlier
 * call are compared too.
 */
#include "support/TestSupport.h"

#include "design/AppIcon.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

using namespace mz;

namespace {

// The glyph as the SVG itself renders it at that pixel size.
QImage reference(const QString& name, const QColor& color, int pixels) {
    QFile file(QStringLiteral(":/assets/icons/%1.svg").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray source = file.readAll();
    // HexRgb writes #rrggbb without alpha, so this picture is a valid reference for opaque colours
    // only.
    source.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(source);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without the fill the pixels the glyph leaves
    // untouched would differ at random.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    return image;
}

// AppIcon::draw of `side` logical pixels into a target `scale` times as dense.
QImage drawn(const QString& name, const QColor& color, int side, int scale) {
    QImage image(side * scale, side * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The rectangle passed to draw stays in logical units: side 24 at scale 2 fills the whole
    // 48x48 image.
    painter.scale(scale, scale);
    if (!AppIcon::draw(painter, name, color, QRectF(0, 0, side, side)))
        return {};
    return image;
}

} // namespace

class IconTest : public QObject {
    Q_OBJECT
private slots:
    void drawsTheGlyphAtTheDevicesPixelSize_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QColor>("color");
        QTest::newRow("home 24") << "home" << 24 << 1 << QColor(0xB9, 0xB1, 0xA3);
        QTest::newRow("home 24 on a dense screen") << "home" << 24 << 2 << QColor(0xB9, 0xB1, 0xA3);
        QTest::newRow("error 48") << "error_outline" << 48 << 1 << QColor(0xF4, 0x43, 0x36);
        QTest::newRow("settings 18") << "settings" << 18 << 1 << QColor(0xF4, 0xF0, 0xE6);
    }
    void drawsTheGlyphAtTheDevicesPixelSize() {
        QFETCH(QString, name);
        QFETCH(int, side);
        QFETCH(int, scale);
        QFETCH(QColor, color);
        const QImage expected = reference(name, color, side * scale);
        // Two null images compare equal, so without this check a missing resource could pass
        // together with a failed draw.
        QVERIFY(!expected.isNull());
        // The first draw fills the cache, the second comes from it: both are the SVG's own pixels.
        QCOMPARE(drawn(name, color, side, scale), expected);
        QCOMPARE(drawn(name, color, side, scale), expected);
    }

    void theCacheKeepsColoursAndSizesApart() {
        const QImage red = drawn(QStringLiteral("close"), Qt::red, 24, 1);
        const QImage blue = drawn(QStringLiteral("close"), Qt::blue, 24, 1);
        QCOMPARE(blue, reference(QStringLiteral("close"), Qt::blue, 24));
        QVERIFY(red != blue);
        QCOMPARE(drawn(QStringLiteral("close"), Qt::red, 32, 1), reference(QStringLiteral("close"), Qt::red, 32));
        // Red at 24 was drawn first, then blue at 24 and red at 32. Asking for it again shows that
        // neither of them replaced it.
        QCOMPARE(drawn(QStringLiteral("close"), Qt::red, 24, 1), red);
    }

    void aTranslucentColourFadesTheGlyph() {
        const QImage opaque = drawn(QStringLiteral("check"), QColor(255, 255, 255), 24, 1);
        const QImage faded = drawn(QStringLiteral("check"), QColor(255, 255, 255, 128), 24, 1);
        int strongest = 0;
        int fadedAtStrongest = 0;
        // Finds the first pixel, row by row, where the opaque glyph has its highest alpha. Edge
        // pixels are partly covered by antialiasing, so only a fully covered one shows the
        // colour's own alpha.
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                if (qAlpha(opaque.pixel(x, y)) > strongest) {
                    strongest = qAlpha(opaque.pixel(x, y));
                    fadedAtStrongest = qAlpha(faded.pixel(x, y));
                }
        QCOMPARE(strongest, 255);
        // A covered pixel should carry the colour's alpha of 128. The margin of 2 leaves room for
        // rounding, so 126 to 130 pass.
        QVERIFY2(qAbs(fadedAtStrongest - 128) <= 2, qPrintable(QString::number(fadedAtStrongest)));
    }

    void unknownNamesDrawNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown") << "no_such_icon";
        QTest::newRow("a path") << "../icons/home";
        QTest::newRow("empty") << "";
    }
    void unknownNamesDrawNothing() {
        QFETCH(QString, name);
        QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QVERIFY(!AppIcon::draw(painter, name, Qt::white, QRectF(0, 0, 24, 24)));
        // The same name is asked for twice, so a refusal has to hold on a repeated call as well.
        QVERIFY(!AppIcon::draw(painter, name, Qt::white, QRectF(0, 0, 24, 24)));
        painter.end();
        QImage blank(24, 24, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        QCOMPARE(image, blank);
    }
};

MZ_TEST(IconTest)
#include "IconTest.moc"
