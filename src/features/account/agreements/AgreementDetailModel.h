#pragma once

#include "features/account/agreements/AgreementCode.h"

#include "core/network/ReachabilityReload.h"
#include "core/scope/Scope.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace mz {

// What the agreement dialog shows for one code: the title (name and version once loaded, else the code's display
// title), the loading state and the HTML body. Follows the shared cached value, so a document loaded for the
// consent row shows at once.
class AgreementDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screen that opens the agreement dialog")
    Q_PROPERTY(QString code READ wireCode CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    // "loading", "failed" or "loaded".
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString html READ html NOTIFY stateChanged)

public:
    AgreementDetailModel(Scope& scope, AgreementCode code, QObject* parent = nullptr);
    ~AgreementDetailModel() override;

    AgreementCode agreementCode() const { return m_code; }
    QString wireCode() const { return agreementWireCode(m_code); }
    QString title() const { return m_title; }
    QString status() const { return m_status; }
    QString html() const { return m_html; }

    static QString failureText() { return QStringLiteral("协议加载失败，请重试"); }

    // Fetches the document again.
    Q_INVOKABLE void retry();

signals:
    void stateChanged();

private:
    void apply();

    Scope* m_scope;
    AgreementCode m_code;
    Subscription m_subscription;
    QString m_title;
    QString m_status;
    QString m_html;
    ReachabilityReload m_reloadOnReturn;
};

} // namespace mz
