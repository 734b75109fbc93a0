/*
 * Drives a real window with a QML engine for view tests. A snippet is built into an item tree
 * under the window's content item, and tests then find items by objectName, click, hover, type and
 * grab images. Clicks and hovers on an item first let a frame pass, because a position read before
 * layout may be stale. Free helpers read colours, grouped properties, focus and the focus ring,
 * and a network factory counts requests while keeping them on the local machine.
 */
#include "QmlHarness.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlContext>
#include <QTest>

namespace mz::test {

namespace {
// The object itself is tested before its children, so the starting object can be the answer. With
// duplicate names the first one met wins, and a null object gives nullptr.
QQuickItem* searchIn(QObject* object, const QString& name) {
    if (!object)
        return nullptr;
    if (auto* item = qobject_cast<QQuickItem*>(object); item && item->objectName() == name)
        return item;
    // Visual children first, then QObject children (popups and their items live there).
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) {
            if (auto* found = searchIn(child, name))
                return found;
        }
    }
    for (QObject* child : object->children()) {
        // A visual child is often a QObject child as well. Those were searched above and are
        // skipped here, so their subtrees are not walked twice.
        if (qobject_cast<QQuickItem*>(child) && qobject_cast<QQuickItem*>(object) &&
            qobject_cast<QQuickItem*>(child)->parentItem() == object)
            continue;
        if (auto* found = searchIn(child, name))
            return found;
    }
    return nullptr;
}
} // namespace

QmlHarness::QmlHarness(QSize size)
    : m_engine(std::make_unique<QQmlEngine>()), m_window(std::make_unique<QQuickWindow>()) {
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    m_window->resize(size);
    m_window->setColor(QColor::fromRgba(0xFF171512));
    m_window->show();
    // A window that is not exposed does not render, so there would be nothing to test; qFatal ends
    // the whole run.
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        qFatal("the harness window was never exposed");
}

QmlHarness::~QmlHarness() {
    // The order matters: the root goes while its window and engine still exist, and the engine
    // goes last because items in the window depend on it. m_root is a QPointer, so a root that is
    // already gone is null here.
    delete m_root;
    m_window.reset();
    m_engine.reset();
}

QQuickItem* QmlHarness::load(const QByteArray& qml) {
    // One snippet lives at a time, so item pointers from an earlier load are invalid after this.
    // The QPointer turns null with the delete, and root() stays null if the new snippet fails to
    // build.
    delete m_root;
    QQmlComponent component(m_engine.get());
    // The source comes from memory. The URL is the base for relative addresses and the name shown
    // in error messages.
    component.setData(qml, QUrl(QStringLiteral("qrc:/tests/design/Snippet.qml")));
    if (component.isError()) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    // Placed in the window before it completes, so that Component.onCompleted already sees the window.
    QObject* object = component.beginCreate(m_engine->rootContext());
    if (!object) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    m_root = qobject_cast<QQuickItem*>(object);
    // Only an item can be placed in the window. The creation begun above must still be completed
    // before the object is deleted.
    if (!m_root) {
        component.completeCreate();
        delete object;
        return nullptr;
    }
    // The harness deletes the root itself, so the QML garbage collector must not own it.
    QQmlEngine::setObjectOwnership(m_root, QQmlEngine::CppOwnership);
    m_root->setParentItem(m_window->contentItem());
    m_root->setSize(m_window->size());
    component.completeCreate();
    if (component.isError())
        qWarning().noquote() << component.errorString();
    QCoreApplication::processEvents();
    return m_root;
}

void QmlHarness::resize(QSize size) {
    m_window->resize(size);
    if (m_root)
        m_root->setSize(size);
    QCoreApplication::processEvents();
}

QQuickItem* QmlHarness::find(const QString& objectName) const {
    // The window's content includes the overlay where popups live.
    return searchIn(m_window->contentItem(), objectName);
}

QQuickItem* QmlHarness::findIn(QObject* within, const QString& objectName) {
    return searchIn(within, objectName);
}

QImage QmlHarness::grab() {
    QCoreApplication::processEvents();
    return m_window->grabWindow();
}

QPoint QmlHarness::centreOf(const QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

void QmlHarness::settle() {
    // A frame: positioners, list views and popups lay themselves out while the window polishes.
    QTest::qWait(30);
    // The grab forces a polish and a render even if no frame came during the wait; its image is
    // dropped.
    m_window->grabWindow();
}

void QmlHarness::click(const QQuickItem* item) {
    // Comes before centreOf(), as layout may still move the item.
    settle();
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf(item));
}

void QmlHarness::hover(const QQuickItem* item) {
    settle();
    hoverAt(centreOf(item));
}

void QmlHarness::hoverAt(QPoint point) {
    QTest::mouseMove(m_window.get(), point);
    QCoreApplication::processEvents();
}

QColor colorOf(const QObject* object, const char* property) {
    return object ? object->property(property).value<QColor>() : QColor();
}

QVariant grouped(const QObject* object, const char* group, const char* property) {
    // A group is an object of its own, so it is read as a QObject first. A missing object or group
    // ends in an invalid QVariant.
    auto* g = object ? object->property(group).value<QObject*>() : nullptr;
    return g ? g->property(property) : QVariant();
}

QColor pixelAt(const QImage& image, QPoint point) {
    // Turns window coordinates into image pixels: at a ratio of 2 the point (10, 5) reads pixel
    // (20, 10).
    const qreal dpr = image.devicePixelRatio();
    return image.pixelColor(QPoint(int(point.x() * dpr), int(point.y() * dpr)));
}

} // namespace mz::test

namespace mz::test {
void QmlHarness::type(const QString& text) {
    for (const QChar ch : text) {
        // For ASCII letters and digits the Qt key code equals the upper-case character code: 'a'
        // is 97, its key 65. Other characters get Key_unknown and are carried by the event's text
        // alone.
        const Qt::Key key =
            ch.isLetterOrNumber() && ch.unicode() < 128 ? Qt::Key(ch.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, m_window.get(), key, QString(ch), Qt::NoModifier);
    }
    QCoreApplication::processEvents();
}
} // namespace mz::test

namespace mz::test {
namespace {
class CountingManager : public QNetworkAccessManager {
public:
    explicit CountingManager(std::atomic<int>* count, QObject* parent)
        : QNetworkAccessManager(parent), m_count(count) {}

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override {
        ++*m_count;
        QNetworkRequest nowhere(request);
        // The operation and headers stay as they were; only the address changes, so the host named
        // in the scene is not contacted.
        nowhere.setUrl(QUrl(QStringLiteral("http://127.0.0.1:1/")));
        return QNetworkAccessManager::createRequest(op, nowhere, data);
    }

private:
    // Points at the factory's counter, so its managers add to one total. It is atomic because a
    // QML engine may use managers on several threads.
    std::atomic<int>* m_count;
};
} // namespace

QNetworkAccessManager* CountingNetworkFactory::create(QObject* parent) {
    return new CountingManager(&m_count, parent);
}

QString focusedKeyOf(QQuickWindow* window) {
    // Climbs from the focused item, so when that item has no name the nearest named ancestor
    // answers for it.
    for (QQuickItem* item = window->activeFocusItem(); item; item = item->parentItem()) {
        const QString name = item->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("app-text-input")))
            return name;
    }
    return {};
}

bool showsFocusRing(const QQuickItem* control) {
    if (!control)
        return false;
    const QList<QQuickItem*> children = control->childItems();
    for (const QQuickItem* child : children) {
        // isVisible() takes the ancestors into account, so a ring under a hidden parent counts as
        // not shown.
        if (child->objectName() == QLatin1String("app-focus-ring"))
            return child->isVisible();
        if (showsFocusRing(child))
            return true;
    }
    return false;
}
} // namespace mz::test
