// Operations, tickets and leases: which results still commit once the controller has moved on.
#include "WorkbenchTestController.h"
#include "features/workbench/core/commit/ScheduledOperationHolder.h"
#include "features/workbench/core/commit/ScheduledTaskLeaseRegistry.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace mz;
using namespace mz::test;

namespace {

// The order is shared by the names in committerName(), by the columns of Row::expected and by the
// cast from the loop index in committerStatus_data(). A new or moved entry has to be changed in
// all of them.
enum class Committer { own, keyed, lease, olderTicket, newerTicket };

const char* committerName(Committer committer) {
    static const char* const names[] = {"own", "keyed", "lease", "ticket older than the state", "newest ticket"};
    return names[static_cast<int>(committer)];
}

// What happens between the start of the work and its commit.
enum class Change {
    nothing,
    ticketIssued,
    revisionBumped,
    hydrated,
    projectChanged,
    epochBumped,
    copyChanged,
    identityChanged,
    signedOut,
    disposed,
    disposedAndIdentityChanged,
    leaseSuperseded,
    leaseReleased,
};

// One change with the status that each committer must then get. The array follows the order of
// Committer, so expected[2] is the status for a lease.
struct Row {
    const char* change;
    Change kind;
    // own, keyed, lease, olderTicket, newerTicket
    std::array<WorkbenchCommandStatus, 5> expected;
};

// One letter for each status, so that a table row reads as five columns. C appears only in the two
// rows where the controller is disposed.
constexpr auto A = WorkbenchCommandStatus::applied;
constexpr auto S = WorkbenchCommandStatus::stale;
constexpr auto C = WorkbenchCommandStatus::cancelled;

// Own and newest-ticket operations go stale with any newer ticket or revision, while keyed and
// lease operations outlive both. A change of hydration, project, epoch, copy or identity ends them
// all. The older ticket is outdated before the change happens, so it never gets A. In the row with
// disposal and another identity the lease alone gets S: for a lease the identity outweighs the
// disposal.
const std::vector<Row>& rows() {
    static const std::vector<Row> table{
        {"nothing", Change::nothing, {A, A, A, S, A}},
        {"a ticket issued", Change::ticketIssued, {S, A, A, S, S}},
        {"the revision bumped", Change::revisionBumped, {S, A, A, S, S}},
        {"a new hydration", Change::hydrated, {S, S, S, S, S}},
        {"another project", Change::projectChanged, {S, S, S, S, S}},
        {"a new project epoch", Change::epochBumped, {S, S, S, S, S}},
        {"another script copy", Change::copyChanged, {S, S, S, S, S}},
        {"another identity", Change::identityChanged, {S, S, S, S, S}},
        {"signed out", Change::signedOut, {S, S, S, S, S}},
        {"disposed", Change::disposed, {C, C, C, C, C}},
        {"disposed with another identity", Change::disposedAndIdentityChanged, {C, C, S, C, C}},
        {"a newer lease for the key", Change::leaseSuperseded, {A, A, S, S, A}},
        {"the lease released", Change::leaseReleased, {A, A, S, S, A}},
    };
    return table;
}

// Built from the controller's current project and epoch. Two calls with no change in between give
// equal keys, which is how a second lease comes to supersede the first.
WorkbenchOperationKey workbenchOperationTitleKey(WorkbenchController& c) {
    return {c.stateProjectId(), c.projectEpoch(), WorkbenchOperationKey::projectTitleResource(),
            WorkbenchOperationKind::projectTitle, 0};
}

// The mutation leaves a visible mark, so a test can tell whether the commit reached the state.
WorkbenchState withNotice(const WorkbenchState& state) {
    return state.copyWith({.notice = QStringLiteral("committed")});
}

} // namespace

// Both enums are used as test columns and have to be known to the meta-type system. The macro
// belongs outside the unnamed namespace.
Q_DECLARE_METATYPE(Committer)
Q_DECLARE_METATYPE(Change)

class WorkbenchOperationTest : public QObject {
    Q_OBJECT

private slots:
    void committerStatus_data() {
        QTest::addColumn<Committer>("committer");
        QTest::addColumn<Change>("change");
        QTest::addColumn<WorkbenchCommandStatus>("expected");
        // Thirteen changes for five committers make 65 cases, each named after both, such as
        // "lease: the lease released".
        for (const Row& row : rows())
            for (int i = 0; i < 5; ++i) {
                const auto committer = static_cast<Committer>(i);
                QTest::addRow("%s: %s", committerName(committer), row.change)
                    << committer << row.kind << row.expected[size_t(i)];
            }
    }

    // Runs one case in a fixed order: publish a state, start the work, apply the change, then
    // commit. The operation must exist before the change, otherwise it would take the changed
    // values as its own.
    void committerStatus() {
        QFETCH(Committer, committer);
        QFETCH(Change, change);
        QFETCH(WorkbenchCommandStatus, expected);
        ControllerHarness h;
        WorkbenchController& c = h.c();
        c.publish(projectState(7, 5));

        // Issued for every committer, not just the lease one. The two lease changes can then be
        // applied in all cases and show that own, keyed and newest-ticket operations do not depend
        // on it.
        const WorkbenchOperationLeaseRef lease =
            c.operationRegistry().issue(workbenchOperationTitleKey(c), c.sessionGeneration());
        std::optional<WorkbenchOperation> operation;
        switch (committer) {
        case Committer::own:
            operation = c.beginOperation();
            break;
        case Committer::keyed:
            // Tied to the project and its epoch and not to the newest ticket, which is why a new
            // ticket or revision does not end it.
            operation = c.beginKeyedOperation(7, c.projectEpoch());
            break;
        case Committer::lease:
            operation = c.operationForLease(lease);
            break;
        case Committer::olderTicket: {
            const WorkbenchStateTicket older = c.issueTicket();
            // The second ticket outdates the first before any change is applied.
            c.issueTicket();
            // The unchecked variant is needed here: operationForTicket() would refuse the outdated
            // ticket and leave no operation to commit.
            operation = c.operationForTicketUnchecked(older);
            break;
        }
        case Committer::newerTicket:
            // The ticket issued here is discarded, so the operation holds the second one, the
            // newest at that moment.
            c.issueTicket();
            operation = c.operationForTicketUnchecked(c.issueTicket());
            break;
        }

        switch (change) {
        case Change::nothing:
            break;
        case Change::ticketIssued:
            c.issueTicket();
            break;
        case Change::revisionBumped:
            c.bumpRevision();
            break;
        case Change::hydrated:
            c.beginSessionGeneration();
            break;
        case Change::projectChanged:
            // Only the project differs, 8 instead of 7; the copy stays 5.
            c.publish(projectState(8, 5));
            break;
        case Change::epochBumped:
            c.bumpProjectEpoch();
            break;
        case Change::copyChanged:
            // The reverse case: project 7 stays and copy 6 replaces 5.
            c.publish(projectState(7, 6));
            break;
        case Change::identityChanged:
            // Changes the identity on the harness alone. The operation took its identity when it
            // began and is measured against the current one at commit.
            h.identity = SessionIdentity{QStringLiteral("u1"), 2};
            break;
        case Change::signedOut:
            h.identity.reset();
            break;
        case Change::disposed:
            c.markDisposed();
            break;
        case Change::disposedAndIdentityChanged:
            c.markDisposed();
            // Both reasons to refuse hold at once, so the expected status shows which of them a
            // committer puts first.
            h.identity = SessionIdentity{QStringLiteral("u2"), 1};
            break;
        case Change::leaseSuperseded:
            // issue() takes over a key that is already held, unlike tryIssue(), so the lease from
            // above is no longer current.
            c.operationRegistry().issue(workbenchOperationTitleKey(c), c.sessionGeneration());
            break;
        case Change::leaseReleased:
            // Checked because a release that failed would leave the lease current and the case
            // would no longer test its change.
            QVERIFY(c.operationRegistry().release(lease));
            break;
        }

        // Copied after the change, since some changes publish a state themselves. Only the commit
        // may account for a difference from here on.
        const WorkbenchState before = *c.storedState();
        const WorkbenchCommandResult<> result = operation->commitResult(&withNotice);
        QCOMPARE(result.status, expected);
        if (expected == WorkbenchCommandStatus::applied) {
            QCOMPARE(c.state().notice, QStringLiteral("committed"));
            QVERIFY(!result.reason);
        } else {
            QCOMPARE(*c.storedState(), before); // nothing committed
            // A cancelled result carries a reason, a stale one has none, and neither carries a
            // message.
            QCOMPARE(result.reason, expected == C ? std::optional(WorkbenchCommandReason::cancelled) : std::nullopt);
            QVERIFY(!result.message);
        }
    }

    void operationForTicketRefusesAnOutdatedTicket() {
        ControllerHarness h;
        WorkbenchController& c = h.c();
        c.publish(projectState(7, 5));
        const WorkbenchStateTicket first = c.issueTicket();
        // The checked variant wants three things at once: the newest ticket, the current project
        // and the current epoch. The lines below break one of them at a time.
        QVERIFY(c.operationForTicket(first, 7, c.projectEpoch()).has_value());
        QVERIFY(!c.operationForTicket(first, 8, c.projectEpoch()));
        QVERIFY(!c.operationForTicket(first, 7, c.projectEpoch() + 1));
        const WorkbenchStateTicket second = c.issueTicket();
        // Project and epoch match again here, so the newer ticket alone causes the refusal.
        QVERIFY(!c.operationForTicket(first, 7, c.projectEpoch()));
        QCOMPARE(c.isTicketCurrent(first), WorkbenchCommitStatus::stale);
        QCOMPARE(c.isTicketCurrent(second), WorkbenchCommitStatus::applied);
        // Sequences count up by one for each ticket issued on the controller, so the second ticket
        // has 2.
        QCOMPARE(second.sequence, 2);
        c.markDisposed();
        // Disposal takes precedence even over the newest ticket, which was still applied a moment
        // ago.
        QCOMPARE(c.isTicketCurrent(second), WorkbenchCommitStatus::disposed);
    }

    // copyWith replaces only what it is given; the identity and the script copy always stay.
    void contextCopyWith_data() {
        QTest::addColumn<QString>("changed");
        QTest::newRow("nothing") << QString();
        QTest::newRow("projectId") << QStringLiteral("projectId");
        QTest::newRow("projectEpoch") << QStringLiteral("projectEpoch");
        QTest::newRow("sessionGeneration") << QStringLiteral("sessionGeneration");
        QTest::newRow("revision") << QStringLiteral("revision");
        QTest::newRow("leasedTaskId") << QStringLiteral("leasedTaskId");
        QTest::newRow("taskLeaseKey") << QStringLiteral("taskLeaseKey");
        QTest::newRow("taskLeaseSequence") << QStringLiteral("taskLeaseSequence");
    }
    void contextCopyWith() {
        QFETCH(QString, changed);
        // Every field is filled, and the project, copy, epoch, generation, revision and lease
        // sequence all have different numbers, so a value copied into the wrong field would show.
        WorkbenchOperationContext base;
        base.identity = SessionIdentity{QStringLiteral("u1"), 2};
        base.projectId = 7;
        base.scriptCopyId = 5;
        base.projectEpoch = 1;
        base.sessionGeneration = 2;
        base.revision = 3;
        base.leasedTaskId = QStringLiteral("t1");
        base.taskLeaseKey = QStringLiteral("owner-global");
        base.taskLeaseSequence = 4;
        WorkbenchOperationContextChanges changes;
        // Starts as a copy of the base. The chained assignments below put the same new value into
        // the changes and into the expectation, so one field differs in both. The row "nothing"
        // matches no branch and expects an exact copy.
        WorkbenchOperationContext expected = base;
        if (changed == QLatin1String("projectId"))
            changes.projectId = expected.projectId = 8;
        else if (changed == QLatin1String("projectEpoch"))
            changes.projectEpoch = expected.projectEpoch = 9;
        else if (changed == QLatin1String("sessionGeneration"))
            changes.sessionGeneration = expected.sessionGeneration = 10;
        else if (changed == QLatin1String("revision"))
            changes.revision = expected.revision = 11;
        else if (changed == QLatin1String("leasedTaskId"))
            changes.leasedTaskId = expected.leasedTaskId = QStringLiteral("t2");
        else if (changed == QLatin1String("taskLeaseKey"))
            changes.taskLeaseKey = expected.taskLeaseKey = QStringLiteral("storyboard:7:episode:1");
        else if (changed == QLatin1String("taskLeaseSequence"))
            changes.taskLeaseSequence = expected.taskLeaseSequence = 12;
        QCOMPARE(base.copyWith(changes), expected);
    }

    void bumpRevisionReturnsTheOldRevision() {
        ControllerHarness h;
        // The answer is the revision before the bump, 0, while the controller already stands at 1.
        QCOMPARE(h.c().bumpRevision(), 0);
        QCOMPARE(h.c().revision(), 1);
    }

    void mutationThatThrowsPublishesNothing() {
        ControllerHarness h;
        h.c().publish(projectState());
        const WorkbenchProjectionPtr before = h.c().publishedProjection();
        const WorkbenchOperation operation = h.c().beginOperation();
        // The exception passes through commit() to the caller. The lambda states its return type
        // because a body that only throws would otherwise be deduced as void.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, operation.commit([](const WorkbenchState&) -> WorkbenchState {
            throw std::runtime_error("mutation failed");
        }));
        // Compared as pointers, so publishing an equal state again would count as a failure too.
        QCOMPARE(h.c().publishedProjection(), before);
    }

    void destroyedControllerAnswersDisposed() {
        // Held by pointer so that the controller can be destroyed while the operations made from
        // it live on.
        auto h = std::make_unique<ControllerHarness>();
        h->c().publish(projectState());
        const WorkbenchOperation own = h->c().beginOperation();
        const WorkbenchOperation lease = h->c().operationForLease(
            h->c().operationRegistry().issue(workbenchOperationTitleKey(h->c()), h->c().sessionGeneration()));
        h.reset();
        // An operation outliving its controller answers as if that had been disposed, and its
        // commit comes back as cancelled.
        QCOMPARE(own.status(), WorkbenchCommitStatus::disposed);
        QCOMPARE(lease.commitResult(&withNotice).status, WorkbenchCommandStatus::cancelled);
        // With no controller left to ask, the state read through the operation is the initial one.
        QCOMPARE(own.state(), WorkbenchState::initial());
    }

    void operationLeases() {
        WorkbenchOperationRegistry registry;
        const WorkbenchOperationKey key{7, 0, QStringLiteral("a1"), WorkbenchOperationKind::assetImage, 0};
        // The second argument is the session generation, the same value that other tests take from
        // the controller.
        const WorkbenchOperationLeaseRef first = registry.tryIssue(key, 1);
        QVERIFY(first);
        QVERIFY(!registry.tryIssue(key, 1)); // a second issue on a held key is refused
        QVERIFY(registry.isCurrent(first));

        // Rekey moves the lease to the new project's key, keeping generation and sequence.
        const WorkbenchOperationLeaseRef moved = registry.rekey(first, 8, 1);
        QVERIFY(moved);
        QCOMPARE(moved->key.projectId, std::optional<qint64>(8));
        QCOMPARE(moved->key.projectEpoch, 1);
        QCOMPARE(moved->key.resource, key.resource);
        QCOMPARE(moved->sequence, first->sequence);
        // The old reference still names the old key and does not follow the move; from here on the
        // moved one has to be used.
        QVERIFY(!registry.isCurrent(first));
        QVERIFY(registry.isCurrent(moved));
        // This also gives the old key a new holder, so the rekey below is tried by a lease that
        // has been replaced.
        QVERIFY(registry.tryIssue(key, 1));    // the old key is free again
        QVERIFY(!registry.rekey(first, 9, 1)); // a lease that is no longer current does not move

        // Release frees it once.
        QVERIFY(registry.release(moved));
        // A second release of the same lease is answered with false and changes nothing.
        QVERIFY(!registry.release(moved));
        QVERIFY(registry.tryIssue(moved->key, 1));
    }

    void rekeyOntoAHeldKeyIsRefused() {
        WorkbenchOperationRegistry registry;
        const WorkbenchOperationKey draftKey{std::nullopt, 0, WorkbenchOperationKey::projectTitleResource(),
                                             WorkbenchOperationKind::projectTitle, 0};
        // This is the key that a move of the draft lease to project 8 and epoch 1 would produce,
        // and it is held by another lease below.
        WorkbenchOperationKey projectKey = draftKey;
        projectKey.projectId = 8;
        projectKey.projectEpoch = 1;
        const WorkbenchOperationLeaseRef draft = registry.issue(draftKey, 0);
        const WorkbenchOperationLeaseRef held = registry.issue(projectKey, 0);
        QVERIFY(!registry.rekey(draft, 8, 1));
        // The refused move changes neither side: the draft keeps its lease and the holder of the
        // target key keeps its own.
        QVERIFY(registry.isCurrent(draft));
        QVERIFY(registry.isCurrent(held));
    }

    void equalKeysSupersedeEachOther() {
        ControllerHarness h;
        WorkbenchController& c = h.c();
        c.publish(projectState());
        const WorkbenchOperationLeaseRef first =
            c.operationRegistry().issue(workbenchOperationTitleKey(c), c.sessionGeneration());
        const WorkbenchOperationLeaseRef second =
            c.operationRegistry().issue(workbenchOperationTitleKey(c), c.sessionGeneration());
        // The keys are equal but the leases are not, so a holder can tell its own lease from the
        // one that replaced it.
        QCOMPARE(*first == *second, false);
        QCOMPARE(c.checkLease(first), WorkbenchCommitStatus::stale);
        QCOMPARE(c.leaseStatus(second), WorkbenchCommitStatus::applied);
        // A superseded holder cannot release the key. Otherwise work that ends late would free the
        // lease of its successor.
        QVERIFY(!c.operationRegistry().release(first));
        QVERIFY(c.operationRegistry().isCurrent(second));
    }

    void taskLeases() {
        ScheduledTaskLeaseRegistry registry;
        WorkbenchAiTaskRecord record = taskRecord(WorkbenchAiTaskType::assetImageGeneration,
                                                  WorkbenchAiTaskStatus::running, 7, 5, QStringLiteral("a1"));
        record.targetType = WorkbenchAiTaskTargetType::asset;
        // The key joins project, script copy, task type, target type and target id. The task's own
        // id is not part of it, so another run on the same target gets the same key.
        QCOMPARE(record.identityKey(), QStringLiteral("7:copy:5:assetImageGeneration:asset:a1"));
        const ScheduledTaskLease first = registry.take(record);
        QVERIFY(registry.isCurrent(first.sequence, record.id, first.identityKey));
        // Takes the same key for a different task, which replaces the first lease without a
        // release.
        const ScheduledTaskLease second = registry.take(record.identityKey(), QStringLiteral("ai-task-99"));
        QVERIFY(!registry.isCurrent(first.sequence, record.id, first.identityKey));
        // The late release of the replaced run fails, so the second lease is still there for the
        // next line to release.
        QVERIFY(!registry.release(first.sequence, record.id, first.identityKey));
        QVERIFY(registry.release(second.sequence, second.taskId, second.identityKey));
        QVERIFY(!registry.release(second.sequence, second.taskId, second.identityKey));
    }

    void operationHoldingATaskLease() {
        ControllerHarness h;
        WorkbenchController& c = h.c();
        c.publish(projectState());
        const WorkbenchAiTaskRecord record = taskRecord(WorkbenchAiTaskType::storyboardRegeneration,
                                                        WorkbenchAiTaskStatus::running, 7, 5, QStringLiteral("12"));
        const ScheduledTaskLease lease = c.taskLeaseRegistry()->take(record);
        WorkbenchOperationContext context = c.beginOperation().context();
        // The three fields describe one lease: which task, under which key, with which sequence.
        // An operation carrying them is current only while the registry agrees.
        context.leasedTaskId = record.id;
        context.taskLeaseKey = lease.identityKey;
        context.taskLeaseSequence = lease.sequence;
        const WorkbenchOperation held = c.beginOperation().withContext(context);
        QCOMPARE(held.status(), WorkbenchCommitStatus::applied);

        WorkbenchOperationContext incomplete = context;
        // A lease described only in part counts as stale; it is not treated as an operation
        // without a lease.
        incomplete.taskLeaseSequence.reset();
        QCOMPARE(held.withContext(incomplete).status(), WorkbenchCommitStatus::stale);

        // A newer run on the same identity key makes the older run's operation stale.
        c.taskLeaseRegistry()->take(record.identityKey(), QStringLiteral("ai-task-newer"));
        QCOMPARE(held.status(), WorkbenchCommitStatus::stale);
    }

    void chainFromContinuesTheRunUnderAnotherOperation() {
        ControllerHarness h;
        WorkbenchController& c = h.c();
        c.publish(projectState());
        WorkbenchOperationContext context = c.beginOperation().context();
        // These lease values are made up and never taken from the registry. The test looks at how
        // contexts are handed on and not at the operation's status.
        context.leasedTaskId = QStringLiteral("ai-task-1");
        context.taskLeaseKey = QStringLiteral("key");
        context.taskLeaseSequence = 1;
        ScheduledOperationHolder holder(c.beginOperation().withContext(context));
        bool followedUp = false;
        // Differs from the holder's operation in its epoch, 3, and in having a follow-up, so the
        // checks can tell what the chained operation takes from which side.
        const WorkbenchOperation keyed = c.beginKeyedOperation(7, 3, [&]() -> QCoro::Task<> {
            followedUp = true;
            co_return;
        });

        const WorkbenchOperation chained = WorkbenchOperation::chainFrom(holder, keyed);
        // Expected is the holder's context with the epoch of the keyed operation: the three lease
        // fields stay, the epoch becomes 3.
        WorkbenchOperationContext expected = context;
        expected.projectEpoch = 3;
        QCOMPARE(chained.context(), expected);
        // The holder is updated as well, so whoever reads the operation from it later gets the
        // chained one.
        QCOMPARE(holder.operation().context(), expected);
        QCOMPARE(chained.committer(), keyed.committer());
        QCOMPARE(chained.taskLeaseRegistry(), c.taskLeaseRegistry());
        // The follow-up of the keyed operation came along and runs only when asked for.
        await(chained.runFollowUp());
        QVERIFY(followedUp);

        // Does the same through the controller. It chains onto the already chained operation, so
        // only the epoch changes again, from 3 to 4, and the lease fields survive both steps.
        const WorkbenchOperation fromController = c.chainedOperation(holder, 7, 4);
        expected.projectEpoch = 4;
        QCOMPARE(fromController.context(), expected);
        QVERIFY(await(WorkbenchOperation::projectId(std::make_shared<ScheduledOperationHolder>(fromController))) ==
                std::optional<qint64>(7));
    }

    void commitStatusToResultTable() {
        // Applied converts to no result at all, so a caller can return early whenever there is one
        // and carry on otherwise.
        QVERIFY(!commitStatusToResult(WorkbenchCommitStatus::applied));
        QCOMPARE(commitStatusToResult(WorkbenchCommitStatus::stale)->status, WorkbenchCommandStatus::stale);
        QVERIFY(!commitStatusToResult(WorkbenchCommitStatus::stale)->reason);
        // Disposed is reported to callers as cancelled, with a reason, whereas stale keeps its
        // name and gives none.
        QCOMPARE(commitStatusToResult(WorkbenchCommitStatus::disposed)->status, WorkbenchCommandStatus::cancelled);
        QCOMPARE(commitStatusToResult(WorkbenchCommitStatus::disposed)->reason,
                 std::optional(WorkbenchCommandReason::cancelled));
    }
};

MZ_TEST(WorkbenchOperationTest)
#include "WorkbenchOperationTest.moc"
