#pragma once

#include "features/account/api/OrdersNotifier.h"

#include "design/AppToastMessage.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class PersonalCentreNotifier;
class InvoiceFormController;

// What the detail offers for the order's invoice.
enum class InvoiceAction { none, apply, unavailable, pending, fileUnavailable, download };

// Decided on the detail, in this order: unpaid orders offer nothing; without an invoice "开发票" (or "暂不可开票"
// when requests are off); an invoice not yet issued shows its status; an issued one its file or "发票文件暂不可用".
InvoiceAction invoiceActionFor(const OrderDetail& detail, bool invoiceRequestsEnabled);

// Labels and badge tones of the order card ("已支付"/"success", ...).
QString orderStatusLabel(qint64 status);
QString orderStatusTone(qint64 status);
QString invoiceStatusLabel(qint64 status);
QString invoiceStatusTone(qint64 status);
QString payMethodLabel(PayType type);

// One order's detail dialog: its load (with "重试"), its rows keyed by label, the invoice action and the download
// state. Made by the personal-centre page when a card opens; nothing is applied once it is released.
class OrderDetailController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the personal-centre page when an order opens")
    // "loading", "error" or "data".
    Q_PROPERTY(QString view READ view NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    // Each row: label, value, mono, strong, colour ("" or a colour name).
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // "none", "apply", "unavailable", "pending", "fileUnavailable" or "download".
    Q_PROPERTY(QString invoiceAction READ invoiceActionName NOTIFY changed)
    Q_PROPERTY(QString invoiceActionText READ invoiceActionText NOTIFY changed)
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed)

public:
    using Toast = std::function<void(AppFeedbackTone tone, const QString& text)>;

    OrderDetailController(std::shared_ptr<PersonalCentreNotifier> centre, Order order, bool invoiceRequestsEnabled,
                          Toast toast, QObject* parent = nullptr);
    ~OrderDetailController() override;

    QString view() const;
    QString errorMessage() const;
    QVariantList rows() const;
    InvoiceAction invoiceAction() const;
    QString invoiceActionName() const;
    QString invoiceActionText() const;
    bool downloading() const { return m_downloading; }
    const Order& order() const { return m_order; }

    Q_INVOKABLE void retry();
    Q_INVOKABLE void download();
    // The opening of the file has answered.
    void downloadFinished();
    // "开发票": the form for this order (the dialog closes, the form opens); owned by `owner`.
    Q_INVOKABLE mz::InvoiceFormController* createInvoiceForm(QObject* owner);

private:
    void load();

    std::shared_ptr<PersonalCentreNotifier> m_centre;
    Order m_order;
    bool m_invoiceRequestsEnabled = true;
    Toast m_toast;
    bool m_finished = false;
    std::optional<Result<OrderDetail>> m_result;
    bool m_downloading = false;
    int m_generation = 0;

signals:
    void changed();
};

} // namespace mz
