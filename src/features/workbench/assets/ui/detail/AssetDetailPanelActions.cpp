/*
 * Runs the panel's image actions as coroutines that share one pattern: return when the callback is
 * unset, note the asset id, await the callback, then apply the answer to a fresh copy of the
 * state. Upload, download and reference image failures are caught and shown to the user, while the
 * other actions let exceptions pass to whoever awaits them. askConfirmation() and
 * answerConfirmation() work as a pair over m_confirmation, the first waiting on the promise that
 * the second completes. Grids count from 1 and positions from 0.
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

// Rethrowing is how the stored exception's type is found out: an AppFailure brings its own
// message, anything else gets the fallback. The pointer must not be null, so callers test it
// first.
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

// A free coroutine with all parameters by value, so its frame owns the pointer and the id and
// never touches a deleted panel. An empty result leaves the selection made at the press.
QCoro::Task<> assetDetailSelectVideoReference(PanelPtr panel, QCoro::Task<std::optional<WorkbenchV2Asset>> call,
                                              QString assetId, int grid) {
    const std::optional<WorkbenchV2Asset> result = co_await std::move(call);
    if (result && assetDetailCurrent(panel, assetId))
        panel->applyCover(*result, grid);
}

} // namespace

// The actions. Each coroutine runs over a guarded pointer: the dialog may close (and go) while a call waits, and a
// late answer is then dropped. A result for another asset than the one now shown (the user switched meanwhile) is
// dropped too.

QCoro::Task<> AssetDetailPanel::selectSlotTask(int position) {
    const QStringList urls = slotUrls();
    const QString url = assetDetailAt(urls, position);
    if (assetDetailBlank(url))
        co_return;
    // The selection moves before the callback is asked, so the view responds at once and keeps the
    // choice even if the call brings no result. Without the callback, this is all that happens.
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
    // Position 0 is the main image and goes through onGenerate, held back only by its price and
    // with no confirmation. Every later position asks first, because its image gets overwritten:
    // position 2 leads to the question and then to grid 3.
    if (position <= 0) {
        if (m_callbacks.onGenerate && mainPressPriced())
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
    // Called through the guarded pointer, since the panel may have gone while the question was
    // shown.
    QCoro::Task<> regenerating = panel->regenerateSlotImage(std::move(urls), position);
    co_await std::move(regenerating);
}

QCoro::Task<bool> AssetDetailPanel::askConfirmation(ConfirmTexts texts) {
    if (m_confirmation) {
        // One confirmation at a time: a second ask while one shows is declined.
        co_return false;
    }
    // The stored promise and the local one are copies that share one answer, so completing the
    // stored copy wakes this coroutine. The texts are set before changed() so that the views never
    // show a question with the previous texts. After the wait no member is used, because the
    // answer may come from the destructor.
    SharedPromise<bool> promise;
    m_confirmation = promise;
    m_confirmTexts = std::move(texts);
    emit changed();
    const SharedFuture<bool> answer = promise.future();
    const bool confirmed = co_await answer;
    co_return confirmed;
}

// The promise is copied out and the member cleared before it is completed, because the woken
// coroutine may ask a new question or close the panel. Clearing afterwards could drop that new
// question. Without a pending question the call does nothing, so close() can use it freely.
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
    // Keeps one grid from being started twice by this panel; different grids may run side by side.
    if (m_state.regeneratingGrids.contains(grid) || !m_callbacks.onRegenerateGridCell)
        co_return;
    // An empty list gives an empty url and skips the clamp, whose upper bound would be -1.
    // Otherwise the position is kept inside the list: with 4 urls, position 6 takes the one at
    // index 3.
    const QString url = urls.isEmpty() ? QString() : urls.at(std::clamp(position, 0, int(urls.size()) - 1));
    const PanelPtr panel(this);
    const QString assetId = m_state.workingAsset.id;
    // Marked before the callback is called, so a second press during the wait is turned away
    // above.
    AssetDetailState started = m_state;
    started.regeneratingGrids.insert(grid);
    setState(std::move(started));
    std::optional<WorkbenchV2Asset> result;
    try {
        QCoro::Task<std::optional<WorkbenchV2Asset>> call = m_callbacks.onRegenerateGridCell(editedAsset(url), grid);
        result = co_await std::move(call);
    } catch (...) {
        // The mark has to go on failure too, or the grid would stay busy and refuse later presses.
        // The exception then travels on to the awaiting caller.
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
    // Starts from the state as it is now, since other grids may have started or ended during the
    // wait.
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
    // The error is kept instead of handled in the catch block, so that one test for a closed or
    // switched panel covers success and failure alike.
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
    // A failure only sets the message and leaves the working copy alone; a result clears the
    // message through applyUpdate(). An empty result changes nothing.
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
    // The asset id is not compared here, unlike in the other actions. The download mark survives a
    // switch, so it must be removed whichever asset is shown: if grid 2 is downloading during a
    // switch, grid 2 is still freed at the end.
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
    // Choosing one asset gives serial 1 and another soon after gives serial 2. If the first detail
    // arrives last, 1 no longer equals 2 and it is dropped, whatever order the answers come in.
    if (panel && panel->isOpen() && panel->m_switchSerial == serial)
        panel->applyInFull(loaded);
}

} // namespace mz
