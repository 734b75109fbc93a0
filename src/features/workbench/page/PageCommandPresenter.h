#pragma once

#include "design/AppToastQueue.h"
#include "features/workbench/core/commit/WorkbenchCommandResult.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QObject;

namespace mz {

// Runs the page's commands and says what went wrong: a blocked result with a message as a warning toast, a failed
// one as an error toast; applied, stale and cancelled show nothing. Nothing runs, and nothing shows, once the page
// is off screen.
class PageCommandPresenter {
public:
    using Command = std::function<QCoro::Task<WorkbenchCommandResult<>>()>;

    // `onScreen` tells whether the page is still shown; toasts go to `toastContext` through `presenter`.
    PageCommandPresenter(std::function<bool()> onScreen, QObject* toastContext, AppToastPresenter presenter);

    // Cancelled (reason cancelled) without running when the page is off screen; else the command's result, shown
    // when the page is still on screen once it ends.
    QCoro::Task<WorkbenchCommandResult<>> runWithResultToast(Command command) const;
    // The same without waiting for the result (the action's result is the view's no more).
    void startWithResultToast(Command command) const;
    // Runs the action while the page is on screen.
    void run(const std::function<void()>& action) const;
    // The toast a result gives, if any.
    static std::optional<AppToastMessage> toastFor(const WorkbenchCommandResult<>& result);
    // A failed script-file command has already put its text in the step notice, which the page shows once as a
    // toast; only a refusal or a failure without a notice is toasted again.
    static bool isNoticedFileFailure(const WorkbenchCommandResult<>& result);
    // Shows a warning in the page's context while it is on screen.
    void showWarning(const QString& text) const;
    void showToast(const AppToastMessage& message) const;

    bool isOnScreen() const;

    struct Inner {
        std::function<bool()> onScreen;
        QPointer<QObject> toastContext;
        AppToastPresenter presenter;
    };

private:
    std::shared_ptr<Inner> m_inner;
};

} // namespace mz
