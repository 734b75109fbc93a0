/*
 * Tests how AuthController moves between its states when operations succeed, fail, overlap or
 * finish late. A fake repository holds each call until the test answers it, or takes an answer
 * queued in advance, so the order of events is fixed by the test. Time comes from a ManualClock,
 * which makes the SMS cool-down exact to the millisecond. The rule behind most cases is that the
 * latest operation owns the state, and a reply to an older one may still finish its task but must
 * not change the state.
 */
#include "support/TestSupport.h"

#include "AccountTestDoubles.h"

#include "core/async/ManualClock.h"
#include "core/result/Diagnostics.h"
#include "features/account/api/AccountActions.h"
#include "features/account/session/AuthController.h"

#include <QSignalSpy>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

const QString kNetworkMessage = QStringLiteral("网络连接失败，请检查网络后重试");

// Each test builds its own fixture, so call counts, queued answers and clock time start afresh.
// The clock and repository are declared before the controller because members are initialised in
// that order and the controller is built from both.
struct Fixture {
    ManualClock clock;
    std::shared_ptr<FakeAuthRepo> repo = std::make_shared<FakeAuthRepo>();
    std::shared_ptr<AuthController> controller = std::make_shared<AuthController>(repo, clock);

    // Signs in by restoring an identity, which needs no phone number or code. The answer is queued
    // first, because await would otherwise wait for a reply nobody gives. Called a second time, it
    // replaces the current user, and as an operation of its own it overtakes those still pending.
    void signIn(const QString& id) {
        repo->identity.queued.push_back(std::optional<AuthIdentity>(identityOf(id)));
        await(controller->restoreIdentity());
        QCOMPARE(controller->state(), AuthState::signedIn(identityOf(id)));
    }
    SmsLoginResult loginResult(const QString& id) { return SmsLoginResult{identityOf(id), true, {}, {}}; }
};

} // namespace

class AuthControllerTest : public QObject {
    Q_OBJECT

private slots:
    // The answer column selects the reply given in the test body: 0 an identity, 1 no identity, 2
    // a network failure. Only the failure leaves a message in the signed-out state.
    void restoreIdentityEndsInTheRepositorysAnswer_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<AuthState>("expected");
        QTest::newRow("identity") << 0 << AuthState::signedIn(identityOf(QStringLiteral("7")));
        QTest::newRow("none") << 1 << AuthState::signedOut();
        QTest::newRow("failure") << 2 << AuthState::signedOut(kNetworkMessage);
    }
    void restoreIdentityEndsInTheRepositorysAnswer() {
        QFETCH(int, answer);
        QFETCH(AuthState, expected);
        Fixture f;
        QCOMPARE(f.controller->state(), AuthState::unknown());
        auto pending = f.controller->restoreIdentity();
        // The state changes as soon as the operation starts, before the repository has replied.
        // The reply is held back so that this can be seen.
        QCOMPARE(f.controller->state(), AuthState::checking());
        if (answer == 0)
            f.repo->identity.answer(std::optional<AuthIdentity>(identityOf(QStringLiteral("7"))));
        if (answer == 1)
            f.repo->identity.answer(std::optional<AuthIdentity>());
        if (answer == 2)
            f.repo->identity.answer(NetworkFailure(QStringLiteral("offline")));
        await(std::move(pending));
        QCOMPARE(f.controller->state(), expected);
    }

    void aLaterOperationSupersedesAnEarlierOne() {
        Fixture f;
        // Restore, overtaken by sign-out: the identity that arrives late is dropped.
        auto restore = f.controller->restoreIdentity();
        // Starting the sign-out while the restore is still waiting makes the sign-out the latest
        // operation. It is not refused for being started during the check.
        auto logout = f.controller->logout();
        f.repo->logoutReplies.answer(Result<void>());
        await(std::move(logout));
        QCOMPARE(f.controller->state(), AuthState::signedOut());
        // The restore's reply comes only now, after the sign-out is complete. Its task still
        // finishes, but user 1 must not appear as signed in.
        f.repo->identity.answer(std::optional<AuthIdentity>(identityOf(QStringLiteral("1"))));
        await(std::move(restore));
        QCOMPARE(f.controller->state(), AuthState::signedOut());

        // An older sign-in whose answer arrives after a newer sign-in started is dropped; the newer one wins.
        auto older = f.controller->loginWithSms(QStringLiteral("13800000001"), QStringLiteral("111111"), {});
        // The sign-out puts the state back to signed out, so the second sign-in starts from an
        // idle controller and not from one that is still checking.
        auto interrupt = f.controller->logout();
        f.repo->logoutReplies.answer(Result<void>());
        await(std::move(interrupt));
        auto newer = f.controller->loginWithSms(QStringLiteral("13800000002"), QStringLiteral("222222"), {});
        QCOMPARE(f.controller->state(), AuthState::checking());
        // Answers reach the waiting calls in the order in which they were made, so A goes to the
        // older sign-in and B to the newer one.
        f.repo->login.answer(f.loginResult(QStringLiteral("A")));
        QCOMPARE(await(std::move(older)), std::optional<SmsLoginResult>());
        // Dropping the older result must not end the check either, since the newer sign-in is
        // still waiting for its reply.
        QCOMPARE(f.controller->state(), AuthState::checking());
        f.repo->login.answer(f.loginResult(QStringLiteral("B")));
        QCOMPARE(await(std::move(newer)), std::optional<SmsLoginResult>(f.loginResult(QStringLiteral("B"))));
        QCOMPARE(f.controller->state(), AuthState::signedIn(identityOf(QStringLiteral("B"))));
    }

    void signInIsIgnoredWhileBusyAndFailsToSignedOut() {
        Fixture f;
        // The code request is left unanswered to keep the controller busy during the sign-in
        // attempt below.
        auto send = f.controller->sendSmsCode(QStringLiteral("13800000001"));
        QCOMPARE(f.controller->state(), AuthState::sendingCode());
        QCOMPARE(await(f.controller->loginWithSms(QStringLiteral("13800000001"), QStringLiteral("1"), {})),
                 std::optional<SmsLoginResult>());
        // The ignored sign-in gives an empty result without calling the repository, and the code
        // request still completes normally afterwards.
        QCOMPARE(f.repo->login.calls, 0);
        f.repo->sendCode.answer(Result<void>());
        QVERIFY(await(std::move(send)));
        QCOMPARE(f.controller->state(), AuthState::codeSent());

        // With the code sent, a sign-in is accepted again, so this queued failure is consumed by
        // the next call.
        f.repo->login.queued.push_back(ValidationFailure(QStringLiteral("bad code")));
        QCOMPARE(await(f.controller->loginWithSms(QStringLiteral("13800000001"), QStringLiteral("1"), {})),
                 std::optional<SmsLoginResult>());
        // The state carries a message for the user, not the "bad code" text of the failure itself.
        // Clearing the message keeps the state signed out.
        QCOMPARE(f.controller->state(), AuthState::signedOut(QStringLiteral("请检查填写内容后重试")));
        f.controller->clearFailureMessage();
        QCOMPARE(f.controller->state(), AuthState::signedOut());
    }

    void smsCodesAreThrottledByTheInjectedClock() {
        Fixture f;
        QVERIFY(f.controller->canSendSmsCode());
        // The first attempt fails on purpose, to show that the cool-down counts from the attempt
        // and not from a success.
        f.repo->sendCode.queued.push_back(NetworkFailure(QStringLiteral("offline")));
        QVERIFY(!await(f.controller->sendSmsCode(QStringLiteral("13800000001"))));
        QCOMPARE(f.controller->state(), AuthState::signedOut(kNetworkMessage));

        // Also after a failed attempt, the next code waits the full minute.
        QVERIFY(!f.controller->canSendSmsCode());
        QVERIFY(!await(f.controller->sendSmsCode(QStringLiteral("13800000001"))));
        // The second call was refused by the cool-down, so the repository has still seen only one
        // request.
        QCOMPARE(f.repo->sendCode.calls, 1);
        // The limit is 60 000 ms. After 59 999 ms the next code is still refused, and the one
        // further millisecond opens it.
        f.clock.advance(59'999ms);
        QVERIFY(!f.controller->canSendSmsCode());
        f.clock.advance(1ms);
        QVERIFY(f.controller->canSendSmsCode());
        f.repo->sendCode.queued.push_back(Result<void>());
        QVERIFY(await(f.controller->sendSmsCode(QStringLiteral("13800000001"))));
        QCOMPARE(f.repo->sendCode.calls, 2);

        // Refused while a sign-in is being checked, without starting the cool-down.
        f.clock.advance(60s);
        auto login = f.controller->loginWithSms(QStringLiteral("13800000001"), QStringLiteral("1"), {});
        QVERIFY(!await(f.controller->sendSmsCode(QStringLiteral("13800000001"))));
        QCOMPARE(f.repo->sendCode.calls, 2);
        // canSendSmsCode still says yes although a sign-in is in progress: the refusal came from
        // the state, not from the clock. Had the refused call started a new cool-down, this would
        // be false.
        QVERIFY(f.controller->canSendSmsCode());
        f.repo->login.answer(f.loginResult(QStringLiteral("1")));
        await(std::move(login));
    }

    void aCodeRequestOvertakenByAnotherOperationLeavesTheStateToIt() {
        Fixture f;
        auto send = f.controller->sendSmsCode(QStringLiteral("13800000001"));
        // The cool-down begins when the request starts, while its reply is still outstanding.
        QVERIFY(!f.controller->canSendSmsCode());
        auto restore = f.controller->restoreIdentity();
        f.repo->identity.answer(std::optional<AuthIdentity>());
        await(std::move(restore));
        f.repo->sendCode.answer(Result<void>());
        // The repository reports success, yet the caller gets false, because the restore took over
        // in the meantime. The state stays as the restore left it and does not become codeSent.
        QVERIFY(!await(std::move(send)));
        QCOMPARE(f.controller->state(), AuthState::signedOut());
        // Being overtaken does not shorten or cancel the cool-down; the full minute still applies.
        f.clock.advance(60s);
        QVERIFY(f.controller->canSendSmsCode());
    }

    // The returned column is the task's result and signedOut is the state afterwards. They are
    // separate: a process-only revocation returns false but still signs out, while a revocation
    // for another subject returns true and leaves the current user signed in.
    void expireSessionSignsOutByTheRule_data() {
        QTest::addColumn<int>("answer"); // 0 revoked, 1 stale, 2 process-only revocation, 3 storage failure
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("operationMeanwhile");
        QTest::addColumn<bool>("returned");
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("revoked") << 0 << "A" << false << true << true;
        // Without a subject there is no user to compare, so a completed revocation signs out
        // whoever is signed in.
        QTest::newRow("revoked without subject") << 0 << "" << false << true << true;
        QTest::newRow("stale") << 1 << "A" << false << false << false;
        QTest::newRow("process only") << 2 << "A" << false << false << true;
        QTest::newRow("other failure") << 3 << "A" << false << false << false;
        QTest::newRow("another user signed in") << 0 << "B" << false << true << false;
        QTest::newRow("an operation started meanwhile") << 0 << "A" << true << true << false;
    }
    void expireSessionSignsOutByTheRule() {
        QFETCH(int, answer);
        QFETCH(QString, subject);
        QFETCH(bool, operationMeanwhile);
        QFETCH(bool, returned);
        QFETCH(bool, signedOut);
        Fixture f;
        f.signIn(QStringLiteral("A"));
        QStringList lines;
        auto previous = diagnostics::setSink([&lines](const QString& line) { lines << line; });
        // An empty subject in the table becomes a snapshot with no subject, not one whose subject
        // is an empty text.
        const auto snapshot =
            AuthSessionSnapshot{3, subject.isEmpty() ? std::nullopt : std::optional<QString>(subject)};
        auto expiry = f.controller->expireSession(snapshot);
        // Starting the expiry changes nothing yet; user A stays signed in until the repository has
        // answered.
        QCOMPARE(f.controller->state(), AuthState::signedIn(identityOf(QStringLiteral("A"))));
        if (operationMeanwhile) {
            // A restore started meanwhile wins over the expiry's sign-out.
            f.repo->identity.queued.push_back(std::optional<AuthIdentity>(identityOf(QStringLiteral("A"))));
            await(f.controller->restoreIdentity());
        }
        if (answer == 0)
            f.repo->expire.answer(true);
        if (answer == 1)
            f.repo->expire.answer(false);
        if (answer == 2)
            f.repo->expire.answer(SessionRevocationFailure(QStringLiteral("process only")));
        if (answer == 3)
            f.repo->expire.answer(StorageFailure(QStringLiteral("keychain locked")));
        QCOMPARE(await(std::move(expiry)), returned);
        diagnostics::setSink(previous);
        QCOMPARE(f.controller->state(),
                 signedOut ? AuthState::signedOut() : AuthState::signedIn(identityOf(QStringLiteral("A"))));
        // Only the two failure rows are logged. The line names the kind of failure and leaves out
        // its own text, such as "keychain locked".
        if (answer >= 2) {
            QVERIFY(!lines.isEmpty());
            QCOMPARE(lines.last(),
                     QStringLiteral("Failed to expire auth session: ") +
                         (answer == 2 ? QStringLiteral("SessionRevocationFailure") : QStringLiteral("StorageFailure")));
        }
    }

    void cancelAccountSignsOutTheSameUserOnly() {
        {
            Fixture f;
            f.signIn(QStringLiteral("A"));
            f.repo->cancel.queued.push_back(Result<void>());
            // A confirmed cancellation signs the user out without a separate call to logout.
            QVERIFY(await(f.controller->cancelAccount(QStringLiteral("123456"))).isSuccess());
            QCOMPARE(f.controller->state(), AuthState::signedOut());
        }
        {
            // The service cancelled the account but the local revocation held for this process only: the failure is
            // reported and nobody stays signed in to the cancelled account.
            Fixture f;
            f.signIn(QStringLiteral("A"));
            f.repo->cancel.queued.push_back(SessionRevocationFailure(QStringLiteral("process only")));
            const auto result = await(f.controller->cancelAccount(QStringLiteral("123456")));
            QVERIFY(result.failure().is<SessionRevocationFailure>());
            QCOMPARE(f.controller->state(), AuthState::signedOut());
        }
        {
            Fixture f;
            f.signIn(QStringLiteral("A"));
            f.repo->cancel.queued.push_back(NetworkFailure(QStringLiteral("offline")));
            // A network failure says nothing about the account being cancelled, so the user stays
            // signed in and the caller receives the failure.
            QVERIFY(await(f.controller->cancelAccount(QStringLiteral("123456"))).failure().is<NetworkFailure>());
            QCOMPARE(f.controller->state(), AuthState::signedIn(identityOf(QStringLiteral("A"))));
        }
        {
            // Signed out meanwhile, then another user signed in: the confirmation changes nothing.
            Fixture f;
            f.signIn(QStringLiteral("A"));
            auto cancel = f.controller->cancelAccount(QStringLiteral("123456"));
            // The fixture's sign-in runs a restore to its end while the cancellation is still
            // waiting, so B is the current user when the reply for A arrives.
            f.signIn(QStringLiteral("B"));
            f.repo->cancel.answer(Result<void>());
            // The caller still learns that the cancellation succeeded; only the sign-out is
            // withheld.
            QVERIFY(await(std::move(cancel)).isSuccess());
            QCOMPARE(f.controller->state(), AuthState::signedIn(identityOf(QStringLiteral("B"))));
        }
    }

    void profileUpdatesRenameTheSignedInIdentityOnly() {
        Fixture f;
        f.signIn(QStringLiteral("A"));
        // The update names B while A is signed in, so it is ignored completely: the state keeps
        // its name and nothing is written to the repository.
        f.controller->applyProfileUpdate({QStringLiteral("B"), QStringLiteral("别人")});
        QCOMPARE(f.controller->state(), AuthState::signedIn(identityOf(QStringLiteral("A"))));
        QCOMPARE(f.repo->update.calls, 0);

        QStringList lines;
        auto previous = diagnostics::setSink([&lines](const QString& line) { lines << line; });
        f.controller->applyProfileUpdate({QStringLiteral("A"), QStringLiteral("新名字")});
        // The new name is visible at once, while the write to the repository is still waiting for
        // its answer.
        QCOMPARE(f.controller->state(), AuthState::signedIn(identityOf(QStringLiteral("A"), QStringLiteral("新名字"))));
        QCOMPARE(f.repo->update.calls, 1);
        QCOMPARE(f.repo->updatedIdentity, std::optional<AuthIdentity>(identityOf("A", QStringLiteral("新名字"))));
        f.repo->update.answer(StorageFailure(QStringLiteral("disk full")));
        // The test holds no task for the write, so the event loop has to run before the failure
        // can reach the log.
        processEvents();
        diagnostics::setSink(previous);
        QVERIFY(lines.contains(QStringLiteral("Failed to persist updated user to cache: StorageFailure")));
    }

    void accountActionsAreBoundToTheScopesController() {
        Fixture f;
        // The override puts the fixture's controller into the scope. The actions read from it must
        // therefore drive this controller, and the scope's providers must show the resulting state
        // and identity.
        Scope scope({authControllerProvider.overrideWithValue(f.controller)});
        const AccountActions actions = scope.read(accountActionsProvider);
        f.repo->identity.queued.push_back(std::optional<AuthIdentity>(identityOf(QStringLiteral("A"))));
        await(actions.restoreIdentity());
        // Queued first because applyProfileUpdate passes the rename on to the repository, as the
        // previous test shows.
        f.repo->update.queued.push_back(true);
        actions.applyProfileUpdate({QStringLiteral("A"), QStringLiteral("新名字")});
        QCOMPARE(scope.read(currentIdentityProvider),
                 std::optional<AuthIdentity>(identityOf(QStringLiteral("A"), QStringLiteral("新名字"))));
        f.repo->logoutReplies.queued.push_back(Result<void>());
        await(actions.logout());
        QCOMPARE(scope.read(authStateProvider), AuthState::signedOut());
        // The identity provider follows the state: after signing out it gives an empty optional
        // and not the last user.
        QCOMPARE(scope.read(currentIdentityProvider), std::optional<AuthIdentity>());
    }

    void disposalDropsLateResults() {
        Fixture f;
        // The spy is connected before the restore, so it also counts the change to checking.
        QSignalSpy changes(f.controller.get(), &AuthController::stateChanged);
        auto restore = f.controller->restoreIdentity();
        f.controller->dispose();
        f.repo->identity.answer(std::optional<AuthIdentity>(identityOf(QStringLiteral("A"))));
        // The task still completes after disposal, so a caller that awaits it is not left hanging.
        await(std::move(restore));
        QCOMPARE(f.controller->state(), AuthState::checking());
        // The single change is the one to checking. The identity that arrives after dispose()
        // neither alters the state nor emits a signal.
        QCOMPARE(changes.count(), 1);
    }
};

MZ_TEST(AuthControllerTest)
#include "AuthControllerTest.moc"
