#pragma once

#include "core/async/CancelToken.h"
#include "features/workbench/core/model/EpisodeDownloadRecords.h"

#include <QObject>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class KeyedListModel;

// The state of the "按集下载" dialog: the copy's episode list (asked once per opening), which episodes are ticked
// (every selectable one until the user changes it), and the download of the ticked ones with its progress and
// cancel. A download goes on when the dialog closes; its summary is the page's toast.
class EpisodeDownloadDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("design/KeyedListModel.h")
    // "loading", "failed" or "ready".
    Q_PROPERTY(QString listState READ listState NOTIFY changed)
    // Keyed by "workbench-download-episode-<id>"; roles episodeId, title, displayName, statusText, enabled, ticked.
    // Updated in place, so a row keeps its focus when it is ticked.
    Q_PROPERTY(mz::KeyedListModel* rows READ rows CONSTANT)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
    Q_PROPERTY(bool canDownload READ canDownload NOTIFY changed)
    // "第 <k> / <m> 集" of the episode being fetched.
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
    // The current episode's bytes as a fraction, -1 while its length is unknown.
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)

public:
    using ListLoader = std::function<QCoro::Task<EpisodeDownloadList>()>;
    using DownloadAction = std::function<QCoro::Task<EpisodeDownloadSummary>(
        QList<EpisodeDownloadEntry> entries, std::function<void(EpisodeDownloadProgress)> onProgress,
        CancelToken cancellation)>;

    explicit EpisodeDownloadDialogModel(QObject* parent = nullptr);
    ~EpisodeDownloadDialogModel() override;

    void setActions(ListLoader loader, DownloadAction download);

    QString listState() const { return m_listState; }
    KeyedListModel* rows() const { return m_rows; }
    int rowCount() const { return int(m_entries.size()); }
    int selectedCount() const { return int(tickedEntries().size()); }
    bool downloading() const { return m_downloading; }
    bool canDownload() const { return m_listState == QLatin1String("ready") && !m_downloading && selectedCount() > 0; }
    QString progressText() const;
    double progress() const;

    // A fresh opening: the list is asked again and every selectable episode is ticked.
    Q_INVOKABLE void open();
    // The dialog closed (a download goes on).
    Q_INVOKABLE void close();
    bool isOpen() const { return m_open; }
    Q_INVOKABLE void toggle(qint64 episodeId);
    Q_INVOKABLE void downloadSelected();
    // Stops the running transfer (its partial file goes) and skips the rest.
    Q_INVOKABLE void cancelDownload();

    QList<EpisodeDownloadEntry> tickedEntries() const;

signals:
    void changed();
    void progressChanged();

private:
    QSet<qint64> effectiveSelection() const;
    // Shows the entries, selection and downloading of the moment, then tells the views.
    void publish();
    static QCoro::Task<> load(QPointer<EpisodeDownloadDialogModel> self, int generation, ListLoader loader);
    static QCoro::Task<> runDownload(QPointer<EpisodeDownloadDialogModel> self, DownloadAction download,
                                     QList<EpisodeDownloadEntry> entries, CancelToken cancellation);

    KeyedListModel* m_rows;
    ListLoader m_loader;
    DownloadAction m_download;
    QString m_listState = QStringLiteral("loading");
    QList<EpisodeDownloadEntry> m_entries;
    std::optional<QSet<qint64>> m_selection;
    bool m_downloading = false;
    CancelToken m_cancel;
    EpisodeDownloadProgress m_progress;
    int m_generation = 0;
    bool m_open = false;
};

} // namespace mz
