/*
 * Runs the account operations against the repository and publishes each outcome as one AuthState,
 * from which the state and identity providers derive theirs. The public methods decide whether to
 * refuse, look up the repository and start a coroutine in Ops with a guarded pointer to the
 * controller. After each wait, the coroutine must check that pointer before touching any member.
 * Restoring, code sending, sign-in and logout also compare their request number with the shared
 * counter, while session expiry and account cancellation follow rules of their own.
 */
#include "features/account/session/AuthController.h"

#include "features/account/session/FailureMessage.h"

#include "core/async/Detached.h"
#include "core/result/Diagnostics.h"
#include "core/scope/FollowState.h"
#include "core/scope/PlatformProviders.h"

#include <QPointer>

namespace mz {

using AuthControllerSelf = QPointer<AuthController>;

QString ProfileIdentityUpdate::toString() const {
    return QStringLiteral("ProfileIdentityUpdate(userId: %1, displayName: %2)").arg(userId, displayName);
}

// The operations' bodies: free coroutines over a guarded pointer, so that a controller destroyed while a call is
// on its way is never touched again.
struct AuthController::Ops {
    static QCoro::Task<> restoreIdentity(AuthControllerSelf self, std::shared_ptr<AuthRepo> repo) {
        // The number is taken before the state changes and before the wait, so an older operation
        // that finishes later fails isCurrent. If a restore holds 3 and a logout then takes 4, the
        // restore's identity is dropped.
        const int request = self->startRequest();
        self->setState(AuthState::checking());
        const auto result = co_await repo->getCurrentIdentity();
        // The pointer is tested first: isCurrent may not be called on a destroyed controller.
        if (!self || !self->isCurrent(request))
            co_return;
        if (result.isFailure()) {
            self->setState(AuthState::signedOut(result.failure().userMessage()));
        } else if (result.value()) {
            self->setState(AuthState::signedIn(*result.value()));
        } else {
            self->setState(AuthState::signedOut());
        }
    }

    static QCoro::Task<bool> sendSmsCode(AuthControllerSelf self, std::shared_ptr<AuthRepo> repo, QString phone) {
        const int request = self->startRequest();
        // The flag and the cool-down are set before the request goes out. From then on
        // canSendSmsCode refuses a second tap, and a request that fails does not shorten the
        // cool-down.
        self->m_codeRequestInFlight = true;
        self->m_smsCooldown.start(self->m_smsCooldownLength, [] {});
        self->setState(AuthState::sendingCode());
        std::optional<Result<void>> result;
        try {
            result.emplace(co_await repo->sendSmsCode(phone));
        } catch (...) {
            // Without this reset an exception would leave the flag set, and canSendSmsCode would
            // refuse for the rest of the controller's life.
            if (self)
                self->m_codeRequestInFlight = false;
            throw;
        }
        if (!self)
            co_return false;
        // A superseded request leaves the state to the later operation, but still has to release
        // the flag, which belongs to this request and which nobody else clears.
        if (!self->isCurrent(request)) {
            self->m_codeRequestInFlight = false;
            co_return false;
        }
        if (result->isFailure()) {
            self->setState(AuthState::signedOut(shownFailureMessage(result->failure())));
            self->m_codeRequestInFlight = false;
            co_return false;
        }
        // The flag falls after the state change, so a listener that asks canSendSmsCode during
        // stateChanged still gets false.
        self->setState(AuthState::codeSent());
        self->m_codeRequestInFlight = false;
        co_return true;
    }

    static QCoro::Task<std::optional<SmsLoginResult>> loginWithSms(AuthControllerSelf self,
                                                                   std::shared_ptr<AuthRepo> repo, QString phone,
                                                                   QString code, QString inviteCode) {
        const int request = self->startRequest();
        self->setState(AuthState::checking());
        const auto result = co_await repo->loginWithSms(phone, code, inviteCode);
        if (!self || !self->isCurrent(request))
            co_return std::nullopt;
        if (result.isFailure()) {
            self->setState(AuthState::signedOut(shownFailureMessage(result.failure())));
            co_return std::nullopt;
        }
        // The state carries the identity alone; the caller receives the whole login result.
        self->setState(AuthState::signedIn(result.value().identity));
        co_return result.value();
    }

    static QCoro::Task<> logout(AuthControllerSelf self, std::shared_ptr<AuthRepo> repo) {
        const int request = self->startRequest();
        self->setState(AuthState::checking());
        const auto result = co_await repo->logout();
        if (!self || !self->isCurrent(request))
            co_return;
        // Either way the local session is gone.
        self->setState(result.isFailure() ? AuthState::signedOut(result.failure().userMessage())
                                          : AuthState::signedOut());
    }

    static QCoro::Task<bool> expireSession(AuthControllerSelf self, std::shared_ptr<AuthRepo> repo,
                                           AuthSessionSnapshot snapshot) {
        // Remembers the counter without advancing it, so an expiry that turns out not to apply
        // leaves running operations undisturbed.
        const int remembered = self->m_requestCounter;
        const auto result = co_await repo->expireSession(snapshot);
        if (!self)
            co_return false;
        if (result.isFailure()) {
            diagnostics::debugLine(QStringLiteral("Failed to expire auth session: ") +
                                   failureTypeName(result.failure().kind()));
            // A revocation failure still signs the user out here, yet the caller gets false,
            // because true is kept for a snapshot whose session was revoked successfully.
            if (result.failure().is<SessionRevocationFailure>())
                self->applyExpirySignOut(remembered, snapshot);
            co_return false;
        }
        // A successful result holding false changes nothing in the controller's state.
        if (!result.value())
            co_return false;
        self->applyExpirySignOut(remembered, snapshot);
        co_return true;
    }

    static QCoro::Task<Result<void>> cancelAccount(AuthControllerSelf self, std::shared_ptr<AuthRepo> repo,
                                                   QString code) {
        // The user's id is noted before the wait, because by the time the reply arrives someone
        // else may be signed in, and that person must not be signed out.
        const std::optional<QString> userId =
            self->m_state.identity() ? std::optional<QString>(self->m_state.identity()->id) : std::nullopt;
        auto result = co_await repo->cancelAccount(code);
        // The service confirmed the cancellation: also when the local session could be revoked for this process
        // only, nobody stays signed in to an account that is gone.
        const bool cancelled = result.isSuccess() || result.failure().is<SessionRevocationFailure>();
        if (self && cancelled && self->m_state.isSignedIn() && userId && self->m_state.identity()->id == *userId) {
            // Advancing the counter makes any operation still running stale, so that its late
            // outcome cannot replace the signed-out state.
            ++self->m_requestCounter;
            self->setState(AuthState::signedOut());
        }
        co_return result;
    }

    // Takes no controller, so the write goes on even if the controller is destroyed meanwhile. A
    // failure is only logged, and the renamed identity stays in the state.
    static QCoro::Task<> persistIdentity(std::shared_ptr<AuthRepo> repo, AuthIdentity identity) {
        const auto result = co_await repo->updateCurrentIdentity(std::move(identity));
        if (result.isFailure()) {
            diagnostics::debugLine(QStringLiteral("Failed to persist updated user to cache: ") +
                                   failureTypeName(result.failure().kind()));
        }
    }
};

AuthController::AuthController(RepoSource repo, TimerSource& timers, std::chrono::milliseconds smsCooldown,
                               QObject* parent)
    : QObject(parent), m_repo(std::move(repo)), m_smsCooldown(timers), m_smsCooldownLength(smsCooldown),
      m_state(AuthState::unknown()) {}

// Wraps a fixed repository in a source, so every operation gets the same one.
AuthController::AuthController(std::shared_ptr<AuthRepo> repo, TimerSource& timers,
                               std::chrono::milliseconds smsCooldown, QObject* parent)
    : AuthController(RepoSource([repo = std::move(repo)]() { return repo; }), timers, smsCooldown, parent) {}

AuthController::~AuthController() = default;

void AuthController::setState(AuthState state) {
    // An equal state emits nothing, so listeners hear of real changes only.
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

QCoro::Task<> AuthController::restoreIdentity() {
    return Ops::restoreIdentity(AuthControllerSelf(this), repo());
}

bool AuthController::canSendSmsCode() const {
    return !m_codeRequestInFlight && !m_smsCooldown.isActive();
}

QCoro::Task<bool> AuthController::sendSmsCode(QString phone) {
    // Busy is tested apart from canSendSmsCode: with the cool-down over, a sign-in in progress
    // still refuses the code. The lambda captures nothing, so its closure need not outlive this
    // statement.
    if (!canSendSmsCode() || m_state.isBusy())
        return []() -> QCoro::Task<bool> { co_return false; }();
    return Ops::sendSmsCode(AuthControllerSelf(this), repo(), std::move(phone));
}

QCoro::Task<std::optional<SmsLoginResult>> AuthController::loginWithSms(QString phone, QString code,
                                                                        QString inviteCode) {
    // Only a busy state refuses a sign-in; a running cool-down does not.
    if (m_state.isBusy()) {
        return []() -> QCoro::Task<std::optional<SmsLoginResult>> { co_return std::nullopt; }();
    }
    return Ops::loginWithSms(AuthControllerSelf(this), repo(), std::move(phone), std::move(code),
                             std::move(inviteCode));
}

QCoro::Task<> AuthController::logout() {
    return Ops::logout(AuthControllerSelf(this), repo());
}

QCoro::Task<bool> AuthController::expireSession(AuthSessionSnapshot snapshot) {
    return Ops::expireSession(AuthControllerSelf(this), repo(), std::move(snapshot));
}

void AuthController::applyExpirySignOut(int remembered, const AuthSessionSnapshot& snapshot) {
    // An operation started during the wait has decided the state anew: with 4 remembered and the
    // counter at 5, the expiry is ignored.
    if (m_requestCounter != remembered)
        return;
    // A snapshot without a subject matches any user, and so does a controller that is not signed
    // in. The identity is read last, once both earlier tests have shown that there is one to
    // compare.
    const bool sameUser = !snapshot.subject || !m_state.isSignedIn() || m_state.identity()->id == *snapshot.subject;
    if (!sameUser)
        return;
    ++m_requestCounter;
    setState(AuthState::signedOut());
}

QCoro::Task<Result<void>> AuthController::cancelAccount(QString code) {
    return Ops::cancelAccount(AuthControllerSelf(this), repo(), std::move(code));
}

void AuthController::applyProfileUpdate(const ProfileIdentityUpdate& update) {
    // A profile that arrives after a sign-out or a change of user is ignored.
    if (!m_state.isSignedIn() || m_state.identity()->id != update.userId)
        return;
    const AuthIdentity renamed = m_state.identity()->withAccountName(update.displayName);
    // The counter stays as it is, so a rename does not cancel an operation on its way. The new
    // name shows at once, ahead of the background write.
    setState(AuthState::signedIn(renamed));
    runDetached(QStringLiteral("AuthController.applyProfileUpdate"), Ops::persistIdentity(repo(), renamed));
}

void AuthController::clearFailureMessage() {
    if (!m_state.is(AuthState::Kind::signedOut) || !m_state.message())
        return;
    ++m_requestCounter;
    setState(AuthState::signedOut());
}

QCoro::Task<Result<QString>> AuthController::getAccountCancellationPhone() {
    // Passed straight through: neither the state nor the request counter is involved.
    return repo()->getAccountCancellationPhone();
}

QCoro::Task<Result<void>> AuthController::sendAccountCancellationCode(QString phone) {
    return repo()->sendAccountCancellationCode(std::move(phone));
}

void AuthController::dispose() {
    ++m_requestCounter;
}

const Provider<std::shared_ptr<AuthController>> authControllerProvider{
    "authControllerProvider", [](Ref& ref) {
        // The source keeps its own copy of the Ref and reads the repository on each call, not once
        // at construction.
        Ref repoRef = ref;
        auto controller = std::make_shared<AuthController>(
            AuthController::RepoSource([repoRef]() mutable { return repoRef.read(authRepoProvider); }),
            *ref.read(timerSourceProvider));
        // The callback holds the controller weakly, so registering it does not keep the controller
        // alive.
        ref.onDispose([weak = std::weak_ptr<AuthController>(controller)]() {
            if (auto c = weak.lock())
                c->dispose();
        });
        return controller;
    }};

const Provider<AuthState> authStateProvider{"authStateProvider", [](Ref& ref) {
                                                auto controller = ref.watch(authControllerProvider);
                                                return followState(ref, controller.get(),
                                                                   &AuthController::stateChanged);
                                            }};

const Provider<std::optional<AuthIdentity>> currentIdentityProvider{
    "currentIdentityProvider", [](Ref& ref) { return ref.watch(authStateProvider).identity(); }};

} // namespace mz
