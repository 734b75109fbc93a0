// The video view pauses its player when it stops being visible, whichever ancestor hid it (a step or page behind
// another); showing it again resumes nothing, and a paused or missing player is left alone.
#include "support/TestSupport.h"
#include "workbench/widgets/FakeVideoController.h"

#include "features/workbench/widgets/video/VideoView.h"

#include <QQuickItem>
#include <QQuickWindow>

using namespace mz;
using test::FakeVideoController;

class VideoViewTest : public QObject {
    Q_OBJECT
private slots:
    void aHiddenViewPausesItsPlayer_data() {
        QTest::addColumn<QString>("hide");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QStringList>("calls");
        // The expected list holds the calls the test makes itself, initialize and play, followed
        // by the one pause that the view must add.
        QTest::newRow("page hidden") << "page" << true << QStringList{"initialize", "play", "pause"};
        QTest::newRow("view hidden") << "view" << true << QStringList{"initialize", "play", "pause"};
        QTest::newRow("already paused") << "page" << false << QStringList{"initialize"};
    }
    void aHiddenViewPausesItsPlayer() {
        QFETCH(QString, hide);
        QFETCH(bool, playing);
        QFETCH(QStringList, calls);
        QQuickWindow window;
        window.resize(200, 200);
        window.show();
        // The window's content item holds the page and the page holds the view, so hiding the page
        // changes the view's effective visibility without touching its own flag.
        auto* page = new QQuickItem(window.contentItem());
        auto* view = new VideoView(page);
        auto controller = std::make_shared<FakeVideoController>(QStringLiteral("/cache/1.mp4"));
        test::await(controller->initialize());
        if (playing)
            test::await(controller->play());
        view->setController(controller.get());
        (hide == QLatin1String("page") ? page : static_cast<QQuickItem*>(view))->setVisible(false);
        test::processEvents();
        QCOMPARE(controller->calls, calls);
        QVERIFY(!controller->state().playing);
        // Both items are shown again because either may have been hidden. The call list must stay
        // as it was, which rules out a second play.
        page->setVisible(true);
        view->setVisible(true);
        test::processEvents();
        QCOMPARE(controller->calls, calls);
        // The view was given a raw pointer. Locals are destroyed in reverse order, so the
        // controller goes before the window that owns the view; detaching here keeps the view from
        // holding a dangling pointer.
        view->setController(nullptr);
    }
};

MZ_TEST(VideoViewTest)
#include "VideoViewTest.moc"
