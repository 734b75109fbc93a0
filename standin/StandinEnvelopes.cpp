/*
 * Builds the JSON bodies of answers in two envelope shapes, the second adding a millisecond
 * timestamp. The functions share no state and take their JSON by value, so a caller can move a
 * large tree through to the result without a copy.
 */
#include "StandinEnvelopes.h"

#include <QDateTime>

namespace mz {

using Json = nlohmann::ordered_json;

Json envelopeBody(Json data) {
    return Json{{"code", 0}, {"message", ""}, {"data", std::move(data)}};
}

Json businessFailureBody(const QString& businessCode, const QString& message, Json extra) {
    Json data = Json::object();
    data["businessCode"] = businessCode.toStdString();
    // Runs after businessCode is set, so an extra entry with that name would replace it.
    for (auto& [key, value] : extra.items())
        data[key] = value;
    return Json{{"code", 1}, {"message", message.toStdString()}, {"data", std::move(data)}};
}

Json apiResultBody(Json data, const QString& message) {
    return Json{{"code", 0},
                {"message", message.toStdString()},
                {"data", std::move(data)},
                {"timestamp", QDateTime::currentMSecsSinceEpoch()}};
}

Json apiResultFailureBody(int code, const QString& message) {
    return Json{{"code", code},
                {"message", message.toStdString()},
                {"data", nullptr},
                {"timestamp", QDateTime::currentMSecsSinceEpoch()}};
}

} // namespace mz
