#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickItem>
#include <QQuickWindow>

#include <atomic>

#include <memory>

namespace mz::test {

// A window with an engine that imports Mozhou.Design, for view tests. load() puts a QML snippet into the
// window; items are then found by objectName and driven with QTest.
class QmlHarness {
public:
    explicit QmlHarness(QSize size = {800, 600});
    ~QmlHarness();

    // Loads `qml` (a complete document) as the window's content, sized to the window. Fails the test (returns
    // nullptr) when it does not build.
    QQuickItem* load(const QByteArray& qml);

    QQuickWindow* window() const { return m_window.get(); }
    QQmlEngine* engine() const { return m_engine.get(); }
    QQuickItem* root() const { return m_root; }
    void resize(QSize size);

    // The first item (depth first, popups included) with this objectName, or nullptr.
    QQuickItem* find(const QString& objectName) const;
    // The same, looking only below `within` (its visual and QObject children, popups included): several
    // components of one scene carry the same inner names.
    static QQuickItem* findIn(QObject* within, const QString& objectName);
    template <class T> T* findAs(const QString& objectName) const { return qobject_cast<T*>(find(objectName)); }

    QImage grab();
    // Lets the window lay out and render one frame.
    void settle();
    // The centre of `item` in window coordinates.
    static QPoint centreOf(const QQuickItem* item);
    void click(const QQuickItem* item);
    void hover(const QQuickItem* item);
    void hoverAt(QPoint point);
    // Types `text` into the focused item, one key per character.
    void type(const QString& text);

private:
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QPointer<QQuickItem> m_root;
};

// Counts every request the engine makes (and sends it nowhere reachable): proof that nothing was fetched.
class CountingNetworkFactory : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager* create(QObject* parent) override;
    int requests() const { return m_count.load(); }

private:
    std::atomic<int> m_count{0};
};

// The objectName of what has keyboard focus (for the editor inside a text input, the input's), or "".
QString focusedKeyOf(QQuickWindow* window);
// Whether the control shows its keyboard focus ring.
bool showsFocusRing(const QQuickItem* control);

// Reads a QColor property (fails to an invalid colour).
QColor colorOf(const QObject* object, const char* property);
// A grouped property such as border.color ("border", "color").
QVariant grouped(const QObject* object, const char* group, const char* property);
// Average colour of the window pixels under `item`'s centre (3x3).
QColor pixelAt(const QImage& image, QPoint point);

} // namespace mz::test
