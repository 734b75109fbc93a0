#pragma once

#include "core/async/SingleFlight.h"
#include "core/scope/Scope.h"
#include "features/home/data/InspirationWork.h"
#include "features/workbench/script/api/InspirationsPageController.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class InspirationRepository;

struct InspirationsPageState {
    QList<InspirationWork> items;
    // The next page to ask for.
    int page = 1;
    std::optional<QString> querySnapshotId;
    std::optional<QString> nextCursor;
    bool hasMore = true;
    bool isLoading = true;
    bool isLoadingMore = false;
    std::optional<QString> errorMessage;
    // The retry of the failure asks for a new first page rather than the same next page again.
    bool restartOnRetry = false;

    bool operator==(const InspirationsPageState&) const = default;
};

// The script step's gallery: 20 works a page over one query snapshot. A first-page load (refresh) raises the
// generation, so a next page still running when it starts is dropped; `loadMore` runs one page at a time and only
// with a snapshot and cursor, and after a failed next page asks for a new first page (a new snapshot). Recreated
// when the signed-in identity changes.
class InspirationsPagedController final : public InspirationsPageController {
    Q_OBJECT

public:
    static constexpr int pageSize = 20;

    InspirationsPagedController(Scope& scope, std::shared_ptr<InspirationRepository> repository,
                                QObject* parent = nullptr);
    ~InspirationsPagedController() override;

    const InspirationsPageState& state() const { return m_state; }
    // Joins the running first-page load or starts one.
    QCoro::Task<> refresh();
    QCoro::Task<> loadNextPage();
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // The script step's port.
    QList<ScriptInspirationWork> items() const override;
    bool loading() const override { return m_state.isLoading; }
    bool loadingMore() const override { return m_state.isLoadingMore; }
    std::optional<QString> loadError() const override;
    std::optional<QString> loadMoreError() const override;
    void loadMore() override;
    void retry() override;
    void openInspirationDetail(QObject* displayContext, const ScriptInspirationWorkRef& work) override;

    // The first load, once the provider's build has finished; `hold` is released after it.
    void scheduleFirstLoad(KeepAliveLink hold);

private:
    static QCoro::Task<> loadFirstPage(QPointer<InspirationsPagedController> self);
    void publish(InspirationsPageState state);

    Scope& m_scope;
    std::shared_ptr<InspirationRepository> m_repository;
    InspirationsPageState m_state;
    SingleFlight m_refresh;
    quint64 m_generation = 0;
    bool m_disposed = false;
};

// What the script step shows of one work.
ScriptInspirationWork scriptInspirationWorkOf(const InspirationWork& work);

// The root scope's provider of the script step's gallery: this controller over the watched repository and identity.
std::shared_ptr<InspirationsPageController> makeInspirationsPageController(Ref& ref);

} // namespace mz
