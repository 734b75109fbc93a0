/*
 * Runs a small asset coroutine through four AssetWorkspaceCommands runners and checks which
 * command result each outcome turns into. A data row names the runner, the committer's status at
 * the start and the kind of body; the test then builds an operation over a fake committer, fits
 * the body to the runner, awaits it and compares the result. Test, operation and body share that
 * committer: its status tells whether the work is still current, its state records what was
 * published, and a body may change the status halfway. A second table checks the two plain
 * functions that convert one finished result into another.
 */
#include "support/TestSupport.h"

#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "features/workbench/assets/controller/AssetWorkspaceCommands.h"
#include "features/workbench/core/commit/WorkbenchCommitter.h"
#include "features/workbench/core/project/WorkbenchCommandQueueErrors.h"

using namespace mz;

namespace {

// A committer whose status the test sets; it applies commits only while applied.
class RunnersTestCommitter final : public WorkbenchCommitter {
public:
    RunnersTestCommitter() : WorkbenchCommitter(nullptr) {}
    WorkbenchState state() const override { return current; }
    // The context is ignored, so the outcome of a commit depends on status_ alone and not on the
    // project the operation names.
    WorkbenchCommitStatus commit(const WorkbenchOperationContext&, const WorkbenchMutation& mutation) override {
        // With another status the mutation is dropped and current keeps its empty notice, which is
        // what the last check of runners() relies on.
        if (status_ == WorkbenchCommitStatus::applied)
            current = mutation(current);
        return status_;
    }
    // Answers from the same field as commit, so one assignment makes the operation look stale or
    // disposed to a status query and to a publish alike.
    WorkbenchCommitStatus status(const WorkbenchOperationContext&) const override { return status_; }

    // Public because both the test and the running body assign it, the body through a raw pointer.
    WorkbenchCommitStatus status_ = WorkbenchCommitStatus::applied;
    WorkbenchState current;
};

// What the body does: return nothing or an asset, with or without a publish, or end by an error (also after its
// operation went stale, or with a publish the committer refused).
enum class RunnersTestBody {
    none,
    value,
    publishValue,
    superseded,
    appFailure,
    other,
    otherAfterStale,
    refusedPublish
};

// The arguments are copied into the coroutine's frame, but committer and ran point at locals of
// runners(), which must outlive the task. Nothing is awaited in here, so once started the body
// runs to its end in one go. An exception thrown here is stored in the task and comes out where
// the task is awaited.
QCoro::Task<std::optional<WorkbenchV2Asset>> runnersTestBody(RunnersTestBody kind, RunnersTestCommitter* committer,
                                                             AssetCommandContextPtr c, bool* ran) {
    *ran = true;
    WorkbenchV2Asset asset;
    asset.id = QStringLiteral("5");
    // Publishing is observed through this notice: it is non-empty in the committer's state only if
    // the mutation was really applied.
    const WorkbenchMutation change = [](const WorkbenchState& state) {
        WorkbenchState next = state;
        next.notice = QStringLiteral("done");
        return next;
    };
    switch (kind) {
    case RunnersTestBody::none:
        co_return std::nullopt;
    case RunnersTestBody::value:
        co_return asset;
    case RunnersTestBody::publishValue:
        c->publish(change);
        co_return asset;
    case RunnersTestBody::superseded:
        throw WorkbenchCommandSuperseded();
    case RunnersTestBody::appFailure:
        throw ValidationFailure(QStringLiteral("名称无效"));
    case RunnersTestBody::other:
        throw StateError(QStringLiteral("broken"));
    // The status changes before the throw, so a runner that looks at the operation after the error
    // finds it stale. The matching row expects stale and not failed.
    case RunnersTestBody::otherAfterStale:
        committer->status_ = WorkbenchCommitStatus::stale;
        throw StateError(QStringLiteral("broken"));
    // The committer is disposed just for the publish and is put back to applied before the return.
    // If publish returns, the runner sees a current operation and an asset, so the expected
    // cancelled result has to come from the refused publish itself.
    case RunnersTestBody::refusedPublish:
        committer->status_ = WorkbenchCommitStatus::disposed;
        c->publish(change);
        committer->status_ = WorkbenchCommitStatus::applied;
        co_return asset;
    }
    // Each enumerator leaves the switch by itself. This return covers a value outside the enum,
    // since running off the end of a coroutine that has to return a value is undefined behaviour.
    co_return std::nullopt;
}

using RunnersTestResult = WorkbenchCommandResult<WorkbenchV2Asset>;

} // namespace

// Test columns carry their cells as meta types, so the types used in the tables are declared here.
// The macro specialises a Qt template and therefore has to stand outside any namespace.
Q_DECLARE_METATYPE(RunnersTestBody)
Q_DECLARE_METATYPE(WorkbenchCommitStatus)
Q_DECLARE_METATYPE(std::optional<WorkbenchCommandReason>)
Q_DECLARE_METATYPE(RunnersTestResult)

class AssetWorkspaceRunnersTest : public QObject {
    Q_OBJECT

private slots:
    // Each runner over one body: whether the body runs, and what the outcome maps to. "body" is runBody (applied
    // only with a publish), "command" and "creation" need an asset (reason unknown and validation), "read" takes
    // every value.
    void runners_data() {
        // Every row below streams its cells in exactly this order and with these types. "before"
        // is the committer's status when the runner starts, "ran" whether the body began, "throws"
        // whether the failure leaves the runner, and "value" whether the result holds an asset.
        QTest::addColumn<QString>("runner");
        QTest::addColumn<WorkbenchCommitStatus>("before");
        QTest::addColumn<RunnersTestBody>("body");
        QTest::addColumn<bool>("ran");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<WorkbenchCommandStatus>("status");
        QTest::addColumn<std::optional<WorkbenchCommandReason>>("reason");
        QTest::addColumn<bool>("value");
        using B = RunnersTestBody;
        using S = WorkbenchCommandStatus;
        using R = WorkbenchCommandReason;
        const auto applied = WorkbenchCommitStatus::applied;
        // A typed empty optional, because a bare std::nullopt would not have the type of the
        // "reason" column.
        const std::optional<R> none;
        const QStringList runners = {QStringLiteral("body"), QStringLiteral("command"), QStringLiteral("creation"),
                                     QStringLiteral("read")};
        for (const QString& runner : runners) {
            const QByteArray r = runner.toUtf8();
            // The reason expected when a failure brings none of its own. For example "other error"
            // gives failed with validation under "creation", and failed with unknown under the
            // other three.
            const R preset = runner == QLatin1String("creation") ? R::validation : R::unknown;
            const bool body = runner == QLatin1String("body");
            const bool read = runner == QLatin1String("read");
            // The body is one that would publish, so a runner that started it in spite of the
            // stale status would show up both in "ran" and in the notice.
            QTest::newRow(r + ": stale before") << runner << WorkbenchCommitStatus::stale << B::publishValue << false
                                                << false << S::stale << none << false;
            // Unlike a stale operation, which ends without a reason, a disposed one ends as
            // cancelled and carries the reason cancelled.
            QTest::newRow(r + ": disposed before")
                << runner << WorkbenchCommitStatus::disposed << B::publishValue << false << false << S::cancelled
                << std::optional(R::cancelled) << false;
            // The plain body drops the asset, so its result is applied without a value; the other
            // three hand the asset back.
            QTest::newRow(r + ": published")
                << runner << applied << B::publishValue << true << false << S::applied << none << !body;
            if (body) {
                // Without a publish the plain body did nothing that can be seen, so it counts as
                // blocked although it ended normally.
                QTest::newRow(r + ": nothing published") << runner << applied << B::value << true << false << S::blocked
                                                         << std::optional(R::unknown) << false;
            } else {
                QTest::newRow(r + ": value without publish")
                    << runner << applied << B::value << true << false << S::applied << none << true;
                // A missing asset is a failure for "command" and "creation", with their preset
                // reason, but a valid answer for "read", which stays applied with an empty value.
                QTest::newRow(r + ": no value")
                    << runner << applied << B::none << true << false << (read ? S::applied : S::failed)
                    << (read ? none : std::optional(preset)) << false;
            }
            QTest::newRow(r + ": replaced on the lane") << runner << applied << B::superseded << true << false
                                                        << S::cancelled << std::optional(R::cancelled) << false;
            // The status, reason and value cells are fillers here: runners() returns before it
            // compares them when "throws" is set.
            QTest::newRow(r + ": app failure passes")
                << runner << applied << B::appFailure << true << true << S::failed << none << false;
            QTest::newRow(r + ": other error")
                << runner << applied << B::other << true << false << S::failed << std::optional(preset) << false;
            // Being stale outranks the error: the same StateError that gives failed in the row
            // above gives stale without a reason here.
            QTest::newRow(r + ": other error, then stale")
                << runner << applied << B::otherAfterStale << true << false << S::stale << none << false;
            QTest::newRow(r + ": refused publish") << runner << applied << B::refusedPublish << true << false
                                                   << S::cancelled << std::optional(R::cancelled) << false;
        }
    }
    void runners() {
        QFETCH(QString, runner);
        QFETCH(WorkbenchCommitStatus, before);
        QFETCH(RunnersTestBody, body);
        QFETCH(bool, ran);
        QFETCH(bool, throws);
        QFETCH(WorkbenchCommandStatus, status);
        QFETCH(std::optional<WorkbenchCommandReason>, reason);
        QFETCH(bool, value);
        const auto committer = std::make_shared<RunnersTestCommitter>();
        // Set before the operation is built, so the "before" rows are stale or disposed from the
        // start.
        committer->status_ = before;
        WorkbenchOperationContext context;
        context.projectId = 2;
        const WorkbenchOperation operation(context, committer, WorkbenchOperation::noFollowUp(), nullptr);
        bool didRun = false;
        RunnersTestCommitter* raw = committer.get();
        // This lambda is no coroutine itself; it passes its captures on as arguments, so the
        // running body does not depend on the closure staying alive. didRun is captured by
        // reference and has to outlive the await below.
        AssetValueBody valueBody = [body, raw, &didRun](AssetCommandContextPtr c) {
            return runnersTestBody(body, raw, std::move(c), &didRun);
        };
        // Stays empty if the runner throws, which is how the throwing rows tell a passed-on
        // failure from a returned result.
        std::optional<RunnersTestResult> result;
        try {
            if (runner == QLatin1String("body")) {
                // Fits the asset body to the runner that takes a body without a value: the asset
                // is awaited and dropped, while an exception from the inner task still passes
                // through. The captured valueBody is read before the first suspension.
                AssetCommandBody plain = [valueBody](AssetCommandContextPtr c) -> QCoro::Task<> {
                    QCoro::Task<std::optional<WorkbenchV2Asset>> inner = valueBody(std::move(c));
                    co_await std::move(inner);
                };
                // Turned into the asset result type with no value, so that one set of checks
                // serves all four runners.
                result = RunnersTestResult::withoutValue(
                    test::await(AssetWorkspaceCommands::runBody(operation, std::move(plain))));
            } else if (runner == QLatin1String("command")) {
                result = test::await(AssetWorkspaceCommands::runAssetCommand(valueBody, operation));
            } else if (runner == QLatin1String("creation")) {
                result = test::await(AssetWorkspaceCommands::runAssetCreation(valueBody, operation));
            } else {
                result = test::await(AssetWorkspaceCommands::runAssetRead(valueBody, operation));
            }
        } catch (const ValidationFailure& failure) {
            // Catching ValidationFailure alone makes any other exception fail the test, and a
            // failure in a row that expects a result is caught here. The message shows that the
            // failure came through unchanged.
            QVERIFY(throws);
            QCOMPARE(failure.message(), QStringLiteral("名称无效"));
        }
        // Checked before the early return, so the throwing rows also prove that their body ran.
        QCOMPARE(didRun, ran);
        if (throws) {
            QVERIFY(!result);
            return;
        }
        QVERIFY(result);
        QCOMPARE(result->status, status);
        QCOMPARE(result->reason, reason);
        QCOMPARE(result->value.has_value(), value);
        // Holds for each returned result, the StateError rows included: the error's own text
        // "broken" must not reach the result.
        QVERIFY(!result->message);
        // The notice may be set only when the publishing body ran. With "stale before" the body is
        // publishValue but ran is false, so the notice has to be empty; refusedPublish has to
        // leave it empty as well.
        QCOMPARE(!committer->current.notice.isEmpty(), body == RunnersTestBody::publishValue && ran);
    }

    // The wrapper of the command and creation runners, and the value-less form the creation returns.
    void resultMappings_data() {
        // "mapped" is the result after mapAssetCommandResult with validation as the fallback
        // reason, and "applied" is the form without a value from applyAssetCommandResult.
        QTest::addColumn<RunnersTestResult>("result");
        QTest::addColumn<RunnersTestResult>("mapped");
        QTest::addColumn<WorkbenchCommandResult<>>("applied");
        using Result = RunnersTestResult;
        using Void = WorkbenchCommandResult<>;
        using R = WorkbenchCommandReason;
        WorkbenchV2Asset asset;
        asset.id = QStringLiteral("5");
        const QString text = QStringLiteral("稍后再试");
        // Filled field by field because these three need a text but no reason, while the blocked
        // and failed factories used below are given one.
        const Result withoutReason{WorkbenchCommandStatus::blocked, std::nullopt, std::nullopt, text};
        const Result failedWithoutReason{WorkbenchCommandStatus::failed, std::nullopt, std::nullopt, text};
        const Result cancelledWithoutReason{WorkbenchCommandStatus::cancelled, std::nullopt, std::nullopt, text};
        QTest::newRow("applied with a value") << Result::applied(asset) << Result::applied(asset) << Void::applied();
        // The two functions part here: the mapping insists on an asset and turns its absence into
        // a validation failure, while the form without a value stays applied.
        QTest::newRow("applied without a value")
            << Result::applied() << Result::failed(R::validation) << Void::applied();
        QTest::newRow("blocked keeps reason and text")
            << Result::blocked(R::duplicate, text) << Result::blocked(R::duplicate, text)
            << Void::blocked(R::duplicate, text);
        // A missing reason is filled in differently: the mapping takes the fallback it was given,
        // validation, and the form without a value takes unknown. The text survives in both.
        QTest::newRow("blocked without reason")
            << withoutReason << Result::blocked(R::validation, text) << Void::blocked(R::unknown, text);
        QTest::newRow("stale") << Result::stale() << Result::stale() << Void::stale();
        QTest::newRow("cancelled") << cancelledWithoutReason << Result::cancelled(text) << Void::cancelled(text);
        QTest::newRow("failed keeps reason and text")
            << Result::failed(R::network, text) << Result::failed(R::network, text) << Void::failed(R::network, text);
        QTest::newRow("failed without reason")
            << failedWithoutReason << Result::failed(R::validation, text) << Void::failed(R::unknown, text);
    }
    void resultMappings() {
        QFETCH(RunnersTestResult, result);
        QFETCH(RunnersTestResult, mapped);
        QFETCH(WorkbenchCommandResult<>, applied);
        // The fallback has to be the validation that the "mapped" column was written with; another
        // reason would break the rows that lack one.
        QCOMPARE(mapAssetCommandResult(result, WorkbenchCommandReason::validation), mapped);
        QCOMPARE(applyAssetCommandResult(result), applied);
    }
};

MZ_TEST(AssetWorkspaceRunnersTest)
#include "AssetWorkspaceRunnersTest.moc"
