#pragma once

// The shell hosted offscreen over a test page: a window, an engine importing the workbench modules, the scene, and
// finding, clicking and grabbing by element key. Any QML warning fails the test that caused it.
#include "WorkbenchHeaderTestPage.h"
#include "account/ViewTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace mz::test {

// A step view as the page builds one: labelled with its step, a spinner whose animation runs only while the step
// is active, and its generate button at its foot.
inline const QByteArray kWorkbenchShellScene = R"(
import QtQuick
import Mozhou.Design
import Mozhou.Workbench

Item {
    id: root
    required property QtObject page
    property int created: 0

    WorkbenchShell {
        objectName: "shell"
        anchors.fill: parent
        page: root.page
        stepView: Component {
            Rectangle {
                id: view
                required property int step
                property bool active: false
                objectName: "step-view-" + step
                anchors.fill: parent
                color: "#1E1B17"
                Component.onCompleted: root.created++

                Text {
                    x: 24; y: 24
                    text: "第 " + view.step + " 步的内容"
                    color: "#F4F0E6"
                    font.pixelSize: 16
                }
                Rectangle {
                    objectName: "step-view-spinner-" + view.step
                    x: 24; y: 64; width: 24; height: 24
                    color: "#C9A56A"
                    RotationAnimation on rotation {
                        objectName: "step-view-animation-" + view.step
                        from: 0; to: 360; duration: 1200
                        loops: Animation.Infinite
                        running: view.active
                    }
                }
                AppButton {
                    objectName: "step-generate-" + view.step
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 12
                    label: "生成分镜"
                    variant: "primary"
                    size: "medium"
                    hasAction: true
                }
            }
        }
    }
}
)";

class WorkbenchShellHarness {
public:
    explicit WorkbenchShellHarness(WorkbenchHeaderTestPage& page, QSize size = {1000, 640})
        : WorkbenchShellHarness(kWorkbenchShellScene, size, {{"page", QVariant::fromValue<QObject*>(&page)}}) {}

    // Any scene of the workbench modules.
    WorkbenchShellHarness(const QByteArray& scene, QSize size, const QVariantMap& properties = {})
        : m_engine(std::make_unique<QQmlEngine>()), m_window(std::make_unique<QQuickWindow>()) {
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_window->resize(size);
        m_window->setColor(QColor::fromRgba(0xFF171512));
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qWarning("the test window was never exposed");
        m_window->requestActivate();
        QQmlComponent component(m_engine.get());
        component.setData(scene, QUrl(QStringLiteral("qrc:/tests/page/Scene.qml")));
        if (component.isError()) {
            qWarning().noquote() << component.errorString();
            return;
        }
        QObject* object = component.createWithInitialProperties(properties);
        if (!object) {
            qWarning().noquote() << component.errorString();
            return;
        }
        m_root = qobject_cast<QQuickItem*>(object);
        QQmlEngine::setObjectOwnership(m_root, QQmlEngine::CppOwnership);
        m_root->setParentItem(m_window->contentItem());
        m_root->setSize(m_window->size());
        QObject::connect(m_window.get(), &QQuickWindow::widthChanged, m_root,
                         [this] { m_root->setWidth(m_window->width()); });
        QObject::connect(m_window.get(), &QQuickWindow::heightChanged, m_root,
                         [this] { m_root->setHeight(m_window->height()); });
        settle();
    }
    ~WorkbenchShellHarness() {
        delete m_root;
        m_window.reset();
        m_engine.reset();
    }

    QQuickItem* root() const { return m_root; }
    QQuickWindow& window() const { return *m_window; }
    void resize(int width, int height = 640) {
        m_window->resize(width, height);
        settle();
    }
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // The first item of that key (visual children first), or nullptr.
    QQuickItem* find(const QString& key) const { return findIn(m_root, key); }
    // Popups included: they live in the window's overlay.
    QQuickItem* findAnywhere(const QString& key) const { return findIn(m_window->contentItem(), key); }
    static QQuickItem* findIn(QQuickItem* item, const QString& key) {
        if (!item)
            return nullptr;
        if (item->objectName() == key)
            return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = findIn(child, key))
                return found;
        }
        return nullptr;
    }
    // Shown: visible all the way up (QQuickItem::isVisible already says so) and on the window.
    bool shown(const QString& key) const {
        QQuickItem* item = find(key);
        return item && item->isVisible() && item->width() > 0 && item->height() > 0;
    }
    // Lets the window lay out: a grab polishes and renders at once, where a loaded machine's render loop may not have
    // reached its next frame yet.
    void frame() {
        QCoreApplication::processEvents();
        m_window->grabWindow();
        QCoreApplication::processEvents();
    }
    void click(const QString& key) {
        frame();
        QQuickItem* item = findAnywhere(key);
        QVERIFY2(item, qPrintable(key));
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        // The pointer moves there first, as a real one does: a freshly opened popup takes neither hover nor press
        // from a pointer that has not moved inside it yet.
        QTest::mouseMove(m_window.get(), centre + QPoint(1, 1));
        QTest::mouseMove(m_window.get(), centre);
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, centre);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, centre);
        settle();
    }
    // Types `text` into the focused item, one key per character.
    void type(const QString& text) {
        for (const QChar ch : text) {
            const Qt::Key key = ch == QLatin1Char(' ')                        ? Qt::Key_Space
                                : ch.isLetterOrNumber() && ch.unicode() < 128 ? Qt::Key(ch.toUpper().unicode())
                                                                              : Qt::Key_unknown;
            QTest::sendKeyEvent(QTest::Click, m_window.get(), key, QString(ch), Qt::NoModifier);
        }
        settle();
    }
    void shoot(const QString& name) {
        settle();
        const QImage image = m_window->grabWindow();
        QVERIFY(!image.isNull());
        const QString folder = qEnvironmentVariable("MZ_SHOTS_DIR", outputDir());
        QDir().mkpath(folder);
        QVERIFY(image.save(folder + QLatin1Char('/') + name));
    }

private:
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem* m_root = nullptr;
};

} // namespace mz::test
