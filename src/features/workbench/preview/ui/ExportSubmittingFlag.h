#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/operations/model/PricingOperationRequest.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

// True while a submission of one export request runs (the export dialog's confirm until its command ends), so a
// second confirm of the same request does nothing and a dialog opened again meanwhile shows it as submitting.
class ExportSubmittingFlag : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isSet() const { return m_set; }
    void set(bool value);

signals:
    void changed();

private:
    bool m_set = false;
};

// One flag per export pricing request, false until a submission sets it.
extern const ProviderFamily<std::shared_ptr<ExportSubmittingFlag>, PricingOperationRequest> exportSubmittingProvider;

// Runs the action unless the flag is already set (then none at once): the flag is set while it runs and cleared
// after it, also when it fails (the error goes on); a flag whose holder went meanwhile is left alone.
QCoro::Task<std::optional<WorkbenchCommandResult<>>>
runWhileExportSubmitting(QPointer<ExportSubmittingFlag> flag,
                         std::function<QCoro::Task<WorkbenchCommandResult<>>()> action);

} // namespace mz
