/*
 * Turns the profile operations into HTTP calls on a shared ApiClient and gives back parsed
 * profiles. The class methods only hand their arguments and a copy of the client pointer to free
 * coroutines, so a running request holds the client itself and does not rely on the data source
 * object. An avatar change chains the steps: upload the file, send the returned URL through the
 * update, then read the profile again. Input is checked before the guarded request, so a
 * ValidationFailure means that this step sent nothing.
 */
#include "features/account/profile/ProfileRemoteDataSource.h"

#include "features/account/session/FailureMessage.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiResult.h"
#include "core/network/FieldReaders.h"
#include "core/network/NetworkProviders.h"
#include "core/result/AppFailure.h"
#include "core/result/GuardedCall.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

const QString profilePath = QStringLiteral("/api/mobile/user/profile");
const QString uploadPath = QStringLiteral("/api/mobile/file/upload");
// Lower case only, because the lookup is case-sensitive and avatarFileExtension lower-cases what
// it returns.
const QStringList allowedExtensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                    QStringLiteral("webp")};

// Every coroutine below is called in a statement of its own and then awaited: g++ 12 destroys the temporaries of
// a call made inside a co_await expression twice.

QCoro::Task<UserProfile> getProfileTask(std::shared_ptr<ApiClient> api) {
    // Checking the envelope and parsing happen inside the action, so a malformed reply passes
    // through guardRequest just as a failed connection does.
    auto action = [api]() -> QCoro::Task<UserProfile> {
        auto request = api->get(profilePath);
        HttpResponse response = co_await std::move(request);
        co_return parseUserProfile(requireApiResultObject(std::move(response), QStringLiteral("Profile GET")));
    };
    auto guarded = guardRequest(QStringLiteral("Failed to fetch profile"), std::move(action));
    co_return co_await std::move(guarded);
}

QCoro::Task<UserProfile> updateProfileTask(std::shared_ptr<ApiClient> api, std::optional<QString> avatarUrl,
                                           std::optional<QString> name) {
    Json body = Json::object();
    // An empty name counts as not given. With name "" and no avatar the body stays empty and the
    // check below throws.
    if (name && !name->isEmpty())
        body["name"] = name->toStdString();
    if (avatarUrl && !avatarUrl->isEmpty())
        body["avatar"] = avatarUrl->toStdString();
    if (body.empty())
        throw ValidationFailure(QStringLiteral("至少提供一个有效的资料字段"));
    auto action = [api, body]() { return api->put(profilePath, body); };
    auto guarded = guardRequest(QStringLiteral("Failed to update profile"), std::move(action));
    const HttpResponse response = co_await std::move(guarded);
    // A change the service refuses with a reason (a name too long, say) keeps that reason; checked after the guard,
    // which would turn it into a plain error.
    throwExplainedRefusal(response.json());
    // Called only for its check of the envelope; the returned data is dropped, since the profile
    // comes from the read that follows.
    requireApiResultObject(response, QStringLiteral("Profile PUT"));
    // When this read fails the whole task fails, even though the PUT has already been accepted.
    auto reread = getProfileTask(api);
    co_return co_await std::move(reread);
}

QCoro::Task<UserProfile> uploadAvatarTask(std::shared_ptr<ApiClient> api, AvatarFile file) {
    // "photo.PNG" gives "png" and passes; a name without a dot gives an empty extension, which is
    // not in the list and is refused.
    const QString extension = avatarFileExtension(file.name);
    if (!allowedExtensions.contains(extension)) {
        throw ValidationFailure(QStringLiteral("不支持的图片格式：.") + extension +
                                QStringLiteral("，请选择 jpg/png/webp"));
    }
    MultipartFile part;
    part.name = QStringLiteral("file");
    part.fileName = file.name;
    // Bytes win over a path when both are set. A "data:" path names no file on disk, so without
    // bytes it ends in the failure below.
    if (file.bytes) {
        part.data = *file.bytes;
    } else if (file.path && !file.path->startsWith(QLatin1String("data:"))) {
        part.filePath = *file.path;
    } else {
        throw ValidationFailure(QStringLiteral("没有选择文件内容"));
    }
    MultipartBody body;
    body.files.append(part);
    body.fields.append({QStringLiteral("scene_key"), QStringLiteral("avatars")});

    auto action = [api, body]() -> QCoro::Task<QString> {
        auto request = api->post(uploadPath, body);
        HttpResponse response = co_await std::move(request);
        const Json data = requireApiResultObject(std::move(response), QStringLiteral("Avatar upload"));
        const Json& url = jsonField(data, "url");
        // Refused here because updateProfileTask skips an empty avatar and would then complain
        // about missing fields instead of the bad upload reply.
        if (!url.is_string() || url.get<std::string>().empty())
            throw InvalidResponseFailure(QStringLiteral("Avatar upload returned no URL"));
        co_return QString::fromStdString(url.get<std::string>());
    };
    auto guarded = guardRequest(QStringLiteral("头像上传失败"), std::move(action));
    const QString url = co_await std::move(guarded);
    // Without a name only "avatar" goes into the PUT, so the nickname is not part of the change.
    auto update = updateProfileTask(api, url, std::nullopt);
    co_return co_await std::move(update);
}

} // namespace

ProfileRemoteDataSource::~ProfileRemoteDataSource() = default;

ApiProfileRemoteDataSource::ApiProfileRemoteDataSource(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

QCoro::Task<UserProfile> ApiProfileRemoteDataSource::getProfile() {
    return getProfileTask(m_api);
}

QCoro::Task<UserProfile> ApiProfileRemoteDataSource::updateProfile(std::optional<QString> avatarUrl,
                                                                   std::optional<QString> name) {
    return updateProfileTask(m_api, std::move(avatarUrl), std::move(name));
}

QCoro::Task<UserProfile> ApiProfileRemoteDataSource::uploadAvatar(AvatarFile file) {
    return uploadAvatarTask(m_api, std::move(file));
}

QString avatarFileExtension(const QString& fileName) {
    // Only the last dot counts: "me.old.JPG" gives "jpg", and "photo." gives an empty string
    // because nothing follows the dot.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    return fileName.mid(dot + 1).toLower();
}

const Provider<std::shared_ptr<ProfileRemoteDataSource>> profileRemoteDataSourceProvider{
    "profileRemoteDataSourceProvider", [](Ref& ref) -> std::shared_ptr<ProfileRemoteDataSource> {
        return std::make_shared<ApiProfileRemoteDataSource>(ref.watch(apiClientProvider));
    }};

} // namespace mz
