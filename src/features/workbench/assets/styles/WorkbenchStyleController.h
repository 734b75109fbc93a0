#pragma once

#include "WorkbenchStyleProviders.h"

#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/commit/WorkbenchOperation.h"
#include "features/workbench/core/controller/WorkbenchCommandActions.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class Scope;
class WorkbenchController;

namespace styleControllerMessages {
inline const QString invalidForm = QStringLiteral("请填写风格名称和提示词");
inline const QString serviceUnavailable = QStringLiteral("风格服务暂不可用");
inline const QString savedButFailedPrefix = QStringLiteral("风格已保存，生成失败：");
// After that prefix, when the failed reference task said nothing of its own.
inline const QString referenceFailed = QStringLiteral("参考图生成失败");
inline const QString referenceStillRunning = QStringLiteral("风格已保存，参考图仍在生成中，请稍后查看");
inline const QString submitting = QStringLiteral("风格正在提交中，请稍后查看");
inline const QString deleted = QStringLiteral("风格已删除");
inline const QString deleteFailed = QStringLiteral("删除风格失败，请稍后重试");
} // namespace styleControllerMessages

// Runs a style action (it receives the emitter and answers a bool) under the operation; the result carries the
// action's bool when applied.
QCoro::Task<WorkbenchCommandResult<bool>>
runStyleOperation(WorkbenchOperation operation,
                  std::function<QCoro::Task<bool>(std::shared_ptr<OperationStateEmitter>)> action);

// Creates and deletes the user's custom styles for one workbench controller, reporting through the state's notice
// and its list of custom styles; every change is applied only while its operation is current. Keeps no state.
class WorkbenchStyleController {
public:
    struct Dependencies {
        std::function<WorkbenchOperation()> beginOperation;
        // Read on every call; a null function means the service side is not available.
        std::function<CreateWorkbenchStyleFunction()> createFunction;
        std::function<DeleteWorkbenchStyleFunction()> deleteFunction;
        // Makes the catalog load again.
        std::function<void()> invalidateStyles;
    };

    explicit WorkbenchStyleController(Dependencies dependencies);

    // True when a style was saved. The name must hold 1 to 6 characters and the prompt 1 to 1000 after trimming.
    QCoro::Task<bool> createCustomStyle(QString name, QString prompt, bool generateReferenceImage = true,
                                        std::optional<qint64> imageModelId = std::nullopt,
                                        std::optional<QString> referenceImageUrl = std::nullopt) const;
    // True when the service deleted it; false at once for an id below 1.
    QCoro::Task<bool> deleteStyle(qint64 styleId) const;

private:
    std::shared_ptr<const Dependencies> m_dependencies;
};

// The controller of `controller` over the scope's create and delete functions and catalog.
std::shared_ptr<WorkbenchStyleController> makeWorkbenchStyleController(WorkbenchController* controller, Scope& scope);

} // namespace mz
