/*
 * Handles the assets offered as mentions in a storyboard prompt: their identity, the picture
 * shown, the joining of result pages and the filter texts of a request. Candidates come from the
 * script copy or the personal library, whose ids are separate, so identity includes the source.
 * Merging relies on that key to replace a repeated candidate instead of listing it twice. The page
 * functions return changed copies and leave the caller's lists alone.
 */
#include "MentionCandidates.h"

#include "design/AppImageSource.h"

#include <QHash>
#include <QMap>

namespace mz {

QString toString(StoryboardPromptAssetCandidateSource source) {
    return QStringLiteral("StoryboardPromptAssetCandidateSource.") + candidateSourceName(source);
}

QString candidateSourceName(StoryboardPromptAssetCandidateSource source) {
    switch (source) {
    case StoryboardPromptAssetCandidateSource::scriptCopy:
        return QStringLiteral("scriptCopy");
    case StoryboardPromptAssetCandidateSource::personalLibrary:
        return QStringLiteral("personalLibrary");
    }
    // Reached only by a value outside the enum.
    return QStringLiteral("scriptCopy");
}

// The prefix keeps equal numbers apart: asset 12 of the copy is "scriptCopy:12", library asset 12
// is "personalLibrary:12". The two sources read different id fields, and an unset id counts as 0.
QString candidateRefKey(const MentionCandidate& candidate) {
    if (candidate.source == StoryboardPromptAssetCandidateSource::personalLibrary)
        return QStringLiteral("personalLibrary:") + QString::number(candidate.sourceAssetId.value_or(0));
    return QStringLiteral("scriptCopy:") + QString::number(candidate.assetId.value_or(0));
}

QString mentionCandidatePictureUrl(const MentionCandidate& candidate) {
    const QString picture = thumbnailOnlyUrl({candidate.imageUrl, candidate.thumbnailUrl});
    // Only a library candidate falls back to its full image. For one from the script copy the
    // empty result stands, and the caller has to cope with having no picture.
    if (picture.isEmpty() && candidate.source == StoryboardPromptAssetCandidateSource::personalLibrary)
        return candidate.imageUrl.trimmed();
    return picture;
}

MentionCandidatePages withKnownThumbnails(MentionCandidatePages pages, const QList<WorkbenchV2Asset>& assets) {
    if (assets.isEmpty())
        return pages;
    // Holds pointers into the caller's list, which stay valid because that list is not changed
    // during the call.
    QHash<QString, const WorkbenchV2Asset*> byId;
    for (const WorkbenchV2Asset& asset : assets)
        byId.insert(asset.id, &asset);
    for (MentionCandidate& candidate : pages.scriptCopy.items) {
        // A thumbnail that came with the candidate is kept. The personal library page is not
        // visited at all.
        if (!candidate.assetId || !candidate.thumbnailUrl.isEmpty())
            continue;
        // Gives null for an unknown id. Placeholder assets do not match either, as their ids are
        // not plain decimal text.
        const WorkbenchV2Asset* asset = byId.value(QString::number(*candidate.assetId));
        const QString image = candidate.imageUrl.trimmed();
        // Another image's thumbnail would show another picture.
        if (asset && !image.isEmpty() && asset->mainImageUrl.trimmed() == image)
            candidate.thumbnailUrl = asset->thumbnailUrl.trimmed();
    }
    return pages;
}

MentionCandidateFilter defaultMentionCandidateFilter() {
    return MentionCandidateFilter{StoryboardPromptAssetCandidateSource::scriptCopy, WorkbenchAssetKind::character};
}

// Stored A, B and next B, C give A, B, C, with B in its old place but holding the newer data. A
// repeat within one page is folded the same way.
MentionCandidatePage mergeCandidatePages(const MentionCandidatePage& stored, const MentionCandidatePage& next) {
    QList<MentionCandidate> items;
    // Stores indexes, which remain right while items grows.
    QHash<QString, qsizetype> positions;
    items.reserve(stored.items.size() + next.items.size());
    for (const QList<MentionCandidate>* list : {&stored.items, &next.items}) {
        for (const MentionCandidate& item : *list) {
            const QString key = candidateRefKey(item);
            const auto found = positions.constFind(key);
            if (found != positions.constEnd()) {
                items[*found] = item;
            } else {
                positions.insert(key, items.size());
                items.append(item);
            }
        }
    }
    MentionCandidatePage merged;
    merged.items = std::move(items);
    // Paging continues from the newer page, so its cursor and flag replace the stored ones.
    merged.hasMore = next.hasMore;
    merged.nextCursorId = next.nextCursorId;
    // The first known total wins: stored 40 and next 38 stay 40. The newer one is used only while
    // none is stored.
    merged.total = stored.total ? stored.total : next.total;
    return merged;
}

size_t qHash(const PromptAssetCandidatesKey& key, size_t seed) {
    // Shifted by one so that an unset filter, 0, hashes differently from the first enumerator: for
    // the kind below, scene is 0 and becomes 1.
    const int source = key.source ? int(*key.source) + 1 : 0;
    const int kind = key.kind ? int(*key.kind) + 1 : 0;
    return qHashMulti(seed, key.projectId.value_or(-1), key.scriptCopyId.value_or(-1), source, kind, key.keyword,
                      key.limit, key.cursorId);
}

// An unset filter is sent as "all". These wire texts differ from candidateSourceName, so the two
// are not interchangeable.
QString candidateSourceWireText(std::optional<StoryboardPromptAssetCandidateSource> source) {
    if (!source)
        return QStringLiteral("all");
    return *source == StoryboardPromptAssetCandidateSource::scriptCopy ? QStringLiteral("script_copy")
                                                                       : QStringLiteral("personal_library");
}

// Uses the same words as assetKindWireText, so character is "person" here too; a wording change
// has to be made in both.
QString candidateKindWireText(std::optional<WorkbenchAssetKind> kind) {
    if (!kind)
        return QStringLiteral("all");
    switch (*kind) {
    case WorkbenchAssetKind::character:
        return QStringLiteral("person");
    case WorkbenchAssetKind::scene:
        return QStringLiteral("scene");
    case WorkbenchAssetKind::prop:
        return QStringLiteral("prop");
    }
    return QStringLiteral("all");
}

} // namespace mz
