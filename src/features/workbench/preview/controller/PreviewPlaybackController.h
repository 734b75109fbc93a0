#pragma once

#include "features/workbench/preview/controller/PreviewPlaybackState.h"

#include "core/scope/Scope.h"
#include "features/workbench/core/model/PreviewStepRecords.h"

#include <QObject>

#include <memory>

namespace mz {

// Holds one project's playback state for the preview page, its stage and its timeline. Each operation replaces the
// state whole and emits stateChanged when it differs; none fails. Clip counts come from the caller: always the
// length of the current preview state's clip list.
class PreviewPlaybackController : public QObject {
    Q_OBJECT

public:
    explicit PreviewPlaybackController(QObject* parent = nullptr);

    const PreviewPlaybackState& state() const { return m_state; }

    // Moves to clip `index` at 0 with `seekMs` pending (none: no seek) and the ended mark cleared; the playing flag
    // stays. An index outside 0..count-1 changes nothing.
    void jumpToClip(int index, int count, std::optional<qint64> seekMs = std::nullopt);
    void setPosition(qint64 positionMs);
    // Plays or pauses; after the end, plays again from the start of the first clip.
    void togglePlayback();
    // The clip player's position in the clip at `sourceIndex`; dropped unless that clip is current.
    void reportPosition(int sourceIndex, qint64 positionMs);
    // The current clip (the first when none) has played to its end: the next one starts, or the sequence ends.
    void completeCurrentClip(int count);
    // The clip player has carried out the pending seek.
    void clearPendingSeek();
    // `timeMs` on the episode's timeline laid over `clips` end to end: the clip it falls in (a boundary belongs to
    // the earlier clip) at its offset; beyond the end, the last clip's end. The playing flag stays.
    void seekToTimelineMs(const QList<PreviewClip>& clips, qint64 timeMs);

signals:
    void stateChanged();

private:
    static std::optional<PreviewPlaybackState> jumped(const PreviewPlaybackState& state, int index, int count,
                                                      std::optional<qint64> seekMs);
    void setState(const PreviewPlaybackState& state);

    PreviewPlaybackState m_state;
};

// One playback state per project id (0 for a page without a project), kept for the scope's lifetime.
extern const ProviderFamily<std::shared_ptr<PreviewPlaybackController>, qint64> previewPlaybackProvider;

} // namespace mz
