/*
 * Checks how the sign-in state becomes a session view, and how that view becomes an identity made
 * of user id and session epoch. Two tests call the plain functions with literal values. The other
 * two read the same derivation through the providers of a scope that holds a controller over a
 * fake repository, once with the root overrides and once with the defaults. Listeners are called
 * when the identity changes, so it matters as much when it stays equal as when it differs.
 */
#include "support/TestSupport.h"

#include "AccountTestDoubles.h"

#include "core/async/ManualClock.h"
#include "features/account/api/AuthSessionView.h"
#include "features/account/session/AuthController.h"

using namespace mz;
using namespace mz::test;

class SessionViewTest : public QObject {
    Q_OBJECT

private slots:
    // The epoch 4 passes through unchanged in all rows. The flag after it is true for checking and
    // sendingCode only, and only signedIn yields a user id.
    void viewIsDerivedFromTheState_data() {
        QTest::addColumn<AuthState>("state");
        QTest::addColumn<AuthSessionView>("view");
        const auto message = std::optional<QString>(QStringLiteral("登录状态已过期，请重新登录"));
        QTest::newRow("unknown") << AuthState::unknown() << AuthSessionView{std::nullopt, 4, false, std::nullopt};
        QTest::newRow("checking") << AuthState::checking() << AuthSessionView{std::nullopt, 4, true, std::nullopt};
        QTest::newRow("sendingCode") << AuthState::sendingCode()
                                     << AuthSessionView{std::nullopt, 4, true, std::nullopt};
        QTest::newRow("codeSent") << AuthState::codeSent() << AuthSessionView{std::nullopt, 4, false, std::nullopt};
        QTest::newRow("signedIn") << AuthState::signedIn(identityOf(QStringLiteral("42")))
                                  << AuthSessionView{QStringLiteral("42"), 4, false, std::nullopt};
        QTest::newRow("signedOut") << AuthState::signedOut() << AuthSessionView{std::nullopt, 4, false, std::nullopt};
        // The reason for a sign-out travels on into the view; a plain sign-out leaves it unset.
        QTest::newRow("signedOut with message")
            << AuthState::signedOut(message) << AuthSessionView{std::nullopt, 4, false, message};
    }
    void viewIsDerivedFromTheState() {
        QFETCH(AuthState, state);
        QFETCH(AuthSessionView, view);
        QCOMPARE(AuthSessionView::derive(state, 4), view);
    }

    void identityNamesOneAccountInOneSession() {
        const auto of = [](std::optional<QString> id, qint64 epoch) {
            return sessionIdentityOf(AuthSessionView{std::move(id), epoch, false, std::nullopt});
        };
        QCOMPARE(of(std::nullopt, 1), std::optional<SessionIdentity>());
        // An id that is blank after trimming means nobody, not a user with an empty id.
        QCOMPARE(of(QStringLiteral("   "), 1), std::optional<SessionIdentity>());
        QCOMPARE(of(QStringLiteral(" 42 "), 1), std::optional<SessionIdentity>(SessionIdentity{"42", 1}));
        QCOMPARE(of(QStringLiteral("42"), 1), of(QStringLiteral(" 42"), 1));
        // The same user in a later session is a different identity, so work begun in the earlier
        // session can be told apart.
        QVERIFY(of(QStringLiteral("42"), 1) != of(QStringLiteral("42"), 2));
        QVERIFY(of(QStringLiteral("42"), 1) != of(QStringLiteral("43"), 1));
        // Equal identities have to hash alike, or a hash container could not find them again.
        QCOMPARE(qHash(SessionIdentity{"42", 1}), qHash(SessionIdentity{"42", 1}));
    }

    // The providers as the root scope wires them: the identity changes on another account and on a new session
    // epoch of the same account, and stays equal (no notification) on any other change of the state.
    void identityProviderFollowsAccountAndEpoch() {
        ManualClock clock;
        auto repo = std::make_shared<FakeAuthRepo>();
        auto controller = std::make_shared<AuthController>(repo, clock);
        // The provider's value is a function that reads this variable, so raising it notifies
        // nobody; the new number shows when the next state change derives the view again. That is
        // why the epoch is raised before the sign-in and not after it.
        qint64 epoch = 1;
        std::vector<Override> overrides = sessionViewRootOverrides();
        // Counts on the epoch's override being the first in the list; in another order a different
        // override would be lost.
        overrides.erase(overrides.begin()); // the epoch comes from this test instead of a session store
        overrides.push_back(sessionEpochProvider.overrideWithValue([&epoch] { return epoch; }));
        overrides.push_back(authControllerProvider.overrideWithValue(controller));
        Scope scope(overrides);

        QList<std::optional<SessionIdentity>> seen;
        // Keeps the identities in the order they were reported, because reading the provider shows
        // only the latest and would miss the moments between two sign-ins.
        auto subscription = scope.listen<std::optional<SessionIdentity>>(
            sessionIdentityProvider, [&seen](const auto&, const auto& next) { seen.append(next); });
        QCOMPARE(scope.read(sessionIdentityProvider), std::optional<SessionIdentity>());

        // The reply is queued before the login starts, so the await can finish. The id in that
        // reply decides who is signed in; phone number and code are the same for all accounts.
        const auto signIn = [&](const QString& id) {
            repo->login.queued.push_back(SmsLoginResult{identityOf(id), false, {}, {}});
            await(controller->loginWithSms(QStringLiteral("13800000000"), QStringLiteral("1"), {}));
        };
        ++epoch;
        signIn(QStringLiteral("A"));
        QCOMPARE(scope.read(sessionIdentityProvider), std::optional<SessionIdentity>(SessionIdentity{"A", 2}));
        QCOMPARE(scope.read(currentUserIdProvider), std::optional<QString>(QStringLiteral("A")));

        // A rename changes the state but not the identity.
        const int before = seen.size();
        repo->update.queued.push_back(true); // the cache write it starts in the background
        controller->applyProfileUpdate({QStringLiteral("A"), QStringLiteral("新名字")});
        // The name is no part of the identity, so the derived value compares equal and the
        // listener is not called.
        QCOMPARE(seen.size(), before);

        // The same account in a new session epoch is another identity.
        ++epoch;
        signIn(QStringLiteral("A"));
        QCOMPARE(scope.read(sessionIdentityProvider), std::optional<SessionIdentity>(SessionIdentity{"A", 3}));
        // Another account.
        signIn(QStringLiteral("B"));
        // The epoch was not raised for B, so here the user id alone makes the difference.
        QCOMPARE(scope.read(sessionIdentityProvider), std::optional<SessionIdentity>(SessionIdentity{"B", 3}));
        QCOMPARE(seen.last(), std::optional<SessionIdentity>(SessionIdentity{"B", 3}));
        QVERIFY(seen.contains(std::optional<SessionIdentity>(SessionIdentity{"A", 2})));
        QVERIFY(seen.contains(std::optional<SessionIdentity>(SessionIdentity{"A", 3})));
        // While signing in nobody is signed in.
        QVERIFY(seen.contains(std::optional<SessionIdentity>()));
        QVERIFY(scope.read(authSessionViewProvider) == (AuthSessionView{QStringLiteral("B"), 3, false, std::nullopt}));
    }

    // Without the overrides the epoch is a function that returns 0, and an untouched controller
    // gives a view without user or message.
    void defaultsWithoutTheRootOverrides() {
        ManualClock clock;
        Scope scope({authControllerProvider.overrideWithValue(
            std::make_shared<AuthController>(std::make_shared<FakeAuthRepo>(), clock))});
        QCOMPARE(scope.read(sessionEpochProvider)(), qint64(0));
        QCOMPARE(scope.read(sessionIdentityProvider), std::optional<SessionIdentity>());
        QCOMPARE(scope.read(currentUserIdProvider), std::optional<QString>());
        QVERIFY(scope.read(authSessionViewProvider) == (AuthSessionView{std::nullopt, 0, false, std::nullopt}));
    }
};

MZ_TEST(SessionViewTest)
#include "SessionViewTest.moc"
