#pragma once

#include "features/account/agreements/AgreementDialogPresenter.h"
#include "features/account/settings/AccountCancellationController.h"

#include "core/async/SharedFuture.h"
#include "core/scope/Scope.h"
#include "design/AppToastMessage.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace mz {

// One row of the settings page. `key` names it for the view ("settings-<key>") and picks its action.
struct SettingsTile {
    QString key;
    QString icon;
    QString title;
    std::optional<QString> subtitle;
    bool hasAction = false;
    // Icon and title in the danger colour.
    bool danger = false;

    bool operator==(const SettingsTile&) const = default;
    QString toString() const;
};

struct SettingsSection {
    QString title;
    std::vector<SettingsTile> tiles;

    bool operator==(const SettingsSection&) const = default;
};

namespace settingsTiles {
inline const QString profile = QStringLiteral("profile");
inline const QString logout = QStringLiteral("logout");
inline const QString version = QStringLiteral("version");
inline const QString userAgreement = QStringLiteral("user-agreement");
inline const QString privacyPolicy = QStringLiteral("privacy-policy");
inline const QString cancelAccount = QStringLiteral("cancel-account");
inline const QString reset = QStringLiteral("reset");
} // namespace settingsTiles

// The settings page of "/settings": the account entries for a signed-in user, "about" and the dangerous operations.
// Its flows ask the view for their dialogs (a confirmation, the cancellation dialog, an agreement) and go on with
// the answer; after each dialog they stop when the page has gone away.
class SettingsPageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the \"/settings\" route")
    // [{title, tiles: [{key, icon, title, subtitle, hasAction, danger}]}]
    Q_PROPERTY(QVariantList sections READ sectionsForView NOTIFY stateChanged)
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY stateChanged)
    Q_PROPERTY(mz::AgreementDialogPresenter* agreements READ agreements CONSTANT)
    Q_PROPERTY(mz::AccountCancellationController* cancellationDialog READ cancellationDialog NOTIFY dialogsChanged)
    // "signOut", "reset" or "" (no confirmation open).
    Q_PROPERTY(QString confirmation READ confirmation NOTIFY dialogsChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY dialogsChanged)
    Q_PROPERTY(QString confirmMessage READ confirmMessage NOTIFY dialogsChanged)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY dialogsChanged)
    Q_PROPERTY(bool confirmDestructive READ confirmDestructive NOTIFY dialogsChanged)
    Q_PROPERTY(QObject* toastContext READ toastContext WRITE setToastContext NOTIFY toastContextChanged)

public:
    explicit SettingsPageController(Scope& scope, QObject* parent = nullptr);
    ~SettingsPageController() override;

    std::vector<SettingsSection> sections() const;
    QVariantList sectionsForView() const;
    bool isSignedIn() const { return m_signedIn; }
    QString versionText() const { return m_version; }
    AgreementDialogPresenter* agreements() const { return m_agreements; }
    AccountCancellationController* cancellationDialog() const { return m_cancellation; }
    QString confirmation() const { return m_confirmation; }
    QString confirmTitle() const;
    QString confirmMessage() const;
    QString confirmLabel() const;
    bool confirmDestructive() const { return m_confirmation == QLatin1String("reset"); }
    QObject* toastContext() const { return m_toastContext; }
    void setToastContext(QObject* context);

    // A tap on the tile `key`; tiles without an action do nothing.
    Q_INVOKABLE void activate(const QString& key);
    // The open confirmation closed: true only for its confirm button.
    Q_INVOKABLE void answerConfirmation(bool confirmed);

    // The flows behind the tiles; each task ends with its flow.
    void openProfile();
    QCoro::Task<> signOut();
    QCoro::Task<> cancelAccount();
    QCoro::Task<> resetSettings();
    QCoro::Task<> openAgreement(AgreementCode code);

signals:
    void stateChanged();
    void dialogsChanged();
    void toastContextChanged();

private:
    struct Flow;
    friend struct Flow;

    void applySession();
    void applyVersion();
    QCoro::Task<bool> askConfirmation(const QString& kind);
    void toast(AppFeedbackTone tone, const QString& message);

    Scope* m_scope;
    UiDispatcher* m_dispatcher;
    AgreementDialogPresenter* m_agreements;
    QPointer<AccountCancellationController> m_cancellation;
    QString m_confirmation;
    SharedPromise<bool> m_confirmAnswer;
    Subscription m_sessionSubscription;
    Subscription m_versionSubscription;
    QPointer<QObject> m_toastContext;
    bool m_signedIn = false;
    QString m_version = QStringLiteral("--");
};

} // namespace mz
