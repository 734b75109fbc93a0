/*
 * Builds the snapshot a project is opened from, and creates projects, renames them and switches
 * their current step. All state lives in one Shared block that running coroutines hold by
 * shared_ptr, so an operation can finish after the repository is destroyed. A project created here
 * is kept until its first snapshot uses it up, which saves that open a project request; a rename
 * or step switch drops it. loadSnapshot joins a load of the same project that is still running,
 * while fetchProjectSnapshot starts its own. Snapshots, creations and renames record the project
 * version they saw in the version registry.
 */
#include "WorkbenchV2ProjectRepository.h"

#include "WorkbenchProjectVersionRegistry.h"
#include "WorkbenchV2ProjectApi.h"

#include "core/async/IdSource.h"
#include "core/async/SharedFuture.h"
#include "core/result/GuardedCall.h"

#include <QHash>

namespace mz {

namespace {
const QString repositoryName = QStringLiteral("WorkbenchV2ProjectRepository.");

// Builds the step label of a guarded call, for example
// "WorkbenchV2ProjectRepository.createBlankProject".
QString label(const char* operation) {
    return repositoryName + QLatin1String(operation);
}

UnavailableFailure projectApiUnavailable() {
    return UnavailableFailure(QStringLiteral("Workbench V2 project API is unavailable"));
}
// The co_return is never reached, but it makes this function a coroutine. Without it the throw
// would happen at the call, not when the task is awaited.
template <class T> QCoro::Task<T> failUnavailable() {
    throw projectApiUnavailable();
    co_return T{};
}
} // namespace

// State shared by the repository and its running coroutines. ids is a plain pointer that is not
// owned: the IdSource has to be set and alive for every rename and for every creation without a
// key.
struct WorkbenchV2ProjectRepository::Shared {
    std::shared_ptr<WorkbenchV2ProjectApi> api;
    ScriptCopyLister listCopies;
    std::shared_ptr<WorkbenchProjectVersionRegistry> versions;
    IdSource* ids = nullptr;
    // One running load that others may join. The serial tells it apart from a later load of the
    // same project, so a load that settles late clears only its own entry.
    struct PendingLoad {
        quint64 serial = 0;
        SharedFuture<WorkbenchProjectSnapshot> future;
    };
    QHash<qint64, PendingLoad> pendingLoads;
    quint64 loadSerial = 0;
    // Projects as returned by creation, keyed by id. An entry serves one open at most, because it
    // goes out of date once the project changes on the service.
    QHash<qint64, WorkbenchV2Project> createdProjects;
};

namespace {

using Shared = WorkbenchV2ProjectRepository::Shared;

// Fetches a project under a label naming the step that needed it. The lambda holds its own
// reference to the API, so the call does not depend on the repository object.
QCoro::Task<WorkbenchV2Project> fetchProjectStep(std::shared_ptr<WorkbenchV2ProjectApi> api, QString stepLabel,
                                                 qint64 projectId) {
    auto action = [api, projectId]() { return api->fetchProject(projectId); };
    auto guarded = guardRepositoryCallOrThrow(std::move(stepLabel), std::move(action));
    co_return co_await std::move(guarded);
}

QCoro::Task<WorkbenchInput> fetchInputStep(std::shared_ptr<WorkbenchV2ProjectApi> api, QString stepLabel,
                                           qint64 projectId, std::optional<qint64> scriptCopyId) {
    auto action = [api, projectId, scriptCopyId]() { return api->fetchInput(projectId, scriptCopyId); };
    auto guarded = guardRepositoryCallOrThrow(std::move(stepLabel), std::move(action));
    co_return co_await std::move(guarded);
}

// Gathers a snapshot in order: the project, the current script copy if it has to be looked up,
// then the first-step input. A failure in any of them fails the whole snapshot.
QCoro::Task<WorkbenchProjectSnapshot> fetchSnapshot(std::shared_ptr<Shared> shared, qint64 projectId) {
    if (!shared->api)
        throw projectApiUnavailable();
    std::optional<WorkbenchV2Project> project;
    const auto created = shared->createdProjects.find(projectId);
    if (created != shared->createdProjects.end()) {
        // Copied out before the erase, which invalidates the iterator. The entry is used up even
        // if a later read fails, so a second attempt fetches the project from the service.
        project = *created;
        shared->createdProjects.erase(created);
    } else {
        auto fetch = fetchProjectStep(shared->api, label("fetchProjectSnapshot.project"), projectId);
        project = co_await std::move(fetch);
    }
    shared->versions->record(projectId, project->projectVersion);

    // A missing progress step is derived from the script: 2 when the project has a current copy,
    // otherwise 1. A missing resume step follows progress. With neither step sent and copy 15 set,
    // both become 2.
    const int progressStep = project->progressStep.value_or(project->currentScriptCopyId ? 2 : 1);
    const int resumeStep = project->resumeStep.value_or(progressStep);

    std::optional<qint64> currentCopy = project->currentScriptCopyId;
    // Copies are listed only for a project that is past step 1 but names no current copy. At step
    // 1 an absent copy is normal and stays absent.
    if (!currentCopy && (progressStep > 1 || resumeStep > 1)) {
        auto lister = shared->listCopies;
        auto action = [lister, projectId]() { return lister(projectId); };
        auto guarded = guardRepositoryCallOrThrow(label("fetchProjectSnapshot.currentCopy"), std::move(action));
        const QList<WorkbenchV2ScriptCopySummary> copies = co_await std::move(guarded);
        currentCopy = defaultScriptCopyIdOf(copies);
    }

    // The stored idea is read at every step: the idea field and the script step's regeneration prompt start from
    // it (a fork opens at the assets step with it). A failed read fails the open like every other read of it: an empty
    // idea in its place would look like lost data and could be kept as the project's unsaved text.
    auto fetchInput = fetchInputStep(shared->api, label("fetchProjectSnapshot.input"), projectId, std::nullopt);
    const WorkbenchInput input = co_await std::move(fetchInput);
    // The input was asked for without a script copy, so a reply that names one, or another
    // project, answers a different question and must not be mixed into this snapshot.
    if (input.projectId != projectId || input.scriptCopyId)
        throw InvalidResponseFailure(QStringLiteral("Workbench V2 first-step input identity is invalid"));

    // Past the first step the project's own settings stay the ones shown, as before.
    const WorkbenchProjectContextRecord& settings =
        resumeStep == 1 && input.context ? *input.context : project->context;
    WorkbenchProjectSnapshot snapshot;
    snapshot.projectId = project->projectId;
    snapshot.title = project->title;
    // The optionals are unwrapped unchecked. That relies on both numbers being in 1..4: the API
    // reader refuses other values, and the fallback above yields only 1 or 2.
    snapshot.progressStep = *workbenchStepFromNumber(progressStep);
    snapshot.progressStepNumber = progressStep;
    snapshot.resumeStep = *workbenchStepFromNumber(resumeStep);
    snapshot.resumeStepNumber = resumeStep;
    snapshot.projectVersion = project->projectVersion;
    // Version and settings must come from the same record, since a later context update sends this
    // version as the one it expects.
    snapshot.contextVersion = settings.contextVersion;
    snapshot.context = settings.context;
    snapshot.inputVersion = input.inputVersion;
    snapshot.inputFile = input.file;
    snapshot.canUploadNewFile = input.canUploadNewFile;
    snapshot.ideaText = input.ideaText;
    snapshot.referencedAssets = input.referencedAssets;
    snapshot.currentScriptCopyId = currentCopy;
    co_return snapshot;
}

// Clears the pending entry of a finished load if it is still that load's own: with serial 3
// finishing while serial 4 holds the slot, nothing is erased. It does nothing once the shared
// block is gone.
void forgetLoad(const std::weak_ptr<Shared>& weak, qint64 projectId, quint64 serial) {
    auto shared = weak.lock();
    if (!shared)
        return;
    const auto it = shared->pendingLoads.find(projectId);
    if (it != shared->pendingLoads.end() && it->serial == serial)
        shared->pendingLoads.erase(it);
}

// The fetch of one shared load: once settled it leaves the pending slot, unless a newer load took the slot.
QCoro::Task<WorkbenchProjectSnapshot> fetchAndForget(std::shared_ptr<Shared> shared, qint64 projectId, quint64 serial) {
    // Taken before shared is moved into the fetch below. From then on this frame holds only the
    // weak reference and does not itself keep the block alive.
    const std::weak_ptr<Shared> weak = shared;
    auto fetch = fetchSnapshot(std::move(shared), projectId);
    try {
        WorkbenchProjectSnapshot snapshot = co_await std::move(fetch);
        forgetLoad(weak, projectId, serial);
        co_return snapshot;
    } catch (...) {
        // A failed load is cleared too; otherwise later calls would join the failed future and
        // never send a new request.
        forgetLoad(weak, projectId, serial);
        throw;
    }
}

QCoro::Task<WorkbenchProjectSnapshot> loadSnapshotShared(std::shared_ptr<Shared> shared, qint64 projectId) {
    if (projectId < 1)
        throw ValidationFailure(QStringLiteral("Project id is required"));
    const auto pending = shared->pendingLoads.constFind(projectId);
    if (pending != shared->pendingLoads.constEnd()) {
        // The future is copied out of the hash, because the entry may be erased by forgetLoad
        // while this coroutine is suspended.
        const SharedFuture<WorkbenchProjectSnapshot> joined = pending->future;
        co_return co_await joined;
    }
    const quint64 serial = ++shared->loadSerial;
    // The fetch can finish inside this call, and forgetLoad has then already run. Inserting the
    // entry afterwards would leave it in place for good, and later loads would keep receiving that
    // old snapshot.
    const auto future = SharedFuture<WorkbenchProjectSnapshot>::fromTask(fetchAndForget(shared, projectId, serial));
    // A load that settled without waiting has nothing to share.
    if (!future.isDone())
        shared->pendingLoads.insert(projectId, Shared::PendingLoad{serial, future});
    co_return co_await future;
}

// Creates a project and keeps the reply for its first open. An empty key is replaced by a fresh
// id; a caller that wants a repeated attempt to carry the same idempotency key has to pass its
// own.
QCoro::Task<CreatedProjectRef> createShared(std::shared_ptr<Shared> shared, WorkbenchProjectCreateSource createSource,
                                            std::optional<WorkbenchProjectContext> context, QString key) {
    if (!shared->api)
        throw projectApiUnavailable();
    if (key.isEmpty())
        key = shared->ids->nextId();
    auto api = shared->api;
    const QString source = workbenchProjectCreateSourceWire(createSource);
    auto action = [api, source, context, key]() { return api->createProject(source, context, key); };
    auto guarded = guardRepositoryCallOrThrow(label("createBlankProject"), std::move(action));
    const WorkbenchV2Project project = co_await std::move(guarded);
    shared->createdProjects.insert(project.projectId, project);
    shared->versions->record(project.projectId, project.projectVersion);
    co_return CreatedProjectRef{project.projectId, project.projectVersion};
}

// Reads the project first, to send its current version as the expected one; a project held from
// creation is not used for this. Each call takes a new mutation id, so two renames to the same
// title are separate changes.
QCoro::Task<QString> renameShared(std::shared_ptr<Shared> shared, qint64 projectId, QString title) {
    if (!shared->api)
        throw projectApiUnavailable();
    auto fetch = fetchProjectStep(shared->api, label("updateProjectTitle.fetch"), projectId);
    const WorkbenchV2Project project = co_await std::move(fetch);
    const QString mutationId = shared->ids->nextId();
    auto api = shared->api;
    const qint64 version = project.projectVersion;
    auto action = [api, projectId, title, version, mutationId]() {
        return api->renameProject(projectId, title, version, mutationId);
    };
    auto guarded = guardRepositoryCallOrThrow(label("updateProjectTitle.rename"), std::move(action));
    const WorkbenchV2Project renamed = co_await std::move(guarded);
    // The copy held from creation still has the old title and version, so the next open must fetch
    // the project again.
    shared->createdProjects.remove(projectId);
    // The rename raised the project's version: an open workbench edits on from the renamed project.
    if (shared->versions)
        shared->versions->record(projectId, renamed.projectVersion);
    // The service may normalise the title; what it stored is what the screens show.
    co_return renamed.title.isEmpty() ? title : renamed.title;
}

QCoro::Task<CurrentStepSwitch> switchStepShared(std::shared_ptr<Shared> shared, qint64 projectId, WorkbenchStep step) {
    if (!shared->api)
        throw UnavailableFailure(QStringLiteral("Workbench V2 current-step API is unavailable"));
    auto api = shared->api;
    const int number = workbenchStepNumber(step);
    auto action = [api, projectId, number]() { return api->putCurrentStep(projectId, number); };
    auto guarded = guardRepositoryCallOrThrow(label("switchCurrentStep"), std::move(action));
    const int stored = co_await std::move(guarded);
    // The project has moved on since it was created here: its next open reads what the service holds.
    shared->createdProjects.remove(projectId);
    // Reports the step the service stored, which may differ from the requested one. putCurrentStep
    // has already limited it to 1..4, which the unchecked unwrap relies on.
    co_return CurrentStepSwitch{projectId, *workbenchStepFromNumber(stored)};
}

} // namespace

WorkbenchV2ProjectRepository::WorkbenchV2ProjectRepository(std::shared_ptr<WorkbenchV2ProjectApi> api,
                                                           ScriptCopyLister listCopies,
                                                           std::shared_ptr<WorkbenchProjectVersionRegistry> versions,
                                                           IdSource* ids)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->api = std::move(api);
    m_shared->listCopies = std::move(listCopies);
    // A missing registry is replaced by a private one, so versions is set for the repository's
    // whole life. Passing one in lets other holders of it see the versions recorded here.
    m_shared->versions = versions ? std::move(versions) : std::make_shared<WorkbenchProjectVersionRegistry>();
    m_shared->ids = ids;
}

WorkbenchV2ProjectRepository::~WorkbenchV2ProjectRepository() = default;

// Fetches anew on each call and neither joins nor registers a pending load; loadSnapshot is the
// variant that shares.
QCoro::Task<WorkbenchProjectSnapshot> WorkbenchV2ProjectRepository::fetchProjectSnapshot(qint64 projectId) {
    return fetchSnapshot(m_shared, projectId);
}

QCoro::Task<WorkbenchProjectSnapshot> WorkbenchV2ProjectRepository::loadSnapshot(qint64 projectId) {
    return loadSnapshotShared(m_shared, projectId);
}

QCoro::Task<CreatedProjectRef>
WorkbenchV2ProjectRepository::createBlankProject(WorkbenchProjectCreateSource createSource,
                                                 std::optional<WorkbenchProjectContext> context) {
    // The empty key makes createShared generate one.
    return createShared(m_shared, createSource, std::move(context), QString());
}

QCoro::Task<CreatedProjectRef> WorkbenchV2ProjectRepository::createBlankProject(
    WorkbenchProjectCreateSource createSource, std::optional<WorkbenchProjectContext> context, QString idempotencyKey) {
    return createShared(m_shared, createSource, std::move(context), std::move(idempotencyKey));
}

// Same rename as renameProject, but the title the service stored is dropped; callers that display
// the title need the other method.
QCoro::Task<> WorkbenchV2ProjectRepository::updateProjectTitle(qint64 projectId, QString title) {
    auto renaming = renameShared(m_shared, projectId, std::move(title));
    co_await std::move(renaming);
}

QCoro::Task<QString> WorkbenchV2ProjectRepository::renameProject(qint64 projectId, QString title) {
    return renameShared(m_shared, projectId, std::move(title));
}

QCoro::Task<CurrentStepSwitch> WorkbenchV2ProjectRepository::switchCurrentStep(qint64 projectId, WorkbenchStep step) {
    return switchStepShared(m_shared, projectId, step);
}

// Not a coroutine, so an invalid id throws right at the call. An absent version is handed to the
// registry as 0.
void WorkbenchV2ProjectRepository::recordProjectVersion(qint64 projectId, std::optional<qint64> projectVersion) {
    if (projectId < 1)
        throw ValidationFailure(QStringLiteral("Project id is required"));
    m_shared->versions->record(projectId, projectVersion.value_or(0));
}

// Reads the project under the caller's own step label. It neither uses up a project held from
// creation nor records the version, unlike a snapshot. Without an API it returns a failing task,
// so the caller meets that failure on awaiting, as with the others.
QCoro::Task<WorkbenchV2Project> WorkbenchV2ProjectRepository::fetchProjectUnder(QString stepLabel, qint64 projectId) {
    if (!m_shared->api)
        return failUnavailable<WorkbenchV2Project>();
    return fetchProjectStep(m_shared->api, std::move(stepLabel), projectId);
}

QCoro::Task<WorkbenchInput> WorkbenchV2ProjectRepository::fetchInputUnder(QString stepLabel, qint64 projectId,
                                                                          std::optional<qint64> scriptCopyId) {
    if (!m_shared->api)
        return failUnavailable<WorkbenchInput>();
    return fetchInputStep(m_shared->api, std::move(stepLabel), projectId, scriptCopyId);
}

const std::shared_ptr<WorkbenchProjectVersionRegistry>& WorkbenchV2ProjectRepository::versions() const {
    return m_shared->versions;
}

// Counts the loads that can be joined, at most one per project; direct fetchProjectSnapshot calls
// are not included.
int WorkbenchV2ProjectRepository::pendingLoadCount() const {
    return int(m_shared->pendingLoads.size());
}

// Counts created projects that have not yet been opened, renamed or moved to another step through
// this repository.
int WorkbenchV2ProjectRepository::createdProjectCount() const {
    return int(m_shared->createdProjects.size());
}

} // namespace mz
