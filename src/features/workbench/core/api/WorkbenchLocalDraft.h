#pragma once

#include <QString>

namespace mz {

// The fields of an unsaved project that a local draft keeps: title, idea, pasted script, episode limit, aspect ratio
// and style id.
struct WorkbenchLocalDraft {
    QString projectTitle;
    QString ideaText;
    QString pastedScriptText;
    int episodeLimit = 0;
    QString aspectRatio = QStringLiteral("9:16");
    QString styleId;
    bool operator==(const WorkbenchLocalDraft&) const = default;
};

} // namespace mz
