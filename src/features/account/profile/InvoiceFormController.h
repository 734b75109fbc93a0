#pragma once

#include "features/account/api/OrdersNotifier.h"

#include "design/AppToastMessage.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class PersonalCentreNotifier;

// The first form check that fails ("请填写发票抬头", "企业发票请填写税号", "税号必须为18位"), or none.
std::optional<QString> invoiceFormProblem(InvoiceType type, const QString& title, const QString& taxNo);

// The invoice request form of one paid order: the type, the three texts, the checks (warning toasts) and the
// submission with its toasts. Closes itself (closeRequested) after an accepted request.
class InvoiceFormController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the order detail's 开发票")
    // "personal" or "company".
    Q_PROPERTY(QString type READ typeName NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString taxNo READ taxNo WRITE setTaxNo NOTIFY changed)
    Q_PROPERTY(QString remark READ remark WRITE setRemark NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)

public:
    static constexpr int titleLimit = 100;
    static constexpr int taxNoLimit = 18;
    static constexpr int remarkLimit = 500;
    using Toast = std::function<void(AppFeedbackTone tone, const QString& text)>;

    InvoiceFormController(std::shared_ptr<PersonalCentreNotifier> centre, qint64 orderId, Toast toast,
                          QObject* parent = nullptr);
    ~InvoiceFormController() override;

    QString typeName() const;
    QString title() const { return m_title; }
    QString taxNo() const { return m_taxNo; }
    QString remark() const { return m_remark; }
    bool submitting() const { return m_submitting; }
    void setTitle(const QString& text);
    void setTaxNo(const QString& text);
    void setRemark(const QString& text);

    Q_INVOKABLE void chooseType(const QString& type);
    Q_INVOKABLE void submit();

signals:
    void changed();
    void closeRequested();

private:
    std::shared_ptr<PersonalCentreNotifier> m_centre;
    qint64 m_orderId = 0;
    Toast m_toast;
    InvoiceType m_type = InvoiceType::personal;
    QString m_title;
    QString m_taxNo;
    QString m_remark;
    bool m_submitting = false;
};

} // namespace mz
