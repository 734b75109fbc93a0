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
    // True when a watched batch of the project makes one of these episodes.
    bool runs(qint64 projectId, const QList<qint64>& episodeIds) const;
    bool watches(qint64 projectId, qint64 exportBatchId) const;

signals:
    void changed();

private:
    struct Watch {
        qint64 projectId = 0;
        qint64 exportBatchId = 0;
        QList<qint64> episodeIds;
    };
    QList<Watch> m_watches;
};

extern const Provider<std::shared_ptr<ExportBatchWatches>> exportBatchWatchesProvider;

} // namespace mz
