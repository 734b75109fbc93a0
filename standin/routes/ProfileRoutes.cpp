// Routes of the profile and the real-name verification: the profile (GET, PUT), the avatar upload (multipart, scene
// "avatars"; the picture is then served at the URL the reply names), the verification status and its submission.
// Replies use the older envelope. Every route needs a live bearer token.
//
// Records in the stand-in's store:
// - "profile_users": {"userId", "nickname", "avatar", "bio", "createdAt", "authStatus", "realName", "idCard",
//   "rejectReason", "verifiedAt"}, made on the account's first profile or verification request.
// - "profile_uploads": {"id", "fileName", "contentType", "base64"}.
//
// Verification: an ID number whose check character is wrong, or a name of fewer than 2 characters, is rejected with
// a reason; an ID number another account has verified with is refused ("已被其他账号绑定"); anything else is
// verified. Neither the name nor the ID number is ever printed.
#include "AuthRefreshRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinServer.h"

#include <QDateTime>
#include <QFileInfo>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

// Keeps one profile row per account and answers the profile, avatar and verification routes from
// it. The handlers make a ProfileBook for the request, which finds or creates the row, and then
// turn the row into reply JSON. An upload only stores a picture and returns its URL; the profile
// shows it once a PUT sends that URL as "avatar". A verification submission moves the row's
// "authStatus" from 0 or 2 to 1 or 2, and 1 is final here. Both the profile and the status reply
// read that same row, so a submission shows in either at once.
constexpr int profileInvalidArgumentCode = 400;
constexpr int idCardBoundCode = 40020;
constexpr int alreadyVerifiedCode = 40021;

std::string profileText(const QString& value) {
    return value.toStdString();
}

// A missing member and one of another type both give an empty string, so callers can refuse bad
// input with a single isEmpty test.
QString profileStringOf(const Json& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return {};
    return QString::fromStdString(object[key].get<std::string>());
}

StandinResponse profileOk(Json data) {
    return StandinResponse::json(apiResultBody(std::move(data)));
}

// The code travels in the body and no HTTP status is passed, unlike the picture route, which also
// sets 404.
StandinResponse profileFail(int code, const QString& message) {
    return StandinResponse::json(apiResultFailureBody(code, message));
}

// Keeps the first three and last four characters, so 13800001234 becomes 138****1234. Below seven
// characters the two ends would overlap and repeat digits, so nothing of the number is shown.
QString profileMaskedPhone(const QString& phone) {
    if (phone.size() < 7)
        return QStringLiteral("***");
    return phone.left(3) + QStringLiteral("****") + phone.right(4);
}

// The check character of a resident ID number (ISO 7064 MOD 11-2 over the first 17 digits).
bool hasValidCheckCharacter(const QString& idCard) {
    if (idCard.size() != 18)
        return false;
    static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    // Indexed by the remainder, 0 to 10, hence eleven characters. Sixteen zeros followed by a 1
    // give the sum 1 * 2 = 2, and index 2 is X, so that number must end in X.
    static const char checks[] = "10X98765432";
    int sum = 0;
    for (int i = 0; i < 17; ++i) {
        if (!idCard[i].isDigit())
            return false;
        sum += idCard[i].digitValue() * weights[i];
    }
    // A lower-case x is accepted as well, since the last character is raised before comparing.
    return idCard[17].toUpper() == QLatin1Char(checks[sum % 11]);
}

// Status 0, which a new profile row starts with, and any unlisted value read as not verified.
QString statusName(int status) {
    switch (status) {
    case 1:
        return QStringLiteral("已认证");
    case 2:
        return QStringLiteral("认证驳回");
    default:
        return QStringLiteral("未认证");
    }
}

// A thin view over the server's store with no data of its own, so making one per request is cheap
// and changes made through one are seen by the next. The server must outlive it.
class ProfileBook {
public:
    explicit ProfileBook(StandinServer& server) : m_server(server) {}

    // Looks in the accounts' own table, which this class only reads. Null means no such account,
    // and the callers then fall back to a default nickname or a null phone.
    Json* user(qint64 userId) {
        for (auto& user : m_server.store().table("auth_users"))
            if (user["id"].get<qint64>() == userId)
                return &user;
        return nullptr;
    }

    // Never fails: an account without a row gets one. The returned reference leads into the
    // table's array, so it must not be used after another row has been added, which may move the
    // rows.
    Json& profile(qint64 userId) {
        Json& table = m_server.store().table("profile_users");
        for (auto& entry : table)
            if (entry["userId"].get<qint64>() == userId)
                return entry;
        // The user name is copied once, when the row is made. A later change of the account's user
        // name does not reach the nickname.
        const Json* account = user(userId);
        table.push_back(
            Json{{"userId", userId},
                 {"nickname", account ? (*account)["username"] : Json(profileText(QStringLiteral("墨舟用户")))},
                 {"avatar", nullptr},
                 {"bio", nullptr},
                 {"createdAt", profileText(QDateTime::currentDateTime().toString(Qt::ISODate))},
                 {"authStatus", 0},
                 {"realName", ""},
                 {"idCard", ""},
                 {"rejectReason", ""},
                 {"verifiedAt", nullptr}});
        return table.back();
    }

    // Only rows with status 1 block a number, so a rejected submission by one account does not
    // keep another from using it. The account's own row is skipped, and case is ignored because of
    // a final X.
    bool idCardVerifiedByAnother(const QString& idCard, qint64 userId) {
        for (const auto& entry : m_server.store().table("profile_users")) {
            if (entry["userId"].get<qint64>() != userId && entry["authStatus"].get<int>() == 1 &&
                QString::fromStdString(entry["idCard"].get<std::string>()).compare(idCard, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }

    // Works on the row it is given and looks nothing up, so the caller passes the one from
    // profile().
    Json statusJson(const Json& p) {
        const int status = p["authStatus"].get<int>();
        return Json{{"status", status},
                    {"status_name", profileText(statusName(status))},
                    {"real_name", p["realName"]},
                    {"id_card", p["idCard"]},
                    {"id_card_front_url", ""},
                    {"id_card_back_url", ""},
                    {"reject_reason", p["rejectReason"]},
                    {"verified_at", p["verifiedAt"]}};
    }

    // Creates the row when needed, so even a plain GET can add a record. It combines two sources:
    // the phone comes from the account, nearly everything else from the profile row.
    Json profileJson(qint64 userId) {
        Json& p = profile(userId);
        const Json* account = user(userId);
        const int status = p["authStatus"].get<int>();
        Json out{{"id", userId},
                 {"nickname", p["nickname"]},
                 {"avatar", p["avatar"]},
                 {"bio", p["bio"]},
                 {"phone", account ? Json(profileText(profileMaskedPhone(
                                         QString::fromStdString((*account)["mobile"].get<std::string>()))))
                                   : Json(nullptr)},
                 {"user_no", profileText(QStringLiteral("MZ%1").arg(userId, 6, 10, QLatin1Char('0')))},
                 {"created_at", p["createdAt"]},
                 {"auth_status", status},
                 {"auth_status_name", profileText(statusName(status))},
                 {"real_name", p["realName"]},
                 {"id_card", p["idCard"]},
                 {"id_card_front_url", ""},
                 {"id_card_back_url", ""},
                 {"reject_reason", p["rejectReason"]},
                 {"verified_at", p["verifiedAt"]}};
        return out;
    }

    Json& uploads() { return m_server.store().table("profile_uploads"); }

private:
    StandinServer& m_server;
};

qint64 profileUserIdOf(const Json& session) {
    return session["userId"].get<qint64>();
}

// Goes by the file name's suffix alone and never looks at the bytes. Case does not matter, so
// "a.PNG" is image/png; a name with any other suffix, or none, counts as JPEG.
QByteArray contentTypeFor(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("webp"))
        return "image/webp";
    return "image/jpeg";
}

} // namespace

void registerProfileRoutes(StandinServer& server) {
    auto& router = server.router();
    StandinServer* srv = &server;

    router.get(QStringLiteral("/api/mobile/user/profile"),
               standinRequireBearer(server, [srv](const StandinRequest&, const Json& session) {
                   return profileOk(ProfileBook(*srv).profileJson(profileUserIdOf(session)));
               }));

    router.put(QStringLiteral("/api/mobile/user/profile"),
               standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                   ProfileBook book(*srv);
                   const Json body = request.json();
                   // Presence is tracked apart from the text, because an absent member means leave
                   // unchanged while a present but blank one is an error. A "name" that is not a
                   // string reads as empty and is refused too.
                   const bool hasName = body.is_object() && body.contains("name");
                   const bool hasAvatar = body.is_object() && body.contains("avatar");
                   const QString name = profileStringOf(body, "name").trimmed();
                   const QString avatar = profileStringOf(body, "avatar").trimmed();
                   if ((!hasName && !hasAvatar) || (hasName && name.isEmpty()) || (hasAvatar && avatar.isEmpty()))
                       return profileFail(profileInvalidArgumentCode, QStringLiteral("资料字段无效"));
                   // Counted after trimming, in QString's UTF-16 units: 20 pass and 21 are
                   // refused.
                   if (name.size() > 20)
                       return profileFail(profileInvalidArgumentCode, QStringLiteral("用户名不能超过 20 个字符"));
                   // Fetched only after all checks, so a refused request changes nothing. The row
                   // exists from here on, so the profileJson call below finds it and adds none.
                   Json& profile = book.profile(profileUserIdOf(session));
                   if (hasName)
                       profile["nickname"] = profileText(name);
                   if (hasAvatar)
                       profile["avatar"] = profileText(avatar);
                   return profileOk(book.profileJson(profileUserIdOf(session)));
               }));

    router.post(QStringLiteral("/api/mobile/file/upload"),
                standinRequireBearer(server, [srv](const StandinRequest& request, const Json&) {
                    ProfileBook book(*srv);
                    QByteArray data;
                    QString fileName;
                    QString scene;
                    // Parts may come in any order, and a repeated part replaces the earlier one. A
                    // "file" part without a file name is ignored, which ends in the "no file
                    // received" answer below.
                    for (const auto& part : request.parts()) {
                        if (part.name == QLatin1String("file") && !part.fileName.isEmpty()) {
                            data = part.data;
                            fileName = part.fileName;
                        } else if (part.name == QLatin1String("scene_key")) {
                            scene = QString::fromUtf8(part.data);
                        }
                    }
                    if (scene != QLatin1String("avatars"))
                        return profileFail(profileInvalidArgumentCode, QStringLiteral("不支持的上传场景"));
                    if (data.isEmpty())
                        return profileFail(profileInvalidArgumentCode, QStringLiteral("没有收到文件"));
                    // The id is taken only once the upload is accepted. It is the key by which the
                    // picture route finds the record.
                    const qint64 id = srv->store().nextId();
                    const QString suffix = QFileInfo(fileName).suffix().toLower();
                    // The bytes are kept as Base64 because a JSON string must hold valid text,
                    // which raw image bytes are not. The session is not used, so the record does
                    // not say who uploaded it.
                    book.uploads().push_back(Json{{"id", id},
                                                  {"fileName", profileText(fileName)},
                                                  {"contentType", contentTypeFor(fileName).toStdString()},
                                                  {"base64", data.toBase64().toStdString()}});
                    // With id 7 and the file "me.PNG" the path ends in uploads/7.png.
                    const QString url = srv->baseUrl() + QStringLiteral("/standin/uploads/%1.%2").arg(id).arg(suffix);
                    return profileOk(
                        Json{{"url", profileText(url)}, {"file_name", profileText(fileName)}, {"size", data.size()}});
                }));

    // The uploaded pictures, public like the service's object storage.
    router.get(QStringLiteral("/standin/uploads/:name"), [srv](const StandinRequest& request) {
        ProfileBook book(*srv);
        // Only the part before the last dot counts: "7.png" gives 7. The suffix is not compared,
        // and the content type comes from the record. Text that is no number converts to 0.
        const qint64 id = QFileInfo(request.params.value(QStringLiteral("name"))).completeBaseName().toLongLong();
        for (const auto& entry : book.uploads()) {
            if (entry["id"].get<qint64>() == id) {
                return StandinResponse::bytes(
                    QByteArray::fromBase64(QByteArray::fromStdString(entry["base64"].get<std::string>())),
                    QByteArray::fromStdString(entry["contentType"].get<std::string>()));
            }
        }
        return StandinResponse::json(apiResultFailureBody(404, QStringLiteral("文件不存在")), 404);
    });

    router.get(QStringLiteral("/api/mobile/user/auth/status"),
               standinRequireBearer(server, [srv](const StandinRequest&, const Json& session) {
                   ProfileBook book(*srv);
                   // Asking for the status of an account without a row creates one, which then
                   // reads as status 0.
                   return profileOk(book.statusJson(book.profile(profileUserIdOf(session))));
               }));

    router.post(QStringLiteral("/api/mobile/user/auth/submit"),
                standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                    ProfileBook book(*srv);
                    const qint64 userId = profileUserIdOf(session);
                    const Json body = request.json();
                    const QString realName = profileStringOf(body, "real_name").trimmed();
                    // Raised to upper case so that a final x is stored as X, whichever way it was
                    // typed.
                    const QString idCard = profileStringOf(body, "id_card").trimmed().toUpper();
                    // A malformed submission is refused before any row is fetched, so it leaves an
                    // earlier result as it was. A well-formed number with a wrong check character
                    // goes further and is recorded as a rejection.
                    if (realName.isEmpty() || idCard.size() != 18)
                        return profileFail(profileInvalidArgumentCode, QStringLiteral("请填写正确的姓名和身份证号"));
                    Json& profile = book.profile(userId);
                    // Checked ahead of the lookup among other accounts, so a verified account gets
                    // this answer whatever number it sends. A rejected account, status 2, passes
                    // and may submit again.
                    if (profile["authStatus"].get<int>() == 1)
                        return profileFail(alreadyVerifiedCode, QStringLiteral("已完成实名认证，无需重复提交"));
                    if (book.idCardVerifiedByAnother(idCard, userId))
                        return profileFail(idCardBoundCode, QStringLiteral("该身份证号已被其他账号绑定"));
                    // Stored before the verdict, so a rejected submission also shows the name and
                    // number it was made with.
                    profile["realName"] = profileText(realName);
                    profile["idCard"] = profileText(idCard);
                    if (!hasValidCheckCharacter(idCard) || realName.size() < 2) {
                        profile["authStatus"] = 2;
                        profile["rejectReason"] =
                            profileText(QStringLiteral("身份信息核验未通过，请核对姓名与身份证号"));
                        profile["verifiedAt"] = nullptr;
                    } else {
                        profile["authStatus"] = 1;
                        // Clears the reason left by an earlier rejection, which the status reply
                        // would otherwise still show beside the verified state.
                        profile["rejectReason"] = "";
                        profile["verifiedAt"] =
                            profileText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
                    }
                    return profileOk(book.statusJson(profile));
                }));
}

} // namespace mz
