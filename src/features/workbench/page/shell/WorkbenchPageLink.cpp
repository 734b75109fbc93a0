/*
 * Observes a page object through Qt's meta-object system, by property and method name, so the
 * page's class need not be known here. Each watched notify signal, and the page's destruction,
 * leads to pageChanged(), which looks up the controller again before it emits changed. A replaced
 * store on the controller arrives separately and emits storeChanged and then changed. Reads fetch
 * the page's current values on demand; only the page, the controller and the connections are kept.
 */
#include "WorkbenchPageLink.h"

#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchProjectionStore.h"

#include <QMetaProperty>
#include <QtGlobal>

namespace mz {

WorkbenchPageLink::WorkbenchPageLink(QObject* parent) : QObject(parent) {}

void WorkbenchPageLink::setPage(QObject* page) {
    if (page == m_page)
        return;
    for (const QMetaObject::Connection& connection : std::as_const(m_pageConnections))
        disconnect(connection);
    m_pageConnections.clear();
    m_page = page;
    if (page) {
        const QMetaObject* meta = page->metaObject();
        // Notify signals are known only as QMetaMethod at run time, so the receiving slot must be
        // one too. The lookup needs pageChanged() to stay a declared slot with exactly this
        // signature.
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("pageChanged()"));
        for (const char* name : {"controller", "currentStep", "visitedSteps"}) {
            const int index = meta->indexOfProperty(name);
            // A page without the property is accepted; later reads then give an invalid QVariant,
            // which becomes step 0, an empty list or no controller.
            if (index < 0)
                continue;
            const QMetaProperty property = meta->property(index);
            if (property.hasNotifySignal())
                m_pageConnections.append(connect(page, property.notifySignal(), this, slot));
        }
        // The QPointer already reads null when destroyed is emitted, so pageChanged() finds no
        // controller and lets go of the old one.
        m_pageConnections.append(connect(page, &QObject::destroyed, this, &WorkbenchPageLink::pageChanged));
    }
    pageChanged();
}

void WorkbenchPageLink::pageChanged() {
    followController();
    emit changed();
}

void WorkbenchPageLink::followController() {
    auto* next = qobject_cast<WorkbenchController*>(read("controller").value<QObject*>());
    if (next == m_controller)
        return;
    disconnect(m_storeConnection);
    m_controller = next;
    if (next) {
        m_storeConnection = connect(next, &WorkbenchController::projectionStoreChanged, this, [this] {
            // storeChanged goes first, so that listeners of changed already find the new store
            // taken up.
            emit storeChanged();
            emit changed();
        });
    }
    emit storeChanged();
}

QVariant WorkbenchPageLink::read(const char* name) const {
    return m_page ? m_page->property(name) : QVariant();
}

WorkbenchProjectionStore* WorkbenchPageLink::store() const {
    return m_controller ? m_controller->projectionStore() : nullptr;
}

int WorkbenchPageLink::currentStep() const {
    return read("currentStep").toInt();
}

QList<int> WorkbenchPageLink::visitedSteps() const {
    QList<int> steps;
    const QVariant value = read("visitedSteps");
    // The conversion check also admits registered containers such as QList<int>, not just a
    // QVariantList; a value that is no list gives no steps.
    if (value.canConvert<QVariantList>()) {
        for (const QVariant& step : value.value<QVariantList>())
            steps.append(step.toInt());
    }
    return steps;
}

bool WorkbenchPageLink::call(const char* method) const {
    const bool done = m_page && QMetaObject::invokeMethod(m_page, method);
    if (!done)
        qWarning("workbench page: no %s()", method);
    return done;
}

bool WorkbenchPageLink::call(const char* method, int argument) const {
    // The lookup goes by name and argument type, so the page's method has to take an int. A
    // missing page also ends in the warning.
    const bool done = m_page && QMetaObject::invokeMethod(m_page, method, Q_ARG(int, argument));
    if (!done)
        qWarning("workbench page: no %s(int)", method);
    return done;
}

bool WorkbenchPageLink::call(const char* method, const QString& argument) const {
    const bool done = m_page && QMetaObject::invokeMethod(m_page, method, Q_ARG(QString, argument));
    if (!done)
        qWarning("workbench page: no %s(QString)", method);
    return done;
}

} // namespace mz
