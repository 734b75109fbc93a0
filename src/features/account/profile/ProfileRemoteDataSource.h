#pragma once

#include "features/account/profile/UserProfile.h"

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class ApiClient;

// The profile's requests to the service. Replies are the older envelope with an object "data"; a code other than
// 0 fails with the HTTP error that carries the service's message.
class ProfileRemoteDataSource {
public:
    virtual ~ProfileRemoteDataSource();

    // GET "/api/mobile/user/profile".
    virtual QCoro::Task<UserProfile> getProfile() = 0;
    // PUT "/api/mobile/user/profile" with the given fields (empty ones left out), then a fresh getProfile.
    // ValidationFailure "至少提供一个有效的资料字段" without any field; nothing is sent then.
    virtual QCoro::Task<UserProfile> updateProfile(std::optional<QString> avatarUrl, std::optional<QString> name) = 0;
    // Multipart POST "/api/mobile/file/upload" (part "file", field "scene_key" = "avatars"), then updateProfile
    // with the returned URL as the avatar.
    virtual QCoro::Task<UserProfile> uploadAvatar(AvatarFile file) = 0;
};

class ApiProfileRemoteDataSource final : public ProfileRemoteDataSource {
public:
    explicit ApiProfileRemoteDataSource(std::shared_ptr<ApiClient> api);

    QCoro::Task<UserProfile> getProfile() override;
    QCoro::Task<UserProfile> updateProfile(std::optional<QString> avatarUrl, std::optional<QString> name) override;
    QCoro::Task<UserProfile> uploadAvatar(AvatarFile file) override;

private:
    std::shared_ptr<ApiClient> m_api;
};

// The lower-cased part of `fileName` after its last ".", or empty without one.
QString avatarFileExtension(const QString& fileName);

extern const Provider<std::shared_ptr<ProfileRemoteDataSource>> profileRemoteDataSourceProvider;

} // namespace mz
