// The writes of the current script copy: the deletion of an asset and the five shot edits. Each runs on the
// project's lane and the copy's version tracker; the copy read after it is folded into the state with its notice.
#include "AssetWorkspaceState.h"
#include "ScriptCopyWorkspaceInner.h"

#include "features/workbench/core/copy/ScriptCopyProjection.h"
#include "features/workbench/core/copy/ScriptCopyUnreadAfterWrite.h"
#include "features/workbench/core/model/ScriptCopyAssetGroups.h"

#include "core/async/IdSource.h"

#include <nlohmann/json.hpp>

namespace mz {

WorkbenchState foldScriptCopyWrite(const WorkbenchState& state, const WorkbenchV2ScriptCopyDetail& detail,
                                   const QString& notice) {
    WorkbenchState next = applyScriptCopyToProjection(state, detail);
    // A write changes one record or a few: the rest are the state's, only stamped with the new version.
    next = applyAssetGroupsToProjection(next, groupScriptCopyAssetsOver(state, detail));
    next.notice = notice;
    if (!next.storyboardGenerated)
        next = next.withCurrentCopyStoryboards(storyboardsFromEpisodes(next.episodes, state.storyboards));
    return next;
}

} // namespace mz

namespace mz::scriptCopyWorkspace {

namespace {

QCoro::Task<> copyWriteBody(InnerPtr inner, AssetCommandContextPtr c, QString label, ScriptCopyWrite write,
                            QString notice) {
    const std::optional<qint64> projectId = c->projectId();
    const WorkbenchState state = c->operation().state();
    if (!projectId || !state.currentScriptCopyId || !state.scriptVersion)
        co_return;
    const std::shared_ptr<WorkbenchV2ScriptCopyRepository> repository = inner->copyRepository();
    const qint64 project = *projectId;
    const qint64 copyId = *state.currentScriptCopyId;
    const qint64 version = *state.scriptVersion;
    const std::function<QString()> newId = inner->members.newMutationId;
    WorkbenchCommandQueue::Action<WorkbenchV2ScriptCopyDetail> action = [repository, write, project, copyId, version,
                                                                         newId](ProjectCommandGuard) {
        return write(repository, project, copyId, version, newId ? newId() : generateUuidV4());
    };
    QCoro::Task<WorkbenchV2ScriptCopyDetail> queued =
        inner->onLane<WorkbenchV2ScriptCopyDetail>(label, project, std::move(action));
    const WorkbenchV2ScriptCopyDetail detail = co_await std::move(queued);
    c->publish(
        [detail, notice](const WorkbenchState& current) { return foldScriptCopyWrite(current, detail, notice); });
}

// No operation for the ticket: cancelled for a disposed controller, stale for a superseded ticket, else failed.
WorkbenchCommandResult<> copyWriteWithoutOperation(const Inner& inner, const WorkbenchStateTicket& ticket) {
    const WorkbenchCommitStatus status =
        inner.members.ticketStatus ? inner.members.ticketStatus(ticket) : WorkbenchCommitStatus::disposed;
    if (status == WorkbenchCommitStatus::disposed)
        return WorkbenchCommandResult<>::cancelled();
    if (status == WorkbenchCommitStatus::stale)
        return WorkbenchCommandResult<>::stale();
    return WorkbenchCommandResult<>::failed(WorkbenchCommandReason::unknown);
}

QCoro::Task<WorkbenchCommandResult<>> copyWriteRun(InnerPtr inner, QString label, ScriptCopyWrite write,
                                                   QString notice) {
    if (!inner->members.issueTicket || !inner->members.createProject)
        co_return WorkbenchCommandResult<>::cancelled();
    const WorkbenchStateTicket ticket = inner->members.issueTicket();
    QCoro::Task<std::optional<WorkbenchOperation>> beginning = inner->members.createProject(ticket);
    const std::optional<WorkbenchOperation> operation = co_await std::move(beginning);
    if (!operation)
        co_return copyWriteWithoutOperation(*inner, ticket);
    AssetCommandBody body = [inner, label, write, notice](AssetCommandContextPtr c) {
        return copyWriteBody(inner, std::move(c), label, write, notice);
    };
    QCoro::Task<WorkbenchCommandResult<>> running = AssetWorkspaceCommands::runBody(*operation, std::move(body));
    co_return co_await std::move(running);
}

// Puts the id back where it was unless a deletion of it still runs or one removed it for good.
void deletionEnded(Inner& inner, const QString& id, bool applied) {
    const int running = inner.runningDeletions.value(id) - 1;
    if (running > 0)
        inner.runningDeletions.insert(id, running);
    else
        inner.runningDeletions.remove(id);
    if (applied)
        inner.deletedAssetIds.insert(id);
    if (running <= 0 && !inner.deletedAssetIds.contains(id))
        inner.removedAssetIds.remove(id);
}

// The copy read again so its tracker takes the service's version; errors here are ignored.
QCoro::Task<> deletionResync(std::shared_ptr<WorkbenchV2ScriptCopyRepository> repository, qint64 projectId,
                             qint64 scriptCopyId) {
    try {
        QCoro::Task<WorkbenchV2ScriptCopyDetail> reading = repository->fetchCopy(projectId, scriptCopyId);
        co_await std::move(reading);
    } catch (...) {
    }
}

// The service's deletion. Once it answered, the asset is gone for good, even when a newer ticket makes the
// command stale before its re-read is folded in. A refused or failed one leaves the copy's tracker blocked, which
// would hold every later write of the copy (the asset's image generations among them): the copy is read again
// so the asset stays usable, then the failure goes on.
QCoro::Task<WorkbenchV2ScriptCopyDetail> deletionWrite(std::weak_ptr<Inner> weak,
                                                       std::shared_ptr<WorkbenchV2ScriptCopyRepository> repository,
                                                       qint64 assetId, qint64 projectId, qint64 scriptCopyId,
                                                       qint64 scriptVersion, QString clientMutationId) {
    std::optional<WorkbenchV2ScriptCopyDetail> detail;
    std::exception_ptr failure;
    bool unread = false;
    try {
        QCoro::Task<WorkbenchV2ScriptCopyDetail> deleting =
            repository->deleteAsset(projectId, scriptCopyId, assetId, scriptVersion, std::move(clientMutationId));
        detail = co_await std::move(deleting);
    } catch (const ScriptCopyUnreadAfterWrite&) {
        unread = true;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (unread) {
        // Deleted on the service: the asset is gone for good. The copy is read once more; when that fails too the
        // command removes the asset from the state itself and the copy is read with the next load.
        if (const InnerPtr inner = weak.lock())
            inner->deletedAssetIds.insert(QString::number(assetId));
        try {
            QCoro::Task<WorkbenchV2ScriptCopyDetail> reading = repository->fetchCopy(projectId, scriptCopyId);
            detail = co_await std::move(reading);
        } catch (...) {
        }
        if (!detail) {
            if (const InnerPtr inner = weak.lock())
                inner->unreadDeletions.insert(QString::number(assetId));
            std::rethrow_exception(failure);
        }
        co_return std::move(*detail);
    }
    if (failure) {
        QCoro::Task<> resyncing = deletionResync(repository, projectId, scriptCopyId);
        co_await std::move(resyncing);
        std::rethrow_exception(failure);
    }
    if (const InnerPtr inner = weak.lock())
        inner->deletedAssetIds.insert(QString::number(assetId));
    co_return std::move(*detail);
}

} // namespace

QCoro::Task<WorkbenchCommandResult<>> runCopyMutation(InnerPtr inner, QString label, ScriptCopyWrite write,
                                                      QString notice) {
    return copyWriteRun(std::move(inner), std::move(label), std::move(write), std::move(notice));
}

QCoro::Task<WorkbenchCommandResult<>> deleteAsset(InnerPtr inner, WorkbenchV2Asset asset) {
    const QString id = asset.id;
    // Before any check: an image that lands while the deletion runs must not bring the asset back.
    inner->removedAssetIds.insert(id);
    inner->runningDeletions.insert(id, inner->runningDeletions.value(id) + 1);
    bool parsed = false;
    const qint64 assetId = id.toLongLong(&parsed);
    if (!parsed || assetId < 1) {
        deletionEnded(*inner, id, false);
        co_return WorkbenchCommandResult<>::failed(WorkbenchCommandReason::validation, QStringLiteral("素材 ID 无效"));
    }
    ScriptCopyWrite write = [weak = std::weak_ptr<Inner>(inner),
                             assetId](std::shared_ptr<WorkbenchV2ScriptCopyRepository> repository, qint64 projectId,
                                      qint64 scriptCopyId, qint64 scriptVersion, QString clientMutationId) {
        return deletionWrite(weak, std::move(repository), assetId, projectId, scriptCopyId, scriptVersion,
                             std::move(clientMutationId));
    };
    std::optional<WorkbenchCommandResult<>> result;
    std::exception_ptr failure;
    try {
        QCoro::Task<WorkbenchCommandResult<>> running =
            copyWriteRun(inner, QStringLiteral("delete-asset-") + id, std::move(write), QStringLiteral("素材已删除"));
        result = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // Carried out on the service though its copy was not read back: never a failure. The asset leaves the state
    // here; the rest of the copy follows with its next load.
    const bool unread = inner->unreadDeletions.remove(id);
    if (unread && result && result->status == WorkbenchCommandStatus::failed) {
        inner->publishDirectly(noticed(QStringLiteral("素材已删除"))(removeAsset(inner->state(), asset)));
        deletionEnded(*inner, id, true);
        co_return WorkbenchCommandResult<>::applied();
    }
    deletionEnded(*inner, id, result && result->isApplied());
    if (failure)
        std::rethrow_exception(failure);
    co_return *result;
}

} // namespace mz::scriptCopyWorkspace

namespace mz {

namespace {

QString scriptCopyWriteJoined(const QList<qint64>& ids) {
    QStringList texts;
    texts.reserve(ids.size());
    for (qint64 id : ids)
        texts.append(QString::number(id));
    return texts.join(QLatin1Char('-'));
}

QCoro::Task<qint64> scriptCopyShotVersion(QCoro::Task<ShotMutationResult> sending) {
    const ShotMutationResult result = co_await std::move(sending);
    co_return result.scriptVersion;
}

// The shot write as a tracker write: the reply's script version becomes the copy's.
template <class Send>
QCoro::Task<WorkbenchV2ScriptCopyDetail>
scriptCopyShotWrite(std::shared_ptr<WorkbenchV2ScriptCopyRepository> repository, qint64 projectId, qint64 scriptCopyId,
                    qint64 scriptVersion, QString clientMutationId, Send send) {
    const std::shared_ptr<ScriptCopiesApi> api = repository->api();
    ScriptCopyVersionWriteFn write = [api, projectId, scriptCopyId, clientMutationId, send](qint64 expected) {
        return scriptCopyShotVersion(send(*api, projectId, scriptCopyId, expected, clientMutationId));
    };
    return repository->mutateShots(scriptVersion, std::move(write), projectId, scriptCopyId);
}

template <class Send> ScriptCopyWrite scriptCopyShotMutation(Send send) {
    return [send](std::shared_ptr<WorkbenchV2ScriptCopyRepository> repository, qint64 projectId, qint64 scriptCopyId,
                  qint64 scriptVersion, QString clientMutationId) {
        return scriptCopyShotWrite(std::move(repository), projectId, scriptCopyId, scriptVersion,
                                   std::move(clientMutationId), send);
    };
}

} // namespace

QCoro::Task<WorkbenchCommandResult<>> ScriptCopyWorkspaceController::generateAssetsFromScript() {
    return scriptCopyWorkspace::generateAssetsFromScript(m_inner);
}

QCoro::Task<WorkbenchCommandResult<>> ScriptCopyWorkspaceController::regenerateKind(WorkbenchAssetKind kind) {
    return scriptCopyWorkspace::regenerateKind(m_inner, kind);
}

QCoro::Task<WorkbenchCommandResult<>> ScriptCopyWorkspaceController::deleteAsset(WorkbenchV2Asset asset) {
    return scriptCopyWorkspace::deleteAsset(m_inner, std::move(asset));
}

QCoro::Task<WorkbenchCommandResult<>>
ScriptCopyWorkspaceController::runCopyMutation(QString label, ScriptCopyWrite write, QString notice) {
    return scriptCopyWorkspace::runCopyMutation(m_inner, std::move(label), std::move(write), std::move(notice));
}

QCoro::Task<WorkbenchCommandResult<>> ScriptCopyWorkspaceController::updateShot(qint64 shotId, Json changedFields,
                                                                                qint64 expectedShotVersion) {
    auto send = [shotId, changedFields, expectedShotVersion](const ScriptCopiesApi& api, qint64 projectId,
                                                             qint64 scriptCopyId, qint64 expected, QString mutationId) {
        return api.updateShot(projectId, scriptCopyId, shotId, changedFields, expected, expectedShotVersion,
                              std::move(mutationId));
    };
    return runCopyMutation(QStringLiteral("update-shot-") + QString::number(shotId), scriptCopyShotMutation(send),
                           QStringLiteral("分镜已保存"));
}

QCoro::Task<WorkbenchCommandResult<>> ScriptCopyWorkspaceController::addShot(qint64 episodeId, qint64 durationSeconds) {
    auto send = [episodeId, durationSeconds](const ScriptCopiesApi& api, qint64 projectId, qint64 scriptCopyId,
                                             qint64 expected, QString mutationId) {
        return api.createShot(projectId, scriptCopyId, episodeId, durationSeconds, expected, std::move(mutationId));
    };
    return runCopyMutation(QStringLiteral("add-shot-") + QString::number(episodeId), scriptCopyShotMutation(send),
                           QStringLiteral("分镜已添加"));
}

QCoro::Task<WorkbenchCommandResult<>> ScriptCopyWorkspaceController::reorderShots(qint64 episodeId,
                                                                                  QList<qint64> orderedShotIds) {
    auto send = [episodeId, orderedShotIds](const ScriptCopiesApi& api, qint64 projectId, qint64 scriptCopyId,
                                            qint64 expected, QString mutationId) {
        return api.reorderShots(projectId, scriptCopyId, episodeId, orderedShotIds, expected, std::move(mutationId));
    };
    return runCopyMutation(QStringLiteral("reorder-shots-") + QString::number(episodeId), scriptCopyShotMutation(send),
                           QStringLiteral("分镜顺序已更新"));
}

QCoro::Task<WorkbenchCommandResult<>> ScriptCopyWorkspaceController::batchDeleteShots(QList<qint64> shotIds) {
    if (shotIds.isEmpty())
        return []() -> QCoro::Task<WorkbenchCommandResult<>> {
            co_return WorkbenchCommandResult<>::failed(WorkbenchCommandReason::validation);
        }();
    auto send = [shotIds](const ScriptCopiesApi& api, qint64 projectId, qint64 scriptCopyId, qint64 expected,
                          QString mutationId) {
        return api.batchDeleteShots(projectId, scriptCopyId, shotIds, expected, std::move(mutationId));
    };
    return runCopyMutation(QStringLiteral("batch-delete-shots-") + scriptCopyWriteJoined(shotIds),
                           scriptCopyShotMutation(send), QStringLiteral("分镜已批量删除"));
}

QCoro::Task<WorkbenchCommandResult<>> ScriptCopyWorkspaceController::deleteShot(qint64 shotId) {
    auto send = [shotId](const ScriptCopiesApi& api, qint64 projectId, qint64 scriptCopyId, qint64 expected,
                         QString mutationId) {
        return api.deleteShot(projectId, scriptCopyId, shotId, expected, std::move(mutationId));
    };
    return runCopyMutation(QStringLiteral("delete-shot-") + QString::number(shotId), scriptCopyShotMutation(send),
                           QStringLiteral("分镜已删除"));
}

} // namespace mz
