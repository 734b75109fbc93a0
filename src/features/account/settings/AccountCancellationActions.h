#pragma once

#include "core/result/Result.h"
#include "core/scope/Scope.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace mz {

// What the account-cancellation dialog may do, bound to the authentication controller that existed when the record
// was made (taken from AccountActions). Each operation answers with a Result and never throws.
struct AccountCancellationActions {
    std::function<QCoro::Task<>()> logout;
    std::function<QCoro::Task<Result<QString>>()> getAccountCancellationPhone;
    std::function<QCoro::Task<Result<void>>(QString phone)> sendAccountCancellationCode;
    std::function<QCoro::Task<Result<void>>(QString code)> cancelAccount;
};

// Made from accountActionsProvider.
extern const Provider<AccountCancellationActions> accountCancellationActionsProvider;

} // namespace mz
