/*
 * Puts a per-account cache in front of the remote profile calls and hands every outcome back as a
 * Result. Reads try the cache first and fall back to it when the service fails; changes go to the
 * service and store the profile it returns. Each profile from the service must carry the caller's
 * user id before it is cached or returned. The coroutines share the immutable Parts rather than
 * the repo, so they can finish after the repo is gone. A separate provider listens to the session
 * and clears the cached profile of the identity that was left.
 */
#include "features/account/profile/ProfileRepo.h"

#include "features/account/api/AuthSessionView.h"

#include "core/async/Detached.h"
#include "core/result/GuardedCall.h"

namespace mz {

namespace {

using PartsPtr = std::shared_ptr<const ProfileRepo::Parts>;

const QString foreignProfileMessage = QStringLiteral("Profile response belongs to another account");

// A cache that throws counts as a miss, so a read goes on to the service instead of failing.
std::optional<UserProfile> safeRead(const PartsPtr& parts, const QString& userId) {
    try {
        return parts->cache->read(userId);
    } catch (...) {
        return std::nullopt;
    }
}

void safeWrite(const PartsPtr& parts, const QString& userId, const UserProfile& profile) {
    try {
        parts->cache->write(userId, profile);
    } catch (...) {
        // The operation that produced the profile has succeeded; a cache that cannot keep it changes nothing.
    }
}

// Runs inside the guarded steps, so a mismatch becomes a failed Result and the profile never
// reaches safeWrite. This matters when the account changes while a request is under way.
void requireOwnProfile(const UserProfile& profile, const QString& userId) {
    if (profile.id != userId)
        throw Exception(foreignProfileMessage);
}

// Coroutines are called in statements of their own and then awaited (see ProfileRemoteDataSource.cpp).

QCoro::Task<Result<UserProfile>> getProfileTask(PartsPtr parts, QString userId, bool forceRefresh) {
    // forceRefresh skips only this first lookup; the fallback after a failed fetch still reads the
    // cache.
    if (!forceRefresh) {
        if (auto cached = safeRead(parts, userId))
            co_return *cached;
    }
    auto fetch = [parts, userId]() -> QCoro::Task<UserProfile> {
        auto request = parts->remote->getProfile();
        UserProfile profile = co_await std::move(request);
        requireOwnProfile(profile, userId);
        co_return profile;
    };
    auto guarded = guardRepositoryCall(QStringLiteral("ProfileRepo.getProfile"), std::move(fetch));
    Result<UserProfile> result = co_await std::move(guarded);
    if (result.isSuccess()) {
        safeWrite(parts, userId, result.value());
        co_return result;
    }
    // Reached on any failure, a foreign profile included. After an unforced call that missed
    // above, this can still find a profile another call stored while the request ran.
    if (auto cached = safeRead(parts, userId))
        co_return *cached;
    co_return result;
}

// Shared by the name and avatar changes. `change` starts the remote call and is invoked inside the
// guard, so what it throws becomes a failed Result too. Unlike getProfile there is no cache
// fallback: an old profile returned as a success would look like a change that worked.
template <class Change>
QCoro::Task<Result<UserProfile>> changeTask(PartsPtr parts, QString label, QString userId, Change change) {
    auto step = [change = std::move(change), userId]() -> QCoro::Task<UserProfile> {
        auto request = change();
        UserProfile profile = co_await std::move(request);
        requireOwnProfile(profile, userId);
        co_return profile;
    };
    auto guarded = guardRepositoryCall(std::move(label), std::move(step));
    Result<UserProfile> result = co_await std::move(guarded);
    // Replaces the cached copy so that the next unforced getProfile does not bring back the values
    // from before the change.
    if (result.isSuccess())
        safeWrite(parts, userId, result.value());
    co_return result;
}

QCoro::Task<Result<void>> clearTask(PartsPtr parts, QString userId) {
    auto clear = [parts, userId]() -> QCoro::Task<> {
        parts->cache->clear(userId);
        // The co_return makes this lambda a coroutine, so an exception from the synchronous clear
        // surfaces when the task is awaited under the guard.
        co_return;
    };
    auto guarded = guardRepositoryCall(QStringLiteral("ProfileRepo.clearCache"), std::move(clear));
    co_return co_await std::move(guarded);
}

} // namespace

ProfileRepo::ProfileRepo(std::shared_ptr<ProfileRemoteDataSource> remote, std::shared_ptr<ProfileCache> cache)
    : m_parts(std::make_shared<const Parts>(Parts{std::move(remote), std::move(cache)})) {}

QCoro::Task<Result<UserProfile>> ProfileRepo::getProfile(QString userId, bool forceRefresh) {
    return getProfileTask(m_parts, std::move(userId), forceRefresh);
}

QCoro::Task<Result<UserProfile>> ProfileRepo::updateProfile(QString userId, QString name) {
    auto remote = m_parts->remote;
    // Captures the remote pointer and the name, not `this`, because the change runs in a coroutine
    // that may outlive the repo. An empty name is refused by the remote source and arrives as a
    // failed Result.
    auto change = [remote, name]() { return remote->updateProfile(std::nullopt, name); };
    return changeTask(m_parts, QStringLiteral("ProfileRepo.updateProfile"), std::move(userId), std::move(change));
}

QCoro::Task<Result<UserProfile>> ProfileRepo::uploadAvatar(AvatarFile file, QString userId) {
    auto remote = m_parts->remote;
    auto change = [remote, file]() { return remote->uploadAvatar(file); };
    return changeTask(m_parts, QStringLiteral("ProfileRepo.uploadAvatar"), std::move(userId), std::move(change));
}

QCoro::Task<Result<void>> ProfileRepo::clearCache(QString userId) {
    return clearTask(m_parts, std::move(userId));
}

const Provider<std::shared_ptr<ProfileRepo>> profileRepoProvider{"profileRepoProvider", [](Ref& ref) {
                                                                     return std::make_shared<ProfileRepo>(
                                                                         ref.watch(profileRemoteDataSourceProvider),
                                                                         ref.watch(profileCacheProvider));
                                                                 }};

namespace {
// Takes the repo by value so that it stays alive until the detached clean-up ends.
QCoro::Task<> clearQuietly(std::shared_ptr<ProfileRepo> repo, QString userId) {
    auto clearing = repo->clearCache(std::move(userId));
    co_await std::move(clearing);
}
} // namespace

const Provider<bool> profileCacheInvalidatorProvider{
    "profileCacheInvalidatorProvider", [](Ref& ref) {
        // The callback runs after this builder has returned, so it keeps its own copy of the Ref.
        Ref self = ref;
        ref.listen<AuthSessionView>(authSessionViewProvider,
                                    [self](const AuthSessionView& previous, const AuthSessionView& next) mutable {
                                        const auto before = sessionIdentityOf(previous);
                                        // Without a previous identity there is nothing to clear,
                                        // as on a first sign-in. An unchanged identity keeps its
                                        // cache when other parts of the session view change.
                                        if (!before || before == sessionIdentityOf(next))
                                            return;
                                        // The clean-up never reports anything: clearCache gives its failure as a value,
                                        // which is dropped.
                                        runDetached(QStringLiteral("profile_cache.account_change"),
                                                    clearQuietly(self.read(profileRepoProvider), before->userId));
                                    });
        // The value carries no information; the listener registered above is what the provider is
        // for.
        return true;
    }};

} // namespace mz
