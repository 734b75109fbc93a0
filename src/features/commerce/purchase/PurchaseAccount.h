#pragma once

#include "core/result/LoadState.h"
#include "core/scope/Scope.h"

#include <QString>

#include <optional>

namespace mz {

// The signed-in account as the payment panel shows it.
struct PurchaseAccount {
    QString id;
    QString nickname;
    // An image address or the name of an image among the app's assets.
    std::optional<QString> avatar;
    std::optional<QString> userNo;
    bool operator==(const PurchaseAccount&) const = default;
};

// Idle by itself; the root scope maps the signed-in user's profile onto it.
extern const Provider<LoadState<PurchaseAccount>> purchaseAccountProvider;

} // namespace mz
