/*
 * Turns what the page link reports into state for the shell's view. The link's storeChanged leads
 * to followStore(), which subscribes to the store's header and passes each one through
 * takeHeader() into the layers; its changed signal rebuilds the step rows. The width is
 * independent of the page and only decides between the two forms.
 */
#include "WorkbenchShellModel.h"

#include "WorkbenchPageLink.h"
#include "design/KeyedListModel.h"
#include "features/workbench/core/controller/WorkbenchProjectionStore.h"

namespace mz {

WorkbenchShellModel::WorkbenchShellModel(QObject* parent)
    : QObject(parent), m_link(new WorkbenchPageLink(this)),
      m_stepLayers(new KeyedListModel({"number", "active"}, this)) {
    connect(m_link, &WorkbenchPageLink::storeChanged, this, &WorkbenchShellModel::followStore);
    connect(m_link, &WorkbenchPageLink::changed, this, &WorkbenchShellModel::applyStepLayers);
}

WorkbenchShellModel::~WorkbenchShellModel() = default;

QObject* WorkbenchShellModel::page() const {
    return m_link->page();
}

void WorkbenchShellModel::setPage(QObject* page) {
    if (page == m_link->page())
        return;
    // The link emits its signals during this call, so layers and step rows already match the new
    // page when pageChanged goes out.
    m_link->setPage(page);
    emit pageChanged();
}

void WorkbenchShellModel::setAvailableWidth(double width) {
    if (width == m_availableWidth)
        return;
    const bool wasDesktop = desktop();
    m_availableWidth = width;
    // Only crossing the threshold is announced: 500 to 700 emits, 700 to 800 does not.
    if (desktop() != wasDesktop)
        emit desktopChanged();
}

void WorkbenchShellModel::followStore() {
    WorkbenchProjectionStore* store = m_link->store();
    if (store == m_store)
        return;
    disconnect(m_headerConnection);
    m_store = store;
    if (!store) {
        // Without a store, a default header replaces the last one, so that no layer of the old
        // store stays up.
        takeHeader(WorkbenchHeaderProjection());
        return;
    }
    m_headerConnection = connect(store, &WorkbenchProjectionStore::headerChanged, this,
                                 [this](const WorkbenchHeaderProjection& header) { takeHeader(header); });
    // The signal reports only later changes, so the header the store already holds is taken here.
    takeHeader(store->header());
}

void WorkbenchShellModel::takeHeader(const WorkbenchHeaderProjection& header) {
    WorkbenchShellLayers next = workbenchShellLayers(header);
    if (next == m_layers)
        return;
    m_layers = std::move(next);
    emit layersChanged();
}

void WorkbenchShellModel::applyStepLayers() {
    QList<int> visited = m_link->visitedSteps();
    const int current = m_link->currentStep();
    QList<KeyedListModel::Row> rows;
    // Walking the fixed step list gives the rows its order, whatever order the page visited the
    // steps in. With 2 and 1 visited and 3 current, the rows are 1, 2 and 3, and only 3 is active.
    for (WorkbenchStep step : allWorkbenchSteps) {
        const int number = workbenchStepNumber(step);
        // The current step always has its layer, also before the page has added it to its visited set.
        if (number != current && !visited.contains(number))
            continue;
        rows.append({workbenchStepName(step), {number, number == current}});
    }
    m_stepLayers->apply(std::move(rows));
}

void WorkbenchShellModel::closeNotice() {
    m_link->call("closeNotice");
}

QString WorkbenchShellModel::escapeAction(bool titleFocused) const {
    if (m_layers.finishedNotice)
        return QStringLiteral("closeNotice");
    // While a layer covers the header, the title cannot be what Escape acts on, so a running
    // export yields "" even with titleFocused set.
    if (titleFocused && !m_layers.headerCovered())
        return QStringLiteral("leaveTitle");
    return QString();
}

} // namespace mz
