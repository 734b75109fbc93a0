#include "support/TestSupport.h"

#include "core/network/HttpRequest.h"
#include "core/result/Exceptions.h"
#include "core/result/HttpError.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"

#include <QtTest>

using namespace mz;
using namespace mz::test;

namespace {

PaidSubmission::Unsettled
paidEntry(const QString& key, std::optional<qint64> copy, PricingTask task,
          WorkbenchRecoverableTaskType type = WorkbenchRecoverableTaskType::storyboardGeneration) {
    PaidSubmission::Unsettled entry;
    entry.target.key = key;
    entry.target.projectId = 7;
    entry.target.scriptCopyId = copy;
    entry.target.type = type;
    entry.authorization.task = task;
    entry.authorization.idempotencyKey = QStringLiteral("key-") + key;
    entry.authorization.pointQuoteToken = QStringLiteral("token-") + key;
    return entry;
}

// One ask of a paid request, ended as `ends` says ("answered", "refused", "lost", "cut", "aborted"); the key it was
// sent under is noted in `sent`.
QCoro::Task<qint64> paidAttemptEnding(QString ends, PricingOperationAuthorization used,
                                      std::shared_ptr<QStringList> sent) {
    sent->append(used.idempotencyKey);
    if (ends == QLatin1String("refused"))
        throw BusinessFailure(QStringLiteral("content_rejected"), QStringLiteral("内容未通过审核"));
    if (ends == QLatin1String("lost"))
        throw NetworkFailure(QStringLiteral("answer lost"));
    if (ends == QLatin1String("cut"))
        throw CancelledFailure(QStringLiteral("cut off"));
    if (ends == QLatin1String("aborted"))
        throw HttpError(HttpErrorKind::cancel, std::make_shared<HttpRequest>());
    co_return 9;
}

PricingOperationAuthorization paidAuthorization(const QString& key) {
    PricingOperationAuthorization authorization;
    authorization.task = PricingTask::characterGeneration;
    authorization.idempotencyKey = key;
    authorization.pointQuoteToken = QStringLiteral("token-") + key;
    return authorization;
}

} // namespace

class PaidSubmissionTest : public QObject {
    Q_OBJECT

private slots:
    // How the first ask of a target ended decides the key of the next press: an answer or a refusal lets the key
    // go (the next press sends its own), while an answer that never arrived or a request cut off on its way (it may
    // have reached the service) keeps it, so the next press asks again under it instead of buying a second task.
    void theNextPressAsksUnderTheKeptKeyOnlyWhileTheFirstIsUnsettled_data() {
        QTest::addColumn<QString>("ends");
        QTest::addColumn<bool>("kept");
        QTest::newRow("answered") << QStringLiteral("answered") << false;
        QTest::newRow("refused") << QStringLiteral("refused") << false;
        QTest::newRow("answer lost") << QStringLiteral("lost") << true;
        QTest::newRow("cut off on its way") << QStringLiteral("cut") << true;
        QTest::newRow("aborted by the client") << QStringLiteral("aborted") << true;
    }
    void theNextPressAsksUnderTheKeptKeyOnlyWhileTheFirstIsUnsettled() {
        QFETCH(QString, ends);
        QFETCH(bool, kept);
        PaidSubmission::Settings settings;
        settings.resends = 0;
        const auto paid = std::make_shared<PaidSubmission>(nullptr, nullptr, QString(), ProjectTasksFetch(), settings);
        PaidTarget target;
        target.key = QStringLiteral("asset:a-1");
        target.projectId = 7;
        const auto sent = std::make_shared<QStringList>();
        PaidSubmission::Attempt first = [ends, sent](PricingOperationAuthorization used) {
            return paidAttemptEnding(ends, std::move(used), sent);
        };
        try {
            await(PaidSubmission::submit(paid, target, paidAuthorization(QStringLiteral("key-1")), first));
        } catch (...) {
            // How the first ask ended is what the second one reads.
        }
        QCOMPARE(paid->unsettledFor(target.key).has_value(), kept);
        PaidSubmission::Attempt second = [sent](PricingOperationAuthorization used) {
            return paidAttemptEnding(QStringLiteral("answered"), std::move(used), sent);
        };
        QCOMPARE(await(PaidSubmission::submit(paid, target, paidAuthorization(QStringLiteral("key-2")), second)), 9);
        QCOMPARE(*sent,
                 QStringList({QStringLiteral("key-1"), kept ? QStringLiteral("key-1") : QStringLiteral("key-2")}));
        QVERIFY(!paid->unsettledFor(target.key));
    }

    // A key-only answer (a fork's project id) is no task: a task of the same number in the project's list of
    // unfinished tasks still settles another target whose answers were lost.
    void aKeyOnlyAnswerHidesNoTask() {
        PaidSubmission::Settings settings;
        settings.resends = 0;
        ProjectTasksFetch active = [](qint64 projectId) -> QCoro::Task<QList<WorkbenchV2AiTask>> {
            WorkbenchV2AiTask task;
            task.taskId = 9;
            task.taskType = QStringLiteral("asset_image_generation");
            task.taskStatus = WorkbenchTaskStatus::running;
            task.projectId = projectId;
            co_return QList<WorkbenchV2AiTask>{task};
        };
        const auto paid = std::make_shared<PaidSubmission>(nullptr, nullptr, QString(), active, settings);
        const auto sent = std::make_shared<QStringList>();
        PaidTarget fork;
        fork.key = QStringLiteral("fork:w-1");
        fork.keyOnly = true;
        PaidSubmission::Attempt forking = [sent](PricingOperationAuthorization used) {
            return paidAttemptEnding(QStringLiteral("answered"), std::move(used), sent);
        };
        QCOMPARE(await(PaidSubmission::submit(paid, fork, paidAuthorization(QStringLiteral("key-1")), forking)), 9);
        PaidTarget asset;
        asset.key = QStringLiteral("asset:a-1");
        asset.projectId = 7;
        asset.type = WorkbenchRecoverableTaskType::assetImageGeneration;
        PaidSubmission::Attempt lost = [sent](PricingOperationAuthorization used) {
            return paidAttemptEnding(QStringLiteral("lost"), std::move(used), sent);
        };
        QCOMPARE(await(PaidSubmission::submit(paid, asset, paidAuthorization(QStringLiteral("key-2")), lost)), 9);
        QVERIFY(!paid->unsettledFor(asset.key));
    }

    // What a run keeps for the next one comes back whole: target, project, copy, kind, billed task, key, token.
    void keptSubmissionsComeBackWhole() {
        const QList<PaidSubmission::Unsettled> kept = {paidEntry(QStringLiteral("shot-video:7:12:3"), 12,
                                                                 PricingTask::shotVideoGeneration,
                                                                 WorkbenchRecoverableTaskType::shotVideoGeneration),
                                                       paidEntry(QStringLiteral("storyboard-generation:7:12:create"),
                                                                 std::nullopt, PricingTask::storyboardGeneration)};
        QCOMPARE(PaidSubmission::decode(PaidSubmission::encode(kept)), kept);
    }

    // A shot video kept under the storyboard kind (before shot videos had their own) reads back as a shot video,
    // the kind its task shows under in the project's list.
    void aShotVideoKeptUnderTheStoryboardKindReadsBackAsAShotVideo() {
        const PaidSubmission::Unsettled old =
            paidEntry(QStringLiteral("shot-video:7:12:3"), 12, PricingTask::shotVideoGeneration);
        const QList<PaidSubmission::Unsettled> read = PaidSubmission::decode(PaidSubmission::encode({old}));
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.at(0).target.type, WorkbenchRecoverableTaskType::shotVideoGeneration);
        QCOMPARE(read.at(0).target.key, old.target.key);
    }

    void unreadableEntriesAreLeftOut_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("entries");
        QTest::newRow("not JSON") << QStringLiteral("{") << 0;
        QTest::newRow("not a list") << QStringLiteral("{\"target\":\"a\"}") << 0;
        QTest::newRow("no key") << QStringLiteral(
                                       "[{\"target\":\"a\",\"projectId\":7,\"type\":\"storyboardGeneration\","
                                       "\"task\":\"storyboardGeneration\",\"pointQuoteToken\":\"t\"}]")
                                << 0;
        QTest::newRow("unknown task") << QStringLiteral("[{\"target\":\"a\",\"projectId\":7,\"type\":"
                                                        "\"storyboardGeneration\",\"task\":\"nothing\","
                                                        "\"idempotencyKey\":\"k\"}]")
                                      << 0;
        QTest::newRow("project not a number") << QStringLiteral("[{\"target\":\"a\",\"projectId\":\"7\",\"type\":"
                                                                "\"storyboardGeneration\",\"task\":"
                                                                "\"storyboardGeneration\",\"idempotencyKey\":\"k\"}]")
                                              << 0;
        QTest::newRow("one of two readable")
            << QStringLiteral("[1,{\"target\":\"a\",\"projectId\":7,\"type\":\"assetImageGeneration\",\"task\":"
                              "\"gridRegeneration\",\"idempotencyKey\":\"k\",\"pointQuoteToken\":\"t\"}]")
            << 1;
    }
    void unreadableEntriesAreLeftOut() {
        QFETCH(QString, text);
        QFETCH(int, entries);
        QCOMPARE(PaidSubmission::decode(text).size(), entries);
    }
};

MZ_TEST(PaidSubmissionTest)
#include "PaidSubmissionTest.moc"
