// The assets menu chip: its text and accessible name with and without a caption, and a chip without an action.
#include "support/QuickScene.h"
#include "support/TestSupport.h"

using namespace mz;
using namespace mz::test;

namespace {

// Both chips count into one property with different weights: a press of the first adds 1, and one
// that got through the inert chip would add 100. The first chip ends at y 44, above the second at
// y 60, so the clicks cannot hit the wrong one.
const char* const menuChipScene = R"(
import QtQuick
import Mozhou.Workbench.Assets
Item {
    property string caption
    property int presses: 0
    AssetsMenuChip {
        objectName: "workbench-assets-style-menu"; x: 10; y: 10
        label: "水墨国风"; caption: parent.caption
        onClicked: parent.presses += 1
    }
    AssetsMenuChip { objectName: "inert"; x: 10; y: 60; label: "无"; hasAction: false; onClicked: parent.presses += 100 }
}
)";

} // namespace

class AssetsMenuChipViewTest : public QObject {
    Q_OBJECT

private slots:
    void theChipShowsItsCaptionAndAnnouncesItsChoice_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("accessible");
        // The caption is joined to the visible text with a space and to the accessible name
        // without one. An empty caption must not leave a leading space.
        QTest::newRow("no caption") << ""
                                    << "水墨国风"
                                    << "默认水墨国风";
        QTest::newRow("caption") << "图片"
                                 << "图片 水墨国风"
                                 << "默认图片水墨国风";
    }
    void theChipShowsItsCaptionAndAnnouncesItsChoice() {
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QFETCH(QString, accessible);
        QuickScene scene;
        const QByteArray qml = menuChipScene;
        // The caption is given as an initial property of the root, and the chip binds to it
        // through its parent.
        QVERIFY2(scene.load(qml, {400, 200}, {{"caption", caption}}), qPrintable(scene.warnings().join('\n')));
        QQuickItem* chip = scene.item(QStringLiteral("workbench-assets-style-menu"));
        QVERIFY(chip);
        QCOMPARE(scene.item(QStringLiteral("workbench-assets-style-menu-text"))->property("text").toString(), text);
        QCOMPARE(chip->property("semanticLabel").toString(), accessible);
        QCOMPARE(chip->height(), 34.0);
        scene.click(chip);
        QCOMPARE(scene.root()->property("presses").toInt(), 1);
        scene.click(QStringLiteral("inert"));
        // Still 1 after the click on the inert chip; had it reacted, the count would be 101.
        QCOMPARE(scene.root()->property("presses").toInt(), 1);
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }
};

MZ_TEST(AssetsMenuChipViewTest)
#include "AssetsMenuChipViewTest.moc"
