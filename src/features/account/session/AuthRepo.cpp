#include "features/account/session/AuthRepo.h"

#include "features/account/session/AuthRemoteDataSource.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/account/session/CachedUserStore.h"

#include "core/async/AsyncLock.h"
#include "core/result/GuardedCall.h"

namespace mz {

struct DefaultAuthRepo::State {
    std::shared_ptr<AuthRemoteDataSource> remote;
    std::shared_ptr<CachedUserStore> cachedUser;
    std::shared_ptr<AuthSessionStore> session;
    // Serialises the session-touching phases; requests to the service run outside it. Inside it the session
    // store's lock and then the cached-user store's lock may be taken, never the other way round.
    AsyncLock lock;
};

namespace {

using StatePtr = std::shared_ptr<DefaultAuthRepo::State>;

const QString sessionChangedMessage = QStringLiteral("Authentication session changed during token refresh");
const QString processOnlyRevocationMessage = QStringLiteral(
    "Authentication was revoked only for this process because no durable storage guard could be persisted");

// The session an operation started in is gone (signed out, replaced or never bound to a user).
class SessionChangedError : public Exception {
public:
    SessionChangedError() : Exception(sessionChangedMessage) {}
};

// Cache writes after a successful primary step never fail the operation.
QCoro::Task<> writeCacheQuietly(StatePtr s, QString label, AuthIdentity identity) {
    try {
        co_await s->cachedUser->write(std::move(identity));
    } catch (...) {
        diagnostics::debugLine(label + QStringLiteral(" failed after the primary operation succeeded"));
    }
}

QCoro::Task<std::optional<AuthIdentity>> getCurrentIdentityTask(StatePtr s) {
    AuthSessionSnapshot snapshot;
    bool fetch = false;
    std::optional<AuthIdentity> answer;
    {
        auto guard = co_await s->lock.acquire();
        snapshot = co_await s->session->captureSnapshot();
        const auto token = co_await s->session->readAccessToken(snapshot);
        if (token && !token->isEmpty()) {
            const auto cached = co_await s->cachedUser->read();
            if (!s->session->isSnapshotCurrent(snapshot)) {
                answer.reset();
            } else if (snapshot.subject && cached && cached->id == *snapshot.subject) {
                answer = cached;
            } else {
                fetch = true;
            }
        } else if (s->session->isSnapshotCurrent(snapshot)) {
            co_await s->cachedUser->clear();
        }
    }
    if (!fetch)
        co_return answer;

    const AuthIdentity identity = co_await s->remote->fetchCurrentUser();

    auto guard = co_await s->lock.acquire();
    const auto bound = co_await s->session->bindSubject(snapshot, identity.id);
    if (!bound)
        co_return std::nullopt;
    if (bound->subject == identity.id && s->session->isSnapshotCurrent(*bound)) {
        co_await writeCacheQuietly(s, QStringLiteral("AuthRepo.getCurrentIdentity.cache"), identity);
    }
    if (!s->session->isSnapshotCurrent(*bound))
        co_return std::nullopt;
    co_return identity;
}

QCoro::Task<bool> updateCurrentIdentityTask(StatePtr s, AuthIdentity identity) {
    auto guard = co_await s->lock.acquire();
    const AuthSessionSnapshot snapshot = co_await s->session->captureSnapshot();
    if (snapshot.subject != identity.id || !s->session->isSnapshotCurrent(snapshot))
        co_return false;
    co_await s->cachedUser->write(identity);
    co_return s->session->isSnapshotCurrent(snapshot);
}

QCoro::Task<SmsLoginResult> loginTask(StatePtr s, QString phone, QString code, QString inviteCode) {
    const AuthSessionSnapshot snapshot = co_await s->session->captureSnapshot();
    const SmsLoginResponse response = co_await s->remote->loginWithSms(phone, code, inviteCode);
    // Without a token there is no session to begin: storing an empty one would report success now and read back
    // as signed out at the next start.
    if (response.accessToken.isEmpty()) {
        throw InvalidResponseFailure(QStringLiteral("SMS login response must contain a non-empty access token"));
    }
    bool begun = false;
    {
        auto guard = co_await s->lock.acquire();
        const auto next =
            co_await s->session->beginSession(snapshot, response.accessToken, response.refreshToken, response.user.id);
        if (next) {
            if (next->subject == response.user.id && s->session->isSnapshotCurrent(*next)) {
                co_await writeCacheQuietly(s, QStringLiteral("AuthRepo.loginWithSms.cache"), response.user);
            }
            begun = s->session->isSnapshotCurrent(*next);
        }
    }
    if (!begun)
        throw SessionChangedError();
    co_return SmsLoginResult::fromResponse(response);
}

// The local part of sign-out: each step is attempted, the first error is raised at the end. The token read before
// the revocation goes to `token` for the service call that follows.
QCoro::Task<> logoutLocalTask(StatePtr s, std::shared_ptr<std::optional<QString>> token) {
    auto guard = co_await s->lock.acquire();
    std::exception_ptr first;
    try {
        *token = co_await s->session->readAccessToken();
    } catch (...) {
        first = std::current_exception();
    }
    std::optional<AuthSessionRevocationException> incomplete;
    try {
        co_await s->session->revokeCurrent();
    } catch (const AuthSessionRevocationException& e) {
        incomplete = e;
    } catch (...) {
        if (!first)
            first = std::current_exception();
    }
    // An incomplete revocation reports what failed underneath (a storage failure, say), not the wrapper, which the
    // repository boundary would only know as unexpected; one that held for this process only says so.
    if (incomplete && !first) {
        if (incomplete->outcome() == AuthSessionRevocationOutcome::revokedProcessOnly)
            first = std::make_exception_ptr(
                SessionRevocationFailure(processOnlyRevocationMessage, incomplete->stackTrace()));
        else
            first = incomplete->cause() ? incomplete->cause() : std::make_exception_ptr(*incomplete);
    }
    try {
        co_await s->cachedUser->clear();
    } catch (...) {
        if (!first)
            first = std::current_exception();
    }
    if (first)
        std::rethrow_exception(first);
}

QCoro::Task<Result<void>> logoutTask(StatePtr s) {
    auto token = std::make_shared<std::optional<QString>>();
    // Named, not a temporary: GCC 12 destroys aggregate temporaries (closures included) of a co_await expression
    // twice.
    auto local = [s, token]() { return logoutLocalTask(s, token); };
    const Result<void> result = co_await guardRepositoryCall(QStringLiteral("AuthRepo.logout.local"), std::move(local));
    try {
        co_await s->remote->logout(*token);
    } catch (...) {
        // The session is gone locally; the service forgets it on its own if it never hears of this.
    }
    co_return result;
}

// A revocation's exception, caught outside the handler so that the caller may wait afterwards.
struct Revocation {
    bool revoked = false;
    std::optional<AuthSessionRevocationException> incomplete;
};

QCoro::Task<bool> expireSessionTask(StatePtr s, AuthSessionSnapshot snapshot) {
    auto guard = co_await s->lock.acquire();
    Revocation revocation;
    try {
        const auto outcome = co_await s->session->revokeWithOutcome(snapshot);
        if (outcome == AuthSessionRevocationOutcome::stale)
            co_return false;
        revocation.revoked = true;
    } catch (const AuthSessionRevocationException& error) {
        diagnostics::debugLine(
            QStringLiteral("AuthRepo.expireSession token cleanup failed after revocation (outcome=") +
            toString(error.outcome()) + QStringLiteral(")"));
        revocation.incomplete = error;
    }
    try {
        co_await s->cachedUser->clear();
    } catch (...) {
    }
    if (revocation.incomplete && revocation.incomplete->outcome() == AuthSessionRevocationOutcome::revokedProcessOnly) {
        throw SessionRevocationFailure(processOnlyRevocationMessage, revocation.incomplete->stackTrace());
    }
    co_return true;
}

QCoro::Task<> cancelAccountTask(StatePtr s, QString code) {
    const AuthSessionSnapshot snapshot = co_await s->session->captureSnapshot();
    if (!snapshot.subject)
        throw SessionChangedError();
    co_await s->remote->cancelAccount(code, snapshot);

    // The service has cancelled the account: whatever the local revocation meets, the account is gone, and the
    // session must end here too. Only a revocation that holds for this process alone is reported.
    auto guard = co_await s->lock.acquire();
    Revocation revocation;
    try {
        revocation.revoked = co_await s->session->revoke(snapshot);
    } catch (const AuthSessionRevocationException& error) {
        diagnostics::debugLine(
            QStringLiteral("AuthRepo.cancelAccount token cleanup failed after revocation (outcome=") +
            toString(error.outcome()) + QStringLiteral(")"));
        revocation.incomplete = error;
    }
    if (revocation.revoked || revocation.incomplete) {
        try {
            co_await s->cachedUser->clearIfUser(*snapshot.subject);
        } catch (...) {
        }
    }
    if (revocation.incomplete && revocation.incomplete->outcome() == AuthSessionRevocationOutcome::revokedProcessOnly) {
        throw SessionRevocationFailure(processOnlyRevocationMessage, revocation.incomplete->stackTrace());
    }
}

} // namespace

AuthRepo::~AuthRepo() = default;

DefaultAuthRepo::DefaultAuthRepo(std::shared_ptr<AuthRemoteDataSource> remote,
                                 std::shared_ptr<CachedUserStore> cachedUser, std::shared_ptr<AuthSessionStore> session)
    : m_state(std::make_shared<State>()) {
    m_state->remote = std::move(remote);
    m_state->cachedUser = std::move(cachedUser);
    m_state->session = std::move(session);
}

DefaultAuthRepo::~DefaultAuthRepo() = default;

QCoro::Task<Result<std::optional<AuthIdentity>>> DefaultAuthRepo::getCurrentIdentity() {
    return guardRepositoryCall(QStringLiteral("AuthRepo.getCurrentIdentity"),
                               [s = m_state]() { return getCurrentIdentityTask(s); });
}

QCoro::Task<Result<bool>> DefaultAuthRepo::updateCurrentIdentity(AuthIdentity identity) {
    return guardRepositoryCall(QStringLiteral("AuthRepo.updateCurrentIdentity"),
                               [s = m_state, identity]() { return updateCurrentIdentityTask(s, identity); });
}

QCoro::Task<Result<SmsLoginResult>> DefaultAuthRepo::loginWithSms(QString phone, QString code, QString inviteCode) {
    return guardRepositoryCall(QStringLiteral("AuthRepo.loginWithSms"), [s = m_state, phone, code, inviteCode]() {
        return loginTask(s, phone, code, inviteCode);
    });
}

QCoro::Task<Result<void>> DefaultAuthRepo::sendSmsCode(QString phone) {
    return guardRepositoryCall(QStringLiteral("AuthRepo.sendSmsCode"),
                               [remote = m_state->remote, phone]() { return remote->sendSmsCode(phone); });
}

QCoro::Task<Result<void>> DefaultAuthRepo::logout() {
    return logoutTask(m_state);
}

QCoro::Task<Result<bool>> DefaultAuthRepo::expireSession(AuthSessionSnapshot snapshot) {
    return guardRepositoryCall(QStringLiteral("AuthRepo.expireSession"),
                               [s = m_state, snapshot]() { return expireSessionTask(s, snapshot); });
}

QCoro::Task<Result<void>> DefaultAuthRepo::cancelAccount(QString code) {
    return guardRepositoryCall(QStringLiteral("AuthRepo.cancelAccount"),
                               [s = m_state, code]() { return cancelAccountTask(s, code); });
}

QCoro::Task<Result<void>> DefaultAuthRepo::sendAccountCancellationCode(QString phone) {
    return guardRepositoryCall(
        QStringLiteral("AuthRepo.sendAccountCancellationCode"),
        [remote = m_state->remote, phone]() { return remote->sendAccountCancellationCode(phone); });
}

QCoro::Task<Result<QString>> DefaultAuthRepo::getAccountCancellationPhone() {
    return guardRepositoryCall(QStringLiteral("AuthRepo.getAccountCancellationPhone"),
                               [remote = m_state->remote]() { return remote->fetchAccountCancellationPhone(); });
}

QCoro::Task<Result<std::optional<QString>>> DefaultAuthRepo::getAccessToken() {
    return guardRepositoryCall(QStringLiteral("AuthRepo.getAccessToken"),
                               [session = m_state->session]() { return session->readAccessToken(); });
}

const Provider<std::shared_ptr<AuthRepo>> authRepoProvider{
    "authRepoProvider", [](Ref& ref) -> std::shared_ptr<AuthRepo> {
        return std::make_shared<DefaultAuthRepo>(ref.watch(authRemoteDataSourceProvider),
                                                 ref.watch(cachedUserStoreProvider),
                                                 ref.watch(authSessionStoreProvider));
    }};

} // namespace mz
