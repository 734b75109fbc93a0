#include "features/workbench/script/api/ScriptHomeEntries.h"

#include "ScriptFileController.h"
#include "ScriptFileEntry.h"

#include "core/result/Exceptions.h"
#include "core/routing/AppNavigator.h"
#include "design/AppToastQueue.h"
#include "features/account/api/AvatarPicker.h"
#include "features/workbench/core/api/PendingProjectUpload.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/controller/WorkbenchHydrationComposition.h"
#include "features/workbench/core/session/WorkbenchEntry.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"
#include "features/workbench/script/data/ScriptFilesApi.h"
#include "features/workbench/script/ui/ScriptFileDialog.h"
#include "features/workbench/script/ui/ScriptFilePicker.h"

#include <QPointer>

namespace mz {

namespace {

const QString importFailedMessage = QStringLiteral("剧本导入失败，请稍后重试");
const QString draftFallbackSuffix = QStringLiteral("，已为你开启新的创作草稿");

// The home screen that asked; it stays mounted for as long as it exists (a null one never was).
struct HomePage {
    QPointer<QObject> object;
    bool mounted() const { return !object.isNull(); }
};

// What the flows show and where they go, read before their first wait.
struct Presentation {
    std::shared_ptr<AppNavigator> navigator;
    AppToastPresenter toast;
};

Presentation presentationOf(Scope& scope) {
    return Presentation{scope.read(appNavigatorProvider), scope.read(appToastPresenterProvider)};
}

void showToast(const Presentation& show, const HomePage& page, AppFeedbackTone tone, const QString& message) {
    if (show.toast)
        show.toast(page.object.data(), AppToastMessage{tone, message});
}

// A new draft session starts from an empty draft: the draft's controller (with the texts typed into it) outlives
// the session that left it, and holds the project its draft became after a promotion, so it is built afresh; its
// new hydration starts from the new session's empty local draft.
void freshDraftController(Scope& scope) {
    scope.invalidate(workbenchControllerProvider(0));
}

bool startedADraft(const WorkbenchOpenOutcome& outcome) {
    return outcome.isOpened() || outcome.isDraftFallback();
}

QCoro::Task<> startCreation(Scope* scope, HomePage page) {
    const QString userId = requireWorkbenchUser(*scope);
    const Presentation show = presentationOf(*scope);
    const std::shared_ptr<WorkbenchSessionController> sessions = scope->read(workbenchSessionControllerProvider);
    auto starting = sessions->startNewDraft(userId);
    const WorkbenchOpenOutcome outcome = co_await std::move(starting);
    if (!page.mounted() || !show.navigator || scope->isDisposed())
        co_return;
    if (startedADraft(outcome))
        freshDraftController(*scope);
    handleWorkbenchEntryResult(*show.navigator, show.toast, page.object.data(), outcome, true);
}

// A file that could never be uploaded is refused before anything else happens.
bool acceptableScriptFile(const PickedScriptFile& file) {
    try {
        ScriptFilesApi::checkScriptFile(file.fileName, file.content);
    } catch (const ArgumentError&) {
        return false;
    }
    return true;
}

// The draft's controller is built (its hydration settled) before it creates anything; a failed build creates
// nothing, and a creation the service refused (or that failed on the way) is no project.
QCoro::Task<std::optional<qint64>> createProjectFromDraft(Scope* scope, PickedScriptFile file) {
    const SharedFuture<WorkbenchHydrated> ready = scope->read(workbenchControllerHydrationProvider(0)).future;
    bool built = true;
    try {
        co_await ready;
    } catch (...) {
        built = false;
    }
    if (!built || scope->isDisposed())
        co_return std::nullopt;
    const std::shared_ptr<WorkbenchController> draft = readWorkbenchController(*scope, std::nullopt);
    std::optional<qint64> projectId;
    try {
        auto creating = createProjectForImportedFile(draft->projectCommands(), file.fileName, file.content);
        const WorkbenchCommandResult<qint64> created = co_await std::move(creating);
        if (created.isApplied())
            projectId = created.value;
    } catch (...) {
        projectId.reset();
    }
    if (!projectId || scope->isDisposed())
        co_return std::nullopt;
    scope->read(pendingProjectUploadsProvider)->put(*projectId, PendingProjectUpload{file.fileName, file.content});
    co_return projectId;
}

QCoro::Task<> importFile(Scope* scope, HomePage page, QPointer<QObject> dialogContext) {
    const Presentation show = presentationOf(*scope);
    const std::shared_ptr<AvatarFilePicker> dialog = scope->read(scriptFileDialogProvider);
    std::optional<PickedScriptFile> file;
    bool unavailable = false;
    try {
        auto picking = pickScriptFile(dialog, dialogContext.data());
        file = co_await std::move(picking);
    } catch (const AvatarPickerUnavailable&) {
        unavailable = true;
    }
    if (!page.mounted() || scope->isDisposed())
        co_return;
    if (unavailable) {
        showToast(show, page, AppFeedbackTone::error, ScriptFilePicker::unavailableMessage);
        co_return;
    }
    if (!file)
        co_return;
    if (!acceptableScriptFile(*file)) {
        showToast(show, page, AppFeedbackTone::error, ScriptFileController::invalidFileMessage);
        co_return;
    }

    const QString userId = requireWorkbenchUser(*scope);
    const std::shared_ptr<WorkbenchSessionController> sessions = scope->read(workbenchSessionControllerProvider);
    auto starting = sessions->startNewDraft(userId);
    const WorkbenchOpenOutcome outcome = co_await std::move(starting);
    if (!page.mounted() || scope->isDisposed())
        co_return;
    switch (outcome.variant()) {
    case WorkbenchOpenOutcome::Variant::opened:
        break;
    case WorkbenchOpenOutcome::Variant::draftFallback:
        showToast(show, page, AppFeedbackTone::warning, outcome.failure()->userMessage() + draftFallbackSuffix);
        break;
    case WorkbenchOpenOutcome::Variant::failed:
        showToast(show, page, AppFeedbackTone::error, outcome.failure()->userMessage());
        co_return;
    case WorkbenchOpenOutcome::Variant::superseded:
        co_return;
    }
    freshDraftController(*scope);

    auto creating = createProjectFromDraft(scope, *file);
    const std::optional<qint64> projectId = co_await std::move(creating);
    if (!page.mounted()) {
        // Nobody opens that project now: its file must not be uploaded when it is opened some other day.
        if (projectId && !scope->isDisposed())
            scope->read(pendingProjectUploadsProvider)->take(*projectId);
        co_return;
    }
    if (!projectId) {
        showToast(show, page, AppFeedbackTone::error, importFailedMessage);
        co_return;
    }
    if (show.navigator)
        openWorkbenchProject(*show.navigator, projectId, true);
}

} // namespace

QCoro::Task<> startCreationFromHome(Scope& scope, QObject* page) {
    return startCreation(&scope, HomePage{page});
}

QCoro::Task<> importScriptFileFromHome(Scope& scope, QObject* page, QObject* dialogContext) {
    return importFile(&scope, HomePage{page}, dialogContext);
}

} // namespace mz
