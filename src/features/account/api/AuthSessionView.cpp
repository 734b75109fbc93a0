/*
 * Turns the auth state and the session epoch into the view that screens read, and that view into
 * the key for account-bound data. Data runs from authStateProvider through derive into
 * authSessionViewProvider, and on through sessionIdentityOf once sessionViewRootOverrides is
 * applied. Without those overrides the epoch is 0 and both the session identity and the current
 * user id are none, even while the view shows a signed-in user.
 */
#include "features/account/api/AuthSessionView.h"

#include "features/account/session/AuthController.h"
#include "features/account/session/AuthSessionStore.h"

namespace mz {

namespace {
QString authSessionViewOrNull(const std::optional<QString>& text) {
    return text ? *text : QStringLiteral("null");
}
} // namespace

QString AuthSessionView::toString() const {
    return QStringLiteral("AuthSessionView(userId: %1, sessionEpoch: %2, isLoading: %3, message: %4)")
        .arg(authSessionViewOrNull(userId))
        .arg(sessionEpoch)
        .arg(isLoading ? QStringLiteral("true") : QStringLiteral("false"), authSessionViewOrNull(message));
}

AuthSessionView AuthSessionView::derive(const AuthState& state, qint64 sessionEpoch) {
    AuthSessionView view;
    view.sessionEpoch = sessionEpoch;
    view.isLoading = state.isBusy();
    // AuthState::signedIn is what makes this kind and it fills the identity, so the dereference
    // has a value.
    if (state.isSignedIn())
        view.userId = state.identity()->id;
    if (state.is(AuthState::Kind::signedOut))
        view.message = state.message();
    return view;
}

QString SessionIdentity::toString() const {
    return QStringLiteral("SessionIdentity(userId: %1, sessionEpoch: %2)").arg(userId).arg(sessionEpoch);
}

size_t qHash(const SessionIdentity& identity, size_t seed) {
    return qHashMulti(seed, identity.userId, identity.sessionEpoch);
}

std::optional<SessionIdentity> sessionIdentityOf(const AuthSessionView& view) {
    if (!view.userId)
        return std::nullopt;
    const QString trimmed = view.userId->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The id " u1 " at epoch 3 gives {u1, 3}; the same user at epoch 4 gives {u1, 4}, which
    // compares unequal.
    return SessionIdentity{trimmed, view.sessionEpoch};
}

const Provider<SessionEpochSource> sessionEpochProvider{"sessionEpochProvider",
                                                        [](Ref&) { return SessionEpochSource([] { return 0; }); }};

const Provider<AuthSessionView> authSessionViewProvider{"authSessionViewProvider", [](Ref& ref) {
                                                            const AuthState state = ref.watch(authStateProvider);
                                                            // What is watched is the function, not the number it
                                                            // returns: the epoch is read when this body runs.
                                                            const SessionEpochSource epoch =
                                                                ref.watch(sessionEpochProvider);
                                                            // Calling an empty std::function throws, so a source
                                                            // without a target counts as epoch 0.
                                                            return AuthSessionView::derive(state, epoch ? epoch() : 0);
                                                        }};

const Provider<std::optional<SessionIdentity>> sessionIdentityProvider{
    "sessionIdentityProvider", [](Ref&) { return std::optional<SessionIdentity>(); }};

const Provider<std::optional<QString>> currentUserIdProvider{"currentUserIdProvider",
                                                             [](Ref&) { return std::optional<QString>(); }};

std::vector<Override> sessionViewRootOverrides() {
    return {
        sessionEpochProvider.overrideWith([](Ref& ref) {
            const std::shared_ptr<AuthSessionStore> store = ref.watch(authSessionStoreProvider);
            // The captured shared_ptr keeps the store alive as long as the source, and the
            // generation is read at each call.
            return SessionEpochSource([store] { return store->currentGeneration(); });
        }),
        currentUserIdProvider.overrideWith([](Ref& ref) -> std::optional<QString> {
            const auto identity = ref.watch(currentIdentityProvider);
            if (!identity)
                return std::nullopt;
            return identity->id;
        }),
        sessionIdentityProvider.overrideWith(
            [](Ref& ref) { return sessionIdentityOf(ref.watch(authSessionViewProvider)); }),
    };
}

} // namespace mz
