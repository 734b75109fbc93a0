/*
 * Gives the storyboard record its behaviour: printing, reading its text id as a number, and
 * copying with some fields replaced. The methods are const and leave the record they are called on
 * unchanged.
 */
#include "StoryboardStepRecords.h"

#include "RecordText.h"

namespace mz {

using namespace recordtext;

// The names are indexed by the enum's number, so they must keep the order of its declaration.
QString toString(StoryboardStatus status) {
    static const char* const names[] = {"pending", "generating", "done", "failed", "paused"};
    return QStringLiteral("StoryboardStatus.") + QLatin1String(names[static_cast<int>(status)]);
}

// The largest qint64, 9223372036854775807, has 19 digits, so longer texts are refused at once.
// Digits are checked first because toLongLong would also take a sign. A 19-digit text beyond the
// range fails through ok, and "0" through the last test.
std::optional<qint64> WorkbenchV2Storyboard::numericId() const {
    if (id.isEmpty() || id.size() > 19)
        return std::nullopt;
    for (QChar c : id)
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 value = id.toLongLong(&ok);
    if (!ok || value < 1)
        return std::nullopt;
    return value;
}

QString WorkbenchV2Storyboard::playableVideoUrl() const {
    return videoUrl.trimmed();
}

// Starts from a full copy, so fields that the changes struct does not offer carry over as they
// are.
WorkbenchV2Storyboard WorkbenchV2Storyboard::copyWith(const WorkbenchV2StoryboardChanges& changes) const {
    WorkbenchV2Storyboard next = *this;
    if (changes.promptVersion)
        next.promptVersion = *changes.promptVersion;
    if (changes.resolvedReferenceImagesHash)
        next.resolvedReferenceImagesHash = *changes.resolvedReferenceImagesHash;
    if (changes.historyCoverUrls)
        next.historyCoverUrls = *changes.historyCoverUrls;
    if (changes.status)
        next.status = *changes.status;
    if (changes.contentVersion)
        next.contentVersion = *changes.contentVersion;
    return next;
}

QString WorkbenchV2Storyboard::toString() const {
    return record("WorkbenchV2Storyboard",
                  {field("id", id), field("episodeId", value(episodeId)), field("shotNo", value(shotNo)),
                   field("title", title), field("status", mz::toString(status)),
                   field("contentVersion", value(contentVersion)), field("promptVersion", value(promptVersion)),
                   field("durationMs", value(durationMs)), field("videoModelId", value(videoModelId)),
                   field("storyboardVideoConfigVersion", value(storyboardVideoConfigVersion)),
                   field("resolvedReferenceImagesHash", resolvedReferenceImagesHash),
                   field("linkedAssetKeys", linkedAssetKeys.join(QLatin1Char(',')))});
}

} // namespace mz
