/*
 * Feeds a gallery of works with a text filter, paging and the opening of a card's detail dialog.
 * List states arrive through the scope subscription and pass through rebuild() into m_all, the
 * filtered m_shown and the keyed rows, while the controller's signal reports paging. The filter
 * sees loaded works only, so with a query set continueSearch() keeps asking for further pages.
 * status() is derived from all of these, and armReload() must follow whenever one of them changes.
 */
#include "features/home/ui/InspirationsGalleryModel.h"

#include "features/home/controller/InspirationsListController.h"
#include "features/home/data/InspirationProviders.h"
#include "features/home/ui/InspirationDetailOpener.h"
#include "features/home/ui/InspirationFormats.h"

#include "core/async/Detached.h"
#include "core/network/NetworkProviders.h"
#include "design/AppToastQueue.h"
#include "design/KeyedListModel.h"

namespace mz {

InspirationsGalleryModel::InspirationsGalleryModel(Scope& scope, QObject* parent)
    : QObject(parent), m_scope(scope),
      m_works(new KeyedListModel(
          {"title", "creatorName", "creatorAvatarUrl", "coverUrl", "viewCount", "forkCount", "position"}, this)) {
    // The listener fires at once, before m_controller is assigned below, so rebuild() and what it
    // calls must cope with a null controller. m_works has to exist by then.
    m_stateSubscription = scope.listen<InspirationListState>(
        inspirationsListStateProvider,
        [this](const std::optional<InspirationListState>&, const InspirationListState& next) {
            m_state = next;
            rebuild();
        },
        fireImmediately);
    m_controller = scope.read(inspirationsListControllerProvider);
    // With a query set this forms a loop: a page request changes the controller's state, which
    // leads back to continueSearch(). It ends when no page is left or a request fails.
    m_pagingConnection = connect(m_controller.get(), &InspirationsListController::stateChanged, this, [this]() {
        armReload();
        emit changed();
        continueSearch();
    });
}

InspirationsGalleryModel::~InspirationsGalleryModel() {
    disconnect(m_pagingConnection);
}

bool InspirationsGalleryModel::loadingMore() const {
    return m_controller && m_controller->isLoadingMore();
}

QString InspirationsGalleryModel::loadMoreError() const {
    return m_controller ? m_controller->loadMoreError() : QString();
}

// A failed page blocks loading by scroll, so scrolling on does not repeat the failing request;
// calling loadMore() directly still does.
void InspirationsGalleryModel::scrolled(double remaining) {
    if (!m_controller || !m_controller->loadMoreError().isEmpty() || remaining > loadMoreDistance)
        return;
    loadMore();
}

void InspirationsGalleryModel::loadMore() {
    // After a failure this is its retry, which may ask for a new first page even when no page was left.
    if (!m_controller || m_controller->isLoadingMore() ||
        (!m_controller->hasMore() && m_controller->loadMoreError().isEmpty()))
        return;
    runDetached(QStringLiteral("inspirations_gallery.load_more"), m_controller->loadMore());
}

// Stops at an error, because loadMore() would take the call as a retry and the loop would hammer a
// failing service.
void InspirationsGalleryModel::continueSearch() {
    if (!m_controller || m_query.trimmed().isEmpty() || !m_controller->loadMoreError().isEmpty())
        return;
    loadMore();
}

// Filters the works already loaded first, then asks for more pages.
void InspirationsGalleryModel::setQuery(const QString& text) {
    if (text == m_query)
        return;
    m_query = text;
    emit queryChanged();
    rebuild();
    continueSearch();
}

// A state without a value counts as an empty list. The query is trimmed and matched without regard
// to case, so " Ann " finds "Joanna" in a title or creator name. The row key is the work reference
// as text, which open() parses back; the position is the index among the shown works, so it shifts
// with the filter.
void InspirationsGalleryModel::rebuild() {
    const InspirationListState& state = m_state;
    m_all = state.value.value_or(QList<InspirationWork>());
    const QString query = m_query.trimmed().toLower();
    m_shown.clear();
    for (const InspirationWork& work : m_all) {
        if (query.isEmpty() || work.title.toLower().contains(query) || work.creatorName.toLower().contains(query))
            m_shown.append(work);
    }
    QList<KeyedListModel::Row> rows;
    rows.reserve(m_shown.size());
    for (int i = 0; i < m_shown.size(); ++i) {
        const InspirationWork& work = m_shown[i];
        rows.append(
            {work.workRef.toString(),
             {work.title, work.creatorName, work.creatorAvatarUrl, work.coverUrl, work.viewCount, work.forkCount, i}});
    }
    m_works->apply(std::move(rows));
    armReload();
    emit changed();
}

// Passes on whether the gallery is in error now, so a call after recovery reports false.
void InspirationsGalleryModel::armReload() {
    QPointer<InspirationsGalleryModel> self(this);
    reloadWhenServiceReturns(m_reloadOnReturn, m_scope, status() == QLatin1String("error"), [self] {
        if (self)
            self->retry();
    });
}

// The order of the tests matters: shown works win over loading and errors, so a failed next page
// under a filled grid leaves the status at "grid" and surfaces through loadMoreError().
QString InspirationsGalleryModel::status() const {
    if (!m_shown.isEmpty())
        return QStringLiteral("grid");
    const InspirationListState& state = m_state;
    // A search that has found nothing yet while it still asks for pages is loading, not empty.
    if (state.isLoading() || (m_controller && m_controller->isLoadingMore() && !m_query.trimmed().isEmpty()))
        return QStringLiteral("loading");
    if (state.isError() || !searchError().isEmpty())
        return QStringLiteral("error");
    return QStringLiteral("empty");
}

// A paging failure counts here only while no work is shown and no request is running.
QString InspirationsGalleryModel::searchError() const {
    if (!m_shown.isEmpty() || !m_controller || m_controller->isLoadingMore())
        return QString();
    return m_controller->loadMoreError();
}

QString InspirationsGalleryModel::errorMessage() const {
    return m_state.isError() ? m_state.message : searchError();
}

// False only when no work is loaded and no query is typed.
bool InspirationsGalleryModel::emptyHintShown() const {
    return !m_all.isEmpty() || !m_query.trimmed().isEmpty();
}

int InspirationsGalleryModel::columns(double width) const {
    return inspirationGridColumns(width);
}

// QML numbers are doubles, hence the parameter type; the cast drops any fraction.
QString InspirationsGalleryModel::compactCount(double count) const {
    return formatCompactCount(static_cast<qint64>(count));
}

void InspirationsGalleryModel::retry() {
    // A search whose next page failed asks that page again (or, where its snapshot can no longer serve, a new
    // first page); a failed list asks for a new first page.
    if (!m_state.isError() && !searchError().isEmpty()) {
        loadMore();
        return;
    }
    auto controller = m_scope.read(inspirationsListControllerProvider);
    runDetached(QStringLiteral("inspirations_gallery.retry"), controller->refresh());
}

// The key is a row key made by rebuild(); one that does not parse is ignored before any state
// changes. The press number is taken before the load starts, so presses rank by when they were
// made, not by which answer comes first.
void InspirationsGalleryModel::open(const QString& workKey, QObject* context) {
    // A second press of the card already loading asks nothing more; a press of another card is the newest.
    if (m_opening == workKey || m_scope.isDisposed())
        return;
    const std::optional<InspirationWorkRef> ref = InspirationWorkRef::parse(workKey);
    if (!ref)
        return;
    m_opening = workKey;
    emit openingChanged();
    const quint64 press = noteInspirationDetailPress(m_scope);
    runDetached(
        QStringLiteral("inspirations_gallery.open"),
        openWork(QPointer<InspirationsGalleryModel>(this), &m_scope, *ref, workKey, press, QPointer<QObject>(context)));
}

QCoro::Task<> InspirationsGalleryModel::openWork(QPointer<InspirationsGalleryModel> self, Scope* scope,
                                                 InspirationWorkRef ref, QString workKey, quint64 press,
                                                 QPointer<QObject> context) {
    auto loader = scope->read(inspirationWorkDetailProvider);
    auto request = loader(ref);
    Result<InspirationWork> result = co_await std::move(request);
    // Dialog and toast both need the context object, so without it the answer is dropped.
    if (!self || !context || scope->isDisposed())
        co_return;
    // With card A pressed and then B, A's answer finds B's key here and leaves the marker alone;
    // the press check below then drops A, including its error toast.
    if (self->m_opening == workKey) {
        self->m_opening.clear();
        emit self->openingChanged();
    }
    // A later press of any card or banner opens its own dialog instead.
    if (!isNewestInspirationDetailPress(*scope, press))
        co_return;
    if (result.isFailure()) {
        const AppToastPresenter toast = scope->read(appToastPresenterProvider);
        toast(context, AppToastMessage{AppFeedbackTone::error, result.failure().userMessage()});
        co_return;
    }
    auto opening = openInspirationDetailDialog(*scope, context, std::move(result).value());
    co_await std::move(opening);
}

} // namespace mz
