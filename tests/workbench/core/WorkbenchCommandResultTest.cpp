// Command results: the message table and toast tones, failures and admissions as results, and the conversions.
#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace mz;
using namespace mz::test;

namespace {

using WorkbenchCommandResultStatus = WorkbenchCommandStatus;
using Reason = WorkbenchCommandReason;
using OptReason = std::optional<WorkbenchCommandReason>;
using CommandResult = WorkbenchCommandResult<>;

// Nine reasons. The message table walks this list and adds a row without a reason, so five
// statuses give 5 × 10 = 50 rows. A reason left out here gets no row in that table.
const QList<Reason> allReasons{Reason::cancelled,         Reason::conflict, Reason::duplicate,
                               Reason::malformedResponse, Reason::network,  Reason::overloaded,
                               Reason::saturated,         Reason::unknown,  Reason::validation};

// The expected wording for a blocked command, spelled out here so the table is compared with fixed
// text. A missing reason is read as unknown and ends in the default branch, as do cancelled,
// network and malformedResponse.
QString blockedText(OptReason reason) {
    switch (reason.value_or(Reason::unknown)) {
    case Reason::duplicate:
        return QStringLiteral("相同的 AI 任务正在处理中，请稍候");
    case Reason::saturated:
        return QStringLiteral("AI 任务队列已满，请稍后重试");
    case Reason::validation:
        return QStringLiteral("当前操作暂不可用，请检查后重试");
    case Reason::conflict:
        return QStringLiteral("项目状态已变化，请刷新后重试");
    case Reason::overloaded:
        return QStringLiteral("AI 服务繁忙，请稍后重试");
    default:
        return QStringLiteral("AI 任务暂时无法开始，请稍后重试");
    }
}

// The expected wording for a failed command. It differs from the blocked one: network and
// malformedResponse have their own text, duplicate and saturated fall to the default, and
// validation speaks of the request parameters. Conflict and overloaded read the same in both
// functions.
QString failedText(OptReason reason) {
    switch (reason.value_or(Reason::unknown)) {
    case Reason::network:
        return QStringLiteral("网络连接失败，请检查网络后重试");
    case Reason::validation:
        return QStringLiteral("请求参数无效，请检查后重试");
    case Reason::conflict:
        return QStringLiteral("项目状态已变化，请刷新后重试");
    case Reason::overloaded:
        return QStringLiteral("AI 服务繁忙，请稍后重试");
    case Reason::malformedResponse:
        return QStringLiteral("AI 服务返回异常，请稍后重试");
    default:
        return QStringLiteral("AI 任务执行失败，请稍后重试");
    }
}

// A stand-in operation whose status the test sets.
struct FakeOperation {
    // Starts as applied, the status under which a failure is passed on as a failure. The conflict
    // test then sets it to disposed and stale on the same object.
    WorkbenchCommitStatus current = WorkbenchCommitStatus::applied;
    // Read afresh at each call, so changing current between two conversions changes the second
    // one.
    WorkbenchCommitStatus status() const { return current; }
};

} // namespace

// These macros specialise a Qt template and so stand at global scope, outside the unnamed
// namespace. They let the data tables keep the types in columns and QFETCH take them out again.
Q_DECLARE_METATYPE(mz::WorkbenchCommandReason)
Q_DECLARE_METATYPE(std::optional<mz::WorkbenchCommandReason>)
Q_DECLARE_METATYPE(std::optional<mz::AppFeedbackTone>)
Q_DECLARE_METATYPE(mz::AppFailureKind)
Q_DECLARE_METATYPE(mz::WorkbenchCommitStatus)

class WorkbenchCommandResultTest : public QObject {
    Q_OBJECT

private slots:
    // Every status with every reason (and none), without a message of its own.
    void messageTableGivesTextAndTone_data() {
        // Each row must stream its values in the order and with the exact types of these columns.
        // Hence the std::optional wrappers also where a row holds nothing.
        QTest::addColumn<WorkbenchCommandResultStatus>("status");
        QTest::addColumn<OptReason>("reason");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<std::optional<AppFeedbackTone>>("tone");
        // The empty reason comes first, so each status is also tried without one.
        QList<OptReason> reasons{std::nullopt};
        for (Reason reason : allReasons)
            reasons << reason;
        // The statuses are listed by hand. One that is missing from this list is not checked
        // against the table.
        for (WorkbenchCommandResultStatus status :
             {WorkbenchCommandResultStatus::applied, WorkbenchCommandResultStatus::blocked,
              WorkbenchCommandResultStatus::stale, WorkbenchCommandResultStatus::cancelled,
              WorkbenchCommandResultStatus::failed}) {
            for (const OptReason& reason : reasons) {
                // Both stay empty for applied, stale and cancelled, whatever the reason. For
                // example, cancelled with network expects no text and no tone, while failed with
                // network expects the network text and the error tone.
                std::optional<QString> text;
                std::optional<AppFeedbackTone> tone;
                if (status == WorkbenchCommandResultStatus::blocked) {
                    text = blockedText(reason);
                    tone = AppFeedbackTone::warning;
                } else if (status == WorkbenchCommandResultStatus::failed) {
                    text = failedText(reason);
                    tone = AppFeedbackTone::error;
                }
                // Joins both printed names, as in "WorkbenchCommandStatus.cancelled
                // WorkbenchCommandReason.malformedResponse", so a failing row tells its
                // combination.
                const QString name =
                    toString(status) + QLatin1Char(' ') + (reason ? toString(*reason) : QStringLiteral("no reason"));
                // The name is copied by newRow, so the temporary behind qPrintable may end with
                // this statement.
                QTest::newRow(qPrintable(name)) << status << reason << text << tone;
            }
        }
    }
    void messageTableGivesTextAndTone() {
        QFETCH(WorkbenchCommandResultStatus, status);
        QFETCH(OptReason, reason);
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<AppFeedbackTone>, tone);
        // The fields go in as status, value, reason, message. The value is left out even for
        // applied, since the message does not depend on it.
        const CommandResult result{status, std::nullopt, reason, std::nullopt};
        QCOMPARE(workbenchCommandFailureMessage(result), text);
        // The tone is asked for with the status alone, so all ten rows of one status expect the
        // same tone.
        QCOMPARE(workbenchCommandToastTone(status), tone);
        // A blank message leaves the table in charge.
        const CommandResult blank{status, std::nullopt, reason, QStringLiteral("  ")};
        // Two spaces trim to nothing and count as no message. Without that rule a blocked or
        // failed command would show an empty toast.
        QCOMPARE(workbenchCommandFailureMessage(blank), text);
    }

    void aMessageOfItsOwnWinsTrimmed_data() {
        // Only blocked and failed show a message. The other three statuses expect nothing although
        // the result under test carries one.
        QTest::addColumn<WorkbenchCommandResultStatus>("status");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::newRow("blocked") << WorkbenchCommandResultStatus::blocked
                                 << std::optional<QString>(QStringLiteral("积分不足，请先充值"));
        QTest::newRow("failed") << WorkbenchCommandResultStatus::failed
                                << std::optional<QString>(QStringLiteral("积分不足，请先充值"));
        // An empty optional means that nothing is shown, which is different from an empty text.
        QTest::newRow("applied") << WorkbenchCommandResultStatus::applied << std::optional<QString>();
        QTest::newRow("stale") << WorkbenchCommandResultStatus::stale << std::optional<QString>();
        QTest::newRow("cancelled") << WorkbenchCommandResultStatus::cancelled << std::optional<QString>();
    }
    void aMessageOfItsOwnWinsTrimmed() {
        QFETCH(WorkbenchCommandResultStatus, status);
        QFETCH(std::optional<QString>, text);
        // The reason is network on purpose: for failed the table would give the network text, for
        // blocked its default text, so neither can be mistaken for the message. The two spaces in
        // front and the one behind must be gone from the answer.
        const CommandResult result{status, std::nullopt, Reason::network, QStringLiteral("  积分不足，请先充值 ")};
        QCOMPARE(workbenchCommandFailureMessage(result), text);
    }

    void failuresBecomeResults_data() {
        // Only the kind of a failure decides the reason. The reason in turn picks the text from
        // the table when the result has no message of its own.
        QTest::addColumn<AppFailureKind>("kind");
        QTest::addColumn<Reason>("reason");
        QTest::newRow("invalid response") << AppFailureKind::invalidResponse << Reason::malformedResponse;
        QTest::newRow("cancelled") << AppFailureKind::cancelled << Reason::cancelled;
        QTest::newRow("overloaded") << AppFailureKind::overloaded << Reason::overloaded;
        QTest::newRow("network") << AppFailureKind::network << Reason::network;
        // Unavailable shares its reason with network, so a failed command without its own message
        // shows the network text for both.
        QTest::newRow("unavailable") << AppFailureKind::unavailable << Reason::network;
        QTest::newRow("conflict") << AppFailureKind::conflict << Reason::conflict;
        QTest::newRow("validation") << AppFailureKind::validation << Reason::validation;
        // These eight kinds have no reason of their own and become unknown, which the table
        // answers with its default text. The row takes its name from the failure type.
        for (AppFailureKind kind : {AppFailureKind::unexpected, AppFailureKind::sessionRevocation,
                                    AppFailureKind::storage, AppFailureKind::business, AppFailureKind::forbidden,
                                    AppFailureKind::notFound, AppFailureKind::unauthorized, AppFailureKind::server})
            QTest::newRow(qPrintable(failureTypeName(kind))) << kind << Reason::unknown;
    }
    void failuresBecomeResults() {
        QFETCH(AppFailureKind, kind);
        QFETCH(Reason, reason);
        QCOMPARE(commandReasonForFailure(kind), reason);
    }

    // One operation goes through applied, disposed and stale with the same conflict. The commit
    // status is weighed before the failure: only while it is applied does the failure come
    // through.
    void aConflictKeepsItsOwnTextAndALostRaceWins() {
        // This text is not what the user sees. The result below carries a different message for
        // the conflict.
        const ConflictFailure conflict(QStringLiteral("version mismatch"));
        FakeOperation operation;
        // The value type is named here, whereas the later calls leave it out and give a result
        // without a value. Both forms follow the same rules.
        const auto failed = commandResultFromFailure<int>(operation, conflict);
        QCOMPARE(failed.status, WorkbenchCommandResultStatus::failed);
        QCOMPARE(failed.reason, OptReason(Reason::conflict));
        QCOMPARE(failed.message, std::optional<QString>(QStringLiteral("内容已更新，请刷新后重试")));
        // The table's own text for a conflict starts with 项目状态已变化. Getting 内容已更新 instead proves
        // that the message carried by the result is preferred.
        QCOMPARE(workbenchCommandFailureMessage(failed),
                 std::optional<QString>(QStringLiteral("内容已更新，请刷新后重试")));

        // A disposed operation has nobody left to tell, so the conflict turns into a plain
        // cancelled result and no text is shown.
        operation.current = WorkbenchCommitStatus::disposed;
        const auto disposed = commandResultFromFailure(operation, conflict);
        QCOMPARE(disposed, CommandResult::cancelled());
        QVERIFY(!workbenchCommandFailureMessage(disposed));

        operation.current = WorkbenchCommitStatus::stale;
        // The whole result is compared, so neither the conflict reason nor its message may be left
        // in a stale one.
        QCOMPARE(commandResultFromFailure(operation, conflict), CommandResult::stale());
        QVERIFY(!workbenchCommandFailureMessage(CommandResult::stale()));

        const CancelledFailure cancellation(QStringLiteral("cancelled by the scheduler"));
        operation.current = WorkbenchCommitStatus::applied;
        // This conversion takes the status itself and not the operation, so the caller has to read
        // it at the right moment.
        const CommandResult cancelled = commandResultFromCancellationStatus(operation.status(), cancellation);
        QCOMPARE(cancelled.status, WorkbenchCommandResultStatus::cancelled);
        QCOMPARE(cancelled.reason, OptReason(Reason::cancelled));
        // Compared with the failure's own user message, so the wording may change there without
        // breaking this test. The message is kept in the result even though a cancelled command
        // shows none.
        QCOMPARE(cancelled.message, std::optional<QString>(cancellation.userMessage()));
        // Stale also outranks a cancellation: the reason and the message are both dropped.
        QCOMPARE(commandResultFromCancellationStatus(WorkbenchCommitStatus::stale, cancellation),
                 CommandResult::stale());
    }

    void refusedAdmissionsAreBlocked() {
        // A refusal as duplicate keeps its meaning, while a rejected one is reported as saturated,
        // the reason with the text about a full queue.
        const auto duplicate = commandResultFromAdmission<int>(WorkbenchTaskAdmissionRefusal::duplicate);
        QCOMPARE(duplicate, WorkbenchCommandResult<int>::blocked(Reason::duplicate));
        // No message is set, so the table supplies the text, here 相同的 AI 任务正在处理中，请稍候.
        QVERIFY(!duplicate.message);
        QCOMPARE(commandResultFromAdmission(WorkbenchTaskAdmissionRefusal::rejected),
                 CommandResult::blocked(Reason::saturated));
    }

    void droppingTheValue_data() {
        // Dropping the value also fills in a missing reason: unknown for blocked and failed,
        // cancelled for cancelled. Applied and stale stay without one.
        QTest::addColumn<WorkbenchCommandResultStatus>("status");
        QTest::addColumn<OptReason>("reason");
        QTest::addColumn<OptReason>("expected");
        QTest::newRow("applied") << WorkbenchCommandResultStatus::applied << OptReason() << OptReason();
        QTest::newRow("stale") << WorkbenchCommandResultStatus::stale << OptReason() << OptReason();
        QTest::newRow("blocked without reason")
            << WorkbenchCommandResultStatus::blocked << OptReason() << OptReason(Reason::unknown);
        QTest::newRow("blocked duplicate")
            << WorkbenchCommandResultStatus::blocked << OptReason(Reason::duplicate) << OptReason(Reason::duplicate);
        QTest::newRow("cancelled without reason")
            << WorkbenchCommandResultStatus::cancelled << OptReason() << OptReason(Reason::cancelled);
        // A reason that is already there is kept, even an unlikely one. Lifting a nested result
        // treats this same case differently.
        QTest::newRow("cancelled network")
            << WorkbenchCommandResultStatus::cancelled << OptReason(Reason::network) << OptReason(Reason::network);
        QTest::newRow("failed without reason")
            << WorkbenchCommandResultStatus::failed << OptReason() << OptReason(Reason::unknown);
        QTest::newRow("failed conflict") << WorkbenchCommandResultStatus::failed << OptReason(Reason::conflict)
                                         << OptReason(Reason::conflict);
    }
    void droppingTheValue() {
        QFETCH(WorkbenchCommandResultStatus, status);
        QFETCH(OptReason, reason);
        QFETCH(OptReason, expected);
        // Applied and stale results are built without a message, the other three with one, so each
        // input has a shape that its status allows.
        const bool carriesMessage =
            status != WorkbenchCommandResultStatus::applied && status != WorkbenchCommandResultStatus::stale;
        const std::optional<QString> message =
            carriesMessage ? std::optional<QString>(QStringLiteral("说明")) : std::nullopt;
        // Only an applied result holds a value. That "v" must not survive the conversion, while
        // the status and the message pass through unchanged.
        const WorkbenchCommandResult<QString> input{
            status, status == WorkbenchCommandResultStatus::applied ? std::optional<QString>("v") : std::nullopt,
            reason, message};
        const CommandResult output = commandResultToVoid(input);
        QCOMPARE(output.status, status);
        QVERIFY(!output.value);
        QCOMPARE(output.reason, expected);
        QCOMPARE(output.message, message);
    }

    void liftingANestedResult_data() {
        // There is no applied row, since an applied wrapper holds an inner result and has its own
        // test below. In these rows there is no inner result, so the outer one decides everything.
        QTest::addColumn<WorkbenchCommandResultStatus>("outer");
        QTest::addColumn<OptReason>("outerReason");
        QTest::addColumn<WorkbenchCommandResultStatus>("status");
        QTest::addColumn<OptReason>("reason");
        QTest::newRow("stale") << WorkbenchCommandResultStatus::stale << OptReason()
                               << WorkbenchCommandResultStatus::stale << OptReason();
        QTest::newRow("cancelled without reason")
            << WorkbenchCommandResultStatus::cancelled << OptReason() << WorkbenchCommandResultStatus::cancelled
            << OptReason(Reason::cancelled);
        // Here cancelled always ends with the cancelled reason, so network is replaced. Dropping
        // the value would have kept network.
        QTest::newRow("cancelled with another reason")
            << WorkbenchCommandResultStatus::cancelled << OptReason(Reason::network)
            << WorkbenchCommandResultStatus::cancelled << OptReason(Reason::cancelled);
        QTest::newRow("blocked without reason") << WorkbenchCommandResultStatus::blocked << OptReason()
                                                << WorkbenchCommandResultStatus::blocked << OptReason(Reason::unknown);
        QTest::newRow("blocked saturated") << WorkbenchCommandResultStatus::blocked << OptReason(Reason::saturated)
                                           << WorkbenchCommandResultStatus::blocked << OptReason(Reason::saturated);
        QTest::newRow("failed without reason") << WorkbenchCommandResultStatus::failed << OptReason()
                                               << WorkbenchCommandResultStatus::failed << OptReason(Reason::unknown);
        QTest::newRow("failed network") << WorkbenchCommandResultStatus::failed << OptReason(Reason::network)
                                        << WorkbenchCommandResultStatus::failed << OptReason(Reason::network);
    }
    void liftingANestedResult() {
        QFETCH(WorkbenchCommandResultStatus, outer);
        QFETCH(OptReason, outerReason);
        QFETCH(WorkbenchCommandResultStatus, status);
        QFETCH(OptReason, reason);
        // A stale wrapper is built without a message. The others carry one, which must arrive
        // unchanged in the lifted result.
        const std::optional<QString> message = outer == WorkbenchCommandResultStatus::stale
                                                   ? std::nullopt
                                                   : std::optional<QString>(QStringLiteral("外层"));
        // The value is empty as in any wrapper that was not applied, so the lifting must not reach
        // for an inner result.
        const WorkbenchCommandResult<WorkbenchCommandResult<int>> wrapped{outer, std::nullopt, outerReason, message};
        const WorkbenchCommandResult<int> lifted = unwrapCommandResult(wrapped);
        QCOMPARE(lifted.status, status);
        QCOMPARE(lifted.reason, reason);
        QCOMPARE(lifted.message, message);
        QVERIFY(!lifted.value);
    }

    void anAppliedRunnerGivesTheInnerResultAsItIs() {
        // The runner succeeded but the command inside it failed. The failure must come out with
        // its reason and message, not be covered by the applied wrapper.
        const auto inner = WorkbenchCommandResult<int>::failed(Reason::validation, QStringLiteral("内层"));
        const auto wrapped = WorkbenchCommandResult<WorkbenchCommandResult<int>>::applied(inner);
        QCOMPARE(unwrapCommandResult(wrapped), inner);
        // The same with a success inside: applied with 7 in an applied wrapper comes out as
        // applied with 7.
        const auto value = WorkbenchCommandResult<int>::applied(7);
        QCOMPARE(unwrapCommandResult(WorkbenchCommandResult<WorkbenchCommandResult<int>>::applied(value)), value);
    }

    void enumerationsPrintTypeAndValue() {
        // The printed type is the enumeration's real name, not the alias this test uses for it.
        QCOMPARE(toString(WorkbenchCommandResultStatus::cancelled), QStringLiteral("WorkbenchCommandStatus.cancelled"));
        QCOMPARE(toString(Reason::malformedResponse), QStringLiteral("WorkbenchCommandReason.malformedResponse"));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
MZ_TEST(WorkbenchCommandResultTest)
#include "WorkbenchCommandResultTest.moc"
