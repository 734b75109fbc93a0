/*
 * Checks the layout arithmetic and the texts of the inspiration cards, then the grid model that
 * feeds them. The plain functions for columns, card width, badge and counts are run over tables of
 * boundary values. ScriptInspirationGridModel is run over a FakeInspirations source, which records
 * the calls it receives: scrolling near the end asks it for more, its items become keyed cards,
 * and opening a card goes back to it.
 */
#include "support/TestSupport.h"

#include "ScriptStepViewSupport.h"

#include "features/workbench/script/ui/ScriptInspirationCards.h"
#include "features/workbench/script/ui/ScriptInspirationGridModel.h"

#include "design/KeyedListModel.h"

using namespace mz;
using namespace mz::test;

class ScriptInspirationCardsTest : public QObject {
    Q_OBJECT

private slots:
    // The columns change at 820 and 1100, both included in the wider layout. The card width is
    // what remains after gaps of 14 between the columns: 820 gives (820 - 2 * 14) / 3 = 264, and
    // 1100 gives (1100 - 3 * 14) / 4 = 264.5.
    void theWrapHasTwoThreeOrFourColumns_data() {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<qreal>("cardWidth");
        QTest::newRow("819") << 819.0 << 2 << 402.5;
        QTest::newRow("820") << 820.0 << 3 << 264.0;
        QTest::newRow("1099") << 1099.0 << 3 << 357.0;
        QTest::newRow("1100") << 1100.0 << 4 << 264.5;
        // Two columns are the minimum; a narrow wrap shrinks the cards instead.
        QTest::newRow("400") << 400.0 << 2 << 193.0;
    }
    void theWrapHasTwoThreeOrFourColumns() {
        QFETCH(qreal, width);
        QFETCH(int, columns);
        QFETCH(qreal, cardWidth);
        QCOMPARE(inspirationWrapColumns(width), columns);
        QCOMPARE(inspirationCardWidth(width), cardWidth);
    }

    // The first episode's duration wins if it is above zero, then the number of episode texts,
    // then the fixed word. Durations are rounded to whole seconds: 65,400 ms is 65 s, shown as
    // 01:05.
    void theBadgeShowsDurationEpisodesOrDetail_data() {
        QTest::addColumn<QList<qint64>>("durations");
        QTest::addColumn<int>("episodeTexts");
        QTest::addColumn<QString>("badge");
        QTest::newRow("65,400 ms") << QList<qint64>{65400} << 0 << "01:05";
        // The choice is made before rounding: 400 ms is above zero and stays a duration, though it
        // shows as 00:00.
        QTest::newRow("400 ms") << QList<qint64>{400} << 0 << "00:00";
        QTest::newRow("500 ms rounds up") << QList<qint64>{500} << 0 << "00:01";
        // Minutes do not roll over into hours: 3725 s is 62 * 60 + 5.
        QTest::newRow("over an hour") << QList<qint64>{3725000} << 0 << "62:05";
        // 59.6 s rounds to 60 s and carries into the minute; the second duration and the two texts
        // are ignored.
        QTest::newRow("first of several") << QList<qint64>{59600, 1000} << 2 << "01:00";
        QTest::newRow("3 episodes without durations") << QList<qint64>{} << 3 << "3集";
        QTest::newRow("a zero duration falls to the count") << QList<qint64>{0} << 2 << "2集";
        QTest::newRow("gallery item") << QList<qint64>{} << 0 << "详情";
    }
    void theBadgeShowsDurationEpisodesOrDetail() {
        QFETCH(QList<qint64>, durations);
        QFETCH(int, episodeTexts);
        QFETCH(QString, badge);
        ScriptInspirationWork work = FakeInspirations::work(1, QStringLiteral("灯塔"));
        for (qint64 ms : durations)
            work.episodes.append(ScriptInspirationEpisode{ms});
        for (int i = 0; i < episodeTexts; ++i)
            work.episodeTexts.append(QStringLiteral("第%1集").arg(i + 1));
        QCOMPARE(inspirationCardBadgeText(work), badge);
    }

    // From 1000 on, one decimal is kept and a trailing zero dropped: 1049 is 1.049, rounded to
    // 1.0, shown as 1K.
    void countsAreCompact_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("999") << qint64(999) << "999";
        QTest::newRow("1000") << qint64(1000) << "1K";
        QTest::newRow("1500") << qint64(1500) << "1.5K";
        QTest::newRow("1049") << qint64(1049) << "1K";
        // The unit is chosen before rounding, so 999.999 thousand becomes 1000K and not 1M.
        QTest::newRow("999,999") << qint64(999999) << "1000K";
        QTest::newRow("1,000,000") << qint64(1000000) << "1M";
        QTest::newRow("2,345,678") << qint64(2345678) << "2.3M";
    }
    void countsAreCompact() {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(inspirationCompactCount(count), text);
    }

    // The distance left is maxExtent minus pixels: 2000 - 1479 = 521 does not ask, 520 does.
    // Overscrolling makes it negative and still asks, as does content too short to scroll, which
    // could not reach a further page otherwise.
    void scrollingWithin520PixelsOfTheEndAsksForTheNextPage_data() {
        QTest::addColumn<qreal>("maxExtent");
        QTest::addColumn<qreal>("pixels");
        QTest::addColumn<bool>("asks");
        QTest::newRow("far") << 2000.0 << 1479.0 << false;
        QTest::newRow("exactly 520") << 2000.0 << 1480.0 << true;
        QTest::newRow("at the end") << 2000.0 << 2000.0 << true;
        QTest::newRow("overscrolled") << 2000.0 << 2100.0 << true;
        QTest::newRow("short content") << 0.0 << 0.0 << true;
    }
    void scrollingWithin520PixelsOfTheEndAsksForTheNextPage() {
        QFETCH(qreal, maxExtent);
        QFETCH(qreal, pixels);
        QFETCH(bool, asks);
        // Declared before the grid, so that the source outlives the model that was given its
        // address.
        FakeInspirations source;
        ScriptInspirationGridModel grid;
        grid.setSource(&source);
        QCOMPARE(grid.scrolled(maxExtent, pixels), asks);
        QCOMPARE(source.loadMoreCalls, asks ? 1 : 0);
    }

    void theCardsFollowTheListByKey() {
        FakeInspirations source;
        ScriptInspirationGridModel grid;
        QVERIFY(!grid.shown());
        grid.setSource(&source);
        // Having a source is what makes the grid shown; it may still be empty.
        QVERIFY(grid.shown());
        QVERIFY(grid.empty());
        // The third work repeats the id of the first. Cards are keyed by work, so only two of the
        // three remain.
        source.setItems({FakeInspirations::work(1, QStringLiteral("灯塔")),
                         FakeInspirations::work(2, QStringLiteral("雨巷")),
                         FakeInspirations::work(1, QStringLiteral("灯塔"))});
        KeyedListModel* cards = grid.cards();
        QCOMPARE(cards->count(), 2);
        const QModelIndex first = cards->index(0);
        QCOMPARE(cards->data(first, cards->role("accessibleLabel")).toString(), QStringLiteral("打开灵感 灯塔"));
        QCOMPARE(cards->data(first, cards->role("badgeText")).toString(), QStringLiteral("详情"));
        QCOMPARE(cards->data(first, cards->role("viewCountText")).toString(), QStringLiteral("1.5K"));
        QCOMPARE(cards->data(cards->index(1), cards->role("viewCountText")).toString(), QStringLiteral("3K"));
        // A card is opened by its key, here the one of the work with id 2.
        grid.open(QStringLiteral("work-2"), this);
        QCOMPARE(source.opened, QStringList{QStringLiteral("work-2")});
        source.setLoadMoreError(QStringLiteral("网络连接失败，请检查网络后重试"));
        QCOMPARE(grid.loadMoreError(), QStringLiteral("网络连接失败，请检查网络后重试"));
    }
};

MZ_TEST(ScriptInspirationCardsTest)
#include "ScriptInspirationCardsTest.moc"
