#pragma once

#include "features/workbench/operations/model/PricingOperationSession.h"
#include "features/workbench/operations/model/WorkbenchV2QuoteRequest.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteKeys.h"

#include "core/scope/Scope.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mz {

// The reads a quote needs from the project, the script step, the storyboard step and the export feature. A default
// constructed value fails each with UnavailableFailure; the provider fills the project's and the copy's reads from
// the workbench APIs, and the page adds the storyboard's and the export's.
struct WorkbenchQuoteSources {
    WorkbenchQuoteSources();
    // The project's current script copy id (none when it has none).
    std::function<QCoro::Task<std::optional<qint64>>(qint64 projectId)> currentScriptCopyId;
    // The script version of a script copy.
    std::function<QCoro::Task<qint64>(qint64 projectId, qint64 scriptCopyId)> scriptVersion;
    // A shot's content version, prompt version and resolved reference images hash, from the storyboard detail.
    struct ShotVersions {
        qint64 contentVersion = 0;
        qint64 promptVersion = 0;
        QString resolvedReferenceImagesHash;
    };
    std::function<QCoro::Task<ShotVersions>(qint64 projectId, qint64 scriptCopyId, qint64 storyboardId)> shotVersions;
    // The export's session, and the invalidation of its quote providers.
    std::function<QCoro::Task<PricingOperationSession>(PricingOperationRequest request)> exportSession;
    std::function<void(const PricingOperationRequest& request)> invalidateExportQuotes;
};
extern const Provider<std::shared_ptr<const WorkbenchQuoteSources>> workbenchQuoteSourcesProvider;
// The sources with the project's current copy (the project read) and a copy's script version (the copy detail) read
// from the workbench APIs of the scope; what an override adds starts from these.
WorkbenchQuoteSources projectQuoteSources(Ref& ref);

// The app-wide pricing revision: raising it refetches every live quote.
class PricingRevisionCounter : public QObject {
    Q_OBJECT
public:
    int state() const { return m_revision; }
    void raise() {
        ++m_revision;
        emit changed();
    }
signals:
    void changed();

private:
    int m_revision = 0;
};
extern const Provider<std::shared_ptr<PricingRevisionCounter>> pricingRevisionCounterProvider;
extern const Provider<int> pricingRevisionProvider;

// The freshness margin of quotes and of the script quote's keep-alive (30 s).
extern const Provider<PricingFreshnessPolicy> pricingFreshnessPolicyProvider;

// The scopes each provider prices (members in the documented order).
Json scriptGenerationScope(const ScriptGenerationQuoteKey& key);
Json assetImageScope(const AssetImageQuoteKey& key, const ResolvedScriptCopy& copy);
WorkbenchV2PricingTaskKey assetImagePricingKey(const AssetImageQuoteKey& key);
Json storyboardGenerationScope(const StoryboardGenerationQuoteKey& key);
Json shotVideoScope(const ShotVideoQuoteKey& key);

// Released when nothing listens, but kept alive after a successful fetch until the margin before its expiry.
extern const ProviderFamily<AsyncValue<PricingOperationSession>, ScriptGenerationQuoteKey>
    scriptGenerationQuoteProvider;
// Kept per key until invalidated or the pricing revision changes.
extern const ProviderFamily<AsyncValue<PricingOperationSession>, AssetImageQuoteKey> assetGenerationQuoteProvider;
extern const ProviderFamily<AsyncValue<PricingOperationSession>, StoryboardGenerationQuoteKey>
    storyboardGenerationQuoteProvider;
// Released when nothing listens: a draft typed on leaves the quotes of its earlier texts behind.
extern const ProviderFamily<AsyncValue<PricingOperationSession>, ShotVideoQuoteKey> storyboardVideoQuoteProvider;
// Released when nothing listens.
extern const ProviderFamily<AsyncValue<ResolvedScriptCopy>, ScriptCopyQuoteKey> quoteScriptCopyProvider;
// Always fails: UnavailableFailure "Legacy pricing endpoint removed; use V2 pricing quote".
extern const ProviderFamily<AsyncValue<PricingOperationSession>, PricingOperationRequest> legacyPricingProvider;

size_t qHash(const PricingOperationRequest& request, size_t seed = 0);

} // namespace mz
