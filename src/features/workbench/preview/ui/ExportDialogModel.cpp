/*
 * Prices the chosen episodes and hands them to the export command once the user confirms. Changes
 * of scope, inputs or selection go through follow(), which swaps the watched quote when the
 * pricing request differs, and then publish(), which refreshes the pending state and the rows. The
 * current request is the key to it all: quote, submitting flag and refetch timer belong to it and
 * are dropped together in release(). The scope is read only while its lifetime flag is true. A
 * submission that is still unsettled or running takes precedence over any quote in the line, the
 * label and the confirm check.
 */
#include "features/workbench/preview/ui/ExportDialogModel.h"

#include "core/async/Clock.h"
#include "core/async/Detached.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"
#include "design/KeyedListModel.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"
#include "features/workbench/preview/data/ExportBatchWatches.h"
#include "features/workbench/preview/data/ExportQuoteProviders.h"
#include "features/workbench/preview/data/WorkbenchExportQuote.h"
#include "features/workbench/preview/data/WorkbenchV2ExportRepository.h"
#include "features/workbench/preview/ui/ExportSubmittingFlag.h"

#include <QSet>

#include <algorithm>

namespace mz {

namespace {

using CommandResult = WorkbenchCommandResult<>;
using QuoteState = AsyncValue<WorkbenchExportQuote>;

const QString kSubmitFailed = QStringLiteral("导出提交失败，请稍后重试");

// A refusal the service or the quote's checks explained is shown in its own words; anything else as the generic
// line.
QString quoteFailureLine(std::exception_ptr error) {
    const std::optional<AppFailure> failure = appFailureOf(error);
    if (failure && (failure->kind() == AppFailureKind::validation || failure->kind() == AppFailureKind::business) &&
        !failure->message().trimmed().isEmpty())
        return failure->message().trimmed();
    return QStringLiteral("导出报价获取失败");
}

// The submission runs on in the background; the export command reports its own outcome.
QCoro::Task<> settleQuietly(QCoro::Task<std::optional<CommandResult>> running) {
    try {
        co_await std::move(running);
    } catch (...) {
    }
}

} // namespace

std::optional<PricingOperationRequest> exportPricingRequestFor(std::optional<qint64> projectId,
                                                               const QList<ExportEpisodeOption>& options) {
    if (!projectId || *projectId < 1)
        return std::nullopt;
    try {
        return buildExportPricingRequest(*projectId, options);
    } catch (const ArgumentError&) {
        return std::nullopt;
    }
}

ExportDialogModel::ExportDialogModel(QObject* parent)
    : QObject(parent), m_rows(new KeyedListModel({"episodeNo", "label", "selected"}, this)) {}

ExportDialogModel::~ExportDialogModel() {
    release();
}

void ExportDialogModel::setScope(Scope* scope) {
    if (scope == m_scope)
        return;
    // Runs before the scope pointer changes, so the quote subscription and the timer of the old
    // scope are ended first. Because it also clears m_request, follow() below subscribes afresh in
    // the new scope even for the same episodes.
    release();
    m_refetch.reset();
    QObject::disconnect(m_watchesConnection);
    QObject::disconnect(m_keptConnection);
    m_scope = scope;
    m_scopeAlive = scope ? workbenchScopeLifetime(*scope) : nullptr;
    if (scope && *m_scopeAlive) {
        m_refetch = std::make_unique<ScopedTimer>(*scope->read(timerSourceProvider));
        m_watchesConnection = connect(scope->read(exportBatchWatchesProvider).get(), &ExportBatchWatches::changed, this,
                                      &ExportDialogModel::publish);
        try {
            // A kept creation settled while the dialog is open: its episodes are priced and shown again.
            if (const std::shared_ptr<PaidSubmission> paid = scope->read(paidSubmissionProvider))
                m_keptConnection =
                    connect(paid->changes(), &PaidSubmissionChanges::changed, this, &ExportDialogModel::publish);
        } catch (...) {
            // No signed-in storage to keep submissions in: nothing is kept.
        }
    }
    follow();
    publish();
}

void ExportDialogModel::setInputs(std::optional<qint64> projectId, QList<ExportEpisodeOption> options, Actions actions,
                                  QList<WorkbenchV2Storyboard> storyboards) {
    m_actions = std::move(actions);
    m_storyboards = std::move(storyboards);
    // Compared before m_projectId is overwritten; a new project replaces the choices even if its
    // option list is equal.
    const bool projectChanged = projectId != m_projectId;
    m_projectId = projectId;
    // Only a list that changed by value replaces the dialog's own choices.
    if (options != m_inputOptions || projectChanged) {
        m_inputOptions = std::move(options);
        // While the dialog is closed only the page's copy is updated; open() takes it over.
        if (m_open)
            m_options = m_inputOptions;
    }
    follow();
    publish();
}

bool ExportDialogModel::allSelected() const {
    return !m_options.isEmpty() &&
           std::all_of(m_options.begin(), m_options.end(), [](const ExportEpisodeOption& o) { return o.selected; });
}

QString ExportDialogModel::selectAllLabel() const {
    return QStringLiteral("全部剧集（共 %1 集）").arg(m_options.size());
}

bool ExportDialogModel::submitting() const {
    return m_request && m_flag && m_flag->isSet();
}

const WorkbenchExportQuote* ExportDialogModel::quote() const {
    // Points into m_quote, so the pointer must not be kept across anything that assigns or clears
    // it, such as release() or the quote listener.
    return m_request && m_quote.value ? &*m_quote.value : nullptr;
}

QString ExportDialogModel::quoteLine() const {
    // Tested before the quote: while an earlier export of these episodes is unsettled or running,
    // a price would suggest that a new purchase is on offer.
    if (m_request && (m_kept || m_running))
        return m_unconfirmed ? exportMessages::unconfirmed : exportMessages::stillRunning;
    const WorkbenchExportQuote* shown = quote();
    if (!shown) {
        if (m_request && m_quote.hasError())
            return quoteFailureLine(m_quote.error);
        return QStringLiteral("正在获取导出报价");
    }
    if (shown->allReuse)
        return QStringLiteral("复用已有成片，无需消耗积分");
    const bool someReused =
        std::any_of(shown->episodeItems.begin(), shown->episodeItems.end(), [](const WorkbenchExportQuoteItem& item) {
            return item.action == WorkbenchExportQuoteAction::reuse;
        });
    return (someReused ? QStringLiteral("部分分集复用，预计消耗 ") : QStringLiteral("预计消耗 ")) +
           QString::number(shown->totalCredits) + QStringLiteral(" 积分");
}

QStringList ExportDialogModel::episodesWithoutVideo(bool withShots) const {
    QStringList names;
    QSet<int> named;
    for (const ExportEpisodeOption& option : m_options) {
        // Options that share an episode number are named once, and those without a positive id are
        // left out because they are not priced either.
        if (!option.selected || option.episodeId < 1 || named.contains(option.episodeNo))
            continue;
        bool hasShot = false;
        bool lacksVideo = false;
        for (const WorkbenchV2Storyboard& storyboard : m_storyboards) {
            if (storyboard.episodeId != option.episodeId)
                continue;
            hasShot = true;
            // One shot with a blank video address is enough: three shots with two videos still
            // count as lacking.
            lacksVideo = lacksVideo || storyboard.videoUrl.trimmed().isEmpty();
        }
        // With withShots true, an episode passes only if it has shots and one lacks a video. With
        // false, it passes only if no shot was found, so no episode id can pass both ways.
        if (hasShot != withShots || (hasShot && !lacksVideo))
            continue;
        named.insert(option.episodeNo);
        names.append(QStringLiteral("第%1集").arg(option.episodeNo));
    }
    return names;
}

QString ExportDialogModel::missingVideoLine() const {
    const QStringList names = episodesWithoutVideo(true);
    return names.isEmpty() ? QString() : QStringLiteral("以下分集有分镜暂无视频：") + names.join(QStringLiteral("、"));
}

QString ExportDialogModel::noShotsLine() const {
    const QStringList names = episodesWithoutVideo(false);
    return names.isEmpty() ? QString() : QStringLiteral("以下分集暂无分镜：") + names.join(QStringLiteral("、"));
}

bool ExportDialogModel::quoteFailed() const {
    // In these states the line shows the pending export and not the quote's error, so the failure
    // look is held back to match it.
    if (m_kept || m_running)
        return false;
    return !quote() && m_request && m_quote.hasError();
}

TimePoint ExportDialogModel::now() const {
    if (!m_scope || !m_scopeAlive || !*m_scopeAlive)
        return TimePoint{};
    return m_scope->read(clockProvider)->now();
}

std::chrono::microseconds ExportDialogModel::freshnessMargin() const {
    if (!m_scope || !m_scopeAlive || !*m_scopeAlive)
        return PricingFreshnessPolicy().margin;
    return m_scope->read(pricingFreshnessPolicyProvider).margin;
}

// Takes the time as a parameter so that confirm() can judge the quote and its staleness at one and
// the same moment.
bool ExportDialogModel::quoteUsableAt(TimePoint at) const {
    if (!m_request || submitting() || m_running)
        return false;
    const bool exportable = std::any_of(m_options.begin(), m_options.end(),
                                        [](const ExportEpisodeOption& o) { return o.selected && o.episodeId > 0; });
    // The kept creation goes again as it was: no new price is needed.
    if (m_kept)
        return exportable;
    const WorkbenchExportQuote* shown = quote();
    if (!shown)
        return false;
    // The quote must cover exactly the episodes now requested; a price for another selection is
    // never enough.
    if (!exportable || shown->episodeIds != m_request->episodeIds())
        return false;
    // Nothing is charged when every episode is reused, so neither the points nor the expiry
    // matter.
    if (shown->allReuse)
        return true;
    // Points enough, and a token that the submission can still spend after the pricing margin.
    return shown->canSubmit && shown->pointQuoteExpiresAt && *shown->pointQuoteExpiresAt - freshnessMargin() > at;
}

bool ExportDialogModel::canConfirm() const {
    return quoteUsableAt(now());
}

QString ExportDialogModel::confirmLabel() const {
    if (submitting())
        return QStringLiteral("提交中...");
    if (m_request && (m_kept || m_running))
        return QStringLiteral("确认导出");
    const WorkbenchExportQuote* shown = quote();
    // A chargeable quote about to expire is being fetched again.
    const bool expiring = shown && !shown->allReuse && shown->canSubmit &&
                          (!shown->pointQuoteExpiresAt || *shown->pointQuoteExpiresAt - freshnessMargin() <= now());
    if (!m_request || m_quote.isLoading() || expiring)
        return QStringLiteral("报价加载中…");
    return QStringLiteral("确认导出");
}

void ExportDialogModel::open() {
    m_open = true;
    m_options = m_inputOptions;
    follow();
    publish();
}

void ExportDialogModel::close() {
    m_open = false;
    release();
    publish();
}

void ExportDialogModel::release() {
    // Closed first, so no further quote reaches the listener while the rest is cleared. Dropping
    // the flag only stops watching it; a submission already started has its own pointer to it.
    m_quoteSubscription.close();
    QObject::disconnect(m_flagConnection);
    m_flag.clear();
    if (m_refetch)
        m_refetch->stop();
    m_request.reset();
    // Without this the price of the old selection would still be there when the next request is
    // set.
    m_quote = QuoteState{};
}

void ExportDialogModel::follow() {
    const std::optional<PricingOperationRequest> request = m_open && m_scope && m_scopeAlive && *m_scopeAlive
                                                               ? exportPricingRequestFor(m_projectId, m_options)
                                                               : std::nullopt;
    // An equal request keeps its subscription, quote and timer, which makes it cheap to call after
    // every change. This also covers two absent requests.
    if (request == m_request)
        return;
    release();
    // Must be set before listen() below: with fireImmediately the listener can run inside that
    // call, and it drops any quote whose key is not the current request.
    m_request = request;
    if (!request)
        return;
    m_flag = m_scope->read(exportSubmittingProvider(*request)).get();
    QPointer<ExportDialogModel> self(this);
    m_flagConnection = connect(m_flag.data(), &ExportSubmittingFlag::changed, this, &ExportDialogModel::publish);
    const PricingOperationRequest key = *request;
    std::function<void(const std::optional<QuoteState>&, const QuoteState&)> listener =
        [self, key](const std::optional<QuoteState>&, const QuoteState& next) {
            // Guards against a late notification after the model has gone or the selection has
            // moved on.
            if (!self || self->m_request != std::optional<PricingOperationRequest>(key))
                return;
            self->m_quote = next;
            self->refetchBeforeExpiry();
            self->publish();
        };
    try {
        m_quoteSubscription = m_scope->listen(exportQuoteByRequestProvider(key), std::move(listener), fireImmediately);
    } catch (...) {
        // A quote that failed at once: its state is read as it is.
        m_quote = m_scope->read(exportQuoteByRequestProvider(key));
    }
}

void ExportDialogModel::refetchBeforeExpiry() {
    if (!m_refetch)
        return;
    // Each new quote state cancels the earlier timer first, so one for an old expiry cannot fire
    // after a fresh quote has arrived.
    m_refetch->stop();
    const WorkbenchExportQuote* shown = quote();
    if (!m_request || m_quote.isLoading() || !shown || shown->allReuse || !shown->pointQuoteExpiresAt)
        return;
    // Aims at the moment confirm would start to refuse the quote. With a margin of 30 seconds, an
    // expiry five minutes away gives a delay of four and a half minutes; one 20 seconds away gives
    // minus 10 seconds, which the next step turns into 30.
    auto delay =
        std::chrono::duration_cast<std::chrono::milliseconds>(*shown->pointQuoteExpiresAt - freshnessMargin() - now());
    // A quote that arrives already inside the margin is asked for again after a while, not in a loop.
    if (delay <= std::chrono::milliseconds(0))
        delay = std::chrono::duration_cast<std::chrono::milliseconds>(freshnessMargin());
    const PricingOperationRequest key = *m_request;
    m_refetch->start(delay, [this, key]() {
        // Checked when the timer fires, not when it is set: the selection or the scope may have
        // changed since. Invalidating makes the provider price again, and the new quote arrives
        // through the listener.
        if (m_request == std::optional<PricingOperationRequest>(key) && m_scopeAlive && *m_scopeAlive)
            m_scope->invalidate(exportQuoteByRequestProvider(key));
    });
}

void ExportDialogModel::updatePending() {
    // Cleared first, so that without a request or a live scope no earlier state lingers.
    m_kept = false;
    m_running = false;
    m_unconfirmed = false;
    if (!m_request || !m_scope || !m_scopeAlive || !*m_scopeAlive)
        return;
    const std::shared_ptr<ExportBatchWatches> watches = m_scope->read(exportBatchWatchesProvider);
    // Read before the try block, so the running state from the watches stands even when the kept
    // submissions cannot be read.
    m_running = watches->runs(m_request->projectId(), m_request->episodeIds());
    m_unconfirmed = watches->unconfirmed(m_request->projectId());
    try {
        const std::shared_ptr<PaidSubmission> paid = m_scope->read(paidSubmissionProvider);
        const std::optional<QString> overlapping =
            paid ? overlappingExportTarget(paid->unsettledTargets(), m_request->projectId(), m_request->episodeIds())
                 : std::nullopt;
        // The same episodes go again under the kept key; an overlapping creation leaves nothing to buy meanwhile.
        m_kept = overlapping && *overlapping == exportPaidTargetKey(m_request->projectId(), m_request->episodeIds());
        m_running = m_running || (overlapping && !m_kept);
    } catch (...) {
        // No signed-in storage to keep submissions in: nothing is kept.
    }
}

void ExportDialogModel::publish() {
    // Read before updatePending() overwrites m_kept. Comparing the requests tells a settled
    // creation from a changed selection: moving from a kept 1 and 2 to episode 3 also ends m_kept,
    // but nothing has settled and the price need not be asked again.
    const bool wasKept = m_kept && m_keptRequest == m_request;
    updatePending();
    m_keptRequest = m_kept ? m_request : std::nullopt;
    // The kept creation of this selection settled: what it made may be reused now, so the price is asked again.
    if (wasKept && !m_kept && m_request && m_scopeAlive && *m_scopeAlive)
        m_scope->invalidate(exportQuoteByRequestProvider(*m_request));
    QList<KeyedListModel::Row> rows;
    QSet<QString> keys;
    for (const ExportEpisodeOption& option : m_options) {
        QString key = QStringLiteral("workbench-export-episode-") + QString::number(option.episodeNo);
        // Options that share a number are one choice; a later one keeps a key of its own.
        for (int copy = 2; keys.contains(key); ++copy)
            key = QStringLiteral("workbench-export-episode-%1-%2").arg(option.episodeNo).arg(copy);
        keys.insert(key);
        rows.append({key,
                     {option.episodeNo, QStringLiteral("第 %1 集 · %2").arg(option.episodeNo).arg(option.title),
                      option.selected}});
    }
    m_rows->apply(std::move(rows));
    emit changed();
}

void ExportDialogModel::toggleEpisode(int episodeNo, bool selected) {
    if (submitting())
        return;
    for (ExportEpisodeOption& option : m_options)
        if (option.episodeNo == episodeNo) {
            option.selected = selected;
            // The mark is dropped for ticking and unticking alike; after a manual choice the
            // option no longer claims a reusable export.
            option.reusable = false;
        }
    follow();
    publish();
    // The page is told last, when the dialog's own copy and its quote already follow the choice.
    // If the page answers through setInputs() with a changed list, that list replaces the dialog's
    // copy.
    if (m_actions.setEpisodeSelected)
        m_actions.setEpisodeSelected(episodeNo, selected);
}

void ExportDialogModel::setAllSelected(bool selected) {
    // The choices are frozen while a submission of this request runs, as in toggleEpisode().
    if (submitting() || m_options.isEmpty())
        return;
    for (ExportEpisodeOption& option : m_options) {
        option.selected = selected;
        option.reusable = false;
    }
    follow();
    publish();
    if (m_actions.setAllEpisodesSelected)
        m_actions.setAllEpisodesSelected(selected);
}

void ExportDialogModel::toggleAll() {
    setAllSelected(!allSelected());
}

bool ExportDialogModel::confirm() {
    // What is kept may have changed since the dialog last showed it: no confirm spends a price not shown.
    const bool wasKept = m_kept;
    const bool wasRunning = m_running;
    updatePending();
    if (wasKept != m_kept || wasRunning != m_running) {
        // The old value is put back so that publish() can see the change itself: it compares
        // before and after, and asks for a new price if the kept creation has settled. Left at the
        // new value, that step would be missed. m_running needs no such care, because publish()
        // does not compare it.
        m_kept = wasKept;
        publish();
        return false;
    }
    const TimePoint at = now();
    if (!quoteUsableAt(at)) {
        // A quote that went stale since it was shown is fetched again; confirm waits for it.
        const WorkbenchExportQuote* shown = quote();
        // A quote can only be shown for a current request, so m_request holds a value here. A
        // quote already loading is not asked for again, and one refused for too few points is
        // fetched only if it is also stale.
        if (shown && !shown->allReuse && !m_quote.isLoading() && m_scopeAlive && *m_scopeAlive &&
            (!shown->pointQuoteExpiresAt || *shown->pointQuoteExpiresAt - freshnessMargin() <= at))
            m_scope->invalidate(exportQuoteByRequestProvider(*m_request));
        publish();
        return false;
    }
    try {
        const PricingOperationRequest request = *m_request;
        // A kept creation carries no quote: the export command sends it under its kept key and token.
        const ExportSubmission submission{m_options, m_kept ? std::nullopt : std::optional(*quote()), false};
        const auto submit = m_actions.submit;
        if (!submit)
            throw StateError(QStringLiteral("The export dialog has no submit action"));
        const QPointer<ExportSubmittingFlag> flag = m_scope->read(exportSubmittingProvider(request)).get();
        std::function<QCoro::Task<CommandResult>()> action = [submit, submission]() { return submit(submission); };
        QCoro::Task<std::optional<CommandResult>> running = runWhileExportSubmitting(flag, std::move(action));
        // Comes after the command has been handed over, so if an exception is thrown on the way
        // here the dialog stays open and the toast tells the user.
        emit closeRequested();
        runDetached(QStringLiteral("export dialog submission"), settleQuietly(std::move(running)));
    } catch (...) {
        if (m_actions.toast)
            m_actions.toast(AppToastMessage{AppFeedbackTone::warning, kSubmitFailed});
    }
    return true;
}

} // namespace mz
