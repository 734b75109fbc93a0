/*
 * Binds the session code to a scope and hands it out as an entry opener, shell hooks and the draft
 * promotion. The opener and the promotion keep a raw pointer to the scope and read their providers
 * on each call, so they follow a changed user or a rebuilt controller, and the scope must outlive
 * them.
 */
#include "features/workbench/core/api/WorkbenchSessionComposition.h"

#include "features/workbench/core/api/WorkbenchPromoteDraftSession.h"
#include "features/workbench/core/session/ControllerSessionOpener.h"
#include "features/workbench/core/session/SessionWorkbenchShellHooks.h"
#include "features/workbench/core/session/WorkbenchEntry.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"

namespace mz {

namespace {
QCoro::Task<> promoteForSignedInUser(Scope* scope, qint64 projectId, qint64 contentVersion) {
    const std::optional<QString> signedIn = scope->read(workbenchUserIdProvider);
    const QString userId = signedIn ? signedIn->trimmed() : QString();
    // Without a signed-in user, or with a blank id, the promotion ends quietly and does not reach
    // the controller.
    if (userId.isEmpty())
        co_return;
    const auto controller = scope->read(workbenchSessionControllerProvider);
    auto promote = controller->promoteDraft(userId, projectId, contentVersion);
    const WorkbenchOpenOutcome outcome = co_await std::move(promote);
    // A failed or draft-fallback outcome that carries a failure is raised to whoever awaits the
    // promotion. A superseded one ends without an error.
    if ((outcome.isFailed() || outcome.isDraftFallback()) && outcome.failure())
        outcome.failure()->raise();
}
} // namespace

WorkbenchEntryOpener composeWorkbenchEntryOpener(Scope& scope) {
    Scope* root = &scope;
    return [root](QObject* context, QString fallbackTitle, qint64 projectId, int step, bool replace) {
        return openProjectFromEntry(*root, root->read(workbenchSessionOpenerProvider), context,
                                    std::move(fallbackTitle), projectId, step, replace);
    };
}

std::shared_ptr<WorkbenchShellHooks> composeWorkbenchShellHooks(Scope& scope) {
    return std::make_shared<SessionWorkbenchShellHooks>(scope);
}

const Provider<PromoteDraftSession> promoteDraftSessionProvider{
    "promoteDraftSessionProvider", [](Ref& ref) {
        Scope* scope = &ref.scope();
        return PromoteDraftSession([scope](qint64 projectId, qint64 contentVersion) {
            return promoteForSignedInUser(scope, projectId, contentVersion);
        });
    }};

} // namespace mz
