#pragma once

// Values of the storyboard step that the workbench state holds; the storyboard step owns their meaning.
#include "features/workbench/core/model/StoryboardPromptDocument.h"
#include "features/workbench/core/model/StoryboardShotDraft.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace mz {

enum class StoryboardStatus { pending, generating, done, failed, paused };
QString toString(StoryboardStatus status);

// The arguments of WorkbenchV2Storyboard::copyWith; a field not given keeps its value.
struct WorkbenchV2StoryboardChanges {
    std::optional<qint64> promptVersion;
    std::optional<QString> resolvedReferenceImagesHash;
    std::optional<QStringList> historyCoverUrls;
    std::optional<StoryboardStatus> status;
    std::optional<qint64> contentVersion;
};

// One storyboard (shot) of a script copy. Integers the service did not send are 0.
struct WorkbenchV2Storyboard {
    // The storyboard id as decimal text ("0" when the service sent none); placeholders made from shots carry the
    // shot id.
    QString id;
    qint64 episodeId = 0;
    qint64 shotNo = 0;
    QString title;
    QString visualDescription;
    QString finalPrompt;
    StoryboardPromptDocument promptDocument;
    QString coverUrl;
    QString thumbnailUrl;
    StoryboardStatus status = StoryboardStatus::pending;
    QString camera;
    QString dialogue;
    // The dialogue exactly as sent, when it was a text.
    std::optional<QString> rawDialogue;
    QString voiceName;
    QString emotion;
    QString videoUrl;
    qint64 durationMs = 0;
    qint64 videoModelId = 0;
    qint64 storyboardVideoConfigVersion = 0;
    qint64 contentVersion = 0;
    qint64 promptVersion = 0;
    QString resolvedReferenceImagesHash;
    // The distinct script asset ids of the prompt's mentions, in order of first appearance.
    QStringList linkedAssetKeys;
    QStringList historyCoverUrls;

    // The id as a positive integer; none for "0", a placeholder or any other text.
    std::optional<qint64> numericId() const;
    // The video URL trimmed (empty when blank).
    QString playableVideoUrl() const;
    WorkbenchV2Storyboard copyWith(const WorkbenchV2StoryboardChanges& changes) const;

    bool operator==(const WorkbenchV2Storyboard&) const = default;
    QString toString() const;
};

// Names each field of the storyboard. A field added to it breaks this binding, and the build, until the placeholder
// made of a shot and the check that a held one reads as its shot (storyboardOfShot, readsAsShot) read it too.
inline void bindEveryStoryboardField(const WorkbenchV2Storyboard& storyboard) {
    [[maybe_unused]] const auto& [id, episodeId, shotNo, title, visualDescription, finalPrompt, promptDocument,
                                  coverUrl, thumbnailUrl, status, camera, dialogue, rawDialogue, voiceName, emotion,
                                  videoUrl, durationMs, videoModelId, storyboardVideoConfigVersion, contentVersion,
                                  promptVersion, resolvedReferenceImagesHash, linkedAssetKeys, historyCoverUrls] =
        storyboard;
}

} // namespace mz
