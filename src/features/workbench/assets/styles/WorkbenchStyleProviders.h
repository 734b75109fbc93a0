#pragma once

#include "WorkbenchStyleApi.h"
#include "WorkbenchStyleRecords.h"

#include "core/async/SharedFuture.h"
#include "core/result/AppFailure.h"
#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class IdSource;
class PaidSubmission;
class UserTaskKeeper;
class WorkbenchTaskObserver;

// What the custom-style form asks the create function for.
struct WorkbenchStyleCreateArgs {
    WorkbenchStyleCreateArgs() {}
    QString name;
    QString prompt;
    bool generateReferenceImage = false;
    std::optional<qint64> imageModelId;
    std::optional<QString> referenceImageUrl;
};

// Null when the service side is not available.
using CreateWorkbenchStyleFunction = std::function<QCoro::Task<WorkbenchStyleCreation>(WorkbenchStyleCreateArgs)>;
// Completes once the service confirmed the deletion; null when not available.
using DeleteWorkbenchStyleFunction = std::function<QCoro::Task<>(qint64 styleId)>;

namespace styleCreationMessages {
inline const QString referenceUnavailable = QStringLiteral("参考图生成暂不可用");
inline const QString insufficientCredits = QStringLiteral("积分不足");
inline const QString unfinishedPrefix =
    QStringLiteral("Mobile workbench style reference generation did not finish successfully: ");
inline const QString stoppedPrefix = QStringLiteral("Mobile workbench style reference observation stopped: ");
} // namespace styleCreationMessages

// A style was created but its reference image task did not succeed (the style exists on the service): the task
// failed (its own words, when it said any), or its end could not be read and it may still be running.
class StyleReferenceUnfinishedFailure : public UnavailableFailure {
public:
    StyleReferenceUnfinishedFailure(QString message, WorkbenchStyleCreation creation, bool stillRunning,
                                    std::optional<QString> taskMessage = std::nullopt)
        : UnavailableFailure(std::move(message)), m_creation(std::move(creation)), m_stillRunning(stillRunning),
          m_taskMessage(std::move(taskMessage)) {}
    qint64 styleId() const { return m_creation.style.styleId; }
    const WorkbenchStyleCreation& creation() const { return m_creation; }
    bool stillRunning() const { return m_stillRunning; }
    const std::optional<QString>& taskMessage() const { return m_taskMessage; }

private:
    WorkbenchStyleCreation m_creation;
    bool m_stillRunning = false;
    std::optional<QString> m_taskMessage;
};

// Creates a custom style: with a generated reference image it quotes it under a fresh client mutation id (which
// the creation sends too), refuses an unsubmittable quote as a WorkbenchBusinessFailure ("formal_quote_required"
// when the points are enough, else "insufficient_credits"), creates the style and waits for its reference task; a task
// that ends other than success, or an observation that stops, is a StyleReferenceUnfinishedFailure. The creation takes
// the shared paid road under a key of the form's content: an answer lost after the service may have created the style
// is asked for again with the same mutation id and token, also by the next press of the same form, so that a retry
// never buys a second style and reference; `paid` may be null (one attempt, nothing held). The reference task is
// kept in `keeper` (may be null) from its acceptance until its end is seen, so that the next start follows it.
QCoro::Task<WorkbenchStyleCreation> createStyleWithReference(std::shared_ptr<const WorkbenchStyleApi> api,
                                                             std::shared_ptr<const WorkbenchTaskObserver> observer,
                                                             IdSource* ids, WorkbenchStyleCreateArgs args,
                                                             std::shared_ptr<PaidSubmission> paid = nullptr,
                                                             std::shared_ptr<UserTaskKeeper> keeper = nullptr);

// The catalog, loaded once and shared until invalidated (a failure stays its error until then).
extern const Provider<SharedFuture<WorkbenchStyleCatalog>> workbenchStylesProvider;
// buildStyleGallerySections of the catalog; follows workbenchStylesProvider.
extern const Provider<SharedFuture<QList<StyleCategory>>> styleGallerySectionsProvider;
// An observer over the signed-in identity's task supervisor, or null without one.
extern const Provider<std::shared_ptr<const WorkbenchTaskObserver>> styleTaskObserverProvider;
// createStyleWithReference over the scope's API and observer; without an observer it fails before any request.
extern const Provider<CreateWorkbenchStyleFunction> createWorkbenchStyleProvider;
extern const Provider<DeleteWorkbenchStyleFunction> deleteWorkbenchStyleProvider;

// Drops the catalog and the gallery sections of `scope`, so that the next read loads them again (not before).
void invalidateWorkbenchStyles(Scope& scope);

// The reference tasks of the user's custom styles (subject: the style's id), kept from their acceptance until their
// end is seen; one per signed-in user, over the root key-value store.
extern const Provider<std::shared_ptr<UserTaskKeeper>> styleReferenceTaskKeeperProvider;
// The storage key of a user's kept reference tasks.
QString styleReferenceTaskKeeperKey(const QString& userId);
// Follows the signed-in user's kept reference tasks (the app calls it at start-up and after a sign-in): a task that
// ended lets go and reloads the catalog (the style shows its generated image, or that it failed); one whose end was
// not seen stays for the next start.
void recoverStyleReferenceTasks(Scope& scope);

} // namespace mz
