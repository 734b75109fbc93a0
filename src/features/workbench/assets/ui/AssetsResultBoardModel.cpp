/*
 * Builds the phone-style asset board as one flat list of keyed rows: outline, narrator, kinds with
 * their cards, then shot script rows. A change of the step's bundle passes through onRowsChanged,
 * which follows price quotes first, feeds the shot section next and rebuilds the rows last,
 * because the button labels read the quotes. Paid and destructive actions run as coroutines that
 * wait for a price or an answer and check the board again after the wait. Quotes are followed only
 * while the board is shown and has a live scope.
 */
#include "AssetsResultBoardModel.h"

#include "AssetsStepMobileModel.h"
#include "AssetsStepTexts.h"

#include "design/KeyedListModel.h"

#include "core/async/Detached.h"
#include "features/workbench/core/model/AssetKinds.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"
#include "features/workbench/widgets/settings/ShowModelSettingsSheet.h"
#include "features/workbench/widgets/shots/StoryboardScriptSectionModel.h"

namespace mz {

namespace {

// The rows below give their values by position, so a role added, removed or moved here must change
// in the same place in the outline, narrator, section, cards and script rows. There are 16 roles
// and 16 values per row.
QList<QByteArray> assetsResultBoardRoles() {
    return {"rowType", "kind",  "title", "text",      "elementKey", "count", "regenerateLabel", "canRegenerate",
            "assets",  "first", "span",  "episodeId", "shotId",     "shots", "firstShot",       "lastShot"};
}

// Board order of the kinds.
constexpr WorkbenchAssetKind assetsResultBoardKinds[] = {WorkbenchAssetKind::character, WorkbenchAssetKind::scene,
                                                         WorkbenchAssetKind::prop};

// Index of a kind's quote in m_kindQuotes. This order (scene 0, character 1, prop 2) differs from
// the board order above, so a loop index over assetsResultBoardKinds cannot stand in for it. A
// value outside the three cases shares the prop slot.
int assetsResultBoardSlot(WorkbenchAssetKind kind) {
    switch (kind) {
    case WorkbenchAssetKind::scene:
        return 0;
    case WorkbenchAssetKind::character:
        return 1;
    case WorkbenchAssetKind::prop:
        break;
    }
    return 2;
}

// Element keys are plural and fixed per kind, separate from the row keys, which rebuildRows makes
// from the kind's value name.
const char* assetsResultBoardSectionKey(WorkbenchAssetKind kind) {
    switch (kind) {
    case WorkbenchAssetKind::scene:
        return "workbench-assets-section-scenes";
    case WorkbenchAssetKind::character:
        return "workbench-assets-section-characters";
    case WorkbenchAssetKind::prop:
        break;
    }
    return "workbench-assets-section-props";
}

// The failure text of a one-click generation whose price is still empty after the second try in
// pricedPoints.
const QString kAssetsQuoteFailed = QStringLiteral("报价获取失败，请重试");

// The result when the regenerate command is not run: the question was answered no, the board or
// its rows went away, or the page gives no such action.
WorkbenchCommandResult<> assetsResultBoardCancelled() {
    return WorkbenchCommandResult<>::cancelled();
}

// The shot script section's inputs from the step's bundle: the copy's episodes and assets, and the page's shot
// actions (a missing one stays missing).
void assetsResultBoardFeedShots(StoryboardScriptSectionModel& section, const AssetsStepBundle& bundle) {
    const AssetsStepViewData& view = bundle.view;
    const AssetsStepActions& actions = bundle.actions;
    StoryboardScriptCallbacks callbacks;
    // The lambdas hold their own copy of the page's function, so they do not depend on the bundle
    // reference once this call has returned.
    if (actions.deleteShot)
        callbacks.deleteShot = [remove = actions.deleteShot](QString shotId) { return remove(shotId); };
    if (actions.batchDeleteShots)
        callbacks.batchDeleteShots = [remove = actions.batchDeleteShots](QStringList ids) { return remove(ids); };
    if (actions.reorderShots)
        callbacks.reorderShots = [reorder = actions.reorderShots](QString episodeId, QStringList ids) {
            return reorder(episodeId, ids);
        };
    // The section gives the episode first and the seconds as a number, while the page's action
    // takes the seconds as text and first: 5 seconds in episode e1 becomes add("5", "e1").
    if (actions.addShot)
        callbacks.addShot = [add = actions.addShot](QString episodeId, int seconds) {
            return add(QString::number(seconds), episodeId);
        };
    // The argument order turns around here as well: shot s1 with changes c at version 3 becomes
    // update(c, "3", "s1").
    if (actions.updateShot)
        callbacks.updateShot = [update = actions.updateShot](QString shotId, QVariantMap changes, qint64 version) {
            return update(changes, QString::number(version), shotId);
        };
    // The asset lists go in as scenes, characters, props, which is not the board's order of kinds.
    section.setInputs({view.episodes, {view.scenes, view.characters, view.props}, view.scriptLocked},
                      std::move(callbacks));
}

} // namespace

// Both child models are parented to the board and live as long as it does. Without a rows model
// the board stays empty and its actions do nothing, as the methods below test m_rows first.
AssetsResultBoardModel::AssetsResultBoardModel(AssetsStepMobileModel* rows, QObject* parent)
    : QObject(parent), m_rows(rows), m_boardRows(new KeyedListModel(assetsResultBoardRoles(), this)),
      m_shotScript(new StoryboardScriptSectionModel(this)) {
    if (rows)
        connect(rows, &AssetsStepMobileModel::changed, this, &AssetsResultBoardModel::onRowsChanged);
    connect(m_shotScript, &StoryboardScriptSectionModel::listRowsChanged, this,
            &AssetsResultBoardModel::onShotRowsChanged);
    // The section may already hold rows before its first signal, so they are copied once here,
    // which also makes the first build of the board. Quotes and the section's inputs wait for the
    // first change of the rows or for setShown.
    onShotRowsChanged();
}

AssetsResultBoardModel::~AssetsResultBoardModel() {
    // A question still open answers no once the board goes.
    m_confirm.abandon();
}

// The order matters: quotes before the rows that show their labels, shot rows before the rebuild
// that appends them, and the changed signal last, when the other state is settled. The return
// value of followQuotes can be ignored because a rebuild follows in any case.
void AssetsResultBoardModel::onRowsChanged() {
    followQuotes();
    // The section's rows that change with the bundle join the board's in the one rebuild below.
    if (m_rows) {
        // While this is set, a listRowsChanged emitted inside setInputs only refreshes the cached
        // script rows, and onShotRowsChanged leaves the rebuild to this method.
        m_feedingShots = true;
        assetsResultBoardFeedShots(*m_shotScript, m_rows->bundle());
        m_feedingShots = false;
    }
    rebuildRows();
    // A step that became read-only takes back an open question.
    if (m_confirm.isOpen() && !editable())
        answerConfirm(false);
    emit changed();
}

// Converts the section's rows to the board's role layout and caches them with their keys. They are
// kept apart from the board rows so that a change of quote or column count does not convert them
// again.
void AssetsResultBoardModel::onShotRowsChanged() {
    // Type names are mapped to the board's own rowType values. A type that is not in this table
    // gives an empty rowType.
    static const QHash<QString, QString> types{{QStringLiteral("heading"), QStringLiteral("scriptHeading")},
                                               {QStringLiteral("episode"), QStringLiteral("scriptEpisode")},
                                               {QStringLiteral("shot"), QStringLiteral("scriptShot")}};
    const QList<StoryboardScriptSectionRow>& rows = m_shotScript->listRows();
    m_scriptRows.clear();
    m_scriptKeys.clear();
    m_scriptRows.reserve(rows.size());
    m_scriptKeys.reserve(rows.size());
    const QVariant none = QVariant::fromValue<QObject*>(nullptr);
    for (const StoryboardScriptSectionRow& row : rows) {
        // Keys and values are parallel lists: rebuildRows joins them by index, so both must be
        // appended together.
        m_scriptKeys.append(row.key);
        m_scriptRows.append({types.value(row.type), QString(), QString(), QString(), QString(), 0, QString(), false,
                             none, 0, 0, row.episodeId, row.shotId, QVariant::fromValue<QObject*>(row.shots),
                             row.firstShot, row.lastShot});
    }
    // The version stands for the script rows in the comparison of rebuildRows. Without the step
    // up, new script rows under unchanged assets would look like no change and would not reach the
    // board.
    ++m_scriptRowsVersion;
    if (!m_feedingShots)
        rebuildRows();
}

bool AssetsResultBoardModel::editable() const {
    return m_rows && m_rows->editable();
}

void AssetsResultBoardModel::setColumns(int columns) {
    // At least one column is kept because the card loop advances by m_columns: with 0 it would not
    // end.
    columns = std::max(1, columns);
    if (columns == m_columns)
        return;
    m_columns = columns;
    rebuildRows();
    emit columnsChanged();
}

// Hiding the board answers an open question with no and lets go of its quotes, since followQuotes
// finds no usable scope then. Showing it follows them again.
void AssetsResultBoardModel::setShown(bool shown) {
    if (m_shown == shown)
        return;
    m_shown = shown;
    if (!shown && m_confirm.isOpen())
        answerConfirm(false);
    // An answer given while following is in rows built once here.
    if (followQuotes())
        rebuildRows();
    emit shownChanged();
    emit changed();
}

AssetsResultBoardModel::KindQuote& AssetsResultBoardModel::quoteOf(WorkbenchAssetKind kind) {
    return m_kindQuotes[size_t(assetsResultBoardSlot(kind))];
}

const AssetsResultBoardModel::KindQuote& AssetsResultBoardModel::quoteOf(WorkbenchAssetKind kind) const {
    return m_kindQuotes[size_t(assetsResultBoardSlot(kind))];
}

std::optional<AssetImageQuoteKey> AssetsResultBoardModel::kindQuoteKey(WorkbenchAssetKind kind) const {
    return quoteOf(kind).key;
}

// Brings the subscriptions in line with the current bundle, scope and visibility. A quote is
// subscribed again only when its key changes, so repeated bundle changes with the same script
// version keep the price already received. Returns true if a listener answered during the call,
// which tells the caller that labels may have changed.
bool AssetsResultBoardModel::followQuotes() {
    Scope* scope = m_rows ? m_rows->scope() : nullptr;
    // Usable implies that m_rows exists, as the scope comes from it. The conditions below rely on
    // this when they read view right after testing usable.
    const bool usable = m_shown && scope && !scope->isDisposed();
    if (scope != m_followedScope) {
        // Another scope's quotes are no longer followed, whatever the keys.
        m_followedScope = scope;
        m_footerSubscription.close();
        m_footerKey.reset();
        for (KindQuote& quote : m_kindQuotes) {
            quote.subscription.close();
            quote.key.reset();
            quote.state = {};
        }
    }
    const AssetsStepViewData* view = m_rows ? &m_rows->bundle().view : nullptr;
    // The listeners hold this guarded pointer instead of the board, so one that is called after
    // the board's end returns without touching it.
    QPointer<AssetsResultBoardModel> self(this);
    using Quote = AsyncValue<PricingOperationSession>;

    // The key holds project, copy and script version, so an edit that raises the version, say from
    // 4 to 5, drops the old price and asks for a new one. It stays empty when the footer has
    // nothing to price.
    std::optional<StoryboardGenerationQuoteKey> footer;
    if (usable && view->footerQuoteEnabled && view->projectId && view->currentCopy)
        footer = StoryboardGenerationQuoteKey{*view->projectId, view->currentCopy->scriptCopyId,
                                              view->currentCopy->scriptVersion, QStringLiteral("storyboard_create")};
    if (footer != m_footerKey) {
        m_footerSubscription.close();
        m_footerKey = footer;
        m_footerQuote = {};
        if (footer) {
            std::function<void(const std::optional<Quote>&, const Quote&)> listener =
                [self](const std::optional<Quote>&, const Quote& next) {
                    if (!self)
                        return;
                    self->m_footerQuote = QuoteProviderState{next.value, next.isLoading(), next.hasError()};
                    // fireImmediately can call the listener inside listen, while this method is
                    // still going through the quotes. The answer is then only stored and noted;
                    // outside that moment it is signalled at once. The footer's label is no board
                    // row, so no rebuild is needed here.
                    if (self->m_followingQuotes) {
                        self->m_quotesAnswered = true;
                        return;
                    }
                    emit self->changed();
                };
            m_followingQuotes = true;
            m_footerSubscription =
                scope->listen(storyboardGenerationQuoteProvider(*footer), std::move(listener), fireImmediately);
            m_followingQuotes = false;
        }
    }

    for (const WorkbenchAssetKind kind : assetsResultBoardKinds) {
        std::optional<AssetImageQuoteKey> key;
        const QList<WorkbenchV2Asset>* list = nullptr;
        if (view)
            list = kind == WorkbenchAssetKind::scene       ? &view->scenes
                   : kind == WorkbenchAssetKind::character ? &view->characters
                                                           : &view->props;
        // A kind without assets gets no key, and a missing key in turn makes oneClickActs false
        // for it.
        if (usable && view->kindQuotesEnabled && view->projectId && view->currentCopy && !list->isEmpty()) {
            AssetImageQuoteKey next;
            next.kind = kind;
            next.projectId = *view->projectId;
            next.scriptCopyId = view->currentCopy->scriptCopyId;
            next.scriptVersion = view->currentCopy->scriptVersion;
            next.batch = true;
            key = next;
        }
        KindQuote& quote = quoteOf(kind);
        // The same key keeps its subscription and its state. Clearing them here would make the
        // label lose its price on each bundle change.
        if (key == quote.key)
            continue;
        quote.subscription.close();
        quote.key = key;
        quote.state = {};
        if (!key)
            continue;
        std::function<void(const std::optional<Quote>&, const Quote&)> listener =
            [self, kind](const std::optional<Quote>&, const Quote& next) {
                if (!self)
                    return;
                // The slot is looked up again by kind, so the answer lands in the state that
                // oneClickLabel and pricedPoints read.
                self->quoteOf(kind).state = QuoteProviderState{next.value, next.isLoading(), next.hasError()};
                // The first answers of the kinds followed at once reach the board in its caller's one build, not
                // one build each.
                if (self->m_followingQuotes) {
                    self->m_quotesAnswered = true;
                    return;
                }
                self->rebuildRows();
                emit self->changed();
            };
        m_followingQuotes = true;
        quote.subscription = scope->listen(assetGenerationQuoteProvider(*key), std::move(listener), fireImmediately);
        m_followingQuotes = false;
    }
    // The flag is read and cleared together, so an answer counts for one call only and does not
    // cause a rebuild in the next.
    const bool answered = m_quotesAnswered;
    m_quotesAnswered = false;
    return answered;
}

// The cases go from least to most known: no assets, assets without a followed quote, then the
// label with the quote's state. The text is part of the comparison in rebuildRows, so a changed
// price reaches the row through it.
QString AssetsResultBoardModel::oneClickLabel(WorkbenchAssetKind kind) const {
    if (!m_rows)
        return QStringLiteral("当前无资产");
    const AssetsStepViewData& view = m_rows->bundle().view;
    const QList<WorkbenchV2Asset>& list = kind == WorkbenchAssetKind::scene       ? view.scenes
                                          : kind == WorkbenchAssetKind::character ? view.characters
                                                                                  : view.props;
    if (list.isEmpty())
        return QStringLiteral("当前无资产");
    const KindQuote& quote = quoteOf(kind);
    if (!quote.key)
        return QStringLiteral("一键生成");
    return quoteBadgeLabel(QStringLiteral("一键生成"), quote.state);
}

// Needs listed assets, no busy asset work and a followed quote. As the key exists only for a shown
// board with a live scope, those conditions are covered by it. It says nothing of read-only steps;
// generateKind tests that separately.
bool AssetsResultBoardModel::oneClickActs(WorkbenchAssetKind kind) const {
    if (!m_rows)
        return false;
    const AssetsStepViewData& view = m_rows->bundle().view;
    const QList<WorkbenchV2Asset>& list = kind == WorkbenchAssetKind::scene       ? view.scenes
                                          : kind == WorkbenchAssetKind::character ? view.characters
                                                                                  : view.props;
    // Whatever the quote's state: the confirmation and the pricing decide further.
    return !list.isEmpty() && !view.assetsBusy && quoteOf(kind).key.has_value();
}

// Rebuilds the whole list from the bundle, the card models and the cached script rows, but only if
// something the rows are made of has changed. Whatever a row comes to show must also enter
// RowsSource, or its changes will be skipped.
void AssetsResultBoardModel::rebuildRows() {
    QList<KeyedListModel::Row> rows;
    if (!m_rows) {
        // Forgetting the source makes sure that a later build with the same values is not taken
        // for unchanged after the list was emptied.
        m_rowsSource.reset();
        m_boardRows->apply(std::move(rows));
        return;
    }
    const AssetsStepViewData& view = m_rows->bundle().view;
    RowsSource source{view.brief, view.outline, view.narratorVoiceDescription, m_columns, {}, m_scriptRowsVersion};
    for (std::size_t k = 0; k < std::size(assetsResultBoardKinds); ++k) {
        const WorkbenchAssetKind kind = assetsResultBoardKinds[k];
        const int count = kind == WorkbenchAssetKind::scene       ? view.sceneCount
                          : kind == WorkbenchAssetKind::character ? view.characterCount
                                                                  : view.propCount;
        const KeyedListModel* list = kind == WorkbenchAssetKind::scene       ? m_rows->scenes()
                                     : kind == WorkbenchAssetKind::character ? m_rows->characters()
                                                                             : m_rows->props();
        // Filled in board order, not by slot. Both counts are kept: the view's count is shown in
        // the heading, while the list's count decides how many card lines exist.
        source.kinds[k] = {count, list->count(), oneClickLabel(kind), oneClickActs(kind)};
    }
    if (source == m_rowsSource)
        return;
    m_rowsSource = std::move(source);
    const auto row = [](QString key, QVariantList values) { return KeyedListModel::Row{std::move(key), values}; };
    // A typed null keeps the object roles at one type in rows that have no model.
    const QVariant none = QVariant::fromValue<QObject*>(nullptr);
    rows.append(row(QStringLiteral("outline"), {QStringLiteral("outline"), QString(),
                                                view.brief.isEmpty() ? QStringLiteral("故事大纲") : view.brief,
                                                view.outline.isEmpty() ? QStringLiteral("暂无故事大纲") : view.outline,
                                                QStringLiteral("workbench-assets-outline"), 0, QString(), false, none,
                                                0, 0, QString(), QString(), none, false, false}));
    if (view.narratorVoiceDescription && !view.narratorVoiceDescription->isEmpty())
        rows.append(row(QStringLiteral("narrator"),
                        {QStringLiteral("narrator"), QString(), QStringLiteral("旁白声音"),
                         *view.narratorVoiceDescription, QStringLiteral("workbench-assets-narrator"), 0, QString(),
                         false, none, 0, 0, QString(), QString(), none, false, false}));
    for (const WorkbenchAssetKind kind : assetsResultBoardKinds) {
        const QString name = assetKindValueName(kind);
        const int count = kind == WorkbenchAssetKind::scene       ? view.sceneCount
                          : kind == WorkbenchAssetKind::character ? view.characterCount
                                                                  : view.propCount;
        KeyedListModel* list = kind == WorkbenchAssetKind::scene       ? m_rows->scenes()
                               : kind == WorkbenchAssetKind::character ? m_rows->characters()
                                                                       : m_rows->props();
        const QVariant assets = QVariant::fromValue<QObject*>(list);
        // The section row is added even for an empty kind, so its heading and its disabled button
        // remain visible.
        rows.append(row(QStringLiteral("section-") + name,
                        {QStringLiteral("section"), name, assetSectionTitle(kind), QString(),
                         QString::fromLatin1(assetsResultBoardSectionKey(kind)), count, oneClickLabel(kind),
                         oneClickActs(kind), assets, 0, 0, QString(), QString(), none, false, false}));
        // The cards follow the kind's count: none while it is 0, whatever the list holds.
        if (count <= 0)
            continue;
        const int listed = list->count();
        // One row per line of cards, holding a window into the shared list instead of the assets.
        // With 7 assets in 3 columns the rows start at 0, 3 and 6 and span 3, 3 and 1; their keys
        // end in 0, 1 and 2.
        for (int first = 0, line = 0; first < listed; first += m_columns, ++line)
            rows.append(
                row(QStringLiteral("cards-%1-%2").arg(name).arg(line),
                    {QStringLiteral("cards"), name, QString(), QString(), QString(), count, QString(), false, assets,
                     first, std::min(m_columns, listed - first), QString(), QString(), none, false, false}));
    }
    for (qsizetype i = 0; i < m_scriptRows.size(); ++i)
        rows.append(row(m_scriptKeys.at(i), m_scriptRows.at(i)));
    m_boardRows->apply(std::move(rows));
}

// Copy number 2 gives "已生成 · 副本2"; without a marked copy the suffix is left out.
QString AssetsResultBoardModel::pillText() const {
    if (!m_rows || !m_rows->bundle().view.markedCopyNo)
        return QStringLiteral("已生成");
    return QStringLiteral("已生成 · 副本") + QString::number(*m_rows->bundle().view.markedCopyNo);
}

// The first matching case wins: a locked script only leads to its storyboards, a running
// generation shows its progress text, and a price appears only when neither holds and a footer
// quote is followed.
QString AssetsResultBoardModel::footerLabel() const {
    if (!m_rows || m_rows->bundle().view.scriptLocked)
        return QStringLiteral("查看分镜");
    if (nextRunning())
        return AssetsStepMobileModel::nextRunningLabel;
    if (!m_footerKey)
        return QStringLiteral("生成分镜");
    return quoteBadgeLabel(QStringLiteral("生成分镜"), m_footerQuote);
}

bool AssetsResultBoardModel::nextRunning() const {
    return m_rows && m_rows->nextRunning();
}

QString AssetsResultBoardModel::videoChipLabel() const {
    if (!m_rows)
        return QString();
    const AssetsStepViewData& view = m_rows->bundle().view;
    // While the options load, the model list may still be empty, so the known label is kept
    // instead of announcing that no model is available.
    if (view.modelOptionsLoading)
        return view.videoModelLabel;
    WorkbenchModelOptions options;
    options.videoModels = view.videoModels;
    if (completeVideoModels(options).isEmpty())
        return QStringLiteral("暂无可用视频模型");
    return view.videoModelLabel;
}

// True only with an unlocked script, a page action to save the choice and at least one complete
// video model. runVideoSettings relies on the last point when it takes the first model.
bool AssetsResultBoardModel::videoSettingsEnabled() const {
    if (!m_rows || m_rows->bundle().view.scriptLocked || !m_rows->bundle().actions.selectVideoSettings)
        return false;
    WorkbenchModelOptions options;
    options.videoModels = m_rows->bundle().view.videoModels;
    return !completeVideoModels(options).isEmpty();
}

namespace {
// The points a confirmation names: the quote's own figure, nothing while it is unknown.
QString assetsResultBoardPoints(const QuoteProviderState& state) {
    // Surrounding blanks are cut, so a text of blanks only becomes empty, which the callers treat
    // as an unknown price.
    const std::optional<QString> points = quoteBadgeState(state).pointsText;
    return points ? points->trimmed() : QString();
}
} // namespace

// Opens a question and waits for its answer. The task is static and takes a guarded pointer and
// values, because the board can be destroyed while the question is open. A yes counts only if the
// board still exists and is shown when the task resumes.
QCoro::Task<bool> AssetsResultBoardModel::ask(QPointer<AssetsResultBoardModel> self, QString purpose, QString title,
                                              QString message, QString confirmLabel) {
    if (!self)
        co_return false;
    const SharedFuture<bool> answer = self->m_confirm.ask({purpose, title, message, confirmLabel});
    const bool confirmed = co_await answer;
    co_return confirmed&& self && self->m_shown;
}

void AssetsResultBoardModel::answerConfirm(bool confirmed) {
    m_confirm.answer(confirmed);
}

QCoro::Task<WorkbenchCommandResult<>> AssetsResultBoardModel::confirmGenerateKindImages(WorkbenchAssetKind kind) {
    return runGenerateKind(QPointer<AssetsResultBoardModel>(this), kind);
}

// The points as text for one kind, or for the storyboard footer when no kind is given. A figure
// already received is used at once; otherwise the price is requested and awaited. An empty result
// means that there is no price, and the callers stop on it.
QCoro::Task<QString> AssetsResultBoardModel::pricedPoints(QPointer<AssetsResultBoardModel> self,
                                                          std::optional<WorkbenchAssetKind> kind) {
    if (!self)
        co_return QString();
    const QString known = assetsResultBoardPoints(kind ? self->quoteOf(*kind).state : self->m_footerQuote);
    if (!known.isEmpty())
        co_return known;
    Scope* scope = self->m_rows ? self->m_rows->scope() : nullptr;
    if (!scope || scope->isDisposed())
        co_return QString();
    // A failed quote is asked for once more, as the button's "点击重试" promises.
    if (kind) {
        // The key is copied before the wait, because a bundle change meanwhile can replace the
        // followed one. A missing key means that nothing is priced for this kind at present.
        const std::optional<AssetImageQuoteKey> key = self->quoteOf(*kind).key;
        if (!key)
            co_return QString();
        QCoro::Task<QString> pricing = assetGenerationPoints(*scope, *key);
        co_return co_await std::move(pricing);
    }
    const std::optional<StoryboardGenerationQuoteKey> key = self->m_footerKey;
    if (!key)
        co_return QString();
    QCoro::Task<QString> pricing = storyboardGenerationPoints(*scope, *key);
    co_return co_await std::move(pricing);
}

// Price first, then the question, then the page's command, whose result is handed on. The outcome
// without a price is a failure with a text, while a refused question is a cancellation, so a
// caller can tell the two apart.
QCoro::Task<WorkbenchCommandResult<>> AssetsResultBoardModel::runGenerateKind(QPointer<AssetsResultBoardModel> self,
                                                                              WorkbenchAssetKind kind) {
    // "人物", not "角色", in the one-click confirmation.
    const QString word = assetKindSectionWord(kind);
    QCoro::Task<QString> pricing = pricedPoints(self, kind);
    const QString points = co_await std::move(pricing);
    // No confirmation without its price (the button says the quote failed): nothing is asked or spent.
    if (points.isEmpty())
        co_return WorkbenchCommandResult<>::failed(WorkbenchCommandReason::unknown, kAssetsQuoteFailed);
    // For characters priced at "12" the message names their section word and "消耗12积分", so the user
    // agrees to the figure that pricedPoints returned.
    QCoro::Task<bool> asking =
        ask(self, QStringLiteral("generate"), QStringLiteral("确认一键生成") + word + QStringLiteral("图片？"),
            QStringLiteral("将生成当前") + word + QStringLiteral("资产的全部图片，并消耗") + points +
                QStringLiteral("积分，请确认后继续。"),
            QStringLiteral("确认生成"));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self || !self->m_rows)
        co_return assetsResultBoardCancelled();
    // Read only after the yes, so the current bundle's action is used, and copied, so the function
    // stays alive if the bundle is replaced while the command runs.
    const auto regenerate = self->m_rows->bundle().actions.regenerateKindCommand;
    if (!regenerate)
        co_return assetsResultBoardCancelled();
    QCoro::Task<WorkbenchCommandResult<>> running = regenerate(kind);
    const WorkbenchCommandResult<> result = co_await std::move(running);
    co_return result;
}

QCoro::Task<> AssetsResultBoardModel::confirmDeleteAsset(WorkbenchV2Asset asset) {
    return runDeleteAsset(QPointer<AssetsResultBoardModel>(this), std::move(asset));
}

// The asset is taken by value because the list it came from can change while the question is open.
QCoro::Task<> AssetsResultBoardModel::runDeleteAsset(QPointer<AssetsResultBoardModel> self, WorkbenchV2Asset asset) {
    QCoro::Task<bool> asking = ask(self, QStringLiteral("delete"), QStringLiteral("确认删除素材？"),
                                   assetDeleteConfirmMessage(asset.name), QStringLiteral("确认删除"));
    const bool confirmed = co_await std::move(asking);
    // The step may have become read-only (storyboards made) meanwhile: nothing is deleted then.
    if (!confirmed || !self || !self->editable() || !self->m_rows)
        co_return;
    if (const auto& remove = self->m_rows->bundle().actions.deleteAsset)
        remove(asset);
}

QCoro::Task<> AssetsResultBoardModel::goNext() {
    return runGoNext(QPointer<AssetsResultBoardModel>(this));
}

// Moves on to the storyboards. A locked script or a generation already under way goes straight to
// the rows' goNext, without a price or a question.
QCoro::Task<> AssetsResultBoardModel::runGoNext(QPointer<AssetsResultBoardModel> self) {
    if (!self || !self->m_rows)
        co_return;
    // A paid generation is confirmed with its price first; the way to the storyboards of a locked script is free.
    if (!self->m_rows->bundle().view.scriptLocked && !self->nextRunning()) {
        QCoro::Task<QString> pricing = pricedPoints(self, std::nullopt);
        const QString points = co_await std::move(pricing);
        // Both waits can outlast the board or its rows, so the pointers are tested after each of
        // them before they are used again.
        if (!self || !self->m_rows)
            co_return;
        // No confirmation without its price (the button says the quote failed): nothing is asked or spent.
        if (points.isEmpty())
            co_return;
        QCoro::Task<bool> asking = ask(self, QStringLiteral("storyboard"), QStringLiteral("确认生成分镜？"),
                                       QStringLiteral("将根据当前剧本和资产生成分镜，并消耗") + points +
                                           QStringLiteral("积分，请确认后继续。"),
                                       QStringLiteral("确认生成"));
        const bool confirmed = co_await std::move(asking);
        if (!confirmed || !self || !self->m_rows)
            co_return;
    }
    // The actual step is left to the rows model; this method only adds the paid confirmation
    // before it.
    QCoro::Task<> going = self->m_rows->goNext();
    co_await std::move(going);
}

QCoro::Task<> AssetsResultBoardModel::openVideoSettings(QObject* context) {
    return runVideoSettings(QPointer<AssetsResultBoardModel>(this), QPointer<QObject>(context));
}

QCoro::Task<> AssetsResultBoardModel::runVideoSettings(QPointer<AssetsResultBoardModel> self,
                                                       QPointer<QObject> context) {
    if (!self || !self->videoSettingsEnabled())
        co_return;
    // This reference is read only before the wait. After the sheet closes the bundle is fetched
    // anew, as it may have been replaced.
    const AssetsStepViewData& view = self->m_rows->bundle().view;
    WorkbenchModelOptions all;
    all.videoModels = view.videoModels;
    // Only models with ratios, resolutions and durations can be chosen.
    WorkbenchModelOptions options;
    options.videoModels = completeVideoModels(all);
    WorkbenchProjectContext settings;
    settings.imageModelId = view.imageModelId.value_or(0);
    // The argument of value_or is evaluated even when an id is set, so the list must not be empty
    // here; the videoSettingsEnabled test above ensures that.
    settings.videoModelId = view.videoModelId.value_or(options.videoModels.first().modelId);
    settings.videoRatio = view.ratioLabel;
    settings.videoResolution = view.resolutionLabel;
    settings.videoDuration = view.videoDuration;
    auto showing = showModelSettingsSheet(context.data(), std::move(options), settings);
    const std::optional<VideoSettingsSelection> chosen = co_await std::move(showing);
    // The choice is dropped if the sheet was closed without one, or if the board, its context or
    // its rows are gone or the board is hidden by then.
    if (!chosen || !self || !context || !self->m_shown || !self->m_rows)
        co_return;
    if (const auto& save = self->m_rows->bundle().actions.selectVideoSettings)
        save(ScriptVideoSettings{QString::number(chosen->videoModelId), chosen->videoRatio, chosen->videoResolution,
                                 chosen->videoDuration});
}

// An unknown id, a pending asset or a page without a forward action makes this a no-op.
void AssetsResultBoardModel::openDetail(const QString& assetId, QObject* dialogContext) {
    if (!m_rows)
        return;
    const std::optional<WorkbenchV2Asset> asset = m_rows->assetOf(assetId);
    const auto& forward = m_rows->bundle().references.forward;
    // A placeholder of a running creation has nothing on the service to show.
    if (asset && !asset->isPending && forward)
        forward(dialogContext, *asset);
}

// Checks what can be known before asking; runDeleteAsset tests the editable state again after the
// answer, since it can change while the question is open.
void AssetsResultBoardModel::askDelete(const QString& assetId) {
    if (!m_rows || !editable() || !m_rows->bundle().actions.deleteAsset)
        return;
    const std::optional<WorkbenchV2Asset> asset = m_rows->assetOf(assetId);
    if (!asset || asset->isPending)
        return;
    runDetached(QStringLiteral("workbench.assets.confirm-delete"), confirmDeleteAsset(*asset));
}

// The kind arrives as its value name, the same text that the section rows carry in their kind
// role. An unknown name, a read-only step or a kind whose button does not act is ignored.
void AssetsResultBoardModel::generateKind(const QString& kind) {
    const std::optional<WorkbenchAssetKind> parsed = assetKindFromValueName(kind);
    if (!parsed || !editable() || !oneClickActs(*parsed))
        return;
    runDetached(QStringLiteral("workbench.assets.confirm-generate"), confirmGenerateKindImages(*parsed));
}

// No test is needed at this point: runGoNext itself handles missing rows, a locked script and a
// running generation.
void AssetsResultBoardModel::next() {
    runDetached(QStringLiteral("workbench.assets.next"), goNext());
}

void AssetsResultBoardModel::showVideoSettings(QObject* context) {
    if (videoSettingsEnabled())
        runDetached(QStringLiteral("workbench.assets.video-settings"), openVideoSettings(context));
}

} // namespace mz
