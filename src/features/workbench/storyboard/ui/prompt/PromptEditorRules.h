#pragma once

#include "features/workbench/core/model/MentionCandidates.h"
#include "features/workbench/core/model/StoryboardShotDraft.h"
#include "features/workbench/core/model/StoryboardStepRecords.h"
#include "features/workbench/library/model/PersonalAssets.h"
#include "features/workbench/widgets/mention/MentionTextModel.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace mz {

// Where the prompt editor is shown: the desktop workspace's collapsible panel or the detail editor's prompt area.
enum class StoryboardPromptWorkspaceLayout { workspace, detailDialog };

// The "@" and the letters after it under the editor's caret: range [start, end) with end the caret.
struct EditorMentionTrigger {
    QString query;
    int start = 0;
    int end = 0;

    bool operator==(const EditorMentionTrigger&) const = default;
};

// A collapsed caret behind the last "@" before it with no white space in between, that "@" in plain text.
std::optional<EditorMentionTrigger> findEditorMentionTrigger(const MentionTextValue& value,
                                                             const QList<PositionedSegment>& positioned);

// What the editor resolves names and images from: the configured script-copy assets, the loaded personal assets
// and the candidates chosen in this editor (by reference key).
struct PromptEditorAssetSources {
    QList<WorkbenchV2Asset> assets;
    PersonalAssetsById personalAssets;
    QHash<QString, MentionCandidate> selectedCandidates;
};

WorkbenchV2Asset assetFromCandidate(const MentionCandidate& candidate);
WorkbenchV2Asset assetFromPersonalAsset(const PersonalAsset& asset);
// The current name of the mentioned asset, or "" when nothing knows it.
QString promptEditorMentionName(const MentionSegment& mention, const PromptEditorAssetSources& sources);
// The name with the snapshot standing in for an empty one: what the chip shows before its U+FFFC.
QString promptEditorChipName(const MentionSegment& mention, const PromptEditorAssetSources& sources);
std::optional<WorkbenchV2Asset> resolveMentionAsset(const MentionSegment& mention,
                                                    const PromptEditorAssetSources& sources);

// The script-copy asset ids of the document's references; personal references add nothing.
QSet<QString> linkedScriptAssetIds(const StoryboardPromptDocument& document);
// "user:<storyboardId>:<n>" from `counter` on, skipping ids the document has; the counter moves past the id used.
QString nextEditorMentionId(const StoryboardPromptDocument& document, const QString& storyboardId, int& counter);
// The mention a chosen candidate becomes.
MentionSegment mentionFromCandidate(const MentionCandidate& candidate, const QString& mentionId);
// The document without the system-generated mentions of that script-copy asset.
StoryboardPromptDocument removeScriptAssetMentions(const StoryboardPromptDocument& document, const QString& assetId);

// The reference assets of the shot: configured assets among the linked ids first (configured order), then the
// resolved asset of each prompt reference, a later entry with a known id replacing the earlier in place.
QList<WorkbenchV2Asset> promptReferenceAssets(const std::optional<StoryboardShotDraft>& draft,
                                              const std::optional<WorkbenchV2Storyboard>& storyboard,
                                              const std::optional<WorkbenchV2Storyboard>& targetStoryboard,
                                              const PromptEditorAssetSources& sources);

// The draft after removing a reference asset (its id "personal:<n>" or a script-copy asset id); the draft itself
// when nothing changes.
StoryboardShotDraft draftWithoutReference(const StoryboardShotDraft& draft, const QString& assetId);

// The workspace panel's prompt heights for the height left below its header.
qreal collapsedPromptHeight(qreal available);
qreal expandedPromptHeight(qreal available);

// The reference stack's box and the place of each visible tile and of the add trigger.
struct ReferenceTileGeometry {
    QPointF position;
    // Turns; positive is clockwise.
    qreal rotation = 0;
    QSizeF size;

    bool operator==(const ReferenceTileGeometry&) const = default;
};
struct ReferenceStackGeometry {
    qreal width = 40;
    qreal height = 91;
    QList<ReferenceTileGeometry> tiles;
    QPointF triggerPosition;
    QSizeF triggerSize;

    bool operator==(const ReferenceStackGeometry&) const = default;
};
inline constexpr int referenceStackVisible = 5;
ReferenceStackGeometry referenceStackGeometry(int referenceCount, bool spread, qreal availableWidth);

// What the generate bar's button shows.
struct ShotGenerateBarFace {
    QString priceText;
    bool spinning = false;
    QString tooltip;
    bool dimmed = false;

    bool operator==(const ShotGenerateBarFace&) const = default;
};
// `hasAction`: a shot video action exists; its label ("" for none), price label, and whether its quote loads.
ShotGenerateBarFace shotGenerateBarFace(bool busy, bool hasAction, const QString& actionLabel,
                                        const QString& priceLabel, bool quoteLoading, bool hasRunner);

} // namespace mz
