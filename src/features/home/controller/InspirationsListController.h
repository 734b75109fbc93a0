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

// The first 12 works behind "/commercial". A refresh never shows loading over what is shown: the list stays until
// the answer arrives, and a failure keeps it as the error's previous value. Only the newest load lands.
class InspirationsListController : public QObject {
    Q_OBJECT

public:
    explicit InspirationsListController(std::shared_ptr<InspirationRepository> repository, QObject* parent = nullptr);
    ~InspirationsListController() override;

    const InspirationListState& state() const { return m_state; }
    // Joins the running refresh, or starts one; completes when it has landed (or was dropped).
    virtual QCoro::Task<> refresh();
    // The first load, posted to run once the provider's build has finished.
    void scheduleInitialRefresh(UiDispatcher& dispatcher);
    void dispose();
    bool isDisposed() const { return m_disposed; }

signals:
    void stateChanged();

private:
    static QCoro::Task<> load(QPointer<InspirationsListController> self);
    void publish(InspirationListState state);

    std::shared_ptr<InspirationRepository> m_repository;
    InspirationListState m_state = InspirationListState::loading();
    SingleFlight m_refresh;
    quint64 m_generation = 0;
    bool m_disposed = false;
    bool m_initialRefreshPending = false;
};

extern const Provider<std::shared_ptr<InspirationsListController>> inspirationsListControllerProvider;
// The list controller's state on its own, following every change; the "/commercial" page watches this one, so a
// scope may replace either.
extern const Provider<InspirationListState> inspirationsListStateProvider;

} // namespace mz
