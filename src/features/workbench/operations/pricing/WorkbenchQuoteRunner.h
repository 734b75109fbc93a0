#pragma once

#include "features/workbench/operations/model/PricingOperationSession.h"
#include "features/workbench/operations/pricing/PricingAuthorization.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteKeys.h"

#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/commit/WorkbenchOperation.h"
#include "features/workbench/core/model/WorkbenchState.h"

#include <QList>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <variant>

namespace mz {

class Clock;
class Scope;
class WorkbenchController;

// The operation kind a priced request names, read from its task, type and payload (none when it is another kind).
std::optional<ScriptGenerationQuoteKey> scriptGenerationOperation(const PricingOperationRequest& request,
                                                                  const WorkbenchState& state);
std::optional<ShotVideoQuoteKey> storyboardVideoOperation(const PricingOperationRequest& request);
std::optional<StoryboardGenerationQuoteKey> storyboardGenerationOperation(const PricingOperationRequest& request);
// ArgumentError when the payload's "slotType" is present and not a text.
std::optional<AssetImageQuoteKey> assetGenerationOperation(const PricingOperationRequest& request);

// True only for a project, input version and context version of at least 1, no busy script file, and a
// non-blank idea or an upload file.
bool canQuoteScriptGeneration(const QString& ideaText, std::optional<qint64> inputVersion,
                              std::optional<qint64> contextVersion, std::optional<qint64> projectId,
                              bool scriptFileBusy, std::optional<qint64> uploadFileId);

// A quote provider's state as a screen or a command reads it.
struct QuoteProviderState {
    std::optional<PricingOperationSession> session;
    bool loading = false;
    bool failed = false;
};

struct QuoteBadgeState {
    std::optional<QString> pointsText;
    bool loading = false;
    bool enough = false;
    bool failed = false;
    bool insufficient = false;
    bool operator==(const QuoteBadgeState&) const = default;
};
QuoteBadgeState quoteBadgeState(const QuoteProviderState& state);
QString quoteBadgeLabel(const QString& label, const QuoteProviderState& state);
bool quoteAllowsAction(const QuoteProviderState& state);
// Whether a press of an action whose label shows its price may spend now: only with a quote, whose points (or
// shortfall) the label shows. While the quote loads the press waits; after a failed fetch it asks for the quote again.
bool quoteShownForPress(const QuoteProviderState& state);

// Pricing as a command: the operation's status before and after the confirmation wins over it; a confirmation
// message goes into the state's notice; an authorization is applied, a fetch failure failed (reason unknown),
// anything else blocked (reason validation).
QCoro::Task<WorkbenchCommandResult<PricingOperationAuthorization>>
confirmAsCommand(WorkbenchOperation operation, std::optional<PricingOperationSession> held, TimePoint now,
                 PricingSessionFetch fetch, PricingFreshnessPolicy policy = PricingFreshnessPolicy());

// Fetches, reads and invalidates the quotes of one controller's operations, routed to the provider of each
// operation kind.
// True for as long as the scope's values live: code that outlives a wait checks it before it reads the scope again.
std::shared_ptr<const bool> workbenchScopeLifetime(Scope& scope);

// The points a storyboard generation's confirmation names: the held quote's, else fetched (a failed fetch is asked
// for once more); empty when no price can be had or the scope went during the wait.
QCoro::Task<QString> storyboardGenerationPoints(Scope& scope, StoryboardGenerationQuoteKey key);
// The same for an asset image generation's confirmation.
QCoro::Task<QString> assetGenerationPoints(Scope& scope, AssetImageQuoteKey key);

class WorkbenchQuoteRunner {
public:
    WorkbenchQuoteRunner(WorkbenchController* controller, Scope& scope, const Clock& clock,
                         PricingFreshnessPolicy policy = PricingFreshnessPolicy());

    QuoteProviderState quoteFor(const PricingOperationRequest& request) const;
    // A fresh session: a loading script quote is joined, every other provider is invalidated and awaited.
    QCoro::Task<PricingOperationSession> fetch(PricingOperationRequest request) const;
    void invalidate(const PricingOperationRequest& request) const;
    // Lets the held quote of a run that reached the service go: its session is never handed out again (not even
    // while the provider fetches the next one), and the provider is invalidated.
    void dropQuote(const PricingOperationRequest& request) const;
    void invalidateScriptQuote(std::optional<qint64> projectId) const;
    QCoro::Task<> refreshBalance() const;
    // The asset's single-image quote (slot "main"); nothing for a missing project or one below 1.
    void invalidateAssetQuote(const WorkbenchV2Asset& asset, std::optional<qint64> projectId) const;

    // Confirms the price of the request under the operation: the given session (else the provider's) while it is
    // fresh, otherwise a freshly fetched one; the confirmation's message goes into the notice.
    QCoro::Task<WorkbenchCommandResult<PricingOperationAuthorization>>
    confirm(PricingOperationRequest request, std::optional<PricingOperationSession> held,
            WorkbenchOperation operation) const;
    // The authorization for the request, or none (the result went to the notice or was stale).
    QCoro::Task<std::optional<PricingOperationAuthorization>>
    refresh(PricingOperationRequest request, std::optional<WorkbenchOperation> operation = std::nullopt) const;
    // After a task ended: the balance (failures ignored), then each request's quote.
    QCoro::Task<> refreshAfterTask(QList<PricingOperationRequest> requests = QList<PricingOperationRequest>()) const;

private:
    QuoteProviderState providerStateFor(const PricingOperationRequest& request) const;
    struct ExportRoute {
        PricingOperationRequest request;
    };
    using Route = std::variant<ExportRoute, ScriptGenerationQuoteKey, ShotVideoQuoteKey, StoryboardGenerationQuoteKey,
                               AssetImageQuoteKey, PricingOperationRequest>;
    Route route(const PricingOperationRequest& request) const;
    WorkbenchState stateNow() const;

    QPointer<WorkbenchController> m_controller;
    Scope* m_scope;
    // The scope may go while a refresh waits: nothing touches it after a wait once this reads false.
    std::shared_ptr<const bool> m_scopeAlive;
    const Clock* m_clock;
    // The idempotency keys of dropped quotes.
    std::shared_ptr<QSet<QString>> m_dropped = std::make_shared<QSet<QString>>();
    PricingFreshnessPolicy m_policy;
};

} // namespace mz
