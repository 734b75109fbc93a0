#pragma once

#include "core/scope/Scope.h"

#include <QList>
#include <QObject>

#include <memory>

namespace mz {

// The export batches this run watches at the service, per project: while one runs, a new export of any of its
// episodes would buy them again, so it is refused and the dialog says the export is still being made.
class ExportBatchWatches : public QObject {
    Q_OBJECT
public:
    void add(qint64 projectId, qint64 exportBatchId, const QList<qint64>& episodeIds);
    void remove(qint64 projectId, qint64 exportBatchId);
    // A batch of the project may run but which one could not be read yet: every episode of it is guarded until
    // the read answers.
    void addUnconfirmed(qint64 projectId);
    void removeUnconfirmed(qint64 projectId);
    bool unconfirmed(qint64 projectId) const;
    // True when a watched batch of the project makes one of these episodes, or an unread one may.
    bool runs(qint64 projectId, const QList<qint64>& episodeIds) const;
    bool watches(qint64 projectId, qint64 exportBatchId) const;
    // A batch still running after the last read of its schedule: its episodes stay guarded until a read of the
    // project's active batch finds it ended (the slow re-read while the project is open, or a reopen, which may
    // watch it anew).
    void addOutlived(qint64 projectId, qint64 exportBatchId, const QList<qint64>& episodeIds);
    void removeOutlived(qint64 projectId);
    bool outlived(qint64 projectId, qint64 exportBatchId) const;

signals:
    void changed();

private:
    struct Watch {
        qint64 projectId = 0;
        qint64 exportBatchId = 0;
        QList<qint64> episodeIds;
        bool unconfirmed = false;
        bool outlived = false;
    };
    QList<Watch> m_watches;
};

extern const Provider<std::shared_ptr<ExportBatchWatches>> exportBatchWatchesProvider;

} // namespace mz
