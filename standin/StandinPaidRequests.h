#pragma once

#include "StandinHttp.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <functional>

namespace mz {

class StandinStore;

// The idempotency of every paid route: a submission is remembered by its route, account and key once the route
// accepted it. The same key again with the same parameters answers the first reply unchanged (the same task or
// record, nothing charged again); with other parameters it is refused (409, "idempotency_key_reused"). A refused
// submission is not remembered, so the same key may try again.
class StandinPaidRequests {
public:
    using Handler = std::function<StandinResponse()>;

    StandinPaidRequests(StandinStore& store, QString route);

    // The remembered answer of this key, the refusal of a reused key, or the handler's answer (remembered when it
    // accepted the submission: HTTP 200 with envelope code 0).
    StandinResponse serve(qint64 userId, const QString& key, const nlohmann::ordered_json& parameters,
                          const Handler& handler);

    // How many submissions of this route the account had accepted (each one key).
    int accepted(qint64 userId) const;
    // The parameters and reply data of every accepted submission of the route, oldest first.
    QList<nlohmann::ordered_json> entries(qint64 userId) const;

private:
    StandinStore& m_store;
    QString m_route;
};

} // namespace mz
