/*
 * Runs the QML ScriptCopyHistoryList in a real window on top of a ScriptCopyHistoryModel and
 * checks layout, colours, mouse and keyboard use. Each test gets a fresh model, engine and window
 * from init, fills the model with update, waits for the delegates and then finds items by
 * objectName. Clicks and keys travel through the QML into the model's callbacks, which only append
 * ids to m_selected and m_replicated. cleanup tears everything down and fails the test if any
 * warning was caught.
 */
#include "support/TestSupport.h"

#include "account/ViewTestSupport.h"
#include "features/workbench/script/model/ScriptConversations.h"
#include "features/workbench/script/ui/ScriptCopyHistoryModel.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

// Statically linked QML modules must be referenced like this, or the engine cannot find their
// types when the import runs.
Q_IMPORT_QML_PLUGIN(Mozhou_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_Workbench_CorePlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_Workbench_OperationsPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_Workbench_WidgetsPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_Workbench_ScriptPlugin)

using namespace mz;

namespace {

QQuickItem* findItem(QQuickItem* item, const QString& name) {
    // Depth-first search that returns the first match, or null. It follows the visual tree through
    // childItems, because list delegates need not be QObject children of the view; hidden items
    // are found too.
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

// The control's own ring: its child, or its background's (a card's content holds the ring of its "复刻" button).
bool ringShown(QQuickItem* control) {
    if (!control)
        return false;
    // Only direct children are looked at, without recursion, so a focused button inside a card
    // does not count as the card's ring. Controls without a background property yield null and add
    // nothing.
    QList<QQuickItem*> places = control->childItems();
    if (auto* background = control->property("background").value<QQuickItem*>())
        places += background->childItems();
    for (QQuickItem* child : places)
        if (child->objectName() == QLatin1String("app-focus-ring"))
            return child->isVisible();
    return false;
}

QColor borderOf(QQuickItem* rectangle) {
    // The border of a Rectangle is a grouped object, so its colour is read through the property
    // system. Without one the result is an invalid QColor, which does not equal an expected
    // colour.
    QObject* border = rectangle ? rectangle->property("border").value<QObject*>() : nullptr;
    return border ? border->property("color").value<QColor>() : QColor();
}

// The current flag is not set here; the selected card follows from the id given to update.
WorkbenchV2ScriptCopySummary copyOf(qint64 id, int copyNo, qint64 createdAt) {
    WorkbenchV2ScriptCopySummary copy;
    copy.scriptCopyId = id;
    copy.scriptCopyName = QStringLiteral("副本 %1").arg(copyNo);
    copy.copyNo = copyNo;
    copy.scriptVersion = 1;
    copy.createdAt = createdAt;
    return copy;
}

} // namespace

class ScriptCopyHistoryViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::WarningCatcher> m_warnings;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<ScriptCopyHistoryModel> m_model;
    QQuickItem* m_root = nullptr;
    QList<qint64> m_selected;
    QList<qint64> m_replicated;

    QQuickItem* item(const QString& name) const { return findItem(m_root, name); }
    void settle() {
        // Handling one event can post others, so several passes are made. This does not wait for
        // time to pass; the tests use QTRY_VERIFY where the list still has to create its cards.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    void click(QQuickItem* target) {
        QVERIFY(target);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle();
    }
    void shoot(const QString& name) {
        // The picture is saved for viewing and not compared with a reference. The check covers
        // only that grabbing and saving worked.
        const QImage image = m_window->grabWindow();
        QVERIFY(!image.isNull());
        const QString folder = qEnvironmentVariable("MZ_TEST_OUTPUT_DIR", QDir::tempPath());
        QDir().mkpath(folder);
        QVERIFY(image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

private slots:
    void init() {
        // Installed before the engine and window exist, so warnings from loading the QML are
        // caught as well.
        m_warnings = std::make_unique<test::WarningCatcher>();
        m_selected.clear();
        m_replicated.clear();
        m_model = std::make_unique<ScriptCopyHistoryModel>();
        m_model->setCallbacks({[this](qint64 id) { m_selected << id; }, [this](qint64 id) { m_replicated << id; }});
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_window = std::make_unique<QQuickWindow>();
        m_window->setColor(QColor(QStringLiteral("#171512")));
        m_window->resize(360, 520);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QQmlComponent component(m_engine.get());
        component.setData("import Mozhou.Workbench.Script\nScriptCopyHistoryList {}\n",
                          QUrl(QStringLiteral("qrc:/tests/script/History.qml")));
        // The model is set during creation, so bindings on history see it from their first
        // evaluation.
        QObject* object =
            component.createWithInitialProperties({{QStringLiteral("history"), QVariant::fromValue(m_model.get())}});
        QVERIFY2(object, qPrintable(component.errorString()));
        m_root = qobject_cast<QQuickItem*>(object);
        // This sets the visual parent only. The test still owns the object and has to delete it in
        // cleanup.
        m_root->setParentItem(m_window->contentItem());
        m_root->setSize(m_window->size());
        settle();
    }
    void cleanup() {
        // The order matters: the item goes first, while its window, engine and model still exist,
        // and the model goes last because the QML reads it. Warnings are taken after all of that,
        // so those raised during teardown count too.
        delete m_root;
        m_root = nullptr;
        m_window.reset();
        m_engine.reset();
        m_model.reset();
        const QStringList warnings = m_warnings->take();
        m_warnings.reset();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    void anEmptyHistorySaysWhatItWillHold() {
        QQuickItem* empty = item(QStringLiteral("workbench-script-copy-history-empty"));
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(empty->property("text").toString(), QStringLiteral("输入内容会记录在这里"));
        QCOMPARE(empty->position(), QPointF(8, 8));
        // The list item exists even with no cards; it is hidden, not left out of the tree.
        QVERIFY(!item(QStringLiteral("workbench-script-copy-history-list"))->isVisible());
    }

    // The cards in time order; a tap on an unselected copy selects it, a tap on the selected one does nothing,
    // "复刻" replicates; a running request neither reacts nor offers "复刻".
    void cardsSelectAndReplicate() {
        // Request 8 carries 12 as its third argument but has no result, so 12 must not show up as
        // a copy that can be replicated.
        m_model->update({copyOf(10, 1, 1000), copyOf(11, 2, 2000)}, 11,
                        {makeScriptConversation(8, 11, 12, std::nullopt, QStringLiteral("节奏再快一点"),
                                                WorkbenchScriptConversationStatus::pending, std::nullopt,
                                                TimePoint(std::chrono::seconds(3000)))});
        // The list lays its delegates out when the window polishes.
        QTRY_VERIFY(item(QStringLiteral("workbench-script-conversation-card-8")));
        QVERIFY(!item(QStringLiteral("workbench-script-copy-history-empty"))->isVisible());
        QQuickItem* first = item(QStringLiteral("workbench-script-copy-card-10"));
        QQuickItem* current = item(QStringLiteral("workbench-script-copy-card-11"));
        QQuickItem* request = item(QStringLiteral("workbench-script-conversation-card-8"));
        QVERIFY(first && current && request);
        QVERIFY(first->y() < current->y() && current->y() < request->y());
        QCOMPARE(current->y() - (first->y() + first->height()), 10.0);
        // Padded 8 on the left, top and right.
        QCOMPARE(first->mapToItem(m_root, QPointF(0, 0)), QPointF(8, 8));
        QCOMPARE(first->width(), m_root->width() - 16);

        const QColor gold(QStringLiteral("#C9A56A"));
        QQuickItem* surface = item(QStringLiteral("workbench-script-copy-card-11-surface"));
        QCOMPARE(borderOf(surface), gold);
        // An alpha of 0.14 is 35.7 out of 255, which rounds to 36.
        QCOMPARE(borderOf(item(QStringLiteral("workbench-script-copy-card-10-surface"))).alpha(), qRound(0.14 * 255));
        QCOMPARE(findItem(request, QStringLiteral("workbench-script-conversation-card-8-status"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("生成中"));
        QVERIFY(!findItem(request, QStringLiteral("workbench-script-copy-replicate-12")));
        shoot(QStringLiteral("script-copy-history"));

        click(current);
        click(request);
        QVERIFY(m_selected.isEmpty());
        click(first);
        QCOMPARE(m_selected, (QList<qint64>{10}));
        click(item(QStringLiteral("workbench-script-copy-replicate-11")));
        QCOMPARE(m_replicated, (QList<qint64>{11}));
        QCOMPARE(m_selected, (QList<qint64>{10}));
    }

    // Every control is reached by Tab with its ring: the unselected card, then each "复刻"; Space and Enter press them.
    void theCardsWorkByKeyboard() {
        m_model->update({copyOf(10, 1, 1000), copyOf(11, 2, 2000)}, 11, {});
        QTRY_VERIFY(item(QStringLiteral("workbench-script-copy-card-11")));
        QQuickWindow& window = *m_window;
        // Card 11 is selected and therefore no tab stop, though its button is. The third Tab
        // leaves the focus on that button, which the key presses below rely on.
        QCOMPARE(test::tabOrder(window, 3),
                 (QStringList{"workbench-script-copy-card-10", "workbench-script-copy-replicate-10",
                              "workbench-script-copy-replicate-11"}));
        QVERIFY(ringShown(item(QStringLiteral("workbench-script-copy-replicate-11"))));
        QTest::keyClick(&window, Qt::Key_Space);
        settle();
        QCOMPARE(m_replicated, (QList<qint64>{11}));
        QTest::keyClick(&window, Qt::Key_Return);
        settle();
        QCOMPARE(m_replicated, (QList<qint64>{11, 11}));
        // Two steps back lead from the button of copy 11 over the button of copy 10 to card 10.
        QTest::keyClick(&window, Qt::Key_Backtab);
        QTest::keyClick(&window, Qt::Key_Backtab);
        QCOMPARE(test::focusedKey(window), QStringLiteral("workbench-script-copy-card-10"));
        QVERIFY(ringShown(item(QStringLiteral("workbench-script-copy-card-10"))));
        shoot(QStringLiteral("script-copy-history-focus"));
        QTest::keyClick(&window, Qt::Key_Space);
        settle();
        QCOMPARE(m_selected, (QList<qint64>{10}));
        QTest::keyClick(&window, Qt::Key_Enter);
        settle();
        // The callback only records the id and the model is not updated, so card 10 stays
        // unselected and Enter selects it a second time.
        QCOMPARE(m_selected, (QList<qint64>{10, 10}));
    }
};

MZ_TEST(ScriptCopyHistoryViewTest)

#include "ScriptCopyHistoryViewTest.moc"
