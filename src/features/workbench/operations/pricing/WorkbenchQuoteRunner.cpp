/*
 * Takes a loosely typed pricing request to the quote provider that prices it, and from there to a
 * confirmed authorization. The operation functions validate the payload and build typed keys;
 * route tries them in turn, and reading, fetching and invalidating all go through its result, so
 * they reach the same provider. Confirming hands the held quote and a fetch callback to
 * confirmPricing and checks before and after the wait that the command is still current. Runner
 * copies refer to the scope by pointer, so code that resumes after a wait must check the shared
 * lifetime flag before it uses the scope.
 */
#include "WorkbenchQuoteRunner.h"

#include "features/workbench/operations/model/CanonicalJson.h"
#include "features/workbench/operations/pricing/BalanceNotifier.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"

#include "features/workbench/core/controller/WorkbenchController.h"

#include "core/async/Clock.h"
#include "core/result/Exceptions.h"
#include "core/scope/Scope.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

// Looks up a payload member and gives a shared JSON null when the payload is no object or lacks
// the key. The contains test is required, since operator[] on a const object must not be called
// with a missing key. Callers can thus treat absent and null alike.
const Json& payloadMember(const PricingOperationRequest& request, const char* key) {
    static const Json null;
    const Json& payload = request.payload();
    return payload.is_object() && payload.contains(key) ? payload[key] : null;
}

// Reads a JSON integer without wrapping or rounding. Strings, booleans and floating values such as
// 3.0 give nothing.
std::optional<qint64> workbenchQuoteRunnerIntegerOf(const Json& v) {
    // Tested first because is_number_integer is also true for unsigned values. 9223372036854775807
    // is accepted, while one more would turn negative in the cast and is refused.
    if (v.is_number_unsigned())
        return v.get<quint64>() <= quint64(INT64_MAX) ? std::optional<qint64>(qint64(v.get<quint64>())) : std::nullopt;
    if (v.is_number_integer())
        return v.get<qint64>();
    return std::nullopt;
}

// Ids and versions count from 1, so 0 and negative numbers are treated as missing.
std::optional<qint64> positive(const Json& v) {
    auto n = workbenchQuoteRunnerIntegerOf(v);
    return n && *n >= 1 ? n : std::nullopt;
}

// Maps a commit status to the result that ends the command early. An empty return means the
// operation still holds and the caller goes on.
std::optional<WorkbenchCommandResult<PricingOperationAuthorization>>
workbenchQuoteRunnerLostRace(WorkbenchCommitStatus status) {
    using R = WorkbenchCommandResult<PricingOperationAuthorization>;
    switch (status) {
    case WorkbenchCommitStatus::applied:
        return std::nullopt;
    case WorkbenchCommitStatus::stale:
        return R::stale();
    case WorkbenchCommitStatus::disposed:
        return R::cancelled();
    }
    return std::nullopt;
}

// Flattens the async value for the UI. The three parts are independent: a session can be present
// while a refetch is loading or after one has failed.
template <class Member> QuoteProviderState stateOf(Scope& scope, const Member& member) {
    const AsyncValue<PricingOperationSession> value = scope.read(member);
    return QuoteProviderState{value.value, value.isLoading(), value.hasError()};
}

// Forces a refetch of one provider member and waits for it. With joinWhileLoading, a fetch already
// in flight is shared instead of being thrown away and started again; a member that does not exist
// yet has nothing to join. The scope is not touched after either wait, and the future is held in
// the frame.
template <class Member>
QCoro::Task<PricingOperationSession> awaitFresh(Scope* scope, Member member, bool joinWhileLoading) {
    if (joinWhileLoading && scope->exists(member)) {
        const AsyncValue<PricingOperationSession> current = scope->read(member);
        if (current.isLoading()) {
            SharedFuture<PricingOperationSession> running = current.future;
            co_return co_await running;
        }
    }
    // Invalidate has to come before the read, otherwise the future would be that of the quote
    // being replaced.
    scope->invalidate(member);
    SharedFuture<PricingOperationSession> fresh = scope->read(member).future;
    co_return co_await fresh;
}

// Lives as long as the scope's values: a refresh that waited reads it before it uses the scope again.
const Provider<std::shared_ptr<const bool>>
    quoteRunnerScopeLifetimeProvider("quoteRunnerScopeLifetimeProvider", [](Ref& ref) {
        auto alive = std::make_shared<bool>(true);
        // The callback shares ownership of the flag, and so does each holder, so the flag can
        // still be read when the scope itself has gone.
        ref.onDispose([alive] { *alive = false; });
        return std::shared_ptr<const bool>(alive);
    });

// A scope that is already disposed is not read from; the caller gets a flag that is false from the
// start.
std::shared_ptr<const bool> lifetimeOf(Scope& scope) {
    if (scope.isDisposed())
        return std::make_shared<const bool>(false);
    return scope.read(quoteRunnerScopeLifetimeProvider);
}

} // namespace

// Builds the script quote key from two places: the context version and the upload id come from the
// request, the input version, idea text and referenced assets from the current workbench state.
// The result is therefore only as current as the state passed in.
std::optional<ScriptGenerationQuoteKey> scriptGenerationOperation(const PricingOperationRequest& request,
                                                                  const WorkbenchState& state) {
    if (request.task() != PricingTask::scriptGeneration || request.type() != QStringLiteral("script_gen"))
        return std::nullopt;
    const auto contextVersion = positive(payloadMember(request, "projectContextVersion"));
    if (!contextVersion || !state.inputVersion || *state.inputVersion < 1)
        return std::nullopt;
    ScriptGenerationQuoteKey key;
    key.projectId = request.projectId();
    key.contextVersion = *contextVersion;
    key.inputVersion = *state.inputVersion;
    key.ideaText = state.ideaText;
    key.referencedAssets = referencedAssetsJson(state.referencedAssets);
    // Not passed through positive, so an upload id of 0 is kept as given, and a missing or
    // non-integer one becomes unset.
    key.uploadFileId = workbenchQuoteRunnerIntegerOf(payloadMember(request, "uploadFileId"));
    return key;
}

// Accepts a request only with a complete snapshot, under the same limits as buildShotVideoQuote:
// versions from 1 and a hash of 64 characters. A key made here is therefore priced without reading
// the storyboard again.
std::optional<ShotVideoQuoteKey> storyboardVideoOperation(const PricingOperationRequest& request) {
    if (request.task() != PricingTask::storyboardGeneration || request.type() != QStringLiteral("storyboard_video"))
        return std::nullopt;
    const auto copyId = positive(payloadMember(request, "scriptCopyId"));
    const auto storyboardId = positive(payloadMember(request, "storyboardId"));
    const auto contentVersion = positive(payloadMember(request, "contentVersion"));
    const auto promptVersion = positive(payloadMember(request, "promptVersion"));
    const Json& hash = payloadMember(request, "resolvedReferenceImagesHash");
    if (!copyId || !storyboardId || !contentVersion || !promptVersion || !hash.is_string())
        return std::nullopt;
    const QString hashText = QString::fromStdString(hash.get<std::string>());
    if (hashText.size() != 64)
        return std::nullopt;
    ShotVideoQuoteKey key;
    const Json& draft = payloadMember(request, "draft");
    // A draft that is present but unreadable rejects the request, so it is not priced as if it had
    // no draft. The later operations do not accept the type storyboard_video, so such a request
    // ends at the legacy provider, which fails.
    if (!draft.is_null()) {
        key.draft = StoryboardVideoDraft::read(draft);
        if (!key.draft)
            return std::nullopt;
    }
    key.projectId = request.projectId();
    key.scriptCopyId = *copyId;
    key.storyboardId = *storyboardId;
    key.contentVersion = *contentVersion;
    key.promptVersion = *promptVersion;
    key.resolvedReferenceImagesHash = hashText;
    if (const Json& v = payloadMember(request, "draftHash"); v.is_string())
        key.draftHash = QString::fromStdString(v.get<std::string>());
    // Optional members of the wrong JSON type are ignored and leave the key's default, unlike the
    // required ones above.
    if (const Json& v = payloadMember(request, "videoConfigTouched"); v.is_boolean())
        key.videoConfigTouched = v.get<bool>();
    key.storyboardVideoConfigVersion = positive(payloadMember(request, "storyboardVideoConfigVersion"));
    return key;
}

// Two different types are involved: the request's own must be storyboard_gen, while the payload's
// "type" says create or retry and is carried into the key, where it becomes the type of the priced
// scope.
std::optional<StoryboardGenerationQuoteKey> storyboardGenerationOperation(const PricingOperationRequest& request) {
    if (request.task() != PricingTask::storyboardGeneration || request.type() != QStringLiteral("storyboard_gen"))
        return std::nullopt;
    const auto copyId = positive(payloadMember(request, "scriptCopyId"));
    const auto version = positive(payloadMember(request, "scriptVersion"));
    const Json& type = payloadMember(request, "type");
    if (!copyId || !version || !type.is_string())
        return std::nullopt;
    const QString typeText = QString::fromStdString(type.get<std::string>());
    if (typeText != QStringLiteral("storyboard_create") && typeText != QStringLiteral("storyboard_retry"))
        return std::nullopt;
    return StoryboardGenerationQuoteKey{request.projectId(), *copyId, *version, typeText};
}

// Recognises the asset kind from the request type, or from the task name when there is no type,
// which is why two spellings are tested for each kind. Ids and versions may be missing here;
// buildAssetQuote looks up the script copy and version itself.
std::optional<AssetImageQuoteKey> assetGenerationOperation(const PricingOperationRequest& request) {
    const QString kindText = request.type().value_or(pricingTaskName(request.task()));
    std::optional<WorkbenchAssetKind> kind;
    if (kindText == QStringLiteral("scene_gen") || kindText == QStringLiteral("sceneGeneration"))
        kind = WorkbenchAssetKind::scene;
    else if (kindText == QStringLiteral("role_gen") || kindText == QStringLiteral("characterGeneration"))
        kind = WorkbenchAssetKind::character;
    else if (kindText == QStringLiteral("prop_gen") || kindText == QStringLiteral("propGeneration"))
        kind = WorkbenchAssetKind::prop;
    if (!kind)
        return std::nullopt;
    AssetImageQuoteKey key;
    key.kind = *kind;
    key.projectId = request.projectId();
    key.scriptCopyId = positive(payloadMember(request, "scriptCopyId"));
    key.scriptVersion = positive(payloadMember(request, "scriptVersion"));
    key.assetId = positive(payloadMember(request, "assetId"));
    key.assetVersion = positive(payloadMember(request, "assetVersion"));
    const Json& slot = payloadMember(request, "slotType");
    // The only malformed member that throws: a slot that is neither a string nor null raises
    // ArgumentError, which passes through route to its caller. An absent slot stays unset.
    if (slot.is_string())
        key.slotType = QString::fromStdString(slot.get<std::string>());
    else if (!slot.is_null())
        throw ArgumentError(QStringLiteral("must be a string"), QStringLiteral("slotType"));
    // A missing type is null and compares unequal, which leaves batch false.
    key.batch = payloadMember(request, "type") == "asset_image_batch";
    key.pricingTask = request.task();
    return key;
}

// The project, input and context versions must be known and at least 1, the script file must be
// idle, and there must be something to price. A blank idea such as two spaces is enough when a
// file is uploaded, and not otherwise.
bool canQuoteScriptGeneration(const QString& ideaText, std::optional<qint64> inputVersion,
                              std::optional<qint64> contextVersion, std::optional<qint64> projectId,
                              bool scriptFileBusy, std::optional<qint64> uploadFileId) {
    const auto atLeastOne = [](const std::optional<qint64>& v) { return v && *v >= 1; };
    return atLeastOne(projectId) && atLeastOne(inputVersion) && atLeastOne(contextVersion) && !scriptFileBusy &&
           (!ideaText.trimmed().isEmpty() || uploadFileId.has_value());
}

// A held session decides the badge even while a refetch runs or after one failed, so the price
// does not flicker away. Without a session the badge shows failure if there was one and loading in
// every other case, also when neither flag is set.
QuoteBadgeState quoteBadgeState(const QuoteProviderState& state) {
    QuoteBadgeState badge;
    if (!state.session) {
        if (state.failed)
            badge.failed = true;
        else
            badge.loading = true;
        return badge;
    }
    badge.pointsText = state.session->quote().payablePointsText;
    badge.enough = state.session->quote().enough;
    badge.insufficient = !badge.enough;
    return badge;
}

// The order of the tests sets the priority. Failure and loading replace the label, while a price
// or a shortage is appended to it: the label 生成 with 12 points reads 生成  消耗12积分, and if the
// balance is too low 生成  积分不足 without the price. Blank points leave the label as it is.
QString quoteBadgeLabel(const QString& label, const QuoteProviderState& state) {
    const QuoteBadgeState badge = quoteBadgeState(state);
    if (badge.failed)
        return QStringLiteral("报价失败，点击重试");
    if (badge.loading)
        return QStringLiteral("报价加载中…");
    if (badge.insufficient)
        return label + QStringLiteral("  积分不足");
    if (badge.pointsText && !badge.pointsText->trimmed().isEmpty())
        return label + QStringLiteral("  消耗") + *badge.pointsText + QStringLiteral("积分");
    return label;
}

// Blocks only on a held quote that the balance does not cover. While a quote is loading or has
// failed the action stays allowed, because insufficient is set only from a session.
bool quoteAllowsAction(const QuoteProviderState& state) {
    return !quoteBadgeState(state).insufficient;
}

// Stricter than quoteAllowsAction: a price must be there, though it may be more than the balance
// covers.
bool quoteShownForPress(const QuoteProviderState& state) {
    return state.session.has_value();
}

// Runs confirmPricing inside a workbench command and translates its outcome. The operation is
// owned by the frame and checked at each point where another command could have taken over. An
// authorization gives applied; without one the message decides between failed and blocked. The
// time is passed in by the caller, so it is a fixed moment and does not move on during the wait.
QCoro::Task<WorkbenchCommandResult<PricingOperationAuthorization>>
confirmAsCommand(WorkbenchOperation operation, std::optional<PricingOperationSession> held, TimePoint now,
                 PricingSessionFetch fetch, PricingFreshnessPolicy policy) {
    using R = WorkbenchCommandResult<PricingOperationAuthorization>;
    // An operation that is already stale or disposed must not start a quote fetch.
    if (auto lost = workbenchQuoteRunnerLostRace(operation.status()))
        co_return *lost;
    PricingConfirmation confirmation = co_await confirmPricing(policy, now, std::move(fetch), std::move(held));
    // The wait may have outlasted the operation, so this check comes before the confirmation is
    // used in any way.
    if (auto lost = workbenchQuoteRunnerLostRace(operation.status()))
        co_return *lost;
    if (confirmation.message && !confirmation.message->isEmpty()) {
        const QString notice = *confirmation.message;
        // The mutation copies the state it is given and changes only the notice, so whatever else
        // changed during the wait is kept. The text is captured by value.
        const WorkbenchMutation withNotice = [notice](const WorkbenchState& state) {
            WorkbenchState next = state;
            next.notice = notice;
            return next;
        };
        // The commit can lose the race too, and then its result replaces the outcome even if an
        // authorization was granted. The notice is written on success as well when the
        // confirmation carries a message.
        if (auto lost = workbenchQuoteRunnerLostRace(operation.commit(withNotice)))
            co_return *lost;
    }
    if (confirmation.authorization)
        co_return R::applied(*confirmation.authorization);
    const QString message = confirmation.message.value_or(QString());
    // The result depends on the wording: a message that contains 失败 counts as failed, any other as
    // blocked. A needed recharge is always blocked, whatever its text. Changing the messages of
    // confirmPricing can therefore change the status callers see.
    if (!confirmation.needsRecharge && message.contains(QStringLiteral("失败")))
        co_return R::failed(WorkbenchCommandReason::unknown, message);
    co_return R::blocked(WorkbenchCommandReason::validation, message);
}

std::shared_ptr<const bool> workbenchScopeLifetime(Scope& scope) {
    return lifetimeOf(scope);
}

namespace {

// The held quote's points, else fetched once more after a failure; empty when none can be had or the scope went.
template <class Key>
QCoro::Task<QString> quotedPoints(Scope& scope, const ProviderFamily<AsyncValue<PricingOperationSession>, Key>& family,
                                  Key key) {
    // Taken before the first wait, while the scope can still hand out its flag.
    const std::shared_ptr<const bool> alive = lifetimeOf(scope);
    Scope* const held = &scope;
    // Two rounds at most: the first uses what the provider holds or is fetching, the second forces
    // a refetch after an error or blank points. If both come up empty the result is an empty
    // string.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The flag is tested first because the scope object may be gone after the wait of the
        // previous round; isDisposed may only be called once the flag is known to be true.
        if (!*alive || held->isDisposed())
            co_return QString();
        if (attempt > 0)
            held->invalidate(family(key));
        const AsyncValue<PricingOperationSession> now = held->read(family(key));
        // A value that is being refetched is not taken as known; the code below waits for its
        // successor.
        if (now.value && !now.isLoading()) {
            const QString known = now.value->quote().payablePointsText.trimmed();
            if (!known.isEmpty())
                co_return known;
        }
        const SharedFuture<PricingOperationSession> quote = now.future;
        QString fetched;
        try {
            const PricingOperationSession session = co_await quote;
            fetched = session.quote().payablePointsText.trimmed();
        } catch (...) {
            // The error is swallowed here, since an empty result is what sends the loop into its
            // second round.
            fetched.clear();
        }
        if (!fetched.isEmpty())
            co_return fetched;
    }
    co_return QString();
}

} // namespace

// Not a coroutine itself: it moves the key into quotedPoints, whose frame owns it, and returns
// that task.
QCoro::Task<QString> storyboardGenerationPoints(Scope& scope, StoryboardGenerationQuoteKey key) {
    return quotedPoints(scope, storyboardGenerationQuoteProvider, std::move(key));
}

QCoro::Task<QString> assetGenerationPoints(Scope& scope, AssetImageQuoteKey key) {
    return quotedPoints(scope, assetGenerationQuoteProvider, std::move(key));
}

// The lifetime flag is fetched at construction because that is when the scope is certain to exist.
// Copies of the runner share the flag, so each of them sees the disposal. The controller may be
// null; the scope and the clock are kept as pointers and are not owned.
WorkbenchQuoteRunner::WorkbenchQuoteRunner(WorkbenchController* controller, Scope& scope, const Clock& clock,
                                           PricingFreshnessPolicy policy)
    : m_controller(controller), m_scope(&scope), m_scopeAlive(lifetimeOf(scope)), m_clock(&clock), m_policy(policy) {}

// Without a controller a default state stands in, so routing works without a null check at each
// use.
WorkbenchState WorkbenchQuoteRunner::stateNow() const {
    return m_controller ? m_controller->state() : WorkbenchState();
}

// The first operation that recognises the request wins, and export is decided by the task alone. A
// request that none accepts, for example a script request without a context version, is returned
// as it is and so goes to the legacy provider, which fails with a clear message. The script key
// depends on the current state, so the same request can route to another key later.
WorkbenchQuoteRunner::Route WorkbenchQuoteRunner::route(const PricingOperationRequest& request) const {
    if (request.task() == PricingTask::exportVideo)
        return ExportRoute{request};
    if (auto key = scriptGenerationOperation(request, stateNow()))
        return *key;
    if (auto key = storyboardVideoOperation(request))
        return *key;
    if (auto key = storyboardGenerationOperation(request))
        return *key;
    if (auto key = assetGenerationOperation(request))
        return *key;
    return request;
}

// Hides a quote that was dropped: its session is removed and the state reads as loading, although
// the provider may still hold the old value. The replacement is fetched under a new idempotency
// key, so it is not in the dropped set and shows as soon as it arrives.
QuoteProviderState WorkbenchQuoteRunner::quoteFor(const PricingOperationRequest& request) const {
    QuoteProviderState state = providerStateFor(request);
    if (state.session && m_dropped->contains(state.session->idempotencyKey())) {
        state.session.reset();
        state.loading = true;
    }
    return state;
}

void WorkbenchQuoteRunner::dropQuote(const PricingOperationRequest& request) const {
    // A run that ends because the app goes has no quote left to drop.
    if (!*m_scopeAlive || m_scope->isDisposed())
        return;
    // The session has to be looked up before the invalidation, while the provider still holds it.
    // Recording its key is what keeps quoteFor from offering it again while the new one loads.
    if (const std::optional<PricingOperationSession> held = providerStateFor(request).session)
        m_dropped->insert(held->idempotencyKey());
    invalidate(request);
}

// Reads the raw provider state, without the filter for dropped quotes; dropQuote relies on that.
// Each alternative of the route needs a branch of its own, since the final else takes whatever is
// left as a legacy request.
QuoteProviderState WorkbenchQuoteRunner::providerStateFor(const PricingOperationRequest& request) const {
    Scope& scope = *m_scope;
    return std::visit(
        [&scope](const auto& key) -> QuoteProviderState {
            using K = std::decay_t<decltype(key)>;
            if constexpr (std::is_same_v<K, ExportRoute>) {
                // Exports have no provider here, so there is no held session to report and the
                // badge reads as loading.
                return QuoteProviderState{};
            } else if constexpr (std::is_same_v<K, ScriptGenerationQuoteKey>) {
                return stateOf(scope, scriptGenerationQuoteProvider(key));
            } else if constexpr (std::is_same_v<K, ShotVideoQuoteKey>) {
                return stateOf(scope, storyboardVideoQuoteProvider(key));
            } else if constexpr (std::is_same_v<K, StoryboardGenerationQuoteKey>) {
                return stateOf(scope, storyboardGenerationQuoteProvider(key));
            } else if constexpr (std::is_same_v<K, AssetImageQuoteKey>) {
                return stateOf(scope, assetGenerationQuoteProvider(key));
            } else {
                return stateOf(scope, legacyPricingProvider(key));
            }
        },
        route(request));
}

// Fetches a new quote even if a valid one is held. Members are used only before the first wait;
// from then on the scope pointer and the route are locals, and the key pointers below point into
// that local route.
QCoro::Task<PricingOperationSession> WorkbenchQuoteRunner::fetch(PricingOperationRequest request) const {
    Scope* scope = m_scope;
    const Route target = route(request);
    if (const auto* exportRoute = std::get_if<ExportRoute>(&target)) {
        // The shared pointer stays in the frame, so the exportSession function outlives the call
        // it started.
        std::shared_ptr<const WorkbenchQuoteSources> sources = scope->read(workbenchQuoteSourcesProvider);
        co_return co_await sources->exportSession(exportRoute->request);
    }
    // Only the script quote joins a fetch in flight; the families below invalidate theirs even
    // while it is loading.
    if (const auto* key = std::get_if<ScriptGenerationQuoteKey>(&target))
        co_return co_await awaitFresh(scope, scriptGenerationQuoteProvider(*key), true);
    if (const auto* key = std::get_if<ShotVideoQuoteKey>(&target))
        co_return co_await awaitFresh(scope, storyboardVideoQuoteProvider(*key), false);
    if (const auto* key = std::get_if<StoryboardGenerationQuoteKey>(&target))
        co_return co_await awaitFresh(scope, storyboardGenerationQuoteProvider(*key), false);
    if (const auto* key = std::get_if<AssetImageQuoteKey>(&target))
        co_return co_await awaitFresh(scope, assetGenerationQuoteProvider(*key), false);
    co_return co_await awaitFresh(scope, legacyPricingProvider(std::get<PricingOperationRequest>(target)), false);
}

// Follows the same branches as providerStateFor, with the export passed on to the sources' own
// callback. A new route alternative has to be added in both and in fetch.
void WorkbenchQuoteRunner::invalidate(const PricingOperationRequest& request) const {
    Scope& scope = *m_scope;
    std::visit(
        [&scope](const auto& key) {
            using K = std::decay_t<decltype(key)>;
            if constexpr (std::is_same_v<K, ExportRoute>) {
                scope.read(workbenchQuoteSourcesProvider)->invalidateExportQuotes(key.request);
            } else if constexpr (std::is_same_v<K, ScriptGenerationQuoteKey>) {
                scope.invalidate(scriptGenerationQuoteProvider(key));
            } else if constexpr (std::is_same_v<K, ShotVideoQuoteKey>) {
                scope.invalidate(storyboardVideoQuoteProvider(key));
            } else if constexpr (std::is_same_v<K, StoryboardGenerationQuoteKey>) {
                scope.invalidate(storyboardGenerationQuoteProvider(key));
            } else if constexpr (std::is_same_v<K, AssetImageQuoteKey>) {
                scope.invalidate(assetGenerationQuoteProvider(key));
            } else {
                scope.invalidate(legacyPricingProvider(key));
            }
        },
        route(request));
}

// Invalidates the script quote that belongs to the current state, not to a request. Context
// version and upload id come from the state here, so the key can differ from the one
// scriptGenerationOperation builds from a payload.
void WorkbenchQuoteRunner::invalidateScriptQuote(std::optional<qint64> projectId) const {
    const WorkbenchState state = stateNow();
    const std::optional<qint64> uploadFileId =
        state.inputFile ? std::optional<qint64>(state.inputFile->id) : std::nullopt;
    // Besides skipping keys that could not be quoted, this check is what allows the dereferences
    // of projectId and both versions below.
    if (!canQuoteScriptGeneration(state.ideaText, state.inputVersion, state.contextVersion, projectId,
                                  state.scriptFileBusy, uploadFileId))
        return;
    ScriptGenerationQuoteKey key;
    key.projectId = *projectId;
    key.contextVersion = *state.contextVersion;
    key.inputVersion = *state.inputVersion;
    key.ideaText = state.ideaText;
    key.uploadFileId = uploadFileId;
    key.referencedAssets = referencedAssetsJson(state.referencedAssets);
    m_scope->invalidate(scriptGenerationQuoteProvider(key));
}

QCoro::Task<> WorkbenchQuoteRunner::refreshBalance() const {
    std::shared_ptr<BalanceNotifier> notifier = m_scope->read(balanceProvider);
    co_await notifier->refresh();
}

// Rebuilds the key of an asset's single main image from the asset itself. An invalidation reaches
// a quote only if the key equals the one it was read under, so the slot, batch flag and task have
// to be filled in as the reader does.
void WorkbenchQuoteRunner::invalidateAssetQuote(const WorkbenchV2Asset& asset, std::optional<qint64> projectId) const {
    if (!projectId || *projectId < 1)
        return;
    AssetImageQuoteKey key;
    key.kind = asset.kind;
    key.projectId = *projectId;
    key.scriptCopyId = asset.scriptCopyId;
    key.scriptVersion = asset.scriptVersion;
    key.assetVersion = asset.assetVersion;
    bool decimal = false;
    // Asset ids are text: "42" becomes 42, while one that is not a decimal number leaves assetId
    // unset.
    const qint64 id = asset.id.toLongLong(&decimal);
    if (decimal)
        key.assetId = id;
    key.slotType = QStringLiteral("main");
    key.batch = false;
    key.pricingTask = asset.kind == WorkbenchAssetKind::scene       ? PricingTask::sceneGeneration
                      : asset.kind == WorkbenchAssetKind::character ? PricingTask::characterGeneration
                                                                    : PricingTask::propGeneration;
    m_scope->invalidate(assetGenerationQuoteProvider(key));
}

// Confirms a request as its own command when the caller passes no operation. With neither an
// operation nor a controller there is nothing to run under, and the result is empty.
QCoro::Task<std::optional<PricingOperationAuthorization>>
WorkbenchQuoteRunner::refresh(PricingOperationRequest request, std::optional<WorkbenchOperation> operation) const {
    if (!operation) {
        if (!m_controller)
            co_return std::nullopt;
        operation.emplace(m_controller->beginOperation());
    }
    // The coroutine can outlive the runner it was called on, so the fetch callback captures a copy
    // and not this.
    const WorkbenchQuoteRunner runner = *this;
    // Taken through quoteFor and not from the provider directly, so a dropped quote is not offered
    // for confirmation.
    std::optional<PricingOperationSession> held = quoteFor(request).session;
    const TimePoint now = m_clock->now();
    PricingSessionFetch fetchFresh = [runner, request]() { return runner.fetch(request); };
    const PricingFreshnessPolicy policy = m_policy;
    WorkbenchCommandResult<PricingOperationAuthorization> result =
        co_await confirmAsCommand(*operation, std::move(held), now, std::move(fetchFresh), policy);
    // Only the value is passed on; whether the command was stale, blocked or failed is not visible
    // to the caller, who gets the reason from confirm instead.
    co_return result.value;
}

// Like refresh, but under the caller's operation and with the full command result. A session
// passed in is used as given, so the user confirms the price that was shown; quoteFor is asked
// only when there is none.
QCoro::Task<WorkbenchCommandResult<PricingOperationAuthorization>>
WorkbenchQuoteRunner::confirm(PricingOperationRequest request, std::optional<PricingOperationSession> held,
                              WorkbenchOperation operation) const {
    const WorkbenchQuoteRunner runner = *this;
    if (!held)
        held = quoteFor(request).session;
    const TimePoint now = m_clock->now();
    PricingSessionFetch fetchFresh = [runner, request]() { return runner.fetch(request); };
    const PricingFreshnessPolicy policy = m_policy;
    WorkbenchCommandResult<PricingOperationAuthorization> result =
        co_await confirmAsCommand(std::move(operation), std::move(held), now, std::move(fetchFresh), policy);
    co_return result;
}

// Run after a task has spent points: first the balance, then the quotes of the given requests. The
// list is taken by value and the runner is copied, because both are needed after the wait.
QCoro::Task<> WorkbenchQuoteRunner::refreshAfterTask(QList<PricingOperationRequest> requests) const {
    const WorkbenchQuoteRunner runner = *this;
    try {
        // A failed balance refresh is ignored so that the quotes are invalidated all the same.
        co_await runner.refreshBalance();
    } catch (...) {
    }
    // The scope may have gone during the wait, and the invalidations below would reach it through
    // a raw pointer.
    if (!*runner.m_scopeAlive)
        co_return;
    for (const auto& request : requests) {
        runner.invalidate(request);
        // The script quote is invalidated twice on purpose of its two keys: one comes from the
        // request's payload, the other from the current state, and they need not be equal.
        if (request.task() == PricingTask::scriptGeneration)
            runner.invalidateScriptQuote(request.projectId());
    }
}

} // namespace mz
