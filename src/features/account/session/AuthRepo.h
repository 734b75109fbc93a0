#pragma once

#include "features/account/api/AuthIdentity.h"
#include "features/account/session/AuthSessionSnapshot.h"
#include "features/account/signin/SmsLoginResult.h"

#include "core/result/Result.h"
#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class AuthRemoteDataSource;
class AuthSessionStore;
class CachedUserStore;

// The account repository: sign-in, identity, sign-out, session expiry and account cancellation. Every operation
// returns its failure as a value. Work that touches the session takes a snapshot first and applies its local
// effects only while that snapshot is current, so a late reply never writes into a newer session.
class AuthRepo {
public:
    virtual ~AuthRepo();

    // The signed-in identity of the stored session, or none. Asks the service only when the cached user is not
    // the session's subject.
    virtual QCoro::Task<Result<std::optional<AuthIdentity>>> getCurrentIdentity() = 0;
    // Caches a changed identity of the current session; true when it was stored for that session.
    virtual QCoro::Task<Result<bool>> updateCurrentIdentity(AuthIdentity identity) = 0;
    virtual QCoro::Task<Result<SmsLoginResult>> loginWithSms(QString phone, QString code, QString inviteCode) = 0;
    virtual QCoro::Task<Result<void>> sendSmsCode(QString phone) = 0;
    // Revokes and clears locally first, then tells the service; the result is the local part's.
    virtual QCoro::Task<Result<void>> logout() = 0;
    // Revokes the snapshot's session; false when the snapshot was stale.
    virtual QCoro::Task<Result<bool>> expireSession(AuthSessionSnapshot snapshot) = 0;
    virtual QCoro::Task<Result<void>> cancelAccount(QString code) = 0;
    virtual QCoro::Task<Result<void>> sendAccountCancellationCode(QString phone) = 0;
    virtual QCoro::Task<Result<QString>> getAccountCancellationPhone() = 0;
    virtual QCoro::Task<Result<std::optional<QString>>> getAccessToken() = 0;
};

// The repository over the remote data source, the cached-user store and the session store.
class DefaultAuthRepo final : public AuthRepo {
public:
    DefaultAuthRepo(std::shared_ptr<AuthRemoteDataSource> remote, std::shared_ptr<CachedUserStore> cachedUser,
                    std::shared_ptr<AuthSessionStore> session);
    ~DefaultAuthRepo() override;

    QCoro::Task<Result<std::optional<AuthIdentity>>> getCurrentIdentity() override;
    QCoro::Task<Result<bool>> updateCurrentIdentity(AuthIdentity identity) override;
    QCoro::Task<Result<SmsLoginResult>> loginWithSms(QString phone, QString code, QString inviteCode) override;
    QCoro::Task<Result<void>> sendSmsCode(QString phone) override;
    QCoro::Task<Result<void>> logout() override;
    QCoro::Task<Result<bool>> expireSession(AuthSessionSnapshot snapshot) override;
    QCoro::Task<Result<void>> cancelAccount(QString code) override;
    QCoro::Task<Result<void>> sendAccountCancellationCode(QString phone) override;
    QCoro::Task<Result<QString>> getAccountCancellationPhone() override;
    QCoro::Task<Result<std::optional<QString>>> getAccessToken() override;

    struct State;

private:
    // Shared with the running operations, which may outlive this object.
    std::shared_ptr<State> m_state;
};

// Rebuilt whenever the data source, the cached-user store or the session store is.
extern const Provider<std::shared_ptr<AuthRepo>> authRepoProvider;

} // namespace mz
