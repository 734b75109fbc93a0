#pragma once

#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/commit/WorkbenchOperation.h"
#include "features/workbench/core/commit/WorkbenchOperationRegistry.h"
#include "features/workbench/core/project/WorkbenchInput.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace mz {

class Scope;
class ScriptFilesApi;
class WorkbenchController;
class WorkbenchProjectCommands;

// The step-1 script file of one workbench controller: upload (replacing the file there is) and removal, each as a
// command under the project's one script-input slot, with the input version the service guards the input with.
// Work in flight holds the controller weakly and checks it after every wait; the controller may go first.
class ScriptFileController {
public:
    struct Services {
        // Ensures the project (creating it from the draft) and begins the operation of a lease.
        std::shared_ptr<WorkbenchProjectCommands> commands;
        std::shared_ptr<ScriptFilesApi> api;
        // Fresh client mutation ids (generateUuidV4 when not set).
        std::function<QString()> newMutationId;
    };

    static inline const QString busyMessage = QStringLiteral("正在生成中，请稍后再试");
    static inline const QString noFileMessage = QStringLiteral("没有已上传的剧本文件");
    static inline const QString slotTakenMessage = QStringLiteral("正在处理剧本文件，请稍候");
    static inline const QString versionChangedMessage = QStringLiteral("输入已更新，请重试");
    static inline const QString failureMessage = QStringLiteral("剧本文件操作失败，请重试");
    // A file that can never be sent: asking again would not help, so the text does not invite a retry.
    static inline const QString invalidFileMessage = QStringLiteral("仅支持上传内容不为空的 TXT 或 MD 文件");
    static inline const QString invalidArgumentMessage = QStringLiteral("剧本文件操作失败：参数无效");
    static inline const QString versionChangedCode = QStringLiteral("input_version_changed");

    ScriptFileController(WorkbenchController* controller, Services services);
    ~ScriptFileController();
    ScriptFileController(const ScriptFileController&) = delete;
    ScriptFileController& operator=(const ScriptFileController&) = delete;

    // Uploads the file, deleting the one uploaded before. The name and bytes are checked first: an unacceptable file
    // sends nothing and leaves the current upload as it is.
    QCoro::Task<WorkbenchCommandResult<>> upload(QByteArray bytes, QString fileName);
    QCoro::Task<WorkbenchCommandResult<>> remove();

    // The slot's lease, or none while another file operation holds it.
    WorkbenchOperationLeaseRef claimSlot() const;

    // Each answers either what the command continues with or the result that ends it.
    template <class T> using Step = std::variant<T, WorkbenchCommandResult<>>;
    // The expected version of the next file request: the operation state's, else the fetched input's (committed
    // first, keeping the processing flag set).
    QCoro::Task<Step<qint64>> ensureInputVersion(WorkbenchOperation operation) const;
    // Commits the input's version, idea, file and upload permission with the processing flag; none when applied.
    static std::optional<WorkbenchCommandResult<>> applyInput(const WorkbenchOperation& operation,
                                                              const WorkbenchInput& input, bool processing);
    // What a failed command answers and shows: the notice, the processing flag reset and, after a version conflict,
    // the input version forgotten.
    WorkbenchCommandResult<> reportFailure(const WorkbenchOperationLeaseRef& lease,
                                           const std::optional<WorkbenchOperation>& operation,
                                           std::exception_ptr error) const;

    struct Inner;

private:
    std::shared_ptr<Inner> m_inner;
};

// The controller's file commands over the scope's script-file client.
std::shared_ptr<ScriptFileController> makeScriptFileController(WorkbenchController* controller, Scope& scope,
                                                               std::shared_ptr<WorkbenchProjectCommands> commands);

} // namespace mz
