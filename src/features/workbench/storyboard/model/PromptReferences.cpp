/*
 * Turns the mentions of a prompt document into a sorted set of references, one per key. Mentions
 * are merged in document order through a map from key to list position, and the list is sorted
 * last.
 */
#include "features/workbench/storyboard/model/PromptReferences.h"

#include <QHash>

#include <algorithm>

namespace mz {

QString promptReferenceKey(const MentionSegment& mention) {
    const QString key = mention.canonicalRefKey.trimmed();
    if (!key.isEmpty())
        return key;
    // A mention with neither id gets "script_copy_asset::", so all such mentions share one entry.
    if (!mention.sourceAssetId)
        return QStringLiteral("script_copy_asset:") + mention.scriptAssetId.value_or(QString()) + QLatin1Char(':');
    return QStringLiteral("personal::") + QString::number(*mention.sourceAssetId);
}

PromptReferenceSet collectPromptReferences(const StoryboardPromptDocument& document) {
    PromptReferenceSet references;
    QHash<QString, qsizetype> indexOf;
    for (const PromptSegment& segment : document.segments()) {
        const auto* mention = std::get_if<MentionSegment>(&segment);
        if (!mention)
            continue;
        const QString key = promptReferenceKey(*mention);
        const auto found = indexOf.constFind(key);
        if (found == indexOf.cend()) {
            // The size before the append is the new entry's index.
            indexOf.insert(key, references.size());
            references.append({key, mention->useAsReferenceImage, *mention});
        } else if (mention->useAsReferenceImage) {
            references[*found].useAsReferenceImage = true;
        }
    }
    // Sorting makes the stored positions stale, so it must come after the loop. Keys are unique,
    // so the order is fully determined.
    std::sort(references.begin(), references.end(),
              [](const PromptReference& a, const PromptReference& b) { return a.canonicalRefKey < b.canonicalRefKey; });
    return references;
}

} // namespace mz
