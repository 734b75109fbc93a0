#pragma once

#include "features/workbench/core/controller/WorkbenchController.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariant>

namespace mz {

class WorkbenchProjectionStore;

// What the header and shell models read from the page model they are given (a QObject with the properties
// `controller`, `currentStep`, `visitedSteps` and the invokables `backToHome`, `goToStep`, `editTitle`,
// `closeNotice`), and how they call it. Steps are numbers 1 to 4. Follows the page's notify signals and the
// controller's store replacement, and tells its owner through `changed`.
class WorkbenchPageLink : public QObject {
    Q_OBJECT

public:
    explicit WorkbenchPageLink(QObject* parent = nullptr);

    QObject* page() const { return m_page; }
    void setPage(QObject* page);

    WorkbenchController* controller() const { return m_controller; }
    WorkbenchProjectionStore* store() const;
    int currentStep() const;
    QList<int> visitedSteps() const;

    // Calls one of the page's invokables; false (and a warning) when the page has none of that name.
    bool call(const char* method) const;
    bool call(const char* method, int argument) const;
    bool call(const char* method, const QString& argument) const;

signals:
    // The page, its controller, the controller's store or the page's steps changed.
    void changed();
    // Only the controller's store was replaced (a new hydration) or the page moved to another controller.
    void storeChanged();

private slots:
    void pageChanged();

private:
    void followController();
    QVariant read(const char* name) const;

    QPointer<QObject> m_page;
    QPointer<WorkbenchController> m_controller;
    QList<QMetaObject::Connection> m_pageConnections;
    QMetaObject::Connection m_storeConnection;
};

} // namespace mz
