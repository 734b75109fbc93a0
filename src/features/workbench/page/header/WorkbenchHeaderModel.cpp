/*
 * Turns the header projection held by the page's store into the step rows and title text that a
 * header view binds to. A page reaches the model through the link, whose storeChanged signal leads
 * to followStore; from there each projection goes through takeHeader, which updates the title text
 * and rebuilds the rows. Presses and edits go the other way, as named calls on the link, and
 * change no projection here. The desktop flag feeds both the rows and the check in selectStep, so
 * the two agree on what can be pressed.
 */
#include "WorkbenchHeaderModel.h"

#include "design/AppTextController.h"
#include "design/KeyedListModel.h"
#include "features/workbench/core/controller/WorkbenchProjectionStore.h"
#include "features/workbench/page/shell/WorkbenchPageLink.h"

namespace mz {

// The role names here and the values listed in applySteps are matched by position, so change both
// together. The closing applySteps call fills the rows from a default header before a page is set.
WorkbenchHeaderModel::WorkbenchHeaderModel(QObject* parent)
    : QObject(parent), m_link(new WorkbenchPageLink(this)),
      m_steps(new KeyedListModel(
          {"number", "name", "label", "accessibleName", "current", "completed", "closed", "selectable"}, this)),
      m_titleController(new AppTextController(this)) {
    connect(m_link, &WorkbenchPageLink::storeChanged, this, &WorkbenchHeaderModel::followStore);
    applySteps();
}

WorkbenchHeaderModel::~WorkbenchHeaderModel() = default;

QObject* WorkbenchHeaderModel::page() const {
    return m_link->page();
}

void WorkbenchHeaderModel::setPage(QObject* page) {
    if (page == m_link->page())
        return;
    m_link->setPage(page);
    emit pageChanged();
}

void WorkbenchHeaderModel::setDesktop(bool desktop) {
    if (desktop == m_desktop)
        return;
    m_desktop = desktop;
    applySteps();
    emit desktopChanged();
}

void WorkbenchHeaderModel::followStore() {
    WorkbenchProjectionStore* store = m_link->store();
    // A repeated store is ignored, so there is one connection at a time. With a null store the
    // last header stays shown.
    if (store == m_store)
        return;
    disconnect(m_headerConnection);
    m_store = store;
    if (!store)
        return;
    m_headerConnection = connect(store, &WorkbenchProjectionStore::headerChanged, this,
                                 [this](const WorkbenchHeaderProjection& header) { takeHeader(header); });
    // The signal reports only later changes, so the current header is taken by hand.
    takeHeader(store->header());
}

void WorkbenchHeaderModel::takeHeader(const WorkbenchHeaderProjection& next) {
    // Copied before m_header is overwritten, because the title comparison below needs the old
    // value.
    const WorkbenchHeaderProjection previous = m_header;
    m_header = next;
    const QString shown = defaultProjectTitle(next);
    if (!m_seeded) {
        m_seeded = true;
        m_titleController->setText(shown);
    } else if (previous.title != next.title && m_titleController->text() != shown) {
        // The user's own text wins while they are at the field: an autosave's answer would otherwise replace
        // what is being typed.
        const bool userAtField = m_titleFocused || (m_desktop && m_editing);
        if (!userAtField)
            m_titleController->setText(shown);
    }
    applySteps();
    emit headerChanged();
}

void WorkbenchHeaderModel::applySteps() {
    QList<KeyedListModel::Row> rows;
    for (const WorkbenchStepItem& item : workbenchStepItems(m_header, m_desktop)) {
        const QString name = workbenchStepName(item.step);
        rows.append({name,
                     {workbenchStepNumber(item.step), name, item.label, item.accessibleName, item.current,
                      item.completed, item.closed, workbenchStepItemSelects(item, m_desktop)}});
    }
    m_steps->apply(std::move(rows));
}

void WorkbenchHeaderModel::setTitleFocused(bool focused) {
    if (focused == m_titleFocused)
        return;
    m_titleFocused = focused;
    emit titleFocusedChanged();
}

bool WorkbenchHeaderModel::selectStep(int number) {
    const std::optional<WorkbenchStep> step = workbenchStepFromNumber(number);
    if (!step)
        return false;
    // Items come in step order, so number 3 is read at index 2; the number check above keeps the
    // index in range.
    const QList<WorkbenchStepItem> items = workbenchStepItems(m_header, m_desktop);
    const WorkbenchStepItem& item = items.at(number - 1);
    if (!workbenchStepItemSelects(item, m_desktop))
        return false;
    return m_link->call("goToStep", number);
}

void WorkbenchHeaderModel::beginEditing() {
    if (!m_desktop || m_editing)
        return;
    m_editing = true;
    m_titleController->setText(defaultProjectTitle(m_header));
    emit editingChanged();
}

void WorkbenchHeaderModel::finishEditing() {
    if (!m_editing)
        return;
    m_editing = false;
    // The desktop field is destroyed with the editing state, before its own focus change could report.
    const bool wasFocused = m_titleFocused;
    // Both flags are cleared before either signal, so handlers see the finished state. A late
    // focus loss report then finds the flag already false and emits nothing more.
    m_titleFocused = false;
    emit editingChanged();
    if (wasFocused)
        emit titleFocusedChanged();
}

void WorkbenchHeaderModel::titleEdited(const QString& text) {
    m_link->call("editTitle", text);
}

void WorkbenchHeaderModel::backToHome() {
    m_link->call("backToHome");
}

} // namespace mz
