#pragma once

#include "core/scope/Scope.h"
#include "features/home/data/InspirationProviders.h"
#include "features/home/data/InspirationWork.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

namespace mz {

class AppNavigator;
class InspirationDetailViewModel;

// Loads a work's detail from its own family and, while `context` (the screen asking) is still there, opens the
// detail dialog (completing when it closes) or shows the failure's user-facing text as an error toast. Only the
// newest press of any card or banner opens its dialog: a slower answer to an earlier press opens nothing.
// This one looks the work up through `inspirationWorkDetailProvider` (the script step's cards), the other through
// the given lookup (the home's cards and banners pass `homeWorkDetailProvider`'s).
QCoro::Task<> openInspirationDetailByRef(Scope& scope, QObject* context, InspirationWorkRef workRef);
QCoro::Task<> openInspirationDetailByRef(Scope& scope, QObject* context, InspirationWorkRef workRef,
                                         InspirationWorkDetailLoader loader);

// Counts a press that opens a detail and gives its number; a press is the newest while no later one was counted.
// A screen that loads the detail itself counts its presses here too, so that the newest press of any screen wins.
quint64 noteInspirationDetailPress(Scope& scope);
bool isNewestInspirationDetailPress(Scope& scope, quint64 press);

// Opens the detail dialog of a loaded work over the window; completes when it closes. `context` is the screen that
// opened it: a fork that finishes after it went away opens nothing.
QCoro::Task<> openInspirationDetailDialog(Scope& scope, QObject* context, InspirationWork work);

// The fork behind "复刻工程" (the caller has passed the sign-in gate): one fork per work, and on success, while the
// dialog is still the one shown, its screen is there, the location and the signed-in identity are unchanged, the
// dialog closes and the workbench opens the new project. A failure shows its user-facing text as an error toast.
QCoro::Task<> forkInspirationAndOpen(Scope& scope, QPointer<InspirationDetailViewModel> dialog, QPointer<QObject> page,
                                     QString workKey);

// One press's fork: notes every move of the router away from the location of the press while the fork runs, so
// that a move away and back still counts.
class InspirationForkNavigationGuard : public QObject {
    Q_OBJECT

public:
    InspirationForkNavigationGuard(std::shared_ptr<AppNavigator> navigator, QObject* parent = nullptr);
    bool navigatedAway() const { return m_navigatedAway; }
    const QString& location() const { return m_location; }

public slots:
    void noteMove();

private:
    std::shared_ptr<AppNavigator> m_navigator;
    QString m_location;
    bool m_navigatedAway = false;
};

} // namespace mz
