/*
 * Fetches the point balance and reduces the reply to one qint64. The remote source sends the GET,
 * has the envelope checked and passes its data to readBalance(), which throws on anything that is
 * not exactly a 64-bit integer. The repository runs that call under its guard and returns a
 * Result, which BalanceNotifier turns into its state. The two providers build the chain from the
 * API client upwards.
 */
#include "BalanceRepo.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiResult.h"
#include "core/network/NetworkProviders.h"
#include "core/result/AppFailure.h"
#include "core/result/GuardedCall.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace mz {

namespace {

[[noreturn]] void invalidBalance() {
    throw InvalidResponseFailure(QStringLiteral("Balance GET returned an invalid balance"));
}

} // namespace

qint64 readBalance(const Json& data) {
    // The conditional yields a temporary copy whose life the const reference extends. A missing
    // field becomes null, which matches no branch below and ends in invalidBalance().
    const Json& value = data.is_object() && data.contains("balance") ? data["balance"] : Json();
    // Must come before the is_number_integer() test, which is also true for unsigned values:
    // 9223372036854775808 would otherwise be converted to a negative qint64 instead of being
    // refused.
    if (value.is_number_unsigned()) {
        const auto u = value.get<quint64>();
        if (u > quint64(std::numeric_limits<qint64>::max()))
            invalidBalance();
        return qint64(u);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    // 120.0 gives 120 and 120.5 is refused. The lower bound is inclusive because -2^63 itself fits
    // a qint64.
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Doubles at or beyond 2^63 do not fit.
        if (!std::isfinite(d) || std::trunc(d) != d || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            invalidBalance();
        return qint64(d);
    }
    if (value.is_string()) {
        // The pattern refuses forms such as "12.0" and "1e3". Range is left to toLongLong():
        // "9223372036854775808" matches the pattern but does not fit, so ok comes back false.
        static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        if (!decimal.match(text).hasMatch())
            invalidBalance();
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        if (!ok)
            invalidBalance();
        return n;
    }
    invalidBalance();
}

BalanceRemoteDataSource::BalanceRemoteDataSource(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}
BalanceRemoteDataSource::~BalanceRemoteDataSource() = default;

QCoro::Task<qint64> BalanceRemoteDataSource::getBalance() {
    std::shared_ptr<ApiClient> api = m_api;
    // The lambda captures its own share of the client, not this, so the request does not depend on
    // the data source staying alive.
    auto send = [api]() -> QCoro::Task<HttpResponse> {
        co_return co_await api->get(QStringLiteral("/api/mobile/user/balance"));
    };
    HttpResponse response = co_await guardRequest(QStringLiteral("Failed to fetch balance"), std::move(send));
    const Json data = requireApiResultObject(std::move(response), QStringLiteral("Balance GET"));
    co_return readBalance(data);
}

BalanceRepo::BalanceRepo(std::shared_ptr<BalanceRemoteDataSource> remote) : m_remote(std::move(remote)) {}
BalanceRepo::~BalanceRepo() = default;

QCoro::Task<Result<qint64>> BalanceRepo::getBalance() {
    std::shared_ptr<BalanceRemoteDataSource> remote = m_remote;
    auto call = [remote]() -> QCoro::Task<qint64> { co_return co_await remote->getBalance(); };
    co_return co_await guardRepositoryCall(QStringLiteral("BalanceRepo.getBalance"), std::move(call));
}

const Provider<std::shared_ptr<BalanceRemoteDataSource>> balanceRemoteProvider("balanceRemoteProvider", [](Ref& ref) {
    return std::make_shared<BalanceRemoteDataSource>(ref.watch(apiClientProvider));
});

const Provider<std::shared_ptr<BalanceRepo>> balanceRepoProvider("balanceRepoProvider", [](Ref& ref) {
    return std::make_shared<BalanceRepo>(ref.watch(balanceRemoteProvider));
});

} // namespace mz
