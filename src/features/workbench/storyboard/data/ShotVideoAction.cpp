/*
 * Keeps the price of one shot's video up to date and offers the press that generates it. The
 * constructor watches the shot's stored draft; a draft that alters what is priced drops the old
 * quote, waits for a pause and then follows the quote of the new operation. Each change of the
 * quote is kept in `m_quote` and announced by `changed`, after which the labels and `pressAction`
 * are read anew. A press takes its versions and request from the quote on show, so what is sent
 * matches what was priced.
 */
#include "features/workbench/storyboard/data/ShotVideoAction.h"

#include "features/workbench/storyboard/model/StoryboardShotDrafts.h"

#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"

#include "features/workbench/core/controller/WorkbenchControllerProviders.h"

#include "core/scope/PlatformProviders.h"

#include <nlohmann/json.hpp>

#include <QPointer>

namespace mz {

namespace {

const QString kGenerate = QStringLiteral("生视频");

// Rebuilds the request from the operation that was priced and not from the current draft. Without
// a session, or if its request is not one for a shot video, the result is nullopt.
std::optional<StoryboardVideoGenerationRequest> requestOfQuote(const QuoteProviderState& quote) {
    if (!quote.session)
        return std::nullopt;
    const std::optional<ShotVideoQuoteKey> operation = storyboardVideoOperation(quote.session->request());
    if (!operation)
        return std::nullopt;
    StoryboardVideoGenerationRequest request;
    request.scriptCopyId = operation->scriptCopyId;
    request.contentVersion = operation->contentVersion;
    request.promptVersion = operation->promptVersion;
    request.resolvedReferenceImagesHash = operation->resolvedReferenceImagesHash;
    request.draft = operation->draft;
    request.videoConfigTouched = operation->videoConfigTouched;
    request.storyboardVideoConfigVersion = operation->storyboardVideoConfigVersion;
    return request;
}

// The storyboard with the versions and the hash of the priced payload (a key it lacks leaves the field).
WorkbenchV2Storyboard pricedStoryboard(const WorkbenchV2Storyboard& storyboard, const QuoteProviderState& quote) {
    if (!quote.session)
        return storyboard;
    const Json& payload = quote.session->request().payload();
    // A value of the wrong type counts as absent: 4 gives 4, but the text "4" gives nullopt.
    const auto integer = [&payload](const char* key) -> std::optional<qint64> {
        const auto found = payload.find(key);
        if (found == payload.end() || !found->is_number_integer())
            return std::nullopt;
        return found->get<qint64>();
    };
    WorkbenchV2StoryboardChanges changes;
    changes.contentVersion = integer("contentVersion");
    changes.promptVersion = integer("promptVersion");
    if (const auto found = payload.find("resolvedReferenceImagesHash"); found != payload.end() && found->is_string())
        changes.resolvedReferenceImagesHash = QString::fromStdString(found->get<std::string>());
    return storyboard.copyWith(changes);
}

// The frame keeps the callback alive while the generation it started runs (a coroutine callback lives in it).
QCoro::Task<WorkbenchCommandResult<>> runPress(std::shared_ptr<const ShotVideoAction::GenerateCallback> onGenerate,
                                               WorkbenchV2Storyboard storyboard,
                                               std::optional<StoryboardVideoGenerationRequest> request) {
    QCoro::Task<WorkbenchCommandResult<>> running = (*onGenerate)(std::move(storyboard), std::move(request));
    co_return co_await std::move(running);
}

QCoro::Task<WorkbenchCommandResult<>> shotVideoActionCancelled() {
    co_return WorkbenchCommandResult<>::cancelled();
}

} // namespace

// The operation is first computed without a draft, before the watch starts, because the watch may
// report a draft at once and `takeDraft` compares against it.
ShotVideoAction::ShotVideoAction(Scope& scope, WorkbenchV2Storyboard storyboard, std::optional<qint64> projectId,
                                 std::optional<qint64> scriptCopyId, QObject* parent,
                                 std::optional<qint64> controllerKey, std::chrono::milliseconds quotePause)
    : QObject(parent), m_scope(&scope), m_storyboard(std::move(storyboard)), m_projectId(projectId),
      m_scriptCopyId(scriptCopyId), m_quotePause(quotePause),
      m_pricePause(std::make_unique<ScopedTimer>(*scope.read(timerSourceProvider))) {
    // Project 7 with script copy 3 needs a quote. If either is missing or below 1, no draft is
    // watched and the shot may be generated without a price.
    m_needsQuote = projectId.value_or(0) >= 1 && scriptCopyId.value_or(0) > 0;
    m_operation = storyboardVideoPricingOperation(m_draft, m_storyboard, m_projectId, m_scriptCopyId);
    if (m_needsQuote) {
        // Only this shot's draft matters: other drafts and fields of a publish leave the quote alone.
        const QString id = m_storyboard.id.trimmed();
        // The callback can be held beyond this object's life, so it checks a guarded pointer
        // instead of capturing `this`.
        QPointer<ShotVideoAction> self = this;
        std::function<void(const std::optional<WorkbenchProjectionPtr>&, const WorkbenchProjectionPtr&)> listener =
            [self, id](const std::optional<WorkbenchProjectionPtr>&, const WorkbenchProjectionPtr& projection) {
                if (!self)
                    return;
                // No projection or no stored draft gives nullopt, so a draft that is removed takes
                // the pricing back to the storyboard alone.
                const StoryboardShotDraft* stored = projection ? storedStoryboardDraft(projection->state, id) : nullptr;
                const std::optional<StoryboardShotDraft> draft = stored ? std::optional(*stored) : std::nullopt;
                self->takeDraft(draft);
            };
        // Dereferencing `projectId` is valid here because `m_needsQuote` implies an id of at least
        // 1. The listener runs within this call; if there is no draft, `takeDraft` sees no change
        // and the quote is started below.
        m_draftWatch = m_scope->listen(workbenchProjectionProvider(controllerKey.value_or(*projectId)),
                                       std::move(listener), fireImmediately);
    }
    // A draft found at once has already started its own quote.
    if (!m_quoteFollowed)
        followQuote();
}

// Compares twice: an unchanged draft ends at once, and a changed draft that leaves the priced
// operation equal is stored but keeps the present quote.
void ShotVideoAction::takeDraft(const std::optional<StoryboardShotDraft>& draft) {
    if (draft == m_draft)
        return;
    m_draft = draft;
    std::optional<ShotVideoQuoteKey> operation =
        storyboardVideoPricingOperation(m_draft, m_storyboard, m_projectId, m_scriptCopyId);
    if (operation == m_operation)
        return;
    m_operation = std::move(operation);
    // Reached while the constructor is still in its listen call: the first draft is priced at
    // once, with no pause.
    if (!m_quoteFollowed) {
        followQuote();
        emit changed();
        return;
    }
    // The quote of the earlier text no longer prices this one: let it go (nobody else may watch it) and show the
    // price as pending until typing pauses, then ask once for what the draft holds by then.
    m_quoteWatch.close();
    // No session, loading, not failed: the earlier price is gone from the labels as soon as the
    // text changes.
    m_quote = QuoteProviderState{std::nullopt, true, false};
    QPointer<ShotVideoAction> self = this;
    // The operation is read when the timer fires, so changes made during the pause are included.
    m_pricePause->start(m_quotePause, [self] {
        if (self)
            self->followQuote();
    });
    emit changed();
}

// Replaces whatever was followed before. Stopping the timer keeps a pending pause from asking a
// second time for the same operation.
void ShotVideoAction::followQuote() {
    m_quoteFollowed = true;
    m_pricePause->stop();
    m_quoteWatch.close();
    // Must come before the listen call, which may fill `m_quote` at once; a reset after it would
    // wipe that first answer. With no operation the quote stays in this empty state.
    m_quote = QuoteProviderState{};
    if (!m_operation)
        return;
    QPointer<ShotVideoAction> self = this;
    using Quote = AsyncValue<PricingOperationSession>;
    std::function<void(const std::optional<Quote>&, const Quote&)> listener = [self](const std::optional<Quote>&,
                                                                                     const Quote& next) {
        if (!self)
            return;
        // The first run can happen during construction, when nobody is connected to `changed` yet,
        // so an owner reads the initial state from the methods.
        self->m_quote = QuoteProviderState{next.value, next.isLoading(), next.hasError()};
        emit self->changed();
    };
    m_quoteWatch = m_scope->listen(storyboardVideoQuoteProvider(*m_operation), std::move(listener), fireImmediately);
}

// Acts on a failed quote that left no session. The watch stays open, so the new answer arrives
// through the same listener.
void ShotVideoAction::retryQuote() const {
    if (m_operation && m_quote.failed && !m_quote.session && !m_scope->isDisposed())
        m_scope->invalidate(storyboardVideoQuoteProvider(*m_operation));
}

// Gives the points a user can be asked to confirm, trimmed: nullopt if there is no quote, the
// balance is not enough or the text is blank.
std::optional<QString> ShotVideoAction::confirmablePoints() const {
    if (quoteAbsent() || !m_quote.session || !m_quote.session->quote().enough)
        return std::nullopt;
    const QString points = m_quote.session->quote().payablePointsText.trimmed();
    return points.isEmpty() ? std::nullopt : std::optional<QString>(points);
}

QString ShotVideoAction::label() const {
    if (quoteAbsent())
        return m_needsQuote ? QStringLiteral("生视频（报价信息缺失）") : kGenerate;
    return quoteBadgeLabel(kGenerate, m_quote);
}

// The order of the tests decides: failure before loading, then a short balance, then the points. A
// quote of 30 points that the balance does not cover shows as insufficient and not as 30.
QString ShotVideoAction::priceLabel() const {
    if (quoteAbsent())
        return m_needsQuote ? QStringLiteral("--") : QString();
    const QuoteBadgeState badge = quoteBadgeState(m_quote);
    if (badge.failed)
        return QStringLiteral("重试");
    if (badge.loading)
        return QStringLiteral("…");
    if (badge.insufficient)
        return QStringLiteral("不足");
    if (badge.pointsText && !badge.pointsText->trimmed().isEmpty())
        return *badge.pointsText;
    return QStringLiteral("--");
}

bool ShotVideoAction::busy() const {
    return !quoteAbsent() && quoteBadgeState(m_quote).loading;
}

// With no quote the shot can be generated just when none was needed. A failed quote still allows a
// press, since that press retries the price.
bool ShotVideoAction::canGenerate() const {
    if (quoteAbsent())
        return !m_needsQuote;
    return !quoteBadgeState(m_quote).loading;
}

std::optional<ShotVideoAction::Press> ShotVideoAction::pressAction(GenerateCallback onGenerate) const {
    if (!canGenerate() || !onGenerate)
        return std::nullopt;
    // Here the press asks for the price again and reports cancelled, so it does not start a
    // generation.
    if (!quoteAbsent() && !quoteShownForPress(m_quote)) {
        QPointer<const ShotVideoAction> self(this);
        return Press([self]() {
            if (self)
                self->retryQuote();
            return shotVideoActionCancelled();
        });
    }
    // Both come from the quote as it stands now, so a later quote cannot change what this press sends.
    const std::optional<StoryboardVideoGenerationRequest> request = requestOfQuote(m_quote);
    // Copies are captured and not `this`, so the press stays valid after this object is gone.
    const QuoteProviderState quote = m_quote;
    const WorkbenchV2Storyboard storyboard = m_storyboard;
    // Shared so that copies of the press use one callback and each run's frame can hold it until
    // the generation ends.
    auto callback = std::make_shared<const GenerateCallback>(std::move(onGenerate));
    return Press([callback, request, quote, storyboard]() {
        return runPress(callback, pricedStoryboard(storyboard, quote), request);
    });
}

} // namespace mz
