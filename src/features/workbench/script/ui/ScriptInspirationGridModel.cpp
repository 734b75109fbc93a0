/*
 * Adapts an inspirations page controller to a card grid. The controller's changed signal leads to
 * refresh(), which rebuilds the rows and hands them to the keyed list, while the state getters
 * read the controller afresh at each call. The controller is held weakly and may be replaced or
 * destroyed; with none set, the state getters fall back to false or empty text and the actions do
 * nothing. Scrolling, retrying and opening a card are passed back to the controller.
 */
#include "features/workbench/script/ui/ScriptInspirationGridModel.h"

#include "features/workbench/script/ui/ScriptInspirationCards.h"

#include "design/KeyedListModel.h"

#include <QSet>

namespace mz {

namespace {
// The values of each row in refresh() are given by position, so this order and that one must
// change together.
const QList<QByteArray> kRoles = {"workId",           "workKey",       "title",          "creatorName",
                                  "creatorAvatarUrl", "coverUrl",      "description",    "badgeText",
                                  "viewCountText",    "forkCountText", "accessibleLabel"};
} // namespace

ScriptInspirationGridModel::ScriptInspirationGridModel(QObject* parent)
    : QObject(parent), m_cards(new KeyedListModel(kRoles, this)) {}

void ScriptInspirationGridModel::setSource(InspirationsPageController* source) {
    if (source == m_source)
        return;
    // Without this, a replaced controller that lives on would keep triggering refresh() here.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source) {
        connect(m_source, &InspirationsPageController::changed, this, &ScriptInspirationGridModel::refresh);
        // By the time destroyed is emitted the QPointer is already null, so shown() answers false
        // when sourceChanged makes the view read it; the cards have to be emptied by hand.
        connect(m_source, &QObject::destroyed, this, [this] {
            m_cards->apply({});
            emit sourceChanged();
            emit changed();
        });
    }
    refresh();
    emit sourceChanged();
}

void ScriptInspirationGridModel::setSourceObject(QObject* source) {
    setSource(qobject_cast<InspirationsPageController*>(source));
}

// The first page's spinner stands in for cards only: a refresh keeps the cards shown until its page arrives.
bool ScriptInspirationGridModel::loading() const {
    return m_source && m_source->loading() && m_cards->count() == 0;
}

bool ScriptInspirationGridModel::loadingMore() const {
    return m_source && m_source->loadingMore();
}

bool ScriptInspirationGridModel::empty() const {
    // Having no items is not enough: a first load or a failed one can also have none, and each has
    // its own state.
    return m_source && !m_source->loading() && !m_source->loadError() && m_source->items().isEmpty();
}

QString ScriptInspirationGridModel::errorText() const {
    return m_source ? m_source->loadError().value_or(QString()) : QString();
}

QString ScriptInspirationGridModel::loadMoreError() const {
    return m_source ? m_source->loadMoreError().value_or(QString()) : QString();
}

int ScriptInspirationGridModel::columnsFor(qreal width) const {
    return inspirationWrapColumns(width);
}

qreal ScriptInspirationGridModel::cardWidthFor(qreal width) const {
    return inspirationCardWidth(width);
}

// True means loadMore() was called, not that a page will arrive. With an extent of 3000, a
// position of 2480 is 520 from the end and asks; 2479 does not.
bool ScriptInspirationGridModel::scrolled(qreal maxScrollExtent, qreal pixels) {
    // After a failed next page only "加载失败，重试" asks again.
    if (!m_source || m_source->loadMoreError() || !inspirationNearEnd(maxScrollExtent, pixels))
        return false;
    m_source->loadMore();
    return true;
}

void ScriptInspirationGridModel::loadMore() {
    if (m_source)
        m_source->loadMore();
}

void ScriptInspirationGridModel::retry() {
    if (m_source)
        m_source->retry();
}

void ScriptInspirationGridModel::open(const QString& workKey, QObject* displayContext) {
    if (m_source)
        m_source->openInspirationDetail(displayContext, ScriptInspirationWorkRef{workKey});
}

void ScriptInspirationGridModel::refresh() {
    QList<KeyedListModel::Row> rows;
    if (m_source) {
        // A work repeated across pages is shown once: the list's keys must be unique. An official and a user work
        // may share a numeric id, so the work's key text tells them apart.
        QSet<QString> seen;
        for (const ScriptInspirationWork& work : m_source->items()) {
            // A work without key text falls back to its number, so id 42 is listed under "42".
            const QString key = work.workKey.key.isEmpty() ? QString::number(work.id) : work.workKey.key;
            if (seen.contains(key))
                continue;
            seen.insert(key);
            rows.append({key,
                         {work.id, work.workKey.key, work.title, work.creatorName, work.creatorAvatarUrl, work.coverUrl,
                          work.description, inspirationCardBadgeText(work), inspirationCompactCount(work.viewCount),
                          inspirationCompactCount(work.forkCount), QStringLiteral("打开灵感 ") + work.title}});
        }
    }
    m_cards->apply(rows);
    emit changed();
}

} // namespace mz
