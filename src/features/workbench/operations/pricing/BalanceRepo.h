#pragma once

#include "core/result/JsonFwd.h"
#include "core/result/Result.h"
#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

class ApiClient;

// The "balance" of the balance reply's data: an integer as is, a finite number without a fraction as that
// integer, a text holding a decimal integer (sign allowed, blanks around ignored); anything else is an
// InvalidResponseFailure "Balance GET returned an invalid balance". Negative values are kept.
qint64 readBalance(const Json& data);

// GET "/api/mobile/user/balance" (older envelope).
class BalanceRemoteDataSource {
public:
    explicit BalanceRemoteDataSource(std::shared_ptr<ApiClient> api);
    virtual ~BalanceRemoteDataSource();
    virtual QCoro::Task<qint64> getBalance();

private:
    std::shared_ptr<ApiClient> m_api;
};

class BalanceRepo {
public:
    explicit BalanceRepo(std::shared_ptr<BalanceRemoteDataSource> remote);
    virtual ~BalanceRepo();
    // The remote call under the repository guard ("BalanceRepo.getBalance").
    virtual QCoro::Task<Result<qint64>> getBalance();

private:
    std::shared_ptr<BalanceRemoteDataSource> m_remote;
};

extern const Provider<std::shared_ptr<BalanceRemoteDataSource>> balanceRemoteProvider;
extern const Provider<std::shared_ptr<BalanceRepo>> balanceRepoProvider;

} // namespace mz
