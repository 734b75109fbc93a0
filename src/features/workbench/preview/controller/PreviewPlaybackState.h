#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace mz {

// Where the preview's clip sequence of one project stands: the current clip, the position inside it, whether it
// plays, a seek the clip player has still to carry out and whether the last clip has played to its end. It holds no
// clip list: operations that need the clip count are given it by their caller.
struct PreviewPlaybackState {
    std::optional<int> currentIndex;
    qint64 positionMs = 0;
    bool isPlaying = false;
    // Milliseconds inside the current clip.
    std::optional<qint64> pendingSeekMs;
    bool isEnded = false;

    struct Changes {
        std::optional<int> currentIndex;
        std::optional<qint64> positionMs;
        std::optional<bool> isPlaying;
        std::optional<qint64> pendingSeekMs;
        // Wins over a given pendingSeekMs.
        bool clearPendingSeek = false;
        std::optional<bool> isEnded;
    };
    PreviewPlaybackState copyWith(const Changes& changes) const;

    bool operator==(const PreviewPlaybackState&) const = default;
    QString toString() const;
};

} // namespace mz
