/*
 * Makes paid submissions idempotent on top of a table in the store. Serving looks for an earlier
 * entry with the same route, account and key, and runs the handler only when there is none. An
 * accepted answer is then stored as text, which later feeds both the replays and the list of
 * entries. All routes share the one table, so every lookup must compare the route as well.
 */
#include "StandinPaidRequests.h"

#include "StandinEnvelopes.h"
#include "StandinStore.h"

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

// A body that is not a JSON object, or has no code, counts as not accepted: the missing code reads
// as null, which is not equal to 0.
bool standinPaidAccepted(const StandinResponse& response) {
    if (response.status != 200)
        return false;
    const Json body = Json::parse(response.body.toStdString(), nullptr, false);
    return body.is_object() && body.value("code", Json()) == 0;
}

} // namespace

StandinPaidRequests::StandinPaidRequests(StandinStore& store, QString route)
    : m_store(store), m_route(std::move(route)) {}

StandinResponse StandinPaidRequests::serve(qint64 userId, const QString& key, const Json& parameters,
                                           const Handler& handler) {
    const std::string route = m_route.toStdString();
    const std::string keyText = key.toStdString();
    for (const Json& earlier : m_store.table("paid_requests")) {
        if (earlier["route"] != route || earlier["userId"] != userId || earlier["key"] != keyText)
            continue;
        // Compared before any replay, so a key reused with other parameters never gets the earlier
        // answer.
        if (earlier["parameters"] != parameters)
            return StandinResponse::json(
                businessFailureBody(QStringLiteral("idempotency_key_reused"), QStringLiteral("幂等键已用于其他请求")),
                409);
        // Rebuilt from the stored status and body text, so the body is the same byte for byte.
        // Headers are not stored; only the Content-Type is set again.
        StandinResponse replay;
        replay.status = earlier["status"].get<int>();
        replay.body = QByteArray::fromStdString(earlier["body"].get<std::string>());
        replay.setHeader("Content-Type", "application/json");
        return replay;
    }
    StandinResponse response = handler();
    // Stored only after the handler has returned, because acceptance is judged from its answer.
    if (standinPaidAccepted(response))
        m_store.table("paid_requests")
            .push_back(Json{{"route", route},
                            {"userId", userId},
                            {"key", keyText},
                            {"parameters", parameters},
                            {"status", response.status},
                            {"body", response.body.toStdString()}});
    return response;
}

int StandinPaidRequests::accepted(qint64 userId) const {
    return static_cast<int>(entries(userId).size());
}

QList<Json> StandinPaidRequests::entries(qint64 userId) const {
    QList<Json> found;
    const std::string route = m_route.toStdString();
    for (const Json& earlier : m_store.table("paid_requests")) {
        if (earlier["route"] != route || earlier["userId"] != userId)
            continue;
        // Parses the stored reply again to get its data, which is null when the reply has none.
        const Json body = Json::parse(earlier["body"].get<std::string>(), nullptr, false);
        found.append(Json{{"parameters", earlier["parameters"]},
                          {"data", body.is_object() ? body.value("data", Json()) : Json()}});
    }
    return found;
}

} // namespace mz
