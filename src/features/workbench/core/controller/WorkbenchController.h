#pragma once

#include "features/account/api/AuthSessionView.h"
#include "features/workbench/core/commit/WorkbenchCommitStatus.h"
#include "features/workbench/core/commit/WorkbenchOperation.h"
#include "features/workbench/core/commit/WorkbenchOperationRegistry.h"
#include "features/workbench/core/commit/WorkbenchStateTicket.h"
#include "features/workbench/core/model/WorkbenchProjection.h"
#include "features/workbench/core/model/WorkbenchState.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mz {

class Scope;
class ScheduledOperationHolder;
class ScheduledTaskLeaseRegistry;
class WorkbenchAssetWorkspaceMember;
class WorkbenchCommandExecutor;
class WorkbenchControllerDependencies;
class WorkbenchExportMember;
class WorkbenchPreviewCommandsMember;
class WorkbenchProjectCommands;
class WorkbenchProjectContextEditor;
class WorkbenchProjectionStore;
class WorkbenchQuoteRunner;
class WorkbenchScriptFileMember;
class WorkbenchScriptRegenerationMember;
class WorkbenchScriptStepMember;
class WorkbenchStepMemberFactory;
class WorkbenchStepNavigator;
class WorkbenchStepPorts;
class WorkbenchStoryboardMember;
class WorkbenchStoryboardProjectionMember;
class WorkbenchStyleMember;
class WorkbenchTitleAutosave;
enum class WorkbenchProjectCreateSource;

// What the controller reads from outside, each at the moment it needs it.
struct WorkbenchControllerServices {
    // The signed-in identity (none when signed out); operations record it and are stale once it changes.
    std::function<std::optional<SessionIdentity>()> identity;
    // The scheduler's task records of a project, in the hub's order (the task markers are laid over them).
    std::function<QList<WorkbenchAiTaskRecord>(std::optional<qint64> projectId)> tasksOfProject;
    // The dependency scope while it lives (null after): the lazily built members are made from it.
    std::function<Scope*()> scope;
};

// One per project id while a screen uses it (0 for the draft of a project not yet created). Keeps the project's
// state, hands it out with the running tasks laid over it, publishes every new state as a projection and, split
// by step, through the projection store, and holds the counters and leases that make late results stale.
class WorkbenchController : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("features/workbench/core/controller/WorkbenchProjectionStore.h")
    // What the page hands its views: the header and the step lists of the current hydration.
    Q_PROPERTY(mz::WorkbenchProjectionStore* projectionStore READ projectionStore NOTIFY projectionStoreChanged)

public:
    WorkbenchController(qint64 projectIdArgument, WorkbenchControllerServices services, QObject* parent = nullptr);
    ~WorkbenchController() override;

    qint64 projectIdArgument() const { return m_projectIdArgument; }

    // Counters that only grow during the controller's life.
    int sessionGeneration() const { return m_sessionGeneration; }
    int revision() const { return m_revision; }
    int ticketSequence() const { return m_ticketSequence; }
    int projectEpoch() const { return m_projectEpoch; }
    bool isDisposed() const { return m_disposed; }

    // Lifecycle primitives for hydration and teardown: a new hydration raises the session generation and clears
    // the disposed flag; the teardown sets it; each hydration makes a new projection store (disposing the old
    // one) seeded with the initial state carrying the project id.
    int beginSessionGeneration();
    void markDisposed();
    // What the controller's provider does when it lets the controller go: marks it disposed, clears both lease
    // registries and disposes the projection store. Later commits answer disposed.
    void teardown();
    WorkbenchProjectionStore* resetProjectionStore();
    WorkbenchProjectionStore* projectionStore() const;
    void bumpProjectEpoch();
    std::optional<qint64> projectVersion() const { return m_projectVersion; }
    void setProjectVersion(std::optional<qint64> version) { m_projectVersion = version; }

    // The current state with the running tasks laid over it.
    WorkbenchState state() const;
    // The last state published, without task markers.
    const std::optional<WorkbenchState>& storedState() const { return m_storedState; }
    // The project id and current script copy of the current state (the overlay changes neither).
    std::optional<qint64> stateProjectId() const;
    std::optional<qint64> stateScriptCopyId() const;
    std::optional<SessionIdentity> currentIdentity() const;
    QList<WorkbenchAiTaskRecord> tasksOfProject(std::optional<qint64> projectId) const;

    // Merges pending generated assets, strips the task markers, stores, updates the store, replaces the published
    // projection (also when nothing changed). Throws StateError before hydration made a store (the state is
    // stored by then).
    void publish(const WorkbenchState& state);
    // A projection of a state without publishing it.
    WorkbenchProjectionPtr projectionFor(qint64 projectId, const WorkbenchState& state,
                                         std::optional<WorkbenchPreviewState> previewState = std::nullopt) const;
    // The published projection, or a projection of the current state when none was published yet.
    WorkbenchProjectionPtr currentProjection() const;
    WorkbenchProjectionPtr publishedProjection() const { return m_published; }
    // The preview publisher: the current projection with its preview state replaced, stored as it is.
    void publishPreviewState(const WorkbenchPreviewState& previewState);
    // Hydration's derived state, stored before its step resources load (they read it) and published only at the
    // end: neither the store nor the published projection changes.
    void setStoredState(WorkbenchState state) { m_storedState = std::move(state); }
    // Abandons the project: empties the storyboard drafts, makes a running creation unadoptable, forgets the
    // project version.
    void dropProject();
    // Records an asset whose new image must be merged into the state at a later publish.
    void rememberGeneratedAsset(const WorkbenchV2Asset& asset, qint64 projectId);
    qsizetype pendingGeneratedAssetCount() const { return qsizetype(m_pendingGeneratedAssets.size()); }
    // A personal library asset was deleted: storyboard drafts lose their mentions of it.
    void reactToDeletedLibraryAsset(qint64 assetId);

    // Tickets and operations.
    WorkbenchStateTicket issueTicket();
    WorkbenchCommitStatus isTicketCurrent(const WorkbenchStateTicket& ticket) const;
    WorkbenchCommitStatus isContextCurrent(const WorkbenchOperationContext& context) const;
    // Returns the current revision, then adds 1.
    int bumpRevision();
    WorkbenchOperation beginOperation(WorkbenchFollowUp followUp = {});
    std::optional<WorkbenchOperation> operationForTicket(const WorkbenchStateTicket& ticket,
                                                         std::optional<qint64> projectId, int projectEpoch,
                                                         WorkbenchFollowUp followUp = {});
    WorkbenchOperation operationForTicketUnchecked(const WorkbenchStateTicket& ticket, WorkbenchFollowUp followUp = {});
    WorkbenchOperation beginKeyedOperation(std::optional<qint64> projectId, int projectEpoch,
                                           WorkbenchFollowUp followUp = {});
    WorkbenchOperation chainedOperation(const ScheduledOperationHolder& run, std::optional<qint64> projectId,
                                        int projectEpoch);
    WorkbenchOperation operationForLease(const WorkbenchOperationLeaseRef& lease);
    WorkbenchCommitStatus checkLease(const WorkbenchOperationLeaseRef& lease) const;
    WorkbenchCommitStatus leaseStatus(const WorkbenchOperationLeaseRef& lease) const;
    bool isCurrentProject(std::optional<qint64> projectId, int projectEpoch) const;

    WorkbenchOperationRegistry& operationRegistry() { return m_operationRegistry; }
    const std::shared_ptr<ScheduledTaskLeaseRegistry>& taskLeaseRegistry() const { return m_taskLeaseRegistry; }

    // A request counter apart from revision and ticket sequence.
    int nextRequestNumber() { return ++m_requestCounter; }
    bool isLatestRequest(int requestNumber) const { return !m_disposed && requestNumber == m_requestCounter; }
    // The single-flight project creation's request number; dropProject raises it.
    int createRequestNumber() const { return m_createRequestNumber; }
    // The idempotency key of this controller's project creation: made (by `makeKey`) for the first try and given to
    // every retry until one succeeds, so a retry after a lost reply finds the project the service made instead of
    // making a second one. dropProject forgets it.
    QString projectCreateKey(const std::function<QString()>& makeKey);
    // A creation under `key` succeeded: the next creation takes a new key.
    void forgetProjectCreateKey(const QString& key);
    void markScriptTaskProject(const WorkbenchAiTaskRecord& record) { m_scriptTaskProjects.insert(record.projectId); }
    const QSet<qint64>& scriptTaskProjects() const { return m_scriptTaskProjects; }

    // Members built on first read, once each, from the scope and the controller; a member's own members are built
    // before it. A disposed controller still hands them out (their operations answer disposed). The step members
    // come from the scope's WorkbenchStepMemberFactory; without one their readers throw StateError.
    const WorkbenchControllerDependencies& dependencies();
    const std::shared_ptr<WorkbenchCommitter>& committer() { return ownCommitter(); }
    std::shared_ptr<WorkbenchProjectCommands> projectCommands();
    std::shared_ptr<WorkbenchScriptStepMember> scriptStep();
    std::shared_ptr<WorkbenchProjectContextEditor> contextEditor();
    std::shared_ptr<WorkbenchQuoteRunner> quoteRunner();
    std::shared_ptr<WorkbenchTitleAutosave> titleAutosave();
    std::shared_ptr<WorkbenchExportMember> exportController();
    std::shared_ptr<WorkbenchCommandExecutor> commandExecutor();
    std::shared_ptr<WorkbenchStoryboardMember> storyboardController();
    std::shared_ptr<WorkbenchPreviewCommandsMember> previewCommands();
    std::shared_ptr<WorkbenchStoryboardProjectionMember> storyboardProjection();
    std::shared_ptr<WorkbenchAssetWorkspaceMember> assetWorkspace();
    std::shared_ptr<WorkbenchStyleMember> styleController();
    std::shared_ptr<WorkbenchStepPorts> stepPorts();
    std::shared_ptr<WorkbenchStepNavigator> stepNavigator();
    std::shared_ptr<WorkbenchScriptFileMember> scriptFileController();
    // Made on first call, not through the lazy members; stopped by the teardown.
    std::shared_ptr<WorkbenchScriptRegenerationMember> regenerationController();
    // The members' names in the order they were built (diagnostics).
    const QStringList& builtMembers() const { return m_builtMembers; }

    // The state's project id when it has one, else the id of the project it creates (the title given, else the
    // state's); none when creation or its commit failed or the controller went meanwhile.
    static QCoro::Task<std::optional<qint64>> createProjectWithTitle(QPointer<WorkbenchController> controller,
                                                                     WorkbenchProjectCreateSource source,
                                                                     std::optional<QString> title);
    // The preview commands' episode selection.
    QCoro::Task<WorkbenchCommandResult<>> loadPreview(qint64 episodeId);
    // An export ended stale or cancelled, or its task settled: for the current identity, session generation and
    // project only, the export's busy marker ends, exporting is cleared when no video export of the project is
    // queued or running any more, and exportCompleted becomes false.
    void onExportSettled(const std::optional<SessionIdentity>& identity, qint64 projectId, int sessionGeneration);
    // For the state's project only: busy becomes none when it is `busy`, exporting is cleared when asked, and
    // exportCompleted takes the value given; publishes once, and only when a field changed.
    void endBlockingTask(WorkbenchBusy busy, qint64 projectId, bool clearExporting = false,
                         std::optional<bool> exportCompleted = std::nullopt);

signals:
    // The published projection was replaced (every publish); previous is null before the first.
    void projectionPublished(mz::WorkbenchProjectionPtr previous, mz::WorkbenchProjectionPtr current);
    // A hydration replaced the projection store.
    void projectionStoreChanged();

private:
    struct PendingGeneratedAsset {
        qint64 projectId;
        qint64 scriptCopyId;
        QString assetId;
        WorkbenchV2Asset asset;
    };

    const WorkbenchState& baseState() const;
    WorkbenchState mergePendingGeneratedAssets(const WorkbenchState& state);
    WorkbenchProjectionPtr projectionOfOverlaid(qint64 projectId, WorkbenchState overlaid,
                                                std::optional<WorkbenchPreviewState> previewState) const;
    void replacePublished(WorkbenchProjectionPtr projection);
    WorkbenchProjectionStore& requireStore() const;
    WorkbenchOperationContext contextNow() const;
    const std::shared_ptr<WorkbenchCommitter>& ownCommitter();
    Scope& requireScope() const;
    WorkbenchStepMemberFactory& requireFactory(const char* member) const;
    void recordBuilt(const char* member) { m_builtMembers << QString::fromLatin1(member); }

    qint64 m_projectIdArgument;
    WorkbenchControllerServices m_services;
    WorkbenchState m_initialState;
    int m_sessionGeneration = 0;
    int m_revision = 0;
    int m_ticketSequence = 0;
    int m_requestCounter = 0;
    int m_projectEpoch = 0;
    int m_createRequestNumber = 0;
    std::optional<QString> m_projectCreateKey;
    bool m_disposed = false;
    std::optional<WorkbenchState> m_storedState;
    std::optional<qint64> m_projectVersion;
    QPointer<WorkbenchProjectionStore> m_projectionStore;
    WorkbenchProjectionPtr m_published;
    WorkbenchOperationRegistry m_operationRegistry;
    std::shared_ptr<ScheduledTaskLeaseRegistry> m_taskLeaseRegistry;
    std::shared_ptr<WorkbenchCommitter> m_committer;
    QSet<qint64> m_scriptTaskProjects;
    std::vector<PendingGeneratedAsset> m_pendingGeneratedAssets;

    QStringList m_builtMembers;
    std::unique_ptr<WorkbenchControllerDependencies> m_dependencies;
    std::shared_ptr<WorkbenchProjectCommands> m_projectCommands;
    std::shared_ptr<WorkbenchScriptStepMember> m_scriptStep;
    std::shared_ptr<WorkbenchProjectContextEditor> m_contextEditor;
    std::shared_ptr<WorkbenchQuoteRunner> m_quoteRunner;
    std::shared_ptr<WorkbenchTitleAutosave> m_titleAutosave;
    std::shared_ptr<WorkbenchExportMember> m_exportController;
    std::shared_ptr<WorkbenchCommandExecutor> m_commandExecutor;
    std::shared_ptr<WorkbenchStoryboardMember> m_storyboardController;
    std::shared_ptr<WorkbenchPreviewCommandsMember> m_previewCommands;
    std::shared_ptr<WorkbenchStoryboardProjectionMember> m_storyboardProjection;
    std::shared_ptr<WorkbenchAssetWorkspaceMember> m_assetWorkspace;
    std::shared_ptr<WorkbenchStyleMember> m_styleController;
    std::shared_ptr<WorkbenchStepPorts> m_stepPorts;
    std::shared_ptr<WorkbenchStepNavigator> m_stepNavigator;
    std::shared_ptr<WorkbenchScriptFileMember> m_scriptFileController;
    std::shared_ptr<WorkbenchScriptRegenerationMember> m_regenerationController;
};

} // namespace mz

Q_DECLARE_METATYPE(mz::WorkbenchProjectionPtr)
