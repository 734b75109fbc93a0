#pragma once

#include "features/account/profile/ProfileCache.h"
#include "features/account/profile/ProfileRemoteDataSource.h"
#include "features/account/profile/UserProfile.h"

#include "core/result/Result.h"
#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

// The signed-in user's profile: read through a one-hour cache per account, changed on the service, with the last
// good profile as the fallback when the service cannot be reached. The user id is always the caller's current
// session identity's. Never throws.
class ProfileRepo {
public:
    ProfileRepo(std::shared_ptr<ProfileRemoteDataSource> remote, std::shared_ptr<ProfileCache> cache);

    // The fresh cached profile unless `forceRefresh`, else the service's (then cached); when the service fails,
    // the fresh cached profile still counts as a success.
    QCoro::Task<Result<UserProfile>> getProfile(QString userId, bool forceRefresh = false);
    // The profile after the change.
    QCoro::Task<Result<UserProfile>> updateProfile(QString userId, QString name);
    QCoro::Task<Result<UserProfile>> uploadAvatar(AvatarFile file, QString userId);
    QCoro::Task<Result<void>> clearCache(QString userId);

    struct Parts {
        std::shared_ptr<ProfileRemoteDataSource> remote;
        std::shared_ptr<ProfileCache> cache;
    };

private:
    std::shared_ptr<const Parts> m_parts;
};

extern const Provider<std::shared_ptr<ProfileRepo>> profileRepoProvider;

// Keeps the account-change clean-up alive while it is watched: every change of the session view to another
// identity (another user, a new session epoch, or nobody) removes the previous identity's cached profile.
extern const Provider<bool> profileCacheInvalidatorProvider;

} // namespace mz
