#pragma once

#include "features/account/agreements/AgreementDialogPresenter.h"

#include "core/network/ReachabilityReload.h"
#include "core/scope/Scope.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace mz {

// The consent row's side: whether both agreements are loaded, the retry that fetches both again, and the dialogs
// its two links open. Watching it starts the fetch; a failed fetch is asked again once the service answers again.
class AgreementConsentModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the sign-in form")
    // "loading", "failed" or "loaded".
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(mz::AgreementDialogPresenter* agreements READ agreements CONSTANT)

public:
    explicit AgreementConsentModel(Scope& scope, QObject* parent = nullptr);
    ~AgreementConsentModel() override;

    QString status() const { return m_status; }
    bool isLoaded() const { return m_status == QLatin1String("loaded"); }
    AgreementDialogPresenter* agreements() const { return m_agreements; }

    static QString loadingText() { return QStringLiteral("协议加载中…"); }
    static QString failureText() { return QStringLiteral("协议加载失败，请重试"); }

    // Fetches both agreements again; the row returns to loading.
    Q_INVOKABLE void retry();

signals:
    void statusChanged();

private:
    void apply();

    Scope* m_scope;
    Subscription m_subscription;
    AgreementDialogPresenter* m_agreements;
    QString m_status;
    ReachabilityReload m_reloadOnReturn;
};

} // namespace mz
