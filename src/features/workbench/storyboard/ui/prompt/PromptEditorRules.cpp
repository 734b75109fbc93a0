/*
 * Holds the prompt editor's decisions as free functions that keep no state between calls; the one
 * thing carried over is the mention counter, which the caller owns. One group finds the "@" being
 * typed and turns a chosen candidate into a mention. Another resolves mentions back to names and
 * assets, trying loaded records before the candidates chosen in the editor, and from these builds
 * or reduces a shot's reference list. The last group computes sizes, tile places and button texts
 * from plain numbers and flags. Asset ids tie the groups together: "personal:<n>" marks a library
 * asset, and an id without that prefix a script copy.
 */
#include "features/workbench/storyboard/ui/prompt/PromptEditorRules.h"

#include "features/workbench/storyboard/model/PromptReferences.h"
#include "features/workbench/widgets/mention/MentionCandidateTokens.h"

#include <QRegularExpression>

#include <algorithm>

namespace mz {

namespace {

// Ranges are half open: an offset equal to a segment's end belongs to the segment after it.
bool promptRulesInPlainText(const QList<PositionedSegment>& positioned, int offset) {
    return std::any_of(positioned.begin(), positioned.end(), [offset](const PositionedSegment& segment) {
        return segment.isText() && segment.start <= offset && offset < segment.end;
    });
}

// The result points into the caller's list, so it holds only while that list is alive and
// unchanged.
const WorkbenchV2Asset* promptRulesConfiguredAsset(const QList<WorkbenchV2Asset>& assets, const QString& id) {
    for (const WorkbenchV2Asset& asset : assets) {
        if (asset.id == id)
            return &asset;
    }
    return nullptr;
}

const MentionCandidate* promptRulesSelected(const PromptEditorAssetSources& sources, const QString& key) {
    const auto found = sources.selectedCandidates.constFind(key);
    return found == sources.selectedCandidates.cend() ? nullptr : &*found;
}

// Character is also the answer for a value outside the three cases, so the function returns a kind
// for whatever it gets.
WorkbenchAssetKind promptRulesKindOf(AssetLibraryAssetType type) {
    switch (type) {
    case AssetLibraryAssetType::scene:
        return WorkbenchAssetKind::scene;
    case AssetLibraryAssetType::prop:
        return WorkbenchAssetKind::prop;
    case AssetLibraryAssetType::character:
        break;
    }
    return WorkbenchAssetKind::character;
}

} // namespace

std::optional<EditorMentionTrigger> findEditorMentionTrigger(const MentionTextValue& value,
                                                             const QList<PositionedSegment>& positioned) {
    // A selected range or a negative position is no place to complete a mention.
    if (!value.collapsed() || value.base < 0)
        return std::nullopt;
    const int caret = value.extent;
    // A caret at 0 must stop here: the search below would start at -1, which Qt takes as the last
    // character, and would find an "@" behind the caret.
    if (caret <= 0 || caret > value.text.size())
        return std::nullopt;
    // For "a @bo" with the caret at 5 the "@" is found at 2, the query is the 2 characters from 3,
    // "bo", and the result is {"bo", 2, 5}.
    const int at = int(value.text.lastIndexOf(QLatin1Char('@'), caret - 1));
    if (at < 0)
        return std::nullopt;
    const QString query = value.text.mid(at + 1, caret - at - 1);
    static const QRegularExpression space(QStringLiteral("\\s"));
    if (query.contains(space))
        return std::nullopt;
    // An "@" that is part of a mention's shown name was not typed as a trigger, so it opens
    // nothing.
    if (!promptRulesInPlainText(positioned, at))
        return std::nullopt;
    return EditorMentionTrigger{query, at, caret};
}

WorkbenchV2Asset assetFromCandidate(const MentionCandidate& candidate) {
    WorkbenchV2Asset asset;
    // The prefix keeps library asset 7 apart from script copy 7 in lists keyed by id, and
    // draftWithoutReference reads the number back from it. A candidate without the matching id
    // gets 0.
    asset.id = candidate.source == StoryboardPromptAssetCandidateSource::personalLibrary
                   ? QStringLiteral("personal:") + QString::number(candidate.sourceAssetId.value_or(0))
                   : QString::number(candidate.assetId.value_or(0));
    asset.kind = candidate.kind;
    asset.name = candidate.name;
    asset.description = candidate.description;
    asset.mainImageUrl = candidate.imageUrl;
    // The candidate's own picture form, so that its chip and tile need not fetch the full image.
    asset.thumbnailUrl = mentionCandidatePictureUrl(candidate);
    asset.selectedVideoReferenceImageId = candidate.referenceImageId;
    return asset;
}

WorkbenchV2Asset assetFromPersonalAsset(const PersonalAsset& personal) {
    WorkbenchV2Asset asset;
    asset.id = QStringLiteral("personal:") + QString::number(personal.sourceAssetId);
    asset.kind = promptRulesKindOf(personal.kind);
    asset.name = personal.name;
    asset.description = personal.description;
    asset.mainImageUrl = personal.imageUrl;
    asset.thumbnailUrl = personal.thumbnailUrl;
    return asset;
}

// A mention with a source asset id is looked up only among personal assets and never falls through
// to the script copies. A loaded record wins over a chosen candidate, even when its name is empty.
QString promptEditorMentionName(const MentionSegment& mention, const PromptEditorAssetSources& sources) {
    if (mention.sourceAssetId) {
        const auto personal = sources.personalAssets.constFind(*mention.sourceAssetId);
        if (personal != sources.personalAssets.cend())
            return personal->name;
        if (const MentionCandidate* candidate = promptRulesSelected(
                sources, QStringLiteral("personalLibrary:") + QString::number(*mention.sourceAssetId)))
            return candidate->name;
        return {};
    }
    const QString id = mention.scriptAssetId.value_or(QString());
    if (const WorkbenchV2Asset* asset = promptRulesConfiguredAsset(sources.assets, id))
        return asset->name;
    if (const MentionCandidate* candidate = promptRulesSelected(sources, QStringLiteral("scriptCopy:") + id))
        return candidate->name;
    return {};
}

QString promptEditorChipName(const MentionSegment& mention, const PromptEditorAssetSources& sources) {
    const QString name = promptEditorMentionName(mention, sources);
    return name.isEmpty() ? mention.nameSnapshot : name;
}

// Searches in the same order as promptEditorMentionName, so that a mention's name and picture come
// from the same record. Change both together.
std::optional<WorkbenchV2Asset> resolveMentionAsset(const MentionSegment& mention,
                                                    const PromptEditorAssetSources& sources) {
    if (mention.sourceAssetId) {
        const auto personal = sources.personalAssets.constFind(*mention.sourceAssetId);
        if (personal != sources.personalAssets.cend())
            return assetFromPersonalAsset(*personal);
        if (const MentionCandidate* candidate = promptRulesSelected(
                sources, QStringLiteral("personalLibrary:") + QString::number(*mention.sourceAssetId)))
            return assetFromCandidate(*candidate);
        return std::nullopt;
    }
    const QString id = mention.scriptAssetId.value_or(QString());
    if (const WorkbenchV2Asset* asset = promptRulesConfiguredAsset(sources.assets, id))
        return *asset;
    if (const MentionCandidate* candidate = promptRulesSelected(sources, QStringLiteral("scriptCopy:") + id))
        return assetFromCandidate(*candidate);
    return std::nullopt;
}

QSet<QString> linkedScriptAssetIds(const StoryboardPromptDocument& document) {
    QSet<QString> ids;
    for (const PromptReference& reference : collectPromptReferences(document)) {
        if (reference.mention.scriptAssetId)
            ids.insert(*reference.mention.scriptAssetId);
    }
    return ids;
}

QString nextEditorMentionId(const StoryboardPromptDocument& document, const QString& storyboardId, int& counter) {
    QSet<QString> used;
    for (const MentionSegment& mention : document.mentions())
        used.insert(mention.mentionId);
    QString id;
    // The counter moves before the test, so it ends past the id returned. With "user:s1:0" taken
    // and the counter at 0, the result is "user:s1:1" and the counter is left at 2.
    do {
        id = QStringLiteral("user:") + storyboardId + QLatin1Char(':') + QString::number(counter);
        ++counter;
    } while (used.contains(id));
    return id;
}

MentionSegment mentionFromCandidate(const MentionCandidate& candidate, const QString& mentionId) {
    MentionSegment mention;
    mention.mentionId = mentionId;
    if (candidate.assetId)
        mention.scriptAssetId = QString::number(*candidate.assetId);
    mention.sourceAssetId = candidate.sourceAssetId;
    mention.assetType = candidate.kind;
    // The origin matters later: removeScriptAssetMentions drops only system-generated mentions, so
    // one made from any other candidate source stays.
    mention.origin = candidate.source == StoryboardPromptAssetCandidateSource::scriptCopy
                         ? MentionOrigin::systemGenerated
                         : MentionOrigin::userInserted;
    mention.textState = MentionTextState::visible;
    mention.nameSnapshot = candidate.name;
    mention.canonicalRefKey = canonicalRefKeyOf(candidate);
    mention.useAsReferenceImage = true;
    return mention;
}

StoryboardPromptDocument removeScriptAssetMentions(const StoryboardPromptDocument& document, const QString& assetId) {
    QList<PromptSegment> kept;
    bool removed = false;
    for (const PromptSegment& segment : document.segments()) {
        const MentionSegment* mention = std::get_if<MentionSegment>(&segment);
        // An unset script asset id compares unequal to any string, so personal mentions pass
        // through here.
        if (mention && mention->scriptAssetId == assetId && mention->origin == MentionOrigin::systemGenerated) {
            removed = true;
            continue;
        }
        kept.append(segment);
    }
    return removed ? StoryboardPromptDocument(std::move(kept)) : document;
}

QList<WorkbenchV2Asset> promptReferenceAssets(const std::optional<StoryboardShotDraft>& draft,
                                              const std::optional<WorkbenchV2Storyboard>& storyboard,
                                              const std::optional<WorkbenchV2Storyboard>& targetStoryboard,
                                              const PromptEditorAssetSources& sources) {
    // The draft wins over the stored storyboard, even when its prompt is empty. The target
    // storyboard supplies linked ids below but never a prompt.
    const StoryboardPromptDocument document =
        draft ? draft->promptDocument() : (storyboard ? storyboard->promptDocument : StoryboardPromptDocument());
    const PromptReferenceSet references = collectPromptReferences(document);
    QSet<QString> ids;
    if (draft) {
        ids = draft->linkedAssetIds();
    } else {
        const std::optional<WorkbenchV2Storyboard>& source = storyboard ? storyboard : targetStoryboard;
        if (source) {
            for (const QString& key : source->linkedAssetKeys)
                ids.insert(key);
        }
    }
    for (const PromptReference& reference : references) {
        if (reference.mention.scriptAssetId)
            ids.insert(*reference.mention.scriptAssetId);
    }
    QList<WorkbenchV2Asset> result;
    QHash<QString, qsizetype> at;
    // Replacing in place keeps the stored indexes valid, as entries are never removed or moved.
    // With A, B, C configured, A and C linked and personal asset 5 mentioned, the list is A, C,
    // personal:5.
    const auto put = [&result, &at](const WorkbenchV2Asset& asset) {
        const auto found = at.constFind(asset.id);
        if (found != at.cend()) {
            result[*found] = asset;
            return;
        }
        at.insert(asset.id, result.size());
        result.append(asset);
    };
    for (const WorkbenchV2Asset& asset : sources.assets) {
        // Among configured assets with the same id the first one is kept; only the references
        // below may replace an entry.
        if (ids.contains(asset.id) && !at.contains(asset.id))
            put(asset);
    }
    for (const PromptReference& reference : references) {
        // A mention that no source can resolve yields no tile.
        if (const std::optional<WorkbenchV2Asset> asset = resolveMentionAsset(reference.mention, sources))
            put(*asset);
    }
    return result;
}

StoryboardShotDraft draftWithoutReference(const StoryboardShotDraft& draft, const QString& assetId) {
    static const QString personalPrefix = QStringLiteral("personal:");
    if (assetId.startsWith(personalPrefix)) {
        // "personal:12" gives 12. If the rest is not a number, the id is handled as a script-copy
        // id below.
        bool ok = false;
        const qint64 sourceAssetId = assetId.mid(personalPrefix.size()).toLongLong(&ok);
        if (ok) {
            // Returning the same draft lets the caller see by comparison that there is nothing to
            // save.
            if (!draft.promptDocument().mentionedSourceAssetIds().contains(sourceAssetId))
                return draft;
            StoryboardShotDraftChanges changes;
            changes.promptDocument = draft.promptDocument().removeMention(sourceAssetId);
            return draft.copyWith(changes);
        }
    }
    StoryboardShotDraftChanges changes;
    // The scene enters the changes only when it is the removed asset, and then as an explicit
    // clearing.
    if (draft.scene() == assetId)
        changes.scene = cleared<QString>();
    // A script copy can be held as scene, character, prop, linked id and mention at once, so all
    // five are updated in one copy.
    QStringList characters = draft.characters();
    characters.removeAll(assetId);
    changes.characters = characters;
    QStringList props = draft.props();
    props.removeAll(assetId);
    changes.props = props;
    QSet<QString> linked = draft.linkedAssetIds();
    linked.remove(assetId);
    changes.linkedAssetIds = linked;
    changes.promptDocument = removeScriptAssetMentions(draft.promptDocument(), assetId);
    return draft.copyWith(changes);
}

qreal collapsedPromptHeight(qreal available) {
    return std::min(available, qreal(216));
}

qreal expandedPromptHeight(qreal available) {
    // Leaves 132 of the available height free, up to 520, but never falls below the collapsed
    // height. 800 gives 520, 400 gives 268, and 300 gives 216 because 168 would be less than
    // collapsed.
    return std::max(collapsedPromptHeight(available), std::min(available - 132, qreal(520)));
}

ReferenceStackGeometry referenceStackGeometry(int referenceCount, bool spread, qreal availableWidth) {
    ReferenceStackGeometry g;
    // The clamp also bounds the folded tile sizes below, which shrink with the index: index 4 is
    // 52 by 63, but index 13 would have a width of -2.
    const int n = std::clamp(referenceCount, 0, referenceStackVisible);
    // Three references need 98 + 4 * 2 = 106 folded and 70 * 4 = 280 spread, where the extra slot
    // is the add trigger's.
    qreal target = n == 0 ? 40 : 98 + 4 * (n - 1);
    if (spread)
        target = 70 * (n + 1);
    // The available width caps the target but counts as at least 40, so the trigger still fits:
    // 280 wanted with 200 available gives 200, and with 10 available gives 40.
    g.width = std::min(std::max(availableWidth, qreal(40)), target);
    g.height = 91;
    for (int i = 0; i < n; ++i) {
        ReferenceTileGeometry tile;
        if (spread) {
            // Slot 0 is left to the trigger, so tile 0 starts at 70. Tiles are 64 wide, which
            // leaves a gap of 6 between slots.
            tile.position = QPointF(70 * i + 70, 0);
            tile.size = QSizeF(64, 78);
        } else {
            // Folded tiles step right by 4, shrink, and tilt to alternating sides by about 5
            // degrees, so that the edges of those behind stay visible.
            const bool odd = i % 2 == 1;
            tile.position = QPointF(4 * i, odd ? 6 : 0);
            tile.rotation = odd ? 0.014 : -0.014;
            tile.size = QSizeF(76 - 6 * i, 91 - 7 * i);
        }
        g.tiles.append(tile);
    }
    // Over a folded stack the 40 by 40 trigger ends at x = 98, exactly the width for one
    // reference. With no tiles or a spread stack it sits at the origin.
    g.triggerPosition = !spread && n > 0 ? QPointF(58, 45) : QPointF(0, 0);
    g.triggerSize = spread ? QSizeF(64, 78) : QSizeF(40, 40);
    return g;
}

ShotGenerateBarFace shotGenerateBarFace(bool busy, bool hasAction, const QString& actionLabel,
                                        const QString& priceLabel, bool quoteLoading, bool hasRunner) {
    ShotGenerateBarFace face;
    face.tooltip = hasAction && !actionLabel.isEmpty() ? actionLabel : QStringLiteral("请先选择分镜");
    face.dimmed = !hasRunner || busy;
    // Busy is tested before the missing action, so a running job shows its spinner even when no
    // action is left.
    if (busy) {
        face.priceText = QStringLiteral("…");
        face.spinning = true;
        return face;
    }
    if (!hasAction) {
        face.priceText = QStringLiteral("--");
        return face;
    }
    face.priceText = priceLabel.isEmpty() ? QStringLiteral("--") : priceLabel;
    // A loading quote spins beside the price last given, or beside "--" when there is none.
    face.spinning = quoteLoading;
    return face;
}

} // namespace mz
