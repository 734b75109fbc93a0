/*
 * Drives the SMS sign-in from the form's controller up to the login dialog and the login page,
 * with no widgets and no network. Most tests script a reply in AccountScreens, fill the form,
 * await submit() or sendCode(), and then compare the form's state, the toasts and the calls that
 * reached the repository. Where the moment during a request matters, no reply is queued: the call
 * stays held, the test looks at the state, and then it answers. Countdown time passes only when
 * the test advances the manual clock. The later tests reach the form through the dialog host,
 * which supplies it while a gated action or the login page waits for the outcome.
 */
#include "support/TestSupport.h"

#include "SignInTestSupport.h"

#include "features/account/api/RequireLogin.h"
#include "features/account/signin/LoginDialogHost.h"
#include "features/account/signin/LoginPageController.h"
#include "features/account/signin/SmsLoginFormController.h"

#include <QSignalSpy>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

const QString kSmsLoginFormPhone = QStringLiteral("13800000001");
// What the form shows for a NetworkFailure. The tests build that failure with the text "offline",
// so a match also shows that the failure's own text is not displayed.
const QString kNetwork = QStringLiteral("网络连接失败，请检查网络后重试");
// This and the next constant carry the tone prefix that toastTexts() adds, so the tone is compared
// along with the words.
const QString kNotLoaded = QStringLiteral("error:请先加载并阅读用户协议和隐私政策");
const QString kNotAccepted = QStringLiteral("info:请先阅读并同意用户协议和隐私政策");

// The optional warning accompanies a successful sign-in; it does not turn the result into a
// failure.
SmsLoginResult loginResult(const QString& id, std::optional<QString> warning = std::nullopt) {
    return SmsLoginResult{identityOf(id), false, std::nullopt, std::move(warning)};
}

// A form over loaded agreements with consent given.
struct Form {
    // Declared before the form, which is built on this scope and so has to be destroyed first.
    AccountScreens screens;
    std::unique_ptr<SmsLoginFormController> form;

    // The replies are queued before the form is built, so they are waiting when it asks for the
    // agreements. With loaded false nothing is queued: the fetches stay held and the row stays in
    // loading until the test answers them.
    explicit Form(bool loaded = true, bool consent = true) {
        if (loaded)
            screens.agreements->queueBoth();
        form = std::make_unique<SmsLoginFormController>(*screens.scope);
        form->setConsentAccepted(consent);
    }
    void fill(const QString& phone, const QString& code, const QString& invite = {}) {
        form->phone()->setText(phone);
        form->code()->setText(code);
        form->invite()->setText(invite);
    }
};

} // namespace

class SmsLoginFormTest : public QObject {
    Q_OBJECT

private slots:
    void consentRowLoadsFailsAndRetriesBothAgreements() {
        AccountScreens s;
        SmsLoginFormController form(*s.scope);
        AgreementConsentModel* consent = form.consent();
        QCOMPARE(consent->status(), QStringLiteral("loading"));
        // Showing the row costs one fetch per document.
        QCOMPARE(s.agreements->user.calls, 1);
        QCOMPARE(s.agreements->privacy.calls, 1);

        // Only the privacy policy fails: the row fails, and its retry fetches both again.
        s.agreements->user.answer(agreementDocumentOf(AgreementCode::userAgreement));
        // One document is not enough; the row waits for the second answer before it leaves
        // loading.
        QCOMPARE(consent->status(), QStringLiteral("loading"));
        s.agreements->privacy.answer(NetworkFailure(QStringLiteral("offline")));
        QCOMPARE(consent->status(), QStringLiteral("failed"));

        // The user agreement had arrived the first time, yet its count also goes from 1 to 2,
        // because a retry starts both over.
        consent->retry();
        QCOMPARE(consent->status(), QStringLiteral("loading"));
        QCOMPARE(s.agreements->user.calls, 2);
        QCOMPARE(s.agreements->privacy.calls, 2);
        s.agreements->user.answer(agreementDocumentOf(AgreementCode::userAgreement));
        s.agreements->privacy.answer(agreementDocumentOf(AgreementCode::privacyPolicy));
        QCOMPARE(consent->status(), QStringLiteral("loaded"));

        // A second form reads the same cached documents.
        SmsLoginFormController again(*s.scope);
        QCOMPARE(again.consent()->status(), QStringLiteral("loaded"));
        // Still 2 after the second form, so that form fetched nothing.
        QCOMPARE(s.agreements->user.calls, 2);
    }

    void nothingIsSentWithoutLoadedAgreementsAndConsent_data() {
        QTest::addColumn<int>("agreements"); // 0 loading, 1 failed, 2 loaded
        QTest::addColumn<bool>("consent");
        QTest::addColumn<bool>("submit");
        QTest::addColumn<QString>("toast");
        // Both ways of sending pass the same gate, so the three cases are repeated for each,
        // giving six rows. Consent is ticked wherever the agreements are missing, so that the
        // toast there can only be about loading.
        for (bool submit : {false, true}) {
            const char* what = submit ? "submit" : "send code";
            QTest::addRow("%s, loading, ticked", what) << 0 << true << submit << kNotLoaded;
            QTest::addRow("%s, failed, ticked", what) << 1 << true << submit << kNotLoaded;
            QTest::addRow("%s, loaded, not ticked", what) << 2 << false << submit << kNotAccepted;
        }
    }
    void nothingIsSentWithoutLoadedAgreementsAndConsent() {
        QFETCH(int, agreements);
        QFETCH(bool, consent);
        QFETCH(bool, submit);
        QFETCH(QString, toast);
        Form f(agreements == 2, consent);
        // State 1 needs the replies held, which is why the form was built without queued ones. One
        // failure among the two answers is enough to fail the row. In state 0 both fetches stay
        // open until the screens are destroyed.
        if (agreements == 1) {
            f.screens.agreements->user.answer(NetworkFailure(QStringLiteral("offline")));
            f.screens.agreements->privacy.answer(agreementDocumentOf(AgreementCode::privacyPolicy));
        }
        // The phone and code are both valid, so nothing but the gate can stop the request.
        f.fill(kSmsLoginFormPhone, QStringLiteral("123456"));
        await(submit ? f.form->submit() : f.form->sendCode());
        QCOMPARE(f.screens.toastTexts(), QStringList{toast});
        QVERIFY(f.screens.repo->sentCodes.isEmpty());
        QVERIFY(f.screens.repo->logins.isEmpty());
        // No validation ran either.
        QCOMPARE(f.form->state().fieldErrors.size(), 0);
    }

    void fieldChecks_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message"); // empty: valid
        const QString badPhone = QStringLiteral("手机号格式不正确");
        // Surrounding blanks are ignored by the check.
        QTest::newRow("phone valid with blanks") << "mobile"
                                                 << " 13800000001 "
                                                 << "";
        QTest::newRow("phone 19x") << "mobile"
                                   << "19912345678"
                                   << "";
        // Blanks alone count as empty, so the message asks for a number instead of calling the
        // format wrong.
        QTest::newRow("phone empty") << "mobile"
                                     << "  "
                                     << "请输入手机号";
        // The second digit must be above 2: the rows with 0, 1 and 2 are refused, while 138 and
        // 199 pass.
        QTest::newRow("phone second digit 0") << "mobile"
                                              << "10800000001" << badPhone;
        QTest::newRow("phone second digit 1") << "mobile"
                                              << "11800000001" << badPhone;
        QTest::newRow("phone second digit 2") << "mobile"
                                              << "12800000001" << badPhone;
        QTest::newRow("phone 10 digits") << "mobile"
                                         << "1380000000" << badPhone;
        // A country prefix is not stripped, so the number is refused although the digits after +86
        // would pass alone.
        QTest::newRow("phone +86") << "mobile"
                                   << "+8613800000001" << badPhone;
        // QChar::isDigit accepts full-width digits, so a check built on it would let this through.
        // Only ASCII digits are valid.
        QTest::newRow("phone full-width digits") << "mobile"
                                                 << "１３８００００００01" << badPhone;
        const QString badCode = QStringLiteral("验证码格式不正确");
        QTest::newRow("code valid") << "code"
                                    << " 123456 "
                                    << "";
        // An empty code has its own message, apart from the format one used for a wrong length or
        // a letter.
        QTest::newRow("code empty") << "code"
                                    << ""
                                    << "请输入短信验证码";
        QTest::newRow("code 5 digits") << "code"
                                       << "12345" << badCode;
        QTest::newRow("code 7 digits") << "code"
                                       << "1234567" << badCode;
        QTest::newRow("code letter") << "code"
                                     << "12345a" << badCode;
        const QString badInvite = QStringLiteral("邀请码格式不正确");
        // The invite is optional: empty is valid, and the format applies only once something is
        // entered.
        QTest::newRow("invite empty") << "invite"
                                      << ""
                                      << "";
        // The shortest accepted length, which also shows that the underscore and the hyphen are
        // allowed.
        QTest::newRow("invite 4") << "invite"
                                  << "ab_-"
                                  << "";
        // The longest accepted length. The rows with 3 and 33 characters lie just outside the
        // range on either side.
        QTest::newRow("invite 32") << "invite" << QString(32, QLatin1Char('Z')) << "";
        QTest::newRow("invite 3") << "invite"
                                  << "abc" << badInvite;
        QTest::newRow("invite 33") << "invite" << QString(33, QLatin1Char('a')) << badInvite;
        QTest::newRow("invite dot") << "invite"
                                    << "agent.42" << badInvite;
        // A blank inside the text is an error; it is not removed to make the value fit.
        QTest::newRow("invite inner blank") << "invite"
                                            << "agent 42" << badInvite;
    }
    void fieldChecks() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, message);
        // The three checks share one signature, so the choice is a plain function pointer. Any
        // field name other than "mobile" or "code" selects the invite check.
        const auto check = field == "mobile" ? validateLoginPhone
                           : field == "code" ? validateLoginCode
                                             : validateLoginInvite;
        // A valid value yields no message at all, which value_or turns into the empty string that
        // the table uses for valid.
        QCOMPARE(check(value).value_or(QString()), message);
    }

    // All three fields are wrong at first, so a check that stopped at the first error would leave
    // two messages missing.
    void submitShowsEveryMessageAndFocusesTheFirstInvalidField() {
        Form f;
        QSignalSpy focus(f.form.get(), &SmsLoginFormController::focusRequested);
        f.fill(QStringLiteral("123"), QStringLiteral("12"), QStringLiteral("a.b"));
        await(f.form->submit());
        QCOMPARE(f.form->state().mobileError(), QStringLiteral("手机号格式不正确"));
        QCOMPARE(f.form->state().codeError(), QStringLiteral("验证码格式不正确"));
        QCOMPARE(f.form->state().inviteError(), QStringLiteral("邀请码格式不正确"));
        // takeFirst() also removes the signal from the spy, so the same call further down sees the
        // one from the second submit.
        QCOMPARE(focus.takeFirst().at(0).toString(), QStringLiteral("mobile"));

        // With the phone corrected and the invite empty, the code is the first invalid field, and
        // the focus request has to move to it.
        f.fill(kSmsLoginFormPhone, QStringLiteral("12a456"));
        await(f.form->submit());
        QCOMPARE(f.form->state().mobileError(), QString());
        QCOMPARE(f.form->state().codeError(), QStringLiteral("验证码格式不正确"));
        QCOMPARE(focus.takeFirst().at(0).toString(), QStringLiteral("code"));
        QVERIFY(f.screens.repo->logins.isEmpty());
    }

    void editingAFieldClearsItsMessageAndTheFailureNotice() {
        Form f;
        // A failed code request leaves the controller's message on the form.
        f.screens.fakeRepo->sendCode.queued.push_back(NetworkFailure(QStringLiteral("offline")));
        f.fill(kSmsLoginFormPhone, QStringLiteral("12"));
        // The code field holds only "12", yet the request goes out: asking for a code does not
        // check the code field.
        await(f.form->sendCode());
        QCOMPARE(f.form->errorMessage(), kNetwork);
        QCOMPARE(f.form->codeButtonEnabled(), true); // a failed send starts no countdown
        // Adds a field message while the failure notice is still showing. Both have to be present
        // for the edits below to tell them apart.
        await(f.form->submit());
        QCOMPARE(f.form->state().codeError(), QStringLiteral("验证码格式不正确"));

        // The phone has no message: editing it changes nothing.
        f.form->phone()->setText(QStringLiteral("13800000002"));
        QCOMPARE(f.form->state().codeError(), QStringLiteral("验证码格式不正确"));
        QCOMPARE(f.form->errorMessage(), kNetwork);

        // "123" is still too short, but the message goes away: an edit clears it without checking
        // the new text.
        f.form->code()->setText(QStringLiteral("123"));
        QCOMPARE(f.form->state().codeError(), QString());
        QCOMPARE(f.form->errorMessage(), QString());
        // The failure is gone from the controller as well, whose state is plain signed-out again.
        QCOMPARE(f.screens.controller()->state(), AuthState::signedOut());
    }

    void aSentCodeStartsASixtySecondCountdown() {
        Form f;
        // Makes sure no reply is waiting, so the request stays held and the state during sending
        // can be looked at.
        f.screens.fakeRepo->sendCode.queued.clear();
        f.fill(QStringLiteral("  ") + kSmsLoginFormPhone + QStringLiteral(" "), {});
        // Attached after the fields are filled, so it counts only the focus requests made from
        // here on.
        QSignalSpy focus(f.form.get(), &SmsLoginFormController::focusRequested);
        auto sending = f.form->sendCode();
        // While the request runs the button is disabled, the countdown not yet started.
        QCOMPARE(f.screens.controller()->state(), AuthState::sendingCode());
        // The button is off because of the running request alone; its label shows no seconds yet.
        QCOMPARE(f.form->codeButtonEnabled(), false);
        QCOMPARE(f.form->codeButtonLabel(), QStringLiteral("获取验证码"));
        f.screens.fakeRepo->sendCode.answer(Result<void>());
        await(std::move(sending));
        // The phone was typed with blanks around it and is sent without them.
        QCOMPARE(f.screens.repo->sentCodes, QStringList{kSmsLoginFormPhone});
        QCOMPARE(f.screens.toastTexts(), QStringList{QStringLiteral("success:验证码已发送")});
        // The code is what comes next: its field takes the focus.
        QCOMPARE(focus.size(), 1);
        QCOMPARE(focus.takeFirst().at(0).toString(), QStringLiteral("code"));

        // The countdown starts at the full 60 once the reply is in, not when the request was made.
        QCOMPARE(f.form->state().countdown, 60);
        QCOMPARE(f.form->codeButtonLabel(), QStringLiteral("60s"));
        QCOMPARE(f.form->codeButtonEnabled(), false);
        f.screens.clock.advance(1s);
        QCOMPARE(f.form->codeButtonLabel(), QStringLiteral("59s"));
        // 1 + 58 = 59 seconds have passed, so 60 - 59 = 1 is left and the button must still be
        // disabled.
        f.screens.clock.advance(58s);
        QCOMPARE(f.form->codeButtonLabel(), QStringLiteral("1s"));
        QCOMPARE(f.form->codeButtonEnabled(), false);
        // The sixtieth second ends the countdown: the label returns to its first text and the
        // button works again.
        f.screens.clock.advance(1s);
        QCOMPARE(f.form->state().countdown, 0);
        QCOMPARE(f.form->codeButtonLabel(), QStringLiteral("获取验证码"));
        QCOMPARE(f.form->codeButtonEnabled(), true);
    }

    void closingTheFormStopsItsCountdown() {
        Form f;
        f.screens.fakeRepo->sendCode.queued.push_back(Result<void>());
        f.fill(kSmsLoginFormPhone, {});
        // The controller's own cool-down is the other timer.
        const int before = f.screens.clock.pendingTimers();
        await(f.form->sendCode());
        // Two timers were added: the form's countdown and the controller's cool-down.
        QCOMPARE(f.screens.clock.pendingTimers(), before + 2);
        // Destroying the form takes away its own timer only. The cool-down belongs to the
        // controller, which outlives the form, so one of the two remains.
        f.form.reset();
        QCOMPARE(f.screens.clock.pendingTimers(), before + 1);
    }

    void aSignInClosesTheDialogBeforeItsToasts() {
        Form f;
        // The blanks around the warning are deliberate: the toast below is expected without them.
        f.screens.fakeRepo->login.queued.push_back(loginResult(QStringLiteral("7"), QStringLiteral("  邀请码无效 ")));
        QStringList seenWhenClosing;
        bool closedWith = false;
        // The slot runs inside the emit, so the toasts copied here are exactly those shown before
        // the dialog was told to close.
        connect(f.form.get(), &SmsLoginFormController::closeRequested, this, [&](bool signedIn) {
            closedWith = signedIn;
            seenWhenClosing = f.screens.toastTexts();
        });
        f.fill(QStringLiteral(" 13800000001"), QStringLiteral("123456 "), QStringLiteral(" agent_42 "));
        await(f.form->submit());
        QVERIFY(closedWith);
        // Empty means that closing came first and both toasts followed it.
        QVERIFY(seenWhenClosing.isEmpty());
        // The success comes before the warning, so the warning does not read as a failed sign-in.
        QCOMPARE(f.screens.toastTexts(),
                 (QStringList{QStringLiteral("success:登录成功"), QStringLiteral("info:邀请码无效")}));
        // Each of the three fields was typed with a blank on at least one side, and all reach the
        // repository trimmed.
        QCOMPARE(f.screens.repo->logins, QStringList{QStringLiteral("13800000001|123456|agent_42")});
        QVERIFY(f.screens.controller()->state().isSignedIn());
    }

    void aFailedSignInKeepsTheFormAsItWas() {
        Form f;
        f.screens.fakeRepo->login.queued.push_back(NetworkFailure(QStringLiteral("offline")));
        QSignalSpy closes(f.form.get(), &SmsLoginFormController::closeRequested);
        f.fill(kSmsLoginFormPhone, QStringLiteral("654321"));
        auto submitting = f.form->submit();
        await(std::move(submitting));
        // A failure must not ask the dialog to close, or the user would lose what was typed.
        QCOMPARE(closes.count(), 0);
        QCOMPARE(f.form->errorMessage(), kNetwork);
        QCOMPARE(f.form->phone()->text(), kSmsLoginFormPhone);
        QCOMPARE(f.form->code()->text(), QStringLiteral("654321"));
        // The failure appears on the form itself and is not repeated as a toast.
        QVERIFY(f.screens.toasts->empty());
    }

    void theSubmitButtonLoadsWhileSigningIn() {
        Form f;
        f.fill(kSmsLoginFormPhone, QStringLiteral("654321"));
        // No login reply is queued, so the sign-in stays held until the answer below.
        auto submitting = f.form->submit();
        QVERIFY(f.form->submitLoading());
        // A code request meanwhile is refused by the controller.
        await(f.form->sendCode());
        // The await above finished although no reply was scripted for a code request, which fits
        // the request never reaching the repository.
        QVERIFY(f.screens.repo->sentCodes.isEmpty());
        f.screens.fakeRepo->login.answer(loginResult(QStringLiteral("7")));
        await(std::move(submitting));
        QVERIFY(!f.form->submitLoading());
    }

    void requireLoginRunsTheActionOnlyAfterASignIn() {
        AccountScreens s;
        s.agreements->queueBoth();
        auto host = s.scope->read(loginDialogHostProvider);
        QObject screen;
        int runs = 0;
        // The captured reference lives in the closure, not in the coroutine's frame, so the lambda
        // is a named local that lasts for the whole test.
        auto action = [&runs]() -> QCoro::Task<> {
            ++runs;
            co_return;
        };

        // Dismissed: nothing runs.
        auto dismissed = requireLogin(*s.scope, &screen, action);
        // The dialog is open as soon as requireLogin() returns its task; nothing has to be awaited
        // first.
        QVERIFY(host->isOpen());
        host->dismiss();
        // The awaited result tells whether the action ran, so it is compared together with the run
        // count each time.
        QCOMPARE(await(std::move(dismissed)), false);
        QCOMPARE(runs, 0);

        // Closed by its button: nothing runs either.
        auto closed = requireLogin(*s.scope, &screen, action);
        host->form()->close();
        QCOMPARE(await(std::move(closed)), false);
        QCOMPARE(runs, 0);

        // Signed in through a fresh form: the action runs once, after the sign-in.
        auto gated = requireLogin(*s.scope, &screen, action);
        // Fetched again after each opening, because a pointer kept from an earlier dialog would
        // belong to a form that was closed.
        SmsLoginFormController* form = host->form();
        QVERIFY(form);
        // A state equal to the default one shows that nothing is carried over from the dialogs
        // closed above.
        QCOMPARE(form->state(), SmsLoginFormState{});
        form->setConsentAccepted(true);
        form->phone()->setText(kSmsLoginFormPhone);
        form->code()->setText(QStringLiteral("123456"));
        s.fakeRepo->login.queued.push_back(loginResult(QStringLiteral("7")));
        await(form->submit());
        // The successful submit closes the dialog through the host; the test does not dismiss it.
        QVERIFY(!host->isOpen());
        QCOMPARE(await(std::move(gated)), true);
        QCOMPARE(runs, 1);

        // Signed in already: at once, without a dialog.
        auto direct = requireLogin(*s.scope, &screen, action);
        QVERIFY(!host->isOpen());
        QCOMPARE(await(std::move(direct)), true);
        // The count goes from 1 to 2: the gate lets every call through once signed in, not just
        // the first.
        QCOMPARE(runs, 2);
    }

    void requireLoginRunsNothingForAScreenThatWentAway() {
        AccountScreens s;
        s.agreements->queueBoth();
        auto host = s.scope->read(loginDialogHostProvider);
        // Held by pointer so that the screen can be destroyed while its gated action is still
        // waiting.
        auto screen = std::make_unique<QObject>();
        int runs = 0;
        auto action = [&runs]() -> QCoro::Task<> {
            ++runs;
            co_return;
        };
        auto gated = requireLogin(*s.scope, screen.get(), action);
        SmsLoginFormController* form = host->form();
        form->setConsentAccepted(true);
        form->phone()->setText(kSmsLoginFormPhone);
        form->code()->setText(QStringLiteral("123456"));
        s.fakeRepo->login.queued.push_back(loginResult(QStringLiteral("7")));
        // Destroyed after the form is filled and before it is submitted. The form does not depend
        // on the screen, so the sign-in itself can still go ahead.
        screen.reset();
        await(form->submit());
        // The scripted sign-in succeeds, yet the result is false, because the action belonged to a
        // screen that no longer exists.
        QCOMPARE(await(std::move(gated)), false);
        QCOMPARE(runs, 0);
    }

    void theLoginPageGoesOnToFromOrHome_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("signIn");
        QTest::addColumn<QStringList>("history");
        // The target is percent-encoded in the query; the history below expects it decoded, so
        // %2Fprofile becomes /profile.
        const QString fromProfile = QStringLiteral("/login?from=%2Fprofile");
        QTest::newRow("signed in, from profile")
            << fromProfile << true << QStringList{"go " + fromProfile, "go /profile"};
        // Without a from, a sign-in adds no navigation of its own: the history holds just the
        // entry the test made.
        QTest::newRow("signed in, no from") << "/login" << true << QStringList{"go /login"};
        // A dismissed login does not go on to from, but to "/".
        QTest::newRow("dismissed") << fromProfile << false << QStringList{"go " + fromProfile, "go /"};
    }
    void theLoginPageGoesOnToFromOrHome() {
        QFETCH(QString, location);
        QFETCH(bool, signIn);
        QFETCH(QStringList, history);
        AccountScreens s;
        s.agreements->queueBoth();
        // This call is recorded too, which is why each expected history begins with it.
        s.navigator->go(location);
        auto host = s.scope->read(loginDialogHostProvider);
        LoginPageController page(*s.scope);
        // Left running while the dialog is open; it finishes only after the dialog has been closed
        // in one of the two ways below.
        auto running = page.start();
        // Only the first frame counts.
        page.firstFrame();
        QVERIFY(host->isOpen());
        if (signIn) {
            SmsLoginFormController* form = host->form();
            form->setConsentAccepted(true);
            form->phone()->setText(kSmsLoginFormPhone);
            form->code()->setText(QStringLiteral("123456"));
            s.fakeRepo->login.queued.push_back(loginResult(QStringLiteral("7")));
            await(form->submit());
        } else {
            host->dismiss();
        }
        // The history is compared only after the page has finished, so a navigation made at its
        // end is included.
        await(std::move(running));
        QCOMPARE(s.navigator->history, history);
    }
};

// The Q_OBJECT class is defined in a source file, so its moc output has to be included here, after
// the class.
MZ_TEST(SmsLoginFormTest)
#include "SmsLoginFormTest.moc"
