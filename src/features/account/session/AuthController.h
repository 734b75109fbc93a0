#pragma once

#include "features/account/api/AuthState.h"
#include "features/account/session/AuthRepo.h"

#include "core/async/TimerSource.h"
#include "core/scope/Scope.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mz {

// A profile that arrived for a user: the display name becomes the signed-in identity's account name.
struct ProfileIdentityUpdate {
    QString userId;
    QString displayName;

    bool operator==(const ProfileIdentityUpdate&) const = default;
    QString toString() const;
};

// Tells the whole application whether a user is signed in, being checked or signed out. Every operation forwards
// to the account repository and turns its Result into the next state; a failure becomes signedOut with the
// failure's user-facing message. A request counter decides which of overlapping operations is applied: an
// operation takes the next number when it starts and applies its outcome only while no later one has started.
class AuthController : public QObject {
    Q_OBJECT
    Q_PROPERTY(mz::AuthState state READ state NOTIFY stateChanged)

public:
    // The repository is looked up at the start of every operation, so a rebuilt repository is used at once.
    using RepoSource = std::function<std::shared_ptr<AuthRepo>()>;

    static constexpr std::chrono::milliseconds defaultSmsCooldown{60'000};

    explicit AuthController(RepoSource repo, TimerSource& timers,
                            std::chrono::milliseconds smsCooldown = defaultSmsCooldown, QObject* parent = nullptr);
    explicit AuthController(std::shared_ptr<AuthRepo> repo, TimerSource& timers,
                            std::chrono::milliseconds smsCooldown = defaultSmsCooldown, QObject* parent = nullptr);
    ~AuthController() override;

    const AuthState& state() const { return m_state; }

    // Checks the stored session once (the app root calls it after the first frame). Never refused; supersedes
    // whatever runs.
    QCoro::Task<> restoreIdentity();

    // False while a code request runs or within the cool-down after the last one.
    Q_INVOKABLE bool canSendSmsCode() const;
    // Requests a sign-in code; false when refused or failed (the failure leaves signedOut with its message).
    QCoro::Task<bool> sendSmsCode(QString phone);
    // Signs in; none when ignored (busy), failed or superseded.
    QCoro::Task<std::optional<SmsLoginResult>> loginWithSms(QString phone, QString code, QString inviteCode);
    // Signs out; the local session is revoked whatever the service says.
    QCoro::Task<> logout();
    // The request layer gave up on `snapshot`'s session. Signs out unless another operation started meanwhile or
    // another user is signed in; true when the snapshot's session was revoked for good.
    QCoro::Task<bool> expireSession(AuthSessionSnapshot snapshot);
    // Cancels the account; signs out when the same user is still signed in.
    QCoro::Task<Result<void>> cancelAccount(QString code);
    // Renames the signed-in identity when the update is for it, and persists it in the background.
    void applyProfileUpdate(const ProfileIdentityUpdate& update);
    // Drops the message of a signedOut state.
    Q_INVOKABLE void clearFailureMessage();
    QCoro::Task<Result<QString>> getAccountCancellationPhone();
    QCoro::Task<Result<void>> sendAccountCancellationCode(QString phone);

    // Drops every result still on its way (the scope calls it when it disposes the controller).
    void dispose();

signals:
    void stateChanged();

private:
    struct Ops;
    friend struct Ops;

    std::shared_ptr<AuthRepo> repo() const { return m_repo(); }
    int startRequest() { return ++m_requestCounter; }
    bool isCurrent(int request) const { return m_requestCounter == request; }
    void setState(AuthState state);
    void applyExpirySignOut(int remembered, const AuthSessionSnapshot& snapshot);

    RepoSource m_repo;
    ScopedTimer m_smsCooldown;
    std::chrono::milliseconds m_smsCooldownLength;
    int m_requestCounter = 0;
    bool m_codeRequestInFlight = false;
    AuthState m_state;
};

// One controller per root scope; disposing it advances the request counter so that late results are dropped.
extern const Provider<std::shared_ptr<AuthController>> authControllerProvider;
// The controller's state, replaced whole on every change: watch this to follow it.
extern const Provider<AuthState> authStateProvider;
// The identity of signedIn, else none.
extern const Provider<std::optional<AuthIdentity>> currentIdentityProvider;

} // namespace mz
