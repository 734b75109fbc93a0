/*
 * Tests real-name verification from its plain functions up to the dialog. Masking, the status
 * reader and the field checks run alone; the notifier and the dialog run in a scope with a fake
 * repository, a driven session and a toast log. A submission goes from the dialog through the
 * notifier to the repository, and its outcome comes back as a result, a toast and the dialog's
 * view. A queued reply lets a call finish by itself; without one the call stays open until the
 * test answers, which leaves time to change the account or start another call.
 */
#include "support/TestSupport.h"

#include "ProfileTestSupport.h"

#include "features/account/realname/MaskIdCard.h"
#include "features/account/realname/RealNameAuthDialogController.h"
#include "features/account/realname/RealNameAuthNotifier.h"
#include "features/account/realname/RealNameStatus.h"
#include "features/account/realname/RealNameValidators.h"

#include <QSignalSpy>

using namespace mz;
using namespace mz::test;

namespace {

// Has the 18 characters the validators ask for and ends in a letter; the inputs of wrong length
// are made by cutting it or adding to it.
const QString kIdCard = QStringLiteral("11010519491231002X");

// The scope is declared last and so destroyed first, while the session and the toast log that its
// overrides point into are still alive. Those pointers also mean that an object of this type must
// stay where it was built.
struct RealName {
    SessionDriver session;
    std::shared_ptr<FakeRealNameAuthRepo> repo = std::make_shared<FakeRealNameAuthRepo>();
    ToastLog toasts;
    std::unique_ptr<Scope> scope;

    // The session is set before the scope exists, so the first read already finds user 7 in epoch
    // 1.
    explicit RealName(bool signedIn = true) {
        if (signedIn)
            session.signIn(QStringLiteral("7"), 1);
        auto overrides = session.overrides();
        overrides.push_back(realNameAuthRepoProvider.overrideWithValue(repo));
        overrides.push_back(toasts.override());
        scope = std::make_unique<Scope>(overrides);
    }
    std::shared_ptr<RealNameAuthNotifier> notifier() { return scope->read(realNameAuthNotifierProvider); }
    LoadState<RealNameStatus> state() { return scope->read(realNameStatusProvider); }
    // Dialogs made from one object share its scope, and with it the status the notifier has
    // loaded.
    std::unique_ptr<RealNameAuthDialogController> dialog(RealNameAuthDialogMode mode = RealNameAuthDialogMode::submit) {
        return std::make_unique<RealNameAuthDialogController>(*scope, mode);
    }
};

} // namespace

class RealNameTest : public QObject {
    Q_OBJECT

private slots:
    // Six characters at the front and four at the end stay readable, and those between become
    // asterisks: 11 characters split into 6 + 1 + 4, and 18 into 6 + 8 + 4. With 10 or fewer there
    // would be nothing between to hide, so the whole value is masked at its own length.
    void maskIdCardNumber_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("masked");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("7 characters") << QStringLiteral("1234567") << QStringLiteral("*******");
        QTest::newRow("8 characters are hidden whole") << QStringLiteral("12345678") << QStringLiteral("********");
        QTest::newRow("10 characters are hidden whole") << QStringLiteral("1234567890") << QStringLiteral("**********");
        QTest::newRow("11 characters keep 6 and 4") << QStringLiteral("12345678901") << QStringLiteral("123456*8901");
        // Blanks go before the characters are counted: 20 come in and 18 are masked.
        QTest::newRow("18 characters, trimmed")
            << QStringLiteral(" 11010519491231002X ") << QStringLiteral("110105********002X");
    }
    void maskIdCardNumber() {
        QFETCH(QString, value);
        QFETCH(QString, masked);
        QCOMPARE(mz::maskIdCardNumber(value), masked);
    }

    // Only the listed values count; anything else, also a value that would wrap into one of them, is 0.
    void statusReader_keepsOnlyTheListedValues_data() {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<int>("expected");
        QTest::newRow("verified") << QByteArray("1") << 1;
        QTest::newRow("rejected as text") << QByteArray("\"2\"") << 2;
        // The fraction is cut and not rounded; rounding would turn 1.9 into 2, a rejection.
        QTest::newRow("real number cut") << QByteArray("1.9") << 1;
        // Narrowed to 32 bits this would become 1 and count as verified, so the value has to be
        // compared before it is narrowed.
        QTest::newRow("2^32 + 1") << QByteArray("4294967297") << 0;
        QTest::newRow("2^32 + 2 as text") << QByteArray("\"4294967298\"") << 0;
        // This is 2^64 + 1, which would wrap to 1 even in 64 bits.
        QTest::newRow("above 64 bits") << QByteArray("18446744073709551617") << 0;
        QTest::newRow("3") << QByteArray("3") << 0;
        QTest::newRow("negative") << QByteArray("-1") << 0;
        QTest::newRow("null") << QByteArray("null") << 0;
    }
    void statusReader_keepsOnlyTheListedValues() {
        QFETCH(QByteArray, status);
        QFETCH(int, expected);
        // The row's bytes are pasted in as raw JSON, which lets a row be a number, a quoted text
        // or null.
        const Json data = Json::parse("{\"status\":" + status.toStdString() + "}");
        QCOMPARE(parseRealNameStatus(data).status, expected);
    }

    // An empty result means the input is accepted; otherwise the result is the message to show.
    // Both functions trim first, so 张 between two blanks counts as one character and is too short,
    // while the ID number between two blanks still has its 18.
    void validators() {
        QCOMPARE(validateRealName(QStringLiteral("  ")), QStringLiteral("请输入姓名"));
        QCOMPARE(validateRealName(QStringLiteral(" 张 ")), QStringLiteral("姓名需至少 2 个字符"));
        QCOMPARE(validateRealName(QStringLiteral("张三")), QString());
        QCOMPARE(validateIdCardNumber(QString()), QStringLiteral("请输入身份证号"));
        QCOMPARE(validateIdCardNumber(kIdCard.left(17)), QStringLiteral("请输入正确的身份证号（18 位）"));
        QCOMPARE(validateIdCardNumber(QStringLiteral(" ") + kIdCard + QStringLiteral(" ")), QString());
    }

    // What the repository gives, what the notifier returns and what the dialog says.
    void submitResults_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("tone");
        QTest::newRow("verified") << "verified" << true << QString() << QStringLiteral("实名认证提交成功！")
                                  << int(AppFeedbackTone::success);
        QTest::newRow("rejected") << "rejected" << false << QStringLiteral("认证未通过，请检查信息")
                                  << QStringLiteral("认证未通过，请检查信息") << int(AppFeedbackTone::error);
        // The one failing row where the dialog words the toast differently from the notifier's
        // message; the other failures show it unchanged.
        QTest::newRow("bound to another account")
            << "bound" << false << QStringLiteral("该身份证号已被其他账号绑定")
            << QStringLiteral("该身份证号已绑定其他账号") << int(AppFeedbackTone::error);
        QTest::newRow("service refusal") << "refused" << false << QStringLiteral("已完成实名认证，无需重复提交")
                                         << QStringLiteral("已完成实名认证，无需重复提交")
                                         << int(AppFeedbackTone::error);
        QTest::newRow("network") << "network" << false << QStringLiteral("网络连接失败，请检查网络后重试")
                                 << QStringLiteral("网络连接失败，请检查网络后重试") << int(AppFeedbackTone::error);
        QTest::newRow("signed out") << "signedOut" << false << QStringLiteral("请先登录") << QStringLiteral("请先登录")
                                    << int(AppFeedbackTone::error);
        QTest::newRow("account changed meanwhile")
            << "stale" << false << QStringLiteral("认证状态已变更，请重试") << QStringLiteral("认证状态已变更，请重试")
            << int(AppFeedbackTone::error);
    }
    void submitResults() {
        QFETCH(QString, reply);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QFETCH(QString, toast);
        QFETCH(int, tone);
        RealNameStatus rejected = statusOf(2);
        // The reason turns up only in the dialog's own line further down; result and toast keep
        // the general text.
        rejected.rejectReason = QStringLiteral("姓名与身份证号不一致");
        // Queues nothing for signedOut and stale. A signed-out submission has to end without
        // asking the repository, since an unanswered call would stay open, and the stale one is
        // answered by hand once the account has changed.
        auto queueReply = [&](RealName& target) {
            auto& queued = target.repo->submitted.queued;
            if (reply == QLatin1String("verified"))
                queued.push_back(statusOf(1));
            else if (reply == QLatin1String("rejected"))
                queued.push_back(rejected);
            else if (reply == QLatin1String("bound"))
                queued.push_back(BusinessFailure(QStringLiteral("40020"), message));
            else if (reply == QLatin1String("refused"))
                queued.push_back(BusinessFailure(QStringLiteral("40021"), message));
            else if (reply == QLatin1String("network"))
                queued.push_back(NetworkFailure(QStringLiteral("offline")));
        };
        RealName r(reply != QLatin1String("signedOut"));
        queueReply(r);

        // The notifier's answer.
        auto pending = startRunning(r.notifier()->submit(QStringLiteral("张三"), kIdCard));
        if (reply == QLatin1String("stale")) {
            // Account 8 takes over in epoch 2 while the repository still holds account 7's
            // request. The answer that follows says verified, but it belongs to the earlier
            // session and must not count as a success.
            r.session.signIn(QStringLiteral("8"), 2);
            r.repo->submitted.answer(statusOf(1));
        }
        QVERIFY(waitFor([&] { return pending->done; }));
        // A success carries no message at all, not an empty one.
        QCOMPARE(*pending->value, (RealNameSubmitResult{ok, ok ? std::nullopt : std::optional<QString>(message)}));

        // The dialog's words for the same outcome.
        RealName d(reply != QLatin1String("signedOut"));
        // The reply is queued again because the notifier's half used up its own, on a separate
        // repository.
        queueReply(d);
        auto dialog = d.dialog();
        QSignalSpy closes(dialog.get(), &RealNameAuthDialogController::closeRequested);
        dialog->nameController()->setText(QStringLiteral("张三"));
        dialog->idCardController()->setText(kIdCard);
        // Started and not awaited, because the stale case has to act while the submission is still
        // running.
        auto submission = startRunning(awaitSubmit(dialog.get()));
        if (reply == QLatin1String("stale")) {
            QVERIFY(dialog->isSubmitting());
            d.session.signIn(QStringLiteral("8"), 2);
            d.repo->submitted.answer(statusOf(1));
        }
        QVERIFY(waitFor([&] { return submission->done; }));
        QCOMPARE(d.toasts.last(), std::optional<AppToastMessage>(AppToastMessage{AppFeedbackTone(tone), toast}));
        QVERIFY(!dialog->isSubmitting());
        // A success closes the dialog once, with true as the signal's argument; a failure leaves
        // it open.
        QCOMPARE(closes.count(), ok ? 1 : 0);
        if (ok)
            QCOMPARE(closes.at(0).at(0).toBool(), true);
        // A rejection returns to the form and shows the reason there, so the user can see what
        // does not match.
        if (reply == QLatin1String("rejected")) {
            QCOMPARE(dialog->view(), QStringLiteral("form"));
            QCOMPARE(dialog->rejectReasonLine(), QStringLiteral("驳回原因：姓名与身份证号不一致"));
        }
        // A network failure switches to the error view, which does not offer to submit.
        if (reply == QLatin1String("network")) {
            QCOMPARE(dialog->view(), QStringLiteral("error"));
            QVERIFY(!dialog->offersSubmit());
        }
    }

    // The second call gets its refusal without reaching the repository, so the count stays at 1
    // and the first call runs on undisturbed.
    void aSecondSubmissionIsRefusedWhileOneRuns() {
        RealName r;
        auto first = startRunning(r.notifier()->submit(QStringLiteral("张三"), kIdCard));
        QCOMPARE(await(r.notifier()->submit(QStringLiteral("张三"), kIdCard)),
                 (RealNameSubmitResult{false, QStringLiteral("认证提交中，请稍候")}));
        QCOMPARE(r.repo->submitted.calls, 1);
        // A load started meanwhile makes the submission stale.
        r.repo->status.queued.push_back(statusOf(0));
        // This load completes while the submission is still held, so status 0 is already in place
        // when the verified answer arrives.
        await(r.notifier()->loadStatus());
        r.repo->submitted.answer(statusOf(1));
        QVERIFY(waitFor([&] { return first->done; }));
        QCOMPARE(*first->value, (RealNameSubmitResult{false, QStringLiteral("认证状态已变更，请重试")}));
        // The overtaken submission must not write its status 1 over the loaded 0. The submitting
        // flag still has to be cleared, or later submissions would be refused as well.
        QCOMPARE(r.state(), LoadState<RealNameStatus>::data(statusOf(0)));
        QVERIFY(!r.notifier()->isSubmitting());
    }

    void theDialogChecksTheFieldsBeforeSubmitting_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("idCard");
        QTest::addColumn<QString>("warning");
        QTest::newRow("empty name") << QStringLiteral("  ") << kIdCard << QStringLiteral("请填写姓名和身份证号");
        QTest::newRow("empty ID number") << QStringLiteral("张三") << QString()
                                         << QStringLiteral("请填写姓名和身份证号");
        QTest::newRow("17 characters") << QStringLiteral("张三") << kIdCard.left(17)
                                       << QStringLiteral("请输入正确的身份证号（18 位）");
        // Too long is refused just like too short: the length has to be exactly 18 after trimming.
        QTest::newRow("19 characters") << QStringLiteral("张三") << kIdCard + QLatin1Char('1')
                                       << QStringLiteral("请输入正确的身份证号（18 位）");
        // One character is enough for the name here, while validateRealName asks for two.
        QTest::newRow("18 characters with blanks are sent trimmed")
            << QStringLiteral(" 张 ") << QStringLiteral("  ") + kIdCard + QStringLiteral(" ") << QString();
    }
    void theDialogChecksTheFieldsBeforeSubmitting() {
        QFETCH(QString, name);
        QFETCH(QString, idCard);
        QFETCH(QString, warning);
        RealName r;
        // Queued for the refused rows too, so that a request slipping past the check would show in
        // the call count and not leave the test waiting.
        r.repo->submitted.queued.push_back(statusOf(1));
        auto dialog = r.dialog();
        dialog->nameController()->setText(name);
        dialog->idCardController()->setText(idCard);
        await(dialog->submitNow());
        if (!warning.isEmpty()) {
            QCOMPARE(r.toasts.shown.size(), size_t(1));
            QCOMPARE(r.toasts.shown[0], (AppToastMessage{AppFeedbackTone::warning, warning}));
            QCOMPARE(r.repo->submitted.calls, 0);
        } else {
            QCOMPARE(r.repo->submitted.calls, 1);
            QCOMPARE(r.repo->lastName, QStringLiteral("张"));
            QCOMPARE(r.repo->lastIdCard, kIdCard);
        }
    }

    // Loads that overlap share one request, and its answer completes all of them. An account
    // change puts the state back to loading, and an answer to a request from before the change is
    // dropped.
    void loadsAreSharedAndDroppedAfterAnAccountChange() {
        RealName r;
        auto a = startRunning(boolOf(r.notifier()->loadStatus()));
        auto b = startRunning(boolOf(r.notifier()->loadStatus()));
        auto c = startRunning(boolOf(r.notifier()->loadStatus()));
        QCOMPARE(r.repo->status.calls, 1);
        r.repo->status.answer(statusOf(1));
        QVERIFY(waitFor([&] { return a->done && b->done && c->done; }));
        QCOMPARE(r.state(), LoadState<RealNameStatus>::data(statusOf(1)));

        // The earlier load is complete, so this one asks again and is the second request.
        auto late = startRunning(boolOf(r.notifier()->loadStatus()));
        r.session.signIn(QStringLiteral("9"), 3);
        // The change of account alone clears the state, before a new load is started, so account 9
        // is not shown the status of account 7.
        QCOMPARE(r.state(), LoadState<RealNameStatus>::loading());
        r.repo->status.answer(statusOf(2));
        QVERIFY(waitFor([&] { return late->done; }));
        QCOMPARE(r.state(), LoadState<RealNameStatus>::loading());
        r.repo->status.queued.push_back(statusOf(0));
        await(r.notifier()->loadStatus());
        // One request shared by a, b and c, one for late, and one for the new account.
        QCOMPARE(r.repo->status.calls, 3);

        // With nobody signed in a load ends without a request, and the state stays at loading.
        RealName signedOut(false);
        await(signedOut.notifier()->loadStatus());
        QCOMPARE(signedOut.repo->status.calls, 0);
        QCOMPARE(signedOut.state(), LoadState<RealNameStatus>::loading());
    }

    // The read-only dialog claims "✓ 已认证" only for a status that is verified.
    void theReadOnlyDialogShowsWhatItLoaded_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("headline");
        QTest::newRow("verified") << 1 << QStringLiteral("✓ 已认证");
        QTest::newRow("not verified") << 0 << QStringLiteral("未认证");
        QTest::newRow("rejected") << 2 << QStringLiteral("驳回");
    }
    void theReadOnlyDialogShowsWhatItLoaded() {
        QFETCH(int, status);
        QFETCH(QString, headline);
        RealName r;
        auto dialog = r.dialog(RealNameAuthDialogMode::readonly);
        // The first frame has not been reported yet, and the dialog already shows loading and not
        // an empty status.
        QCOMPARE(dialog->view(), QStringLiteral("loading"));
        RealNameStatus loaded = statusOf(status);
        loaded.realName = QStringLiteral("张三");
        loaded.idCard = kIdCard;
        r.repo->status.queued.push_back(loaded);
        // Starts the load in the read-only dialog; the reply has to be queued by now for the wait
        // below to end.
        dialog->firstFrameShown();
        // This view name only says that a loaded status is on show, for 0 and 2 as well;
        // isVerified() and the headline tell whether the status is 1.
        QVERIFY(waitFor([&] { return dialog->view() == QLatin1String("verified"); }));
        QCOMPARE(dialog->verifiedHeadline(), headline);
        QCOMPARE(dialog->isVerified(), status == 1);
        QCOMPARE(dialog->realNameLine(), QStringLiteral("姓名：张三"));
        QCOMPARE(dialog->idCardLine(), QStringLiteral("身份证号：110105********002X"));
        // The loaded status has no verification time, so the line is empty and not a label without
        // a value.
        QCOMPARE(dialog->verifiedAtLine(), QString());
        QVERIFY(!dialog->offersSubmit());
        // Loaded already: the next dialog does not ask again.
        auto next = r.dialog(RealNameAuthDialogMode::readonly);
        next->firstFrameShown();
        QCOMPARE(r.repo->status.calls, 1);
    }

    // The records' text forms (test output, diagnostics) never hold the name or the ID number in the clear.
    void textFormsMaskTheIdentity() {
        RealNameStatus status = statusOf(1);
        status.realName = QStringLiteral("张三丰");
        status.idCard = kIdCard;
        // The name keeps its first character, so 张三丰 becomes 张**, and the ID number is masked as
        // in the dialog. An empty reason prints as nothing, a missing time as null.
        QCOMPARE(status.toString(),
                 QStringLiteral("RealNameStatus(status: 1, statusName: 已认证, realName: 张**, idCard: "
                                "110105********002X, rejectReason: , verifiedAt: null)"));
    }

private:
    // Gives a task without a value the result true, so that it can be started with startRunning
    // and polled through its done flag. The task is moved in and so lives in this coroutine until
    // it has finished.
    static QCoro::Task<bool> boolOf(QCoro::Task<> task) {
        co_await std::move(task);
        co_return true;
    }
    // Holds only a pointer, so the caller keeps the dialog alive until the submission is done.
    static QCoro::Task<bool> awaitSubmit(RealNameAuthDialogController* dialog) {
        co_await dialog->submitNow();
        co_return true;
    }
};

MZ_TEST(RealNameTest)
#include "RealNameTest.moc"
