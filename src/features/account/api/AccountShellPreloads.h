#pragma once

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

// The preloads of the signed-in account that the app shell starts: the user's dramas, the real-name status and
// the profile.
class AccountShellPreloads {
public:
    virtual ~AccountShellPreloads() = default;
    virtual QCoro::Task<> refreshMyDramas() = 0;
    virtual QCoro::Task<> loadRealNameStatus() = 0;
    // Starts a reload of the personal centre's profile without waiting for it.
    virtual void reloadProfile() = 0;
};

// The account's own screens' state holders in the scope that reads the provider.
extern const Provider<std::shared_ptr<AccountShellPreloads>> accountShellPreloadsProvider;

} // namespace mz
