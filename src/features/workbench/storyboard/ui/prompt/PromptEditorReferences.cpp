/*
 * Turns pointer, tap and removal events on the reference tiles into what the stack shows. The
 * handlers change shared per-asset state (hover counts, pins, shown previews and hide timers) and
 * the stack's spread flag, then publishReferences turns that state into a geometry and one model
 * row for each asset. rebuildReferences is the step that reads the asset list anew, so it has to
 * follow a change of the draft. Folding the stack and hiding a preview both wait on timers, which
 * a new entry cancels.
 */
#include "features/workbench/storyboard/ui/prompt/PromptEditorController.h"

#include "features/workbench/storyboard/data/StoryboardDraftStore.h"
#include "features/workbench/storyboard/model/StoryboardShotDrafts.h"
#include "features/workbench/storyboard/ui/StoryboardBoardRules.h"
#include "features/workbench/storyboard/ui/detail/StoryboardVideoConfigEditorModel.h"

#include "features/workbench/library/data/AssetLibraryRepository.h"
#include "features/workbench/widgets/mention/MentionCandidateLoader.h"
#include "features/workbench/widgets/mention/MentionFieldCandidateFetch.h"
#include "features/workbench/widgets/mention/MentionInlineSpans.h"
#include "features/workbench/widgets/mention/MentionTrigger.h"

#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/model/AssetKinds.h"

#include "core/async/Detached.h"
#include "core/result/Diagnostics.h"
#include "core/scope/PlatformProviders.h"
#include "design/AppToastQueue.h"

#include <QMetaObject>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

// The reference stack of the prompt editor: fold and spread, tiles, removal and what the stack shows.

namespace mz {

void PromptEditorController::toggleExpanded() {
    m_expanded = !m_expanded;
    emit panelChanged();
}

void PromptEditorController::activateReferences() {
    // Remembered apart from the tile counts, because tileExited asks whether the pointer has
    // already left the stack itself.
    m_stackHovered = true;
    spreadReferences();
}

void PromptEditorController::deactivateReferences() {
    m_stackHovered = false;
    foldReferencesLater();
}

void PromptEditorController::spreadReferences() {
    // A pending fold is cancelled even when the stack is already spread; otherwise it would close
    // under a pointer that has come back.
    m_delayTimer.stop();
    if (!m_referencesActive) {
        m_referencesActive = true;
        publishReferences();
    }
}

void PromptEditorController::foldReferencesLater() {
    m_delayTimer.stop();
    // A tile's preview lies outside the stack, and one pointer move can report entering it before leaving the
    // stack: while the pointer is over a tile or its preview the stack stays spread.
    if (!m_hovered.isEmpty())
        return;
    // The callback can outlive the controller, so it holds a guarded pointer and tests it before
    // touching a member.
    QPointer<PromptEditorController> self(this);
    m_delayTimer.start(m_options.referencesDelay, [self]() {
        if (!self || !self->m_referencesActive)
            return;
        self->m_referencesActive = false;
        self->publishReferences();
    });
}

void PromptEditorController::addReference() {
    if (m_inputs.addReference)
        m_inputs.addReference();
}

void PromptEditorController::removeReference(const QString& assetId) {
    if (!m_inputs.storyboard)
        return;
    const std::optional<StoryboardShotDraft> draft = currentDraft();
    if (!draft)
        return;
    const StoryboardShotDraft next = draftWithoutReference(*draft, assetId);
    // draftWithoutReference hands back an equal draft when the asset is not referenced, and then
    // nothing is saved or rebuilt.
    if (next == *draft)
        return;
    saveDraft(next);
    // The rebuild reads currentDraft() again, so it comes after the save.
    rebuildReferences();
}

void PromptEditorController::tileEntered(const QString& assetId) {
    // A count and not a flag: going from tile to preview may report 1, 2, 1, and the exit that
    // leaves 1 must not start hiding. A first entry starts from the default 0.
    ++m_hovered[assetId];
    m_hideTimers.erase(assetId);
    spreadReferences();
    if (!m_previewShown.contains(assetId)) {
        m_previewShown.insert(assetId);
        publishReferences();
    }
}

void PromptEditorController::tileExited(const QString& assetId) {
    // Tile and preview are one region: moving between them, whichever of the two hears it first, is no exit.
    const auto hovered = m_hovered.find(assetId);
    if (hovered != m_hovered.end() && --*hovered > 0)
        return;
    m_hovered.remove(assetId);
    m_hideTimers.erase(assetId);
    // A pinned preview gets no hide timer and stays until it is tapped again, closed, or its asset
    // leaves the list.
    if (m_pinned.contains(assetId)) {
        // The stack's own exit may have come first and waited for this one.
        if (!m_stackHovered)
            foldReferencesLater();
        return;
    }
    foldReferencesLater();
    auto timer = std::make_unique<ScopedTimer>(*m_timers);
    QPointer<PromptEditorController> self(this);
    timer->start(m_options.previewHideDelay, [self, assetId]() {
        if (!self)
            return;
        // The timer source holds this callback, not the ScopedTimer: dropping the timer here is safe.
        self->m_hideTimers.erase(assetId);
        if (self->m_previewShown.remove(assetId))
            self->publishReferences();
    });
    m_hideTimers[assetId] = std::move(timer);
}

void PromptEditorController::tileTapped(const QString& assetId) {
    // A hide timer left running would close the preview that this tap may be pinning. A second tap
    // unpins and hides at once, without the delay.
    m_hideTimers.erase(assetId);
    if (m_pinned.contains(assetId)) {
        m_pinned.remove(assetId);
        m_previewShown.remove(assetId);
    } else {
        m_pinned.insert(assetId);
        m_previewShown.insert(assetId);
    }
    publishReferences();
}

void PromptEditorController::closeAndRemove(const QString& assetId) {
    // The hover count goes first, since foldReferencesLater does nothing while one is left.
    // Publishing before removeReference closes the preview even when there is no draft to change.
    m_hovered.remove(assetId);
    m_hideTimers.erase(assetId);
    m_pinned.remove(assetId);
    m_previewShown.remove(assetId);
    publishReferences();
    foldReferencesLater();
    removeReference(assetId);
}

void PromptEditorController::setAvailableStackWidth(qreal width) {
    if (qFuzzyCompare(width, m_availableStackWidth))
        return;
    m_availableStackWidth = width;
    publishReferences();
}

void PromptEditorController::rebuildReferences() {
    m_referenceAssets =
        promptReferenceAssets(currentDraft(), m_inputs.storyboard, m_inputs.targetStoryboard, sources());
    // State of assets that are no longer listed is dropped. A leftover hover count would keep
    // foldReferencesLater from starting its timer, and a leftover pin would reappear if the same
    // id came back.
    QSet<QString> ids;
    for (const WorkbenchV2Asset& asset : std::as_const(m_referenceAssets))
        ids.insert(asset.id);
    for (auto it = m_hideTimers.begin(); it != m_hideTimers.end();)
        it = ids.contains(it->first) ? std::next(it) : m_hideTimers.erase(it);
    m_pinned.intersect(ids);
    m_previewShown.intersect(ids);
    for (auto it = m_hovered.begin(); it != m_hovered.end();)
        it = ids.contains(it.key()) ? std::next(it) : m_hovered.erase(it);
    publishReferences();
}

void PromptEditorController::publishReferences() {
    // The geometry holds at most referenceStackVisible tiles, while each asset still gets a row.
    // With 7 assets, rows 5 and 6 carry a default tile and visible = false.
    m_geometry = referenceStackGeometry(int(m_referenceAssets.size()), m_referencesActive, m_availableStackWidth);
    QList<KeyedListModel::Row> rows;
    for (int i = 0; i < m_referenceAssets.size(); ++i) {
        const WorkbenchV2Asset& asset = m_referenceAssets[i];
        const bool visible = i < m_geometry.tiles.size();
        const ReferenceTileGeometry tile = visible ? m_geometry.tiles[i] : ReferenceTileGeometry{};
        // The geometry gives rotation in turns and the row wants degrees: 0.014 becomes 5.04.
        rows.append({asset.id,
                     {asset.id, asset.name, asset.description, asset.mainImageUrl, asset.thumbnailUrl,
                      assetKindSectionWord(asset.kind), tile.position.x(), tile.position.y(), tile.rotation * 360.0,
                      tile.size.width(), tile.size.height(), m_previewShown.contains(asset.id),
                      m_pinned.contains(asset.id), visible}});
    }
    m_references->apply(std::move(rows));
    emit panelChanged();
}

} // namespace mz
