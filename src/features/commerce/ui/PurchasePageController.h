#pragma once

#include "features/commerce/data/PaymentRecords.h"
#include "features/commerce/payment/PaymentLaunchResult.h"
#include "features/commerce/purchase/AddonPurchaseController.h"
#include "features/commerce/purchase/PurchaseAccount.h"

#include "core/network/ReachabilityReload.h"
#include "core/scope/Scope.h"
#include "design/KeyedListModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace mz {

enum class PurchasePayMethod { wechat, alipay };

// The purchase page's decisions: the user's two choices (package, method), what each purchase phase shows, and
// what the pay, select, retry and close presses do. Made when the page opens; closing it stops following the
// purchase and returns the controller to idle, so the next opening starts fresh.
class PurchasePageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the app shell when the purchase page opens")
    Q_PROPERTY(mz::KeyedListModel* packages READ packages CONSTANT)
    Q_PROPERTY(QString selectedKey READ selectedKey NOTIFY changed)
    Q_PROPERTY(QString catalogMessage READ catalogMessage NOTIFY changed)
    Q_PROPERTY(bool catalogFailed READ catalogFailed NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString payMethod READ payMethod NOTIFY changed)
    Q_PROPERTY(bool appPayment READ appPayment NOTIFY changed)
    Q_PROPERTY(QString codeUrl READ codeUrl NOTIFY changed)
    Q_PROPERTY(int codeSize READ codeSize NOTIFY changed)
    // What the code area says while it has no code: with a package chosen (the first one is, from the start) the
    // press of the pay button makes the code.
    Q_PROPERTY(QString codeHint READ codeHint NOTIFY changed)
    Q_PROPERTY(QString amountText READ amountText NOTIFY changed)
    Q_PROPERTY(bool payEnabled READ payEnabled NOTIFY changed)
    Q_PROPERTY(QString payLabel READ payLabel NOTIFY changed)
    Q_PROPERTY(QString accountName READ accountName NOTIFY changed)
    Q_PROPERTY(QString accountUid READ accountUid NOTIFY changed)
    Q_PROPERTY(QString accountAvatar READ accountAvatar NOTIFY changed)
    Q_PROPERTY(QString accountInitial READ accountInitial NOTIFY changed)
public:
    // Roles of `packages`: name, remark, price ("¥9.90"), validity ("/30天"), points ("500 积分").
    explicit PurchasePageController(Scope& scope, QObject* parent = nullptr);
    ~PurchasePageController() override;

    KeyedListModel* packages() const { return m_packages; }
    QString selectedKey() const;
    QString catalogMessage() const;
    bool catalogFailed() const;
    bool busy() const;
    bool submitting() const;
    QString phase() const;
    QString message() const;
    QString payMethod() const;
    bool appPayment() const;
    QString codeUrl() const;
    int codeSize() const;
    QString codeHint() const;
    QString amountText() const;
    bool payEnabled() const;
    QString payLabel() const;
    QString accountName() const;
    QString accountUid() const;
    QString accountAvatar() const;
    QString accountInitial() const;

    Q_INVOKABLE void selectPackage(const QString& key);
    // Arrow keys: the next (+1) or previous (-1) package of the catalogue, from the effective selection.
    Q_INVOKABLE void moveSelection(int step);
    Q_INVOKABLE void choosePayMethod(const QString& method);
    Q_INVOKABLE void pay();
    Q_INVOKABLE void retryCatalog();
    // The page goes (close button, Escape or any other pop): stops following the purchase.
    Q_INVOKABLE void close();

signals:
    void changed();

private:
    void onCatalogChanged();
    std::optional<AddonPackage> effectiveSelection() const;
    std::optional<PurchaseAccount> account() const;
    AddonPurchasePhase currentPhase() const;

    Scope& m_scope;
    std::shared_ptr<AddonPurchaseController> m_controller;
    KeyedListModel* m_packages;
    AsyncValue<AddonPackages> m_catalog;
    LoadState<PurchaseAccount> m_account;
    PaymentAppCapabilities m_capabilities;
    std::optional<qint64> m_selected;
    PurchasePayMethod m_method = PurchasePayMethod::wechat;
    bool m_codeShown = false;
    bool m_closed = false;
    Subscription m_catalogSubscription;
    Subscription m_accountSubscription;
    QMetaObject::Connection m_stateConnection;
    // A failed package list reads it again once the service answers.
    ReachabilityReload m_catalogReload;
};

} // namespace mz
