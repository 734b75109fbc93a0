/*
 * Rebuilds a list of freshly read episodes so that it reuses as much of the held list as it can.
 * Each episode is paired with the held one of its id, its shots go through recordsSharing, and the
 * episode is then compared as a whole. The outcome is the held list itself when nothing changed or
 * moved, otherwise a new list mixing held and fresh parts.
 */
#include "RecordSharing.h"

namespace mz {

QList<WorkbenchV2ScriptEpisode> shareUnchangedEpisodes(const QList<WorkbenchV2ScriptEpisode>& fresh,
                                                       const QList<WorkbenchV2ScriptEpisode>& held) {
    if (held.isEmpty() || fresh.constData() == held.constData())
        return fresh;
    const auto shotId = [](const WorkbenchV2ScriptShot& shot) { return shot.shotId; };
    QList<WorkbenchV2ScriptEpisode> episodes;
    episodes.reserve(fresh.size());
    bool allHeld = fresh.size() == held.size();
    for (qsizetype i = 0; i < fresh.size(); ++i) {
        const WorkbenchV2ScriptEpisode& episode = fresh.at(i);
        // A copy has a few episodes: the held one of the same id is looked for in turn.
        const WorkbenchV2ScriptEpisode* before = nullptr;
        // The search starts at the episode's own place and wraps round, so a re-read in the same
        // order hits at once: with 3 held episodes and i = 1 it looks at 1, 2, then 0.
        for (qsizetype at = 0; at < held.size() && !before; ++at) {
            const qsizetype look = (i + at) % held.size();
            if (held.at(look).episodeId == episode.episodeId)
                before = &held.at(look);
        }
        if (!before) {
            allHeld = false;
            episodes.append(episode);
            continue;
        }
        QList<WorkbenchV2ScriptShot> shots = recordsSharing(
            episode.shots, before->shots,
            [](const WorkbenchV2ScriptShot& heldShot, const WorkbenchV2ScriptShot& shot) {
                return heldShot.shotId == shot.shotId;
            },
            shotId, shotId,
            [](const WorkbenchV2ScriptShot& heldShot, const WorkbenchV2ScriptShot& shot) {
                return heldShot == shot ? HeldRecord::same : HeldRecord::differs;
            },
            [](WorkbenchV2ScriptShot&, const WorkbenchV2ScriptShot&) {},
            [](const WorkbenchV2ScriptShot& shot) { return shot; });
        WorkbenchV2ScriptEpisode taken = episode;
        taken.shots = std::move(shots);
        // Its shots the held ones, the episode compares at the list's pointer.
        if (taken == *before) {
            // Equal sizes were required at the start, so held.at(i) is in range whenever allHeld
            // is still true. An equal episode found at another place clears the flag, as the fresh
            // order must win.
            allHeld = allHeld && before == &held.at(i);
            episodes.append(*before);
            continue;
        }
        allHeld = false;
        episodes.append(std::move(taken));
    }
    return allHeld ? held : episodes;
}

} // namespace mz
