/*
 * Tests how script copies and the requests that produce them become one history list.
 * buildScriptCopyHistory merges both inputs by time, scriptCopyCard turns one entry plus the
 * current copy id into display data, and ScriptCopyHistoryModel holds the cards and passes taps on
 * to callbacks. Most tests call the two functions directly; the last one drives the model. A fixed
 * time zone lasts from initTestCase to cleanupTestCase, because the time texts are local.
 */
#include "support/FixedTimeZone.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "design/KeyedListModel.h"
#include "features/workbench/script/model/ScriptConversations.h"
#include "features/workbench/script/ui/ScriptCopyHistoryModel.h"

#include <QSignalSpy>

using namespace mz;

namespace {

// createdAt is in seconds since the epoch. The name ends in copyNo, so copy 1 gets the title "副本
// 1".
WorkbenchV2ScriptCopySummary scriptCopyHistoryCopyOf(qint64 id, int copyNo, qint64 createdAt, bool current = false) {
    WorkbenchV2ScriptCopySummary copy;
    copy.scriptCopyId = id;
    copy.scriptCopyName = QStringLiteral("副本 %1").arg(copyNo);
    copy.copyNo = copyNo;
    copy.scriptVersion = 1;
    copy.current = current;
    copy.createdAt = createdAt;
    return copy;
}

// The instruction text is the same for each request and reappears as the card title. A result of
// nullopt means the request has no copy to stand for.
WorkbenchScriptConversation requestOf(qint64 taskId, qint64 source, std::optional<qint64> result,
                                      WorkbenchScriptConversationStatus status, qint64 createdAt) {
    return makeScriptConversation(taskId, source, std::nullopt, result, QStringLiteral("让结局更温暖"), status,
                                  std::nullopt, TimePoint(std::chrono::seconds(createdAt)));
}

// Keeps the order of the cards, so one comparison with an expected list checks sorting, missing
// entries and duplicates together.
QStringList keysOf(const QList<ScriptCopyCardData>& cards) {
    QStringList keys;
    for (const auto& card : cards)
        keys << card.elementKey;
    return keys;
}

} // namespace

class ScriptCopyHistoryTest : public QObject {
    Q_OBJECT

    // Local time is read from the zone: a fixed one makes the texts known.
    std::optional<test::FixedTimeZone> m_zone;

private slots:
    void initTestCase() { m_zone.emplace(); }
    void cleanupTestCase() { m_zone.reset(); }

    void timesAreLocalMinutes() {
        // Epoch zero reads 08:00, so the fixed zone is eight hours ahead of UTC. The second case
        // crosses midnight, 17:09 plus 8 hours being 01:09 on the next day, and its 59 seconds are
        // dropped, not rounded up.
        QCOMPARE(formatScriptCopyTime(TimePoint(std::chrono::seconds(0))), QStringLiteral("1970-01-01 08:00"));
        // 2026-03-05 17:09:59 UTC.
        QCOMPARE(formatScriptCopyTime(TimePoint(std::chrono::seconds(1772730599))), QStringLiteral("2026-03-06 01:09"));
    }

    // Copies and requests merged oldest first; the copy a request produced appears once, as the request.
    void entriesMergeByTimeAndShowAProducedCopyOnce() {
        using S = WorkbenchScriptConversationStatus;
        // Copy 12 is in this list and is also the result of request 7 below, so five of the six
        // inputs remain: copy 10 at 1000, request 9 at 2000, copy 11 at 3000, request 7 at 4000
        // and request 8 at 6000.
        const QList<WorkbenchV2ScriptCopySummary> copies{scriptCopyHistoryCopyOf(10, 1, 1000),
                                                         scriptCopyHistoryCopyOf(11, 2, 3000),
                                                         scriptCopyHistoryCopyOf(12, 3, 5000, true)};
        const QList<WorkbenchScriptConversation> requests{requestOf(7, 10, 12, S::success, 4000),
                                                          requestOf(8, 12, std::nullopt, S::pending, 6000),
                                                          requestOf(9, 11, std::nullopt, S::failed, 2000)};
        const auto entries = buildScriptCopyHistory(copies, requests);
        QList<ScriptCopyCardData> cards;
        for (const auto& entry : entries)
            cards << scriptCopyCard(entry, 12);
        QCOMPARE(keysOf(cards), (QStringList{"workbench-script-copy-card-10", "workbench-script-conversation-card-9",
                                             "workbench-script-copy-card-11", "workbench-script-conversation-card-7",
                                             "workbench-script-conversation-card-8"}));
        // The succeeded request stands for copy 12: it selects it, is selected and offers "复刻".
        const ScriptCopyCardData& succeeded = cards.at(3);
        QCOMPARE(succeeded.copyId, std::optional<qint64>(12));
        QVERIFY(succeeded.selected);
        QVERIFY(succeeded.canReplicate);
        QCOMPARE(succeeded.title, QStringLiteral("让结局更温暖"));
        QCOMPARE(succeeded.actionLabel, QStringLiteral("重新生成"));
        QCOMPARE(succeeded.statusText, QStringLiteral("已生成"));
        QCOMPARE(succeeded.statusColor, QColor(QStringLiteral("#4CAF50")));
        // A request without a result copy selects nothing and offers no "复刻".
        for (const ScriptCopyCardData& open : {cards.at(1), cards.at(4)}) {
            // Index 1 is the failed request 9 and index 4 the pending request 8; neither has a
            // copy id that could match the current id 12.
            QCOMPARE(open.copyId, std::nullopt);
            QVERIFY(!open.selected);
            QVERIFY(!open.canReplicate);
        }
        // The first copy reads "生成剧本", later ones "重新生成"; plain copies have no status.
        QCOMPARE(cards.at(0).actionLabel, QStringLiteral("生成剧本"));
        QCOMPARE(cards.at(0).title, QStringLiteral("副本 1"));
        // 1000 seconds are 16 minutes and 40 seconds, hence 08:16 in the fixed zone.
        QCOMPARE(cards.at(0).timeText, QStringLiteral("1970-01-01 08:16"));
        QCOMPARE(cards.at(2).actionLabel, QStringLiteral("重新生成"));
        QVERIFY(cards.at(2).statusText.isEmpty());
    }

    // A succeeded request whose copy the list does not hold yet still selects it, without "复刻".
    // A copy's creation time beyond the calendar is no time: it is listed after the timed entries.
    void aCopyTimeBeyondTheCalendarIsNoTime_data() {
        QTest::addColumn<qint64>("createdAt");
        QTest::addColumn<bool>("timed");
        QTest::newRow("at the bound") << qint64(8640000000000) << true;
        QTest::newRow("1e17 s") << qint64(100000000000000000) << false;
        // By its number this copy would come before the one at 1000. The test expects it last, so
        // an unusable time must not be sorted by its value.
        QTest::newRow("-1e17 s") << qint64(-100000000000000000) << false;
        QTest::newRow("9.2e18 s") << std::numeric_limits<qint64>::max() << false;
    }
    void aCopyTimeBeyondTheCalendarIsNoTime() {
        QFETCH(qint64, createdAt);
        QFETCH(bool, timed);
        const auto entries = buildScriptCopyHistory(
            {scriptCopyHistoryCopyOf(10, 1, createdAt), scriptCopyHistoryCopyOf(11, 2, 1000)}, {});
        QCOMPARE(entries.size(), 2);
        // Both entries come from copies, as no requests are passed in, so the search may read
        // entry.copy without checking it.
        const auto far = std::find_if(entries.begin(), entries.end(),
                                      [](const auto& entry) { return entry.copy->scriptCopyId == 10; });
        QCOMPARE(far->time.has_value(), timed);
        if (timed)
            QCOMPARE(*far->time, TimePoint(std::chrono::seconds(createdAt)));
        else
            QCOMPARE(entries.last().copy->scriptCopyId, qint64(10));
    }

    // Copy 12 is known only through the request's result id. That is enough for the card to point
    // at the copy, but replication also needs the copy in the list, and selection needs the
    // current id, here 10, to match.
    void aSucceededRequestBeforeItsCopyIsListed() {
        const auto entries =
            buildScriptCopyHistory({scriptCopyHistoryCopyOf(10, 1, 1000)},
                                   {requestOf(7, 10, 12, WorkbenchScriptConversationStatus::success, 4000)});
        QCOMPARE(entries.size(), 2);
        const ScriptCopyCardData card = scriptCopyCard(entries.at(1), 10);
        QCOMPARE(card.copyId, std::optional<qint64>(12));
        QVERIFY(!card.canReplicate);
        QVERIFY(!card.selected);
    }

    void statusTexts_data() {
        // The status travels as int, which QTest stores without the enum being declared as a
        // metatype; the test casts it back. The text literals become QString when streamed,
        // matching the other two columns.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        QTest::newRow("pending") << int(WorkbenchScriptConversationStatus::pending) << "生成中"
                                 << "#FF9800";
        QTest::newRow("success") << int(WorkbenchScriptConversationStatus::success) << "已生成"
                                 << "#4CAF50";
        QTest::newRow("failed") << int(WorkbenchScriptConversationStatus::failed) << "生成失败"
                                << "#E53935";
        QTest::newRow("cancelled") << int(WorkbenchScriptConversationStatus::cancelled) << "已取消"
                                   << "#B9B1A3";
    }
    void statusTexts() {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        const auto entries = buildScriptCopyHistory(
            {}, {requestOf(7, 10, std::nullopt, static_cast<WorkbenchScriptConversationStatus>(status), 10)});
        const ScriptCopyCardData card = scriptCopyCard(entries.at(0), std::nullopt);
        QCOMPARE(card.statusText, text);
        QCOMPARE(card.statusColor, QColor(colour));
    }

    // Without a known current copy id, the copy flagged current is the selected one.
    void theCurrentFlagSelectsWithoutACurrentId() {
        const auto entries = buildScriptCopyHistory(
            {scriptCopyHistoryCopyOf(10, 1, 1000), scriptCopyHistoryCopyOf(11, 2, 2000, true)}, {});
        QVERIFY(!scriptCopyCard(entries.at(0), std::nullopt).selected);
        QVERIFY(scriptCopyCard(entries.at(1), std::nullopt).selected);
        // A known id wins over the flag.
        QVERIFY(scriptCopyCard(entries.at(0), 10).selected);
        // Passing 10 unselects copy 11 although its flag is still set, so the two cards are not
        // selected at once.
        QVERIFY(!scriptCopyCard(entries.at(1), 10).selected);
    }

    // The model: a tap selects an unselected copy, "复刻" replicates; nothing happens for cards that cannot.
    void tapsAndReplicationReachTheCallbacks() {
        ScriptCopyHistoryModel model;
        QList<qint64> selected;
        QList<qint64> replicated;
        model.setCallbacks({[&](qint64 id) { selected << id; }, [&](qint64 id) { replicated << id; }});
        QSignalSpy empty(&model, &ScriptCopyHistoryModel::emptyChanged);
        QVERIFY(model.isEmpty());
        model.update({scriptCopyHistoryCopyOf(10, 1, 1000), scriptCopyHistoryCopyOf(11, 2, 2000)}, 11,
                     {requestOf(8, 11, std::nullopt, WorkbenchScriptConversationStatus::pending, 3000)});
        // Three cards arrive in one update, yet the signal fires once, for the change from empty
        // to filled and not per row.
        QCOMPARE(empty.count(), 1);
        QCOMPARE(model.cards()->count(), 3);
        // Only the first tap gets through: copy 10 is not current, copy 11 already is, and request
        // 8 has no result copy to select.
        model.activate(QStringLiteral("workbench-script-copy-card-10"));
        model.activate(QStringLiteral("workbench-script-copy-card-11"));
        model.activate(QStringLiteral("workbench-script-conversation-card-8"));
        QCOMPARE(selected, (QList<qint64>{10}));
        // Being current does not block replication: copy 11 is accepted here although its tap was
        // ignored.
        model.replicate(QStringLiteral("workbench-script-copy-card-11"));
        model.replicate(QStringLiteral("workbench-script-conversation-card-8"));
        QCOMPARE(replicated, (QList<qint64>{11}));

        // Without callbacks the controls are shown disabled.
        model.setCallbacks({});
        // Row 0 is copy 10, which could be selected a moment ago, so false for both roles comes
        // from the missing callbacks.
        const int canSelect = model.cards()->role("canSelect");
        const int replicateEnabled = model.cards()->role("replicateEnabled");
        const QModelIndex first = model.cards()->index(0);
        QVERIFY(!model.cards()->data(first, canSelect).toBool());
        QVERIFY(!model.cards()->data(first, replicateEnabled).toBool());
    }
};

MZ_TEST(ScriptCopyHistoryTest)

#include "ScriptCopyHistoryTest.moc"
