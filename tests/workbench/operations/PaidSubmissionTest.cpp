#include "support/TestSupport.h"

#include "features/workbench/operations/tasks/PaidSubmission.h"

#include <QtTest>

using namespace mz;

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

} // namespace

class PaidSubmissionTest : public QObject {
    Q_OBJECT

private slots:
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
