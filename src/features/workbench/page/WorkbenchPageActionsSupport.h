#pragma once

// What the page's action files share: the actions' state and the helpers every action reads the page through.

#include "WorkbenchPageActions.h"

#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "core/result/TokenRedaction.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchDraftRegistry.h"
#include "features/workbench/preview/model/EpisodeDownloads.h"

#include <QDebug>

namespace mz {

struct WorkbenchPageActions::Inner {
    WorkbenchPageInputs inputs;
    Options options;
};

namespace pageActions {

using InnerPtr = std::shared_ptr<WorkbenchPageActions::Inner>;
using CommandResult = WorkbenchCommandResult<>;

extern const QString modelConfigNotLoaded;

bool scopeUsable(const WorkbenchPageActions::Inner& inner);
std::optional<qint64> routeProjectId(const WorkbenchPageActions::Inner& inner);
std::shared_ptr<WorkbenchController> controllerOf(const WorkbenchPageActions::Inner& inner);
const PageCommandPresenter& presenterOf(const WorkbenchPageActions::Inner& inner);
QObject* contextOr(const WorkbenchPageActions::Inner& inner, QObject* given);
WorkbenchRuntimeScope runtimeOf(WorkbenchController& controller);
std::shared_ptr<WorkbenchDraftRegistry> draftsOf(const WorkbenchPageActions::Inner& inner,
                                                 WorkbenchController& controller);
// A draft's current value, or `fallback` when the registry has none for the key.
WorkbenchDraftValue draftValueOr(WorkbenchDraftRegistry& drafts, const WorkbenchDraftKey& key,
                                 WorkbenchDraftValue fallback);
std::optional<WorkbenchDraftKey> regenerationPromptKey(const WorkbenchRuntimeScope& runtime,
                                                       const WorkbenchState& state);
void startWithToast(const InnerPtr& inner, PageCommandPresenter::Command command);
void startQuietly(const QString& label, QCoro::Task<CommandResult> task);
// The file controller shows its own failures as the step notice; the result toast is kept for the rest.
QCoro::Task<CommandResult> withoutNoticedFileFailure(QCoro::Task<CommandResult> command);
std::optional<qint64> parseModelId(const QString& text);

QCoro::Task<CommandResult> setContextFieldOf(InnerPtr inner, std::function<void(WorkbenchProjectContext&)> change);
QCoro::Task<CommandResult> selectStyleOf(InnerPtr inner, SelectedStyle style);
// The service's reference-image uploader is configured (the image upload hook).
bool referenceUploadOffered(const WorkbenchPageActions::Inner& inner);
// Through the optional image upload hook: nothing without one (this configuration has none).
QCoro::Task<std::optional<QString>> uploadReferenceImageOf(InnerPtr inner, QString fileName, QByteArray bytes,
                                                           QString bucket);
QCoro::Task<CommandResult> createProjectFromUploadOf(InnerPtr inner, QString fileName, QByteArray bytes);
QCoro::Task<EpisodeDownloadList> episodeDownloadListOf(InnerPtr inner);
// True when the command was applied.
QCoro::Task<bool> commandApplied(PageCommandPresenter::Command command);

// A command whose controller member is missing answers failed with the member's own error text.
template <class Call> QCoro::Task<CommandResult> guardedCommand(Call call) {
    try {
        auto running = call();
        co_return co_await std::move(running);
    } catch (const AppFailure& failure) {
        co_return CommandResult::failed(commandReasonForFailure(failure.kind()), failure.message());
    } catch (const Exception& error) {
        qWarning().noquote() << "workbench.page.command.error" << redactTokensInText(error.message());
        co_return CommandResult::failed(WorkbenchCommandReason::unknown);
    }
}

// A command of a member that the controller builds on first use.
template <class Member, class Call>
PageCommandPresenter::Command memberCommand(InnerPtr inner, std::shared_ptr<Member> (WorkbenchController::*member)(),
                                            Call call) {
    return [inner, member, call]() -> QCoro::Task<CommandResult> {
        return guardedCommand([inner, member, call]() -> QCoro::Task<CommandResult> {
            const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
            if (!controller)
                return []() -> QCoro::Task<CommandResult> { co_return CommandResult::cancelled(); }();
            const std::shared_ptr<Member> target = ((*controller).*member)();
            return call(*target);
        });
    };
}

} // namespace pageActions

} // namespace mz
