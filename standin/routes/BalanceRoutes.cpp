// Route of the point balance: GET "/api/mobile/user/balance" answers {"balance"} in the older envelope for the
// signed-in account. Needs a live bearer token. Balances live in the store's "balances" table, one entry
// {"userId", "balance"} per account that was set.
#include "BalanceRoutes.h"

#include "AuthRefreshRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinServer.h"

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

constexpr qint64 defaultBalance = 1000;

Json* entryOf(StandinServer& server, qint64 userId) {
    for (auto& entry : server.store().table("balances")) {
        if (entry["userId"] == userId)
            return &entry;
    }
    return nullptr;
}

Json balanceValue(StandinServer& server, qint64 userId) {
    const Json* entry = entryOf(server, userId);
    return entry ? (*entry)["balance"] : Json(defaultBalance);
}

} // namespace

void standinSetBalance(StandinServer& server, qint64 userId, Json value) {
    if (Json* entry = entryOf(server, userId)) {
        (*entry)["balance"] = std::move(value);
        return;
    }
    server.store().table("balances").push_back(Json{{"userId", userId}, {"balance", std::move(value)}});
}

qint64 standinBalance(StandinServer& server, qint64 userId) {
    const Json value = balanceValue(server, userId);
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float())
        return static_cast<qint64>(value.get<double>());
    return 0;
}

void registerBalanceRoutes(StandinServer& server) {
    StandinServer* srv = &server;
    server.router().get(QStringLiteral("/api/mobile/user/balance"),
                        standinRequireBearer(server, [srv](const StandinRequest&, const Json& session) {
                            const qint64 userId = session["userId"].get<qint64>();
                            return StandinResponse::json(apiResultBody(Json{{"balance", balanceValue(*srv, userId)}}));
                        }));
}

} // namespace mz
