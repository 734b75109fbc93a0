#pragma once

// The assets a prompt may mention and the pages they arrive in.
#include "features/workbench/core/model/AssetStepRecords.h"
#include "features/workbench/core/model/WorkbenchV2Assets.h"

#include <QList>
#include <QString>

#include <optional>

namespace mz {

// Where a candidate comes from: the current script copy's assets or the user's personal library.
enum class StoryboardPromptAssetCandidateSource { scriptCopy, personalLibrary };
// "StoryboardPromptAssetCandidateSource.<value>".
QString toString(StoryboardPromptAssetCandidateSource source);
// The value name: "scriptCopy" or "personalLibrary" (element keys use it).
QString candidateSourceName(StoryboardPromptAssetCandidateSource source);

// One asset that may be mentioned.
struct MentionCandidate {
    StoryboardPromptAssetCandidateSource source = StoryboardPromptAssetCandidateSource::scriptCopy;
    // Script-copy candidates only.
    std::optional<qint64> assetId;
    // Personal-library candidates only.
    std::optional<qint64> sourceAssetId;
    std::optional<qint64> sourceRevision;
    WorkbenchAssetKind kind = WorkbenchAssetKind::character;
    QString name;
    QString description;
    // A positive id, script-copy candidates only.
    std::optional<qint64> referenceImageId;
    // Empty when the asset has no image.
    QString imageUrl;
    // The thumbnail form of `imageUrl` when the client knows one (the service's candidate carries none): the
    // thumbnail of the copy's asset that shows the same image. Empty otherwise.
    QString thumbnailUrl;

    bool operator==(const MentionCandidate&) const = default;
};

// The picture of a candidate's 32-px tile and of the 16-px chip it becomes, never the full image: its thumbnail,
// else the object-storage resize of its image, else for a personal-library candidate its image (the library's
// only rendition, its thumbnail too), else none.
QString mentionCandidatePictureUrl(const MentionCandidate& candidate);

// "personalLibrary:" + sourceAssetId for a personal-library candidate, else "scriptCopy:" + assetId.
QString candidateRefKey(const MentionCandidate& candidate);

// Which candidates a load asks for; none in a field means all sources or all kinds.
struct MentionCandidateFilter {
    std::optional<StoryboardPromptAssetCandidateSource> source;
    std::optional<WorkbenchAssetKind> kind;

    bool operator==(const MentionCandidateFilter&) const = default;
};

// The filter project prompts start from: the script copy's characters.
MentionCandidateFilter defaultMentionCandidateFilter();

// What a loader asks its fetch function for.
struct MentionCandidateRequest {
    std::optional<StoryboardPromptAssetCandidateSource> source;
    std::optional<WorkbenchAssetKind> kind;
    QString keyword;
    int limit = 20;
    // 0 for the first page.
    qint64 cursorId = 0;

    bool operator==(const MentionCandidateRequest&) const = default;
};

// One page of one source; the default is the empty page.
struct MentionCandidatePage {
    QList<MentionCandidate> items;
    bool hasMore = false;
    qint64 nextCursorId = 0;
    std::optional<qint64> total;

    bool operator==(const MentionCandidatePage&) const = default;
};

// The two pages of one answer.
struct MentionCandidatePages {
    MentionCandidatePage scriptCopy;
    MentionCandidatePage personalLibrary;

    bool operator==(const MentionCandidatePages&) const = default;
};

// The script-copy candidates of `pages` with the thumbnail of the asset of `assets` (the copy's) of their id whose
// main image is the candidate's image; the others as they are.
MentionCandidatePages withKnownThumbnails(MentionCandidatePages pages, const QList<WorkbenchV2Asset>& assets);

// A next page folded into the stored one: keyed by reference key, a key keeps the place of its first occurrence
// and the value of its last; paging fields from the next page; total from the stored page unless it has none.
MentionCandidatePage mergeCandidatePages(const MentionCandidatePage& stored, const MentionCandidatePage& next);

// The key of one prompt-asset candidates answer.
struct PromptAssetCandidatesKey {
    std::optional<qint64> projectId;
    std::optional<qint64> scriptCopyId;
    std::optional<StoryboardPromptAssetCandidateSource> source;
    std::optional<WorkbenchAssetKind> kind;
    QString keyword;
    int limit = 20;
    qint64 cursorId = 0;

    bool operator==(const PromptAssetCandidatesKey&) const = default;
};
size_t qHash(const PromptAssetCandidatesKey& key, size_t seed = 0);

// Where an asset mention field takes its candidates from (kind, projectId, scriptCopyId).
using MentionCandidateSourceConfig = AssetMentionCandidateSource;

// Wire texts of the candidates request: "all", "script_copy", "personal_library" and "all", "person", "scene",
// "prop".
QString candidateSourceWireText(std::optional<StoryboardPromptAssetCandidateSource> source);
QString candidateKindWireText(std::optional<WorkbenchAssetKind> kind);

} // namespace mz
