// The shipped app opens the stand-in's big project (1,000 assets, 300 storyboards in 5 episodes) at the storyboard
// step: the board makes only the cards near its view and asks only for their covers, and Tab walks the board to its
// last card, which is scrolled into view, with no binding loop in the cards' selects. Leaving the project for 首页
// releases the board's cards.
#include "StoryboardBoardApp.h"

#include "account/ViewTestSupport.h"

#include "StandinBigProject.h"

#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

using namespace mz;
using namespace mz::test;

namespace {

int bigProjectCardsMade(QQuickItem* item) {
    static const QRegularExpression card(QStringLiteral("^storyboard-card-(selected-)?\\d+$"));
    if (!item)
        return 0;
    int made = card.match(item->objectName()).hasMatch() ? 1 : 0;
    for (QQuickItem* child : item->childItems())
        made += bigProjectCardsMade(child);
    return made;
}

// The requests of pictures under `prefix` that reached the stand-in.
QStringList bigProjectPictures(StandinServer& server, const QString& prefix) {
    QStringList found;
    for (const StandinRequest& request : server.requestLog().entries())
        if (request.path.startsWith(prefix))
            found << request.path + QLatin1Char('?') + request.query.toString();
    return found;
}

// The card that holds the keyboard's focus, or empty.
QString bigProjectFocusedCard(QQuickWindow* window) {
    static const QRegularExpression card(QStringLiteral("^storyboard-card-(selected-)?\\d+$"));
    for (QQuickItem* up = window->activeFocusItem(); up; up = up->parentItem())
        if (card.match(up->objectName()).hasMatch())
            return up->objectName();
    return QString();
}

} // namespace

class BigProjectBoardIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void theBigProjectOpensWithOnlyTheCardsNearTheView() {
        WarningCatcher warnings;
        StoryboardBoardApp app(StoryboardBoardApp::demoOptions({1440, 900}));
        const StandinBigProject big = standinSeedBigProject(app.server);
        QVERIFY(!big.created || big.userId == app.userId.toLongLong());
        app.projectId = big.projectId;
        StandinWorkbench workbench(app.server.store());
        app.copyId = (*workbench.project(big.projectId))["currentScriptCopyId"].get<qint64>();
        app.open(app.projectId);
        QVERIFY(app.drive([&] {
            WorkbenchPage* shown = app.page();
            return shown && shown->phase() == QLatin1String("ready") && app.model() &&
                   app.model()->displayList().size() == 300 &&
                   !app.scope().read(projectStoryboardDataProvider(app.projectId)).loading;
        }));
        QCOMPARE(app.page()->currentStep(), 3);
        QQuickItem* board = app.item(QStringLiteral("workbench-storyboard-board-scroll"));
        QVERIFY(board);
        // The covers of the made cards are asked for, and no others.
        QVERIFY(app.drive(
            [&] { return !bigProjectPictures(app.server, QStringLiteral("/standin/images/storyboard-")).isEmpty(); },
            std::chrono::milliseconds(0)));
        app.settle([] { return false; });
        const int made = bigProjectCardsMade(board);
        QVERIFY2(made > 0 && made <= 15, qPrintable(QString::number(made)));
        QSet<QString> covers;
        for (const QString& cover : bigProjectPictures(app.server, QStringLiteral("/standin/images/storyboard-")))
            covers.insert(cover);
        QVERIFY2(covers.size() <= made, qPrintable(QString::number(covers.size())));

        // Tab from the first card to the last one, card after card; the board keeps few cards made.
        QQuickItem* first = app.item(QStringLiteral("storyboard-card-selected-") + app.model()->displayList()[0].id);
        if (!first)
            first = app.item(QStringLiteral("storyboard-card-") + app.model()->displayList()[0].id);
        QVERIFY(first);
        first->forceActiveFocus(Qt::TabFocusReason);
        const QString lastId = app.model()->displayList().last().id;
        const QString lastCard = QStringLiteral("storyboard-card-") + lastId;
        int most = made;
        for (int i = 0; i < 1500 && bigProjectFocusedCard(app.window()) != lastCard; ++i) {
            QTest::keyClick(app.window(), Qt::Key_Tab);
            processEvents();
            most = std::max(most, bigProjectCardsMade(board));
        }
        QCOMPARE(bigProjectFocusedCard(app.window()), lastCard);
        QVERIFY2(most <= 18, qPrintable(QString::number(most)));
        QQuickItem* last = app.item(lastCard);
        QVERIFY(last);
        const QRectF box = last->mapRectToItem(board, QRectF(0, 0, last->width(), last->height()));
        QVERIFY2(box.top() >= -0.5 && box.bottom() <= board->height() + 0.5, qPrintable(QString::number(box.bottom())));
        app.shot(QStringLiteral("big-project-board-last-card.png"));
        // The cards made and dropped on the way lay their selects out without a binding loop.
        for (const QString& warning : warnings.take())
            QVERIFY2(!warning.contains(QStringLiteral("Binding loop")), qPrintable(warning));

        // Back on 首页 the board and its cards are gone.
        app.router()->go(QStringLiteral("/"));
        QVERIFY(app.drive([&] { return !app.item(QStringLiteral("workbench-storyboard-board-scroll")); }));
        QCOMPARE(bigProjectCardsMade(app.window()->contentItem()), 0);
    }
};

MZ_TEST(BigProjectBoardIntegrationTest)
#include "BigProjectBoardIntegrationTest.moc"
