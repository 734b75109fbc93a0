/*
 * Holds the panel's state handling and the entry points its views press. Most changes copy
 * m_state, edit the copy and hand it to setState(), which skips equal states and otherwise calls
 * rebuild(); resetInputs() and its callers write m_state directly and rebuild afterwards. Presses
 * that must wait for an answer start a coroutine through runDetached, while the others call their
 * callback or change the state at once. Positions count from 0 and grids from 1, so position 0 is
 * grid 1. The name and description texts live in their controllers and are read only when an
 * edited asset or a comparison needs them.
 */
#include "AssetDetailPanel.h"
#include "AssetDetailPanelText.h"

#include "AssetDescriptionBlock.h"
#include "features/workbench/assets/ui/ReferenceUploadText.h"

#include "core/async/Detached.h"
#include "core/result/AppFailure.h"

#include <algorithm>

namespace mz {

namespace {

using PanelPtr = QPointer<AssetDetailPanel>;

const QList<QByteArray> assetDetailSlotRoles = {"grid",
                                                "position",
                                                "imageUrl",
                                                "thumbnailUrl",
                                                "label",
                                                "hasImage",
                                                "regenerating",
                                                "queued",
                                                "selected",
                                                "regenerationAllowed",
                                                "regenerateTooltip",
                                                "selectEnabled",
                                                "selectHighlighted",
                                                "regenerateEnabled",
                                                "uploadEnabled",
                                                "downloadEnabled",
                                                "cancelShown"};
const QList<QByteArray> assetDetailCandidateRoles = {"index",    "imageUrl", "thumbnailUrl",
                                                     "selected", "active",   "regenerating"};
const QList<QByteArray> assetDetailHistoryRoles = {"index",  "imageUrl", "thumbnailUrl", "selected",
                                                   "active", "imageId",  "entryMode",    "elementKey"};
const QList<QByteArray> assetDetailVersionRoles = {"index",    "imageUrl",       "thumbnailUrl", "imageId",
                                                   "current",  "tappable",       "title",        "subtitle",
                                                   "trailing", "accessibleName", "elementKey",   "entryMode"};
const QList<QByteArray> assetDetailSwitcherRoles = {"assetId", "name", "imageUrl", "thumbnailUrl", "current"};

} // namespace

const QString AssetDetailPanel::confirmTitle = QStringLiteral("确认重新生成图片？");
const QString AssetDetailPanel::confirmMessage =
    QStringLiteral("重新生成会消耗积分并覆盖当前格子的图片结果，请确认后继续。");
const QString AssetDetailPanel::confirmLabel = QStringLiteral("确认重新生成");
// Shared by switchAfterAsking() and closeAfterAsking(). The message speaks of the name and
// description alone, which are the two things hasUnsavedEdits() compares.
const QString AssetDetailPanel::discardTitle = QStringLiteral("放弃修改？");
const QString AssetDetailPanel::discardMessage = QStringLiteral("名称或描述的修改尚未保存，离开后将丢失。");
const QString AssetDetailPanel::discardLabel = QStringLiteral("放弃修改");

AssetDetailPanel::AssetDetailPanel(WorkbenchV2Asset asset, WorkbenchState workbenchState,
                                   AssetDetailCallbacks callbacks, QObject* parent)
    : QObject(parent), m_workbenchState(std::move(workbenchState)), m_callbacks(std::move(callbacks)),
      m_nameInput(new AppTextController(this)), m_descriptionInput(new AppTextController(this)),
      m_slotTiles(new KeyedListModel(assetDetailSlotRoles, this)),
      m_candidates(new KeyedListModel(assetDetailCandidateRoles, this)),
      m_historyTiles(new KeyedListModel(assetDetailHistoryRoles, this)),
      m_versionRows(new KeyedListModel(assetDetailVersionRoles, this)),
      m_switcherAssets(new KeyedListModel(assetDetailSwitcherRoles, this)) {
    m_state.workingAsset = std::move(asset);
    m_state.selectedPosition = assetDetailSelectedPosition(m_state.workingAsset);
    m_state.editedReferenceImageUrl = assetDetailReferenceUrl(m_state.workingAsset);
    resetInputs(m_state.workingAsset);
    // A keystroke changes the counter and what the actions send, none of the lists.
    connect(m_descriptionInput, &AppTextController::textChanged, this, &AssetDetailPanel::changed);
    rebuild();
}

// A coroutine may still wait for the confirmation, so it gets a "no" instead of waiting forever.
// m_open goes false first because a QPointer to this object is not yet null here: a waiter resumed
// at this moment is stopped by isOpen() and not by the pointer. No signal is sent, unlike in
// answerConfirmation().
AssetDetailPanel::~AssetDetailPanel() {
    m_open = false;
    if (m_confirmation) {
        SharedPromise<bool> pending = *m_confirmation;
        m_confirmation.reset();
        pending.complete(false);
    }
}

// Writes the voice fields straight into m_state without a rebuild, so callers must set the working
// asset before and call rebuild() after. The description uses the same composition that
// hasUnsavedEdits() compares with, which is why a freshly filled panel counts as unedited.
void AssetDetailPanel::resetInputs(const WorkbenchV2Asset& asset) {
    m_nameInput->setText(asset.name);
    m_descriptionInput->setText(composeAssetDescriptionBlock(asset));
    m_state.editedVoiceName = asset.voiceName;
    m_state.editedVoiceAvatarUrl = asset.voiceAvatarUrl;
    m_state.editedVoiceId = asset.voiceId;
}

// The comparison covers the whole state, working asset included, so an answer that changes nothing
// costs no rebuild. The given state replaces everything: a copy taken before a co_await would undo
// changes made during the wait, so continuations start from a new copy of state().
void AssetDetailPanel::setState(AssetDetailState state) {
    if (state == m_state)
        return;
    m_state = std::move(state);
    rebuild();
}

void AssetDetailPanel::reconfigure(const WorkbenchV2Asset& asset, const WorkbenchState& workbenchState) {
    m_workbenchState = workbenchState;
    // The same asset keeps its edits and selection, but the rebuild is still needed because the
    // new workbench state can change the switcher's assets and the script copy id used to match
    // tasks.
    if (asset.id == m_state.workingAsset.id && asset.kind == m_state.workingAsset.kind) {
        rebuild();
        return;
    }
    m_state.workingAsset = asset;
    m_state.selectedPosition = assetDetailSelectedPosition(asset);
    m_state.editedReferenceImageUrl = assetDetailReferenceUrl(asset);
    m_state.uploadError.reset();
    resetInputs(asset);
    rebuild();
}

// The records feed regeneratingGrids() and queuedGrids(), so an unchanged list needs no rebuild.
void AssetDetailPanel::setTaskRecords(const QList<WorkbenchAiTaskRecord>& tasks) {
    if (tasks == m_tasks)
        return;
    m_tasks = tasks;
    rebuild();
}

void AssetDetailPanel::setRegenerateQuote(const QuoteProviderState& quote) {
    m_regenerateQuote = quote;
    rebuild();
}

void AssetDetailPanel::setMainQuote(const QuoteProviderState& quote) {
    m_mainQuote = quote;
    rebuild();
}

// The key follows the selected position, so it can change with each selection, while
// mainQuoteKey() asks for the main slot whatever is selected.
std::optional<AssetImageQuoteKey> AssetDetailPanel::regenerateQuoteKey() const {
    return assetDetailQuoteKey(m_state.workingAsset, m_workbenchState.projectId,
                               assetDetailSlotType(m_state.workingAsset, m_state.selectedPosition));
}

// Keyed by the position counted from 0; a later quote for the same position replaces the earlier
// one.
void AssetDetailPanel::setSlotQuote(int position, const QuoteProviderState& quote) {
    m_slotQuotes.insert(position, quote);
    rebuild();
}

std::optional<AssetImageQuoteKey> AssetDetailPanel::slotQuoteKey(int position) const {
    return assetDetailQuoteKey(m_state.workingAsset, m_workbenchState.projectId,
                               assetDetailSlotType(m_state.workingAsset, position));
}

std::optional<AssetImageQuoteKey> AssetDetailPanel::mainQuoteKey() const {
    return assetDetailQuoteKey(m_state.workingAsset, m_workbenchState.projectId, QStringLiteral("main"));
}

QStringList AssetDetailPanel::slotUrls() const {
    return assetDetailSlotUrls(m_state.workingAsset);
}

QStringList AssetDetailPanel::historyUrls() const {
    return assetDetailHistoryUrls(m_state.workingAsset);
}

// Gives -1 when the stored position does not fit the current slot images. The views read this
// value as selectedPosition, so they never see the raw stored one.
int AssetDetailPanel::validSelection() const {
    return assetDetailValidSelection(m_state.selectedPosition, slotUrls()).value_or(-1);
}

QString AssetDetailPanel::selectedUrl() const {
    return assetDetailAt(slotUrls(), validSelection());
}

// Combines two sources: the grids this panel started itself and the project's task records, which
// can also hold work started elsewhere.
QSet<int> AssetDetailPanel::regeneratingGrids() const {
    return assetDetailRegeneratingGrids(m_state.regeneratingGrids, m_tasks, m_state.workingAsset,
                                        m_workbenchState.currentScriptCopyId);
}

QSet<int> AssetDetailPanel::queuedGrids() const {
    return assetDetailQueuedGrids(m_tasks, m_state.workingAsset, m_workbenchState.currentScriptCopyId);
}

QList<WorkbenchV2Asset> AssetDetailPanel::sameKindAssets() const {
    return assetDetailSameKindAssets(m_workbenchState.assetsOf(m_state.workingAsset.kind), m_state.workingAsset);
}

AssetDetailInputs AssetDetailPanel::inputs() const {
    return AssetDetailInputs{m_nameInput->text(),          m_descriptionInput->text(), m_state.editedVoiceName,
                             m_state.editedVoiceAvatarUrl, m_state.editedVoiceId,      m_state.editedReferenceImageUrl};
}

// Builds what the image actions send and leaves the working copy as it is. The caller decides the
// main image: generate() passes the selected one, selectSlotTask() the pressed tile's, and
// uploadSlotImage() the current main image, so that an upload does not change it.
WorkbenchV2Asset AssetDetailPanel::editedAsset(const QString& mainImageUrl) const {
    return assetDetailEditedAsset(m_state.workingAsset, inputs(), mainImageUrl);
}

// Takes over an asset together with its inputs, dropping typed text. It does not use setState()
// because the inputs must be reset even when the state is equal, and because resetInputs() writes
// into m_state, so the move has to come before it and the only rebuild after it. The regenerating
// marks are cleared, but downloadingGrids stays, since a running download removes its own mark
// later.
void AssetDetailPanel::applyInFull(const WorkbenchV2Asset& asset) {
    AssetDetailState next = m_state;
    next.workingAsset = asset;
    next.selectedPosition = assetDetailSelectedPosition(asset);
    next.editedReferenceImageUrl = assetDetailReferenceUrl(asset);
    next.uploadError.reset();
    next.regeneratingGrids.clear();
    m_state = std::move(next);
    resetInputs(asset);
    rebuild();
}

// Unlike applyInFull(), this keeps the typed name and description, the edited voice and the
// regenerating marks, so an upload does not throw away unsent edits. The selection and the
// reference image do follow the new asset.
void AssetDetailPanel::applyUpdate(const WorkbenchV2Asset& asset) {
    AssetDetailState next = m_state;
    next.workingAsset = asset;
    next.selectedPosition = assetDetailSelectedPosition(asset);
    next.editedReferenceImageUrl = assetDetailReferenceUrl(asset);
    next.uploadError.reset();
    setState(std::move(next));
}

void AssetDetailPanel::applyCover(const WorkbenchV2Asset& asset, int grid) {
    AssetDetailState next = m_state;
    next.workingAsset = asset;
    // The lower bound of 0 keeps the clamp range valid for an empty list, where size - 1 would be
    // -1. With 4 images grid 3 selects position 2, with 3 images grid 5 also ends at position 2,
    // and with none the result is position 0.
    const int last = std::max(int(asset.slotImageUrls.size()) - 1, 0);
    next.selectedPosition = std::clamp(grid - 1, 0, last);
    next.editedReferenceImageUrl = assetDetailReferenceUrl(asset);
    setState(std::move(next));
}

// Merges into the working copy as it is when the answer arrives, not as it was at the press, so
// changes made during the wait take part. The selection and the inputs stay.
void AssetDetailPanel::mergeRegeneration(const WorkbenchV2Asset& result) {
    AssetDetailState next = m_state;
    next.workingAsset = mergeAssetRegeneration(m_state.workingAsset, result);
    setState(std::move(next));
}

void AssetDetailPanel::applyVoice(const VoiceOption& voice) {
    AssetDetailState next = m_state;
    next.editedVoiceName = voice.name;
    next.editedVoiceAvatarUrl = voice.avatarUrl;
    // An id that is no whole number, an empty one included, leaves the voice id unset, while the
    // name and avatar are still taken. "128" gives 128 and "abc" gives no id.
    bool ok = false;
    const qint64 id = voice.id.toLongLong(&ok);
    next.editedVoiceId = ok ? std::optional<qint64>(id) : std::nullopt;
    setState(std::move(next));
}

// Presses.

void AssetDetailPanel::selectSlot(int position) {
    runDetached(QStringLiteral("assets.detail.select-slot"), selectSlotTask(position));
}

// Only moves the selection within the panel and does not call onSelectVideoReference as
// selectSlot() does. If two slots hold the same image, the first one is selected; an unknown url
// is ignored.
void AssetDetailPanel::selectByUrl(const QString& url) {
    const int position = int(slotUrls().indexOf(url));
    if (position < 0)
        return;
    AssetDetailState next = m_state;
    next.selectedPosition = position;
    setState(std::move(next));
}

void AssetDetailPanel::regenerateSlot(int position) {
    runDetached(QStringLiteral("assets.detail.regenerate-slot"), regenerateSlotTask(position));
}

void AssetDetailPanel::cancelQueuedSlot(int position) {
    if (m_callbacks.onCancelQueuedGridCell)
        m_callbacks.onCancelQueuedGridCell(m_state.workingAsset, position + 1);
}

void AssetDetailPanel::uploadToSlot(int grid) {
    runDetached(QStringLiteral("assets.detail.upload-slot"), uploadSlotImage(grid));
}

void AssetDetailPanel::downloadSlot(int grid) {
    runDetached(QStringLiteral("assets.detail.download-slot"), downloadSlotImage(grid));
}

// A refused press is not remembered: after the quote arrives the user has to press again. Only a
// failed quote sends the retry signal; one that is merely not ready yet just stops the press.
bool AssetDetailPanel::mainPressPriced() {
    if (!mainQuoteKey() || quoteShownForPress(m_mainQuote))
        return true;
    if (m_mainQuote.failed)
        emit mainQuoteRetryRequested();
    return false;
}

void AssetDetailPanel::generate() {
    // The price is checked last, so a retry is requested only for a press that could otherwise go
    // through.
    if (m_callbacks.onGenerate && generateEnabled() && mainPressPriced())
        m_callbacks.onGenerate(editedAsset(selectedUrl()));
}

void AssetDetailPanel::pickVoice() {
    if (!canPickVoice())
        return;
    const PanelPtr panel(this);
    // The voice may be chosen long after this call returned, so the lambda holds a guarded pointer
    // and does nothing once the panel is gone or closed.
    m_callbacks.onPickVoice([panel](const VoiceOption& voice) {
        if (panel && panel->isOpen())
            panel->applyVoice(voice);
    });
}

void AssetDetailPanel::pickReferenceImage() {
    runDetached(QStringLiteral("assets.detail.reference-image"), pickDetailReferenceImage());
}

void AssetDetailPanel::restoreVersion(qint64 imageId) {
    runDetached(QStringLiteral("assets.detail.restore-version"), restoreHistoryVersion(selectedUrl(), imageId));
}

void AssetDetailPanel::switchAsset(const QString& assetId) {
    if (assetId == m_state.workingAsset.id)
        return;
    // Only an asset from the current list can be opened; an unknown id does nothing. The
    // coroutines take the asset by value because this list is gone as soon as the function
    // returns, while they may still be waiting.
    for (const WorkbenchV2Asset& asset : sameKindAssets())
        if (asset.id == assetId) {
            if (hasUnsavedEdits())
                runDetached(QStringLiteral("assets.detail.switch-asset"), switchAfterAsking(asset));
            else
                runDetached(QStringLiteral("assets.detail.switch-asset"), switchDetailAsset(asset));
            return;
        }
}

// The edited voice and reference image do not count here, so changing only those brings up no
// question. The comparison is exact: one added trailing space is already an edit.
bool AssetDetailPanel::hasUnsavedEdits() const {
    return m_nameInput->text() != m_state.workingAsset.name ||
           m_descriptionInput->text() != composeAssetDescriptionBlock(m_state.workingAsset);
}

// After the wait only the guarded pointer may be used, as the panel can be deleted while the
// question shows. The answer is also "no" when another confirmation was already open, and then
// nothing is switched.
QCoro::Task<> AssetDetailPanel::switchAfterAsking(WorkbenchV2Asset asset) {
    const PanelPtr panel(this);
    ConfirmTexts texts{discardTitle, discardMessage, discardLabel};
    QCoro::Task<bool> asking = askConfirmation(std::move(texts));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !panel || !panel->isOpen())
        co_return;
    QCoro::Task<> switching = panel->switchDetailAsset(std::move(asset));
    co_await std::move(switching);
}

void AssetDetailPanel::requestClose() {
    if (!m_open)
        return;
    if (!hasUnsavedEdits()) {
        close();
        return;
    }
    runDetached(QStringLiteral("assets.detail.close"), closeAfterAsking());
}

QCoro::Task<> AssetDetailPanel::closeAfterAsking() {
    const PanelPtr panel(this);
    ConfirmTexts texts{discardTitle, discardMessage, discardLabel};
    QCoro::Task<bool> asking = askConfirmation(std::move(texts));
    const bool confirmed = co_await std::move(asking);
    // No isOpen() test is needed, because close() returns by itself when the panel is already
    // closed.
    if (confirmed && panel)
        panel->close();
}

void AssetDetailPanel::toggleHistory() {
    AssetDetailState next = m_state;
    next.historyExpanded = !next.historyExpanded;
    setState(std::move(next));
}

void AssetDetailPanel::pickImageModel() {
    if (m_callbacks.onPickImageModel)
        m_callbacks.onPickImageModel();
}

void AssetDetailPanel::escape() {
    if (m_confirmation)
        answerConfirmation(false);
    else
        requestClose();
}

// m_open goes false before the pending question is answered, so a coroutine woken by that answer
// already sees a closed panel. A second call stops at the guard and sends no signals.
// closeRequested comes last, and no member is touched after it.
void AssetDetailPanel::close() {
    if (!m_open)
        return;
    m_open = false;
    answerConfirmation(false);
    emit openChanged();
    emit closeRequested();
}

} // namespace mz
