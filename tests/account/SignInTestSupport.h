/*
 * Sets up what the account screens' tests run against: a Scope whose providers are overridden with
 * scripted and recording doubles. A test queues replies before a call, or answers a held call
 * later, and then reads what was recorded, such as phones, logins, fetch counts and toasts.
 * RecordingAuthRepo notes the sign-in traffic and forwards to a FakeAuthRepo, so a test scripts
 * replies on fakeRepo and reads the record on repo. When AccountScreens is destroyed it ends the
 * held calls before it disposes the scope.
 */
#pragma once

#include "AccountTestDoubles.h"

#include "core/async/ManualClock.h"
#include "core/routing/AppNavigator.h"
#include "core/scope/PlatformProviders.h"
#include "core/scope/Scope.h"
#include "core/storage/KeyValueStore.h"
#include "design/AppToastQueue.h"
#include "features/account/agreements/AgreementRepository.h"
#include "features/account/session/AuthController.h"
#include "features/account/settings/AppSettingsNotifier.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace mz::test {

// An agreement as the service would send it.
inline AgreementDocument agreementDocumentOf(AgreementCode code) {
    AgreementDocument document;
    document.detail.code = code;
    // Any code other than userAgreement gets the privacy policy's name.
    document.detail.name =
        code == AgreementCode::userAgreement ? QStringLiteral("墨舟用户协议") : QStringLiteral("墨舟隐私政策");
    document.detail.version = QStringLiteral("v1.2");
    document.detail.updatedAt = QStringLiteral("2026-01-01");
    document.content = QStringLiteral("<p>第一条</p>");
    return document;
}

// The agreements, one scripted reply list per code.
class FakeAgreementRepository final : public AgreementRepository {
public:
    RepoReplies<AgreementDocument> user;
    RepoReplies<AgreementDocument> privacy;

    QCoro::Task<Result<AgreementDocument>> fetchDetail(AgreementCode code) override {
        // The two codes draw on separate reply lists, so a test can fail or hold one document
        // while the other loads.
        return code == AgreementCode::userAgreement ? user.next() : privacy.next();
    }
    // Covers both lists, so a test may leave fetches unanswered at its end.
    void endHeldCalls() {
        user.endHeld();
        privacy.endHeld();
    }
    // One reply per code is what a single load of the consent row asks for.
    void queueBoth() {
        user.queued.push_back(agreementDocumentOf(AgreementCode::userAgreement));
        privacy.queued.push_back(agreementDocumentOf(AgreementCode::privacyPolicy));
    }
};

// The account repository of FakeAuthRepo that also remembers what the sign-in sent.
class RecordingAuthRepo final : public AuthRepo {
public:
    // In the initialiser the outer fake is the member and the inner one the parameter. A
    // constructor body would see the parameter, already moved from.
    explicit RecordingAuthRepo(std::shared_ptr<FakeAuthRepo> fake) : fake(std::move(fake)) {}
    std::shared_ptr<FakeAuthRepo> fake;
    QStringList sentCodes; // phones a sign-in code was asked for
    QStringList logins;    // "phone|code|invite"

    QCoro::Task<Result<std::optional<AuthIdentity>>> getCurrentIdentity() override {
        return fake->getCurrentIdentity();
    }
    QCoro::Task<Result<bool>> updateCurrentIdentity(AuthIdentity identity) override {
        return fake->updateCurrentIdentity(std::move(identity));
    }
    QCoro::Task<Result<SmsLoginResult>> loginWithSms(QString phone, QString code, QString invite) override {
        // Noted before forwarding, so an attempt counts even when its reply is a failure or still
        // held. An empty invite leaves a trailing bar, as in "13800000001|123456|".
        logins << phone + QLatin1Char('|') + code + QLatin1Char('|') + invite;
        return fake->loginWithSms(phone, code, invite);
    }
    QCoro::Task<Result<void>> sendSmsCode(QString phone) override {
        // An empty list therefore shows that the request was stopped before it reached the
        // repository.
        sentCodes << phone;
        return fake->sendSmsCode(phone);
    }
    QCoro::Task<Result<void>> logout() override { return fake->logout(); }
    QCoro::Task<Result<bool>> expireSession(AuthSessionSnapshot snapshot) override {
        return fake->expireSession(snapshot);
    }
    QCoro::Task<Result<void>> cancelAccount(QString code) override { return fake->cancelAccount(code); }
    QCoro::Task<Result<void>> sendAccountCancellationCode(QString phone) override {
        return fake->sendAccountCancellationCode(phone);
    }
    QCoro::Task<Result<QString>> getAccountCancellationPhone() override { return fake->getAccountCancellationPhone(); }
    QCoro::Task<Result<std::optional<QString>>> getAccessToken() override { return fake->getAccessToken(); }
};

// A root scope for the sign-in, settings and cancellation screens: scripted account and agreement repositories,
// a manual clock, a recording navigator, recorded toasts and a key-value store in a temporary directory.
struct AccountScreens {
    // The scope is given a raw pointer to this clock. Members are destroyed in reverse order, so
    // the clock must stay declared before the scope.
    ManualClock clock;
    std::shared_ptr<FakeAuthRepo> fakeRepo = std::make_shared<FakeAuthRepo>();
    // Initialised from fakeRepo, which must be declared first.
    std::shared_ptr<RecordingAuthRepo> repo = std::make_shared<RecordingAuthRepo>(fakeRepo);
    std::shared_ptr<FakeAgreementRepository> agreements = std::make_shared<FakeAgreementRepository>();
    std::shared_ptr<RecordingNavigator> navigator = std::make_shared<RecordingNavigator>();
    std::shared_ptr<std::vector<AppToastMessage>> toasts = std::make_shared<std::vector<AppToastMessage>>();
    // Declared before the store, so the reference held here is dropped before the directory is
    // removed.
    QTemporaryDir dir;
    std::shared_ptr<KeyValueStore> keyValue;
    std::unique_ptr<Scope> scope;

    explicit AccountScreens(KeyValueStore::Options options = {}, std::vector<Override> extra = {}) {
        // Overwrites any directory the caller set, which gives each instance a store of its own.
        options.directory = dir.path();
        keyValue = KeyValueStore::open(options);
        // The presenter captures this shared pointer instead of the struct, so the list lives as
        // long as the presenter does.
        auto recorded = toasts;
        std::vector<Override> overrides{
            authRepoProvider.overrideWithValue(repo),
            timerSourceProvider.overrideWithValue(&clock),
            agreementRepositoryProvider.overrideWithValue(agreements),
            appNavigatorProvider.overrideWithValue(navigator),
            keyValueStoreProvider.overrideWithValue(keyValue),
            appVersionProvider.overrideWithValue(asyncData(QStringLiteral("1.4.2"))),
            appToastPresenterProvider.overrideWithValue(
                [recorded](QObject*, const AppToastMessage& message) { recorded->push_back(message); }),
        };
        for (auto& o : extra)
            overrides.push_back(std::move(o));
        scope = std::make_unique<Scope>(std::move(overrides));
    }
    // Ends the held calls while the scope still exists, and disposes the scope only afterwards.
    ~AccountScreens() {
        fakeRepo->endHeldCalls();
        agreements->endHeldCalls();
        if (scope)
            scope->dispose();
    }

    std::shared_ptr<AuthController> controller() { return scope->read(authControllerProvider); }

    // Signs in by restoring an identity, without the SMS form. The identity is queued first so
    // that the restore finds it waiting.
    void signIn(const QString& id = QStringLiteral("7")) {
        fakeRepo->identity.queued.push_back(std::optional<AuthIdentity>(identityOf(id)));
        await(controller()->restoreIdentity());
    }

    // Gives each toast as "tone:message" in the order shown, for example "success:登录成功", so one
    // comparison covers tone, text and order.
    QStringList toastTexts() const {
        QStringList out;
        for (const auto& toast : *toasts)
            out << memberName(toast.tone) + QLatin1Char(':') + toast.message;
        return out;
    }
};

} // namespace mz::test
