/*
 * Keeps one flat list of watches and answers from it whether an export may already be running for
 * given episodes. An entry is of one of three kinds: a known batch, a project whose batch is still
 * unread, or a batch that outlived its watching. Each kind is added and removed by its own pair of
 * methods, while `runs` looks across them. The changed signal follows each actual change of the
 * list.
 */
#include "features/workbench/preview/data/ExportBatchWatches.h"

#include <algorithm>

namespace mz {

void ExportBatchWatches::add(qint64 projectId, qint64 exportBatchId, const QList<qint64>& episodeIds) {
    // A batch already watched keeps its first episode list, and listeners are not notified again.
    if (watches(projectId, exportBatchId))
        return;
    m_watches.append(Watch{projectId, exportBatchId, episodeIds});
    emit changed();
}

void ExportBatchWatches::remove(qint64 projectId, qint64 exportBatchId) {
    // Entries marked outlived are left alone even when they carry the same batch id.
    const qsizetype removed = m_watches.removeIf([&](const Watch& watch) {
        return watch.projectId == projectId && !watch.unconfirmed && !watch.outlived &&
               watch.exportBatchId == exportBatchId;
    });
    if (removed > 0)
        emit changed();
}

void ExportBatchWatches::addUnconfirmed(qint64 projectId) {
    if (unconfirmed(projectId))
        return;
    // The batch id 0 and the empty episode list are placeholders; the flag alone makes the entry
    // count.
    m_watches.append(Watch{projectId, 0, {}, true});
    emit changed();
}

void ExportBatchWatches::removeUnconfirmed(qint64 projectId) {
    const qsizetype removed =
        m_watches.removeIf([&](const Watch& watch) { return watch.projectId == projectId && watch.unconfirmed; });
    if (removed > 0)
        emit changed();
}

bool ExportBatchWatches::unconfirmed(qint64 projectId) const {
    return std::any_of(m_watches.begin(), m_watches.end(),
                       [&](const Watch& watch) { return watch.projectId == projectId && watch.unconfirmed; });
}

// An unconfirmed entry matches whatever episodes are asked for, even none. The other kinds need
// one episode in common: a watch on 4 and 5 matches a request for 5 and 6.
bool ExportBatchWatches::runs(qint64 projectId, const QList<qint64>& episodeIds) const {
    return std::any_of(m_watches.begin(), m_watches.end(), [&](const Watch& watch) {
        return watch.projectId == projectId &&
               (watch.unconfirmed || std::any_of(episodeIds.begin(), episodeIds.end(),
                                                 [&](qint64 id) { return watch.episodeIds.contains(id); }));
    });
}

// Ignores the two flagged kinds, so an outlived batch can be added again as a normal watch.
bool ExportBatchWatches::watches(qint64 projectId, qint64 exportBatchId) const {
    return std::any_of(m_watches.begin(), m_watches.end(), [&](const Watch& watch) {
        return watch.projectId == projectId && !watch.unconfirmed && !watch.outlived &&
               watch.exportBatchId == exportBatchId;
    });
}

void ExportBatchWatches::addOutlived(qint64 projectId, qint64 exportBatchId, const QList<qint64>& episodeIds) {
    m_watches.append(Watch{projectId, exportBatchId, episodeIds, false, true});
    emit changed();
}

void ExportBatchWatches::removeOutlived(qint64 projectId) {
    const qsizetype removed =
        m_watches.removeIf([&](const Watch& watch) { return watch.projectId == projectId && watch.outlived; });
    if (removed > 0)
        emit changed();
}

bool ExportBatchWatches::outlived(qint64 projectId, qint64 exportBatchId) const {
    return std::any_of(m_watches.begin(), m_watches.end(), [&](const Watch& watch) {
        return watch.projectId == projectId && watch.outlived && watch.exportBatchId == exportBatchId;
    });
}

const Provider<std::shared_ptr<ExportBatchWatches>> exportBatchWatchesProvider("exportBatchWatchesProvider", [](Ref&) {
    return std::make_shared<ExportBatchWatches>();
});

} // namespace mz
