/*
 * Turns the workbench steps' callbacks into commands on the route's controller. The action
 * builders return structs of closures that share one Inner; the controller is looked up when a
 * closure runs, and a command without one answers cancelled. guardedCommand turns thrown failures
 * into results, after which a command ends in a toast from the presenter, runs detached without
 * one, or hands its task back to the caller. Saves and pickers wait on a dialog, so page state is
 * looked up again after the wait. A script uploaded without a project creates the project, parks
 * the file and navigates there.
 */
#include "WorkbenchPageActions.h"

#include "WorkbenchAssetDetail.h"
#include "WorkbenchFileNames.h"
#include "WorkbenchPageDialogs.h"
#include "WorkbenchPageProviders.h"

#include "features/workbench/assets/controller/AssetImageFiles.h"

#include "core/async/Clock.h"
#include "core/async/Detached.h"
#include "core/async/SharedFuture.h"
#include "core/async/TimerSource.h"
#include "core/logging/LogEvent.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "core/result/TokenRedaction.h"
#include "core/scope/PlatformProviders.h"
#include "core/scope/Scope.h"
#include "features/workbench/assets/api/WorkbenchStyleHooks.h"
#include "features/workbench/core/api/PendingProjectUpload.h"
#include "features/workbench/core/api/WorkbenchStepMembers.h"
#include "features/workbench/core/api/WorkbenchStoryboardData.h"
#include "features/workbench/core/controller/WorkbenchCommandExecutor.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/controller/WorkbenchDraftAutosave.h"
#include "features/workbench/core/controller/WorkbenchDraftRegistry.h"
#include "features/workbench/core/project/ModelOptionLoader.h"
#include "features/workbench/core/project/ProjectContextEditor.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"
#include "features/workbench/operations/model/CanonicalJson.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"
#include "features/workbench/preview/model/EpisodeDownloads.h"
#include "features/workbench/preview/model/ExportFileName.h"
#include "features/workbench/script/controller/ScriptFileController.h"
#include "features/workbench/script/data/ScriptFilesApi.h"

#include <QSaveFile>

namespace mz {

// The state behind a WorkbenchPageActions. Copies of the object and the closures it hands out hold
// this through a shared pointer, so a callback or a waiting coroutine can outlive the object that
// made it. What the inputs point to is not kept alive by this, which is why the helpers below
// check the scope before reading from it.
struct WorkbenchPageActions::Inner {
    WorkbenchPageInputs inputs;
    Options options;
};

namespace {

using InnerPtr = std::shared_ptr<WorkbenchPageActions::Inner>;
using CommandResult = WorkbenchCommandResult<>;

// The answer of both context writers, setContextFieldOf and selectStyleOf, while the state has no
// project context to copy and change.
const QString modelConfigNotLoaded = QStringLiteral("模型配置尚未加载完成");

// The gate in front of reads from the scope. It has to be asked again after a wait, because the
// page may have closed while a dialog or a request was open and a result from before the wait
// proves nothing.
bool scopeUsable(const WorkbenchPageActions::Inner& inner) {
    return inner.inputs.scope && !inner.inputs.scope->isDisposed();
}

// Asks the inputs each time instead of keeping the id, so a command acts on the project that the
// inputs name when it runs. Without a projectId function the answer is nullopt, the same as for a
// route that has no project.
std::optional<qint64> routeProjectId(const WorkbenchPageActions::Inner& inner) {
    return inner.inputs.projectId ? inner.inputs.projectId() : std::nullopt;
}

// The lookup that nearly everything here starts with. It answers null once the scope is gone, so a
// caller that got a controller also knows that the scope was usable at that moment; several
// callers read the scope straight after on that ground.
std::shared_ptr<WorkbenchController> controllerOf(const WorkbenchPageActions::Inner& inner) {
    if (!scopeUsable(inner))
        return nullptr;
    // The lookup is by route project, so a callback built earlier finds the controller that
    // belongs to the id at the time of the call.
    return readWorkbenchController(*inner.inputs.scope, routeProjectId(inner));
}

const PageCommandPresenter& presenterOf(const WorkbenchPageActions::Inner& inner) {
    // A stand-by presenter for inputs without one, made with a visibility test that answers false.
    // It is static because the function returns a reference, which must stay valid after the call.
    static const PageCommandPresenter offScreen([] { return false; }, nullptr, {});
    return inner.inputs.presenter ? *inner.inputs.presenter : offScreen;
}

// Picks the item a dialog opens over: the caller's own, or the page's when the caller gave none or
// its item was destroyed during a wait (the QPointer then reads as null). The result can still be
// null when the page's item is gone too.
QObject* contextOr(const WorkbenchPageActions::Inner& inner, QObject* given) {
    return given ? given : inner.inputs.dialogContext.data();
}

WorkbenchRuntimeScope runtimeOf(WorkbenchController& controller) {
    // Needs a controller that has a projection: the pointer is dereferenced without a check.
    return WorkbenchRuntimeScope::fromProjection(*controller.currentProjection());
}

std::shared_ptr<WorkbenchDraftRegistry> draftsOf(const WorkbenchPageActions::Inner& inner,
                                                 WorkbenchController& controller) {
    // Reads the scope without checking it. Callers come here with a controller from controllerOf
    // and with no wait in between, which is what makes the scope readable. The registry is chosen
    // by the controller's runtime scope, so another runtime scope means another provider key.
    return inner.inputs.scope->read(workbenchDraftRegistryProvider(runtimeOf(controller)));
}

// A draft's current value, or `fallback` when the registry has none for the key.
WorkbenchDraftValue draftValueOr(WorkbenchDraftRegistry& drafts, const WorkbenchDraftKey& key,
                                 WorkbenchDraftValue fallback) {
    return drafts.isSeeded(key) ? drafts.valueOf(key) : fallback;
}

// The key under which a regeneration prompt is kept. It carries the script copy's id, so copies 5
// and 6 have separate prompts and switching between them does not mix the texts. Without a current
// copy, or with an id of 0 or below, there is no key and the callers skip the registry.
std::optional<WorkbenchDraftKey> regenerationPromptKey(const WorkbenchRuntimeScope& runtime,
                                                       const WorkbenchState& state) {
    if (!state.currentScriptCopyId || *state.currentScriptCopyId <= 0)
        return std::nullopt;
    return WorkbenchDraftKey{runtime, *state.currentScriptCopyId, WorkbenchDraftKind::regenerationPrompt};
}

// A command whose controller member is missing answers failed with the member's own error text.
template <class Call> QCoro::Task<CommandResult> guardedCommand(Call call) {
    // The call itself is made inside the try, not just its wait: a controller member that throws
    // while it is being fetched is turned into a result in the same way as a failure inside the
    // running task. `call` is taken by value, so its captures live in this coroutine's frame until
    // the task is done.
    try {
        auto running = call();
        co_return co_await std::move(running);
    } catch (const AppFailure& failure) {
        // An AppFailure keeps its meaning: its kind is mapped to a command reason and its message
        // goes along. The handlers are tried in order, so this one has to stand before the general
        // one, which would answer unknown with no text.
        co_return CommandResult::failed(commandReasonForFailure(failure.kind()), failure.message());
    } catch (const Exception& error) {
        // The message goes to the log alone, with tokens redacted, and the caller gets a plain
        // unknown. An error that is neither of the two types is not caught here and leaves through
        // the task.
        qWarning().noquote() << "workbench.page.command.error" << redactTokensInText(error.message());
        co_return CommandResult::failed(WorkbenchCommandReason::unknown);
    }
}

void startWithToast(const InnerPtr& inner, PageCommandPresenter::Command command) {
    presenterOf(*inner).startWithResultToast(std::move(command));
}

// For commands whose result nobody is told: no toast is asked for, and the result is not looked at
// here. A QCoro task starts as soon as it is created, so the command has already begun when it is
// passed in, and its controller lookup has already happened.
void startQuietly(const QString& label, QCoro::Task<CommandResult> task) {
    runDetached(label, std::move(task));
}

// The file controller shows its own failures as the step notice; the result toast is kept for the rest.
QCoro::Task<CommandResult> withoutNoticedFileFailure(QCoro::Task<CommandResult> command) {
    const CommandResult result = co_await std::move(command);
    // The failure becomes cancelled for the caller, so code that looks at the result can't tell a
    // noticed file failure from a cancelled upload. Results of other kinds pass through unchanged.
    if (PageCommandPresenter::isNoticedFileFailure(result))
        co_return CommandResult::cancelled();
    co_return result;
}

// Turns the text id of a picker into a number, with blanks around it allowed: " 42 " gives 42,
// while "" and "4x" give nullopt. Callers then drop the choice without a word, since there is no
// model to set.
std::optional<qint64> parseModelId(const QString& text) {
    bool ok = false;
    const qint64 id = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// Changes part of the project context by copying the whole of it, letting `change` edit the copy
// and submitting that. Fields that `change` leaves alone are sent as the state had them. `inner`
// and `change` are held by value because the coroutine can outlast the callback that started it.
QCoro::Task<CommandResult> setContextFieldOf(InnerPtr inner, std::function<void(WorkbenchProjectContext&)> change) {
    const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
    if (!controller)
        co_return CommandResult::cancelled();
    // The operation is begun before the state is read and before the submit, so it stands for the
    // moment the user made the choice and not for the end of the wait.
    const WorkbenchOperation operation = controller->beginOperation();
    const WorkbenchState state = controller->state();
    if (!state.projectContext)
        co_return CommandResult::blocked(WorkbenchCommandReason::validation, modelConfigNotLoaded);
    // Edited as a copy: the controller's state stays as it was until the context editor has dealt
    // with the submission.
    WorkbenchProjectContext next = *state.projectContext;
    change(next);
    const std::shared_ptr<WorkbenchProjectContextEditor> editor = controller->contextEditor();
    auto submitting = editor->submit(operation, next);
    co_return co_await std::move(submitting);
}

// Sets the style in two steps: the project context is submitted with the new style id, and once
// that has been applied the storyboard projection is given the full style. The id arrives as text
// and must be a whole number of 1 or more; "0", "" and "abc" are blocked before any controller is
// touched.
QCoro::Task<CommandResult> selectStyleOf(InnerPtr inner, SelectedStyle style) {
    bool ok = false;
    const qint64 styleId = style.styleId.trimmed().toLongLong(&ok);
    if (!ok || styleId < 1)
        co_return CommandResult::blocked(WorkbenchCommandReason::validation, QStringLiteral("画面风格无效"));
    const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
    if (!controller)
        co_return CommandResult::cancelled();
    const WorkbenchOperation operation = controller->beginOperation();
    const WorkbenchState state = controller->state();
    if (!state.projectContext)
        co_return CommandResult::blocked(WorkbenchCommandReason::validation, modelConfigNotLoaded);
    WorkbenchProjectContext next = *state.projectContext;
    next.styleId = styleId;
    const std::shared_ptr<WorkbenchProjectContextEditor> editor = controller->contextEditor();
    auto submitting = editor->submit(operation, next);
    const CommandResult submitted = co_await std::move(submitting);
    // The projection is left alone when the context was not accepted; otherwise the storyboards
    // would show a style that the project does not have.
    if (!submitted.isApplied())
        co_return submitted;
    // Looked up again because the submit was a wait: the page may have closed or its route's
    // project may have changed. The operation begun before the submit is passed on, so both steps
    // belong to one operation.
    const std::shared_ptr<WorkbenchController> still = controllerOf(*inner);
    if (!still)
        co_return CommandResult::cancelled();
    co_return still->storyboardProjection()->applySelectedStyle(operation, style);
}

// Offers the loaded image models in a dialog and submits the picked one as a context change. The
// context is a QPointer because the item that asked may be destroyed before the dialog opens.
QCoro::Task<> openImageModelPickerOf(InnerPtr inner, QPointer<QObject> dialogContext) {
    if (!scopeUsable(*inner))
        co_return;
    const AsyncValue<WorkbenchModelOptions> options = inner->inputs.scope->read(workbenchModelOptionsProvider);
    // Options that are still loading, or that failed to load without data, count as an empty list
    // and lead to the same warning as a service with no image models.
    const QList<WorkbenchModelOption> models =
        options.hasData() && options.value ? options.value->imageModels : QList<WorkbenchModelOption>{};
    if (models.isEmpty()) {
        presenterOf(*inner).showWarning(QStringLiteral("暂无可用图片模型"));
        co_return;
    }
    const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
    if (!controller)
        co_return;
    const WorkbenchState state = controller->state();
    // The current model decides which row is marked. With no project context this is nullopt,
    // which equals no model id, so the list opens with no row marked.
    const std::optional<qint64> current =
        state.projectContext ? std::optional<qint64>(state.projectContext->imageModelId) : std::nullopt;
    QList<WorkbenchImageModelRow> rows;
    // The first field is an identifier built from the model's id: model 7 becomes
    // "workbench-asset-image-model-7".
    for (const WorkbenchModelOption& model : models)
        rows.append({QStringLiteral("workbench-asset-image-model-%1").arg(model.modelId), model.modelId, model.name,
                     current == model.modelId});
    const std::shared_ptr<WorkbenchPageDialogs> dialogs = inner->inputs.scope->read(workbenchPageDialogsProvider);
    auto picking =
        dialogs->pickImageModel(contextOr(*inner, dialogContext.data()), QStringLiteral("选择图片模型"), rows);
    const std::optional<qint64> picked = co_await std::move(picking);
    // A dismissed dialog gives nullopt. The scope is asked again because the dialog may have
    // stayed open past the end of the page.
    if (!picked || !scopeUsable(*inner))
        co_return;
    const qint64 modelId = *picked;
    auto selecting =
        setContextFieldOf(inner, [modelId](WorkbenchProjectContext& context) { context.imageModelId = modelId; });
    // The result is dropped: a refused or failed change shows no toast from here.
    co_await std::move(selecting);
}

// Writes the bytes as one step from the reader's point of view. QSaveFile collects them in a
// temporary file and puts it in place on commit, so a failure at open, write or commit leaves an
// earlier file at that path as it was. The three are tried in this order and the first that fails
// throws StorageFailure; a short write counts as a failure.
QCoro::Task<std::optional<QString>> writeBytesTo(QString path, QByteArray bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw StorageFailure(QStringLiteral("文件保存失败，请重试"));
    co_return path;
}

// Downloads first and asks for the path second, the reverse of the export saves, because the
// suggested name is made from the name and extension of the downloaded file. Nullopt means that
// nothing was saved (no file, page gone or dialog dismissed); failures are thrown and left to the
// caller.
QCoro::Task<std::optional<QString>> downloadAssetImageOf(InnerPtr inner, WorkbenchV2Asset asset, int slotIndex,
                                                         QPointer<QObject> dialogContext) {
    const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
    // A missing controller and a project not yet created end in the same refusal below: both leave
    // no id of 1 or more.
    const std::optional<qint64> projectId = controller ? controller->state().projectId : std::nullopt;
    if (!projectId || *projectId < 1)
        throw ValidationFailure(QStringLiteral("当前项目尚未创建，无法下载图片"));
    const std::shared_ptr<WorkbenchAssetWorkspaceMember> workspace = controller->assetWorkspace();
    auto downloading = workspace->downloadImage(asset, slotIndex);
    const std::optional<WorkbenchAssetImageFile> file = co_await std::move(downloading);
    // The download was a wait, and the dialogs are read from the scope next, so the scope has to
    // be usable now and not just before the download.
    if (!file || !scopeUsable(*inner))
        co_return std::nullopt;
    const QString suggested = assetImageFileName(file->fileName, file->extension);
    QList<WorkbenchSaveFileType> types;
    types.append({QStringLiteral("Image"),
                  {QStringLiteral("image/jpeg"), QStringLiteral("image/png")},
                  {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")}});
    const std::shared_ptr<WorkbenchPageDialogs> dialogs = inner->inputs.scope->read(workbenchPageDialogsProvider);
    auto choosing = dialogs->chooseSavePath(contextOr(*inner, dialogContext.data()), suggested, types);
    const std::optional<QString> path = co_await std::move(choosing);
    if (!path)
        co_return std::nullopt;
    // The user's path is the only one used: nothing from the service goes into it. A file-system error reaches the
    // caller as it is.
    auto writing = writeBytesToFile(*path, file->bytes);
    co_await std::move(writing);
    co_return path;
}

// The single file type offered when a video is saved, used by the export saves and the per-episode
// downloads through chooseExportPath.
QList<WorkbenchSaveFileType> videoTypes() {
    QList<WorkbenchSaveFileType> types;
    types.append({QStringLiteral("MP4 视频"), {QStringLiteral("video/mp4")}, {QStringLiteral("mp4")}});
    return types;
}

// The shared path question of the video saves. Nullopt stands for a closed page as well as for a
// dismissed dialog, so callers treat both as "nothing to save".
QCoro::Task<std::optional<QString>> chooseExportPath(InnerPtr inner, QString exportName,
                                                     QPointer<QObject> dialogContext) {
    if (!scopeUsable(*inner))
        co_return std::nullopt;
    // The name goes through two steps: exportFileName makes a file name of the export's name, and
    // cleanSuggestedFileName prepares that as a suggestion. The user can still choose another in
    // the dialog.
    const QString suggested = cleanSuggestedFileName(exportFileName(exportName), QStringLiteral("export.mp4"));
    const std::shared_ptr<WorkbenchPageDialogs> dialogs = inner->inputs.scope->read(workbenchPageDialogsProvider);
    auto choosing = dialogs->chooseSavePath(contextOr(*inner, dialogContext.data()), suggested, videoTypes());
    co_return co_await std::move(choosing);
}

// Asks for the path before anything is downloaded, so a dismissed dialog costs no transfer, and
// the exporter then writes straight to the chosen path.
QCoro::Task<std::optional<QString>> saveExportOf(InnerPtr inner, QString exportId, QString exportName,
                                                 QPointer<QObject> dialogContext) {
    auto choosing = chooseExportPath(inner, std::move(exportName), dialogContext);
    const std::optional<QString> path = co_await std::move(choosing);
    if (!path)
        co_return std::nullopt;
    // Fetched after the dialog rather than before it: the wait may have been long, and a
    // controller from before it could belong to a page that has closed.
    const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
    if (!controller)
        co_return std::nullopt;
    const std::shared_ptr<WorkbenchExportMember> exporter = controller->exportController();
    auto downloading = exporter->downloadExportTo(std::move(exportId), *path);
    const bool written = co_await std::move(downloading);
    // The path is returned just when the exporter reports the file as written, so a caller may
    // take a path as proof of a saved file.
    co_return written ? path : std::nullopt;
}

// Saves bytes that are already in memory, with the same dialog as a downloaded export. Nullopt
// means that no file was written; a write that goes wrong throws StorageFailure out of
// writeBytesTo.
QCoro::Task<std::optional<QString>> saveBytesOf(InnerPtr inner, QByteArray bytes, QString exportName,
                                                QPointer<QObject> dialogContext) {
    auto choosing = chooseExportPath(inner, std::move(exportName), dialogContext);
    const std::optional<QString> path = co_await std::move(choosing);
    if (!path || bytes.isEmpty())
        co_return std::nullopt;
    auto writing = writeBytesTo(*path, bytes);
    co_return co_await std::move(writing);
}

// Looks inside a stored exception by throwing it again. Other failure kinds and foreign exception
// types answer false. A null pointer must not be passed, since std::rethrow_exception requires an
// exception; the download loop asks after it has seen that there was one.
bool isCancelledFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppFailure& failure) {
        return failure.kind() == AppFailureKind::cancelled;
    } catch (...) {
    }
    return false;
}

// Recognises an empty file by its message text, as the failure's kind is not looked at. The code
// that throws it has to use the same constant; with another wording the failure would count as a
// broken download and stop the whole batch.
bool isEmptyDownload(std::exception_ptr error) {
    const std::optional<AppFailure> failure = appFailureOf(error);
    return failure && failure->message() == episodeDownloadMessages::emptyFile;
}

// The saved count is always told, the other two when they are above zero. Saved 3, failed 1,
// cancelled 0 gives "已下载 3 集，1 集下载失败".
QString episodeDownloadSummaryText(const EpisodeDownloadSummary& summary) {
    QString text = QStringLiteral("已下载 %1 集").arg(summary.saved);
    if (summary.failed > 0)
        text += QStringLiteral("，%1 集下载失败").arg(summary.failed);
    if (summary.cancelled > 0)
        text += QStringLiteral("，%1 集已取消").arg(summary.cancelled);
    return text;
}

QCoro::Task<EpisodeDownloadList> episodeDownloadListOf(InnerPtr inner) {
    const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
    // A missing controller and a missing exporter are folded into one null, so both are told as a
    // list that could not be loaded. This task throws instead of answering an empty list, which
    // would look like a project without episodes.
    const std::shared_ptr<WorkbenchExportMember> exporter = controller ? controller->exportController() : nullptr;
    if (!exporter)
        throw NetworkFailure(QStringLiteral("按集下载列表加载失败"));
    QCoro::Task<EpisodeDownloadList> reading = exporter->episodeDownloadList();
    co_return co_await std::move(reading);
}

// Downloads the chosen episodes one after another, with a save dialog for each ready one. The
// service is asked for the whole batch once; its results are then walked in order and counted as
// saved, failed or cancelled. An unexpected error ends the batch but not the report: what was
// counted until then is still returned, with `broken` set.
QCoro::Task<EpisodeDownloadSummary> saveEpisodeDownloadsOf(InnerPtr inner, QList<EpisodeDownloadEntry> entries,
                                                           QPointer<QObject> dialogContext,
                                                           std::function<void(EpisodeDownloadProgress)> onProgress,
                                                           CancelToken cancellation) {
    EpisodeDownloadSummary summary;
    const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
    if (!controller)
        co_return summary;
    const std::shared_ptr<WorkbenchExportMember> exporter = controller->exportController();
    QList<EpisodeDownloadItem> items;
    // Entries without an export id have nothing to download. They are left out of the request and
    // do not appear in the summary's counts.
    for (const EpisodeDownloadEntry& entry : entries)
        if (entry.exportId)
            items.append(EpisodeDownloadItem{entry.episodeId, *entry.exportId});
    // The id of the batch request is made from the clock in microseconds: a clock standing 5
    // seconds after its epoch gives "download-5000000". Reading the clock through the scope lets
    // the composition decide what time it is.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
        inner->inputs.scope->read(clockProvider)->now().time_since_epoch());
    const QString mutationId = QStringLiteral("download-") + QString::number(micros.count());
    const auto report = [&onProgress](EpisodeDownloadProgress progress) {
        if (onProgress)
            onProgress(progress);
    };
    // Held outside the try so that the toast and the log are handled in one place after it, where
    // the scope is checked first.
    std::exception_ptr failure;
    try {
        // Thrown inside the try on purpose: a missing exporter ends like a failed download, with
        // the warning toast and `broken`, and not as an exception to the caller.
        if (!exporter)
            throw UnavailableFailure(QStringLiteral("Workbench export is unavailable"));
        QCoro::Task<QList<EpisodeDownloadResult>> asking = exporter->batchDownload(mutationId, items);
        const QList<EpisodeDownloadResult> results = co_await std::move(asking);
        for (qsizetype i = 0; i < results.size(); ++i) {
            const EpisodeDownloadResult& result = results[i];
            // Asked before each episode, so a cancel between two downloads opens no further
            // dialog. This episode and those after it count as cancelled: with 5 results and a
            // cancel seen at i = 2, that adds 3.
            if (cancellation.isCancelled()) {
                summary.cancelled += int(results.size() - i);
                break;
            }
            // An episode that the service did not make ready, or gave no token for, is counted as
            // failed and the batch goes on with the next.
            if (result.status != QLatin1String("ready") || !result.downloadToken) {
                ++summary.failed;
                continue;
            }
            // Episodes are numbered from 1 for the reader: the third of five is reported as 3 of
            // 5. Zero bytes received and a total of -1, for unknown, announce the episode before
            // its dialog opens.
            const EpisodeDownloadProgress start{int(i) + 1, int(results.size()), 0, -1};
            report(start);
            QCoro::Task<std::optional<QString>> choosing =
                chooseExportPath(inner, episodeDownloadFileName(result), dialogContext);
            const std::optional<QString> path = co_await std::move(choosing);
            // A dismissed dialog skips this one episode and counts it as failed; it does not
            // cancel the rest.
            if (!path) {
                ++summary.failed;
                continue;
            }
            const int episode = int(i) + 1;
            const int count = int(results.size());
            // The callback holds copies of the two numbers and of onProgress, since it is moved
            // into the transfer. A total of zero or less is passed on as -1, so a display has one
            // value for "size unknown" and never divides by zero on that account.
            ProgressCallback progress = [onProgress, episode, count](qint64 received, qint64 total) {
                if (onProgress)
                    onProgress(EpisodeDownloadProgress{episode, count, received, total > 0 ? total : -1});
            };
            // The failure is carried out of the handler and sorted below. Four outcomes follow
            // from it: no failure counts as saved, a cancel ends the loop, an empty file counts as
            // failed and the loop goes on, and anything else ends the batch.
            std::exception_ptr transferFailure;
            try {
                QCoro::Task<> downloading =
                    exporter->downloadByToken(*result.downloadToken, *path, std::move(progress), cancellation);
                co_await std::move(downloading);
            } catch (...) {
                transferFailure = std::current_exception();
            }
            if (!transferFailure) {
                ++summary.saved;
            } else if (isCancelledFailure(transferFailure)) {
                // The interrupted episode is counted with the ones behind it, in the same way as a
                // cancel seen before a download. With 5 results, a cancel during the third gives 2
                // tried before it and 3 cancelled.
                summary.cancelled += int(results.size() - i);
                break;
            } else if (isEmptyDownload(transferFailure)) {
                ++summary.failed;
            } else {
                // Goes to the outer handler, past the remaining episodes: an error of another kind
                // is taken as a reason to stop and not to try the next file.
                std::rethrow_exception(transferFailure);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing can be shown once the page's scope is gone, so the counts are returned without a
    // toast.
    if (!scopeUsable(*inner))
        co_return summary;
    if (failure) {
        // Lets the caller tell a batch that broke off from one that ran to its end. Episodes saved
        // before the break stay in `saved` and in the log entry; the toast gives the general
        // failure text in place of the counts.
        summary.broken = true;
        logEvent(QStringLiteral("download.episodes.failed"),
                 {{QStringLiteral("saved"), QString::number(summary.saved)}});
        presenterOf(*inner).showWarning(episodeDownloadMessages::failed);
        co_return summary;
    }
    // Only failed episodes raise the tone to a warning. A batch that the user cancelled is still
    // told as plain information, for example "已下载 2 集，3 集已取消".
    const AppFeedbackTone tone = summary.failed > 0 ? AppFeedbackTone::warning : AppFeedbackTone::info;
    presenterOf(*inner).showToast(AppToastMessage{tone, episodeDownloadSummaryText(summary)});
    co_return summary;
}

// Through the optional image upload hook: nothing without one (this configuration has none).
// The service's reference-image uploader is configured (the image upload hook).
bool referenceUploadOffered(const WorkbenchPageActions::Inner& inner) {
    if (!scopeUsable(inner))
        return false;
    const std::optional<WorkbenchImageUploadHook> hook = inner.inputs.scope->read(imageUploadHookProvider);
    // Two levels are checked: the optional may be empty, and the function inside it may be unset.
    // The upload below makes the same test, so a caller that skips this question gets nullopt and
    // no call on an empty function.
    return hook && *hook;
}

// Sends a reference image through the configured hook and answers what the hook answers. Nullopt
// is also the answer without a hook or after the page's scope was disposed.
QCoro::Task<std::optional<QString>> uploadReferenceImageOf(InnerPtr inner, QString fileName, QByteArray bytes,
                                                           QString bucket) {
    if (!scopeUsable(*inner))
        co_return std::nullopt;
    // Kept as a local of the coroutine, so the function object lives until its upload has
    // finished.
    const std::optional<WorkbenchImageUploadHook> hook = inner->inputs.scope->read(imageUploadHookProvider);
    if (!hook || !*hook)
        co_return std::nullopt;
    auto uploading = (*hook)(std::move(bytes), std::move(fileName), std::move(bucket));
    co_return co_await std::move(uploading);
}

// Completes when the project's first projection is published, or after `wait`, whichever comes first.
QCoro::Task<> awaitProjection(Scope* scope, qint64 projectId, std::chrono::milliseconds wait) {
    // The projection may already be there, in which case no listener and no timer are made and the
    // caller goes on at once.
    if (scope->read(workbenchProjectionProvider(projectId)))
        co_return;
    UiDispatcher* dispatcher = scope->read(uiDispatcherProvider);
    // One promise with two possible completers, the listener and the timer. The value says which
    // came, but it is not read: the caller goes on in either case.
    SharedPromise<bool> arrived(*dispatcher);
    Subscription subscription = scope->listen(
        workbenchProjectionProvider(projectId),
        std::function<void(const WorkbenchProjectionPtr&, const WorkbenchProjectionPtr&)>(
            [arrived, dispatcher](const WorkbenchProjectionPtr&, const WorkbenchProjectionPtr& next) mutable {
                // Completed through the dispatcher and not on the spot, so the waiting coroutine
                // does not resume in the middle of the provider's notification. A null projection
                // is ignored and the wait goes on.
                if (next)
                    arrived.completeLater(*dispatcher, true);
            }));
    TimerSource* timers = scope->read(timerSourceProvider);
    const TimerSource::TimerId timer =
        timers->schedule(wait, [arrived, dispatcher]() mutable { arrived.completeLater(*dispatcher, false); });
    const SharedFuture<bool> done = arrived.future();
    co_await done;
    // After the projection came, the timer is still pending and is taken back. When the timer
    // itself ended the wait, there is nothing left to stop.
    timers->cancel(timer);
    // Closed after the frame that delivered the projection, never inside its notification.
    auto held = std::make_shared<Subscription>(std::move(subscription));
    // The callback takes over the subscription through the shared pointer, because the coroutine's
    // own reference ends with it right after this line. The zero delay puts the release on a later
    // turn of the timers.
    timers->schedule(std::chrono::milliseconds(0), [held]() mutable { held.reset(); });
}

// Makes the new project the user's active session and waits for its first projection, so that the
// page finds it prepared on arrival. The steps are a help and not a condition: an unsuccessful
// opening, an exception or a wait that runs out all return normally, and the caller navigates
// afterwards in each case.
QCoro::Task<> openNewProject(InnerPtr inner, qint64 projectId) {
    Scope* scope = inner->inputs.scope;
    const std::optional<QString> userId = scope->read(workbenchUserIdProvider);
    // A session is taken over for a user; without a signed-in one there is nothing to open.
    if (!userId || userId->trimmed().isEmpty())
        co_return;
    try {
        const std::shared_ptr<WorkbenchSessionController> sessions = scope->read(workbenchSessionControllerProvider);
        auto opening = sessions->takeOver(userId->trimmed(), projectId);
        const WorkbenchOpenOutcome outcome = co_await std::move(opening);
        // A takeover that did not open the project will bring no projection, so waiting for it
        // would just use up the time limit.
        if (!outcome.isOpened() || !scopeUsable(*inner))
            co_return;
        // The takeover comes before this wait. The time limit from the options bounds how long the
        // user stays on the old page when the projection is slow.
        auto waiting = awaitProjection(scope, projectId, inner->options.openWait);
        co_await std::move(waiting);
    } catch (...) {
        // The page shows the project's own opening state once it lands there.
    }
}

// Uploads a script in one of two ways. With a saved project the file goes straight to that
// project's file controller. Without one the file is checked, a project is created, the file is
// parked for it, the session is opened and the page moves there; the new project's page then
// imports the parked file.
QCoro::Task<CommandResult> createProjectFromUploadOf(InnerPtr inner, QString fileName, QByteArray bytes) {
    const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
    if (!controller)
        co_return CommandResult::cancelled();
    const WorkbenchState state = controller->state();
    // An id of 0 or none means the draft, which has no project to upload into and takes the longer
    // way below.
    if (state.projectId && *state.projectId > 0) {
        const std::shared_ptr<WorkbenchScriptFileMember> files = controller->scriptFileController();
        auto uploading = files->upload(std::move(bytes), std::move(fileName));
        co_return co_await std::move(uploading);
    }
    // A file that could never be uploaded creates no empty project.
    try {
        ScriptFilesApi::checkScriptFile(fileName, bytes);
    } catch (const ArgumentError&) {
        // The checker's ArgumentError is replaced by the file controller's own message, so a bad
        // file is refused with that text whether or not a project exists.
        co_return CommandResult::failed(WorkbenchCommandReason::validation, ScriptFileController::invalidFileMessage);
    }
    // Creation gets a weak pointer to the controller and carries the title from the draft's state,
    // so a title typed before the upload is passed on to the new project.
    auto creating = WorkbenchController::createProjectWithTitle(
        QPointer<WorkbenchController>(controller.get()), WorkbenchProjectCreateSource::upload, state.projectTitle);
    const std::optional<qint64> created = co_await std::move(creating);
    if (!created || !scopeUsable(*inner))
        co_return CommandResult::failed(WorkbenchCommandReason::unknown, QStringLiteral("项目创建失败，请稍后重试"));
    const qint64 projectId = *created;
    // Parked before the project is opened and before navigation: the new project's page looks for
    // a waiting file while it builds, and a file put here later could be overlooked.
    inner->inputs.scope->read(pendingProjectUploadsProvider)->put(projectId, PendingProjectUpload{fileName, bytes});
    auto opening = openNewProject(inner, projectId);
    co_await std::move(opening);
    // Opening was a wait, and the user may have gone elsewhere. The page is then not pulled away,
    // although the project exists and its file has been parked. An unset isMounted counts as not
    // mounted.
    if (!(inner->inputs.isMounted && inner->inputs.isMounted()))
        co_return CommandResult::cancelled();
    // Project 42 leads to "/mv-maker?project-id=42". Without a navigate function the command still
    // answers applied, because the project was created.
    if (inner->inputs.navigate)
        inner->inputs.navigate(QStringLiteral("/mv-maker?project-id=") + QString::number(projectId));
    co_return CommandResult::applied();
}

// Generates from what the user sees now: the idea and its references come from the draft registry,
// or from the state when the draft was not seeded. The quote is looked up with the same text and
// references, so its key matches what is sent to the step.
QCoro::Task<CommandResult> generateScriptOf(InnerPtr inner, WorkbenchPageActions actions) {
    const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
    if (!controller)
        co_return CommandResult::cancelled();
    const WorkbenchState state = controller->state();
    const std::shared_ptr<WorkbenchDraftRegistry> drafts = draftsOf(*inner, *controller);
    const WorkbenchDraftValue idea =
        draftValueOr(*drafts, WorkbenchDraftKey::of(runtimeOf(*controller), WorkbenchDraftKind::scriptIdea),
                     {state.ideaText, state.referencedAssets});
    const std::optional<PricingOperationSession> quote =
        actions.readScriptGenerationQuote(idea.text, idea.parts, state);
    // The step gets a null pointer when there is no quote, and the generation is started all the
    // same; whether it may go on without one is for the step to decide.
    const std::shared_ptr<const PricingOperationSession> held =
        quote ? std::make_shared<const PricingOperationSession>(*quote) : nullptr;
    const std::shared_ptr<WorkbenchScriptStepMember> step = controller->scriptStep();
    auto generating = step->generate(idea.text, held, idea.parts);
    co_return co_await std::move(generating);
}

QCoro::Task<CommandResult> polishScriptOf(InnerPtr inner) {
    const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
    if (!controller)
        co_return CommandResult::cancelled();
    const WorkbenchState state = controller->state();
    const std::shared_ptr<WorkbenchDraftRegistry> drafts = draftsOf(*inner, *controller);
    const WorkbenchDraftValue script = draftValueOr(
        *drafts, WorkbenchDraftKey::of(runtimeOf(*controller), WorkbenchDraftKind::scriptText), {state.scriptText, {}});
    // The command's outcome is the answer of the script step's guard for the current text. That
    // text is the draft when one is seeded, and the state's text otherwise.
    co_return controller->scriptStep()->guard(script.text);
}

// Regenerates the script with the prompt of the current copy. The text passed in is a fallback: a
// seeded draft wins, even when it is empty, so with "a" given and "b" in the registry the prompt
// is "b".
QCoro::Task<CommandResult> regenerateScriptOf(InnerPtr inner, QString given) {
    const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
    if (!controller)
        co_return CommandResult::cancelled();
    const WorkbenchState state = controller->state();
    QString prompt = given;
    const std::optional<WorkbenchDraftKey> key = regenerationPromptKey(runtimeOf(*controller), state);
    if (key) {
        const std::shared_ptr<WorkbenchDraftRegistry> drafts = draftsOf(*inner, *controller);
        if (drafts->isSeeded(*key))
            prompt = drafts->valueOf(*key).text;
    }
    const std::shared_ptr<WorkbenchScriptRegenerationMember> regeneration = controller->regenerationController();
    auto regenerating = regeneration->regenerate(prompt);
    co_return co_await std::move(regenerating);
}

// A command of a member that the controller builds on first use.
template <class Member, class Call>
PageCommandPresenter::Command memberCommand(InnerPtr inner, std::shared_ptr<Member> (WorkbenchController::*member)(),
                                            Call call) {
    // Nothing is looked up while the command is being built; the controller and its member are
    // fetched when it runs. A command can therefore be made early and started later, and it acts
    // on the controller of that later moment.
    return [inner, member, call]() -> QCoro::Task<CommandResult> {
        // The inner function repeats the captures because it moves into guardedCommand's frame,
        // which may outlive the outer one. It is an ordinary function that returns a task, so its
        // captures are used up by the time it returns.
        return guardedCommand([inner, member, call]() -> QCoro::Task<CommandResult> {
            const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
            // The lambda that makes the cancelled task is a coroutine but captures nothing. That
            // matters, because the lambda object is gone at the end of this statement, and a
            // captured value would go with it.
            if (!controller)
                return []() -> QCoro::Task<CommandResult> { co_return CommandResult::cancelled(); }();
            // Both shared pointers end when the call has returned its task. They do not keep the
            // controller alive while the task is waiting.
            const std::shared_ptr<Member> target = ((*controller).*member)();
            return call(*target);
        });
    };
}

// A shot command of the shot script section, which shows a failure in the user's words itself: an AppFailure
// answers failed with its user-facing text. The controller is let go before the wait.
template <class Call> QCoro::Task<CommandResult> shotCommandOf(InnerPtr inner, Call call) {
    // The task is made in one block and awaited in another. The optional carries it across, so the
    // controller pointer, which lives just as long as the `if` below, is released before the wait
    // begins.
    std::optional<QCoro::Task<CommandResult>> running;
    try {
        if (const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner))
            running.emplace(call(*controller->assetWorkspace()));
    } catch (const Exception& error) {
        qWarning().noquote() << "workbench.page.shot-command.error" << redactTokensInText(error.message());
        co_return CommandResult::failed(WorkbenchCommandReason::unknown);
    }
    // Still empty when controllerOf found no controller: nothing was started, so there is nothing
    // to report.
    if (!running)
        co_return CommandResult::cancelled();
    // The failure is copied out of its handler and turned into a result after the try.
    std::optional<AppFailure> failure;
    try {
        co_return co_await std::move(*running);
    } catch (const AppFailure& thrown) {
        failure = thrown;
    } catch (const Exception& error) {
        qWarning().noquote() << "workbench.page.shot-command.error" << redactTokensInText(error.message());
        co_return CommandResult::failed(WorkbenchCommandReason::unknown);
    }
    // Uses userMessage(), where guardedCommand uses message(): the section shows this text itself,
    // without the presenter in between.
    co_return CommandResult::failed(commandReasonForFailure(failure->kind()), failure->userMessage());
}

// True when the command was applied.
QCoro::Task<bool> commandApplied(PageCommandPresenter::Command command) {
    // The command is a by-value parameter and so stays in this frame until its task is done. Why
    // it failed is not passed on: failed, blocked and cancelled all come back as false.
    auto running = command();
    const CommandResult result = co_await std::move(running);
    co_return result.isApplied();
}

} // namespace

// Everything the object knows goes into one shared Inner. Copying the object copies the pointer,
// which is what the `self` copies in the builders below rely on.
WorkbenchPageActions::WorkbenchPageActions(WorkbenchPageInputs inputs, Options options)
    : m_inner(std::make_shared<Inner>(Inner{std::move(inputs), options})) {}

// The reference points into the shared Inner and stays valid as long as some copy of the object or
// one of its closures holds that.
const WorkbenchPageInputs& WorkbenchPageActions::inputs() const {
    return m_inner->inputs;
}

std::shared_ptr<WorkbenchController> WorkbenchPageActions::controller() const {
    return controllerOf(*m_inner);
}

WorkbenchState WorkbenchPageActions::state() const {
    const std::shared_ptr<WorkbenchController> current = controller();
    // Without a controller the answer is the initial state, so a view can always be drawn from it;
    // it does not tell the two cases apart.
    return current ? current->state() : WorkbenchState::initial();
}

WorkbenchRuntimeScope WorkbenchPageActions::runtimeScope() const {
    // Needs a live controller: unlike state(), this has no fallback and dereferences the result of
    // controller().
    return runtimeOf(*controller());
}

std::shared_ptr<WorkbenchDraftRegistry> WorkbenchPageActions::drafts() const {
    // Has the same precondition as runtimeScope(): call it while controller() is not null.
    return draftsOf(*m_inner, *controller());
}

QCoro::Task<WorkbenchCommandResult<>>
WorkbenchPageActions::setContextField(std::function<void(WorkbenchProjectContext&)> change) const {
    // The coroutines behind these members are free functions that take the shared Inner. None of
    // them holds `this`, so the WorkbenchPageActions object may be a temporary and be destroyed
    // while the task is still waiting.
    return setContextFieldOf(m_inner, std::move(change));
}

QCoro::Task<WorkbenchCommandResult<>> WorkbenchPageActions::selectStyle(SelectedStyle style) const {
    return selectStyleOf(m_inner, std::move(style));
}

// Collects what the style gallery needs into one request and opens it. The state and the current
// style id are a snapshot from the moment of opening, while the callbacks look the controller up
// again when they are used.
void WorkbenchPageActions::openStylePicker(QObject* dialogContext) const {
    if (!scopeUsable(*m_inner))
        return;
    Scope& scope = *m_inner->inputs.scope;
    const std::shared_ptr<WorkbenchController> current = controller();
    if (!current)
        return;
    // The gallery reloads each time the picker opens.
    if (const auto styles = scope.read(workbenchStyleHooksProvider))
        styles->invalidateStyles();
    const WorkbenchState state = current->state();
    WorkbenchStylePickerRequest request;
    request.state = state;
    request.selectedStyleId = state.projectContext ? state.projectContext->styleId : std::nullopt;
    const InnerPtr inner = m_inner;
    // A refused pick says why ("画面风格无效", "模型配置尚未加载完成"): the gallery has closed by then.
    request.selectStyle = [inner](const SelectedStyle& style) {
        startWithToast(inner, [inner, style] { return selectStyleOf(inner, style); });
    };
    // The style controller's notice tells each outcome; the dialogs wait for the answer.
    request.deleteStyle = [inner](QString styleId) {
        // Returned as a task and not started with a toast, so the dialog can wait and learn by
        // true or false whether the style is gone.
        return commandApplied(
            memberCommand(inner, &WorkbenchController::styleController,
                          [styleId](WorkbenchStyleMember& style) { return style.deleteStyle(styleId); }));
    };
    // The order of arguments differs on the two sides: the dialog gives the reference third, while
    // the style member takes it last, after the generate flag and the model id. Keep that in mind
    // when either signature changes.
    request.createCustomStyle = [inner](QString name, QString prompt, std::optional<QString> reference, bool generate,
                                        std::optional<qint64> modelId) {
        return commandApplied(memberCommand(inner, &WorkbenchController::styleController,
                                            [name, prompt, reference, generate, modelId](WorkbenchStyleMember& s) {
                                                return s.createCustomStyle(name, prompt, generate, modelId, reference);
                                            }));
    };
    // Without an uploader the form offers no pick at all (and says so) instead of a picker that leads nowhere.
    if (referenceUploadOffered(*inner))
        request.uploadReference = [inner](QString fileName, QByteArray bytes) {
            return uploadReferenceImageOf(inner, std::move(fileName), std::move(bytes),
                                          QStringLiteral("custom_styles"));
        };
    request.scope = &scope;
    scope.read(workbenchPageDialogsProvider)->openStylePicker(contextOr(*m_inner, dialogContext), std::move(request));
}

QCoro::Task<> WorkbenchPageActions::openImageModelPicker(QObject* dialogContext) const {
    // The raw pointer becomes a QPointer before the first wait. Should the item be destroyed
    // meanwhile, the dialog falls back to the page's own context instead of using a dangling
    // pointer.
    return openImageModelPickerOf(m_inner, QPointer<QObject>(dialogContext));
}

QCoro::Task<std::optional<QString>> WorkbenchPageActions::downloadAssetImage(WorkbenchV2Asset asset, int slotIndex,
                                                                             QObject* dialogContext) const {
    return downloadAssetImageOf(m_inner, std::move(asset), slotIndex, QPointer<QObject>(dialogContext));
}

QCoro::Task<std::optional<QString>> WorkbenchPageActions::saveExportToFile(QString exportId, QString exportName,
                                                                           QObject* dialogContext) const {
    return saveExportOf(m_inner, std::move(exportId), std::move(exportName), QPointer<QObject>(dialogContext));
}

QCoro::Task<std::optional<QString>> WorkbenchPageActions::saveBytesToFile(QByteArray bytes, QString exportName,
                                                                          QObject* dialogContext) const {
    return saveBytesOf(m_inner, std::move(bytes), std::move(exportName), QPointer<QObject>(dialogContext));
}

QCoro::Task<EpisodeDownloadSummary>
WorkbenchPageActions::saveEpisodeDownloads(QList<EpisodeDownloadEntry> entries, QObject* dialogContext,
                                           std::function<void(EpisodeDownloadProgress)> onProgress,
                                           CancelToken cancellation) const {
    return saveEpisodeDownloadsOf(m_inner, std::move(entries), QPointer<QObject>(dialogContext), std::move(onProgress),
                                  std::move(cancellation));
}

// Looks up the price quote for a script generation without waiting for it: nullopt means that no
// quote can be asked for, or that none has arrived yet. generateScriptOf passes this on as a null
// quote.
std::optional<PricingOperationSession>
WorkbenchPageActions::readScriptGenerationQuote(const QString& ideaText, const QList<QVariantMap>& ideaReferences,
                                                const WorkbenchState& state) const {
    const std::optional<qint64> uploadFileId =
        state.inputFile ? std::optional<qint64>(state.inputFile->id) : std::nullopt;
    // This gate must come before the key is filled, because the key dereferences projectId,
    // contextVersion and inputVersion. It relies on canQuoteScriptGeneration refusing when one of
    // the three is absent.
    if (!canQuoteScriptGeneration(ideaText, state.inputVersion, state.contextVersion, state.projectId,
                                  state.scriptFileBusy, uploadFileId))
        return std::nullopt;
    if (!scopeUsable(*m_inner))
        return std::nullopt;
    // The key holds everything the price is asked for, versions included. One more letter in the
    // idea or a new context version makes another key, so a quote for older input is not taken for
    // the current one.
    ScriptGenerationQuoteKey key;
    key.projectId = *state.projectId;
    key.contextVersion = *state.contextVersion;
    key.inputVersion = *state.inputVersion;
    key.ideaText = ideaText;
    key.uploadFileId = uploadFileId;
    key.referencedAssets = referencedAssetsJson(ideaReferences);
    const AsyncValue<PricingOperationSession> quote = m_inner->inputs.scope->read(scriptGenerationQuoteProvider(key));
    // A quote that is loading or has failed without data is treated as no quote.
    if (!quote.hasData())
        return std::nullopt;
    return quote.value;
}

QCoro::Task<WorkbenchCommandResult<>> WorkbenchPageActions::createProjectFromUpload(QString fileName,
                                                                                    QByteArray bytes) const {
    return createProjectFromUploadOf(m_inner, std::move(fileName), std::move(bytes));
}

// Starts the asset generation that follows a step switch, provided that nothing has moved on
// since. The switch's operation context is compared with that of an operation begun now; when they
// differ, the command answers cancelled and generates nothing.
QCoro::Task<WorkbenchCommandResult<>>
WorkbenchPageActions::generateAssetsAfterStepSwitch(WorkbenchOperationContext switchContext) const {
    const InnerPtr inner = m_inner;
    return guardedCommand([inner, switchContext]() -> QCoro::Task<CommandResult> {
        const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
        if (!controller)
            return []() -> QCoro::Task<CommandResult> { co_return CommandResult::cancelled(); }();
        // A new operation is begun and compared instead of reusing the old one. It is also the one
        // that is handed to the workspace, so the generation runs under the context that has just
        // been checked.
        WorkbenchOperation operation = controller->beginOperation();
        if (!(operation.context() == switchContext))
            return []() -> QCoro::Task<CommandResult> { co_return CommandResult::cancelled(); }();
        return controller->assetWorkspace()->generateAssetsFromScript(std::move(operation));
    });
}

void WorkbenchPageActions::startAssetsGenerationAfterStepSwitch(WorkbenchOperationContext switchContext) const {
    // The command may run after this object is gone, so it holds a copy and not `this`.
    const WorkbenchPageActions self = *this;
    startWithToast(m_inner, [self, switchContext] { return self.generateAssetsAfterStepSwitch(switchContext); });
}

// Builds the script step's callbacks. Those that show a result go through startWithToast; choosing
// a model or the video settings and removing the file run quietly; the text edits go to the draft
// autosave and start no command.
ScriptStepActions WorkbenchPageActions::scriptActions() const {
    const InnerPtr inner = m_inner;
    const WorkbenchPageActions self = *this;
    ScriptStepActions actions;
    actions.editIdeaText = [inner](const QString& text) {
        // Without an autosave the edit is dropped here; nothing else in this callback stores the
        // text.
        if (inner->inputs.draftAutosave)
            inner->inputs.draftAutosave->onIdeaEdited(text);
    };
    actions.setIdeaReferences = [inner](const QList<QVariantMap>& references) {
        const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
        if (!controller)
            return;
        const WorkbenchState state = controller->state();
        const std::shared_ptr<WorkbenchDraftRegistry> drafts = draftsOf(*inner, *controller);
        const WorkbenchDraftKey key = WorkbenchDraftKey::of(runtimeOf(*controller), WorkbenchDraftKind::scriptIdea);
        // Seeded first so that the key has a value when its text is read back on the next line.
        // The text is then written back as it was read, and the references alone are exchanged.
        drafts->seed(key, {state.ideaText, state.referencedAssets});
        drafts->replaceValue(key, {drafts->valueOf(key).text, references});
    };
    actions.editScriptText = [inner](const QString& text) {
        if (inner->inputs.draftAutosave)
            inner->inputs.draftAutosave->onScriptEdited(text);
    };
    actions.generateScript = [inner, self] {
        startWithToast(
            inner, [inner, self] { return guardedCommand([inner, self] { return generateScriptOf(inner, self); }); });
    };
    actions.polishScript = [inner] {
        startWithToast(inner, [inner] { return guardedCommand([inner] { return polishScriptOf(inner); }); });
    };
    actions.continueToAssets = [inner] {
        if (inner->inputs.goToStep)
            runDetached(QStringLiteral("workbench.page.continue"), inner->inputs.goToStep(WorkbenchStep::assets));
    };
    actions.createProjectFromUpload = [inner](const QString& fileName, const QByteArray& bytes) {
        const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
        const std::optional<qint64> projectId = controller ? controller->state().projectId : std::nullopt;
        // Settled when the user picks the file, before the command runs. In a saved project the
        // file controller already shows its failures as a notice, so these are taken out of the
        // toast; for a draft the failures come from creating the project and have to be told by
        // the toast.
        const bool saved = projectId && *projectId > 0;
        startWithToast(inner, [inner, fileName, bytes, saved] {
            auto command =
                guardedCommand([inner, fileName, bytes] { return createProjectFromUploadOf(inner, fileName, bytes); });
            return saved ? withoutNoticedFileFailure(std::move(command)) : std::move(command);
        });
    };
    actions.removeScriptFile = [inner] {
        // The command is built and called in one go (note the trailing call), as startQuietly
        // takes a running task and not a command.
        startQuietly(QStringLiteral("workbench.page.remove-script-file"),
                     memberCommand(inner, &WorkbenchController::scriptFileController,
                                   [](WorkbenchScriptFileMember& files) { return files.remove(); })());
    };
    actions.selectTextModel = [inner](const QString& modelId) {
        // An id that is not a number ends the callback here, before any operation is begun.
        const std::optional<qint64> id = parseModelId(modelId);
        if (!id)
            return;
        startQuietly(QStringLiteral("workbench.page.text-model"),
                     setContextFieldOf(inner, [id](WorkbenchProjectContext& c) { c.textModelId = *id; }));
    };
    actions.selectImageModel = [inner](const QString& modelId) {
        const std::optional<qint64> id = parseModelId(modelId);
        if (!id)
            return;
        startQuietly(QStringLiteral("workbench.page.image-model"),
                     setContextFieldOf(inner, [id](WorkbenchProjectContext& c) { c.imageModelId = *id; }));
    };
    actions.selectVideoSettings = [inner](const ScriptVideoSettings& settings) {
        const std::optional<qint64> id = parseModelId(settings.videoModelId);
        if (!id)
            return;
        // The model and its ratio, resolution and duration go into a single context change. Four
        // separate submits could leave the project with a new model and the settings of the old
        // one in between.
        startQuietly(QStringLiteral("workbench.page.video-settings"),
                     setContextFieldOf(inner, [id, settings](WorkbenchProjectContext& c) {
                         c.videoModelId = *id;
                         c.videoRatio = settings.ratio;
                         c.videoResolution = settings.resolution;
                         c.videoDuration = settings.duration;
                     }));
    };
    actions.reloadModelOptions = [inner] {
        if (scopeUsable(*inner))
            inner->inputs.scope->invalidate(workbenchModelOptionsProvider);
    };
    actions.openStylePicker = [self](QObject* dialogContext) { self.openStylePicker(dialogContext); };
    return actions;
}

// Builds the assets step's callbacks, most of them on the workspace member. Three ways of
// reporting are in use: a toast for commands started from buttons, a returned task for shot edits
// whose section shows the outcome itself, and a quiet start for script copies.
AssetsStepActions WorkbenchPageActions::assetsActions() const {
    const InnerPtr inner = m_inner;
    const WorkbenchPageActions self = *this;
    const ScriptStepActions script = scriptActions();
    using Ws = WorkbenchAssetWorkspaceMember;
    // Fixes the member that the calls below have in common, so each of them just states what to do
    // with the workspace. The result is a command that has not started yet.
    const auto workspace = [inner](auto call) {
        return memberCommand(inner, &WorkbenchController::assetWorkspace, std::move(call));
    };
    AssetsStepActions actions;
    actions.regenerateKind = [inner, workspace](WorkbenchAssetKind kind) {
        startWithToast(inner, workspace([kind](Ws& w) { return w.regenerateKind(kind); }));
    };
    actions.cancelQueuedImageGeneration = [inner](const WorkbenchV2Asset& asset) {
        // Takes a queued request back at once. There is no task and no result here, hence no
        // toast; without a controller nothing happens.
        if (const auto controller = controllerOf(*inner))
            controller->assetWorkspace()->cancelQueuedImageGeneration(asset);
    };
    // A refused deletion is told in the service's words; the success shows as the step's notice.
    actions.deleteAsset = [inner, workspace](const WorkbenchV2Asset& asset) {
        startWithToast(inner, workspace([asset](Ws& w) { return w.deleteAsset(asset); }));
    };
    actions.deleteShot = [inner](const QString& shotId) {
        return shotCommandOf(inner, [shotId](Ws& w) { return w.deleteShot(shotId); });
    };
    actions.batchDeleteShots = [inner](const QStringList& shotIds) {
        return shotCommandOf(inner, [shotIds](Ws& w) { return w.batchDeleteShots(shotIds); });
    };
    actions.reorderShots = [inner](const QString& id, const QStringList& ordered) {
        // The first argument is a name for the change, made from the shot's id: moving shot "12"
        // gives "reorder-shots-12". Adding and updating do the same with their second id, as in
        // "add-shot-12" and "update-shot-12".
        return shotCommandOf(
            inner, [id, ordered](Ws& w) { return w.reorderShots(QStringLiteral("reorder-shots-") + id, id, ordered); });
    };
    actions.addShot = [inner](const QString& firstId, const QString& secondId) {
        return shotCommandOf(inner, [firstId, secondId](Ws& w) {
            return w.addShot(QStringLiteral("add-shot-") + secondId, firstId, secondId);
        });
    };
    actions.updateShot = [inner](const QVariantMap& changes, const QString& firstId, const QString& secondId) {
        return shotCommandOf(inner, [changes, firstId, secondId](Ws& w) {
            return w.updateShot(QStringLiteral("update-shot-") + secondId, changes, firstId, secondId);
        });
    };
    actions.editRegenerationPrompt = [inner](const QString& text, const QList<QVariantMap>& references) {
        const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
        if (!controller)
            return;
        const WorkbenchState state = controller->state();
        const std::optional<WorkbenchDraftKey> key = regenerationPromptKey(runtimeOf(*controller), state);
        if (!key)
            return;
        const std::shared_ptr<WorkbenchDraftRegistry> drafts = draftsOf(*inner, *controller);
        // A first edit starts the draft from the idea's text and references. The next line then
        // replaces both with what the user typed, so the seed is never the final value of this
        // callback.
        drafts->seed(*key, {state.ideaText, state.referencedAssets});
        drafts->replaceValue(*key, {text, references});
    };
    actions.regenerateScript = [inner](const QString& promptText) {
        startWithToast(inner, [inner, promptText] {
            return guardedCommand([inner, promptText] { return regenerateScriptOf(inner, promptText); });
        });
    };
    actions.selectScriptCopy = [inner](qint64 copyId) {
        // Selecting and replicating a copy start without a toast, so the outcome is not told from
        // here.
        startQuietly(
            QStringLiteral("workbench.page.select-copy"),
            memberCommand(inner, &WorkbenchController::regenerationController,
                          [copyId](WorkbenchScriptRegenerationMember& r) { return r.selectScriptCopy(copyId); })());
    };
    actions.replicateScriptCopy = [inner](qint64 copyId) {
        startQuietly(
            QStringLiteral("workbench.page.replicate-copy"),
            memberCommand(inner, &WorkbenchController::regenerationController,
                          [copyId](WorkbenchScriptRegenerationMember& r) { return r.replicateScriptCopy(copyId); })());
    };
    actions.openStylePicker = [self](QObject* dialogContext) { self.openStylePicker(dialogContext); };
    // The same closures as in the script step, so an upload or a model choice behaves alike in
    // both places.
    actions.createProjectFromUpload = script.createProjectFromUpload;
    actions.selectImageModel = script.selectImageModel;
    actions.selectVideoSettings = script.selectVideoSettings;
    actions.generateStoryboards = [inner] {
        // Asked at the click and stored, since the step may have changed by the time the command
        // runs. The flag is true when another step than the assets step is shown, and false when
        // there is no controller.
        const bool outsideAssets =
            controllerOf(*inner) && controllerOf(*inner)->state().currentStep != WorkbenchStep::assets;
        startWithToast(inner, memberCommand(inner, &WorkbenchController::styleController,
                                            [outsideAssets](WorkbenchStyleMember& style) {
                                                return style.submitStoryboardGenerationTask(true, outsideAssets);
                                            }));
    };
    // The two entries ending in Command do the same work as their namesakes but return the
    // presenter's task, so the caller can wait for the end. The toast is still shown.
    actions.regenerateKindCommand = [inner, workspace](WorkbenchAssetKind kind) {
        return presenterOf(*inner).runWithResultToast(workspace([kind](Ws& w) { return w.regenerateKind(kind); }));
    };
    actions.generateStoryboardsCommand = [inner] {
        return presenterOf(*inner).runWithResultToast(
            memberCommand(inner, &WorkbenchController::styleController, [](WorkbenchStyleMember& style) {
                // Passes false where generateStoryboards passes its computed flag: this form does
                // not look at the current step.
                return style.submitStoryboardGenerationTask(true, false);
            }));
    };
    return actions;
}

// Builds the callbacks of the asset reference views. Changes to an asset go through the workspace
// member with a toast, while uploads and downloads return their task so that the view can use the
// answer.
AssetReferenceCallbacks WorkbenchPageActions::referenceCallbacks() const {
    const InnerPtr inner = m_inner;
    const WorkbenchPageActions self = *this;
    using Ws = WorkbenchAssetWorkspaceMember;
    const auto workspace = [inner](auto call) {
        return memberCommand(inner, &WorkbenchController::assetWorkspace, std::move(call));
    };
    AssetReferenceCallbacks callbacks;
    callbacks.runAction = [inner](std::function<void()> action) { presenterOf(*inner).run(action); };
    callbacks.generateMainImage = [inner, workspace](const WorkbenchV2Asset& asset) {
        startWithToast(inner, workspace([asset](Ws& w) { return w.generateMainImage(asset); }));
    };
    callbacks.setVideoReferenceImage = [inner, workspace](const WorkbenchV2Asset& asset, int index) {
        startWithToast(inner, workspace([asset, index](Ws& w) { return w.setVideoReferenceImage(asset, index); }));
    };
    callbacks.regenerateAsset = [inner, workspace](const WorkbenchV2Asset& asset, int grid) {
        startWithToast(inner, workspace([asset, grid](Ws& w) { return w.regenerateAsset(asset, grid); }));
    };
    callbacks.cancelQueuedGridRegeneration = [inner](const WorkbenchV2Asset& asset, int grid) {
        if (const auto controller = controllerOf(*inner))
            controller->assetWorkspace()->cancelQueuedGridRegeneration(asset, grid);
    };
    callbacks.restoreImageVersion = [inner, workspace](const WorkbenchV2Asset& asset, int version) {
        startWithToast(inner, workspace([asset, version](Ws& w) { return w.restoreImageVersion(asset, version); }));
    };
    callbacks.uploadReferenceImage = [inner](QString fileName, QByteArray bytes, QString bucket) {
        return uploadReferenceImageOf(inner, std::move(fileName), std::move(bytes), std::move(bucket));
    };
    callbacks.uploadAssetImage = [inner, workspace](const WorkbenchV2Asset& asset, int slot, const QString& name,
                                                    const QByteArray& bytes) {
        startWithToast(inner, workspace([asset, slot, name, bytes](Ws& w) {
                           return w.uploadAssetImage(asset, slot, name, bytes);
                       }));
    };
    callbacks.downloadAssetImage = [self](WorkbenchV2Asset asset, int slot) {
        // The null context makes contextOr fall back to the page's dialog item, as this callback
        // has no item of its own to offer. The detail dialog below passes its own item instead.
        return self.downloadAssetImage(std::move(asset), slot, nullptr);
    };
    callbacks.openImageModelPicker = [self](QObject* dialogContext) {
        // The picker's task has no one waiting for it and is run detached; the picker shows its
        // own warning when there are no models.
        runDetached(QStringLiteral("workbench.page.image-model-picker"), self.openImageModelPicker(dialogContext));
    };
    // Copies generateMainImage into the closure, because `callbacks` is a local that has been
    // returned by the time this runs. It therefore has to stay below the assignment of
    // generateMainImage: further up it would copy an empty function.
    callbacks.forward = [inner, self, generate = callbacks.generateMainImage](QObject* context,
                                                                              const WorkbenchV2Asset& asset) {
        WorkbenchAssetDetailSources sources;
        sources.scope = scopeUsable(*inner) ? inner->inputs.scope : nullptr;
        // Given as a function and not as a pointer, so the detail dialog asks for the controller
        // when it needs one and does not hold one while it is open.
        sources.controller = [inner] { return controllerOf(*inner); };
        sources.generateMainImage = generate;
        sources.downloadAssetImage = [self](WorkbenchV2Asset target, int grid, QObject* dialogContext) {
            return self.downloadAssetImage(std::move(target), grid, dialogContext);
        };
        // The upload entry stays unset without a configured uploader, which lets the dialog see
        // that none is offered. Filling it regardless would offer an upload that answers nullopt
        // each time.
        if (referenceUploadOffered(*inner))
            sources.uploadReferenceImage = [inner](QString fileName, QByteArray bytes, QString purpose) {
                return uploadReferenceImageOf(inner, std::move(fileName), std::move(bytes), std::move(purpose));
            };
        sources.openImageModelPicker = [self](QObject* dialogContext) {
            runDetached(QStringLiteral("workbench.page.image-model-picker"), self.openImageModelPicker(dialogContext));
        };
        runDetached(QStringLiteral("workbench.page.asset-detail"),
                    openWorkbenchAssetDetail(std::move(sources), QPointer<QObject>(contextOr(*inner, context)), asset));
    };
    callbacks.createAssetAndGenerate = [inner, workspace](WorkbenchAssetKind kind, const QString& name,
                                                          const QString& description,
                                                          const std::optional<QString>& prompt) {
        startWithToast(inner, workspace([kind, name, description, prompt](Ws& w) {
                           return w.createAssetAndGenerate(kind, name, description, prompt);
                       }));
    };
    return callbacks;
}

// Builds the storyboard step's callbacks. Ratio and style go straight to the storyboard projection
// without a command result; generating is the assets step's own closure, so it carries the flag
// that tells which step it was started from.
StoryboardStepActions WorkbenchPageActions::storyboardActions() const {
    const InnerPtr inner = m_inner;
    const AssetsStepActions assets = assetsActions();
    using Sb = WorkbenchStoryboardMember;
    const auto storyboard = [inner](auto call) {
        return memberCommand(inner, &WorkbenchController::storyboardController, std::move(call));
    };
    StoryboardStepActions actions;
    actions.setAspectRatio = [inner](const QString& ratio) {
        const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
        if (controller)
            controller->storyboardProjection()->selectAspectRatio(controller->beginOperation(), ratio);
    };
    actions.applySelectedStyle = [inner](const SelectedStyle& style) {
        const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
        if (controller)
            controller->storyboardProjection()->applySelectedStyle(controller->beginOperation(), style);
    };
    actions.reloadStoryboardData = [inner] {
        const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
        const std::optional<qint64> projectId = controller ? controller->state().projectId : std::nullopt;
        // A project id can only have come from a controller, and a controller from a usable scope,
        // so the scope needs no check of its own here. A draft has no stored storyboards to reload
        // and is skipped.
        if (projectId && *projectId > 0)
            inner->inputs.scope->invalidate(projectStoryboardDataProvider(*projectId));
    };
    actions.generateStoryboards = assets.generateStoryboards;
    actions.cancelQueuedRegeneration = [inner](const QString& key) {
        if (const auto controller = controllerOf(*inner))
            controller->storyboardController()->cancelQueuedRegeneration(key);
    };
    actions.deleteStoryboard = [storyboard](const WorkbenchV2Storyboard& item) {
        // The closure holds a copy of the storyboard, since the view's item may change or vanish
        // while the deletion is running. No toast is asked for.
        startQuietly(QStringLiteral("workbench.page.delete-storyboard"),
                     storyboard([item](Sb& s) { return s.deleteStoryboard(item); })());
    };
    return actions;
}

// Builds the actions of the storyboard dialogs. The presenter is wrapped in two general runners,
// so the dialogs can start commands of their own and have them reported like those of the page.
StoryboardActions WorkbenchPageActions::storyboardDialogActions() const {
    const InnerPtr inner = m_inner;
    const StoryboardStepActions step = storyboardActions();
    StoryboardActions actions;
    actions.runWithResultToast = [inner](std::function<QCoro::Task<CommandResult>()> command) {
        startWithToast(inner, std::move(command));
    };
    actions.run = [inner](std::function<void()> action) { presenterOf(*inner).run(action); };
    // Shares the step's closure, which changes the projection alone. This is not the style
    // picker's way, where selectStyleOf first submits the style id to the project context.
    actions.applySelectedStyle = step.applySelectedStyle;
    actions.deleteStyle = [inner](const QString& styleId) {
        // Reports through the toast, whereas the style picker's deletion answers true or false to
        // a dialog that waits for it.
        startWithToast(inner,
                       memberCommand(inner, &WorkbenchController::styleController,
                                     [styleId](WorkbenchStyleMember& style) { return style.deleteStyle(styleId); }));
    };
    return actions;
}

PreviewStepActions WorkbenchPageActions::previewActions() const {
    const InnerPtr inner = m_inner;
    PreviewStepActions actions;
    actions.reloadPreview = [inner](const QList<WorkbenchV2Storyboard>& storyboards) {
        // The storyboards are captured by value: they are handed to the preview as they were when
        // the reload was asked for.
        startQuietly(QStringLiteral("workbench.page.reload-preview"),
                     memberCommand(inner, &WorkbenchController::previewCommands,
                                   [storyboards](WorkbenchPreviewCommandsMember& preview) {
                                       return preview.reloadCurrentEpisode(storyboards);
                                   })());
    };
    actions.selectPreviewEpisode = [inner](qint64 episodeId) {
        startQuietly(QStringLiteral("workbench.page.select-episode"),
                     guardedCommand([inner, episodeId]() -> QCoro::Task<CommandResult> {
                         const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
                         if (!controller)
                             return []() -> QCoro::Task<CommandResult> { co_return CommandResult::cancelled(); }();
                         return controller->loadPreview(episodeId);
                     }));
    };
    return actions;
}

// Builds the export actions. Choosing an option changes the state through the command executor,
// selecting episodes calls the exporter directly, exports run as commands with a toast, and the
// file saves return their task so that the dialog learns the path.
PreviewExportActions WorkbenchPageActions::exportActions() const {
    const InnerPtr inner = m_inner;
    const WorkbenchPageActions self = *this;
    // Hands a change to the executor as a function from the current state to the next one. The
    // state is supplied when the change runs, so it builds on what the state is then and not on a
    // snapshot held by the view.
    const auto runChange = [inner](WorkbenchMutation change) {
        if (const auto controller = controllerOf(*inner))
            controller->commandExecutor()->run(change);
    };
    PreviewExportActions actions;
    actions.selectExportOption = [runChange](const WorkbenchExportOption& option) {
        runChange([option](const WorkbenchState& state) {
            // The mutation works on a copy and returns it; the state it was given stays untouched.
            // Option and notice travel in one change, so no state shows one without the other.
            WorkbenchState next = state;
            next.selectedExport = option;
            next.notice = QStringLiteral("已选择") + option.name;
            return next;
        });
    };
    // The two selection commands of the project's export controller.
    const auto withExporter = [inner](const std::function<void(WorkbenchExportMember&)>& call) {
        const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
        if (!controller)
            return;
        // These calls run outside guardedCommand and have no result to carry an error. An
        // Exception is therefore logged here and goes no further, so it does not escape into the
        // view that called.
        try {
            call(*controller->exportController());
        } catch (const Exception& error) {
            qWarning().noquote() << "workbench.page.export-selection.error" << error.message();
        }
    };
    actions.selectAllExportEpisodes = [withExporter](bool selected) {
        withExporter([selected](WorkbenchExportMember& exporter) { exporter.setAllEpisodesSelected(selected); });
    };
    actions.selectExportEpisode = [withExporter](int episodeNo, bool selected) {
        withExporter([episodeNo, selected](WorkbenchExportMember& exporter) {
            exporter.setEpisodeSelected(episodeNo, selected);
        });
    };
    actions.exportEpisodes = [inner] {
        // The state's options, with the selection in their flags: the export keeps them as the state's options.
        startWithToast(
            inner, memberCommand(inner, &WorkbenchController::exportController, [](WorkbenchExportMember& exporter) {
                // Nullopt means that no separate submission is given; submitExport below passes
                // one to the same method.
                return exporter.exportEpisodes(std::nullopt);
            }));
    };
    actions.submitExport = [inner](ExportSubmission submission) {
        // Returns the presenter's task, so the export dialog can wait for the outcome, while
        // exportEpisodes above is started and left alone.
        return presenterOf(*inner).runWithResultToast(
            memberCommand(inner, &WorkbenchController::exportController, [submission](WorkbenchExportMember& exporter) {
                return exporter.exportEpisodes(submission);
            }));
    };
    actions.saveExportToFile = [self](QString exportId, QString exportName, QObject* dialogContext) {
        return self.saveExportToFile(std::move(exportId), std::move(exportName), dialogContext);
    };
    actions.saveBytesToFile = [self](QByteArray bytes, QString exportName, QObject* dialogContext) {
        return self.saveBytesToFile(std::move(bytes), std::move(exportName), dialogContext);
    };
    // A list that can't be read arrives as a thrown failure in the returned task, which the caller
    // has to handle; no toast is shown for it here.
    actions.episodeDownloadList = [inner] { return episodeDownloadListOf(inner); };
    actions.saveEpisodeDownloads = [self](QList<EpisodeDownloadEntry> entries, QObject* dialogContext,
                                          std::function<void(EpisodeDownloadProgress)> onProgress,
                                          CancelToken cancellation) {
        // The token and the progress callback are passed through to the download loop, so a cancel
        // from the dialog takes effect both between two episodes and inside a running transfer.
        return self.saveEpisodeDownloads(std::move(entries), dialogContext, std::move(onProgress),
                                         std::move(cancellation));
    };
    return actions;
}

} // namespace mz
