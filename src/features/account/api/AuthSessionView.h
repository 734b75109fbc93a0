#pragma once

#include "features/account/api/AuthState.h"

#include "core/scope/Scope.h"

#include <QHashFunctions>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mz {

// Who is signed in, as screens and routing see it.
struct AuthSessionView {
    // The signed-in identity's id.
    std::optional<QString> userId;
    // The session store's generation when the view was made: changes on every sign-in, sign-out and revocation.
    qint64 sessionEpoch = 0;
    // The identity is being checked or an SMS code is being sent.
    bool isLoading = false;
    // The user-facing message of a signed-out state that carries one.
    std::optional<QString> message;

    bool operator==(const AuthSessionView&) const = default;
    QString toString() const;

    static AuthSessionView derive(const AuthState& state, qint64 sessionEpoch);
};

// One signed-in account in one session: account-bound data is keyed by it. The same user in a new session epoch
// is another identity.
struct SessionIdentity {
    // Non-blank, trimmed.
    QString userId;
    qint64 sessionEpoch = 0;

    bool operator==(const SessionIdentity&) const = default;
    QString toString() const;
};

size_t qHash(const SessionIdentity& identity, size_t seed = 0);

// None when the view has no user id or only blanks; otherwise the trimmed id and the view's epoch.
std::optional<SessionIdentity> sessionIdentityOf(const AuthSessionView& view);

using SessionEpochSource = std::function<qint64()>;

// Derived from the controller's state on every change; the epoch is asked once per derivation.
extern const Provider<AuthSessionView> authSessionViewProvider;
// The current session epoch. Default: always 0 (the root scope wires the session store's generation).
extern const Provider<SessionEpochSource> sessionEpochProvider;
// Default: none (the root scope wires sessionIdentityOf the session view).
extern const Provider<std::optional<SessionIdentity>> sessionIdentityProvider;
// The signed-in identity's id, untrimmed. Default: none (the root scope wires the current identity's id).
extern const Provider<std::optional<QString>> currentUserIdProvider;

// Hands every identity change to `owner.identityChanged(next)` and calls `owner.dispose()` when the provider being
// built goes; the owner is held weakly, so neither keeps it alive.
template <typename Owner> void followSessionIdentity(Ref& ref, const std::shared_ptr<Owner>& owner) {
    std::weak_ptr<Owner> weak = owner;
    ref.listen(sessionIdentityProvider,
               std::function<void(const std::optional<SessionIdentity>&, const std::optional<SessionIdentity>&)>(
                   [weak](const std::optional<SessionIdentity>&, const std::optional<SessionIdentity>& next) {
                       if (auto o = weak.lock())
                           o->identityChanged(next);
                   }));
    ref.onDispose([weak]() {
        if (auto o = weak.lock())
            o->dispose();
    });
}

// The root scope's overrides of the three providers above: the epoch from the watched session store's
// generation, the identity of the watched session view, the id of the watched current identity.
std::vector<Override> sessionViewRootOverrides();

} // namespace mz
