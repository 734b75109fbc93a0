/*
 * Turns a session record into compact JSON text and back. Encoding accepts whatever record it is
 * given, while decoding checks the version, then the state, then the fields, and gives up with
 * none at the first mismatch, so a caller gets a complete record or nothing.
 */
#include "features/account/session/AuthSession.h"

#include "core/result/JsonFwd.h"
#include "core/result/JsonValues.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {
// Written and compared by the same constant: raising it makes records already stored decode as
// none.
constexpr int kRecordVersion = 1;
}

AuthSession AuthSession::active(QString accessToken, QString refreshToken, std::optional<QString> subject) {
    return {State::active, std::move(accessToken), std::move(refreshToken), std::move(subject)};
}

// The member defaults already describe a revoked record: no tokens, no subject.
AuthSession AuthSession::revoked() {
    return {};
}

QString encodeAuthSession(const AuthSession& session) {
    Json json = Json::object();
    json["version"] = kRecordVersion;
    // Returns before the token fields, so tokens left in a revoked record are not written out.
    if (!session.isActive()) {
        json["state"] = "revoked";
        return QString::fromStdString(json.dump());
    }
    json["state"] = "active";
    json["accessToken"] = session.accessToken.toStdString();
    json["refreshToken"] = session.refreshToken.toStdString();
    json["subject"] = session.subject ? Json(session.subject->toStdString()) : Json(nullptr);
    return QString::fromStdString(json.dump());
}

std::optional<AuthSession> decodeAuthSession(const QString& text) {
    // Depth-limited like every JSON the app reads: a record nested deeper than any real one is unreadable.
    const std::optional<Json> parsed = json::parse(text.toStdString());
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json& json = *parsed;
    const auto version = json.find("version");
    // An integer: 1.0 is not the record's version.
    if (version == json.end() || !version->is_number_integer() || *version != kRecordVersion)
        return std::nullopt;
    const auto state = json.find("state");
    if (state == json.end() || !state->is_string())
        return std::nullopt;
    // Decided before the tokens are looked at; any left in the text are dropped.
    if (*state == "revoked")
        return AuthSession::revoked();
    if (*state != "active")
        return std::nullopt;

    // Encoding does not check this: an active record with an empty access token is written but
    // reads back as none.
    const auto access = json.find("accessToken");
    if (access == json.end() || !access->is_string() || access->get_ref<const std::string&>().empty())
        return std::nullopt;
    const auto refresh = json.find("refreshToken");
    if (refresh == json.end() || !refresh->is_string())
        return std::nullopt;
    std::optional<QString> subject;
    // Missing and null both mean no subject, but a wrong type, such as 42, rejects the whole
    // record.
    if (const auto found = json.find("subject"); found != json.end() && !found->is_null()) {
        if (!found->is_string())
            return std::nullopt;
        subject = QString::fromStdString(found->get<std::string>());
    }
    return AuthSession::active(QString::fromStdString(access->get<std::string>()),
                               QString::fromStdString(refresh->get<std::string>()), std::move(subject));
}

} // namespace mz
