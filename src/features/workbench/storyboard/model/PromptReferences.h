#pragma once

#include "features/workbench/core/model/StoryboardPromptDocument.h"

#include <QList>
#include <QString>

namespace mz {

// One reference image key of a prompt: whether any mention with that key asks for its image, and the first mention
// that produced it. Two references are equal when key and flag are: the mention only says where the key came from,
// and the hashes and the request read key and flag alone.
struct PromptReference {
    QString canonicalRefKey;
    bool useAsReferenceImage = false;
    MentionSegment mention;

    bool operator==(const PromptReference& other) const {
        return canonicalRefKey == other.canonicalRefKey && useAsReferenceImage == other.useAsReferenceImage;
    }
};

// Sorted by key (code-unit order), one entry per key.
using PromptReferenceSet = QList<PromptReference>;

// The trimmed canonical key of a mention, or one made from its ids: "script_copy_asset:<id>:" (with the trailing
// colon) without a source asset id, else "personal::<sourceAssetId>".
QString promptReferenceKey(const MentionSegment& mention);

// The references of the document's mentions; a key's flag is true once any of its mentions asks for the image.
PromptReferenceSet collectPromptReferences(const StoryboardPromptDocument& document);

} // namespace mz
