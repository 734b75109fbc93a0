/*
 * Builds the price quotes of the workbench as async providers, one family per kind of operation. A
 * builder copies its key, reads the quote API and a new idempotency key from the scope, turns the
 * key into a JSON scope and passes both to fetchSession, which answers with a pricing session.
 * Asset and shot quotes first fill in versions their key lacks, through WorkbenchQuoteSources. The
 * V2 builders watch pricingRevisionProvider, so one raise of the shared counter rebuilds them
 * together. The scope functions are plain mappings without I/O, and their branches have to agree
 * with the pricing task key sent beside them.
 */
#include "WorkbenchQuoteProviders.h"

#include "features/workbench/operations/model/CanonicalJson.h"
#include "features/workbench/operations/pricing/WorkbenchV2QuoteApi.h"

#include "core/async/Clock.h"
#include "core/async/TimerSource.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "core/scope/FollowState.h"
#include "core/scope/PlatformProviders.h"
#include "features/workbench/core/copy/ScriptCopiesApi.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/project/WorkbenchV2ProjectApi.h"

#include <QHashFunctions>

namespace mz {

namespace {

// An absent value becomes an explicit JSON null, so the member stays in the scope; 0 stays 0 and
// is not treated as absent.
Json optionalJson(const std::optional<qint64>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// Marked noreturn so that callers can use it as a guard and dereference what they checked right
// after it.
[[noreturn]] void unavailable(const char* what) {
    throw UnavailableFailure(QStringLiteral("%1 is not available in this build").arg(QLatin1String(what)));
}

// The wire names differ from the enum names in one place: character is sent as "person". A value
// outside the enumerators gives an empty string.
QString kindText(WorkbenchAssetKind kind) {
    switch (kind) {
    case WorkbenchAssetKind::scene:
        return QStringLiteral("scene");
    case WorkbenchAssetKind::character:
        return QStringLiteral("person");
    case WorkbenchAssetKind::prop:
        return QStringLiteral("prop");
    }
    return {};
}

// Prices `scope` under `key` with a fresh idempotency key and turns the quote into a session. Everything the fetch
// needs is read before the first wait.
QCoro::Task<PricingOperationSession> fetchSession(std::shared_ptr<WorkbenchV2QuoteApi> api, QString idempotencyKey,
                                                  WorkbenchV2PricingTaskKey key, qint64 projectId, Json scope,
                                                  CancelToken token) {
    // The request lives in the coroutine frame because it is needed on both sides of the wait:
    // once to fetch, and again so that toSession can tie the quote to what was asked.
    WorkbenchV2QuoteRequest request(idempotencyKey, key, projectId, scope);
    WorkbenchV2Quote quote = co_await api->fetchQuote(request, token);
    co_return quote.toSession(request);
}

// Fetches a script quote and then decides how long the provider may outlive its listeners. The
// keep-alive link is taken before the fetch and closed on one of three paths: the fetch throws,
// the quote is already inside the freshness margin, or the timer fires at the margin. Ref is used
// only before the wait; afterwards the builder works with its own locals.
QCoro::Task<PricingOperationSession> buildScriptQuote(Ref& ref, const ScriptGenerationQuoteKey& keyArgument) {
    // The argument is a reference and this body continues after suspending, so the key is copied
    // into the frame first. The other builders do the same.
    const ScriptGenerationQuoteKey key = keyArgument;
    // The value is not used; watching it is what makes a raised revision rebuild this quote.
    ref.watch(pricingRevisionProvider);
    auto link = std::make_shared<KeepAliveLink>(ref.keepAlive());
    const CancelToken token = CancelToken::create();
    auto timer = std::make_shared<ScopedTimer>(*ref.read(timerSourceProvider));
    // The timer and the token are captured by value, so the callback can still reach them whenever
    // disposal comes. It stops a pending release and cancels a fetch that is still running, since
    // nobody will read its result.
    ref.onDispose([timer, token]() {
        timer->stop();
        token.cancel(QStringLiteral("Script quote is no longer current"));
    });
    std::shared_ptr<WorkbenchV2QuoteApi> api = ref.read(workbenchV2QuoteApiProvider);
    const QString idempotencyKey = ref.read(idempotencyKeyFactoryProvider)();
    const Clock* clock = ref.read(clockProvider);
    const std::chrono::microseconds margin = ref.read(pricingFreshnessPolicyProvider).margin;
    const Json scope = scriptGenerationScope(key);
    std::optional<PricingOperationSession> session;
    try {
        session.emplace(co_await fetchSession(api, idempotencyKey, WorkbenchV2PricingTaskKey::scriptGeneration,
                                              key.projectId, scope, token));
    } catch (...) {
        // A failed fetch must not stay pinned: without this the link would hold the error although
        // nothing listens any more. The rethrow passes the failure on to the provider's value.
        link->close();
        throw;
    }
    // Time left until the margin before expiry. With a margin of 30 s, a quote that expires 5 min
    // from now leaves 4 min 30 s.
    const auto remaining = (session->expiresAt() - margin) - clock->now();
    // A quote that arrives with no more than the margin left is still returned, but it is not kept
    // alive beyond its listeners.
    if (remaining <= std::chrono::microseconds(0)) {
        link->close();
    } else {
        // Rounded up to whole milliseconds, so the release never comes before the margin is
        // reached: 1500 microseconds become 2 ms, where truncation would give 1 ms.
        timer->start(std::chrono::ceil<std::chrono::milliseconds>(remaining), [link]() { link->close(); });
    }
    co_return *session;
}

// Resolves a script copy and its version in up to two reads, one after the other because the
// second needs the id from the first. A copy id in the key skips the project read. An id below 1,
// whether from the key or from the project, ends in StateError before any version is read.
QCoro::Task<ResolvedScriptCopy> buildScriptCopy(Ref& ref, const ScriptCopyQuoteKey& keyArgument) {
    const ScriptCopyQuoteKey key = keyArgument;
    // The local shared pointer keeps the source functions alive across both waits. Since this is a
    // watch, replaced sources resolve the copy again.
    std::shared_ptr<const WorkbenchQuoteSources> sources = ref.watch(workbenchQuoteSourcesProvider);
    std::optional<qint64> copyId = key.scriptCopyId;
    if (!copyId)
        copyId = co_await sources->currentScriptCopyId(key.projectId);
    if (!copyId || *copyId < 1)
        throw StateError(QStringLiteral("当前项目没有可报价的剧本副本"));
    const qint64 version = co_await sources->scriptVersion(key.projectId, *copyId);
    co_return ResolvedScriptCopy{*copyId, version};
}

// Prices an asset image operation. The key may lack the script copy or its version, in which case
// quoteScriptCopyProvider supplies both before the scope is built.
QCoro::Task<PricingOperationSession> buildAssetQuote(Ref& ref, const AssetImageQuoteKey& keyArgument) {
    const AssetImageQuoteKey key = keyArgument;
    ref.watch(pricingRevisionProvider);
    std::shared_ptr<WorkbenchV2QuoteApi> api = ref.read(workbenchV2QuoteApiProvider);
    const QString idempotencyKey = ref.read(idempotencyKeyFactoryProvider)();
    // Missing parts become 0, which the check below treats like any other value under 1. A key
    // with copy 12 and version 3 goes straight to the fetch; copy 12 without a version becomes
    // {12, 0} and is resolved.
    ResolvedScriptCopy copy{key.scriptCopyId.value_or(0), key.scriptVersion.value_or(0)};
    if (copy.scriptCopyId < 1 || copy.scriptVersion < 1) {
        // The key's copy id is passed on as it was given: with copy 12 only the version is looked
        // up, and without an id the project's current copy is used. The future is held in a local,
        // so the wait does not go back to ref.
        SharedFuture<ResolvedScriptCopy> resolving =
            ref.read(quoteScriptCopyProvider(ScriptCopyQuoteKey{key.projectId, key.scriptCopyId})).future;
        // The pair is replaced as a whole, so id and version come from the same lookup even when
        // the key had one of them.
        copy = co_await resolving;
    }
    const Json scope = assetImageScope(key, copy);
    // The task key and the scope are both derived from the same key; assetImagePricingKey and
    // assetImageScope must choose matching branches.
    co_return co_await fetchSession(api, idempotencyKey, assetImagePricingKey(key), key.projectId, scope,
                                    CancelToken());
}

// The key already carries everything the scope needs, so no source is read and the fetch is the
// only wait.
QCoro::Task<PricingOperationSession> buildStoryboardQuote(Ref& ref, const StoryboardGenerationQuoteKey& keyArgument) {
    const StoryboardGenerationQuoteKey key = keyArgument;
    ref.watch(pricingRevisionProvider);
    std::shared_ptr<WorkbenchV2QuoteApi> api = ref.read(workbenchV2QuoteApiProvider);
    const QString idempotencyKey = ref.read(idempotencyKeyFactoryProvider)();
    const Json scope = storyboardGenerationScope(key);
    co_return co_await fetchSession(api, idempotencyKey, WorkbenchV2PricingTaskKey::storyboardGeneration, key.projectId,
                                    scope, CancelToken());
}

// Prices the video of one shot. A key with its versions and hash filled in is priced as it is;
// otherwise the storyboard source is asked once, and a snapshot that is still incomplete fails
// with FormatException instead of being sent.
QCoro::Task<PricingOperationSession> buildShotVideoQuote(Ref& ref, const ShotVideoQuoteKey& keyArgument) {
    // Not const, unlike in the other builders, because the versions read below are written back
    // into this copy.
    ShotVideoQuoteKey key = keyArgument;
    ref.watch(pricingRevisionProvider);
    std::shared_ptr<WorkbenchV2QuoteApi> api = ref.read(workbenchV2QuoteApiProvider);
    // Read and not watched: a change of the sources alone does not refetch the quote.
    std::shared_ptr<const WorkbenchQuoteSources> sources = ref.read(workbenchQuoteSourcesProvider);
    const QString idempotencyKey = ref.read(idempotencyKeyFactoryProvider)();
    // Versions count from 1 and the hash has to be exactly 64 characters long; only its length is
    // checked, not its characters.
    const auto incomplete = [](const ShotVideoQuoteKey& k) {
        return k.contentVersion < 1 || k.promptVersion < 1 || k.resolvedReferenceImagesHash.size() != 64;
    };
    if (incomplete(key)) {
        const WorkbenchQuoteSources::ShotVersions versions =
            co_await sources->shotVersions(key.projectId, key.scriptCopyId, key.storyboardId);
        // The three values are overwritten together so that they describe one snapshot. With
        // content version 4 and prompt version 0 in the key, the 4 is dropped too and both come
        // from the source.
        key.contentVersion = versions.contentVersion;
        key.promptVersion = versions.promptVersion;
        key.resolvedReferenceImagesHash = versions.resolvedReferenceImagesHash;
    }
    if (incomplete(key))
        throw FormatException(QStringLiteral("Storyboard video quote snapshot is incomplete"));
    const Json scope = shotVideoScope(key);
    co_return co_await fetchSession(api, idempotencyKey, WorkbenchV2PricingTaskKey::storyboardVideo, key.projectId,
                                    scope, CancelToken());
}

// The API pointer is a by-value parameter, so the coroutine frame owns it while the request runs.
// A null API fails with UnavailableFailure, and a project without a current copy gives an empty
// optional, which buildScriptCopy turns into its own error.
QCoro::Task<std::optional<qint64>> quoteSourcesCurrentCopy(std::shared_ptr<WorkbenchV2ProjectApi> projects,
                                                           qint64 projectId) {
    if (!projects)
        unavailable("The project");
    QCoro::Task<WorkbenchV2Project> fetching = projects->fetchProject(projectId);
    const WorkbenchV2Project project = co_await std::move(fetching);
    co_return project.currentScriptCopyId;
}

// Counterpart of quoteSourcesCurrentCopy for the version: the copy detail is fetched in full and
// only its script version is passed on.
QCoro::Task<qint64> quoteSourcesScriptVersion(std::shared_ptr<ScriptCopiesApi> copies, qint64 projectId,
                                              qint64 scriptCopyId) {
    if (!copies)
        unavailable("The script copy detail");
    QCoro::Task<WorkbenchV2ScriptCopyDetail> reading = copies->fetchCopyDetail(projectId, scriptCopyId);
    const WorkbenchV2ScriptCopyDetail detail = co_await std::move(reading);
    co_return detail.scriptCopy.scriptVersion;
}

// The optional is never filled, so the throw is always taken. The co_return behind it makes the
// function a coroutine, which delivers the failure through the task like that of any other
// builder, and it needs no session to be made up.
QCoro::Task<PricingOperationSession> buildLegacyQuote(Ref&, const PricingOperationRequest&) {
    std::optional<PricingOperationSession> none;
    if (!none)
        throw UnavailableFailure(QStringLiteral("Legacy pricing endpoint removed; use V2 pricing quote"));
    co_return *none;
}

} // namespace

// Gives each read a default that can be called, so users need not test for an empty std::function.
// The co_return after each throw turns the lambda into a coroutine: the failure then reaches the
// caller on awaiting the task, not out of the call itself. These lambdas capture nothing, so their
// frames do not depend on the function object.
WorkbenchQuoteSources::WorkbenchQuoteSources() {
    currentScriptCopyId = [](qint64) -> QCoro::Task<std::optional<qint64>> {
        unavailable("The project");
        co_return std::nullopt;
    };
    scriptVersion = [](qint64, qint64) -> QCoro::Task<qint64> {
        unavailable("The script copy detail");
        co_return 0;
    };
    shotVersions = [](qint64, qint64, qint64) -> QCoro::Task<ShotVersions> {
        unavailable("The storyboard detail");
        co_return ShotVersions();
    };
    exportSession = [](PricingOperationRequest) -> QCoro::Task<PricingOperationSession> {
        std::optional<PricingOperationSession> none;
        if (!none)
            unavailable("Export pricing");
        co_return *none;
    };
    // The one default that does nothing instead of failing: without an export feature there are no
    // export quotes to invalidate.
    invalidateExportQuotes = [](const PricingOperationRequest&) {};
}

// Watches both API providers on behalf of the calling provider, so a changed API rebuilds the
// sources. The storyboard and export members keep their failing defaults.
WorkbenchQuoteSources projectQuoteSources(Ref& ref) {
    WorkbenchQuoteSources sources;
    const std::shared_ptr<WorkbenchV2ProjectApi> projects = ref.watch(workbenchV2ProjectApiProvider);
    const std::shared_ptr<ScriptCopiesApi> copies = ref.watch(scriptCopiesApiProvider);
    // A plain lambda that hands its capture to a free coroutine as a parameter. If the lambda were
    // a coroutine itself, its captures would live in the function object and not in the frame, and
    // could be gone after a wait.
    sources.currentScriptCopyId = [projects](qint64 projectId) { return quoteSourcesCurrentCopy(projects, projectId); };
    sources.scriptVersion = [copies](qint64 projectId, qint64 scriptCopyId) {
        return quoteSourcesScriptVersion(copies, projectId, scriptCopyId);
    };
    return sources;
}

const Provider<std::shared_ptr<const WorkbenchQuoteSources>>
    workbenchQuoteSourcesProvider("workbenchQuoteSourcesProvider", [](Ref& ref) {
        return std::make_shared<const WorkbenchQuoteSources>(projectQuoteSources(ref));
    });

const Provider<std::shared_ptr<PricingRevisionCounter>>
    pricingRevisionCounterProvider("pricingRevisionCounterProvider",
                                   [](Ref&) { return std::make_shared<PricingRevisionCounter>(); });

// Exposes the counter as an int that follows its changed signal, so quote builders depend on a
// value and need not connect to the object themselves.
const Provider<int> pricingRevisionProvider("pricingRevisionProvider", [](Ref& ref) {
    std::shared_ptr<PricingRevisionCounter> counter = ref.watch(pricingRevisionCounterProvider);
    return followState(ref, counter.get(), &PricingRevisionCounter::changed);
});

const Provider<PricingFreshnessPolicy> pricingFreshnessPolicyProvider("pricingFreshnessPolicyProvider",
                                                                      [](Ref&) { return PricingFreshnessPolicy(); });

// The idea text is not sent; together with the upload id it only decides the source type. The
// key's input version is left out of the scope as well. The upload id is always a member, as null
// when there is no file.
Json scriptGenerationScope(const ScriptGenerationQuoteKey& key) {
    Json scope = Json::object();
    scope["type"] = "script_create";
    scope["projectContextVersion"] = key.contextVersion;
    scope["sourceType"] = scriptSourceType(key.ideaText, key.uploadFileId).toStdString();
    scope["uploadFileId"] = optionalJson(key.uploadFileId);
    scope["referencedAssets"] = referencedAssetsCreationForm(key.referencedAssets);
    return scope;
}

// Has to follow the same precedence as assetImageScope: a key with neither an asset id nor the
// batch flag is priced as storyboard video, whatever its kind says.
WorkbenchV2PricingTaskKey assetImagePricingKey(const AssetImageQuoteKey& key) {
    if (!key.assetId && !key.batch)
        return WorkbenchV2PricingTaskKey::storyboardVideo;
    switch (key.kind) {
    case WorkbenchAssetKind::scene:
        return WorkbenchV2PricingTaskKey::sceneGeneration;
    case WorkbenchAssetKind::character:
        return WorkbenchV2PricingTaskKey::roleGeneration;
    case WorkbenchAssetKind::prop:
        return WorkbenchV2PricingTaskKey::propGeneration;
    }
    // Reached only for a value outside the enumerators, which is priced as a scene.
    return WorkbenchV2PricingTaskKey::sceneGeneration;
}

// Chooses one of three shapes. An asset id wins over the batch flag, so a key with both is priced
// as a single image. The single shape carries the asset's version and slot, while the other two
// carry the script version.
Json assetImageScope(const AssetImageQuoteKey& key, const ResolvedScriptCopy& copy) {
    Json scope = Json::object();
    if (key.assetId) {
        scope["type"] = "asset_image_single";
        scope["scriptCopyId"] = copy.scriptCopyId;
        scope["assetId"] = *key.assetId;
        // An unset slot is priced as "main"; an unset asset version on the next line is sent as
        // null.
        scope["slotType"] = key.slotType.value_or(QStringLiteral("main")).toStdString();
        scope["assetVersion"] = optionalJson(key.assetVersion);
    } else if (key.batch) {
        scope["type"] = "asset_image_batch";
        scope["scriptCopyId"] = copy.scriptCopyId;
        scope["kind"] = kindText(key.kind).toStdString();
        scope["scriptVersion"] = copy.scriptVersion;
    } else {
        scope["type"] = "storyboard_video";
        scope["scriptCopyId"] = copy.scriptCopyId;
        scope["scriptVersion"] = copy.scriptVersion;
    }
    return scope;
}

Json storyboardGenerationScope(const StoryboardGenerationQuoteKey& key) {
    Json scope = Json::object();
    scope["type"] = key.type.toStdString();
    scope["scriptCopyId"] = key.scriptCopyId;
    scope["scriptVersion"] = key.scriptVersion;
    return scope;
}

// The first six members are always present. The optional ones are left out when unset and not sent
// as null, so a plain shot and a drafted one give scopes with different members.
Json shotVideoScope(const ShotVideoQuoteKey& key) {
    Json scope = Json::object();
    scope["type"] = "storyboard_video";
    scope["scriptCopyId"] = key.scriptCopyId;
    scope["storyboardId"] = key.storyboardId;
    scope["contentVersion"] = key.contentVersion;
    scope["promptVersion"] = key.promptVersion;
    scope["resolvedReferenceImagesHash"] = key.resolvedReferenceImagesHash.toStdString();
    if (key.draftHash)
        scope["draftHash"] = key.draftHash->toStdString();
    // Sent whenever there is a draft, even if the flag is false, and without a draft only when it
    // is true. An untouched shot without a draft has no such member.
    if (key.draft || key.videoConfigTouched)
        scope["videoConfigTouched"] = key.videoConfigTouched;
    if (key.storyboardVideoConfigVersion)
        scope["storyboardVideoConfigVersion"] = *key.storyboardVideoConfigVersion;
    if (key.draft)
        scope["draft"] = key.draft->toJson();
    return scope;
}

const ProviderFamily<AsyncValue<PricingOperationSession>, ScriptGenerationQuoteKey> scriptGenerationQuoteProvider =
    makeAsyncFamily<PricingOperationSession, ScriptGenerationQuoteKey>("scriptGenerationQuoteProvider",
                                                                       &buildScriptQuote, autoDispose);
// Built without autoDispose, like the storyboard family below, so a quote stays readable after its
// last listener has gone.
const ProviderFamily<AsyncValue<PricingOperationSession>, AssetImageQuoteKey> assetGenerationQuoteProvider =
    makeAsyncFamily<PricingOperationSession, AssetImageQuoteKey>("assetGenerationQuoteProvider", &buildAssetQuote);
const ProviderFamily<AsyncValue<PricingOperationSession>, StoryboardGenerationQuoteKey>
    storyboardGenerationQuoteProvider = makeAsyncFamily<PricingOperationSession, StoryboardGenerationQuoteKey>(
        "storyboardGenerationQuoteProvider", &buildStoryboardQuote);
const ProviderFamily<AsyncValue<PricingOperationSession>, ShotVideoQuoteKey> storyboardVideoQuoteProvider =
    makeAsyncFamily<PricingOperationSession, ShotVideoQuoteKey>("storyboardVideoQuoteProvider", &buildShotVideoQuote,
                                                                autoDispose);
const ProviderFamily<AsyncValue<ResolvedScriptCopy>, ScriptCopyQuoteKey> quoteScriptCopyProvider =
    makeAsyncFamily<ResolvedScriptCopy, ScriptCopyQuoteKey>("quoteScriptCopyProvider", &buildScriptCopy, autoDispose);
const ProviderFamily<AsyncValue<PricingOperationSession>, PricingOperationRequest> legacyPricingProvider =
    makeAsyncFamily<PricingOperationSession, PricingOperationRequest>("legacyPricingProvider", &buildLegacyQuote,
                                                                      autoDispose);

// The payload is left out of the hash, so requests that differ only there share a bucket and
// equality has to tell them apart. A missing type hashes like an empty one. When a field is added
// here, requests that compare equal must still hash equal.
size_t qHash(const PricingOperationRequest& request, size_t seed) {
    return qHashMulti(seed, int(request.task()), request.projectId(), request.type().value_or(QString()));
}

} // namespace mz
