// The media area of a card without a picture, as the board shows it: shots still to generate get the line pattern
// inside the dashed frame, the others neither.
#include "support/QuickScene.h"
#include "support/TestSupport.h"

#include <QQuickItem>

using namespace mz;
using namespace mz::test;

namespace {

// Both placeholders have the same size and differ only in linePattern, so a difference between
// their frames comes from that property.
const char* const statusPlaceholderScene = R"(
import QtQuick
import Mozhou.Workbench.Storyboard
Row {
    StoryboardStatusPlaceholder { objectName: "waiting"; width: 160; height: 90; linePattern: true }
    StoryboardStatusPlaceholder { objectName: "done"; width: 160; height: 90 }
}
)";

// Searches the direct children only and gives null when none has the frame's name.
QQuickItem* statusPlaceholderFrame(QQuickItem* placeholder) {
    for (QQuickItem* child : placeholder->childItems())
        if (child->objectName() == QLatin1String("storyboard-status-placeholder-frame"))
            return child;
    return nullptr;
}

} // namespace

class StoryboardStatusPlaceholderViewTest : public QObject {
    Q_OBJECT

private slots:
    void theDashedFrameShowsForShotsStillToGenerate() {
        QuickScene scene;
        QVERIFY2(scene.load(statusPlaceholderScene, {400, 120}), qPrintable(scene.warnings().join('\n')));
        QQuickItem* waiting = statusPlaceholderFrame(scene.item(QStringLiteral("waiting")));
        QQuickItem* done = statusPlaceholderFrame(scene.item(QStringLiteral("done")));
        // Both frames must exist: the finished card's frame is hidden, not left out.
        QVERIFY(waiting && done);
        // The type is checked by its meta-object name, so the painter's header is not needed here.
        QVERIFY(waiting->inherits("mz::DashedRectPainter"));
        QVERIFY(waiting->isVisible());
        // The frame must fill the whole 160 by 90 placeholder.
        QCOMPARE(waiting->size(), QSizeF(160, 90));
        QVERIFY(!done->isVisible());
        // Checked again at the end to catch warnings raised after loading.
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }
};

MZ_TEST(StoryboardStatusPlaceholderViewTest)
#include "StoryboardStatusPlaceholderViewTest.moc"
