/*
 * Applies playback events to one state value. Operations compute a complete new state and hand it
 * to setState(), the only place that stores it and emits. Clip changes go through jumped(), which
 * checks the index and resets what belonged to the old clip. A seek is only recorded as pending
 * here; the player carries it out and then calls clearPendingSeek().
 */
#include "PreviewPlaybackController.h"

#include <algorithm>

namespace mz {

PreviewPlaybackController::PreviewPlaybackController(QObject* parent) : QObject(parent) {}

std::optional<PreviewPlaybackState> PreviewPlaybackController::jumped(const PreviewPlaybackState& state, int index,
                                                                      int count, std::optional<qint64> seekMs) {
    if (index < 0 || index >= count)
        return std::nullopt;
    PreviewPlaybackState next = state;
    next.currentIndex = index;
    next.positionMs = 0;
    // Assigned even when empty, so that a seek still pending for the previous clip is not carried
    // into the new one.
    next.pendingSeekMs = seekMs;
    next.isEnded = false;
    return next;
}

void PreviewPlaybackController::setState(const PreviewPlaybackState& state) {
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

void PreviewPlaybackController::jumpToClip(int index, int count, std::optional<qint64> seekMs) {
    if (const std::optional<PreviewPlaybackState> next = jumped(m_state, index, count, seekMs))
        setState(*next);
}

void PreviewPlaybackController::setPosition(qint64 positionMs) {
    setState(m_state.copyWith({.positionMs = positionMs}));
}

void PreviewPlaybackController::togglePlayback() {
    if (!m_state.isEnded) {
        setState(m_state.copyWith({.isPlaying = !m_state.isPlaying}));
        return;
    }
    // The pending seek is an explicit 0 and not none, so that the player goes back to the start
    // even when the first clip is also the one that just ended.
    setState(PreviewPlaybackState{0, 0, true, 0, false});
}

void PreviewPlaybackController::reportPosition(int sourceIndex, qint64 positionMs) {
    // A late report from the clip just left would otherwise overwrite the new clip's position.
    if (m_state.currentIndex != sourceIndex)
        return;
    setPosition(positionMs);
}

void PreviewPlaybackController::completeCurrentClip(int count) {
    const int index = m_state.currentIndex.value_or(0);
    // With 3 clips, index 1 moves on to 2, and index 2 ends the sequence. A count of 0 ends it as
    // well.
    if (index < count - 1) {
        jumpToClip(index + 1, count);
        return;
    }
    setState(m_state.copyWith({.isPlaying = false, .clearPendingSeek = true, .isEnded = true}));
}

void PreviewPlaybackController::clearPendingSeek() {
    setState(m_state.copyWith({.clearPendingSeek = true}));
}

void PreviewPlaybackController::seekToTimelineMs(const QList<PreviewClip>& clips, qint64 timeMs) {
    if (clips.isEmpty())
        return;
    const int count = int(clips.size());
    qint64 start = 0;
    for (int j = 0; j < count; ++j) {
        const qint64 duration = clips[j].durationMs;
        // With clips of 4000 and 6000 ms, time 4000 is the first clip at 4000, and 5000 the second
        // at 1000. Time 10500 leaves the loop and seeks to 6000 in the last.
        if (start + duration >= timeMs) {
            // A negative time becomes offset 0. The inner max keeps the upper bound from falling
            // below the lower, which std::clamp does not allow.
            const qint64 offset = std::clamp<qint64>(timeMs - start, 0, std::max<qint64>(duration, 0));
            if (std::optional<PreviewPlaybackState> next = jumped(m_state, j, count, offset)) {
                // jumped() sets the position to 0; the offset replaces it so that the state shows
                // the target before the player has done the seek.
                next->positionMs = offset;
                setState(*next);
            }
            return;
        }
        start += duration;
    }
    jumpToClip(count - 1, count, clips.last().durationMs);
}

const ProviderFamily<std::shared_ptr<PreviewPlaybackController>, qint64>
    previewPlaybackProvider("previewPlaybackProvider",
                            [](Ref&, const qint64&) { return std::make_shared<PreviewPlaybackController>(); });

} // namespace mz
