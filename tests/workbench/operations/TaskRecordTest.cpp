/*
 * Checks how a task record from the service is read, refused and turned into what the rest of the
 * program works with. The first table patches one valid JSON record per row, reads it with
 * readWorkbenchV2AiTask and compares the outcome as text. Later tests pass read records on to
 * SupervisedTask::fromRemote, map remote type names to recoverable types, and check the argument
 * errors of the task API and of WorkbenchTaskOwner. No state is shared between the tests, so they
 * can run in any order.
 */
#include "support/TestSupport.h"

#include "features/workbench/core/model/WorkbenchV2AiTask.h"
#include "features/workbench/operations/model/WorkbenchTaskOwner.h"
#include "features/workbench/operations/tasks/WorkbenchAiTasksApi.h"

#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"

#include <nlohmann/json.hpp>

using namespace mz;

namespace {

// Every table row starts from this record, so it must itself pass the reader; otherwise a row
// would report a fault it did not introduce. The nulls matter too: they show which members may be
// empty.
Json validRecord() {
    return Json{{"taskId", 11},          {"taskType", "script_gen"}, {"taskStatus", "running"},
                {"stage", "generating"}, {"progress", 40},           {"projectId", 7},
                {"scriptCopyId", 3},     {"pendingCopyId", nullptr}, {"resultScriptCopyId", nullptr},
                {"errorCode", nullptr},  {"errorMessage", nullptr},  {"quotedCredits", 20},
                {"chargedCredits", 0},   {"creditStatus", "frozen"}, {"createdAt", 1'767'225'600},
                {"finishedAt", nullptr}};
}

// Folds the outcome into one string so that a table column can hold it: the message of a refused
// record, "argument " plus the argument's name for an ArgumentError, or "<read>" on success.
// Another exception type is not caught here and leaves the function.
QString readFailure(const Json& record) {
    try {
        readWorkbenchV2AiTask(record);
    } catch (const InvalidResponseFailure& failure) {
        return failure.message();
    } catch (const ArgumentError& error) {
        return QStringLiteral("argument ") + error.name();
    }
    return QStringLiteral("<read>");
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class TaskRecordTest : public QObject {
    Q_OBJECT

private slots:
    // Each row breaks one or more members; the first check in order names the failure.
    void theReaderChecksInOrder_data() {
        // The column names and types must match the QFETCH calls in the test slot.
        QTest::addColumn<QString>("patch");
        QTest::addColumn<QString>("message");
        QTest::newRow("valid") << "{}"
                               << "<read>";
        // The null overwrites the member and does not remove it. Progress is broken as well, so
        // the status message also proves that the status is checked before progress.
        QTest::newRow("status missing") << R"({"taskStatus":null,"progress":150})"
                                        << "workbench task returned invalid string field taskStatus";
        // The match is case-sensitive, and the message repeats the value as it was received.
        QTest::newRow("status in capitals") << R"({"taskStatus":"RUNNING","progress":150})"
                                            << "workbench task returned unsupported taskStatus RUNNING";
        QTest::newRow("progress 150") << R"({"progress":150,"taskType":1})"
                                      << "workbench task returned invalid progress";
        // The parser keeps 100.0 as a floating-point number, so it is refused although the integer
        // 100 is accepted.
        QTest::newRow("progress 100.0") << R"({"progress":100.0})"
                                        << "workbench task returned invalid progress";
        QTest::newRow("progress -1") << R"({"progress":-1})"
                                     << "workbench task returned invalid progress";
        QTest::newRow("progress 100") << R"({"progress":100})"
                                      << "<read>";
        QTest::newRow("task type") << R"({"taskType":1,"stage":2})"
                                   << "workbench task returned invalid string field taskType";
        QTest::newRow("stage") << R"({"stage":2,"creditStatus":1})"
                               << "workbench task returned invalid string field stage";
        QTest::newRow("blank stage") << R"({"stage":"  ","creditStatus":1})"
                                     << "workbench task returned a blank task type or stage";
        // creditStatus is checked at two points: that it is a string here, before createdAt, and
        // that its value is supported only after the credit amounts.
        QTest::newRow("credit status type") << R"({"creditStatus":1,"createdAt":0})"
                                            << "workbench task returned invalid string field creditStatus";
        QTest::newRow("createdAt") << R"({"createdAt":0,"finishedAt":-1})"
                                   << "workbench task returned invalid positive integer field createdAt";
        // Null passes, as the valid record shows, but a finishedAt that is present must be
        // positive, so 0 does not stand for "not finished".
        QTest::newRow("finishedAt") << R"({"finishedAt":0,"taskId":0})"
                                    << "workbench task returned invalid optional positive integer field finishedAt";
        // A numeric string is not converted to a number.
        QTest::newRow("taskId") << R"({"taskId":"11","projectId":-1})"
                                << "workbench task returned invalid positive integer field taskId";
        QTest::newRow("projectId") << R"({"projectId":-1,"scriptCopyId":0})"
                                   << "workbench task returned invalid non-negative integer projectId";
        // Unlike the task id and the copy ids, the project id may be 0.
        QTest::newRow("project 0") << R"({"projectId":0})"
                                   << "<read>";
        QTest::newRow("scriptCopyId 0")
            << R"({"scriptCopyId":0,"errorCode":1})"
            << "workbench task returned invalid optional positive integer field scriptCopyId";
        QTest::newRow("pendingCopyId")
            << R"({"pendingCopyId":"4","resultScriptCopyId":0})"
            << "workbench task returned invalid optional positive integer field pendingCopyId";
        QTest::newRow("resultScriptCopyId")
            << R"({"resultScriptCopyId":1.5,"errorCode":1})"
            << "workbench task returned invalid optional positive integer field resultScriptCopyId";
        QTest::newRow("errorCode") << R"({"errorCode":1,"quotedCredits":-1})"
                                   << "workbench task returned invalid optional string errorCode";
        QTest::newRow("errorMessage") << R"({"errorMessage":false,"quotedCredits":-1})"
                                      << "workbench task returned invalid optional string errorMessage";
        QTest::newRow("chargedCredits") << R"({"chargedCredits":1.5,"creditStatus":"paid"})"
                                        << "workbench task returned invalid non-negative integer chargedCredits";
        QTest::newRow("quoted credits before credit status")
            << R"({"quotedCredits":-1,"creditStatus":"paid"})"
            << "workbench task returned invalid non-negative integer quotedCredits";
        QTest::newRow("credit status last") << R"({"creditStatus":"paid"})"
                                            << "workbench task returned unsupported creditStatus paid";
        QTest::newRow("time out of range") << R"({"createdAt":9000000000000})"
                                           << "argument millisecondsSinceEpoch";
        // The times are in seconds and the limit is in milliseconds: 8640000000000 s is 8.64e15
        // ms, the last accepted value. The next row is one second more and is refused with an
        // ArgumentError, not as an invalid response.
        QTest::newRow("latest instant") << R"({"createdAt":8640000000000})"
                                        << "<read>";
        QTest::newRow("finish out of range") << R"({"finishedAt":8640000000001})"
                                             << "argument millisecondsSinceEpoch";
    }
    void theReaderChecksInOrder() {
        QFETCH(QString, patch);
        QFETCH(QString, message);
        Json record = validRecord();
        const Json changes = Json::parse(patch.toStdString());
        // Each patched member replaces the whole value; members the patch does not name keep their
        // valid values.
        for (const auto& [k, v] : changes.items())
            record[k] = v;
        QCOMPARE(readFailure(record), message);
    }

    void aRecordBecomesASnapshot() {
        Json record = validRecord();
        record["taskStatus"] = "failed";
        record["errorMessage"] = "生成失败";
        record["resultScriptCopyId"] = 9;
        const SupervisedTask failed = SupervisedTask::fromRemote(readWorkbenchV2AiTask(record));
        QCOMPARE(failed.status, SupervisedTaskStatus::failure);
        QCOMPARE(*failed.message, QStringLiteral("生成失败"));
        QCOMPARE(*failed.resultScriptCopyId, 9ll);
        QCOMPARE(failed.progress, 40.0);
        QVERIFY(isTerminal(failed.status));
        // Only the status changes here; the error message and result id from above stay in the
        // record, so pending must come from the status alone.
        record["taskStatus"] = "queued";
        const SupervisedTask queued = SupervisedTask::fromRemote(readWorkbenchV2AiTask(record));
        QCOMPARE(queued.status, SupervisedTaskStatus::pending);
        QVERIFY(!isTerminal(queued.status));
        QCOMPARE(readWorkbenchV2AiTask(validRecord()).createdAt, TimePoint(std::chrono::seconds(1'767'225'600)));
    }

    void remoteTaskTypes_data() {
        QTest::addColumn<QString>("taskType");
        QTest::addColumn<bool>("recoverable");
        QTest::addColumn<QString>("type");
        QTest::newRow("shot_dub_regenerate") << "shot_dub_regenerate" << true << "storyboardGeneration";
        QTest::newRow("batch images") << "batch_main_image_generation" << true << "assetImageGeneration";
        QTest::newRow("script_gen") << "script_gen" << true << "scriptGeneration";
        // The remote name must match exactly: one leading space makes the task unrecoverable.
        QTest::newRow("padded") << " script_gen" << false << "scriptGeneration";
        // An unrecoverable type still maps to scriptGeneration, so the mapping alone cannot tell
        // it from a real script task; isRecoverableRemoteTaskType has to be asked as well.
        QTest::newRow("export") << "video_export" << false << "scriptGeneration";
    }
    void remoteTaskTypes() {
        QFETCH(QString, taskType);
        QFETCH(bool, recoverable);
        QFETCH(QString, type);
        QCOMPARE(isRecoverableRemoteTaskType(taskType), recoverable);
        QCOMPARE(workbenchRecoverableTaskTypeName(recoverableTaskTypeOfRemote(taskType)), type);
    }

    // Bad ids and an empty status set are the caller's errors, refused before anything is sent.
    void theTaskApiRefusesBadArguments() {
        // Built on a null pointer: the arguments must be refused before the API needs what it was
        // given.
        WorkbenchAiTasksApi api(nullptr);
        // The API call is evaluated before this lambda is entered, outside its try block. The
        // refusal therefore has to travel in the returned task and surface when it is awaited. The
        // parameter is generic because the calls return different task types, and it is moved on
        // because a QCoro task cannot be copied.
        const auto refusal = [](auto task) -> QString {
            try {
                test::await(std::move(task));
            } catch (const ArgumentError& error) {
                return error.name() + QStringLiteral(": ") + error.message();
            }
            return QStringLiteral("<none>");
        };
        QCOMPARE(refusal(api.fetchTask(0)), QStringLiteral("taskId: must be positive"));
        QCOMPARE(refusal(api.listProjectTasks(0)), QStringLiteral("projectId: must be positive"));
        // The project id is valid here, so the refusal can only come from the empty set.
        QCOMPARE(refusal(api.listProjectTasks(7, std::set<WorkbenchTaskStatus>())),
                 QStringLiteral("statuses: must not be empty"));
    }

    void ownersCompareByVariantAndIds() {
        QCOMPARE(WorkbenchTaskOwner::user(), WorkbenchTaskOwner::user());
        QCOMPARE(WorkbenchTaskOwner::copy(7, 3), WorkbenchTaskOwner::copy(7, 3));
        // Both owners have project id 7; the variant alone must keep them apart.
        QVERIFY(!(WorkbenchTaskOwner::project(7) == WorkbenchTaskOwner::copy(7, 3)));
        QCOMPARE(WorkbenchTaskOwner::copy(7, 3).scopeKind(), WorkbenchTaskScopeKind::copy);
        QCOMPARE(toString(WorkbenchTaskScopeKind::project), QStringLiteral("WorkbenchTaskScopeKind.project"));
        // The enumerator carries an underscore because export is a C++ keyword; the text form
        // drops it.
        QCOMPARE(toString(WorkbenchRecoverableTaskType::export_),
                 QStringLiteral("WorkbenchRecoverableTaskType.export"));
        // QFAIL returns from the slot, so the test stops here if the factory accepts the id.
        try {
            WorkbenchTaskOwner::project(0);
            QFAIL("expected a refusal");
        } catch (const ArgumentError& error) {
            QCOMPARE(error.name(), QStringLiteral("projectId"));
            QCOMPARE(error.message(), QStringLiteral("must be a positive integer"));
        }
        try {
            // Project id 7 passes, so the error must name scriptCopyId.
            WorkbenchTaskOwner::copy(7, 0);
            QFAIL("expected a refusal");
        } catch (const ArgumentError& error) {
            QCOMPARE(error.name(), QStringLiteral("scriptCopyId"));
            QCOMPARE(error.message(), QStringLiteral("must be a positive integer"));
        }
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so its generated moc code has to be included
// below; without it the meta-object would be undefined at link time.
MZ_TEST(TaskRecordTest)
#include "TaskRecordTest.moc"
