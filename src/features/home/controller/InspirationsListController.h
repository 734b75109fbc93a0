#pragma once

#include "core/async/SingleFlight.h"
#include "core/result/LoadState.h"
#include "core/scope/Scope.h"
#include "features/home/data/InspirationWork.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class InspirationRepository;
class UiDispatcher;

using InspirationListState = LoadState<QList<InspirationWork>>;

// The works behind "/commercial", 20 a page over one query snapshot. A refresh never shows loading over what is
// shown: the list stays until the answer arrives, and a failure keeps the last list it had (also after an earlier
// failure) as the error's previous value. Only the newest load lands; a refresh drops a next page still running.
// A failed next page keeps the list and is asked again by the next `loadMore`, unless the service refused it (an
// expired snapshot) or a refresh failed under kept works: that retry asks for a new first page instead.
class InspirationsListController : public QObject {
    Q_OBJECT

public:
    static constexpr int pageSize = 20;

    explicit InspirationsListController(std::shared_ptr<InspirationRepository> repository, QObject* parent = nullptr);
    ~InspirationsListController() override;

    const InspirationListState& state() const { return m_state; }
    // Joins the running refresh, or starts one; completes when it has landed (or was dropped).
    virtual QCoro::Task<> refresh();
    // Appends the next page of the snapshot; ignored while a load runs, when no page is left or no list is shown.
    // After a failure it is the retry.
    QCoro::Task<> loadMore();
    bool hasMore() const { return m_hasMore; }
    bool isLoadingMore() const { return m_loadingMore; }
    // The user-facing message of the last failed next page, or empty.
    QString loadMoreError() const { return m_loadMoreError; }
    // The first load, posted to run once the provider's build has finished.
    void scheduleInitialRefresh(UiDispatcher& dispatcher);
    void dispose();
    bool isDisposed() const { return m_disposed; }

signals:
    void stateChanged();

private:
    // `forNextPage`: the first page asked in place of a failed next page.
    static QCoro::Task<> load(QPointer<InspirationsListController> self, bool forNextPage);
    static QCoro::Task<> loadNext(QPointer<InspirationsListController> self);
    void publish(InspirationListState state);

    std::shared_ptr<InspirationRepository> m_repository;
    InspirationListState m_state = InspirationListState::loading();
    SingleFlight m_refresh;
    quint64 m_generation = 0;
    bool m_disposed = false;
    bool m_initialRefreshPending = false;
    int m_nextPage = 1;
    std::optional<QString> m_querySnapshotId;
    std::optional<QString> m_nextCursor;
    bool m_hasMore = false;
    bool m_loadingMore = false;
    // A first page is on its way: no next page of the old snapshot starts meanwhile.
    bool m_loadingFirstPage = false;
    QString m_loadMoreError;
    // The retry of the failure in m_loadMoreError asks for a new first page.
    bool m_restartOnRetry = false;
};

extern const Provider<std::shared_ptr<InspirationsListController>> inspirationsListControllerProvider;
// The list controller's state on its own, following every change; the "/commercial" page watches this one, so a
// scope may replace either.
extern const Provider<InspirationListState> inspirationsListStateProvider;

} // namespace mz
