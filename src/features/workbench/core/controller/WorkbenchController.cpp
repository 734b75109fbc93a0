/*
 * Holds one project's workbench state and decides which late results may still change it. A new
 * state enters through publish, which merges waiting asset images, takes the task markers off for
 * storage, lays the running tasks back on, updates the projection store and then replaces the
 * published projection; readers get the stored state with the tasks laid over it afresh.
 * Operations and tickets copy the session generation, revision and project epoch when they begin,
 * and the status methods compare those copies with the current counters, so raising a counter is
 * what makes older work stale. A projection store has to be made by resetProjectionStore before
 * the first publish. Step members are built on demand from the scope, each after the members it
 * relies on.
 */
#include "WorkbenchController.h"

#include "WorkbenchCommandExecutor.h"
#include "WorkbenchControllerDependencies.h"
#include "WorkbenchProjectionStore.h"
#include "WorkbenchStepNavigator.h"
#include "WorkbenchStepPorts.h"
#include "WorkbenchTitleAutosave.h"
#include "core/result/Exceptions.h"

#include "core/async/IdSource.h"
#include "core/result/TokenRedaction.h"
#include "core/scope/PlatformProviders.h"
#include "core/scope/Scope.h"
#include "features/workbench/core/api/WorkbenchStepMembers.h"
#include "features/workbench/core/commit/ScheduledOperationHolder.h"
#include "features/workbench/core/commit/ScheduledTaskLeaseRegistry.h"
#include "features/workbench/core/project/ProjectContextEditor.h"
#include "features/workbench/core/project/WorkbenchProjectCommands.h"
#include "features/workbench/core/project/WorkbenchProjectRepository.h"
#include <QDebug>

namespace mz {

namespace {

// The reference points into the state passed in, so writing through it edits that state. Scenes
// share the return after the switch, which gives a value outside the enum a list as well.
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
    // The listed version wins and the remembered one fills a gap: listed 3 with remembered 2 stays
    // 3, while an unset version becomes 2.
    if (!merged.scriptVersion)
        merged.scriptVersion = remembered.scriptVersion;
    if (!merged.assetVersion)
        merged.assetVersion = remembered.assetVersion;
    // An asset is remembered once it has an image, so whatever pending or running status the list
    // still shows is out of date.
    merged.generationStatus = QStringLiteral("generated");
    merged.isPending = false;
    return merged;
}

} // namespace

// The task lease registry is made here and not on demand, because every operation this controller
// creates receives the same one.
WorkbenchController::WorkbenchController(qint64 projectIdArgument, WorkbenchControllerServices services,
                                         QObject* parent)
    : QObject(parent), m_projectIdArgument(projectIdArgument), m_services(std::move(services)),
      m_taskLeaseRegistry(std::make_shared<ScheduledTaskLeaseRegistry>()) {
    // For the draft (0) the state gets no id from the argument; stateProjectId then answers from
    // whatever the state itself holds until one with an id is stored.
    if (m_projectIdArgument > 0)
        m_initialState.projectId = m_projectIdArgument;
}

// The store is a child of this object, and QObject would delete it after the controller's own
// members are gone. Deleting it here ends it while those members still exist. The QPointer is null
// if the store was already deleted elsewhere.
WorkbenchController::~WorkbenchController() {
    if (m_projectionStore) {
        m_projectionStore->dispose();
        delete m_projectionStore.data();
    }
}

// Anything begun under an earlier generation stays stale even though the disposed flag is cleared
// again. The first call returns 1.
int WorkbenchController::beginSessionGeneration() {
    m_disposed = false;
    return ++m_sessionGeneration;
}

// Sets the flag alone; the leases, the running members and the store are left as they are, unlike
// in teardown.
void WorkbenchController::markDisposed() {
    m_disposed = true;
}

// The flag goes up first, so code called back by the later steps already gets the answer disposed.
// The stored state and the published projection are kept and can still be read.
void WorkbenchController::teardown() {
    m_disposed = true;
    m_operationRegistry.clear();
    m_taskLeaseRegistry->clear();
    // Tests the field instead of calling stepNavigator(), which would build the member just to
    // close it. The same holds for the regeneration member below.
    if (m_stepNavigator)
        m_stepNavigator->close();
    if (m_regenerationController)
        m_regenerationController->stop();
    if (m_projectionStore)
        m_projectionStore->dispose();
}

WorkbenchProjectionStore* WorkbenchController::resetProjectionStore() {
    // Deletion waits for the event loop, so views still bound to the old store keep a live,
    // disposed object while they react to the signal below.
    if (m_projectionStore) {
        m_projectionStore->dispose();
        m_projectionStore->deleteLater();
    }
    // The new pointer is in place before the signal goes out, so a view reading the property in
    // response gets the new store.
    m_projectionStore = new WorkbenchProjectionStore(m_initialState, this);
    emit projectionStoreChanged();
    return m_projectionStore.data();
}

WorkbenchProjectionStore* WorkbenchController::projectionStore() const {
    return m_projectionStore.data();
}

// Turns isCurrentProject false for work that recorded the old epoch, even when the project id
// stays the same.
void WorkbenchController::bumpProjectEpoch() {
    ++m_projectEpoch;
}

// The stored state comes first because hydration may set it ahead of what is published. The
// reference points into a member that publish overwrites, so a caller that goes on to publish
// needs its own copy.
const WorkbenchState& WorkbenchController::baseState() const {
    if (m_storedState)
        return *m_storedState;
    if (m_published)
        return m_published->state;
    return m_initialState;
}

// Builds a new value and reads the tasks again on each call, so two calls can differ although
// nothing was published between them.
WorkbenchState WorkbenchController::state() const {
    const WorkbenchState& base = baseState();
    return WorkbenchState::overlayTasks(base, tasksOfProject(base.projectId));
}

// Reads the base state directly and so spares the task lookup and the overlay; the staleness
// checks call this often.
std::optional<qint64> WorkbenchController::stateProjectId() const {
    return baseState().projectId;
}

std::optional<qint64> WorkbenchController::stateScriptCopyId() const {
    return baseState().currentScriptCopyId;
}

// Without an identity service the answer is the same as for a signed-out user.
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

// Replaces the state without raising the revision, so work in progress stays current unless the
// caller also uses issueTicket or bumpRevision. A state that already carries task markers may be
// passed in, since they are stripped before storing.
void WorkbenchController::publish(const WorkbenchState& state) {
    const WorkbenchState merged = mergePendingGeneratedAssets(state);
    // Read once and used for both stripping and overlaying, so the stored and the published state
    // are worked out from the same set of tasks.
    const QList<WorkbenchAiTaskRecord> records = tasksOfProject(merged.projectId);
    // Stored without markers, so a task that ends leaves no trace: the next overlay simply no
    // longer adds it.
    m_storedState = WorkbenchState::stripTaskMarkers(merged, records);
    WorkbenchState overlaid = WorkbenchState::overlayTasks(*m_storedState, records);
    // The store is updated before the projection is replaced, so a slot of projectionPublished
    // that looks at the store finds the new state there.
    requireStore().update(overlaid);
    replacePublished(projectionOfOverlaid(m_projectIdArgument, std::move(overlaid), std::nullopt));
}

// Reads the tasks by the state's own project id, while the projectId argument serves as a fallback
// for a state without one.
WorkbenchProjectionPtr WorkbenchController::projectionFor(qint64 projectId, const WorkbenchState& state,
                                                          std::optional<WorkbenchPreviewState> previewState) const {
    return projectionOfOverlaid(projectId, WorkbenchState::overlayTasks(state, tasksOfProject(state.projectId)),
                                std::move(previewState));
}

WorkbenchProjectionPtr
WorkbenchController::projectionOfOverlaid(qint64 projectId, WorkbenchState overlaid,
                                          std::optional<WorkbenchPreviewState> previewState) const {
    auto projection = std::make_shared<WorkbenchProjection>();
    // The state's id wins over the argument: a controller opened with 0 whose state has since
    // become project 42 publishes projections for 42.
    projection->projectId = overlaid.projectId.value_or(projectId);
    // A preview given by the caller is taken as it is. Otherwise the published one carries over,
    // but only within one project: after a published projection of 42, one for 42 keeps its
    // preview and one for 43 starts with a default preview.
    if (previewState) {
        projection->previewState = std::move(*previewState);
    } else if (m_published && m_published->projectId == projection->projectId) {
        projection->previewState = m_published->previewState;
    }
    projection->state = std::move(overlaid);
    // The counters are copied as they are now, so a projection kept by a reader can be told apart
    // from later ones.
    projection->sessionGeneration = m_sessionGeneration;
    projection->revision = m_revision;
    projection->projectVersion = m_projectVersion;
    return projection;
}

// Before the first publish each call makes a separate projection and stores none of them, so
// pointers from two calls are not equal.
WorkbenchProjectionPtr WorkbenchController::currentProjection() const {
    if (m_published)
        return m_published;
    return projectionFor(m_projectIdArgument, state());
}

// The new projection is set before the signal, so slots that call currentProjection get it. The
// local pointer keeps the old one alive until every direct slot has run.
void WorkbenchController::replacePublished(WorkbenchProjectionPtr projection) {
    WorkbenchProjectionPtr previous = std::move(m_published);
    m_published = std::move(projection);
    emit projectionPublished(previous, m_published);
}

// Starts from the current projection and takes its state and project version back into the fields.
// It does not go through publish, so waiting generated assets are not merged here.
void WorkbenchController::publishPreviewState(const WorkbenchPreviewState& previewState) {
    WorkbenchProjectionPtr next = currentProjection()->copyWith(std::nullopt, previewState);
    m_storedState = next->state;
    m_projectVersion = next->projectVersion;
    requireStore().update(next->state);
    replacePublished(std::move(next));
}

// makeKey runs only when no key is held, so a retry gets the first key back and its own maker is
// not called.
QString WorkbenchController::projectCreateKey(const std::function<QString()>& makeKey) {
    if (!m_projectCreateKey)
        m_projectCreateKey = makeKey();
    return *m_projectCreateKey;
}

void WorkbenchController::forgetProjectCreateKey(const QString& key) {
    // The comparison protects a newer key. If a creation under key A is dropped and another starts
    // under key B, a late success of A leaves B in place, and retries of the second creation keep
    // using it.
    if (m_projectCreateKey == key)
        m_projectCreateKey.reset();
}

void WorkbenchController::dropProject() {
    // Work of the dropped project is stale before anything else can fail.
    ++m_createRequestNumber;
    // A new creation under the old key would find the dropped project again instead of making
    // another.
    m_projectCreateKey.reset();
    // The state still names the same project id after this call, so it is the epoch that tells the
    // dropped project's work from later work.
    ++m_projectEpoch;
    m_projectVersion.reset();
    const WorkbenchState current = state();
    // Publishing needs a projection store and throws without one, so it comes last and is skipped
    // when there are no drafts to clear.
    if (!current.storyboardDrafts.isEmpty())
        publish(current.copyWith({.storyboardDrafts = QMap<QString, StoryboardShotDraft>{}}));
}

// Keeps at most one entry per project, script copy and asset id, waiting for a publish whose asset
// list contains that asset.
void WorkbenchController::rememberGeneratedAsset(const WorkbenchV2Asset& asset, qint64 projectId) {
    // Without a valid project and script copy no state could ever match the entry, and it would
    // wait for good.
    if (projectId <= 0 || !asset.scriptCopyId || *asset.scriptCopyId < 1)
        return;
    // A URL of blanks counts as missing, but an image id alone is enough: an empty URL with image
    // id 7 is kept.
    if (asset.mainImageUrl.trimmed().isEmpty() && !asset.mainImageId)
        return;
    for (PendingGeneratedAsset& entry : m_pendingGeneratedAssets) {
        if (entry.projectId == projectId && entry.scriptCopyId == *asset.scriptCopyId && entry.assetId == asset.id) {
            // The later result replaces the waiting one, so two generations of one asset before a
            // publish merge just the second.
            entry.asset = asset;
            return;
        }
    }
    m_pendingGeneratedAssets.push_back({projectId, *asset.scriptCopyId, asset.id, asset});
}

// Merging uses an entry up, so the result has to be stored, as publish does; calling this merely
// to look at the outcome would lose the image for later publishes.
WorkbenchState WorkbenchController::mergePendingGeneratedAssets(const WorkbenchState& state) {
    // With nothing waiting, or no project or script copy to match against, the state goes back
    // unchanged and the entries stay.
    if (m_pendingGeneratedAssets.empty() || !state.projectId || !state.currentScriptCopyId ||
        *state.currentScriptCopyId < 1)
        return state;
    WorkbenchState merged = state;
    for (auto entry = m_pendingGeneratedAssets.begin(); entry != m_pendingGeneratedAssets.end();) {
        // Entries of another project or script copy are passed over and kept, so their images are
        // merged once that copy is published.
        if (entry->projectId != *state.projectId || entry->scriptCopyId != *state.currentScriptCopyId) {
            ++entry;
            continue;
        }
        QList<WorkbenchV2Asset>& list = assetListOf(merged, entry->asset.kind);
        qsizetype index = -1;
        for (qsizetype i = 0; i < list.size(); ++i) {
            // Both the id and the script copy have to match, since the list may hold an asset
            // carried over from another copy.
            if (list.at(i).id == entry->asset.id && list.at(i).scriptCopyId == entry->asset.scriptCopyId) {
                index = i;
                break;
            }
        }
        // The list does not contain the asset yet. The entry stays for a later publish and no
        // asset is added here.
        if (index < 0) {
            ++entry;
            continue;
        }
        list[index] = mergedGeneratedAsset(list.at(index), entry->asset);
        // erase returns the entry after the removed one, so this branch must not advance the
        // iterator again or it would skip one.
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
        // Drafts without a mention are left as they are and do not count as a change.
        if (!it->promptDocument().mentionedSourceAssetIds().contains(assetId))
            continue;
        StoryboardShotDraftChanges edit;
        edit.promptDocument = it->promptDocument().removeMention(assetId);
        *it = it->copyWith(edit);
        changed = true;
    }
    // One publish covers all edited drafts, and none happens when no draft mentioned the asset.
    // The task markers in `current` do no harm, as publish strips them.
    if (changed)
        publish(current.copyWith({.storyboardDrafts = drafts}));
}

// Raising the revision makes earlier tickets and operations stale. At revision 4 the new ticket
// carries 5, and a holder of 4 is answered stale from then on. The sequence number identifies the
// ticket and is not part of the currency check.
WorkbenchStateTicket WorkbenchController::issueTicket() {
    ++m_ticketSequence;
    ++m_revision;
    return {m_ticketSequence, m_sessionGeneration, m_revision};
}

WorkbenchCommitStatus WorkbenchController::isTicketCurrent(const WorkbenchStateTicket& ticket) const {
    // Asked first, because a teardown leaves generation and revision unchanged and the comparison
    // below would still say applied.
    if (m_disposed)
        return WorkbenchCommitStatus::disposed;
    return ticket.sessionGeneration == m_sessionGeneration && ticket.revision == m_revision
               ? WorkbenchCommitStatus::applied
               : WorkbenchCommitStatus::stale;
}

// Compares the generation and the revision alone. Identity, project and epoch are in the context
// too, but a caller who depends on them has to check them separately.
WorkbenchCommitStatus WorkbenchController::isContextCurrent(const WorkbenchOperationContext& context) const {
    if (m_disposed)
        return WorkbenchCommitStatus::disposed;
    return context.sessionGeneration == m_sessionGeneration && context.revision == m_revision
               ? WorkbenchCommitStatus::applied
               : WorkbenchCommitStatus::stale;
}

// The value returned is already outdated: at 7 it returns 7 and leaves 8, so a context recorded at
// 7 is now stale. issueTicket, in contrast, hands out the raised value.
int WorkbenchController::bumpRevision() {
    return m_revision++;
}

// One committer serves the plain and the ticket operations; keyed and lease operations bring their
// own.
const std::shared_ptr<WorkbenchCommitter>& WorkbenchController::ownCommitter() {
    if (!m_committer)
        m_committer = std::make_shared<WorkbenchCommitter>(this);
    return m_committer;
}

// A snapshot: later changes to the controller do not reach it, and that difference is what the
// staleness checks detect.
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

// Does not raise the revision, so several operations begun one after another are all current until
// the next ticket or bump.
WorkbenchOperation WorkbenchController::beginOperation(WorkbenchFollowUp followUp) {
    return WorkbenchOperation(contextNow(), ownCommitter(), std::move(followUp), m_taskLeaseRegistry);
}

std::optional<WorkbenchOperation> WorkbenchController::operationForTicket(const WorkbenchStateTicket& ticket,
                                                                          std::optional<qint64> projectId,
                                                                          int projectEpoch,
                                                                          WorkbenchFollowUp followUp) {
    // The ticket alone cannot tell that the project was dropped or exchanged, so the id and epoch
    // the caller remembered are compared as well. Any mismatch gives no operation at all.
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

// Makes an operation even for an outdated ticket. Its context keeps the ticket's old numbers, so
// isContextCurrent answers stale for it, while project, epoch and script copy are those of this
// moment.
WorkbenchOperation WorkbenchController::operationForTicketUnchecked(const WorkbenchStateTicket& ticket,
                                                                    WorkbenchFollowUp followUp) {
    WorkbenchOperationContext context = contextNow();
    context.sessionGeneration = ticket.sessionGeneration;
    context.revision = ticket.revision;
    return WorkbenchOperation(std::move(context), ownCommitter(), std::move(followUp), m_taskLeaseRegistry);
}

// The project and epoch are the caller's and are not compared with the current ones here. They go
// both into the context and into a committer made for just this pair.
WorkbenchOperation WorkbenchController::beginKeyedOperation(std::optional<qint64> projectId, int projectEpoch,
                                                            WorkbenchFollowUp followUp) {
    WorkbenchOperationContext context = contextNow();
    context.projectId = projectId;
    context.projectEpoch = projectEpoch;
    return WorkbenchOperation(std::move(context),
                              std::make_shared<WorkbenchProjectCommitter>(this, projectId, projectEpoch),
                              std::move(followUp), m_taskLeaseRegistry);
}

// Continues a run already under way: identity, script copy, generation and revision come from the
// run, so the follow-on work does not look newer than it is. From the keyed operation only the
// committer is used, and its fresh context is dropped.
WorkbenchOperation WorkbenchController::chainedOperation(const ScheduledOperationHolder& run,
                                                         std::optional<qint64> projectId, int projectEpoch) {
    const WorkbenchOperation keyed = beginKeyedOperation(projectId, projectEpoch);
    WorkbenchOperationContext context = run.operation().context();
    context.projectId = projectId;
    context.projectEpoch = projectEpoch;
    return WorkbenchOperation(std::move(context), keyed.committer(), WorkbenchOperation::noFollowUp(),
                              m_taskLeaseRegistry);
}

// The lease must not be null. Project, epoch and generation come from the lease, so one taken in
// generation 2 still says 2 when used in generation 3; identity, script copy and revision are read
// now.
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
    // The null test comes first because the next term reads through the lease. A missing lease
    // counts as stale.
    return lease && lease->sessionGeneration == m_sessionGeneration && m_operationRegistry.isCurrent(lease)
               ? WorkbenchCommitStatus::applied
               : WorkbenchCommitStatus::stale;
}

// Adds the project to checkLease. A lease can still be registered while the state has moved to
// another project or epoch, and that is stale here. The lease is known to be non-null once
// checkLease answered applied.
WorkbenchCommitStatus WorkbenchController::leaseStatus(const WorkbenchOperationLeaseRef& lease) const {
    const WorkbenchCommitStatus checked = checkLease(lease);
    if (checked != WorkbenchCommitStatus::applied)
        return checked;
    return isCurrentProject(lease->key.projectId, lease->key.projectEpoch) ? WorkbenchCommitStatus::applied
                                                                           : WorkbenchCommitStatus::stale;
}

// Both parts are needed: dropProject leaves the id in the state and raises the epoch, while a
// state of another project may be stored without an epoch change.
bool WorkbenchController::isCurrentProject(std::optional<qint64> projectId, int projectEpoch) const {
    return stateProjectId() == projectId && m_projectEpoch == projectEpoch;
}

// The scope is asked for anew on each call and not kept, since it can end before the controller
// does.
Scope& WorkbenchController::requireScope() const {
    Scope* scope = m_services.scope ? m_services.scope() : nullptr;
    if (!scope || scope->isDisposed())
        throw StateError(
            QStringLiteral("The workbench controller of project %1 has no scope").arg(m_projectIdArgument));
    return *scope;
}

// `member` serves the error text alone; the factory is the same for every step member.
WorkbenchStepMemberFactory& WorkbenchController::requireFactory(const char* member) const {
    const std::shared_ptr<WorkbenchStepMemberFactory> factory = requireScope().read(workbenchStepMemberFactoryProvider);
    if (!factory)
        throw StateError(QStringLiteral("Workbench member %1 is unavailable").arg(QString::fromLatin1(member)));
    return *factory;
}

const WorkbenchControllerDependencies& WorkbenchController::dependencies() {
    if (!m_dependencies) {
        // Receives the function that finds the scope, not the scope itself, so building this
        // member does not need a live one.
        m_dependencies = std::make_unique<WorkbenchControllerDependencies>(m_services.scope);
        recordBuilt("dependencies");
    }
    return *m_dependencies;
}

std::shared_ptr<WorkbenchProjectCommands> WorkbenchController::projectCommands() {
    if (!m_projectCommands) {
        const WorkbenchControllerDependencies& deps = dependencies();
        WorkbenchProjectCommandsServices services;
        services.repository = deps.projectRepository();
        // The services below may be called after the controller is gone, so they hold a weak
        // pointer and test it each time.
        const QPointer<WorkbenchController> self(this);
        services.commandQueue = [self]() -> std::shared_ptr<WorkbenchCommandQueue> {
            return self ? self->dependencies().commandQueue() : nullptr;
        };
        services.projectCreated = [self](CreatedProjectRef created) -> QCoro::Task<> {
            // A caller awaits the result, so it gets a task that ends at once. The outer lambda is
            // no coroutine itself and just hands the task back, so its captures are not needed
            // while that task runs.
            if (!self)
                return []() -> QCoro::Task<> { co_return; }();
            return self->dependencies().projectCreated(created);
        };
        services.newIdempotencyKey = [self]() {
            // A key is made even when the scope has ended: the scope's id source is preferred and
            // a random UUID takes its place.
            Scope* scope = self && self->m_services.scope ? self->m_services.scope() : nullptr;
            return scope && !scope->isDisposed() ? scope->read(idSourceProvider)->nextId() : generateUuidV4();
        };
        m_projectCommands = std::make_shared<WorkbenchProjectCommands>(this, std::move(services));
        recordBuilt("projectCommands");
    }
    return m_projectCommands;
}

std::shared_ptr<WorkbenchProjectContextEditor> WorkbenchController::contextEditor() {
    if (!m_contextEditor) {
        m_contextEditor = requireScope().read(workbenchProjectContextEditorProvider);
        recordBuilt("contextEditor");
    }
    return m_contextEditor;
}

std::shared_ptr<WorkbenchQuoteRunner> WorkbenchController::quoteRunner() {
    if (!m_quoteRunner) {
        // Called for its effect, not its result: it has the dependencies built and recorded before
        // the member that uses them.
        dependencies();
        m_quoteRunner = requireFactory("quoteRunner").makeQuoteRunner(*this, requireScope());
        recordBuilt("quoteRunner");
    }
    return m_quoteRunner;
}

std::shared_ptr<WorkbenchScriptStepMember> WorkbenchController::scriptStep() {
    if (!m_scriptStep) {
        // The order of these calls shows in builtMembers. Where nothing was built before, they
        // give contextEditor, dependencies, quoteRunner, projectCommands and then scriptStep. If
        // the factory is missing, quoteRunner throws and the members built up to then stay for the
        // next try.
        contextEditor();
        quoteRunner();
        projectCommands();
        m_scriptStep = requireFactory("scriptStep").makeScriptStep(*this, requireScope());
        recordBuilt("scriptStep");
    }
    return m_scriptStep;
}

// Needs no step member factory, so it also works in a scope without one. It shares the project
// commands with the other members and so uses the same project creation.
std::shared_ptr<WorkbenchTitleAutosave> WorkbenchController::titleAutosave() {
    if (!m_titleAutosave) {
        const WorkbenchControllerDependencies& deps = dependencies();
        WorkbenchTitleAutosave::Services services;
        services.commands = projectCommands();
        services.repository = deps.projectRepository();
        const QPointer<WorkbenchController> self(this);
        services.commandQueue = [self]() -> std::shared_ptr<WorkbenchCommandQueue> {
            return self ? self->dependencies().commandQueue() : nullptr;
        };
        services.syncActiveSession = [self](qint64 projectId, QString title) -> QCoro::Task<> {
            if (!self)
                return []() -> QCoro::Task<> { co_return; }();
            return self->dependencies().syncActiveSessionTitle(projectId, std::move(title), std::nullopt);
        };
        m_titleAutosave = std::make_shared<WorkbenchTitleAutosave>(this, std::move(services));
        recordBuilt("titleAutosave");
    }
    return m_titleAutosave;
}

std::shared_ptr<WorkbenchCommandExecutor> WorkbenchController::commandExecutor() {
    if (!m_commandExecutor) {
        m_commandExecutor = std::make_shared<WorkbenchCommandExecutor>(this);
        recordBuilt("commandExecutor");
    }
    return m_commandExecutor;
}

std::shared_ptr<WorkbenchExportMember> WorkbenchController::exportController() {
    if (!m_exportController) {
        commandExecutor();
        dependencies();
        quoteRunner();
        m_exportController = requireFactory("exportController").makeExport(*this, requireScope());
        recordBuilt("exportController");
    }
    return m_exportController;
}

// The storyboard and the style member both ask for this before they are made, so whichever is read
// first builds the one instance.
std::shared_ptr<WorkbenchStoryboardProjectionMember> WorkbenchController::storyboardProjection() {
    if (!m_storyboardProjection) {
        m_storyboardProjection = requireFactory("storyboardProjection").makeStoryboardProjection(*this, requireScope());
        recordBuilt("storyboardProjection");
    }
    return m_storyboardProjection;
}

std::shared_ptr<WorkbenchStoryboardMember> WorkbenchController::storyboardController() {
    if (!m_storyboardController) {
        storyboardProjection();
        dependencies();
        quoteRunner();
        m_storyboardController = requireFactory("storyboardController").makeStoryboard(*this, requireScope());
        recordBuilt("storyboardController");
    }
    return m_storyboardController;
}

std::shared_ptr<WorkbenchPreviewCommandsMember> WorkbenchController::previewCommands() {
    if (!m_previewCommands) {
        commandExecutor();
        m_previewCommands = requireFactory("previewCommands").makePreviewCommands(*this, requireScope());
        recordBuilt("previewCommands");
    }
    return m_previewCommands;
}

std::shared_ptr<WorkbenchAssetWorkspaceMember> WorkbenchController::assetWorkspace() {
    if (!m_assetWorkspace) {
        dependencies();
        projectCommands();
        quoteRunner();
        m_assetWorkspace = requireFactory("assetWorkspace").makeAssetWorkspace(*this, requireScope());
        recordBuilt("assetWorkspace");
    }
    return m_assetWorkspace;
}

std::shared_ptr<WorkbenchStyleMember> WorkbenchController::styleController() {
    if (!m_styleController) {
        storyboardProjection();
        quoteRunner();
        m_styleController = requireFactory("styleController").makeStyle(*this, requireScope());
        recordBuilt("styleController");
    }
    return m_styleController;
}

// The one step member with a fallback: without a factory, or when the factory makes none, idle
// ports are used and nothing is thrown. A missing scope still throws StateError.
std::shared_ptr<WorkbenchStepPorts> WorkbenchController::stepPorts() {
    if (!m_stepPorts) {
        Scope& scope = requireScope();
        const std::shared_ptr<WorkbenchStepMemberFactory> factory = scope.read(workbenchStepMemberFactoryProvider);
        if (factory)
            m_stepPorts = factory->makeStepPorts(*this, scope);
        if (!m_stepPorts)
            m_stepPorts = std::make_shared<IdleWorkbenchStepPorts>();
        recordBuilt("stepPorts");
    }
    return m_stepPorts;
}

std::shared_ptr<WorkbenchStepNavigator> WorkbenchController::stepNavigator() {
    if (!m_stepNavigator) {
        const std::shared_ptr<WorkbenchProjectRepository> repository = dependencies().projectRepository();
        // Captures the repository and not the controller, so a switch still works when the
        // controller is gone. The repository takes the project id first, the reverse of this
        // function's order.
        WorkbenchStepNavigator::SwitchCurrentStep switchStep = [repository](WorkbenchStep step, qint64 projectId) {
            return repository->switchCurrentStep(projectId, step);
        };
        m_stepNavigator = std::make_shared<WorkbenchStepNavigator>(this, stepPorts(), std::move(switchStep));
        recordBuilt("stepNavigator");
    }
    return m_stepNavigator;
}

std::shared_ptr<WorkbenchScriptFileMember> WorkbenchController::scriptFileController() {
    if (!m_scriptFileController) {
        dependencies();
        projectCommands();
        m_scriptFileController = requireFactory("scriptFileController").makeScriptFile(*this, requireScope());
        recordBuilt("scriptFileController");
    }
    return m_scriptFileController;
}

// Not recorded among the built members, so builtMembers does not tell whether it exists.
std::shared_ptr<WorkbenchScriptRegenerationMember> WorkbenchController::regenerationController() {
    if (!m_regenerationController)
        m_regenerationController = requireFactory("regenerationController").makeRegeneration(*this, requireScope());
    return m_regenerationController;
}

// Static and given a weak pointer, because the controller can be destroyed while the creation is
// awaited; a member coroutine would then go on with a dangling `this`.
QCoro::Task<std::optional<qint64>> WorkbenchController::createProjectWithTitle(QPointer<WorkbenchController> controller,
                                                                               WorkbenchProjectCreateSource source,
                                                                               std::optional<QString> title) {
    if (!controller)
        co_return std::nullopt;
    // The local copy keeps the commands alive across the wait even if the controller goes.
    const std::shared_ptr<WorkbenchProjectCommands> commands = controller->projectCommands();
    std::optional<qint64> projectId;
    try {
        auto ensuring = commands->ensureProjectForDraft(source, std::move(title));
        projectId = co_await std::move(ensuring);
    } catch (const Exception& error) {
        // The message may contain credentials from a failed request, so tokens are redacted before
        // it is logged. The failure reaches the caller as no id; errors not derived from Exception
        // pass through.
        qWarning().noquote() << "workbench_controller.create_project.error" << redactTokensInText(error.message());
        co_return std::nullopt;
    }
    // Tested again because the controller may have gone during the wait; the id is then withheld
    // although the project was created.
    co_return controller ? projectId : std::nullopt;
}

// Not a coroutine, so a StateError for a missing scope or factory is thrown at the call itself,
// not from the awaited task.
QCoro::Task<WorkbenchCommandResult<>> WorkbenchController::loadPreview(qint64 episodeId) {
    return previewCommands()->selectEpisode(episodeId);
}

void WorkbenchController::onExportSettled(const std::optional<SessionIdentity>& identity, qint64 projectId,
                                          int sessionGeneration) {
    // A report from before a sign-out, a new hydration or a project change must not clear the
    // markers of what is open now.
    if (m_disposed || identity != currentIdentity() || sessionGeneration != m_sessionGeneration ||
        stateProjectId() != std::optional<qint64>(projectId))
        return;
    bool exportLeft = false;
    // Another export of the project may still be running. With two exports and one settled,
    // exporting stays true; the last one to settle clears it.
    for (const WorkbenchAiTaskRecord& record : tasksOfProject(projectId)) {
        if (record.taskType == WorkbenchAiTaskType::videoExport && record.isActive()) {
            exportLeft = true;
            break;
        }
    }
    endBlockingTask(WorkbenchBusy::export_, projectId, !exportLeft, false);
}

void WorkbenchController::endBlockingTask(WorkbenchBusy busy, qint64 projectId, bool clearExporting,
                                          std::optional<bool> exportCompleted) {
    // The stored state: the markers the export set itself, not the ones its running tasks lay over it.
    const WorkbenchState current = baseState();
    if (current.projectId != std::optional<qint64>(projectId))
        return;
    // Edited as a copy and compared at the end, so up to three changes lead to one publish.
    WorkbenchState next = current;
    // A busy marker set by other work is left alone, since ending this task says nothing about
    // that one.
    if (next.busy == busy)
        next.busy = WorkbenchBusy::none;
    if (clearExporting && next.exporting)
        next.exporting = false;
    if (exportCompleted && next.exportCompleted != *exportCompleted)
        next.exportCompleted = *exportCompleted;
    // A repeated report finds the fields already settled and publishes nothing, so listeners are
    // not told of a change that did not happen.
    if (next.busy != current.busy || next.exporting != current.exporting ||
        next.exportCompleted != current.exportCompleted)
        publish(next);
}

} // namespace mz
