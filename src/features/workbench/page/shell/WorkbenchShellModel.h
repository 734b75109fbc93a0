#pragma once

#include "WorkbenchShellLayers.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace mz {

class KeyedListModel;
class WorkbenchPageLink;
class WorkbenchProjectionStore;

// The view model of the workbench shell: which form the width asks for, which layers lie over the step content
// (from the page's header projection), and which steps have a layer in the steps stack (those the page has
// visited, in step order; only the current one active).
class WorkbenchShellModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("design/KeyedListModel.h")
    Q_PROPERTY(QObject* page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY desktopChanged)
    Q_PROPERTY(bool desktop READ desktop NOTIFY desktopChanged)
    // The blocking task's index in WorkbenchBlockingTask, -1 for none.
    Q_PROPERTY(int overlayTask READ overlayTask NOTIFY layersChanged)
    Q_PROPERTY(bool overlayOverShell READ overlayOverShell NOTIFY layersChanged)
    Q_PROPERTY(bool overlayOverContent READ overlayOverContent NOTIFY layersChanged)
    Q_PROPERTY(bool exportProgressShown READ exportProgressShown NOTIFY layersChanged)
    Q_PROPERTY(QString exportProgressTitle READ exportProgressTitle CONSTANT)
    Q_PROPERTY(QString exportProgressNotice READ exportProgressNotice CONSTANT)
    Q_PROPERTY(QString exportProgressLabel READ exportProgressLabel CONSTANT)
    Q_PROPERTY(bool finishedNoticeShown READ finishedNoticeShown NOTIFY layersChanged)
    Q_PROPERTY(QString finishedNoticeText READ finishedNoticeText NOTIFY layersChanged)
    // What lies under a layer is disabled, so that the keyboard cannot reach it either.
    Q_PROPERTY(bool headerCovered READ headerCovered NOTIFY layersChanged)
    Q_PROPERTY(bool contentCovered READ contentCovered NOTIFY layersChanged)
    // Keyed by step name; roles number, active.
    Q_PROPERTY(mz::KeyedListModel* stepLayers READ stepLayers CONSTANT)

public:
    explicit WorkbenchShellModel(QObject* parent = nullptr);
    ~WorkbenchShellModel() override;

    QObject* page() const;
    void setPage(QObject* page);
    double availableWidth() const { return m_availableWidth; }
    void setAvailableWidth(double width);
    bool desktop() const { return isWorkbenchDesktopWidth(m_availableWidth); }

    const WorkbenchShellLayers& layers() const { return m_layers; }
    int overlayTask() const { return m_layers.overlayTask ? static_cast<int>(*m_layers.overlayTask) : -1; }
    bool overlayOverShell() const { return m_layers.overlayTask && !m_layers.overlayOverContentOnly; }
    bool overlayOverContent() const { return m_layers.overlayTask && m_layers.overlayOverContentOnly; }
    bool exportProgressShown() const { return m_layers.exportProgress; }
    QString exportProgressTitle() const { return workbenchExportProgressOverlay().title; }
    QString exportProgressNotice() const { return workbenchExportProgressOverlay().notice; }
    QString exportProgressLabel() const { return workbenchExportProgressOverlay().accessibleLabel(); }
    bool finishedNoticeShown() const { return m_layers.finishedNotice; }
    QString finishedNoticeText() const { return m_layers.finishedNoticeText; }
    bool headerCovered() const { return m_layers.headerCovered(); }
    bool contentCovered() const { return m_layers.contentCovered(); }
    KeyedListModel* stepLayers() const { return m_stepLayers; }

    // The notice's close action: the page acknowledges the finished export.
    Q_INVOKABLE void closeNotice();
    // What Escape does on the shell before the page's back navigation gets it: "closeNotice" while the finished
    // notice is up, "leaveTitle" while the title field has focus, "" to leave the page.
    Q_INVOKABLE QString escapeAction(bool titleFocused) const;

signals:
    void pageChanged();
    void desktopChanged();
    void layersChanged();

private:
    void followStore();
    void takeHeader(const WorkbenchHeaderProjection& header);
    void applyStepLayers();

    WorkbenchPageLink* m_link;
    QPointer<WorkbenchProjectionStore> m_store;
    QMetaObject::Connection m_headerConnection;
    WorkbenchShellLayers m_layers;
    double m_availableWidth = 0;
    KeyedListModel* m_stepLayers;
};

} // namespace mz
