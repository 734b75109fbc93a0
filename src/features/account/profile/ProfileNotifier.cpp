/*
 * Loads, renames and re-pictures the signed-in account's profile, and publishes each outcome as
 * one LoadState. The coroutines in Ops take a number from m_requestCounter and a copy of the
 * account before they suspend; when they resume, a result whose number or account no longer
 * matches is dropped, so the newest request wins. Changes also hold m_changeGuard, which admits
 * one at a time. setAccount and dispose move the counter on to strand whatever is in flight. The
 * providers at the end wire this to the session and expose the state and the saving flag.
 */
#include "features/account/profile/ProfileNotifier.h"

#include "features/account/session/FailureMessage.h"

#include "features/account/api/FollowAccount.h"

#include "core/async/Detached.h"
#include "core/scope/FollowState.h"

#include <QPointer>

namespace mz {

using ProfileNotifierSelf = QPointer<ProfileNotifier>;

// Static coroutines on a QPointer instead of `this`: the notifier may be destroyed while one is
// suspended, so `self` is tested after each co_await before it is used.
struct ProfileNotifier::Ops {
    static QCoro::Task<> load(ProfileNotifierSelf self, bool force) {
        if (!self->m_account)
            co_return;
        // Makes earlier requests stale: a load holding 4 is dropped once another request takes 5.
        const int request = ++self->m_requestCounter;
        const SessionIdentity account = *self->m_account;
        // A shown profile stays while it is read again: blanking it would flash the page to its spinner and drop
        // a press landing meanwhile. A new account starts without one (setAccount).
        if (force)
            self->setState(LoadState<UserProfile>::loading(self->m_state.value));
        // Kept as a local so the repo outlives the awaited fetch.
        auto repo = self->m_repo();
        auto fetch = repo->getProfile(account.userId, force);
        const Result<UserProfile> result = co_await std::move(fetch);
        // `!self` has to come first, as the other tests read through it. The state is left alone:
        // it now belongs to whoever moved the counter.
        if (!self || self->m_disposed || self->m_requestCounter != request || self->m_account != account)
            co_return;
        if (result.isSuccess()) {
            self->setState(LoadState<UserProfile>::data(result.value()));
            self->handToIdentity(result.value());
        } else {
            self->setState(LoadState<UserProfile>::error(result.failure().userMessage()));
        }
    }

    // `run` gets the repo and the user id and returns the awaitable request. True means that the
    // returned profile was applied.
    template <class Change> static QCoro::Task<bool> change(ProfileNotifierSelf self, Change run) {
        if (!self->m_account)
            co_return false;
        // A refused change leaves here before it touches the counter or the state, so the running
        // one is not disturbed.
        const auto generation = self->m_changeGuard.begin();
        if (!generation)
            co_return false;
        emit self->savingChanged();
        // Also strands a load in flight, whose answer may predate this change and would put the
        // old name back.
        const int request = ++self->m_requestCounter;
        const SessionIdentity account = *self->m_account;
        const std::optional<UserProfile> previous = self->m_state.value;
        self->setState(LoadState<UserProfile>::loading(previous));

        auto repo = self->m_repo();
        auto running = run(repo, account.userId);
        const Result<UserProfile> result = co_await std::move(running);
        if (!self)
            co_return false;
        // Worked out before finishChange, which ends the very generation tested here.
        const bool current = !self->m_disposed && self->m_requestCounter == request && self->m_account == account &&
                             self->m_changeGuard.isBusy() && self->m_changeGuard.isCurrent(*generation);
        // Needed for a stale result too: if only a reload moved the counter, this change still
        // holds the guard and would block later ones.
        self->finishChange(*generation);
        if (!current)
            co_return false;
        if (result.isFailure()) {
            // The previous profile goes along with the message, so a failed change does not empty
            // the page.
            self->setState(LoadState<UserProfile>::error(shownFailureMessage(result.failure()), previous));
            co_return false;
        }
        self->setState(LoadState<UserProfile>::data(result.value()));
        self->handToIdentity(result.value());
        co_return true;
    }
};

// Loads nothing: the state stays at loading until start().
ProfileNotifier::ProfileNotifier(RepoSource repo, IdentityUpdater updateIdentity,
                                 std::optional<SessionIdentity> account, QObject* parent)
    : QObject(parent), m_repo(std::move(repo)), m_updateIdentity(std::move(updateIdentity)),
      m_account(std::move(account)) {}

ProfileNotifier::~ProfileNotifier() = default;

void ProfileNotifier::setState(LoadState<UserProfile> state) {
    // An equal state is dropped, so listeners are not woken for nothing.
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

void ProfileNotifier::finishChange(int generation) {
    const bool wasBusy = m_changeGuard.isBusy();
    m_changeGuard.finish(generation);
    // Signals only a real flip; for a generation that setAccount already ended, the signal has
    // gone out there.
    if (wasBusy != m_changeGuard.isBusy())
        emit savingChanged();
}

void ProfileNotifier::handToIdentity(const UserProfile& profile) {
    // An empty std::function would throw when called.
    if (m_updateIdentity)
        m_updateIdentity(ProfileIdentityUpdate{profile.id, profile.nickname});
}

void ProfileNotifier::start() {
    runDetached(QStringLiteral("profile.initial_load"), Ops::load(ProfileNotifierSelf(this), false));
}

QCoro::Task<> ProfileNotifier::reload() {
    return Ops::load(ProfileNotifierSelf(this), true);
}

QCoro::Task<bool> ProfileNotifier::updateName(QString name) {
    // The name is captured by value because `run` is moved into the coroutine and outlives this
    // call.
    auto run = [name](std::shared_ptr<ProfileRepo> repo, QString userId) {
        return repo->updateProfile(std::move(userId), name);
    };
    return Ops::change(ProfileNotifierSelf(this), std::move(run));
}

QCoro::Task<bool> ProfileNotifier::uploadAvatar(AvatarFile file) {
    auto run = [file](std::shared_ptr<ProfileRepo> repo, QString userId) {
        return repo->uploadAvatar(file, std::move(userId));
    };
    return Ops::change(ProfileNotifierSelf(this), std::move(run));
}

void ProfileNotifier::setAccount(std::optional<SessionIdentity> account) {
    if (account == m_account)
        return;
    m_account = std::move(account);
    // The account test alone would not do: after a switch from A to B and back to A, an old answer
    // for A matches the account again, but not the counter.
    ++m_requestCounter;
    const bool wasBusy = m_changeGuard.isBusy();
    m_changeGuard.invalidate();
    if (wasBusy)
        emit savingChanged();
    // Nothing of the previous account is shown while the new one loads.
    setState(LoadState<UserProfile>::loading());
    // Signed out: the state rests at loading until an account arrives.
    if (!m_account)
        return;
    runDetached(QStringLiteral("profile.account_change_reload"), reload());
}

void ProfileNotifier::dispose() {
    // The object may live on in a coroutine or another holder, so late answers are turned away by
    // this flag and the counter.
    m_disposed = true;
    ++m_requestCounter;
}

const Provider<std::shared_ptr<ProfileNotifier>> userProfileNotifierProvider{
    "userProfileNotifierProvider", [](Ref& ref) {
        // The callbacks outlive this function, so they hold their own copies of the Ref.
        Ref repoRef = ref;
        Ref actionsRef = ref;
        auto notifier = std::make_shared<ProfileNotifier>(
            ProfileNotifier::RepoSource([repoRef]() mutable { return repoRef.read(profileRepoProvider); }),
            ProfileNotifier::IdentityUpdater([actionsRef](const ProfileIdentityUpdate& update) mutable {
                // An answer may come in after the provider is gone; the identity is then left as
                // it is.
                if (actionsRef.isAlive())
                    actionsRef.read(authControllerProvider)->applyProfileUpdate(update);
            }),
            sessionIdentityOf(ref.read(authSessionViewProvider)));
        // The session was only read above; from here on its changes arrive through setAccount.
        followAccount(ref, notifier);
        notifier->start();
        return notifier;
    }};

const Provider<LoadState<UserProfile>> userProfileProvider{"userProfileProvider", [](Ref& ref) {
                                                               auto notifier = ref.watch(userProfileNotifierProvider);
                                                               return followState(ref, notifier.get(),
                                                                                  &ProfileNotifier::stateChanged);
                                                           }};

const Provider<bool> profileSavingProvider{"profileSavingProvider", [](Ref& ref) {
                                               ref.watch(userProfileProvider);
                                               auto notifier = ref.read(userProfileNotifierProvider);
                                               Ref self = ref;
                                               auto* raw = notifier.get();
                                               const auto connection = QObject::connect(
                                                   raw, &ProfileNotifier::savingChanged, raw, [self, raw]() mutable {
                                                       // The value is pushed by hand, as savingChanged can
                                                       // fire without a new profile state.
                                                       if (self.isAlive())
                                                           self.setSelf(raw->isSaving());
                                                   });
                                               // The notifier can outlive this provider's value, so
                                               // the connection is cut explicitly.
                                               ref.onDispose([connection]() { QObject::disconnect(connection); });
                                               return notifier->isSaving();
                                           }};

} // namespace mz
