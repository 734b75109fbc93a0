#pragma once

#include "features/account/agreements/AgreementCode.h"
#include "features/account/agreements/AgreementDetailModel.h"

#include "core/async/SharedFuture.h"
#include "core/scope/Scope.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace mz {

// Opens the agreement dialog of a screen: at most one at a time. The view shows an AgreementDetailDialog while
// `dialog` is set and calls closed() when it goes away.
class AgreementDialogPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the screen that shows agreements")
    Q_PROPERTY(mz::AgreementDetailModel* dialog READ dialog NOTIFY dialogChanged)

public:
    explicit AgreementDialogPresenter(Scope& scope, QObject* parent = nullptr);
    ~AgreementDialogPresenter() override;

    AgreementDetailModel* dialog() const { return m_dialog; }

    // Opens the dialog for `code` (replacing one already open) and completes when it closes.
    QCoro::Task<> show(AgreementCode code);
    // For QML: "user_agreement" or "privacy_policy".
    Q_INVOKABLE void open(const QString& wireCode);
    // The view closed the dialog.
    Q_INVOKABLE void closed();

signals:
    void dialogChanged();

private:
    Scope* m_scope;
    UiDispatcher* m_dispatcher;
    QPointer<AgreementDetailModel> m_dialog;
    SharedPromise<void> m_closed;
};

} // namespace mz
