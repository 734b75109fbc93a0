#pragma once

#include "core/scope/Scope.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <memory>

namespace mz {

// A picked script file that waits for the project created for it; the workbench page imports it once the project
// is open.
struct PendingProjectUpload {
    QString fileName;
    QByteArray bytes;

    bool operator==(const PendingProjectUpload&) const = default;
};

// The waiting uploads by project id. Writers replace the whole map; a reader's copy never changes under it.
class PendingProjectUploads {
public:
    QMap<qint64, PendingProjectUpload> uploads() const { return m_uploads; }
    std::optional<PendingProjectUpload> uploadOf(qint64 projectId) const;
    void put(qint64 projectId, PendingProjectUpload upload);
    // Takes the project's upload out of the map (none when there is none).
    std::optional<PendingProjectUpload> take(qint64 projectId);
    void clear() { m_uploads = {}; }

private:
    QMap<qint64, PendingProjectUpload> m_uploads;
};

// Empty at start and again whenever the signed-in account changes (it is rebuilt then).
extern const Provider<std::shared_ptr<PendingProjectUploads>> pendingProjectUploadsProvider;

} // namespace mz
