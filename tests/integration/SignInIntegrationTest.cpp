#include "core/async/TimerSource.h"
#include "support/TestSupport.h"

#include "core/scope/PlatformProviders.h"

#include "StandinConsole.h"
#include "StandinServer.h"
#include "core/async/ManualClock.h"
#include "core/config/AppConfig.h"
#include "core/network/ApiClient.h"
#include "core/network/CreateHttpClient.h"
#include "core/network/NetworkProviders.h"
#include "core/result/Diagnostics.h"
#include "core/routing/AppNavigator.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "design/AppToastQueue.h"
#include "features/account/agreements/AgreementDetailModel.h"
#include "features/account/agreements/AgreementRepository.h"
#include "features/account/api/RequireLogin.h"
#include "features/account/session/AuthController.h"
#include "features/account/session/AuthRemoteDataSource.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/account/session/CachedUserStore.h"
#include "features/account/settings/AccountCancellationController.h"
#include "features/account/settings/AppSettingsNotifier.h"
#include "features/account/settings/SettingsPageController.h"
#include "features/account/signin/LoginDialogHost.h"
#include "features/account/signin/SmsLoginFormController.h"

#include <nlohmann/json.hpp>

#include <QTemporaryDir>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

const QString kPhone = QStringLiteral("13800000042");

// Everything a diagnostic line or a Qt message said while it lived.
struct LogCapture {
    // Static because a Qt message handler is a plain function pointer and its lambda can capture
    // nothing. It points at the `captured` list of the living instance, so only one LogCapture may
    // exist at a time.
    static inline QStringList* lines = nullptr;
    QStringList captured;
    diagnostics::Sink previousSink;
    QtMessageHandler previousHandler;

    LogCapture() {
        lines = &captured;
        previousSink = diagnostics::setSink([](const QString& line) { lines->append(line); });
        previousHandler = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& message) { lines->append(message); });
    }
    // Both handlers write through `lines` without a null check, so the previous ones are put back
    // before the pointer is cleared.
    ~LogCapture() {
        diagnostics::setSink(previousSink);
        qInstallMessageHandler(previousHandler);
        lines = nullptr;
    }
};

// The real account stack and the agreement requests in one root scope, against the in-process stand-in. The API
// client is the scope's own (all four stages, the authentication stage on the scope's session store).
struct SignInStack {
    StandinServer server{TimerSource::system()};
    QStringList console;
    QTemporaryDir dir;
    // The scope receives this object's bare address. Being declared before `scope`, the clock is
    // destroyed after it.
    ManualClock clock;
    std::shared_ptr<KeyValueStore> keyValue;
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<AuthRepo> repo;
    std::shared_ptr<RecordingNavigator> navigator = std::make_shared<RecordingNavigator>();
    std::shared_ptr<std::vector<AppToastMessage>> toasts = std::make_shared<std::vector<AppToastMessage>>();
    std::unique_ptr<Scope> scope;

    SignInStack() {
        server.setConsoleSink([this](const QString& line) { console << line; });
        if (!server.listen())
            throw std::runtime_error("stand-in did not start");
        keyValue = KeyValueStore::open(dir.path());
        // The removal callback below takes its own shared pointer, so the key-value store lives as
        // long as the secure storage that may call it.
        auto kv = keyValue;
        auto secure = std::make_shared<SecureStorage>(std::make_shared<InMemorySecureStorageBackend>(),
                                                      [kv](const QString& key) { return kv->remove(key); });
        // The toast presenter shares ownership of the list and needs no pointer to this stack.
        auto recorded = toasts;
        scope = std::make_unique<Scope>(std::vector<Override>{
            appConfigProvider.overrideWithValue(AppConfig{server.baseUrl(), {}}),
            secureStorageProvider.overrideWithValue(secure),
            timerSourceProvider.overrideWithValue(&clock),
            keyValueStoreProvider.overrideWithValue(keyValue),
            appNavigatorProvider.overrideWithValue(navigator),
            appVersionProvider.overrideWithValue(asyncData(QStringLiteral("1.0.0"))),
            appToastPresenterProvider.overrideWithValue(
                [recorded](QObject*, const AppToastMessage& message) { recorded->push_back(message); }),
        });
        api = scope->read(apiClientProvider);
        repo = scope->read(authRepoProvider);
    }
    // The HTTP client is taken out first so that it can still be closed once the scope has been
    // disposed.
    ~SignInStack() {
        const auto http = api->http();
        scope->dispose();
        http->close(true);
    }

    // Gives the Authorization header of the newest matching request. Its placeholder "(none)"
    // differs from the "(signed out)" of bearer(), so comparing the two fails when both the
    // request and the token are absent.
    QByteArray lastBearer(const QByteArray& method, const QString& path) {
        const auto seen = server.requestLog().matching(method, path);
        return seen.isEmpty() ? QByteArray("(none)") : seen.last().header("Authorization");
    }
    // Builds the header value expected for the token held now. Tests that end the session call it
    // beforehand and keep the result, because afterwards there is no token to compare with.
    QByteArray bearer() {
        const auto token = await(repo->getAccessToken());
        return token.isSuccess() && token.value() ? "Bearer " + token.value()->toUtf8() : QByteArray("(signed out)");
    }

    std::shared_ptr<AuthController> controller() { return scope->read(authControllerProvider); }
    QString lastCode() const { return lastSmsCode(console); }
    int requests(const QByteArray& method, const QString& path) {
        return static_cast<int>(server.requestLog().matching(method, path).size());
    }
    // Joins tone and message so that one comparison covers both, in the order shown, as in
    // "success:登录成功".
    QStringList toastTexts() const {
        QStringList out;
        for (const auto& toast : *toasts)
            out << memberName(toast.tone) + QLatin1Char(':') + toast.message;
        return out;
    }

    // Through the form of a login dialog.
    void signIn() {
        auto host = scope->read(loginDialogHostProvider);
        // The pending result is kept, not awaited yet: it completes only when the dialog ends,
        // which the submit below brings about.
        auto dialog = host->show();
        SmsLoginFormController* form = host->form();
        QVERIFY(waitFor([&] { return form->consent()->isLoaded(); }));
        form->setConsentAccepted(true);
        form->phone()->setText(kPhone);
        await(form->sendCode());
        form->code()->setText(lastCode());
        await(form->submit());
        QVERIFY(await(std::move(dialog)));
        QVERIFY(controller()->state().isSignedIn());
    }
};

} // namespace

// Qt Test runs each private slot as a separate test. No slot relies on another, since accounts,
// requests and toasts all live in that slot's own stack.
class SignInIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void theAgreementsLoadFailAndLoadAgain() {
        SignInStack s;
        // The privacy policy is refused once: the consent row fails, and its retry fetches both.
        s.server.faults().push("GET", QStringLiteral("/api/mobile/agreements/privacy_policy"), StandinFault{{}, 404});
        AgreementConsentModel consent(*s.scope);
        QCOMPARE(consent.status(), QStringLiteral("loading"));
        QVERIFY(waitFor([&] { return consent.status() == QLatin1String("failed"); }));
        consent.retry();
        QCOMPARE(consent.status(), QStringLiteral("loading"));
        QVERIFY(waitFor([&] { return consent.isLoaded(); }));
        // One request from the first load and one from the retry make 2 for each document,
        // including the user agreement, which was not the refused one.
        QCOMPARE(s.requests("GET", QStringLiteral("/api/mobile/agreements/user_agreement")), 2);
        QCOMPARE(s.requests("GET", QStringLiteral("/api/mobile/agreements/privacy_policy")), 2);

        // The documents are the cached ones: the dialog shows them at once.
        AgreementDetailModel dialog(*s.scope, AgreementCode::userAgreement);
        QCOMPARE(dialog.status(), QStringLiteral("loaded"));
        QCOMPARE(dialog.title(), QStringLiteral("墨舟用户协议 v1.2"));
        QVERIFY(dialog.html().contains(QStringLiteral("https://example.com/mozhou/points")));
        // Still 2: opening the dialog sent no third request.
        QCOMPARE(s.requests("GET", QStringLiteral("/api/mobile/agreements/user_agreement")), 2);
    }

    void anUnknownAgreementIsAFailure() {
        SignInStack s;
        // await() rethrows what the request threw. Only HttpError is caught here, so an exception
        // of another kind does not count as the expected 404.
        try {
            await(s.api->get(QStringLiteral("/api/mobile/agreements/cookies")));
            QFAIL("an unknown agreement answered");
        } catch (const HttpError& error) {
            QCOMPARE(error.statusCode(), 404);
        }
    }

    void aSignInThroughTheFormKeepsTheCodeAndPhoneOutOfTheLogs() {
        SignInStack s;
        // Created after the stack and so destroyed before it: the capture covers the sign-in
        // itself, not the stack's start or teardown.
        LogCapture log;
        auto host = s.scope->read(loginDialogHostProvider);
        QObject screen;
        int ran = 0;
        // A coroutine lambda reaches its captures through the closure object, so the closure is
        // kept in a local that lasts until the end of the test.
        auto action = [&ran]() -> QCoro::Task<> {
            ++ran;
            co_return;
        };
        // Nobody is signed in, so this opens the login dialog and holds the action back. `ran`
        // shows whether the action has run.
        auto gated = requireLogin(*s.scope, &screen, action);
        SmsLoginFormController* form = host->form();
        QVERIFY(form);
        QVERIFY(waitFor([&] { return form->consent()->isLoaded(); }));
        form->setConsentAccepted(true);
        // The spaces around the number check trimming: the request below must carry the bare
        // number.
        form->phone()->setText(QStringLiteral(" ") + kPhone + QStringLiteral(" "));
        await(form->sendCode());
        const auto sent = s.server.requestLog().matching("POST", QStringLiteral("/api/common/sms/send"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(QString::fromStdString(sent[0].json()["mobile"].get<std::string>()), kPhone);
        QCOMPARE(QString::fromStdString(sent[0].json()["type"].get<std::string>()), QStringLiteral("login"));
        QCOMPARE(s.toastTexts(), QStringList{QStringLiteral("success:验证码已发送")});
        // The manual clock is not advanced here, so the countdown still shows its first value.
        QCOMPARE(form->codeButtonLabel(), QStringLiteral("60s"));
        const QString code = s.lastCode();
        QVERIFY(!code.isEmpty());

        // A wrong code: the dialog stays open with the failure in its notice and the inputs as they were.
        const QString wrong = code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        form->code()->setText(wrong);
        await(form->submit());
        QVERIFY(host->isOpen());
        QCOMPARE(form->errorMessage(), QStringLiteral("验证码错误或已过期"));
        QCOMPARE(form->code()->text(), wrong);
        QCOMPARE(ran, 0);

        // The right one, with an invite code the service does not know: signed in, with its warning.
        // Editing a field that shows no message of its own leaves the notice until the next request.
        form->code()->setText(code);
        QCOMPARE(form->errorMessage(), QStringLiteral("验证码错误或已过期"));
        form->invite()->setText(QStringLiteral("agent_42"));
        await(form->submit());
        QVERIFY(!host->isOpen());
        QVERIFY(await(std::move(gated)));
        QCOMPARE(ran, 1);
        QVERIFY(s.controller()->state().isSignedIn());
        // mid(1) skips the "code sent" toast checked earlier. The exact list also shows that the
        // wrong code raised no toast, only the notice.
        QCOMPARE(s.toastTexts().mid(1),
                 (QStringList{QStringLiteral("success:登录成功"), QStringLiteral("info:邀请码无效，已跳过绑定")}));

        for (const QString& line : log.captured) {
            QVERIFY2(!line.contains(kPhone), qPrintable(line));
            QVERIFY2(!line.contains(code), qPrintable(line));
        }
    }

    void settingsSignOutLeavesFirstAndEndsTheSession() {
        SignInStack s;
        s.signIn();
        SettingsPageController page(*s.scope);
        QVERIFY(page.isSignedIn());
        const QByteArray bearer = s.bearer();
        auto flow = page.signOut();
        // The flow is waiting for this answer, so it has to be given before the flow is awaited.
        page.answerConfirmation(true);
        processEvents(); // the answer resumes the flow from the event loop
        // Checked before awaiting the rest of the flow, which is what shows that the navigation
        // does not wait for sign-out to finish.
        QCOMPARE(s.navigator->history, QStringList{QStringLiteral("go /")});
        await(std::move(flow));
        QCOMPARE(s.controller()->state(), AuthState::signedOut());
        QCOMPARE(s.requests("POST", QStringLiteral("/api/mobile/auth/logout")), 1);
        QCOMPARE(s.lastBearer("POST", QStringLiteral("/api/mobile/auth/logout")), bearer);
        QVERIFY(!page.isSignedIn());
    }

    void accountCancellationEndsSignedOut() {
        SignInStack s;
        s.signIn();
        SettingsPageController page(*s.scope);
        auto flow = page.cancelAccount();
        AccountCancellationController* dialog = page.cancellationDialog();
        QVERIFY(dialog);
        dialog->setAcknowledged(true);
        // Read while the session still exists, then compared with both the user info request and
        // the cancellation.
        const QByteArray bearer = s.bearer();
        await(dialog->continueToCodeStep());
        QCOMPARE(dialog->state().phoneText(), kPhone);
        QCOMPARE(s.lastBearer("GET", QStringLiteral("/api/mobile/user/info")), bearer);
        await(dialog->sendCode());
        QCOMPARE(dialog->sendLabel(), QStringLiteral("60秒后重发"));
        const auto sent = s.server.requestLog().matching("POST", QStringLiteral("/api/common/sms/send"));
        // last() is needed because signIn() already requested a code of type "login"; the
        // cancellation's request comes after it.
        QCOMPARE(QString::fromStdString(sent.last().json()["type"].get<std::string>()), QStringLiteral("cancel"));

        // A wrong code first: the dialog stays, with the failure under the code row.
        dialog->code()->setText(QStringLiteral("0000"));
        await(dialog->confirm());
        QVERIFY(!dialog->isClosed());
        QVERIFY(!dialog->noticeError().isEmpty());

        dialog->code()->setText(s.lastCode());
        await(dialog->confirm());
        await(std::move(flow));
        QCOMPARE(s.lastBearer("POST", QStringLiteral("/api/mobile/user/cancel")), bearer);
        QCOMPARE(s.controller()->state(), AuthState::signedOut());
        QCOMPARE(s.navigator->history, QStringList{QStringLiteral("go /")});
        // The refused attempt and the accepted one make 2.
        QCOMPARE(s.requests("POST", QStringLiteral("/api/mobile/user/cancel")), 2);
        // The cancelled account's session is gone on the service as well.
        QVERIFY(!await(s.repo->getAccessToken()).value().has_value());
    }
};

MZ_TEST(SignInIntegrationTest)
#include "SignInIntegrationTest.moc"
