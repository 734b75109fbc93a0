#pragma once

#include "features/account/api/AuthSessionView.h"
#include "features/account/profile/ProfileRepo.h"
#include "features/account/profile/UserProfile.h"
#include "features/account/session/AuthController.h"

#include "core/async/RequestGeneration.h"
#include "core/result/LoadState.h"
#include "core/scope/Scope.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

// The signed-in account's profile: loaded when made (the cache may answer at once), reloaded on demand, renamed
// and given a new avatar one change at a time. Account-scoped: a change of the session identity drops whatever is
// on its way, ends a running change and reloads (or shows loading while nobody is signed in). Every profile that
// arrives renames the signed-in identity.
class ProfileNotifier : public QObject {
    Q_OBJECT

public:
    using RepoSource = std::function<std::shared_ptr<ProfileRepo>()>;
    using IdentityUpdater = std::function<void(const ProfileIdentityUpdate& update)>;

    ProfileNotifier(RepoSource repo, IdentityUpdater updateIdentity, std::optional<SessionIdentity> account,
                    QObject* parent = nullptr);
    ~ProfileNotifier() override;

    const LoadState<UserProfile>& state() const { return m_state; }
    const std::optional<SessionIdentity>& account() const { return m_account; }
    // A name change or an avatar upload is on its way.
    bool isSaving() const { return m_changeGuard.isBusy(); }

    // The first load, cache allowed (the provider starts it).
    void start();
    // Asks the service first; the cache only serves when the service fails.
    QCoro::Task<> reload();
    // `name` is trimmed and not empty. False when refused (signed out, another change running), failed or stale.
    QCoro::Task<bool> updateName(QString name);
    QCoro::Task<bool> uploadAvatar(AvatarFile file);

    // The provider reports every change of the session view here.
    void setAccount(std::optional<SessionIdentity> account);
    void dispose();

signals:
    void stateChanged();
    void savingChanged();

private:
    struct Ops;
    friend struct Ops;

    void setState(LoadState<UserProfile> state);
    void finishChange(int generation);
    void handToIdentity(const UserProfile& profile);

    RepoSource m_repo;
    IdentityUpdater m_updateIdentity;
    std::optional<SessionIdentity> m_account;
    LoadState<UserProfile> m_state = LoadState<UserProfile>::loading();
    int m_requestCounter = 0;
    bool m_disposed = false;
    RequestGeneration m_changeGuard;
};

// The notifier of the signed-in account's profile.
extern const Provider<std::shared_ptr<ProfileNotifier>> userProfileNotifierProvider;
// Its state, replaced whole on every change: watch this to follow the profile.
extern const Provider<LoadState<UserProfile>> userProfileProvider;
// Whether a name change or an avatar upload is on its way.
extern const Provider<bool> profileSavingProvider;

} // namespace mz
