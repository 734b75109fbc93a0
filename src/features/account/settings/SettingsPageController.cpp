/*
 * Builds the settings page's rows from two watched values, the session and the app version, and
 * turns a tap on a row into the flow behind it. A flow that needs an answer sets the member its
 * dialog is shown from, signals the view and waits as a coroutine. One confirmation can be pending
 * at a time, kept as a kind string and a promise that belong together: a non-empty kind means the
 * promise is still unanswered. Since the page can go away during a wait, the flows hold it by a
 * guarded pointer and test that before touching the page again.
 */
#include "features/account/settings/SettingsPageController.h"

#include "features/account/api/AuthSessionView.h"
#include "features/account/session/AuthController.h"
#include "features/account/settings/AppSettingsNotifier.h"

#include "core/async/Detached.h"
#include "core/routing/AppNavigator.h"
#include "core/routing/RouteLocation.h"
#include "core/scope/PlatformProviders.h"
#include "design/AppToastQueue.h"

#include <QCoreApplication>

namespace mz {

namespace {

// Takes the future by value so that the coroutine frame owns it: the wait is undisturbed when
// m_confirmAnswer is replaced by the next confirmation's promise.
QCoro::Task<bool> settingsPageControllerAwaitAnswer(SharedFuture<bool> answer) {
    co_return co_await answer;
}

QCoro::Task<std::optional<bool>> cancellationAnswer(QPointer<AccountCancellationController> dialog) {
    co_return co_await dialog->result();
}

// A missing text becomes an invalid QVariant, which QML sees as undefined and can tell from an
// empty string.
QVariant optionalText(const std::optional<QString>& text) {
    return text ? QVariant(*text) : QVariant();
}

} // namespace

QString SettingsTile::toString() const {
    // One arg() call with all the strings fills the places in a single pass, so a title that
    // itself contains "%4" is not expanded again.
    return QStringLiteral("SettingsTile(key: %1, title: %2, subtitle: %3, hasAction: %4, danger: %5)")
        .arg(key, title, subtitle.value_or(QStringLiteral("none")),
             hasAction ? QStringLiteral("true") : QStringLiteral("false"),
             danger ? QStringLiteral("true") : QStringLiteral("false"));
}

// Static coroutines with a QPointer parameter, because a member coroutine would keep only a raw
// this, which cannot tell after a wait whether the page still exists.
struct SettingsPageController::Flow {
    static QCoro::Task<> signOut(QPointer<SettingsPageController> self) {
        const bool confirmed = co_await self->askConfirmation(QStringLiteral("signOut"));
        if (!confirmed || !self)
            co_return;
        // Copied out while the page is known to exist: the navigation below may destroy it, and
        // the rest of this flow works without self.
        Scope* scope = self->m_scope;
        // Leave first: the page must not show the signed-out state of a sign-out still under way.
        scope->read(appNavigatorProvider)->go(routeLocation(QStringLiteral("/")));
        const auto controller = scope->read(authControllerProvider);
        co_await controller->logout();
    }

    static QCoro::Task<> cancelAccount(QPointer<SettingsPageController> self) {
        // While a cancellation dialog is open, a further tap is ignored instead of opening a
        // second one.
        if (self->m_cancellation)
            co_return;
        Scope* scope = self->m_scope;
        const AccountCancellationActions actions = scope->read(accountCancellationActionsProvider);
        TimerSource* timers = scope->read(timerSourceProvider);
        self->m_cancellation = new AccountCancellationController(actions, *timers, *self->m_dispatcher, self);
        emit self->dialogsChanged();
        const QPointer<AccountCancellationController> dialog = self->m_cancellation;
        const std::optional<bool> answer = co_await cancellationAnswer(dialog);
        if (!self)
            co_return;
        // The dialog may be gone already. Otherwise it goes by deleteLater, since its own code may
        // still be running further up the stack, and clearing m_cancellation lets the next tap
        // open a new one.
        if (dialog) {
            dialog->deleteLater();
            self->m_cancellation = nullptr;
            emit self->dialogsChanged();
        }
        // An optional without a value is not equal to true, so no answer leaves the user on the
        // page just as false does.
        if (answer == true)
            scope->read(appNavigatorProvider)->go(routeLocation(QStringLiteral("/")));
    }

    static QCoro::Task<> resetSettings(QPointer<SettingsPageController> self) {
        const bool confirmed = co_await self->askConfirmation(QStringLiteral("reset"));
        if (!confirmed || !self)
            co_return;
        const auto notifier = self->m_scope->read(appSettingsProvider);
        const bool reset = co_await notifier->reset();
        // The reset is a second wait, so the page needs a second test: toast() reads its members.
        if (!self)
            co_return;
        if (reset)
            self->toast(AppFeedbackTone::info, QStringLiteral("应用设置已重置"));
        else
            self->toast(AppFeedbackTone::error, QStringLiteral("设置重置失败，请重试"));
    }
};

SettingsPageController::SettingsPageController(Scope& scope, QObject* parent)
    : QObject(parent), m_scope(&scope), m_dispatcher(scope.read(uiDispatcherProvider)),
      m_agreements(new AgreementDialogPresenter(scope, this)) {
    m_sessionSubscription = scope.listen<AuthSessionView>(
        authSessionViewProvider, [this](const AuthSessionView&, const AuthSessionView&) { applySession(); });
    m_versionSubscription = scope.listen<AsyncValue<QString>>(
        appVersionProvider, [this](const AsyncValue<QString>&, const AsyncValue<QString>&) { applyVersion(); });
    // The listeners report changes, so the starting values are read once here, after both are in
    // place.
    applySession();
    applyVersion();
}

SettingsPageController::~SettingsPageController() {
    // A non-empty kind means signOut or resetSettings is still waiting. The false goes through the
    // dispatcher so that the flow resumes after this destructor, when its guarded pointer is null
    // and it stops; resumed from here it could still see a half-destroyed page.
    if (!m_confirmation.isEmpty())
        m_confirmAnswer.completeLater(*m_dispatcher, false);
}

// Signed in, this gives three sections of 2, 3 and 2 tiles; signed out, two of 3 and 1, since
// reset needs no account. The list is built anew from m_signedIn and m_version on each call, so
// whatever changes those must emit stateChanged.
std::vector<SettingsSection> SettingsPageController::sections() const {
    std::vector<SettingsSection> out;
    if (m_signedIn) {
        out.push_back({QStringLiteral("账户"),
                       {{settingsTiles::profile, QStringLiteral("person_outline"), QStringLiteral("个人中心"),
                         QStringLiteral("查看和编辑个人资料"), true, false},
                        {settingsTiles::logout, QStringLiteral("logout"), QStringLiteral("退出登录"),
                         QStringLiteral("退出当前账户"), true, false}}});
    }
    out.push_back(
        {QStringLiteral("关于"),
         {{settingsTiles::version, QStringLiteral("info_outline"), QStringLiteral("版本"), m_version, false, false},
          {settingsTiles::userAgreement, QStringLiteral("description_outlined"), QStringLiteral("用户协议"),
           std::nullopt, true, false},
          {settingsTiles::privacyPolicy, QStringLiteral("privacy_tip_outlined"), QStringLiteral("隐私政策"),
           std::nullopt, true, false}}});
    SettingsSection danger{QStringLiteral("危险操作"), {}};
    if (m_signedIn) {
        danger.tiles.push_back({settingsTiles::cancelAccount, QStringLiteral("person_remove_outlined"),
                                QStringLiteral("注销账号"), QStringLiteral("永久注销当前账号"), true, true});
    }
    danger.tiles.push_back({settingsTiles::reset, QStringLiteral("delete_outline"), QStringLiteral("重置应用设置"),
                            QStringLiteral("恢复应用偏好"), true, true});
    out.push_back(std::move(danger));
    return out;
}

// Turns the typed sections into maps for QML. The map keys are the names the view reads, so a
// renamed key here needs the same change there.
QVariantList SettingsPageController::sectionsForView() const {
    QVariantList out;
    for (const SettingsSection& section : sections()) {
        QVariantList tiles;
        for (const SettingsTile& tile : section.tiles) {
            tiles.append(QVariantMap{{QStringLiteral("key"), tile.key},
                                     {QStringLiteral("icon"), tile.icon},
                                     {QStringLiteral("title"), tile.title},
                                     {QStringLiteral("subtitle"), optionalText(tile.subtitle)},
                                     {QStringLiteral("hasAction"), tile.hasAction},
                                     {QStringLiteral("danger"), tile.danger}});
        }
        out.append(QVariantMap{{QStringLiteral("title"), section.title}, {QStringLiteral("tiles"), tiles}});
    }
    return out;
}

// The kinds compared here and in the two methods below are the strings the flows pass to
// askConfirmation; a new kind needs a branch in each, or its dialog shows empty texts.
QString SettingsPageController::confirmTitle() const {
    if (m_confirmation == QLatin1String("signOut"))
        return QStringLiteral("确认退出？");
    if (m_confirmation == QLatin1String("reset"))
        return QStringLiteral("确认重置应用设置？");
    return {};
}

QString SettingsPageController::confirmMessage() const {
    if (m_confirmation == QLatin1String("signOut"))
        return QStringLiteral("你确定要退出登录吗？");
    if (m_confirmation == QLatin1String("reset"))
        return QStringLiteral("恢复应用偏好，不会删除账号、作品或聊天记录。");
    return {};
}

QString SettingsPageController::confirmLabel() const {
    if (m_confirmation == QLatin1String("signOut"))
        return QStringLiteral("退出");
    if (m_confirmation == QLatin1String("reset"))
        return QStringLiteral("重置");
    return {};
}

void SettingsPageController::setToastContext(QObject* context) {
    if (m_toastContext == context)
        return;
    m_toastContext = context;
    emit toastContextChanged();
}

// Checks the session again for the account tiles, so a tap that arrives after the session ended
// starts nothing. "version" and unknown keys match no branch and are ignored.
void SettingsPageController::activate(const QString& key) {
    if (key == settingsTiles::profile && m_signedIn) {
        openProfile();
    } else if (key == settingsTiles::logout && m_signedIn) {
        runDetached(QStringLiteral("SettingsPage.signOut"), signOut());
    } else if (key == settingsTiles::userAgreement) {
        runDetached(QStringLiteral("SettingsPage.agreement"), openAgreement(AgreementCode::userAgreement));
    } else if (key == settingsTiles::privacyPolicy) {
        runDetached(QStringLiteral("SettingsPage.agreement"), openAgreement(AgreementCode::privacyPolicy));
    } else if (key == settingsTiles::cancelAccount && m_signedIn) {
        runDetached(QStringLiteral("SettingsPage.cancelAccount"), cancelAccount());
    } else if (key == settingsTiles::reset) {
        runDetached(QStringLiteral("SettingsPage.reset"), resetSettings());
    }
}

void SettingsPageController::answerConfirmation(bool confirmed) {
    if (m_confirmation.isEmpty())
        return;
    // Cleared before the promise completes, so a second answer to the same confirmation returns at
    // the test above, and a flow resumed by the answer finds no confirmation open.
    m_confirmation.clear();
    emit dialogsChanged();
    // Completes through a local copy, because the resumed flow may replace m_confirmAnswer or
    // bring down the page while complete() is still running.
    auto pending = m_confirmAnswer;
    pending.complete(confirmed);
}

void SettingsPageController::openProfile() {
    m_scope->read(appNavigatorProvider)->push(routeLocation(QStringLiteral("/profile")));
}

QCoro::Task<> SettingsPageController::signOut() {
    return Flow::signOut(this);
}

QCoro::Task<> SettingsPageController::cancelAccount() {
    return Flow::cancelAccount(this);
}

QCoro::Task<> SettingsPageController::resetSettings() {
    return Flow::resetSettings(this);
}

QCoro::Task<> SettingsPageController::openAgreement(AgreementCode code) {
    return m_agreements->show(code);
}

void SettingsPageController::applySession() {
    const bool signedIn = m_scope->read(authSessionViewProvider).userId.has_value();
    // Other changes of the session view, such as one that keeps a user id present, leave the tiles
    // alone and signal nothing.
    if (signedIn == m_signedIn)
        return;
    m_signedIn = signedIn;
    emit stateChanged();
}

void SettingsPageController::applyVersion() {
    const auto version = m_scope->read(appVersionProvider);
    // Without data the text is "--", which is also the starting value of m_version, so the first
    // call signals nothing until a version is there.
    const QString text = version.hasData() ? *version.value : QStringLiteral("--");
    if (text == m_version)
        return;
    m_version = text;
    emit stateChanged();
}

// Opens a confirmation and returns the wait for its answer. With "signOut" open, asking for
// "reset" first answers the old one with false, which ends that flow, and then installs the new
// pair.
QCoro::Task<bool> SettingsPageController::askConfirmation(const QString& kind) {
    // A confirmation still open counts as cancelled.
    answerConfirmation(false);
    // A promise carries one answer, so each confirmation gets a fresh one, in place before the
    // view hears of the dialog and could answer it.
    m_confirmAnswer = SharedPromise<bool>();
    m_confirmation = kind;
    emit dialogsChanged();
    return settingsPageControllerAwaitAnswer(m_confirmAnswer.future());
}

void SettingsPageController::toast(AppFeedbackTone tone, const QString& message) {
    const auto presenter = m_scope->read(appToastPresenterProvider);
    presenter(m_toastContext.data(), AppToastMessage{tone, message});
}

} // namespace mz
