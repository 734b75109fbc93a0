#pragma once

#include "features/workbench/core/model/WorkbenchProjection.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace mz {

class UiDispatcher;
class WorkbenchController;

// Shows a state's one-shot notice once: when a published state carries a non-empty notice that differs from the
// previous one (and no export is running or on screen), the notice goes to the toast sink as an info toast and,
// once the publishing call has returned (posted through the UI dispatcher), the controller's current state is
// published with the notice emptied.
// The page registers one for the controller it shows.
class WorkbenchNoticeReaction : public QObject {
    Q_OBJECT

public:
    using ToastSink = std::function<void(const QString& notice)>;

    WorkbenchNoticeReaction(WorkbenchController* controller, ToastSink showInfoToast, UiDispatcher& dispatcher,
                            QObject* parent = nullptr);

private:
    void onPublished(const WorkbenchProjectionPtr& previous, const WorkbenchProjectionPtr& current);
    void clearNotice();

    QPointer<WorkbenchController> m_controller;
    ToastSink m_showInfoToast;
    UiDispatcher* m_dispatcher;
};

} // namespace mz
