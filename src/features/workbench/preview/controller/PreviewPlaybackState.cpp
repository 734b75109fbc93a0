/*
 * Makes changed copies of the playback state, leaving the original as it is, and writes a state as
 * text.
 */
#include "PreviewPlaybackState.h"

namespace mz {

namespace {

template <class T> QString optionalText(const std::optional<T>& value) {
    return value ? QString::number(*value) : QStringLiteral("none");
}

} // namespace

// An unset field of `changes` keeps the old value, so a copy can replace `currentIndex` but cannot
// empty it.
PreviewPlaybackState PreviewPlaybackState::copyWith(const Changes& changes) const {
    PreviewPlaybackState next = *this;
    if (changes.currentIndex)
        next.currentIndex = changes.currentIndex;
    if (changes.positionMs)
        next.positionMs = *changes.positionMs;
    if (changes.isPlaying)
        next.isPlaying = *changes.isPlaying;
    if (changes.pendingSeekMs)
        next.pendingSeekMs = changes.pendingSeekMs;
    // Must follow the assignment above: with `pendingSeekMs` 500 and `clearPendingSeek` both
    // given, the copy ends without a pending seek.
    if (changes.clearPendingSeek)
        next.pendingSeekMs.reset();
    if (changes.isEnded)
        next.isEnded = *changes.isEnded;
    return next;
}

QString PreviewPlaybackState::toString() const {
    return QStringLiteral("PreviewPlaybackState(currentIndex: %1, positionMs: %2, isPlaying: %3, pendingSeekMs: %4, "
                          "isEnded: %5)")
        .arg(optionalText(currentIndex))
        .arg(positionMs)
        .arg(isPlaying ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(optionalText(pendingSeekMs))
        .arg(isEnded ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace mz
