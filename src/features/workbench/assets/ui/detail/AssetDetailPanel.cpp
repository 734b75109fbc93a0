#include "AssetDetailPanel.h"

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

QString assetDetailAt(const QStringList& list, int index) {
    return index >= 0 && index < list.size() ? list.at(index) : QString();
}

bool assetDetailBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

QString assetDetailFailureText(std::exception_ptr error, const QString& fallback) {
    try {
        std::rethrow_exception(error);
    } catch (const AppFailure& failure) {
        return failure.userMessage();
    } catch (...) {
        return fallback;
    }
}

// The dialog still shows the asset an action was started for.
bool assetDetailCurrent(const PanelPtr& panel, const QString& assetId) {
    return panel && panel->isOpen() && panel->workingAsset().id == assetId;
}

QCoro::Task<> assetDetailSelectVideoReference(PanelPtr panel, QCoro::Task<std::optional<WorkbenchV2Asset>> call,
                                              QString assetId, int grid) {
    const std::optional<WorkbenchV2Asset> result = co_await std::move(call);
    if (result && assetDetailCurrent(panel, assetId))
        panel->applyCover(*result, grid);
}

} // namespace

const QString AssetDetailPanel::confirmTitle = QStringLiteral("确认重新生成图片？");
const QString AssetDetailPanel::confirmMessage =
    QStringLiteral("重新生成会消耗积分并覆盖当前格子的图片结果，请确认后继续。");
const QString AssetDetailPanel::confirmLabel = QStringLiteral("确认重新生成");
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

AssetDetailPanel::~AssetDetailPanel() {
    m_open = false;
    if (m_confirmation) {
        SharedPromise<bool> pending = *m_confirmation;
        m_confirmation.reset();
        pending.complete(false);
    }
}

void AssetDetailPanel::resetInputs(const WorkbenchV2Asset& asset) {
    m_nameInput->setText(asset.name);
    m_descriptionInput->setText(composeAssetDescriptionBlock(asset));
    m_state.editedVoiceName = asset.voiceName;
    m_state.editedVoiceAvatarUrl = asset.voiceAvatarUrl;
    m_state.editedVoiceId = asset.voiceId;
}

void AssetDetailPanel::setState(AssetDetailState state) {
    if (state == m_state)
        return;
    m_state = std::move(state);
    rebuild();
}

void AssetDetailPanel::reconfigure(const WorkbenchV2Asset& asset, const WorkbenchState& workbenchState) {
    m_workbenchState = workbenchState;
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

std::optional<AssetImageQuoteKey> AssetDetailPanel::regenerateQuoteKey() const {
    return assetDetailQuoteKey(m_state.workingAsset, m_workbenchState.projectId,
                               assetDetailSlotType(m_state.workingAsset, m_state.selectedPosition));
}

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

int AssetDetailPanel::validSelection() const {
    return assetDetailValidSelection(m_state.selectedPosition, slotUrls()).value_or(-1);
}

QString AssetDetailPanel::selectedUrl() const {
    return assetDetailAt(slotUrls(), validSelection());
}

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

WorkbenchV2Asset AssetDetailPanel::editedAsset(const QString& mainImageUrl) const {
    return assetDetailEditedAsset(m_state.workingAsset, inputs(), mainImageUrl);
}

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
    const int last = std::max(int(asset.slotImageUrls.size()) - 1, 0);
    next.selectedPosition = std::clamp(grid - 1, 0, last);
    next.editedReferenceImageUrl = assetDetailReferenceUrl(asset);
    setState(std::move(next));
}

void AssetDetailPanel::mergeRegeneration(const WorkbenchV2Asset& result) {
    AssetDetailState next = m_state;
    next.workingAsset = mergeAssetRegeneration(m_state.workingAsset, result);
    setState(std::move(next));
}

void AssetDetailPanel::applyVoice(const VoiceOption& voice) {
    AssetDetailState next = m_state;
    next.editedVoiceName = voice.name;
    next.editedVoiceAvatarUrl = voice.avatarUrl;
    bool ok = false;
    const qint64 id = voice.id.toLongLong(&ok);
    next.editedVoiceId = ok ? std::optional<qint64>(id) : std::nullopt;
    setState(std::move(next));
}

// The actions. Each coroutine runs over a guarded pointer: the dialog may close (and go) while a call waits, and a
// late answer is then dropped. A result for another asset than the one now shown (the user switched meanwhile) is
// dropped too.

QCoro::Task<> AssetDetailPanel::selectSlotTask(int position) {
    const QStringList urls = slotUrls();
    const QString url = assetDetailAt(urls, position);
    if (assetDetailBlank(url))
        co_return;
    AssetDetailState next = m_state;
    next.selectedPosition = position;
    setState(std::move(next));
    if (!m_callbacks.onSelectVideoReference)
        co_return;
    const int grid = position + 1;
    QCoro::Task<std::optional<WorkbenchV2Asset>> call = m_callbacks.onSelectVideoReference(editedAsset(url), grid);
    const PanelPtr panel(this);
    const QString assetId = m_state.workingAsset.id;
    QCoro::Task<> applying = assetDetailSelectVideoReference(panel, std::move(call), assetId, grid);
    co_await std::move(applying);
}

QCoro::Task<> AssetDetailPanel::regenerateSlotTask(int position) {
    const QStringList urls = slotUrls();
    if (position <= 0) {
        if (m_callbacks.onGenerate)
            m_callbacks.onGenerate(editedAsset(assetDetailAt(urls, 0)));
        co_return;
    }
    QCoro::Task<> confirming = confirmSlotRegeneration(urls, position);
    co_await std::move(confirming);
}

QCoro::Task<> AssetDetailPanel::confirmSlotRegeneration(QStringList urls, int position) {
    const PanelPtr panel(this);
    ConfirmTexts texts{confirmTitle, confirmMessage, confirmLabel};
    QCoro::Task<bool> asking = askConfirmation(std::move(texts));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !panel || !panel->isOpen())
        co_return;
    QCoro::Task<> regenerating = panel->regenerateSlotImage(std::move(urls), position);
    co_await std::move(regenerating);
}

QCoro::Task<bool> AssetDetailPanel::askConfirmation(ConfirmTexts texts) {
    if (m_confirmation) {
        // One confirmation at a time: a second ask while one shows is declined.
        co_return false;
    }
    SharedPromise<bool> promise;
    m_confirmation = promise;
    m_confirmTexts = std::move(texts);
    emit changed();
    const SharedFuture<bool> answer = promise.future();
    const bool confirmed = co_await answer;
    co_return confirmed;
}

void AssetDetailPanel::answerConfirmation(bool confirmed) {
    if (!m_confirmation)
        return;
    SharedPromise<bool> pending = *m_confirmation;
    m_confirmation.reset();
    emit changed();
    pending.complete(confirmed);
}

QCoro::Task<> AssetDetailPanel::regenerateSlotImage(QStringList urls, int position) {
    const int grid = position + 1;
    if (m_state.regeneratingGrids.contains(grid) || !m_callbacks.onRegenerateGridCell)
        co_return;
    const QString url = urls.isEmpty() ? QString() : urls.at(std::clamp(position, 0, int(urls.size()) - 1));
    const PanelPtr panel(this);
    const QString assetId = m_state.workingAsset.id;
    AssetDetailState started = m_state;
    started.regeneratingGrids.insert(grid);
    setState(std::move(started));
    std::optional<WorkbenchV2Asset> result;
    try {
        QCoro::Task<std::optional<WorkbenchV2Asset>> call = m_callbacks.onRegenerateGridCell(editedAsset(url), grid);
        result = co_await std::move(call);
    } catch (...) {
        endRegeneration(panel, assetId, grid);
        throw;
    }
    if (result && assetDetailCurrent(panel, assetId))
        panel->mergeRegeneration(*result);
    endRegeneration(panel, assetId, grid);
}

void AssetDetailPanel::endRegeneration(const QPointer<AssetDetailPanel>& panel, const QString& assetId, int grid) {
    // After a switch the same grid number may belong to the other asset's own running regeneration.
    if (!assetDetailCurrent(panel, assetId))
        return;
    AssetDetailState next = panel->state();
    next.regeneratingGrids.remove(grid);
    panel->setState(std::move(next));
}

void AssetDetailPanel::showInfoToast(const QString& text) const {
    if (m_callbacks.showToast)
        m_callbacks.showToast(AppFeedbackTone::info, text);
}

QCoro::Task<> AssetDetailPanel::uploadSlotImage(int grid) {
    if (!m_callbacks.onUploadSlot)
        co_return;
    const PanelPtr panel(this);
    const QString assetId = m_state.workingAsset.id;
    std::optional<WorkbenchV2Asset> result;
    std::exception_ptr error;
    try {
        QCoro::Task<std::optional<WorkbenchV2Asset>> call =
            m_callbacks.onUploadSlot(editedAsset(m_state.workingAsset.mainImageUrl), grid);
        result = co_await std::move(call);
    } catch (...) {
        error = std::current_exception();
    }
    if (!assetDetailCurrent(panel, assetId))
        co_return;
    if (error) {
        AssetDetailState next = panel->state();
        next.uploadError = assetDetailFailureText(error, QStringLiteral("图片上传失败，请重试"));
        panel->setState(std::move(next));
        co_return;
    }
    if (result)
        panel->applyUpdate(*result);
}

QCoro::Task<> AssetDetailPanel::downloadSlotImage(int grid) {
    if (m_state.downloadingGrids.contains(grid) || !m_callbacks.onDownloadSlot)
        co_return;
    const PanelPtr panel(this);
    AssetDetailState started = m_state;
    started.downloadingGrids.insert(grid);
    setState(std::move(started));
    std::optional<QString> path;
    std::exception_ptr error;
    try {
        QCoro::Task<std::optional<QString>> call = m_callbacks.onDownloadSlot(m_state.workingAsset, grid);
        path = co_await std::move(call);
    } catch (...) {
        error = std::current_exception();
    }
    if (!panel || !panel->isOpen())
        co_return;
    if (error)
        panel->showInfoToast(assetDetailFailureText(error, QStringLiteral("图片下载失败，请稍后重试")));
    else if (path && !assetDetailBlank(*path))
        panel->showInfoToast(QStringLiteral("图片已下载：") + *path);
    AssetDetailState next = panel->state();
    next.downloadingGrids.remove(grid);
    panel->setState(std::move(next));
}

QCoro::Task<> AssetDetailPanel::pickDetailReferenceImage() {
    if (!m_callbacks.onPickReferenceImage)
        co_return;
    const PanelPtr panel(this);
    const QString assetId = m_state.workingAsset.id;
    std::optional<QString> url;
    std::exception_ptr error;
    try {
        QCoro::Task<std::optional<QString>> call = m_callbacks.onPickReferenceImage();
        url = co_await std::move(call);
    } catch (...) {
        error = std::current_exception();
    }
    if (!assetDetailCurrent(panel, assetId))
        co_return;
    AssetDetailState next = panel->state();
    if (error) {
        next.uploadError = assetDetailFailureText(error, QStringLiteral("参考图上传失败，请重试"));
    } else if (url && !assetDetailBlank(*url)) {
        next.editedReferenceImageUrl = url->trimmed();
        next.uploadError.reset();
    }
    panel->setState(std::move(next));
}

QCoro::Task<> AssetDetailPanel::restoreHistoryVersion(QString selected, qint64 imageId) {
    if (!m_callbacks.onRestoreVersion)
        co_return;
    const PanelPtr panel(this);
    const QString assetId = m_state.workingAsset.id;
    QCoro::Task<std::optional<WorkbenchV2Asset>> call = m_callbacks.onRestoreVersion(editedAsset(selected), imageId);
    const std::optional<WorkbenchV2Asset> result = co_await std::move(call);
    if (result && assetDetailCurrent(panel, assetId))
        panel->applyInFull(*result);
}

QCoro::Task<> AssetDetailPanel::switchDetailAsset(WorkbenchV2Asset asset) {
    if (asset.id == m_state.workingAsset.id || !m_callbacks.onLoadDetail)
        co_return;
    const PanelPtr panel(this);
    // A detail that arrives after a later choice was made is not shown over it.
    const quint64 serial = ++m_switchSerial;
    QCoro::Task<WorkbenchV2Asset> loading = m_callbacks.onLoadDetail(std::move(asset));
    const WorkbenchV2Asset loaded = co_await std::move(loading);
    if (panel && panel->isOpen() && panel->m_switchSerial == serial)
        panel->applyInFull(loaded);
}

// Presses.

void AssetDetailPanel::selectSlot(int position) {
    runDetached(QStringLiteral("assets.detail.select-slot"), selectSlotTask(position));
}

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

void AssetDetailPanel::generate() {
    if (m_callbacks.onGenerate && generateEnabled())
        m_callbacks.onGenerate(editedAsset(selectedUrl()));
}

void AssetDetailPanel::pickVoice() {
    if (!canPickVoice())
        return;
    const PanelPtr panel(this);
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
    for (const WorkbenchV2Asset& asset : sameKindAssets())
        if (asset.id == assetId) {
            if (hasUnsavedEdits())
                runDetached(QStringLiteral("assets.detail.switch-asset"), switchAfterAsking(asset));
            else
                runDetached(QStringLiteral("assets.detail.switch-asset"), switchDetailAsset(asset));
            return;
        }
}

bool AssetDetailPanel::hasUnsavedEdits() const {
    return m_nameInput->text() != m_state.workingAsset.name ||
           m_descriptionInput->text() != composeAssetDescriptionBlock(m_state.workingAsset);
}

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

void AssetDetailPanel::close() {
    if (!m_open)
        return;
    m_open = false;
    answerConfirmation(false);
    emit openChanged();
    emit closeRequested();
}

// Values of the views.

QString AssetDetailPanel::kindName() const {
    return toString(m_state.workingAsset.kind).section('.', -1);
}

QString AssetDetailPanel::title() const {
    return assetDetailTitle(m_state.workingAsset.kind);
}

QString AssetDetailPanel::nameHint() const {
    switch (m_state.workingAsset.kind) {
    case WorkbenchAssetKind::prop:
        return QStringLiteral("请输入道具名称");
    case WorkbenchAssetKind::character:
        return QStringLiteral("请输入角色名称");
    case WorkbenchAssetKind::scene:
        break;
    }
    return QStringLiteral("请输入场景名称");
}

int AssetDetailPanel::descriptionLimit() const {
    return m_state.workingAsset.kind == WorkbenchAssetKind::scene ? 0 : 300;
}

int AssetDetailPanel::descriptionInputLimit() const {
    // A composed block may be longer than the limit (a long stored prompt): the input would otherwise cut it as it
    // shows it, and the next image action would send the cut text. Typing can shorten such a text, not lengthen it.
    const int limit = descriptionLimit();
    return limit > 0 ? std::max(limit, int(m_descriptionInput->text().size())) : limit;
}

QString AssetDetailPanel::descriptionCounter() const {
    const int limit = descriptionLimit();
    if (limit <= 0)
        return QString();
    return QString::number(m_descriptionInput->text().size()) + QLatin1Char('/') + QString::number(limit);
}

bool AssetDetailPanel::canPickVoice() const {
    return m_state.workingAsset.kind == WorkbenchAssetKind::character && bool(m_callbacks.onPickVoice);
}

QString AssetDetailPanel::referenceLabel() const {
    return assetDetailBlank(m_state.editedReferenceImageUrl) ? QStringLiteral("添加参考图")
                                                             : QStringLiteral("更换参考图");
}

QString AssetDetailPanel::referenceCaption() const {
    return canPickReference() ? referenceLabel() : referenceUploadUnavailable;
}

QString AssetDetailPanel::generateLabel() const {
    return quoteBadgeLabel(QStringLiteral("生图"), m_mainQuote);
}

bool AssetDetailPanel::generateEnabled() const {
    return bool(m_callbacks.onGenerate) && quoteAllowsAction(m_mainQuote);
}

QString AssetDetailPanel::regenerateLabel() const {
    return assetDetailRegenerateLabel(regenerateQuoteKey().has_value(), m_regenerateQuote);
}

int AssetDetailPanel::heroPosition() const {
    const int selection = validSelection();
    return selection >= 0 ? selection : 0;
}

bool AssetDetailPanel::regenerationAllowedAt(int position) const {
    if (position == 0)
        return true;
    const QStringList urls = slotUrls();
    return !urls.isEmpty() && !assetDetailBlank(urls.first());
}

QString AssetDetailPanel::heroUrl() const {
    return assetDetailAt(slotUrls(), heroPosition());
}

QString AssetDetailPanel::heroThumbnailUrl() const {
    return assetDetailAt(m_state.workingAsset.slotThumbnailUrls, heroPosition());
}

bool AssetDetailPanel::heroQueued() const {
    return queuedGrids().contains(heroGrid());
}

bool AssetDetailPanel::heroRegenerating() const {
    return regeneratingGrids().contains(heroGrid());
}

QString AssetDetailPanel::heroStatusLabel() const {
    if (heroQueued())
        return QStringLiteral("排队中");
    if (heroRegenerating())
        return QStringLiteral("生成中");
    return QStringLiteral("已选择");
}

bool AssetDetailPanel::heroRegenerateEnabled() const {
    return regenerationAllowedAt(heroPosition()) && !heroRegenerating() && !assetDetailBlank(heroUrl());
}

QString AssetDetailPanel::heroRegenerateTooltip() const {
    return regenerationAllowedAt(heroPosition()) ? regenerateLabel() : QStringLiteral("请先生成主图");
}

QString AssetDetailPanel::candidateCountText() const {
    const QStringList urls = slotUrls();
    const auto filled =
        std::count_if(urls.begin(), urls.end(), [](const QString& url) { return !assetDetailBlank(url); });
    return QString::number(filled) + QStringLiteral(" 张可选");
}

QString AssetDetailPanel::switcherCountText() const {
    return QString::number(sameKindAssets().size()) + QStringLiteral(" 个素材");
}

void AssetDetailPanel::rebuild() {
    const WorkbenchV2Asset& asset = m_state.workingAsset;
    const QStringList urls = slotUrls();
    const int selection = validSelection();
    const QSet<int> regenerating = regeneratingGrids();
    const QSet<int> queued = queuedGrids();
    const bool mainExists = !urls.isEmpty() && !assetDetailBlank(urls.first());

    QList<KeyedListModel::Row> slotRows;
    for (int grid = 1; grid <= 4; ++grid) {
        const int position = grid - 1;
        const QString url = assetDetailAt(urls, position);
        const bool hasImage = !assetDetailBlank(url);
        const bool allowed = grid == 1 || mainExists;
        const bool isRegenerating = regenerating.contains(grid);
        const bool isQueued = queued.contains(grid);
        const bool selected = selection == position;
        const AssetSlotTileActionStates actions =
            assetSlotTileActionStates(hasImage, selected, isRegenerating, isQueued, allowed);
        slotRows << KeyedListModel::Row{
            QStringLiteral("grid-%1").arg(grid),
            {grid, position, url, assetDetailAt(asset.slotThumbnailUrls, position),
             assetDetailSlotLabel(asset.kind, grid), hasImage, isRegenerating, isQueued, selected, allowed,
             allowed ? assetDetailRegenerateLabel(slotQuoteKey(position).has_value(), m_slotQuotes.value(position))
                     : QStringLiteral("请先生成主图"),
             actions.selectEnabled, actions.selectHighlighted, actions.regenerateEnabled, actions.uploadEnabled,
             actions.downloadEnabled, actions.cancelShown}};
    }
    m_slotTiles->apply(std::move(slotRows));

    QList<KeyedListModel::Row> candidates;
    for (int i = 0; i < urls.size(); ++i) {
        const bool isRegenerating = regenerating.contains(i + 1);
        candidates << KeyedListModel::Row{QStringLiteral("candidate-%1").arg(i),
                                          {i, urls.at(i), assetDetailAt(asset.slotThumbnailUrls, i), selection == i,
                                           !assetDetailBlank(urls.at(i)) && !isRegenerating, isRegenerating}};
    }
    m_candidates->apply(std::move(candidates));

    rebuildHistory(assetDetailAt(urls, selection));
    rebuildSwitcher();
    emit changed();
}

void AssetDetailPanel::rebuildHistory(const QString& selected) {
    const WorkbenchV2Asset& asset = m_state.workingAsset;
    HistoryInputs inputs{asset.historyEntries, asset.historyImageUrls, asset.historyThumbnailUrls, asset.currentImageId,
                         asset.historyEntries.isEmpty() ? selected : QString()};
    if (m_historyShown == inputs)
        return;
    const QStringList history = historyUrls();
    QList<KeyedListModel::Row> tiles;
    QList<KeyedListModel::Row> versions;
    if (!asset.historyEntries.isEmpty()) {
        for (int i = 0; i < asset.historyEntries.size(); ++i) {
            const AssetHistoryEntry& entry = asset.historyEntries.at(i);
            const QString url = entry.imageUrls.isEmpty() ? QString() : entry.imageUrls.first();
            const bool anyUrl = std::any_of(entry.imageUrls.begin(), entry.imageUrls.end(),
                                            [](const QString& each) { return !assetDetailBlank(each); });
            const bool current = asset.currentImageId == entry.imageId;
            const QString imageKey = QString::number(entry.imageId);
            tiles << KeyedListModel::Row{QStringLiteral("entry-%1-%2").arg(i).arg(imageKey),
                                         {i, url, assetDetailAt(entry.thumbnailUrls, 0), current, anyUrl, entry.imageId,
                                          true, QStringLiteral("scene-version-") + imageKey}};
            versions << KeyedListModel::Row{
                QStringLiteral("entry-%1-%2").arg(i).arg(imageKey),
                {i, url, QString(), entry.imageId, current, !assetDetailBlank(url),
                 QStringLiteral("版本 ") + QString::number(entry.ordinal),
                 current ? QStringLiteral("当前使用版本") : QStringLiteral("点击恢复此版本"),
                 current ? QStringLiteral("当前") : QStringLiteral("恢复"),
                 current ? QStringLiteral("当前版本") : QStringLiteral("恢复版本 ") + QString::number(i + 1),
                 QStringLiteral("asset-detail-mobile-restore-") + imageKey, true}};
        }
    } else {
        for (int i = 0; i < history.size(); ++i) {
            const QString& url = history.at(i);
            const QString thumbnail = assetDetailAt(asset.historyThumbnailUrls, i);
            tiles << KeyedListModel::Row{QStringLiteral("url-%1").arg(i),
                                         {i, url, thumbnail, url == selected, !assetDetailBlank(url), qint64(-1), false,
                                          QStringLiteral("asset-history-") + QString::number(i)}};
            versions << KeyedListModel::Row{
                QStringLiteral("url-%1").arg(i),
                {i, url, thumbnail, qint64(-1), false, !assetDetailBlank(url),
                 QStringLiteral("历史图片 ") + QString::number(i + 1), QStringLiteral("点击恢复此版本"),
                 QStringLiteral("恢复"), QStringLiteral("恢复版本 ") + QString::number(i + 1),
                 QStringLiteral("asset-detail-mobile-history-") + QString::number(i), false}};
        }
    }
    m_historyTiles->apply(std::move(tiles));
    m_versionRows->apply(std::move(versions));
    m_historyShown = std::move(inputs);
}

void AssetDetailPanel::rebuildSwitcher() {
    const WorkbenchV2Asset& asset = m_state.workingAsset;
    std::pair<QList<WorkbenchV2Asset>, QString> shown{sameKindAssets(), asset.id};
    if (m_switcherShown == shown)
        return;
    const QList<WorkbenchV2Asset>& assets = shown.first;

    QList<KeyedListModel::Row> switcher;
    QSet<QString> seen;
    for (const WorkbenchV2Asset& each : assets) {
        if (seen.contains(each.id))
            continue;
        seen.insert(each.id);
        switcher << KeyedListModel::Row{
            each.id, {each.id, each.name, each.mainImageUrl, each.thumbnailUrl, each.id == asset.id}};
    }
    m_switcherAssets->apply(std::move(switcher));
    m_switcherShown = std::move(shown);
}

} // namespace mz
