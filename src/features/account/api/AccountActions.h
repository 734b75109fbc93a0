#pragma once

#include "features/account/session/AuthController.h"

#include "core/scope/Scope.h"

#include <functional>
#include <memory>

namespace mz {

// The account operations that pages reach, bound to the controller that existed when the record was made.
struct AccountActions {
    std::function<QCoro::Task<>()> logout;
    std::function<QCoro::Task<bool>(AuthSessionSnapshot)> expireSession;
    std::function<QCoro::Task<Result<QString>>()> getAccountCancellationPhone;
    std::function<QCoro::Task<Result<void>>(QString phone)> sendAccountCancellationCode;
    std::function<QCoro::Task<Result<void>>(QString code)> cancelAccount;
    std::function<QCoro::Task<>()> restoreIdentity;
    std::function<void(ProfileIdentityUpdate)> applyProfileUpdate;

    static AccountActions of(std::shared_ptr<AuthController> controller);
};

// Made by reading (not watching) the controller: pages keep one record for the whole run.
extern const Provider<AccountActions> accountActionsProvider;

} // namespace mz
