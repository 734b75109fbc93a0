/*
 * Drives the account cancellation controller without a window, network or real time: scripted
 * replies stand in for the service and a hand-moved clock for the countdown. A reply put in a
 * queue before the call answers it at once, while a call with an empty queue stays pending until
 * the test answers it, which is how the in-between states are observed. The tests follow the
 * dialog from acknowledging, through fetching the bound phone and sending a code, to submitting
 * the code. They also check what the dialog answers when it closes: true after a cancellation,
 * false for the cancel button, and nothing when dismissed or destroyed.
 */
#include "support/TestSupport.h"

#include "AccountTestDoubles.h"

#include "core/async/ManualClock.h"
#include "core/async/UiDispatcher.h"
#include "features/account/settings/AccountCancellationController.h"

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

const QString kAccountCancellationPhone = QStringLiteral("13800000001");
// The text expected under the code field when confirm is refused locally, before any request is
// made.
const QString kCodeFormat = QStringLiteral("请输入 4-6 位数字验证码");

// The dialog over scripted operations.
struct Dialog {
    ManualClock clock;
    RepoReplies<QString> phone;
    RepoReplies<void> send;
    RepoReplies<void> cancel;
    QStringList sentTo;
    QStringList codes;
    // Declared last so that it is destroyed first: the actions it holds point into this struct and
    // its countdown runs on the clock above.
    std::unique_ptr<AccountCancellationController> dialog;

    // The actions capture this, so a Dialog must stay where it was built; the tests create it as a
    // local and never move it.
    Dialog() {
        AccountCancellationActions actions;
        // Finishes at once and records nothing, so these tests cannot tell whether the controller
        // called it.
        actions.logout = []() -> QCoro::Task<> { co_return; };
        actions.getAccountCancellationPhone = [this]() { return phone.next(); };
        actions.sendAccountCancellationCode = [this](QString to) {
            // Noted before the reply is taken, so a request that fails or is still pending is
            // counted too.
            sentTo << to;
            return send.next();
        };
        actions.cancelAccount = [this](QString code) {
            codes << code;
            return cancel.next();
        };
        dialog = std::make_unique<AccountCancellationController>(actions, clock, UiDispatcher::system());
    }
    const AccountCancellationState& state() const { return dialog->state(); }

    // Acknowledged, phone fetched: the code step.
    void toCodeStep() {
        // The box must be ticked first, since continuing is disabled without it. The phone is
        // queued before the call so that the await can finish.
        dialog->setAcknowledged(true);
        phone.queued.push_back(kAccountCancellationPhone);
        await(dialog->continueToCodeStep());
        QVERIFY(state().atCodeStep);
    }
    // Leaves a 60-second countdown running and confirm enabled; needs the code step.
    void sendOnce() {
        send.queued.push_back(Result<void>());
        await(dialog->sendCode());
        QVERIFY(state().codeSent);
    }
};

} // namespace

class AccountCancellationTest : public QObject {
    Q_OBJECT

private slots:
    // Pressing the disabled button must not reach the service, and unticking the box disables it
    // again.
    void continueNeedsTheAcknowledgement() {
        Dialog d;
        QVERIFY(!d.dialog->continueEnabled());
        d.dialog->pressContinue();
        QCOMPARE(d.phone.calls, 0);
        d.dialog->setAcknowledged(true);
        QVERIFY(d.dialog->continueEnabled());
        d.dialog->setAcknowledged(false);
        QVERIFY(!d.dialog->continueEnabled());
    }

    void continueFetchesTheBoundPhone_data() {
        QTest::addColumn<int>("answer"); // 0 number, 1 empty, 2 network failure, 3 expired session
        QTest::addColumn<bool>("atCodeStep");
        QTest::addColumn<QString>("error");
        QTest::newRow("number") << 0 << true << "";
        QTest::newRow("empty number") << 1 << false << "当前账号未获取到手机号";
        QTest::newRow("network") << 2 << false << "网络连接失败，请检查网络后重试";
        QTest::newRow("session expired") << 3 << false << "登录状态已过期，请重新登录";
    }
    void continueFetchesTheBoundPhone() {
        QFETCH(int, answer);
        QFETCH(bool, atCodeStep);
        QFETCH(QString, error);
        Dialog d;
        d.dialog->setAcknowledged(true);
        // No reply is queued, so the fetch hangs here and the loading state can be checked before
        // the answer is given below.
        auto continuing = d.dialog->continueToCodeStep();
        // While the phone is fetched nothing else can start or close the dialog by "取消".
        QVERIFY(d.state().loadingPhone);
        QVERIFY(!d.dialog->continueEnabled());
        QVERIFY(!d.dialog->dismissEnabled());
        // Ignored during the fetch: the tick that allowed it must still stand when the reply
        // arrives.
        d.dialog->setAcknowledged(false);
        QVERIFY(d.state().acknowledged);
        // A second start returns at once without another request. If it did ask again, the count
        // below would be 2.
        await(d.dialog->continueToCodeStep());
        QCOMPARE(d.phone.calls, 1);
        if (answer == 0)
            d.phone.answer(kAccountCancellationPhone);
        if (answer == 1)
            d.phone.answer(QString());
        if (answer == 2)
            d.phone.answer(NetworkFailure(QStringLiteral("offline")));
        if (answer == 3)
            d.phone.answer(UnauthorizedFailure(QStringLiteral("401")));
        await(std::move(continuing));
        QVERIFY(!d.state().loadingPhone);
        QCOMPARE(d.state().atCodeStep, atCodeStep);
        QCOMPARE(d.state().errorText(), error);
        QCOMPARE(d.dialog->noticeError(), error);
        // A failed fetch leaves no number behind, so the phone text is filled in the success row
        // alone.
        QCOMPARE(d.state().phoneText(), atCodeStep ? kAccountCancellationPhone : QString());
        if (!atCodeStep) {
            // Unticking removes the notice.
            d.dialog->setAcknowledged(false);
            QCOMPARE(d.dialog->noticeError(), QString());
        }
    }

    void theCodeFieldTakesFourToSixDigits_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("submitted");
        QTest::newRow("five digits") << "12345"
                                     << "12345" << true;
        QTest::newRow("four digits") << "1234"
                                     << "1234" << true;
        QTest::newRow("six digits") << "654321"
                                    << "654321" << true;
        QTest::newRow("three digits") << "123"
                                      << "123" << false;
        // The field keeps the first six digits and drops the rest, so the cut text is still
        // submitted.
        QTest::newRow("a seventh digit") << "1234567"
                                         << "123456" << true;
        // Filtering comes before the length check: five characters typed leave 123, one digit too
        // few.
        QTest::newRow("letters and blanks") << "12a 3"
                                            << "123" << false;
        // These count as digits in Unicode, so a general digit test would accept them; the field
        // takes ASCII digits only.
        QTest::newRow("full-width digits") << "１２３４"
                                           << "" << false;
    }
    void theCodeFieldTakesFourToSixDigits() {
        QFETCH(QString, typed);
        QFETCH(QString, field);
        QFETCH(bool, submitted);
        Dialog d;
        d.toCodeStep();
        d.sendOnce();
        d.dialog->code()->setText(typed);
        QCOMPARE(d.dialog->code()->text(), field);
        // A failure keeps the dialog open for the checks that follow. In the rows refused locally
        // it stays unused in the queue.
        d.cancel.queued.push_back(NetworkFailure(QStringLiteral("offline")));
        await(d.dialog->confirm());
        QCOMPARE(d.codes, submitted ? QStringList{field} : QStringList{});
        QCOMPARE(d.dialog->codeFieldError(), submitted ? QString() : kCodeFormat);
        if (!submitted) {
            // The format message is the field's, not the notice's; typing clears it.
            QCOMPARE(d.dialog->noticeError(), QString());
            // The edit itself clears the message, not a valid length: 123 becomes 1239, but the
            // empty field becomes 9, which is still too short.
            d.dialog->code()->setText(field + QStringLiteral("9"));
            QCOMPARE(d.dialog->codeFieldError(), QString());
        }
    }

    void theSendButtonCountsDownAfterASentCode() {
        Dialog d;
        d.toCodeStep();
        QVERIFY(!d.dialog->confirmEnabled());
        QCOMPARE(d.dialog->sendLabel(), QStringLiteral("发送验证码"));

        // A failed send starts no countdown.
        d.send.queued.push_back(NetworkFailure(QStringLiteral("offline")));
        await(d.dialog->sendCode());
        QCOMPARE(d.dialog->noticeError(), QStringLiteral("网络连接失败，请检查网络后重试"));
        QVERIFY(d.dialog->sendEnabled());
        QVERIFY(!d.dialog->confirmEnabled());
        QCOMPARE(d.clock.pendingTimers(), 0);

        // Nothing is queued this time, so the request stays pending; starting it also removes the
        // notice of the failed one.
        auto sending = d.dialog->sendCode();
        QVERIFY(d.state().sendingCode);
        QVERIFY(!d.dialog->sendEnabled());
        QCOMPARE(d.dialog->noticeError(), QString());
        d.send.answer(Result<void>());
        await(std::move(sending));
        // Two entries: the failed request and the one that succeeded.
        QCOMPARE(d.sentTo, (QStringList{kAccountCancellationPhone, kAccountCancellationPhone}));
        QCOMPARE(d.dialog->sendLabel(), QStringLiteral("60秒后重发"));
        QVERIFY(!d.dialog->sendEnabled());
        QVERIFY(d.dialog->confirmEnabled());
        // Pressing again during the countdown sends nothing.
        await(d.dialog->sendCode());
        QCOMPARE(d.send.calls, 2);

        // 60 - 59 leaves 1 second, with the button still disabled; the next second brings back the
        // first label.
        d.clock.advance(59s);
        QCOMPARE(d.dialog->sendLabel(), QStringLiteral("1秒后重发"));
        d.clock.advance(1s);
        QCOMPARE(d.dialog->sendLabel(), QStringLiteral("发送验证码"));
        QVERIFY(d.dialog->sendEnabled());
        // The end of the countdown only allows a resend; the code already sent can still be
        // confirmed.
        QVERIFY(d.dialog->confirmEnabled());
    }

    void nothingClosesTheDialogWhileSubmitting() {
        Dialog d;
        d.toCodeStep();
        d.sendOnce();
        d.dialog->code()->setText(QStringLiteral(" 1234 "));
        QCOMPARE(d.dialog->code()->text(), QStringLiteral("1234"));
        // The cancellation has no queued answer, so the dialog stays in its submitting state until
        // the reply below.
        auto submitting = d.dialog->confirm();
        QVERIFY(d.state().submitting);
        QVERIFY(!d.dialog->closeEnabled());
        QVERIFY(!d.dialog->dismissEnabled());
        QVERIFY(!d.dialog->confirmEnabled());
        QVERIFY(!d.dialog->sendEnabled());
        d.dialog->cancel();
        d.dialog->close();
        d.dialog->dismiss();
        QVERIFY(!d.dialog->isClosed());
        // Taken after the three refused attempts to close, so the true below can come from the
        // successful cancellation alone.
        auto answer = d.dialog->result();
        d.cancel.answer(Result<void>());
        await(std::move(submitting));
        QVERIFY(d.dialog->isClosed());
        QCOMPARE(await(std::move(answer)), std::optional<bool>(true));
        QCOMPARE(d.codes, QStringList{QStringLiteral("1234")});
    }

    void aFailedCancellationKeepsTheCodeAndTheCountdown() {
        Dialog d;
        d.toCodeStep();
        d.sendOnce();
        d.clock.advance(10s);
        d.dialog->code()->setText(QStringLiteral("123456"));
        d.cancel.queued.push_back(UnauthorizedFailure(QStringLiteral("401")));
        await(d.dialog->confirm());
        QVERIFY(!d.state().submitting);
        QCOMPARE(d.dialog->noticeError(), QStringLiteral("登录状态已过期，请重新登录"));
        QCOMPARE(d.dialog->code()->text(), QStringLiteral("123456"));
        // 60 - 10 leaves 50: the failure neither restarts nor stops the countdown, and the code
        // need not be typed again.
        QCOMPARE(d.dialog->sendLabel(), QStringLiteral("50秒后重发"));
        QVERIFY(d.dialog->confirmEnabled());
        QVERIFY(!d.dialog->isClosed());
    }

    void whatTheCancellationAnswerLeads_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("notice");
        QTest::newRow("cancelled") << 0 << true << QString();
        // The service cancelled; only the local sign-out could not be made durable. The user is signed out.
        QTest::newRow("cancelled, revoked for this process only") << 1 << true << QString();
        QTest::newRow("a refusal the service explains") << 2 << false << QStringLiteral("验证码错误或已过期");
        QTest::newRow("an unexpected failure") << 3 << false << QStringLiteral("发生异常，请稍后重试");
    }
    void whatTheCancellationAnswerLeads() {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        QFETCH(QString, notice);
        Dialog d;
        d.toCodeStep();
        d.sendOnce();
        d.dialog->code()->setText(QStringLiteral("123456"));
        // Indexed by the answer column, so the order here must match the rows of the data
        // function.
        const std::vector<Result<void>> answers{
            Result<void>(), Result<void>(SessionRevocationFailure(QStringLiteral("revoked for this process only"))),
            Result<void>(BusinessFailure(QStringLiteral("1002"), QStringLiteral("验证码错误或已过期"))),
            Result<void>(UnexpectedFailure(QStringLiteral("boom")))};
        d.cancel.queued.push_back(answers[answer]);
        // Requested before confirming, so that it is waiting when the dialog closes. In the rows
        // that stay open it is not awaited, as no answer would come.
        auto result = d.dialog->result();
        await(d.dialog->confirm());
        QCOMPARE(d.dialog->isClosed(), closes);
        if (closes) {
            QCOMPARE(await(std::move(result)), std::optional<bool>(true));
        } else {
            QCOMPARE(d.dialog->noticeError(), notice);
            QVERIFY(d.dialog->confirmEnabled());
        }
    }

    void aRefusedCodeRequestShowsTheServiceWords() {
        Dialog d;
        d.toCodeStep();
        d.send.queued.push_back(Result<void>(BusinessFailure(QStringLiteral("1003"), QStringLiteral("发送过于频繁"))));
        await(d.dialog->sendCode());
        QCOMPARE(d.dialog->noticeError(), QStringLiteral("发送过于频繁"));
        // A refusal whose message is blank gets a general text instead of an empty notice. The
        // second request is possible because the refused first one started no countdown.
        d.send.queued.push_back(Result<void>(BusinessFailure(QStringLiteral("1003"), QStringLiteral("  "))));
        await(d.dialog->sendCode());
        QCOMPARE(d.dialog->noticeError(), QStringLiteral("操作未完成，请稍后重试"));
    }

    void closingAnswersFalseOrNothingAndStopsTheCountdown() {
        Dialog d;
        d.toCodeStep();
        d.sendOnce();
        // The one timer is the countdown's; closing must remove it so that it cannot fire for a
        // closed dialog.
        QCOMPARE(d.clock.pendingTimers(), 1);
        auto answer = d.dialog->result();
        d.dialog->cancel();
        QCOMPARE(await(std::move(answer)), std::optional<bool>(false));
        QCOMPARE(d.clock.pendingTimers(), 0);

        Dialog escaped;
        auto none = escaped.dialog->result();
        // Dismissing gives an empty optional, which callers can tell apart from the false of the
        // cancel button.
        escaped.dialog->dismiss();
        QCOMPARE(await(std::move(none)), std::optional<bool>());

        // A dialog that goes away answers nothing, and a late reply changes nothing.
        Dialog gone;
        gone.dialog->setAcknowledged(true);
        auto continuing = gone.dialog->continueToCodeStep();
        auto goneAnswer = gone.dialog->result();
        // Destroys the controller while its phone request is pending. The scripted replies belong
        // to the Dialog struct and outlive it, so the late answer can still be delivered, and the
        // suspended task must finish without using the controller.
        gone.dialog.reset();
        gone.phone.answer(kAccountCancellationPhone);
        await(std::move(continuing));
        QCOMPARE(await(std::move(goneAnswer)), std::optional<bool>());
    }
};

// The moc file is included after this because the Q_OBJECT class is defined in a source file, not
// in a header.
MZ_TEST(AccountCancellationTest)
#include "AccountCancellationTest.moc"
