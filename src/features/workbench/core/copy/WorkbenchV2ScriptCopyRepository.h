#pragma once

#include "ScriptCopiesApi.h"
#include "ScriptCopyVersionRegistry.h"

#include "core/scope/Scope.h"

#include <memory>

namespace mz {

// The script copy requests under guarded calls: a failure is logged under the operation's label
// ("WorkbenchV2ScriptCopyRepository.fetchCopy") and rethrown as an AppFailure. Keeps the copies' version trackers
// in step: a loaded detail resumes a blocked tracker, and writes wait for the trackers they depend on.
class WorkbenchV2ScriptCopyRepository {
public:
    WorkbenchV2ScriptCopyRepository(std::shared_ptr<ScriptCopiesApi> api,
                                    std::shared_ptr<ScriptCopyVersionRegistry> versions);

    QCoro::Task<QList<WorkbenchV2ScriptCopySummary>> fetchCopies(qint64 projectId) const;
    QCoro::Task<WorkbenchV2ScriptCopyDetail> fetchCopy(qint64 projectId, qint64 scriptCopyId) const;
    // Waits until the source copy's writes are done; a blocked source copy fails before anything is sent.
    QCoro::Task<ScriptCopyReplication> replicateCopy(QString clientMutationId, qint64 projectId,
                                                     qint64 sourceScriptCopyId) const;
    // Waits until every copy of the project is idle (failures ignored), then switches the current copy.
    QCoro::Task<> selectCopy(qint64 projectId, qint64 scriptCopyId) const;
    // Deletes an asset as one write on the copy's tracker (made at `expectedVersion` when new), sent with the
    // tracker's version; answers the copy detail read after it. A failed write leaves the tracker blocked. A deletion
    // carried out whose copy cannot be read afterwards throws ScriptCopyUnreadAfterWrite.
    QCoro::Task<WorkbenchV2ScriptCopyDetail> deleteAsset(qint64 projectId, qint64 scriptCopyId, qint64 assetId,
                                                         qint64 expectedVersion, QString clientMutationId) const;

    // One shot write on the copy's tracker (made at `expectedVersion` when new): a tracker blocked by an earlier
    // failure first takes the version of a fresh read; `write` gets the tracker's version and answers the reply's
    // script version, which must be higher. A failed write resynchronises the tracker from a fresh read (its own
    // errors ignored) and fails with the write's error; a successful one answers the copy read after it. Logged
    // under "WorkbenchV2ScriptCopyRepository.mutateShots", thrown as AppFailure.
    QCoro::Task<WorkbenchV2ScriptCopyDetail> mutateShots(qint64 expectedVersion, ScriptCopyVersionWriteFn write,
                                                         qint64 projectId, qint64 scriptCopyId) const;

    const std::shared_ptr<ScriptCopiesApi>& api() const { return m_api; }
    const std::shared_ptr<ScriptCopyVersionRegistry>& versions() const { return m_versions; }

private:
    std::shared_ptr<ScriptCopiesApi> m_api;
    std::shared_ptr<ScriptCopyVersionRegistry> m_versions;
};

extern const Provider<std::shared_ptr<WorkbenchV2ScriptCopyRepository>> scriptCopyRepositoryProvider;

} // namespace mz
