/*
 * Checks that KeyedListModel turns one list into another through row signals that a view can
 * follow, and that KeyedListRow narrows such a model to a single key. Lists are written as short
 * strings and parsed by rowsOf(). ViewLog plays the view: it starts from the model's current rows
 * and afterwards changes its copy only when a signal arrives, so a wrong or missing signal leaves
 * the copy different from the expected list. QAbstractItemModelTester watches the same signals for
 * breaches of Qt's model rules. Fixed cases compare the exact signals, and a repeatable random run
 * compares only the resulting lists.
 */
#include "support/TestSupport.h"

#include "core/result/Exceptions.h"
#include "design/KeyedListModel.h"
#include "design/KeyedListRow.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace mz;

namespace {

using Rows = QList<KeyedListModel::Row>;

// "a b:2 c" is the rows a, b and c with the title of each its key, or the text after the colon.
Rows rowsOf(const QString& text) {
    Rows rows;
    // Skipping empty parts makes "" an empty list and lets a text end in a space, as the random
    // lists do.
    for (const QString& item : text.split(u' ', Qt::SkipEmptyParts)) {
        const auto parts = item.split(u':');
        const QString title = parts.size() > 1 ? parts[1] : parts[0];
        // The flag is the same for a key whatever its place, so that only titles change.
        rows.append({parts[0], {title, parts[0] < QStringLiteral("m")}});
    }
    return rows;
}

// What a view sees: every signal of the model, and a copy of the list kept only from those signals.
struct ViewLog {
    // One text for each signal in order of arrival, with indexes as they stood at that moment, not
    // in the first or final list.
    QStringList events;
    QStringList shown; // "key:title"
    // The connections below capture `this` without a context object, so they last as long as the
    // model. The log must therefore not be copied or moved, and the model must send no row signals
    // once the log is gone. The tests declare it after the model.
    KeyedListModel& model;

    // Reads through index and data, the way a view does, instead of taking the values from rows().
    QString rowText(int row) const {
        const QModelIndex at = model.index(row);
        return at.data(KeyedListModel::keyRole).toString() + u':' + at.data(model.role("title")).toString();
    }

    explicit ViewLog(KeyedListModel& m) : model(m) {
        for (int i = 0; i < model.rowCount(); ++i)
            shown << rowText(i);
        // Both ends of the range are inclusive, so "remove 1-2" takes out 2 - 1 + 1 = 2 rows.
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int first, int last) {
            events << QStringLiteral("remove %1-%2").arg(first).arg(last);
            shown.remove(first, last - first + 1);
        });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
            events << QStringLiteral("insert %1-%2").arg(first).arg(last);
            // Goes upwards so that each row lands at its final index. The texts are read from the
            // model here, so it must already hold the new rows with their data when the signal
            // arrives.
            for (int i = first; i <= last; ++i)
                shown.insert(i, rowText(i));
        });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                         [this](const QModelIndex&, int first, int, const QModelIndex&, int destination) {
                             events << QStringLiteral("move %1>%2").arg(first).arg(destination);
                             // Qt gives the destination as the row to insert before, counted while
                             // the moved row is still in place, whereas QList::move wants the
                             // final index. For "move 0>4" in four rows that is 3, and for "move
                             // 3>0" it stays 0. The ignored argument is the last row of the range,
                             // so the copy follows moves of one row only.
                             shown.move(first, destination > first ? destination - 1 : destination);
                         });
        QObject::connect(
            &model, &QAbstractItemModel::dataChanged,
            [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                // The role names go into the event text, so a change that reports more roles than
                // the title fails the comparison.
                QStringList names;
                for (int role : roles)
                    names << QString::fromUtf8(model.roleNames().value(role));
                events << QStringLiteral("change %1-%2 %3").arg(from.row()).arg(to.row()).arg(names.join(u','));
                for (int i = from.row(); i <= to.row(); ++i)
                    shown[i] = rowText(i);
            });
    }
};

QStringList textsOf(const Rows& rows) {
    QStringList texts;
    for (const auto& row : rows)
        texts << row.key + u':' + row.values[0].toString();
    return texts;
}

} // namespace

class KeyedListModelTest : public QObject {
    Q_OBJECT

private slots:
    void apply_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("fill") << ""
                              << "a b c" << QStringList{"insert 0-2"};
        QTest::newRow("same list") << "a b c"
                                   << "a b c" << QStringList{};
        QTest::newRow("insert in the middle") << "a d"
                                              << "a b c d" << QStringList{"insert 1-2"};
        QTest::newRow("insert at both ends") << "b"
                                             << "a b c" << QStringList{"insert 0-0", "insert 2-2"};
        QTest::newRow("remove a run") << "a b c d"
                                      << "a d" << QStringList{"remove 1-2"};
        // Separate runs are removed from the end forwards, so the indexes of the earlier ones stay
        // valid: 4, then 2, then 0.
        QTest::newRow("remove apart") << "a b c d e"
                                      << "b d" << QStringList{"remove 4-4", "remove 2-2", "remove 0-0"};
        QTest::newRow("clear") << "a b"
                               << "" << QStringList{"remove 0-1"};
        QTest::newRow("first to last") << "a b c d"
                                       << "b c d a" << QStringList{"move 0>4"};
        QTest::newRow("last to first") << "a b c d"
                                       << "d a b c" << QStringList{"move 3>0"};
        QTest::newRow("swap") << "a b"
                              << "b a" << QStringList{"move 0>2"};
        // d stays where it is and the others are moved behind it: a b c d becomes a b d c, then a
        // d c b, then d c b a. Three moves are enough for four rows.
        QTest::newRow("reverse") << "a b c d"
                                 << "d c b a" << QStringList{"move 2>4", "move 1>4", "move 0>4"};
        QTest::newRow("change a title") << "a b c"
                                        << "a b:B c" << QStringList{"change 1-1 title"};
        // Shows the order of the steps: removals, moves, insertions, then changes. Removing c and
        // a leaves b d e, moving e gives e b d, inserting x at 1 and y at 4 gives e x b d y, and
        // last the titles at 0 and 3 change.
        QTest::newRow("mixed") << "a b c d e"
                               << "e:E x b d:D y"
                               << QStringList{"remove 2-2", "remove 0-0",       "move 2>0",        "insert 1-1",
                                              "insert 4-4", "change 0-0 title", "change 3-3 title"};
    }

    void apply() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, events);
        KeyedListModel model({"title", "early"});
        // Checks the model's consistency on its signals and reports a breach as a failure of the
        // running test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The first list is applied before the log and the spies exist, so they record the second
        // apply alone.
        model.apply(rowsOf(before));
        ViewLog view(model);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
        QSignalSpy counts(&model, &KeyedListModel::countChanged);

        model.apply(rowsOf(after));

        QCOMPARE(view.events, events);
        QCOMPARE(view.shown, textsOf(rowsOf(after)));
        QVERIFY(model.rows() == rowsOf(after));
        // A reset or a layout change could also lead to the right rows, but would not tell a view
        // which rows stayed. Both are therefore ruled out.
        QCOMPARE(resets.count(), 0);
        QCOMPARE(layouts.count(), 0);
        // The count is reported once for the whole apply, and only if the size differs. The mixed
        // case removes two rows and inserts two, 5 before and 5 after, so it expects no signal.
        QCOMPARE(counts.count(), rowsOf(before).size() == rowsOf(after).size() ? 0 : 1);
        QCOMPARE(model.property("count").toInt(), int(rowsOf(after).size()));
    }

    // Random lists one after another: the view's copy, kept from the signals alone, always ends equal.
    void randomLists() {
        KeyedListModel model({"title", "early"});
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        ViewLog view(model);
        // A fixed seed gives the same lists on every run, so a failure can be repeated.
        quint32 seed = 7;
        auto next = [&seed](quint32 bound) {
            seed = seed * 1103515245u + 12345u;
            // The unsigned product wraps at 32 bits by design. The result is taken from the upper
            // half because the low bits of such a generator repeat after short periods.
            return (seed >> 16) % bound;
        };
        for (int round = 0; round < 200; ++round) {
            QStringList keys;
            for (char c = 'a'; c <= 'p'; ++c) {
                // Each of the 16 keys stays with a chance of two in three, so neighbouring lists
                // share many keys and also gain and lose some.
                if (next(3) != 0)
                    keys << QString(QChar(c));
            }
            // A Fisher-Yates shuffle: each place from the end is swapped with one at or before it,
            // hence the bound of i + 1.
            for (int i = keys.size() - 1; i > 0; --i)
                keys.swapItemsAt(i, int(next(quint32(i + 1))));
            QString text;
            // About one row in four gets the title "x" instead of its key, so kept rows change
            // their titles between rounds as well.
            for (const QString& key : keys)
                text += key + (next(4) == 0 ? QStringLiteral(":x ") : QStringLiteral(" "));
            // The model is not emptied between rounds, so each list is reached from the one before
            // it.
            model.apply(rowsOf(text));
            QCOMPARE(view.shown, textsOf(rowsOf(text)));
        }
    }

    void roles() {
        KeyedListModel model({"title", "early"});
        model.apply(rowsOf("a:Alpha"));
        const auto names = model.roleNames();
        QCOMPARE(names.value(KeyedListModel::keyRole), QByteArray("key"));
        QCOMPARE(names.value(model.role("title")), QByteArray("title"));
        QCOMPARE(model.role("missing"), -1);
        QCOMPARE(model.index(0).data(model.role("title")).toString(), QStringLiteral("Alpha"));
        QCOMPARE(model.indexOfKey(QStringLiteral("a")), 0);
        QCOMPARE(model.indexOfKey(QStringLiteral("z")), -1);
    }

    // A view update never throws: of rows sharing a key the first is shown, a row without one value per role is left
    // out.
    void dropsBadRowsInsteadOfThrowing_data() {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<Rows>("shown");
        QTest::newRow("duplicate key") << Rows{{"a", {"A", true}}, {"a", {"B", true}}} << Rows{{"a", {"A", true}}};
        QTest::newRow("duplicate of a shown key") << Rows{{"b", {"B", true}}, {"c", {"C", true}}, {"b", {"X", true}}}
                                                  << Rows{{"b", {"B", true}}, {"c", {"C", true}}};
        // The model has two roles, so a row with the single value "A" is left out while the
        // complete row after it is still shown.
        QTest::newRow("missing value") << Rows{{"a", {"A"}}, {"b", {"B", true}}} << Rows{{"b", {"B", true}}};
    }

    void dropsBadRowsInsteadOfThrowing() {
        QFETCH(Rows, rows);
        QFETCH(Rows, shown);
        KeyedListModel model({"title", "early"});
        // The model already shows b and c, so the bad list arrives as an update with rows to keep,
        // move or remove and not as a first fill.
        model.apply(rowsOf("b c"));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.apply(rows);
        QVERIFY(model.rows() == shown);
    }

    // One row by its key: its changed roles pass through, a move of it in its list sends nothing (the view's item
    // stays), and it comes and goes with the key.
    void oneRowByItsKey() {
        KeyedListModel model({"title", "early"});
        model.apply(rowsOf("a b c"));
        KeyedListRow row;
        QAbstractItemModelTester tester(&row, QAbstractItemModelTester::FailureReportingMode::QtTest);
        row.setSource(&model);
        row.setKey(QStringLiteral("b"));
        QCOMPARE(row.rowCount(), 1);
        QCOMPARE(row.roleNames(), model.roleNames());
        // The source's role number can be used on the row because both have the same role names,
        // as checked just above.
        const auto title = [&row, &model] { return row.index(0).data(model.role("title")).toString(); };
        QCOMPARE(title(), QStringLiteral("b"));
        QSignalSpy changes(&row, &QAbstractItemModel::dataChanged);
        QSignalSpy inserts(&row, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&row, &QAbstractItemModel::rowsRemoved);
        QSignalSpy resets(&row, &QAbstractItemModel::modelReset);
        // The row with key b goes from index 1 to 0 and then to 2 in the source, while its title
        // stays the same.
        model.apply(rowsOf("b c a"));
        model.apply(rowsOf("c a b"));
        QCOMPARE(changes.count() + inserts.count() + removes.count() + resets.count(), 0);
        QCOMPARE(title(), QStringLiteral("b"));
        // Another key's title changes here, which must not come through as a change of this row.
        model.apply(rowsOf("c a:Alpha b"));
        QCOMPARE(changes.count(), 0);
        model.apply(rowsOf("c a b:Beta"));
        QCOMPARE(changes.count(), 1);
        // The third argument of dataChanged lists the changed roles. The flag depends on the key
        // alone, so only the title may be named.
        QCOMPARE(changes.at(0).at(2).value<QList<int>>(), QList<int>{model.role("title")});
        QCOMPARE(title(), QStringLiteral("Beta"));
        // The key leaves the source, so the row disappears, but the source and key set above stay
        // in force. That is why the row returns below, with its new title, without another setKey.
        model.apply(rowsOf("c a"));
        QCOMPARE(removes.count(), 1);
        QCOMPARE(row.rowCount(), 0);
        QVERIFY(!row.index(0).isValid());
        model.apply(rowsOf("b:Again c a"));
        QCOMPARE(inserts.count(), 1);
        QCOMPARE(title(), QStringLiteral("Again"));
        // Counted over the whole sequence: leaving and returning are sent as a removal and an
        // insertion, not as resets.
        QCOMPARE(resets.count(), 0);
    }
};

MZ_TEST(KeyedListModelTest)
#include "KeyedListModelTest.moc"
