/*
 * Sends script copy requests through the API while keeping them in order with each copy's version
 * tracker. Each public method packs its shared dependencies and arguments into an action, and the
 * guard runs that action under the operation's label. Deletions and shot changes go through the
 * copy's tracker, which supplies the expected version, and are followed by a read of the copy.
 * Replication and selection wait for running writes before they send anything. The coroutines are
 * free functions that take their arguments by value, so they do not depend on the repository
 * object staying alive.
 */
#include "WorkbenchV2ScriptCopyRepository.h"

#include "ScriptCopyUnreadAfterWrite.h"

#include "core/network/ApiEnvelope.h"
#include "core/result/AppFailure.h"
#include "core/result/GuardedCall.h"

namespace mz {

namespace {

using Api = std::shared_ptr<ScriptCopiesApi>;
using Versions = std::shared_ptr<ScriptCopyVersionRegistry>;

QCoro::Task<WorkbenchV2ScriptCopyDetail> fetchAndRecord(Api api, Versions versions, qint64 projectId,
                                                        qint64 scriptCopyId) {
    WorkbenchV2ScriptCopyDetail detail = co_await api->fetchCopyDetail(projectId, scriptCopyId);
    // Recorded under the requested identities. This only has an effect when the copy has a blocked
    // tracker, whose held writes then resume with this version.
    versions->recordServerVersion(projectId, scriptCopyId, detail.scriptCopy.scriptVersion);
    co_return detail;
}

QCoro::Task<ScriptCopyReplication> replicateWhenIdle(Api api, Versions versions, QString clientMutationId,
                                                     qint64 projectId, qint64 sourceScriptCopyId) {
    // A copy without a tracker passes straight through, while a held blocking failure is rethrown
    // here and skips the request below.
    co_await versions->waitIdle(projectId, sourceScriptCopyId);
    co_return co_await api->replicate(projectId, sourceScriptCopyId, clientMutationId);
}

QCoro::Task<> selectWhenIdle(Api api, Versions versions, qint64 projectId, qint64 scriptCopyId) {
    // Covers the other copies of the project too, not just the one being selected. A blocked copy
    // does not hold up the switch, because its pump is not running.
    co_await versions->waitProjectIdle(projectId);
    co_await api->switchCurrentCopy(projectId, scriptCopyId);
}

// The body of the queued deletion: it returns the script version from the reply, which the tracker
// then checks against its own. A business refusal is turned into a BusinessFailure with the same
// code and message; other exceptions pass through unchanged. Either way the tracker sees a failed
// write.
QCoro::Task<qint64> copyRepositoryDeletionWrite(Api api, qint64 projectId, qint64 scriptCopyId, qint64 assetId,
                                                qint64 expectedVersion, QString clientMutationId) {
    std::optional<AssetDeletionReply> reply;
    std::optional<BusinessFailure> refused;
    try {
        auto sending = api->deleteAsset(projectId, scriptCopyId, assetId, expectedVersion, clientMutationId);
        reply = co_await std::move(sending);
    } catch (const WorkbenchV2BusinessException& business) {
        // The service's reason reaches the user in its own words.
        refused.emplace(business.businessCode(), business.message());
    }
    if (refused)
        throw *refused;
    co_return reply->scriptVersion;
}

QCoro::Task<WorkbenchV2ScriptCopyDetail> copyRepositoryDeleteAsset(Api api, Versions versions, qint64 projectId,
                                                                   qint64 scriptCopyId, qint64 assetId,
                                                                   qint64 expectedVersion, QString clientMutationId) {
    // The caller's version counts only when the tracker is new. If the caller passes 5 and an
    // existing tracker stands at 7, the deletion is sent with 7.
    const auto tracker = versions->trackerFor(expectedVersion, projectId, scriptCopyId);
    // A tracker held by an earlier failed write (a creation's, say) would hold the deletion, and the project's
    // lane with it, until some read records a version: take one now.
    if (tracker->blockingFailure()) {
        // If this read fails, the error leaves before the deletion is queued, so nothing has been
        // sent. If it succeeds, writes already held in the queue resume first and the deletion
        // lines up behind them.
        auto loading = api->fetchCopyDetail(projectId, scriptCopyId);
        const WorkbenchV2ScriptCopyDetail detail = co_await std::move(loading);
        versions->recordServerVersion(projectId, scriptCopyId, detail.scriptCopy.scriptVersion);
    }
    // The expected version is a parameter and not a capture, because it is known only when the
    // write's turn comes.
    ScriptCopyVersionWriteFn write = [api, projectId, scriptCopyId, assetId, clientMutationId](qint64 expected) {
        return copyRepositoryDeletionWrite(api, projectId, scriptCopyId, assetId, expected, clientMutationId);
    };
    const SharedFuture<qint64> written = tracker->enqueue(std::move(write));
    // A failure of the write leaves from here, before the read, and so stays distinct from the
    // unread case below.
    co_await written;
    // The asset is gone on the service from here on, whatever the read below does.
    std::optional<WorkbenchV2ScriptCopyDetail> detail;
    QString unread;
    try {
        auto loading = api->fetchCopyDetail(projectId, scriptCopyId);
        detail = co_await std::move(loading);
    } catch (...) {
        // Only the description is kept. The error that leaves must have the type
        // ScriptCopyUnreadAfterWrite, since that type tells the caller that the deletion stands.
        unread = describeException(std::current_exception());
    }
    if (!detail)
        throw ScriptCopyUnreadAfterWrite(QStringLiteral("Deleted asset, copy not read again: ") + unread);
    co_return std::move(*detail);
}

// Tries to unblock a tracker after a failed write and lets no error of its own out, so the caller
// can still report the write's failure. If the read fails, the tracker stays blocked and the next
// deletion or shot change reads a version before it queues.
QCoro::Task<> copyRepositoryResync(Api api, Versions versions, qint64 projectId, qint64 scriptCopyId) {
    try {
        auto loading = api->fetchCopyDetail(projectId, scriptCopyId);
        const WorkbenchV2ScriptCopyDetail detail = co_await std::move(loading);
        // A detail that names another copy is ignored, since its version would be wrong for this
        // tracker.
        if (detail.scriptCopy.scriptCopyId == scriptCopyId)
            versions->recordServerVersion(projectId, scriptCopyId, detail.scriptCopy.scriptVersion);
    } catch (...) {
    }
}

QCoro::Task<WorkbenchV2ScriptCopyDetail> copyRepositoryMutateShots(Api api, Versions versions, qint64 expectedVersion,
                                                                   ScriptCopyVersionWriteFn write, qint64 projectId,
                                                                   qint64 scriptCopyId) {
    const auto tracker = versions->trackerFor(expectedVersion, projectId, scriptCopyId);
    // A blocked tracker would hold the write until a server version comes: fetch one first (its failure is this
    // write's failure, nothing was sent).
    if (tracker->blockingFailure()) {
        auto loading = api->fetchCopyDetail(projectId, scriptCopyId);
        const WorkbenchV2ScriptCopyDetail detail = co_await std::move(loading);
        versions->recordServerVersion(projectId, scriptCopyId, detail.scriptCopy.scriptVersion);
    }
    const SharedFuture<qint64> written = tracker->enqueue(std::move(write));
    // The failure is carried out of the handler because co_await is not allowed inside a catch
    // block, and the resynchronisation has to be awaited.
    std::exception_ptr failure;
    try {
        co_await written;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // For example, a write expecting 7 fails and the read reports 9: the tracker moves to 9
        // and is unblocked, and writes queued behind resume with 9. The failed write is not sent
        // again; its caller gets the original error.
        auto resyncing = copyRepositoryResync(api, versions, projectId, scriptCopyId);
        co_await std::move(resyncing);
        std::rethrow_exception(failure);
    }
    auto reading = api->fetchCopyDetail(projectId, scriptCopyId);
    co_return co_await std::move(reading);
}

} // namespace

WorkbenchV2ScriptCopyRepository::WorkbenchV2ScriptCopyRepository(std::shared_ptr<ScriptCopiesApi> api,
                                                                 std::shared_ptr<ScriptCopyVersionRegistry> versions)
    : m_api(std::move(api)), m_versions(std::move(versions)) {}

QCoro::Task<QList<WorkbenchV2ScriptCopySummary>> WorkbenchV2ScriptCopyRepository::fetchCopies(qint64 projectId) const {
    // The action captures the shared pointer and not `this`, so the API object outlives the call
    // even if the repository is released meanwhile. The other methods do the same with the version
    // registry.
    auto action = [api = m_api, projectId]() { return api->fetchCopies(projectId); };
    return guardRepositoryCallOrThrow(QStringLiteral("WorkbenchV2ScriptCopyRepository.fetchCopies"), std::move(action));
}

QCoro::Task<WorkbenchV2ScriptCopyDetail> WorkbenchV2ScriptCopyRepository::fetchCopy(qint64 projectId,
                                                                                    qint64 scriptCopyId) const {
    auto action = [api = m_api, versions = m_versions, projectId, scriptCopyId]() {
        return fetchAndRecord(api, versions, projectId, scriptCopyId);
    };
    return guardRepositoryCallOrThrow(QStringLiteral("WorkbenchV2ScriptCopyRepository.fetchCopy"), std::move(action));
}

QCoro::Task<ScriptCopyReplication> WorkbenchV2ScriptCopyRepository::replicateCopy(QString clientMutationId,
                                                                                  qint64 projectId,
                                                                                  qint64 sourceScriptCopyId) const {
    auto action = [api = m_api, versions = m_versions, clientMutationId, projectId, sourceScriptCopyId]() {
        return replicateWhenIdle(api, versions, clientMutationId, projectId, sourceScriptCopyId);
    };
    return guardRepositoryCallOrThrow(QStringLiteral("WorkbenchV2ScriptCopyRepository.replicateCopy"),
                                      std::move(action));
}

QCoro::Task<> WorkbenchV2ScriptCopyRepository::selectCopy(qint64 projectId, qint64 scriptCopyId) const {
    auto action = [api = m_api, versions = m_versions, projectId, scriptCopyId]() {
        return selectWhenIdle(api, versions, projectId, scriptCopyId);
    };
    return guardRepositoryCallOrThrow(QStringLiteral("WorkbenchV2ScriptCopyRepository.selectCopy"), std::move(action));
}

QCoro::Task<WorkbenchV2ScriptCopyDetail>
WorkbenchV2ScriptCopyRepository::deleteAsset(qint64 projectId, qint64 scriptCopyId, qint64 assetId,
                                             qint64 expectedVersion, QString clientMutationId) const {
    auto action = [api = m_api, versions = m_versions, projectId, scriptCopyId, assetId, expectedVersion,
                   clientMutationId]() {
        return copyRepositoryDeleteAsset(api, versions, projectId, scriptCopyId, assetId, expectedVersion,
                                         clientMutationId);
    };
    // A deletion carried out but not read back passes as itself: its caller keeps the asset removed.
    const RethrowPredicate unread = [](std::exception_ptr error) {
        // An exception_ptr reveals its type only when rethrown, so the predicate throws it and
        // sees which handler takes it. Both handlers return, so nothing escapes.
        try {
            std::rethrow_exception(error);
        } catch (const ScriptCopyUnreadAfterWrite&) {
            return true;
        } catch (...) {
            return false;
        }
    };
    return guardRepositoryCallOrThrow(QStringLiteral("WorkbenchV2ScriptCopyRepository.deleteAsset"), std::move(action),
                                      unread);
}

QCoro::Task<WorkbenchV2ScriptCopyDetail> WorkbenchV2ScriptCopyRepository::mutateShots(qint64 expectedVersion,
                                                                                      ScriptCopyVersionWriteFn write,
                                                                                      qint64 projectId,
                                                                                      qint64 scriptCopyId) const {
    auto action = [api = m_api, versions = m_versions, expectedVersion, write = std::move(write), projectId,
                   scriptCopyId]() {
        // The closure's call operator is const, so `write` is copied into the coroutine and the
        // captured one stays intact.
        return copyRepositoryMutateShots(api, versions, expectedVersion, write, projectId, scriptCopyId);
    };
    return guardRepositoryCallOrThrow(QStringLiteral("WorkbenchV2ScriptCopyRepository.mutateShots"), std::move(action));
}

// Takes the registry from its provider and does not make one of its own, because ordering holds
// only between writes that share the same trackers.
const Provider<std::shared_ptr<WorkbenchV2ScriptCopyRepository>> scriptCopyRepositoryProvider{
    "scriptCopyRepositoryProvider", [](Ref& ref) {
        return std::make_shared<WorkbenchV2ScriptCopyRepository>(ref.watch(scriptCopiesApiProvider),
                                                                 ref.watch(scriptCopyVersionRegistryProvider));
    }};

} // namespace mz
