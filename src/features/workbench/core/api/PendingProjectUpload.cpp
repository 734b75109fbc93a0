/*
 * Keeps picked files by project id until they are taken, with a provider that builds a fresh,
 * empty store whenever the watched user id changes.
 */
#include "PendingProjectUpload.h"

#include "features/account/api/AuthSessionView.h"

namespace mz {

std::optional<PendingProjectUpload> PendingProjectUploads::uploadOf(qint64 projectId) const {
    const auto found = m_uploads.constFind(projectId);
    if (found == m_uploads.constEnd())
        return std::nullopt;
    return *found;
}

// A second put for the same project replaces the first upload, so at most one waits per project.
void PendingProjectUploads::put(qint64 projectId, PendingProjectUpload upload) {
    QMap<qint64, PendingProjectUpload> next = m_uploads;
    next.insert(projectId, std::move(upload));
    m_uploads = std::move(next);
}

// Reads the upload before removing it, so it is handed out once: a second take for the same id
// gives nullopt, unless another put came between. When nothing is found, the map is left as it
// was.
std::optional<PendingProjectUpload> PendingProjectUploads::take(qint64 projectId) {
    std::optional<PendingProjectUpload> found = uploadOf(projectId);
    if (found) {
        QMap<qint64, PendingProjectUpload> next = m_uploads;
        next.remove(projectId);
        m_uploads = std::move(next);
    }
    return found;
}

const Provider<std::shared_ptr<PendingProjectUploads>> pendingProjectUploadsProvider{
    "pendingProjectUploadsProvider", [](Ref& ref) {
        // A file picked under one account is never imported into another's project.
        ref.watch(currentUserIdProvider);
        return std::make_shared<PendingProjectUploads>();
    }};

} // namespace mz
