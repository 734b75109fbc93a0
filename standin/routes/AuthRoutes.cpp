// Routes of the account: SMS codes, SMS sign-in, the signed-in user, sign-out and account cancellation. Replies
// use the older envelope {"code", "message", "data", "timestamp"}.
//
// Bookkeeping lives in the stand-in's store:
// - "auth_users": {"id", "username", "mobile", "email", "cancelled"}
// - "auth_tokens": {"accessToken", "refreshToken", "userId", "revoked"}; an account may hold several, and each is
//   revoked on its own (sign-out) or all together (cancellation).
// - "auth_sms_codes": {"mobile", "type", "code", "sentAtMs"}: the latest code per phone and type.
#include "AuthRefreshRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinServer.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

#include <optional>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

// Counted per phone and type: a second request 59,999 ms after the first is refused, one at 60,000
// ms goes through.
constexpr qint64 smsCooldownMs = 60'000;
constexpr qint64 smsCodeLifetimeMs = 5 * 60'000;

// Business codes of the older envelope (any value other than 0 is a failure to the client).
constexpr int authInvalidArgumentCode = 400;
constexpr int tooManyRequestsCode = 429;
constexpr int invalidCodeCode = 40010;

std::string authText(const QString& value) {
    return value.toStdString();
}

// A missing key, a value that is not a string and a body that is not an object all come back as an
// empty string, so callers test only for that. contains() must run before the const operator[],
// which requires the key to exist. Surrounding spaces are dropped: " 123456 " becomes "123456".
QString stringField(const Json& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return {};
    return QString::fromStdString(object[key].get<std::string>()).trimmed();
}

// "138****5678": the console tells which phone a code is for without writing the number out.
QString authMaskedPhone(const QString& phone) {
    // Below 7 characters the first three and last four would overlap and show the whole number:
    // "12345" would become "123****2345".
    if (phone.size() < 7)
        return QStringLiteral("***");
    return phone.left(3) + QStringLiteral("****") + phone.right(4);
}

StandinResponse authOk(Json data = nullptr) {
    return StandinResponse::json(apiResultBody(std::move(data)));
}

// The status defaults to 200, so a client has to read the envelope's code to notice these
// failures.
StandinResponse authFail(int code, const QString& message, int status = 200) {
    return StandinResponse::json(apiResultFailureBody(code, message), status);
}

// A view over the store's three account tables. It holds no data of its own, so each request can
// build a fresh one and still see what earlier requests wrote. The pointers and references it
// hands out lead into the tables: changes through them persist, but adding a row to the same table
// can invalidate them.
class AuthBook {
public:
    explicit AuthBook(StandinStore& store) : m_store(store) {}

    Json& users() { return m_store.table("auth_users"); }
    Json& tokens() { return m_store.table("auth_tokens"); }
    Json& codes() { return m_store.table("auth_sms_codes"); }

    // Cancelled accounts are found too; userOf filters them out.
    Json* userById(qint64 id) {
        for (auto& user : users())
            if (user["id"].get<qint64>() == id)
                return &user;
        return nullptr;
    }

    // Skipping cancelled accounts lets a phone sign up again after cancellation: the old row stays
    // and userForMobile adds a new one with a new id.
    Json* activeUserByMobile(const QString& mobile) {
        for (auto& user : users())
            if (user["mobile"] == authText(mobile) && !user["cancelled"].get<bool>())
                return &user;
        return nullptr;
    }

    // An active account of the phone; a new one when there is none. `created` tells which.
    Json& userForMobile(const QString& mobile, bool* created) {
        if (Json* user = activeUserByMobile(mobile)) {
            *created = false;
            return *user;
        }
        *created = true;
        const qint64 id = m_store.nextId();
        // The default name ends in the phone's last four digits, so 13812345678 becomes "用户5678".
        // Two phones may share a name; the id is what tells accounts apart.
        users().push_back(Json{{"id", id},
                               {"username", authText(QStringLiteral("用户") + mobile.right(4))},
                               {"mobile", authText(mobile)},
                               {"email", nullptr},
                               {"cancelled", false}});
        return users().back();
    }

    // New tokens for the account.
    Json& issueTokens(qint64 userId) {
        // The entry has the same fields as those of standinIssueTokens, because
        // standinBearerSession and the refresh route search this same table. Earlier sessions of
        // the account are not touched.
        tokens().push_back(
            Json{{"accessToken", authText(QStringLiteral("at-") + QUuid::createUuid().toString(QUuid::WithoutBraces))},
                 {"refreshToken", authText(QStringLiteral("rt-") + QUuid::createUuid().toString(QUuid::WithoutBraces))},
                 {"userId", userId},
                 {"revoked", false}});
        return tokens().back();
    }

    // Route handlers receive the session as const, so a change to it needs this second lookup by
    // access token.
    Json* tokenEntry(const Json& session) {
        for (auto& entry : tokens())
            if (entry["accessToken"] == session["accessToken"])
                return &entry;
        return nullptr;
    }

    // Entries are marked, not removed. A revoked entry fails both the bearer check and the refresh
    // route.
    void revokeAllOf(qint64 userId) {
        for (auto& entry : tokens())
            if (entry["userId"].get<qint64>() == userId)
                entry["revoked"] = true;
    }

    // The account a live token entry belongs to, unless it was cancelled.
    Json* userOf(const Json& session) {
        Json* user = userById(session["userId"].get<qint64>());
        return user && !(*user)["cancelled"].get<bool>() ? user : nullptr;
    }

    // The first match is also the latest, since the send route overwrites the existing entry of a
    // phone and type instead of adding another.
    Json* latestCode(const QString& mobile, const QString& type) {
        for (auto& entry : codes())
            if (entry["mobile"] == authText(mobile) && entry["type"] == authText(type))
                return &entry;
        return nullptr;
    }

    // Whether `code` is the live code sent for this phone and type; a match is used up.
    bool takeCode(const QString& mobile, const QString& type, const QString& code) {
        // A wrong or late code leaves the entry unchanged, so the right one can still be tried
        // within its lifetime. After a match the stored code is null, which equals no string, so
        // the same code fails the second time. "sentAtMs" stays, and the send cooldown keeps
        // counting from it.
        Json* entry = latestCode(mobile, type);
        if (!entry || code.isEmpty())
            return false;
        const qint64 age = QDateTime::currentMSecsSinceEpoch() - (*entry)["sentAtMs"].get<qint64>();
        // A code is still good at exactly 300,000 ms and refused from 300,001 ms on.
        if (age > smsCodeLifetimeMs || (*entry)["code"] != authText(code))
            return false;
        (*entry)["code"] = nullptr;
        return true;
    }

private:
    StandinStore& m_store;
};

Json userJson(const Json& user) {
    Json out{{"id", user["id"]}, {"username", user["username"]}, {"mobile", user["mobile"]}};
    // An account without an email gets no "email" field at all, rather than a null one.
    if (!user["email"].is_null())
        out["email"] = user["email"];
    return out;
}

} // namespace

void registerAuthRoutes(StandinServer& server) {
    auto& router = server.router();
    StandinServer* srv = &server;

    router.post(QStringLiteral("/api/common/sms/send"), [srv](const StandinRequest& request) {
        AuthBook book(srv->store());
        const Json body = request.json();
        const QString mobile = stringField(body, "mobile");
        const QString type = stringField(body, "type");
        static const QRegularExpression phonePattern(QStringLiteral("^1\\d{10}$"));
        if (!phonePattern.match(mobile).hasMatch())
            return authFail(authInvalidArgumentCode, QStringLiteral("手机号格式不正确"));
        if (type != QLatin1String("login") && type != QLatin1String("cancel"))
            return authFail(authInvalidArgumentCode, QStringLiteral("不支持的验证码类型"));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        Json* entry = book.latestCode(mobile, type);
        // Checked before a new code is drawn, so a refused request leaves the earlier code valid
        // and does not restart the wait.
        if (entry && now - (*entry)["sentAtMs"].get<qint64>() < smsCooldownMs)
            return authFail(tooManyRequestsCode, QStringLiteral("验证码发送过于频繁，请稍后再试"));
        // The upper bound is exclusive: codes run from 100000 to 999999, six digits with no
        // leading zero.
        const QString code = QString::number(QRandomGenerator::global()->bounded(100000, 1000000));
        if (!entry) {
            book.codes().push_back(Json::object());
            // The pointer was null here, so it is taken from the new row, and the assignment below
            // serves both a first and a repeated send.
            entry = &book.codes().back();
        }
        *entry =
            Json{{"mobile", authText(mobile)}, {"type", authText(type)}, {"code", authText(code)}, {"sentAtMs", now}};
        // The reply carries no code; whoever tests a sign-in reads it from this line.
        srv->printToConsole(
            QStringLiteral("[standin] SMS code for %1 (%2): %3").arg(authMaskedPhone(mobile), type, code));
        return authOk();
    });

    router.post(QStringLiteral("/api/mobile/auth/sms/login"), [srv](const StandinRequest& request) {
        AuthBook book(srv->store());
        const Json body = request.json();
        const QString phone = stringField(body, "phone");
        // The code is taken before any account is looked up or created, so a failed sign-in leaves
        // no user behind. A phone that was never sent a login code fails here as well.
        if (!book.takeCode(phone, QStringLiteral("login"), stringField(body, "code")))
            return authFail(invalidCodeCode, QStringLiteral("验证码错误或已过期"));
        bool created = false;
        // Both results are copied out of their tables, so later changes to the rows do not affect
        // this reply.
        const Json user = book.userForMobile(phone, &created);
        const Json tokens = book.issueTokens(user["id"].get<qint64>());
        Json data{{"user", userJson(user)},
                  {"access_token", tokens["accessToken"]},
                  {"refresh_token", tokens["refreshToken"]},
                  {"is_new_user", created}};
        // An invite code never makes the sign-in fail. Only its form is checked, 4 to 16 ASCII
        // letters or digits: "ab12" sets "binding_source", "abc" adds the warning instead.
        const QString invite = stringField(body, "invite_code");
        if (!invite.isEmpty()) {
            static const QRegularExpression invitePattern(QStringLiteral("^[A-Za-z0-9]{4,16}$"));
            if (invitePattern.match(invite).hasMatch())
                data["binding_source"] = "invite_code";
            else
                data["invite_warning"] = authText(QStringLiteral("邀请码无效，已跳过绑定"));
        }
        return authOk(std::move(data));
    });

    // The routes below act for the account of the request's bearer token and refuse a request without a live one
    // (unknown, revoked or of a cancelled account), in the form standinSetExpiryReply chose.
    router.get(QStringLiteral("/api/mobile/auth/me"),
               standinRequireBearer(server, [srv](const StandinRequest&, const Json& session) {
                   AuthBook book(srv->store());
                   // The bearer check looks only at the token entry, so the account's own state is
                   // checked here.
                   const Json* user = book.userOf(session);
                   return user ? authOk(userJson(*user)) : standinUnauthorizedReply(*srv);
               }));

    router.post(QStringLiteral("/api/mobile/auth/logout"),
                standinRequireBearer(server, [srv](const StandinRequest&, const Json& session) {
                    AuthBook book(srv->store());
                    // Access and refresh token share one entry, so this ends both; other sessions
                    // of the account go on.
                    if (Json* entry = book.tokenEntry(session))
                        (*entry)["revoked"] = true;
                    return authOk();
                }));

    router.get(QStringLiteral("/api/mobile/user/info"),
               standinRequireBearer(server, [srv](const StandinRequest&, const Json& session) {
                   AuthBook book(srv->store());
                   const Json* user = book.userOf(session);
                   if (!user)
                       return standinUnauthorizedReply(*srv);
                   Json data = userJson(*user);
                   // The number appears twice in this reply, as "mobile" and as "phone".
                   data["phone"] = (*user)["mobile"];
                   return authOk(std::move(data));
               }));

    router.post(QStringLiteral("/api/mobile/user/cancel"),
                standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                    AuthBook book(srv->store());
                    Json* user = book.userOf(session);
                    if (!user)
                        return standinUnauthorizedReply(*srv);
                    // The phone comes from the account, not from the request, so only a code sent
                    // to the account's own number counts.
                    const QString mobile = QString::fromStdString((*user)["mobile"].get<std::string>());
                    // The type must match too: a code sent for "login" does not cancel an account.
                    // Nothing has been changed yet if this fails.
                    if (!book.takeCode(mobile, QStringLiteral("cancel"), stringField(request.json(), "code")))
                        return authFail(invalidCodeCode, QStringLiteral("验证码错误或已过期"));
                    (*user)["cancelled"] = true;
                    // This includes the session making the request, so its next call is refused by
                    // standinRequireBearer.
                    book.revokeAllOf((*user)["id"].get<qint64>());
                    return authOk();
                }));
}

} // namespace mz
