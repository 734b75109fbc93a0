#pragma once

#include "core/async/SharedFuture.h"
#include "core/scope/Scope.h"
#include "features/home/ui/InspirationDetailViewModel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

// The window-level home of the inspiration detail dialog: an InspirationDetailLayer shows `view` while it is set.
// One dialog at a time; a new one replaces the open one.
class InspirationDetailHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("One per root scope: inspirationDetailHostProvider")
    Q_PROPERTY(mz::InspirationDetailViewModel* view READ view NOTIFY viewChanged)

public:
    explicit InspirationDetailHost(QObject* parent = nullptr);
    ~InspirationDetailHost() override;

    InspirationDetailViewModel* view() const { return m_view; }
    // Shows `view` (the host takes it) and completes when it closes.
    QCoro::Task<> show(InspirationDetailViewModel* view);
    // Closes the open dialog (Escape, the close button, a finished fork).
    Q_INVOKABLE void close();
    // Closes it only when `view` is the one shown.
    void closeView(InspirationDetailViewModel* view);

signals:
    void viewChanged();

private:
    QPointer<InspirationDetailViewModel> m_view;
    std::shared_ptr<SharedPromise<void>> m_closed;
};

extern const Provider<std::shared_ptr<InspirationDetailHost>> inspirationDetailHostProvider;

} // namespace mz
