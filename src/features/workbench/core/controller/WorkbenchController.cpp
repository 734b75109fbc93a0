#include "WorkbenchController.h"

#include "WorkbenchProjectionStore.h"
#include "core/result/Exceptions.h"
#include "features/workbench/core/commit/ScheduledOperationHolder.h"
#include "features/workbench/core/commit/ScheduledTaskLeaseRegistry.h"

namespace mz {

namespace {

QList<WorkbenchV2Asset>& assetListOf(WorkbenchState& state, WorkbenchAssetKind kind) {
    switch (kind) {
    case WorkbenchAssetKind::character:
        return state.characters;
    case WorkbenchAssetKind::prop:
        return state.props;
    case WorkbenchAssetKind::scene:
        break;
    }
    return state.scenes;
}

// The remembered asset's identity and images over the listed asset's other fields.
WorkbenchV2Asset mergedGeneratedAsset(const WorkbenchV2Asset& listed, const WorkbenchV2Asset& remembered) {
    WorkbenchV2Asset merged = listed;
    merged.id = remembered.id;
    merged.kind = remembered.kind;
    merged.scriptCopyId = remembered.scriptCopyId;
    merged.mainImageUrl = remembered.mainImageUrl;
    merged.thumbnailUrl = remembered.thumbnailUrl;
    merged.slotImageUrls = remembered.slotImageUrls;
    merged.mainImageId = remembered.mainImageId;
    merged.selectedVideoReferenceImageId = remembered.selectedVideoReferenceImageId;
    if (!merged.scriptVersion)
        merged.scriptVersion = remembered.scriptVersion;
    if (!merged.assetVersion)
        merged.assetVersion = remembered.assetVersion;
    merged.generationStatus = QStringLiteral("generated");
    merged.isPending = false;
    return merged;
}

} // namespace

WorkbenchController::WorkbenchController(qint64 projectIdArgument, WorkbenchControllerServices services,
                                         QObject* parent)
    : QObject(parent), m_projectIdArgument(projectIdArgument), m_services(std::move(services)),
      m_taskLeaseRegistry(std::make_shared<ScheduledTaskLeaseRegistry>()) {
    if (m_projectIdArgument > 0)
        m_initialState.projectId = m_projectIdArgument;
}

WorkbenchController::~WorkbenchController() {
    if (m_projectionStore) {
        m_projectionStore->dispose();
        delete m_projectionStore.data();
    }
}

int WorkbenchController::beginSessionGeneration() {
    m_disposed = false;
    return ++m_sessionGeneration;
}

void WorkbenchController::markDisposed() {
    m_disposed = true;
}

void WorkbenchController::teardown() {
    m_disposed = true;
    m_operationRegistry.clear();
    m_taskLeaseRegistry->clear();
    if (m_projectionStore)
        m_projectionStore->dispose();
}

WorkbenchProjectionStore* WorkbenchController::resetProjectionStore() {
    if (m_projectionStore) {
        m_projectionStore->dispose();
        m_projectionStore->deleteLater();
    }
    m_projectionStore = new WorkbenchProjectionStore(m_initialState, this);
    emit projectionStoreChanged();
    return m_projectionStore.data();
}

WorkbenchProjectionStore* WorkbenchController::projectionStore() const {
    return m_projectionStore.data();
}

void WorkbenchController::bumpProjectEpoch() {
    ++m_projectEpoch;
}

const WorkbenchState& WorkbenchController::baseState() const {
    if (m_storedState)
        return *m_storedState;
    if (m_published)
        return m_published->state;
    return m_initialState;
}

WorkbenchState WorkbenchController::state() const {
    const WorkbenchState& base = baseState();
    return WorkbenchState::overlayTasks(base, tasksOfProject(base.projectId));
}

std::optional<qint64> WorkbenchController::stateProjectId() const {
    return baseState().projectId;
}

std::optional<qint64> WorkbenchController::stateScriptCopyId() const {
    return baseState().currentScriptCopyId;
}

std::optional<SessionIdentity> WorkbenchController::currentIdentity() const {
    return m_services.identity ? m_services.identity() : std::nullopt;
}

QList<WorkbenchAiTaskRecord> WorkbenchController::tasksOfProject(std::optional<qint64> projectId) const {
    return m_services.tasksOfProject ? m_services.tasksOfProject(projectId) : QList<WorkbenchAiTaskRecord>{};
}

WorkbenchProjectionStore& WorkbenchController::requireStore() const {
    if (!m_projectionStore)
        throw StateError(QStringLiteral("Workbench projection store is not initialized"));
    return *m_projectionStore;
}

void WorkbenchController::publish(const WorkbenchState& state) {
    const WorkbenchState merged = mergePendingGeneratedAssets(state);
    const QList<WorkbenchAiTaskRecord> records = tasksOfProject(merged.projectId);
    m_storedState = WorkbenchState::stripTaskMarkers(merged, records);
    WorkbenchState overlaid = WorkbenchState::overlayTasks(*m_storedState, records);
    requireStore().update(overlaid);
    replacePublished(projectionOfOverlaid(m_projectIdArgument, std::move(overlaid), std::nullopt));
}

WorkbenchProjectionPtr WorkbenchController::projectionFor(qint64 projectId, const WorkbenchState& state,
                                                          std::optional<WorkbenchPreviewState> previewState) const {
    return projectionOfOverlaid(projectId, WorkbenchState::overlayTasks(state, tasksOfProject(state.projectId)),
                                std::move(previewState));
}

WorkbenchProjectionPtr
WorkbenchController::projectionOfOverlaid(qint64 projectId, WorkbenchState overlaid,
                                          std::optional<WorkbenchPreviewState> previewState) const {
    auto projection = std::make_shared<WorkbenchProjection>();
    projection->projectId = overlaid.projectId.value_or(projectId);
    if (previewState) {
        projection->previewState = std::move(*previewState);
    } else if (m_published && m_published->projectId == projection->projectId) {
        projection->previewState = m_published->previewState;
    }
    projection->state = std::move(overlaid);
    projection->sessionGeneration = m_sessionGeneration;
    projection->revision = m_revision;
    projection->projectVersion = m_projectVersion;
    return projection;
}

WorkbenchProjectionPtr WorkbenchController::currentProjection() const {
    if (m_published)
        return m_published;
    return projectionFor(m_projectIdArgument, state());
}

void WorkbenchController::replacePublished(WorkbenchProjectionPtr projection) {
    WorkbenchProjectionPtr previous = std::move(m_published);
    m_published = std::move(projection);
    emit projectionPublished(previous, m_published);
}

void WorkbenchController::publishPreviewState(const WorkbenchPreviewState& previewState) {
    WorkbenchProjectionPtr next = currentProjection()->copyWith(std::nullopt, previewState);
    m_storedState = next->state;
    m_projectVersion = next->projectVersion;
    requireStore().update(next->state);
    replacePublished(std::move(next));
}

void WorkbenchController::dropProject() {
    // Work of the dropped project is stale before anything else can fail.
    ++m_createRequestNumber;
    ++m_projectEpoch;
    m_projectVersion.reset();
    const WorkbenchState current = state();
    if (!current.storyboardDrafts.isEmpty())
        publish(current.copyWith({.storyboardDrafts = QMap<QString, StoryboardShotDraft>{}}));
}

void WorkbenchController::rememberGeneratedAsset(const WorkbenchV2Asset& asset, qint64 projectId) {
    if (projectId <= 0 || !asset.scriptCopyId || *asset.scriptCopyId < 1)
        return;
    if (asset.mainImageUrl.trimmed().isEmpty() && !asset.mainImageId)
        return;
    for (PendingGeneratedAsset& entry : m_pendingGeneratedAssets) {
        if (entry.projectId == projectId && entry.scriptCopyId == *asset.scriptCopyId && entry.assetId == asset.id) {
            entry.asset = asset;
            return;
        }
    }
    m_pendingGeneratedAssets.push_back({projectId, *asset.scriptCopyId, asset.id, asset});
}

WorkbenchState WorkbenchController::mergePendingGeneratedAssets(const WorkbenchState& state) {
    if (m_pendingGeneratedAssets.empty() || !state.projectId || !state.currentScriptCopyId ||
        *state.currentScriptCopyId < 1)
        return state;
    WorkbenchState merged = state;
    for (auto entry = m_pendingGeneratedAssets.begin(); entry != m_pendingGeneratedAssets.end();) {
        if (entry->projectId != *state.projectId || entry->scriptCopyId != *state.currentScriptCopyId) {
            ++entry;
            continue;
        }
        QList<WorkbenchV2Asset>& list = assetListOf(merged, entry->asset.kind);
        qsizetype index = -1;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list.at(i).id == entry->asset.id && list.at(i).scriptCopyId == entry->asset.scriptCopyId) {
                index = i;
                break;
            }
        }
        if (index < 0) {
            ++entry;
            continue;
        }
        list[index] = mergedGeneratedAsset(list.at(index), entry->asset);
        entry = m_pendingGeneratedAssets.erase(entry);
    }
    return merged;
}

void WorkbenchController::reactToDeletedLibraryAsset(qint64 assetId) {
    // Comes from a signal: after the teardown (or before hydration) there is nothing to publish to.
    if (m_disposed || !m_projectionStore || m_projectionStore->isDisposed())
        return;
    const WorkbenchState current = state();
    QMap<QString, StoryboardShotDraft> drafts = current.storyboardDrafts;
    bool changed = false;
    for (auto it = drafts.begin(); it != drafts.end(); ++it) {
        if (!it->promptDocument.mentionedAssetIds().contains(assetId))
            continue;
        *it = it->copyWithPromptDocument(it->promptDocument.removeMention(assetId));
        changed = true;
    }
    if (changed)
        publish(current.copyWith({.storyboardDrafts = drafts}));
}

WorkbenchStateTicket WorkbenchController::issueTicket() {
    ++m_ticketSequence;
    ++m_revision;
    return {m_ticketSequence, m_sessionGeneration, m_revision};
}

WorkbenchCommitStatus WorkbenchController::isTicketCurrent(const WorkbenchStateTicket& ticket) const {
    if (m_disposed)
        return WorkbenchCommitStatus::disposed;
    return ticket.sessionGeneration == m_sessionGeneration && ticket.revision == m_revision
               ? WorkbenchCommitStatus::applied
               : WorkbenchCommitStatus::stale;
}

WorkbenchCommitStatus WorkbenchController::isContextCurrent(const WorkbenchOperationContext& context) const {
    if (m_disposed)
        return WorkbenchCommitStatus::disposed;
    return context.sessionGeneration == m_sessionGeneration && context.revision == m_revision
               ? WorkbenchCommitStatus::applied
               : WorkbenchCommitStatus::stale;
}

int WorkbenchController::bumpRevision() {
    return m_revision++;
}

const std::shared_ptr<WorkbenchCommitter>& WorkbenchController::ownCommitter() {
    if (!m_committer)
        m_committer = std::make_shared<WorkbenchCommitter>(this);
    return m_committer;
}

WorkbenchOperationContext WorkbenchController::contextNow() const {
    WorkbenchOperationContext context;
    context.identity = currentIdentity();
    context.projectId = stateProjectId();
    context.scriptCopyId = stateScriptCopyId();
    context.projectEpoch = m_projectEpoch;
    context.sessionGeneration = m_sessionGeneration;
    context.revision = m_revision;
    return context;
}

WorkbenchOperation WorkbenchController::beginOperation(WorkbenchFollowUp followUp) {
    return WorkbenchOperation(contextNow(), ownCommitter(), std::move(followUp), m_taskLeaseRegistry);
}

std::optional<WorkbenchOperation> WorkbenchController::operationForTicket(const WorkbenchStateTicket& ticket,
                                                                          std::optional<qint64> projectId,
                                                                          int projectEpoch,
                                                                          WorkbenchFollowUp followUp) {
    if (m_disposed || ticket.sessionGeneration != m_sessionGeneration || ticket.revision != m_revision ||
        stateProjectId() != projectId || m_projectEpoch != projectEpoch)
        return std::nullopt;
    WorkbenchOperationContext context = contextNow();
    context.projectId = projectId;
    context.projectEpoch = projectEpoch;
    context.sessionGeneration = ticket.sessionGeneration;
    context.revision = ticket.revision;
    return WorkbenchOperation(std::move(context), ownCommitter(), std::move(followUp), m_taskLeaseRegistry);
}

WorkbenchOperation WorkbenchController::operationForTicketUnchecked(const WorkbenchStateTicket& ticket,
                                                                    WorkbenchFollowUp followUp) {
    WorkbenchOperationContext context = contextNow();
    context.sessionGeneration = ticket.sessionGeneration;
    context.revision = ticket.revision;
    return WorkbenchOperation(std::move(context), ownCommitter(), std::move(followUp), m_taskLeaseRegistry);
}

WorkbenchOperation WorkbenchController::beginKeyedOperation(std::optional<qint64> projectId, int projectEpoch,
                                                            WorkbenchFollowUp followUp) {
    WorkbenchOperationContext context = contextNow();
    context.projectId = projectId;
    context.projectEpoch = projectEpoch;
    return WorkbenchOperation(std::move(context),
                              std::make_shared<WorkbenchProjectCommitter>(this, projectId, projectEpoch),
                              std::move(followUp), m_taskLeaseRegistry);
}

WorkbenchOperation WorkbenchController::chainedOperation(const ScheduledOperationHolder& run,
                                                         std::optional<qint64> projectId, int projectEpoch) {
    const WorkbenchOperation keyed = beginKeyedOperation(projectId, projectEpoch);
    WorkbenchOperationContext context = run.operation().context();
    context.projectId = projectId;
    context.projectEpoch = projectEpoch;
    return WorkbenchOperation(std::move(context), keyed.committer(), WorkbenchOperation::noFollowUp(),
                              m_taskLeaseRegistry);
}

WorkbenchOperation WorkbenchController::operationForLease(const WorkbenchOperationLeaseRef& lease) {
    WorkbenchOperationContext context;
    context.identity = currentIdentity();
    context.projectId = lease->key.projectId;
    context.scriptCopyId = stateScriptCopyId();
    context.projectEpoch = lease->key.projectEpoch;
    context.sessionGeneration = lease->sessionGeneration;
    context.revision = m_revision;
    return WorkbenchOperation(std::move(context), std::make_shared<WorkbenchLeaseCommitter>(this, lease),
                              WorkbenchOperation::noFollowUp(), m_taskLeaseRegistry);
}

WorkbenchCommitStatus WorkbenchController::checkLease(const WorkbenchOperationLeaseRef& lease) const {
    if (m_disposed)
        return WorkbenchCommitStatus::disposed;
    return lease && lease->sessionGeneration == m_sessionGeneration && m_operationRegistry.isCurrent(lease)
               ? WorkbenchCommitStatus::applied
               : WorkbenchCommitStatus::stale;
}

WorkbenchCommitStatus WorkbenchController::leaseStatus(const WorkbenchOperationLeaseRef& lease) const {
    const WorkbenchCommitStatus checked = checkLease(lease);
    if (checked != WorkbenchCommitStatus::applied)
        return checked;
    return isCurrentProject(lease->key.projectId, lease->key.projectEpoch) ? WorkbenchCommitStatus::applied
                                                                           : WorkbenchCommitStatus::stale;
}

bool WorkbenchController::isCurrentProject(std::optional<qint64> projectId, int projectEpoch) const {
    return stateProjectId() == projectId && m_projectEpoch == projectEpoch;
}

} // namespace mz
