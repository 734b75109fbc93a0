/*
 * Gives the project records their text forms and builds the episode limit, the one value here that
 * checks its input.
 */
#include "ProjectRecords.h"

#include "RecordText.h"
#include "core/result/Exceptions.h"

namespace mz {

using namespace recordtext;

QString WorkbenchProjectContext::toString() const {
    return record("WorkbenchProjectContext",
                  {field("textModelId", value(textModelId)), field("imageModelId", value(imageModelId)),
                   field("videoModelId", value(videoModelId)), field("styleId", value(styleId)),
                   field("videoRatio", videoRatio), field("videoResolution", videoResolution),
                   field("videoDuration", value(videoDuration))});
}

QString WorkbenchInputFile::toString() const {
    // A missing expiry prints as the word null; a present one prints as an ISO date and time with
    // milliseconds.
    return record(
        "WorkbenchInputFile",
        {field("id", value(id)), field("name", name), field("size", value(size)),
         field("expiresAt", expiresAt ? toDateTime(*expiresAt).toString(Qt::ISODateWithMs) : QStringLiteral("null"))});
}

// The only check on the count: 0 or less throws ArgumentError and 1 is the smallest accepted
// value. To express that no limit is set, use a default limit rather than pass 0.
WorkbenchEpisodeLimit WorkbenchEpisodeLimit::of(int count) {
    if (count < 1)
        throw ArgumentError(QStringLiteral("must be positive"), QStringLiteral("count"), count);
    WorkbenchEpisodeLimit limit;
    limit.m_count = count;
    return limit;
}

QString WorkbenchEpisodeLimit::toString() const {
    // Tests whether a count is present, not its size.
    return m_count ? QStringLiteral("WorkbenchEpisodeLimit(%1)").arg(*m_count)
                   : QStringLiteral("WorkbenchEpisodeLimit.unset");
}

// The steps are printed with mz::toString because the member of the same name would hide the enum
// overloads here.
QString WorkbenchProjectSnapshot::toString() const {
    return record("WorkbenchProjectSnapshot",
                  {field("projectId", value(projectId)), field("title", title),
                   field("progressStep", mz::toString(progressStep)), field("resumeStep", mz::toString(resumeStep)),
                   field("projectVersion", value(projectVersion)), field("contextVersion", value(contextVersion)),
                   field("inputVersion", value(inputVersion)), field("canUploadNewFile", value(canUploadNewFile)),
                   field("currentScriptCopyId", value(currentScriptCopyId))});
}

} // namespace mz
