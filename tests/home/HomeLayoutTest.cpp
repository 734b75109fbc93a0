// The home's and the my-dramas page's columns by width, and the sidebar badge's points text.
#include "support/TestSupport.h"

#include "features/home/ui/HomeFeedViewModel.h"
#include "features/home/ui/HomeSidebarPoints.h"
#include "features/home/ui/MyDramasPageModel.h"

#include <QTest>

using namespace mz;

class HomeLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void inspirationColumns_data() {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("columns");
        // The step to five columns includes its bound: 1180 gives 5 and 1179 still gives 4.
        QTest::newRow("1180") << 1180.0 << 5;
        // The widths are written as doubles because a row's values must have exactly the column's
        // type; a plain 1179 would be an int and stop the test.
        QTest::newRow("1179") << 1179.0 << 4;
        QTest::newRow("900") << 900.0 << 4;
        QTest::newRow("620") << 620.0 << 3;
        QTest::newRow("599") << 599.0 << 2;
    }
    void inspirationColumns() {
        QFETCH(qreal, width);
        QFETCH(int, columns);
        QCOMPARE(HomeFeedViewModel::gridColumns(width), columns);
    }

    void dramaColumns_data() {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("1260") << 1260.0 << 4;
        QTest::newRow("599") << 599.0 << 2;
        QTest::newRow("600") << 600.0 << 2;
        // This page has its own steps: 940 gives 3 columns here, while the home already shows 4 at
        // 900.
        QTest::newRow("940") << 940.0 << 3;
        // The count stops growing at 6 however much room is left.
        QTest::newRow("2500 is 6, not 7") << 2500.0 << 6;
    }
    void dramaColumns() {
        QFETCH(qreal, width);
        QFETCH(int, columns);
        QCOMPARE(MyDramasPageModel::columns(width), columns);
    }

    void pointsText_data() {
        QTest::addColumn<std::optional<qint64>>("points");
        QTest::addColumn<QString>("text");
        // An absent balance shows dashes, which keeps it distinct from a real balance of 0.
        QTest::newRow("none") << std::optional<qint64>() << "--";
        QTest::newRow("0") << std::optional<qint64>(0) << "0";
        QTest::newRow("999") << std::optional<qint64>(999) << "999";
        QTest::newRow("1000") << std::optional<qint64>(1000) << "1,000";
        QTest::newRow("1234567") << std::optional<qint64>(1234567) << "1,234,567";
        // The sign takes no part in the grouping, so four digits still get one comma.
        QTest::newRow("negative") << std::optional<qint64>(-1234) << "-1,234";
        // The magnitude of this value does not fit in a qint64, so formatting by negating first
        // would overflow.
        QTest::newRow("lowest") << std::optional<qint64>(std::numeric_limits<qint64>::min())
                                << "-9,223,372,036,854,775,808";
    }
    void pointsText() {
        QFETCH(std::optional<qint64>, points);
        QFETCH(QString, text);
        QCOMPARE(homeSidebarPointsText(points), text);
    }
};

MZ_TEST(HomeLayoutTest)
#include "HomeLayoutTest.moc"
