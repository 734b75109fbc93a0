/*
 * Drives the per-episode download dialog: opening asks the loader for the list, ticks change a
 * selection, and the ticked entries go to the download action. Each step changes the members first
 * and then calls publish(), which rebuilds the rows from them. The two coroutines are static and
 * hold the model through a QPointer, because the model may be destroyed while they wait. A
 * generation number ties a list answer to the opening that asked for it, while a running download
 * is not tied to any opening.
 */
#include "features/workbench/preview/ui/EpisodeDownloadDialogModel.h"

#include "core/async/Detached.h"
#include "design/KeyedListModel.h"
#include "features/workbench/preview/model/EpisodeDownloads.h"

#include <QPointer>
#include <QVariantMap>

namespace mz {

EpisodeDownloadDialogModel::EpisodeDownloadDialogModel(QObject* parent)
    : QObject(parent),
      m_rows(new KeyedListModel({"episodeId", "title", "displayName", "statusText", "enabled", "ticked"}, this)) {}

EpisodeDownloadDialogModel::~EpisodeDownloadDialogModel() = default;

void EpisodeDownloadDialogModel::setActions(ListLoader loader, DownloadAction download) {
    m_loader = std::move(loader);
    m_download = std::move(download);
}

QSet<qint64> EpisodeDownloadDialogModel::effectiveSelection() const {
    // No stored selection means the user has changed nothing yet, and the default is worked out
    // anew from the entries. A stored empty set is different: the user unticked everything, and it
    // stays that way.
    if (m_selection)
        return *m_selection;
    QSet<qint64> all;
    for (const EpisodeDownloadEntry& entry : m_entries)
        if (isSelectableDownloadEntry(entry))
            all.insert(entry.episodeId);
    return all;
}

QList<EpisodeDownloadEntry> EpisodeDownloadDialogModel::tickedEntries() const {
    const QSet<qint64> selection = effectiveSelection();
    QList<EpisodeDownloadEntry> out;
    // Ignores m_downloading, unlike the row state in publish(), so downloadSelected() can still
    // collect the entries after it has set that flag. The order is that of the list, not of the
    // ticks.
    for (const EpisodeDownloadEntry& entry : m_entries)
        if (isSelectableDownloadEntry(entry) && selection.contains(entry.episodeId))
            out.append(entry);
    return out;
}

void EpisodeDownloadDialogModel::publish() {
    const QSet<qint64> selection = effectiveSelection();
    QList<KeyedListModel::Row> rows;
    for (const EpisodeDownloadEntry& entry : m_entries) {
        // During a download every row is disabled and also shown unticked, since ticked depends on
        // enabled. The selection itself is untouched, so the ticks come back when the download
        // ends.
        const bool enabled = isSelectableDownloadEntry(entry) && !m_downloading;
        rows.append({QStringLiteral("workbench-download-episode-") + QString::number(entry.episodeId),
                     {entry.episodeId, QStringLiteral("第 %1 集 · %2").arg(entry.episodeNo).arg(entry.displayName),
                      entry.displayName, episodeDownloadStatusText(entry), enabled,
                      enabled && selection.contains(entry.episodeId)}});
    }
    m_rows->apply(std::move(rows));
    emit changed();
}

QString EpisodeDownloadDialogModel::progressText() const {
    if (!m_downloading || m_progress.count < 1)
        return QString();
    return QStringLiteral("第 %1 / %2 集").arg(m_progress.episode).arg(m_progress.count);
}

double EpisodeDownloadDialogModel::progress() const {
    // Guards the division as well: 0 of 0 bytes gives -1, 50 of 200 gives 0.25, and more bytes
    // than announced stay at 1.
    if (m_progress.total <= 0)
        return -1;
    return std::clamp(double(m_progress.received) / double(m_progress.total), 0.0, 1.0);
}

void EpisodeDownloadDialogModel::close() {
    // A second close finds the flag already false and emits nothing.
    if (!std::exchange(m_open, false))
        return;
    emit changed();
}

void EpisodeDownloadDialogModel::open() {
    m_open = true;
    // An answer still under way for an earlier opening carries the old number and is dropped by
    // load(). Close the dialog, open it again, and only the second request may fill the list.
    ++m_generation;
    // The selection and entries go, but m_downloading stays: reopening during a download shows the
    // new list with its rows disabled.
    m_selection.reset();
    m_entries.clear();
    m_listState = QStringLiteral("loading");
    publish();
    if (!m_loader) {
        m_listState = QStringLiteral("failed");
        publish();
        return;
    }
    runDetached(QStringLiteral("episode download list"), load(QPointer(this), m_generation, m_loader));
}

// The loader is a by-value parameter, so the coroutine keeps its own copy of the callable while
// the list is read, whatever happens to m_loader meanwhile.
QCoro::Task<> EpisodeDownloadDialogModel::load(QPointer<EpisodeDownloadDialogModel> self, int generation,
                                               ListLoader loader) {
    std::optional<EpisodeDownloadList> list;
    try {
        QCoro::Task<EpisodeDownloadList> reading = loader();
        list = co_await std::move(reading);
    } catch (...) {
    }
    // Everything after the wait must pass this check first: the model may be gone, or a later
    // opening may own the list now. A failed read leaves list empty and takes the same path.
    if (!self || self->m_generation != generation)
        co_return;
    self->m_listState = list ? QStringLiteral("ready") : QStringLiteral("failed");
    self->m_entries = list ? list->entries : QList<EpisodeDownloadEntry>();
    // Two entries of one episode would be one row: the later one is left out.
    QSet<qint64> seen;
    QList<EpisodeDownloadEntry> unique;
    for (const EpisodeDownloadEntry& entry : self->m_entries)
        if (!seen.contains(entry.episodeId)) {
            seen.insert(entry.episodeId);
            unique.append(entry);
        }
    self->m_entries = unique;
    self->publish();
}

void EpisodeDownloadDialogModel::toggle(qint64 episodeId) {
    if (m_downloading)
        return;
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [episodeId](const EpisodeDownloadEntry& e) { return e.episodeId == episodeId; });
    if (found == m_entries.end() || !isSelectableDownloadEntry(*found))
        return;
    // The first toggle turns the default into a stored set: with episodes 1, 2 and 3 selectable,
    // toggling 2 stores 1 and 3. From then on the stored set decides.
    QSet<qint64> next = effectiveSelection();
    if (next.contains(episodeId))
        next.remove(episodeId);
    else
        next.insert(episodeId);
    m_selection = next;
    publish();
}

void EpisodeDownloadDialogModel::downloadSelected() {
    if (!canDownload() || !m_download)
        return;
    // Set before the action starts, so canDownload() is false at once and a second click starts no
    // parallel run.
    m_downloading = true;
    m_cancel = CancelToken::create();
    m_progress = EpisodeDownloadProgress{};
    publish();
    emit progressChanged();
    runDetached(QStringLiteral("episode downloads"),
                runDownload(QPointer(this), m_download, tickedEntries(), m_cancel));
}

QCoro::Task<> EpisodeDownloadDialogModel::runDownload(QPointer<EpisodeDownloadDialogModel> self,
                                                      DownloadAction download, QList<EpisodeDownloadEntry> entries,
                                                      CancelToken cancellation) {
    // Progress can arrive after the model has gone, hence the QPointer check. Only
    // progressChanged() is emitted, so the rows are not rebuilt for each report.
    std::function<void(EpisodeDownloadProgress)> onProgress = [self](EpisodeDownloadProgress progress) {
        if (!self)
            return;
        self->m_progress = progress;
        emit self->progressChanged();
    };
    try {
        QCoro::Task<EpisodeDownloadSummary> running = download(entries, std::move(onProgress), cancellation);
        co_await std::move(running);
    } catch (...) {
        // The action toasts its own failures.
    }
    if (!self)
        co_return;
    // Reached after success, failure and cancellation alike; it is the only place that ends the
    // downloading state and enables the rows again.
    self->m_downloading = false;
    self->m_progress = EpisodeDownloadProgress{};
    self->publish();
    emit self->progressChanged();
}

void EpisodeDownloadDialogModel::cancelDownload() {
    // Only asks the action to stop. The dialog stays in its downloading state until the action
    // returns to runDownload().
    if (m_downloading)
        m_cancel.cancel(QStringLiteral("download cancelled"));
}

} // namespace mz
