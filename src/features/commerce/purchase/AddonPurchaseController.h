#pragma once

#include "features/commerce/data/PaymentRecords.h"

#include "features/account/api/AuthSessionView.h"

#include "core/scope/Scope.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

enum class AddonPurchasePhase { idle, submitting, confirmationDeferred, success, failure, cancelled };
QString toString(AddonPurchasePhase phase);

struct AddonPurchaseState {
    AddonPurchasePhase phase = AddonPurchasePhase::idle;
    std::optional<QString> message;
    std::optional<PaymentPrepay> prepay;
    bool operator==(const AddonPurchaseState&) const = default;
};

// The one add-on purchase of the root scope whose result counts: the purchase page reads and drives it. Results of
// a purchase that was cancelled, outlived its account or the controller are dropped by the purchase counter.
class AddonPurchaseController final : public QObject {
    Q_OBJECT
public:
    explicit AddonPurchaseController(Scope& scope);

    const AddonPurchaseState& state() const { return m_data->state; }

    // True only when the purchase ended paid and its result was applied.
    QCoro::Task<bool> purchase(AddonPurchaseRequest request);
    void cancel();
    void resetToIdle();
    void rejectWithMessage(const QString& message);

    void identityChanged();
    void dispose();

    struct Data {
        Scope* scope = nullptr;
        AddonPurchaseState state;
        int counter = 0;
        bool disposed = false;
        AddonPurchaseController* owner = nullptr;
        void set(AddonPurchaseState next);
    };

signals:
    void stateChanged();

private:
    std::shared_ptr<Data> m_data;
};

// Whether a purchase of that number, started for that identity, no longer counts.
bool isPurchaseStale(const AddonPurchaseController::Data& data, int number,
                     const std::optional<SessionIdentity>& identity);

extern const Provider<std::shared_ptr<AddonPurchaseController>> addonPurchaseControllerProvider;

} // namespace mz
