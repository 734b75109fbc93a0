#pragma once

#include "features/workbench/core/model/PreviewStepRecords.h"
#include "features/workbench/core/model/StoryboardStepRecords.h"

#include <QList>
#include <QString>

#include <optional>

namespace mz {

class PreviewPlaybackController;

// The page's selection of the first clip: once clips appear for a project that has no current clip, clip 0 is
// chosen, paused at 0, in a step after the frame; an existing choice is never overridden. A signature of the
// project and the clips (id, video URL, duration) keeps a rebuild with the same data from scheduling again; it is
// forgotten when the project, the storyboards or the clips change.
class PreviewPlaybackInitialClip {
public:
    // The page was built with this data. Returns the signature a step after the frame must be run for, or none
    // when nothing is to be scheduled.
    std::optional<QString> update(qint64 projectId, const QList<WorkbenchV2Storyboard>& storyboards,
                                  const QList<PreviewClip>& clips);
    // The scheduled step: selects clip 0 when `signature` is still the latest and no clip is current.
    void runStep(const QString& signature, PreviewPlaybackController& playback, int count) const;

    const std::optional<QString>& signature() const { return m_signature; }

private:
    struct Data {
        qint64 projectId = 0;
        QList<WorkbenchV2Storyboard> storyboards;
        QList<PreviewClip> clips;
    };
    static QString signatureOf(qint64 projectId, const QList<PreviewClip>& clips);

    std::optional<Data> m_previous;
    std::optional<QString> m_signature;
};

} // namespace mz
