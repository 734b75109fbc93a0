#pragma once

// An offscreen Qt Quick scene for view tests: one engine and window, animations that move only when told, items
// found by objectName, clicks and keys, and screenshots into the test output folder.
#include "support/TestSupport.h"

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QCursor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace mz::test {

class QuickSceneDriver final : public QAnimationDriver {
public:
    void advanceBy(qint64 ms) {
        m_elapsed += ms;
        advance();
    }
    qint64 elapsed() const override { return m_elapsed; }

private:
    qint64 m_elapsed = 0;
};

// The first object named `name` below `object`, items and popups alike.
inline QObject* quickSceneFind(QObject* object, const QString& name) {
    if (!object)
        return nullptr;
    if (object->objectName() == name)
        return object;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item) {
        for (QQuickItem* child : item->childItems()) {
            if (QObject* found = quickSceneFind(child, name))
                return found;
        }
    }
    for (QObject* child : object->children()) {
        auto* childItem = qobject_cast<QQuickItem*>(child);
        if (item && childItem && childItem->parentItem() == item)
            continue;
        if (QObject* found = quickSceneFind(child, name))
            return found;
    }
    return nullptr;
}

class QuickScene {
public:
    QuickScene() {
        m_driver = std::make_unique<QuickSceneDriver>();
        m_driver->install();
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QObject::connect(m_engine.get(), &QQmlEngine::warnings, m_engine.get(),
                         [this](const QList<QQmlError>& warnings) {
                             for (const QQmlError& warning : warnings)
                                 m_warnings.append(warning.toString());
                         });
        // The offscreen platform's pointer starts at (10, 10), inside every new window: what lies there is hovered,
        // and its tooltip opens after a delay in real time, over whatever a test reads there once a loaded machine
        // has taken longer than that. The pointer rests outside; a test brings it in with hover().
        QCursor::setPos(-10000, -10000);
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(800, 600);
        m_window->show();
        (void)QTest::qWaitForWindowExposed(m_window.get());
    }
    ~QuickScene() {
        delete m_root;
        m_window.reset();
        m_engine.reset();
        m_driver->uninstall();
    }
    QuickScene(const QuickScene&) = delete;
    QuickScene& operator=(const QuickScene&) = delete;

    QQmlEngine* engine() const { return m_engine.get(); }
    QQuickWindow* window() const { return m_window.get(); }
    QQuickItem* root() const { return m_root; }
    const QStringList& warnings() const { return m_warnings; }

    // Loads `qml` as the scene's root, sized to the window; false (with the errors kept) when it does not build.
    // `properties` are set before the component completes.
    bool load(const QByteArray& qml, QSize size, const QVariantMap& properties = {}) {
        delete m_root;
        m_root = nullptr;
        m_window->resize(size);
        QQmlComponent component(m_engine.get());
        component.setData(qml, QUrl(QStringLiteral("qrc:/tests/Scene.qml")));
        if (!component.isReady()) {
            m_warnings.append(component.errorString());
            return false;
        }
        QObject* object = component.createWithInitialProperties(properties);
        if (!object) {
            m_warnings.append(component.errorString());
            return false;
        }
        m_root = qobject_cast<QQuickItem*>(object);
        if (!m_root) {
            delete object;
            return false;
        }
        m_root->setParentItem(m_window->contentItem());
        m_root->setSize(m_window->size());
        frames();
        return true;
    }
    void resize(QSize size) {
        m_window->resize(size);
        if (m_root)
            m_root->setSize(size);
        frames();
    }
    QObject* object(const QString& name) const { return quickSceneFind(m_window->contentItem(), name); }
    QQuickItem* item(const QString& name) const { return qobject_cast<QQuickItem*>(object(name)); }
    bool shown(const QString& name) const {
        QObject* found = object(name);
        return found && found->property("visible").toBool();
    }
    void frames(int count = 2, qint64 step = 16) {
        for (int i = 0; i < count; ++i) {
            m_driver->advanceBy(step);
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        m_window->grabWindow();
    }
    // Lets animations run to their end.
    void settle() { frames(30, 20); }
    bool click(QQuickItem* target) {
        if (!target)
            return false;
        frames(1);
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre);
        settle();
        return true;
    }
    bool click(const QString& name) { return click(item(name)); }
    void hover(QQuickItem* target) {
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseMove(m_window.get(), centre);
        settle();
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(m_window.get(), key, modifiers);
        settle();
    }
    // The window's picture saved in the test output folder as `name`; the path, empty on failure.
    QString save(const QString& name) {
        settle();
        const QImage image = m_window->grabWindow();
        const QString path = outputDir() + QLatin1Char('/') + name;
        return !image.isNull() && image.save(path) ? path : QString();
    }

private:
    std::unique_ptr<QuickSceneDriver> m_driver;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem* m_root = nullptr;
    QStringList m_warnings;
};

} // namespace mz::test
