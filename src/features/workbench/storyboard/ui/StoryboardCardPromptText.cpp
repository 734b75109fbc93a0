/*
 * Builds what a card shows for its prompt: plain text, or markup with coloured mentions and small
 * thumbnails. A non-empty prompt document decides alone and is rendered segment by segment.
 * Otherwise the plain prompt is split at asset names, and a name counts as a mention only directly
 * after an "@". Text and URLs are escaped in the small helpers at the top, so new markup should go
 * through them too.
 */
#include "features/workbench/storyboard/ui/StoryboardCardPromptText.h"

#include "design/AppImageSource.h"
#include "features/workbench/storyboard/ui/StoryboardBoardRules.h"

#include <algorithm>

namespace mz {

namespace {

struct StoryboardPromptOccurrence {
    int asset = 0;
    qsizetype start = 0;
    qsizetype end = 0;
};

const QString& storyboardPromptNormalColour() {
    static const QString colour = QStringLiteral("#B9B1A3");
    return colour;
}

// Escapes first and inserts the breaks afterwards; the other way round the `<br>` tags would be
// escaped and shown as text. The two-argument `arg` fills both places in one pass, so a "%1" typed
// into a prompt stays as it is.
QString storyboardPromptNormal(const QString& text) {
    return QStringLiteral("<span style=\"color:%1;font-weight:500\">%2</span>")
        .arg(storyboardPromptNormalColour(), text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>")));
}

QString storyboardPromptMention(const QString& text) {
    return QStringLiteral("<span style=\"color:#C9A56A;font-weight:800\">%1</span>").arg(text.toHtmlEscaped());
}

// A 16 px slot in the line's middle with 3 of space before and 1 after; empty without a safe thumbnail.
QString storyboardPromptThumbnail(const WorkbenchV2Asset* asset) {
    const QString url = asset ? storyboardMediaUrl(storyboardMentionChipUrl(*asset)) : QString();
    if (url.isEmpty())
        return QStringLiteral("&#8201;<span style=\"color:#3C372E\">&#9679;</span>");
    return QStringLiteral("&#8201;<img src=\"%1\" width=\"16\" height=\"16\" style=\"vertical-align:middle\">&#8202;")
        .arg(url.toHtmlEscaped());
}

// The first asset with the id, or null. The pointer leads into the caller's list and is valid only
// as long as that list is unchanged.
const WorkbenchV2Asset* storyboardPromptAssetById(const QList<WorkbenchV2Asset>& assets, const QString& id) {
    for (const WorkbenchV2Asset& asset : assets)
        if (asset.id == id)
            return &asset;
    return nullptr;
}

} // namespace

QString storyboardMentionChipUrl(const WorkbenchV2Asset& asset) {
    return thumbnailOnlyUrl({asset.mainImageUrl, asset.thumbnailUrl});
}

// Collects the hits of all names, sorts them by position, then walks them once and fills the gaps
// with text runs. Empty text gives one empty run, so callers get at least one.
QList<StoryboardPromptRun> splitPromptByAssetNames(const QString& text, const QList<WorkbenchV2Asset>& assets) {
    if (text.isEmpty())
        return {StoryboardPromptRun{}};
    QList<StoryboardPromptOccurrence> found;
    for (int i = 0; i < assets.size(); ++i) {
        const QString name = assets[i].name.trimmed();
        if (name.isEmpty())
            continue;
        // Resumes behind the hit, so one name never overlaps itself; the skip of empty names above
        // is what guarantees progress.
        for (qsizetype at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + name.size()))
            found.append({i, at, at + name.size()});
    }
    // With assets "Ann" and "Anna" in "@Anna", both hits start at 1; the longer sorts first and is
    // taken up to 5, then "Ann" is dropped because 1 < 5. Equal names keep the list's order, so
    // the earlier asset wins.
    std::stable_sort(found.begin(), found.end(),
                     [](const StoryboardPromptOccurrence& a, const StoryboardPromptOccurrence& b) {
                         return a.start != b.start ? a.start < b.start : (a.end - a.start) > (b.end - b.start);
                     });
    QList<StoryboardPromptRun> runs;
    qsizetype last = 0;
    for (const StoryboardPromptOccurrence& occurrence : found) {
        if (occurrence.start < last)
            continue;
        if (occurrence.start > last)
            runs.append({text.mid(last, occurrence.start - last), {}, std::nullopt});
        const WorkbenchV2Asset& asset = assets[occurrence.asset];
        runs.append({asset.name, asset.id, asset.kind});
        last = occurrence.end;
    }
    if (last < text.size())
        runs.append({text.mid(last), {}, std::nullopt});
    if (runs.isEmpty())
        runs.append(StoryboardPromptRun{});
    return runs;
}

StoryboardCardPrompt storyboardCardPrompt(const QString& finalPrompt, const QString& visualDescription,
                                          const StoryboardPromptDocument& document,
                                          const QList<WorkbenchV2Asset>& assets) {
    StoryboardCardPrompt out;
    if (!document.isEmpty()) {
        out.rich = true;
        for (const PromptSegment& segment : document.segments()) {
            if (const auto* text = std::get_if<TextSegment>(&segment)) {
                out.text += storyboardPromptNormal(text->text);
                continue;
            }
            // `std::get` throws on any other alternative, so a new kind of segment needs its own
            // branch before this.
            const auto& mention = std::get<MentionSegment>(segment);
            const WorkbenchV2Asset* asset =
                mention.scriptAssetId ? storyboardPromptAssetById(assets, *mention.scriptAssetId) : nullptr;
            // The asset's current name wins; the snapshot stands in when the asset is not found,
            // not linked or nameless.
            const QString name = asset && !asset->name.isEmpty() ? asset->name : mention.nameSnapshot;
            out.text += storyboardPromptMention(QLatin1Char('@') + name) + storyboardPromptThumbnail(asset);
            out.imageKeys.append(QStringLiteral("storyboard-card-inline-mention-image-") + mention.mentionId);
        }
        return out;
    }
    const QString text = finalPrompt.isEmpty() ? visualDescription : finalPrompt;
    const QList<StoryboardPromptRun> runs = splitPromptByAssetNames(text, assets);
    // In "See @Anna and Anna" the runs are "See @", "Anna", " and ", "Anna": only the first name
    // is a mention. A name right behind another asset run is not one either.
    const auto mentioned = [&runs](int i) {
        return runs[i].isAsset() && i > 0 && !runs[i - 1].isAsset() && runs[i - 1].text.endsWith(QLatin1Char('@'));
    };
    bool any = false;
    for (int i = 0; i < runs.size() && !any; ++i)
        any = mentioned(i);
    // This text is returned unescaped, so it fits a plain text element only.
    if (!any) {
        out.text = text;
        return out;
    }
    out.rich = true;
    for (int i = 0; i < runs.size(); ++i) {
        const StoryboardPromptRun& run = runs[i];
        if (run.isAsset()) {
            if (mentioned(i)) {
                // No "@" is added here: the text run before it has already put one out in the
                // mention colour.
                out.text += storyboardPromptMention(run.text) +
                            storyboardPromptThumbnail(storyboardPromptAssetById(assets, run.assetId));
                out.imageKeys.append(QStringLiteral("storyboard-card-inline-asset-image-") + run.assetId);
            } else {
                out.text += storyboardPromptNormal(run.text);
            }
            continue;
        }
        // Moves the trailing "@" into the mention's colour: "See @" becomes a normal "See " and a
        // coloured "@". A run of "@" alone leaves no normal part.
        if (i + 1 < runs.size() && runs[i + 1].isAsset() && run.text.endsWith(QLatin1Char('@'))) {
            const QString before = run.text.chopped(1);
            if (!before.isEmpty())
                out.text += storyboardPromptNormal(before);
            out.text += storyboardPromptMention(QStringLiteral("@"));
            continue;
        }
        out.text += storyboardPromptNormal(run.text);
    }
    return out;
}

} // namespace mz
