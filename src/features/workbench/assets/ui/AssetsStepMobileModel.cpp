/*
 * Turns each new bundle of the assets step into list rows for a narrow page, and runs that page's
 * add form, price quote and next button. setBundle() is the main path in: it stores the bundle,
 * refreshes the three kind lists, derives the combined page list from them, follows the quote of
 * the current copy and then emits changed(). The page list is patched in place when no row came or
 * went, and built anew otherwise. The next action may wait for a price, an answer and a
 * generation, so it works through a QPointer and checks it after those waits.
 */
#include "AssetsStepMobileModel.h"

#include "AssetCollectionRows.h"
#include "AssetUploadFormModel.h"
#include "AssetsStepTexts.h"

#include "design/KeyedListModel.h"

#include "core/async/Detached.h"

#include "features/workbench/core/model/AssetKinds.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include <QColor>

namespace mz {

namespace {

// A task that is already finished. It lets a plain function that only starts something hand back a
// task without being a coroutine itself.
QCoro::Task<> assetsMobileStarted() {
    co_return;
}

// The collection's roles, then the row type, its section's kind, label, count and add label, and the gap after it.
QList<QByteArray> assetsMobilePageRoles() {
    // The order is a contract: filler() and pageAssetRow() append their last six values by
    // position in just this order, so a role added here needs a value in both.
    return assetCollectionRoles() +
           QList<QByteArray>{"rowType", "sectionKind", "sectionLabel", "sectionCount", "addLabel", "gapAfter"};
}

} // namespace

AssetsStepMobileModel::AssetsStepMobileModel(QObject* parent)
    : QObject(parent), m_characters(new KeyedListModel(assetCollectionRoles(), this)),
      m_scenes(new KeyedListModel(assetCollectionRoles(), this)),
      m_props(new KeyedListModel(assetCollectionRoles(), this)),
      m_pageRows(new KeyedListModel(assetsMobilePageRoles(), this)) {}

AssetsStepMobileModel::~AssetsStepMobileModel() = default;

// The key is cleared along with the subscription because the new scope may yield an equal key for
// the same copy. followFooterQuote() would then see no change and return early, leaving the footer
// without a subscription in the new scope.
void AssetsStepMobileModel::setScope(Scope* scope) {
    if (m_scope == scope)
        return;
    m_scope = scope;
    // The old scope's quote is no longer followed, even when no key follows it.
    m_footerSubscription.close();
    m_footerKey.reset();
    m_footerQuote = {};
    if (followFooterQuote())
        emit changed();
}

void AssetsStepMobileModel::setShown(bool shown) {
    if (m_shown == shown)
        return;
    m_shown = shown;
    // Hiding the page makes the wanted key empty, which closes the subscription; showing it
    // subscribes again. The result can be ignored because changed() is emitted right after in
    // either case.
    followFooterQuote();
    emit changed();
}

void AssetsStepMobileModel::setProjectTitle(const QString& title) {
    m_projectTitle = title;
}

void AssetsStepMobileModel::setGoToStep(std::function<void(int)> goToStep) {
    m_goToStep = std::move(goToStep);
}

void AssetsStepMobileModel::setBundle(const AssetsStepBundle& bundle) {
    // Stored before anything else, since editable(), currentCopy() and followFooterQuote() all
    // read the bundle from here.
    m_bundle = bundle;
    const AssetsStepViewData& view = m_bundle.view;
    // The three lists come before the page rows, which are copied out of them. The cache indexes
    // 0, 1 and 2 stand for characters, scenes and props, and updatePageRows() relies on the same
    // order.
    m_characters->apply(
        assetCollectionRows(view.characters, view.imageGeneratingIds, view.imageQueuedIds, &m_rowCaches[0]));
    m_scenes->apply(assetCollectionRows(view.scenes, view.imageGeneratingIds, view.imageQueuedIds, &m_rowCaches[1]));
    m_props->apply(assetCollectionRows(view.props, view.imageGeneratingIds, view.imageQueuedIds, &m_rowCaches[2]));
    // The same rows in the same order with only some of them made again (an asset's state changed): only their page
    // rows change.
    bool kept = m_pageRowsMade && m_pageRowsCanAdd == editable();
    // Patching by position works only if every kind kept its keys and the add rows are still
    // present or still absent. One kind with a changed key set is enough to force a full rebuild.
    for (const AssetCollectionRowCache& cache : m_rowCaches)
        kept = kept && cache.keysKept;
    if (kept)
        updatePageRows();
    else
        rebuildPageRows();
    followFooterQuote();
    emit changed();
}

// Builds the whole page list and remembers it in m_shownPageRows, which later calls to
// updatePageRows() patch. Rows of unchanged assets still come from the cache, so mostly the
// headers, add rows and hint are made afresh.
void AssetsStepMobileModel::rebuildPageRows() {
    const int blanks = int(assetCollectionRoles().size());
    // Header, add and hint rows have no asset, yet their tail must land on the same role positions
    // as in an asset row. The blanks are listed by hand, with a colour and four flags among the
    // strings, so a change to the collection's roles must be repeated here.
    const auto filler = [blanks](QVariantList tail) {
        QVariantList values;
        values.reserve(blanks + tail.size());
        values << QString() << QString() << QString() << QString() << QString() << QString() << QString() << QString()
               << QString() << QString() << QString() << QColor() << QString() << false << false << false << false;
        values.append(tail);
        return values;
    };
    QList<KeyedListModel::Row> rows;
    // A new number for each rebuild. pageAssetRow() stamps it on every cache entry it uses, so
    // entries with an older number belong to assets that are no longer listed.
    const quint64 pass = ++m_pageRowPass;
    qsizetype listed = 0;
    // Without add rows the gaps move: an empty kind has only its header, followed by 16, while a
    // kind with assets has 10 after the header and 16 after its last asset.
    const bool canAdd = editable();
    const struct {
        WorkbenchAssetKind kind;
        KeyedListModel* list;
    } sections[] = {{WorkbenchAssetKind::character, m_characters},
                    {WorkbenchAssetKind::scene, m_scenes},
                    {WorkbenchAssetKind::prop, m_props}};
    for (const auto& section : sections) {
        const QString kind = assetKindValueName(section.kind);
        const QString label = assetKindSectionWord(section.kind);
        const int count = section.list->count();
        const QString addLabel = assetAddLabel(section.kind);
        // The header, then the rows 8 apart, then the add row 10 below them; 16 before the next section.
        rows.append({QStringLiteral("section-") + kind,
                     filler({QStringLiteral("section"), kind, label, count, addLabel, count > 0 || canAdd ? 10 : 16})});
        for (int index = 0; index < count; ++index) {
            ++listed;
            rows.append(pageAssetRow(section.kind, section.list->rows().at(index), index, count, canAdd, pass));
        }
        if (canAdd)
            rows.append(
                {QStringLiteral("add-") + kind, filler({QStringLiteral("add"), kind, label, count, addLabel, 16})});
    }
    rows.append({QStringLiteral("hint"), filler({QStringLiteral("hint"), QString(), QString(), 0, QString(), 0})});
    // With one entry per listed key, equal sizes mean nothing is left over and the sweep is
    // skipped. If 5 assets become 4, the cache still holds 5 entries and the one with the old pass
    // number is removed.
    if (m_pageRowCache.size() != listed)
        m_pageRowCache.removeIf([pass](const auto& entry) { return entry.value().pass != pass; });
    m_shownPageRows = rows;
    m_pageRowsCanAdd = canAdd;
    m_pageRowsMade = true;
    m_pageRows->apply(std::move(rows));
}

// Valid only after a rebuild with the same keys and the same add state, which setBundle() checks
// first. It reuses the last pass number, so the patched entries count as current like the
// untouched ones.
void AssetsStepMobileModel::updatePageRows() {
    const KeyedListModel* lists[] = {m_characters, m_scenes, m_props};
    const WorkbenchAssetKind kinds[] = {WorkbenchAssetKind::character, WorkbenchAssetKind::scene,
                                        WorkbenchAssetKind::prop};
    // Each section: its header row, its asset rows, its add row while assets may be added.
    qsizetype first = 0;
    // `first` is the position of the section's header. With 2 characters and add rows shown, the
    // header is at 0, the assets at 1 and 2 and the add row at 3, so scenes begin at 0 + 1 + 2 + 1
    // = 4.
    for (int k = 0; k < 3; ++k) {
        const int count = lists[k]->count();
        for (const int index : m_rowCaches[k].remade)
            m_shownPageRows[first + 1 + index] =
                pageAssetRow(kinds[k], lists[k]->rows().at(index), index, count, m_pageRowsCanAdd, m_pageRowPass);
        first += 1 + count + (m_pageRowsCanAdd ? 1 : 0);
    }
    m_pageRows->apply(m_shownPageRows);
}

KeyedListModel::Row AssetsStepMobileModel::pageAssetRow(WorkbenchAssetKind kind, const KeyedListModel::Row& source,
                                                        int index, int count, bool canAdd, quint64 pass) {
    const bool last = index == count - 1;
    // Three assets get 8, 8 and 10 while an add row follows them, and 8, 8 and 16 when the next
    // section follows directly.
    const int spacing = !last ? 8 : canAdd ? 10 : 16;
    // An unchanged collection row (the same shared values) with the same tail keeps its page row; the cache is
    // updated where it stands.
    auto found = m_pageRowCache.find(source.key);
    // Comparing addresses is enough because the entry holds its own share of the source values:
    // their storage can't be freed and reused while the entry lives. The count is compared too,
    // since each row carries its section's count; going from 2 to 3 assets therefore remakes all
    // rows of that kind.
    if (found != m_pageRowCache.end() && found->source.constData() == source.values.constData() &&
        found->count == count && found->spacing == spacing && found->canAdd == canAdd) {
        found->pass = pass;
        return found->row;
    }
    KeyedListModel::Row row = source;
    // Appended after the collection's own values, so an asset row keeps the leading roles it has
    // in its kind's list.
    row.values << QStringLiteral("asset") << assetKindValueName(kind) << assetKindSectionWord(kind) << count
               << assetAddLabel(kind) << spacing;
    PageRowCacheEntry entry{source.values, count, spacing, canAdd, row, pass};
    if (found != m_pageRowCache.end())
        *found = std::move(entry);
    else
        m_pageRowCache.emplace(source.key, std::move(entry));
    return row;
}

int AssetsStepMobileModel::assetCount() const {
    const AssetsStepViewData& view = m_bundle.view;
    return int(view.scenes.size() + view.characters.size() + view.props.size());
}

// An id that matches none of the listed copies falls through to the copy flagged as current, just
// as a missing id does. The result is empty when neither is found.
std::optional<WorkbenchV2ScriptCopySummary> AssetsStepMobileModel::currentCopy() const {
    const AssetsStepViewData& view = m_bundle.view;
    if (view.currentScriptCopyId) {
        for (const WorkbenchV2ScriptCopySummary& copy : view.scriptCopies) {
            if (copy.scriptCopyId == *view.currentScriptCopyId)
                return copy;
        }
    }
    for (const WorkbenchV2ScriptCopySummary& copy : view.scriptCopies) {
        if (copy.current)
            return copy;
    }
    return std::nullopt;
}

// The order of the checks decides: existing storyboards win over a running generation, and the
// running label replaces the price. With no key being followed the plain label is shown, otherwise
// the label is combined with the quote's state.
QString AssetsStepMobileModel::nextLabel() const {
    if (storyboardsGenerated())
        return QStringLiteral("查看分镜");
    if (nextRunning())
        return nextRunningLabel;
    if (!m_footerKey)
        return QStringLiteral("生成分镜");
    return quoteBadgeLabel(QStringLiteral("生成分镜"), m_footerQuote);
}

// The press flag covers the time before a bundle reports storyboard work, and the bundle's busy
// state covers work that this model did not start.
bool AssetsStepMobileModel::nextRunning() const {
    return !storyboardsGenerated() && (m_nextPressed || m_bundle.view.busy == WorkbenchBusy::storyboard);
}

void AssetsStepMobileModel::setFooterQuote(const QuoteProviderState& quote) {
    m_footerQuote = quote;
    // The quote's first answer, given while it is being followed, is told by the caller's own change (a new
    // bundle's): told here too, it would build the wide board over the same bundle twice.
    if (m_followingFooter) {
        // Only noted here; followFooterQuote() returns it, so that the caller emits one change for
        // both.
        m_footerAnswered = true;
        return;
    }
    emit changed();
}

// Works out which quote should be followed now and resubscribes only if that differs from the
// present one, so repeated bundles for the same copy keep their subscription and price. The script
// version is part of the key: going from version 3 to 4 drops the old quote and asks for a new
// one.
bool AssetsStepMobileModel::followFooterQuote() {
    std::optional<StoryboardGenerationQuoteKey> key;
    const std::optional<WorkbenchV2ScriptCopySummary> copy = currentCopy();
    if (m_shown && m_scope && !m_scope->isDisposed() && !storyboardsGenerated() && m_bundle.view.projectId && copy)
        key = StoryboardGenerationQuoteKey{*m_bundle.view.projectId, copy->scriptCopyId, copy->scriptVersion,
                                           QStringLiteral("storyboard_create")};
    if (key == m_footerKey)
        return false;
    m_footerSubscription.close();
    m_footerKey = key;
    m_footerQuote = {};
    if (!key)
        return false;
    // The listener may be called after this object is gone, so it holds a guarded pointer rather
    // than `this`.
    QPointer<AssetsStepMobileModel> self(this);
    using Quote = AsyncValue<PricingOperationSession>;
    std::function<void(const std::optional<Quote>&, const Quote&)> listener = [self](const std::optional<Quote>&,
                                                                                     const Quote& next) {
        if (self)
            self->setFooterQuote(QuoteProviderState{next.value, next.isLoading(), next.hasError()});
    };
    // fireImmediately can call the listener inside listen() itself. The flag marks that window;
    // answers arriving after it is lowered emit changed() on their own.
    m_followingFooter = true;
    m_footerAnswered = false;
    m_footerSubscription =
        m_scope->listen(storyboardGenerationQuoteProvider(*key), std::move(listener), fireImmediately);
    m_followingFooter = false;
    return m_footerAnswered;
}

std::optional<WorkbenchV2Asset> AssetsStepMobileModel::assetOf(const QString& assetId) const {
    const AssetsStepViewData& view = m_bundle.view;
    for (const QList<WorkbenchV2Asset>* list : {&view.characters, &view.scenes, &view.props}) {
        for (const WorkbenchV2Asset& asset : *list) {
            if (asset.id == assetId)
                return asset;
        }
    }
    return std::nullopt;
}

// Returns false for an unknown kind or once storyboards exist. A form that is still open is closed
// first, so m_uploadForm refers to one form at a time.
bool AssetsStepMobileModel::openUploadForm(const QString& kind) {
    const std::optional<WorkbenchAssetKind> parsed = assetKindFromValueName(kind);
    if (!parsed || !editable())
        return false;
    closeUploadForm();
    const AssetsStepViewData& view = m_bundle.view;
    const std::optional<WorkbenchV2ScriptCopySummary> copy = currentCopy();
    AssetUploadFormModel::Config config;
    config.kind = *parsed;
    config.projectId = view.projectId;
    config.scriptCopyId = view.currentScriptCopyId ? view.currentScriptCopyId
                                                   : (copy ? std::optional<qint64>(copy->scriptCopyId) : std::nullopt);
    config.scriptVersion = copy ? std::optional<qint64>(copy->scriptVersion) : std::nullopt;
    config.projectTitle = m_projectTitle;
    config.kindCount = *parsed == WorkbenchAssetKind::scene       ? view.sceneCount
                       : *parsed == WorkbenchAssetKind::character ? view.characterCount
                                                                  : view.propCount;
    // The config is filled from the bundle at this moment; later bundles do not alter a form that
    // is already open.
    auto* form = new AssetUploadFormModel(config, this);
    // The creation starts without being awaited; the dialog closes once it has started.
    const auto create = m_bundle.references.createAssetAndGenerate;
    const WorkbenchAssetKind formKind = *parsed;
    // The form owns this action, and starting the creation may already have led to the form's end,
    // so it is reached through a guard afterwards.
    QPointer<AssetUploadFormModel> guard(form);
    form->setCreateAction([create, formKind, guard](QString name, QString description,
                                                    std::optional<QString> reference) -> QCoro::Task<> {
        if (create)
            create(formKind, name, description, reference);
        if (guard)
            guard->close();
        return assetsMobileStarted();
    });
    // The pointer is cleared only if it still names this form, so an older form's closing can't
    // drop a newer one. Deletion is deferred because the form is still emitting its own signal
    // here.
    connect(form, &AssetUploadFormModel::closed, this, [this, form]() {
        if (m_uploadForm == form) {
            m_uploadForm = nullptr;
            emit uploadFormChanged();
        }
        form->deleteLater();
    });
    form->followQuote(m_scope);
    m_uploadForm = form;
    emit uploadFormChanged();
    return true;
}

void AssetsStepMobileModel::closeUploadForm() {
    if (m_uploadForm)
        m_uploadForm->close();
}

QVariantMap AssetsStepMobileModel::previewOf(const QString& assetId) const {
    const std::optional<WorkbenchV2Asset> asset = assetOf(assetId);
    if (!asset || !assetHasPreview(*asset))
        return {};
    return {{QStringLiteral("assetId"), asset->id},
            {QStringLiteral("url"), asset->mainImageUrl.trimmed()},
            {QStringLiteral("thumbnailUrl"), asset->thumbnailUrl}};
}

// The queue is checked again at the press, since the image may have left it after the button was
// drawn; the press then does nothing.
void AssetsStepMobileModel::cancelQueued(const QString& assetId) {
    const std::optional<WorkbenchV2Asset> asset = assetOf(assetId);
    if (asset && m_bundle.view.imageQueuedIds.contains(assetId) && m_bundle.actions.cancelQueuedImageGeneration)
        m_bundle.actions.cancelQueuedImageGeneration(*asset);
}

void AssetsStepMobileModel::pickImageModel(QObject* dialogContext) {
    if (storyboardsGenerated() || !m_bundle.references.openImageModelPicker)
        return;
    m_bundle.references.openImageModelPicker(dialogContext);
}

void AssetsStepMobileModel::next() {
    // The narrow page's own press: its generation is confirmed with its price here.
    runDetached(QStringLiteral("workbench.assets.next"), runGoNext(QPointer<AssetsStepMobileModel>(this), true));
}

QCoro::Task<> AssetsStepMobileModel::goNext() {
    return runGoNext(QPointer<AssetsStepMobileModel>(this), false);
}

// The caller has checked `self`, so it is used directly until the first wait. The key is copied
// before that wait, as a new bundle may replace m_footerKey while the price is fetched.
QCoro::Task<bool> AssetsStepMobileModel::confirmStoryboards(QPointer<AssetsStepMobileModel> self) {
    const std::optional<StoryboardGenerationQuoteKey> key = self->m_footerKey;
    if (!key || !self->m_scope)
        co_return false;
    // Blocks further presses while the price is fetched; runGoNext() tests it together with
    // nextRunning(). It is lowered before the question opens, and also when no price came.
    self->m_pricing = true;
    QCoro::Task<QString> pricing = storyboardGenerationPoints(*self->m_scope, *key);
    const QString points = co_await std::move(pricing);
    if (!self)
        co_return false;
    self->m_pricing = false;
    // No question without its price (the button says the quote failed): nothing is asked or spent.
    if (points.isEmpty())
        co_return false;
    PendingConfirmation::Texts texts;
    texts.title = QStringLiteral("确认生成分镜？");
    texts.message =
        QStringLiteral("将根据当前剧本和资产生成分镜，并消耗") + points + QStringLiteral("积分，请确认后继续。");
    texts.confirmLabel = QStringLiteral("确认生成");
    const SharedFuture<bool> answer = self->m_confirm.ask(std::move(texts));
    const bool confirmed = co_await answer;
    // A yes counts only if the page is still on screen, so an answer given after leaving it starts
    // no generation.
    co_return confirmed&& self && self->m_shown;
}

void AssetsStepMobileModel::answerConfirm(bool confirmed) {
    m_confirm.answer(confirmed);
}

// Static with a guarded pointer because the model can be destroyed during a wait. next() passes
// true for `confirmPrice`, while goNext() passes false for callers that have already asked.
QCoro::Task<> AssetsStepMobileModel::runGoNext(QPointer<AssetsStepMobileModel> self, bool confirmPrice) {
    if (!self)
        co_return;
    if (self->storyboardsGenerated()) {
        if (self->m_goToStep)
            self->m_goToStep(3);
        co_return;
    }
    // A second press while the generation runs (or is being priced) is no second generation.
    if (self->nextRunning() || self->m_pricing)
        co_return;
    // The paid generation is confirmed with its price first, as on the wide board.
    if (confirmPrice && self->m_scope) {
        QCoro::Task<bool> asking = confirmStoryboards(self);
        const bool confirmed = co_await std::move(asking);
        if (!confirmed || !self)
            co_return;
    }
    // Copied out of the bundle so that a bundle arriving during the generation can't replace the
    // function while it is in use. The plain action is the fallback; it gives no result to wait
    // for, so this path does not change the step.
    const auto generate = self->m_bundle.actions.generateStoryboardsCommand;
    if (!generate) {
        if (self->m_bundle.actions.generateStoryboards)
            self->m_bundle.actions.generateStoryboards();
        co_return;
    }
    self->m_nextPressed = true;
    emit self->changed();
    std::optional<WorkbenchCommandResult<>> result;
    // The error is held back so that the press flag is lowered and the change told before it is
    // thrown on; otherwise the button would stay on its running label after a failure.
    std::exception_ptr error;
    try {
        QCoro::Task<WorkbenchCommandResult<>> running = generate();
        const WorkbenchCommandResult<> answered = co_await std::move(running);
        result = answered;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    self->m_nextPressed = false;
    emit self->changed();
    if (error)
        std::rethrow_exception(error);
    // A failed or blocked generation keeps the user on this step.
    if (result && result->isApplied() && self->m_goToStep)
        self->m_goToStep(3);
}

} // namespace mz
