// The shipped app opens the stand-in's big project (1,000 assets, 300 storyboards in 5 episodes) at the storyboard
// step: the board makes only the cards near its view and asks only for their covers, and Tab walks the board to its
// last card, which is scrolled into view, with no binding loop in the cards' selects. Leaving the project for 首页
// releases the board's cards.
#include "StoryboardBoardApp.h"

#include "account/ViewTestSupport.h"

#include "StandinBigProject.h"

#include <QPointer>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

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

// The cards of the board wholly or partly in its view, top to bottom; `firstTop` takes where the first one's top is
// in the view.
QStringList bigProjectCardsInView(QQuickItem* board, qreal* firstTop = nullptr) {
    static const QRegularExpression card(QStringLiteral("^storyboard-card-(selected-)?\\d+$"));
    QList<QPair<QPointF, QString>> found;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (card.match(item->objectName()).hasMatch() && item->isVisible()) {
            const QRectF box = item->mapRectToItem(board, QRectF(0, 0, item->width(), item->height()));
            if (box.bottom() > 0 && box.top() < board->height())
                found.append({box.topLeft(), item->objectName()});
        }
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(board);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
    });
    if (firstTop && !found.isEmpty())
        *firstTop = found.first().first.y();
    QStringList names;
    for (const auto& [at, name] : found)
        names << name;
    return names;
}

// Turns the wheel over the middle of `view` (`angle` in units of angle, negative downwards).
void bigProjectWheel(QQuickWindow* window, QQuickItem* view, int angle) {
    const QPointF at = view->mapToScene(QPointF(view->width() / 2, view->height() / 2));
    QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window, &wheel);
}

// The demo account's big project made the app's project, to be opened at `resumeStep` (0: where it was seeded).
StandinBigProject bigProjectSeed(StoryboardBoardApp& app, int resumeStep = 0) {
    const StandinBigProject big = standinSeedBigProject(app.server);
    app.projectId = big.projectId;
    StandinWorkbench workbench(app.server.store());
    Json& project = *workbench.project(big.projectId);
    if (resumeStep > 0)
        project["resumeStep"] = resumeStep;
    app.copyId = project["currentScriptCopyId"].get<qint64>();
    return big;
}

// The open project's page ready on its board of 300 cards, their storyboard list read.
bool bigProjectBoardLoaded(StoryboardBoardApp& app) {
    WorkbenchPage* shown = app.page();
    return shown && shown->phase() == QLatin1String("ready") && app.model() &&
           app.model()->displayList().size() == 300 &&
           !app.scope().read(projectStoryboardDataProvider(app.projectId)).loading;
}

// The demo account's big project opened on its board of 300 cards.
bool bigProjectOpenBoard(StoryboardBoardApp& app) {
    bigProjectSeed(app);
    app.open(app.projectId);
    return app.drive([&] { return bigProjectBoardLoaded(app); });
}

// The demo account's big project opened at its assets step, settled there.
bool bigProjectOpenAssets(StoryboardBoardApp& app) {
    bigProjectSeed(app, 2);
    app.open(app.projectId);
    const bool ready = app.drive([&] {
        WorkbenchPage* shown = app.page();
        return shown && shown->phase() == QLatin1String("ready") && shown->currentStep() == 2;
    });
    app.settle([] { return false; });
    return ready;
}

// The storyboard lists of the open project's current copy that reached the stand-in.
int bigProjectStoryboardLists(StoryboardBoardApp& app) {
    return static_cast<int>(app.server.requestLog().matching("GET", app.base()).size());
}

// The items under `item` whose names match `card`, hidden ones too.
int bigProjectMade(QQuickItem* item, const QRegularExpression& card) {
    if (!item)
        return 0;
    int made = card.match(item->objectName()).hasMatch() ? 1 : 0;
    for (QQuickItem* child : item->childItems())
        made += bigProjectMade(child, card);
    return made;
}

// The name of the item matching `card` that holds the keyboard's focus, or empty.
QString bigProjectFocused(QQuickWindow* window, const QRegularExpression& card) {
    for (QQuickItem* up = window->activeFocusItem(); up; up = up->parentItem())
        if (card.match(up->objectName()).hasMatch())
            return up->objectName();
    return QString();
}

// The shown items matching `card` wholly or partly in the view of `list`, in reading order; `first` takes where the
// first one is in the view.
QStringList bigProjectInView(QQuickItem* list, const QRegularExpression& card, QPointF* first = nullptr) {
    QList<QPair<QPointF, QString>> found;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (card.match(item->objectName()).hasMatch() && item->isVisible()) {
            const QRectF box = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
            if (box.bottom() > 0 && box.top() < list->height() && box.right() > 0 && box.left() < list->width())
                found.append({box.topLeft(), item->objectName()});
        }
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(list);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
    });
    if (first && !found.isEmpty())
        *first = found.first().first;
    QStringList names;
    for (const auto& [at, name] : found)
        names << name;
    return names;
}

} // namespace

class BigProjectBoardIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void theBigProjectOpensWithOnlyTheCardsNearTheView() {
        WarningCatcher warnings;
        StoryboardBoardApp app(StoryboardBoardApp::demoOptions({1440, 900}));
        const StandinBigProject big = bigProjectSeed(app);
        QVERIFY(!big.created || big.userId == app.userId.toLongLong());
        app.open(app.projectId);
        QVERIFY(app.drive([&] { return bigProjectBoardLoaded(app); }));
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
        // Each of them once: a card laid out while the board settles asks for its cover at its final size only.
        QHash<QString, int> covers;
        for (const QString& cover : bigProjectPictures(app.server, QStringLiteral("/standin/images/storyboard-")))
            ++covers[cover];
        QVERIFY2(covers.size() <= made, qPrintable(QString::number(covers.size())));
        for (auto [cover, times] : covers.asKeyValueRange())
            QVERIFY2(times == 1, qPrintable(QStringLiteral("%1 asked for %2 times").arg(cover).arg(times)));

        // Each made cover is asked to be decoded for its box (in steps of 128 px), not at whatever size it comes.
        const QList<QQuickItem*> madeCovers = findAllIn(board, QStringLiteral("storyboard-card-cover-"));
        QVERIFY(!madeCovers.isEmpty());
        for (QQuickItem* cover : madeCovers) {
            QQuickItem* picture = findIn(cover, QStringLiteral("app-image-picture"), false);
            QVERIFY(picture);
            const QSize asked = picture->property("sourceSize").toSize();
            const int cap =
                int(std::ceil(std::max(cover->width(), cover->height()) * app.window()->devicePixelRatio() / 128.0)) *
                128;
            QVERIFY2((asked.width() > 0 || asked.height() > 0) && asked.width() <= cap && asked.height() <= cap,
                     qPrintable(QStringLiteral("%1: %2x%3 for a box of %4x%5")
                                    .arg(cover->objectName())
                                    .arg(asked.width())
                                    .arg(asked.height())
                                    .arg(cover->width())
                                    .arg(cover->height())));
        }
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

    // Scrolled by the wheel several screens down, well past the cards Qt Quick keeps decoded, and back to the top:
    // each cover reached the stand-in once, and the first card's cover, made again, shows.
    void aCoverScrolledBackIntoViewIsNotFetchedAgain() {
        StoryboardBoardApp app(StoryboardBoardApp::demoOptions({1440, 900}));
        QVERIFY(bigProjectOpenBoard(app));
        QQuickItem* board = app.item(QStringLiteral("workbench-storyboard-board-scroll"));
        QVERIFY(board);
        app.settle([] { return false; });
        const QString firstCover = QStringLiteral("storyboard-card-cover-") + app.model()->displayList()[0].id;
        const auto firstCoverShows = [&] {
            QQuickItem* cover = app.item(firstCover);
            return cover && cover->property("status").toInt() == 1;
        };
        QVERIFY(app.drive(firstCoverShows, std::chrono::milliseconds(0)));
        // Each step waits for the made covers to arrive: one whose line went while it loaded was never had, and
        // is rightly asked for again (a loaded machine takes longer than a settle's patience for a picture).
        const auto coversArrived = [&] {
            for (QQuickItem* cover : findAllIn(board, QStringLiteral("storyboard-card-cover-")))
                if (cover->property("status").toInt() == 2)
                    return false;
            return true;
        };
        const qreal top = board->property("contentY").toReal();
        const qreal far = 6 * board->height();
        for (int i = 0; i < 200 && board->property("contentY").toReal() - top < far; ++i) {
            bigProjectWheel(app.window(), board, -600);
            app.settle([] { return false; });
            QVERIFY(app.drive(coversArrived, std::chrono::milliseconds(0)));
        }
        QVERIFY2(board->property("contentY").toReal() - top >= far,
                 qPrintable(QString::number(board->property("contentY").toReal() - top)));
        QVERIFY(!app.item(firstCover));
        for (int i = 0; i < 200 && !board->property("atYBeginning").toBool(); ++i) {
            bigProjectWheel(app.window(), board, 600);
            app.settle([] { return false; });
            QVERIFY(app.drive(coversArrived, std::chrono::milliseconds(0)));
        }
        QVERIFY(board->property("atYBeginning").toBool());
        QVERIFY(app.drive(firstCoverShows, std::chrono::milliseconds(0)));
        app.settle([] { return false; });

        QHash<QString, int> covers;
        for (const QString& cover : bigProjectPictures(app.server, QStringLiteral("/standin/images/storyboard-")))
            ++covers[cover];
        QStringList again;
        for (auto [cover, times] : covers.asKeyValueRange())
            if (times > 1)
                again << QStringLiteral("%1 (%2 times)").arg(cover).arg(times);
        qInfo("covers fetched: %d, of them more than once: %d", int(covers.size()), int(again.size()));
        QVERIFY(covers.size() > 30);
        QVERIFY2(again.isEmpty(), qPrintable(again.join(QStringLiteral(", "))));
    }

    void theBoardReadsItsStoryboardListOnce_data() {
        QTest::addColumn<bool>("fromAssets");
        QTest::newRow("opened at the board") << false;
        QTest::newRow("reached from the assets step") << true;
    }

    // The project opened at the board, or at the assets step and then switched to the board, reads its storyboard
    // list once: the board's data joins the step's read. The board's retry reads it again, once.
    void theBoardReadsItsStoryboardListOnce() {
        QFETCH(bool, fromAssets);
        StoryboardBoardApp app(StoryboardBoardApp::demoOptions({1440, 900}));
        const auto data = [&] { return app.scope().read(projectStoryboardDataProvider(app.projectId)); };
        if (fromAssets) {
            QVERIFY(bigProjectOpenAssets(app));
            QCOMPARE(bigProjectStoryboardLists(app), 0);
            QVERIFY(await(app.page()->switchStep(WorkbenchStep::storyboard)).moved);
            QVERIFY(
                app.drive([&] { return app.model() && app.model()->displayList().size() == 300 && !data().loading; }));
        } else {
            QVERIFY(bigProjectOpenBoard(app));
        }
        app.settle([] { return false; });
        QCOMPARE(bigProjectStoryboardLists(app), 1);

        app.model()->reloadData();
        QVERIFY(data().loading);
        QVERIFY(app.drive([&] { return !data().loading; }));
        app.settle([] { return false; });
        QCOMPARE(bigProjectStoryboardLists(app), 2);
        QVERIFY(!data().failed);
        QCOMPARE(app.model()->displayList().size(), 300);
    }

    void aFailedListReadLeavesTheNextBoardLoaded_data() {
        QTest::addColumn<bool>("fromAssets");
        QTest::newRow("opened at the board") << false;
        QTest::newRow("reached from the assets step") << true;
    }

    // The storyboard list refused while the project opens at the board, or while it switches from the assets step
    // to the board: the open shows its load error with its retry, the switch stays on the assets step, and no board
    // is shown. Once the service answers, the retried open or the next switch shows the board loaded, with no
    // failure of the earlier read left on it.
    void aFailedListReadLeavesTheNextBoardLoaded() {
        QFETCH(bool, fromAssets);
        StoryboardBoardApp app(StoryboardBoardApp::demoOptions({1440, 900}));
        const auto data = [&] { return app.scope().read(projectStoryboardDataProvider(app.projectId)); };
        const auto failureShown = [&] {
            QQuickItem* failed = app.item(QStringLiteral("storyboard-data-failed"));
            return failed && failed->isVisible();
        };
        StandinFault refused;
        refused.status = 400;
        if (fromAssets) {
            QVERIFY(bigProjectOpenAssets(app));
            app.server.faults().push("GET", app.base(), refused, 3);
            QVERIFY(!await(app.page()->switchStep(WorkbenchStep::storyboard)).moved);
            app.settle([] { return false; });
            QCOMPARE(app.page()->currentStep(), 2);
        } else {
            bigProjectSeed(app);
            app.server.faults().push("GET", app.base(), refused, 3);
            app.open(app.projectId);
            QVERIFY(app.drive([&] { return app.page() && app.page()->phase() == QLatin1String("error"); }));
            app.settle([] { return false; });
            QVERIFY(app.page()->canRetry());
        }
        QVERIFY(!failureShown());
        QVERIFY(!app.model());

        app.server.faults().clear();
        if (fromAssets)
            QVERIFY(await(app.page()->switchStep(WorkbenchStep::storyboard)).moved);
        else
            app.page()->retry();
        QVERIFY(app.drive([&] {
            WorkbenchPage* shown = app.page();
            return shown && shown->phase() == QLatin1String("ready") && shown->currentStep() == 3 && app.model() &&
                   app.model()->displayList().size() == 300 && !data().loading;
        }));
        app.settle([] { return false; });
        QVERIFY(!data().failed);
        QVERIFY(!app.model()->dataFailed());
        QVERIFY(!failureShown());
    }

    // A card keeps the keyboard while the wheel takes it far out of view, and the view stays where the wheel left it.
    // Shift+Tab and Tab then go on from that card's line to the line before or after, brought back into view;
    // Shift+Tab walks back from there, card before card, to the first one.
    void aFocusedCardWheeledAwayKeepsTheKeyboard() {
        StoryboardBoardApp app(StoryboardBoardApp::demoOptions({1440, 900}));
        QVERIFY(bigProjectOpenBoard(app));
        QQuickItem* board = app.item(QStringLiteral("workbench-storyboard-board-scroll"));
        QVERIFY(board);
        app.settle([] { return false; });
        const auto& list = app.model()->displayList();
        const QString startCard = QStringLiteral("storyboard-card-") + list[20].id;
        QPointer<QQuickItem> start = app.item(QStringLiteral("storyboard-card-") + list[0].id);
        if (!start)
            start = app.item(QStringLiteral("storyboard-card-selected-") + list[0].id);
        QVERIFY(start);
        start->forceActiveFocus(Qt::TabFocusReason);
        for (int i = 0; i < 200 && bigProjectFocusedCard(app.window()) != startCard; ++i) {
            QTest::keyClick(app.window(), Qt::Key_Tab);
            processEvents();
        }
        QCOMPARE(bigProjectFocusedCard(app.window()), startCard);
        app.settle([] { return false; });
        QPointer<QQuickItem> focused = app.window()->activeFocusItem();
        QVERIFY(focused);
        const QString focusedName = focused->objectName();

        for (int i = 0; i < 12; ++i) {
            bigProjectWheel(app.window(), board, -600);
            app.settle([] { return false; });
        }
        const qreal wheeled = board->property("contentY").toReal();
        QVERIFY2(!bigProjectCardsInView(board).contains(startCard), qPrintable(bigProjectCardsInView(board).join(' ')));
        app.settle([] { return false; });
        QVERIFY2(focused && focused == app.window()->activeFocusItem(),
                 qPrintable(app.window()->activeFocusItem() ? app.window()->activeFocusItem()->objectName()
                                                            : QStringLiteral("nothing")));
        QCOMPARE(bigProjectFocusedCard(app.window()), startCard);
        QCOMPARE(focused->objectName(), focusedName);
        QCOMPARE(board->property("contentY").toReal(), wheeled);

        // Shift+Tab from the held card, its line's first stop, goes on to the card before it (the last stop of the
        // line before), brought into view.
        const QString before = QStringLiteral("storyboard-card-") + list[19].id;
        QTest::keyClick(app.window(), Qt::Key_Tab, Qt::ShiftModifier);
        app.settle([] { return false; });
        QCOMPARE(bigProjectFocusedCard(app.window()), before);
        QVERIFY2(bigProjectCardsInView(board).contains(before), qPrintable(bigProjectCardsInView(board).join(' ')));
        // Wheeled away again, Tab from that line's last stop goes on to the next line's first card.
        for (int i = 0; i < 12; ++i) {
            bigProjectWheel(app.window(), board, -600);
            app.settle([] { return false; });
        }
        QVERIFY(!bigProjectCardsInView(board).contains(before));
        QCOMPARE(bigProjectFocusedCard(app.window()), before);
        QTest::keyClick(app.window(), Qt::Key_Tab);
        app.settle([] { return false; });
        const QString next = bigProjectFocusedCard(app.window());
        QCOMPARE(next, startCard);
        QVERIFY2(bigProjectCardsInView(board).contains(next), qPrintable(bigProjectCardsInView(board).join(' ')));

        const QString firstCard = QStringLiteral("storyboard-card-") + list[0].id;
        const QString firstSelected = QStringLiteral("storyboard-card-selected-") + list[0].id;
        QStringList walked{next};
        for (int i = 0; i < 400; ++i) {
            const QString at = bigProjectFocusedCard(app.window());
            if (at == firstCard || at == firstSelected)
                break;
            QTest::keyClick(app.window(), Qt::Key_Tab, Qt::ShiftModifier);
            processEvents();
            const QString now = bigProjectFocusedCard(app.window());
            if (!now.isEmpty() && now != walked.last())
                walked << now;
        }
        QVERIFY2(walked.last() == firstCard || walked.last() == firstSelected, qPrintable(walked.join(' ')));
        // Card before card: none left out.
        QCOMPARE(walked.size(), 21);
        QVERIFY2(bigProjectCardsInView(board).contains(walked.last()),
                 qPrintable(bigProjectCardsInView(board).join(' ')));
    }

    void aWheeledAwayBoardStaysPutWhenLinesChangeAbove_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("swapped");
        QTest::newRow("a line of storyboards added to the first episode") << 1 << false;
        QTest::newRow("a line of storyboards gone from the first episode") << -1 << false;
        QTest::newRow("the second episode listed before the first") << 0 << true;
    }

    // A card of the second episode holds the keyboard and the wheel takes the board far below it; the list read
    // again has a line more (or less) in the first episode, or lists the second episode first, so the held card's
    // line comes at another index: the board shows the same cards at the same place, and the held card keeps the
    // focus.
    void aWheeledAwayBoardStaysPutWhenLinesChangeAbove() {
        QFETCH(int, lines);
        QFETCH(bool, swapped);
        StoryboardBoardApp app(StoryboardBoardApp::demoOptions({1440, 900}));
        QVERIFY(bigProjectOpenBoard(app));
        QQuickItem* board = app.item(QStringLiteral("workbench-storyboard-board-scroll"));
        QVERIFY(board);
        app.settle([] { return false; });
        const QList<WorkbenchV2Storyboard> shown = app.model()->displayList();
        const QString heldCard = QStringLiteral("storyboard-card-") + shown[70].id;
        for (int i = 0; i < 100 && !bigProjectCardsInView(board).contains(heldCard); ++i) {
            bigProjectWheel(app.window(), board, -600);
            app.settle([] { return false; });
        }
        QQuickItem* card = app.item(heldCard);
        QVERIFY(card);
        card->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(app.window(), Qt::Key_Tab);
        app.settle([] { return false; });
        QCOMPARE(bigProjectFocusedCard(app.window()), heldCard);
        QPointer<QQuickItem> focused = app.window()->activeFocusItem();
        QVERIFY(focused);

        for (int i = 0; i < 12; ++i) {
            bigProjectWheel(app.window(), board, -600);
            app.settle([] { return false; });
        }
        const qreal wheeled = board->property("contentY").toReal();
        const int heldLine = board->property("currentIndex").toInt();
        const int linesBefore = board->property("count").toInt();
        qreal firstTop = 0;
        const QStringList inView = bigProjectCardsInView(board, &firstTop);
        QVERIFY2(!inView.isEmpty() && !inView.contains(heldCard), qPrintable(inView.join(' ')));

        // The service's list changes above the held card, and the board reads it again.
        const int columns = board->property("columns").toInt();
        QVERIFY(columns > 0);
        const qint64 firstEpisode = shown[0].episodeId;
        const qint64 secondEpisode = shown[70].episodeId;
        QVERIFY(secondEpisode != firstEpisode);
        Json& table = app.server.store().table("workbench_storyboards");
        if (lines > 0) {
            Json added = Json::array();
            for (const Json& record : table)
                if (added.size() < std::size_t(columns) && record["episodeId"] == firstEpisode)
                    added.push_back(record);
            for (Json& record : added) {
                const qint64 id = app.server.store().nextId();
                record["storyboardId"] = id;
                record["storyboardNo"] = 1000 + id;
                table.push_back(record);
            }
        } else if (lines < 0) {
            int gone = 0;
            for (auto it = table.begin(); it != table.end();) {
                const bool doomed = gone < columns && (*it)["storyboardId"].get<qint64>() != shown[0].id.toLongLong() &&
                                    (*it)["episodeId"] == firstEpisode;
                gone += doomed ? 1 : 0;
                it = doomed ? table.erase(it) : std::next(it);
            }
        }
        if (swapped)
            std::stable_partition(table.begin(), table.end(),
                                  [&](const Json& record) { return record["episodeId"] == secondEpisode; });
        app.model()->reloadData();
        QVERIFY(app.drive([&] {
            const QList<WorkbenchV2Storyboard>& now = app.model()->displayList();
            return now.size() == shown.size() + lines * columns && (!swapped || now[0].episodeId == secondEpisode) &&
                   !app.scope().read(projectStoryboardDataProvider(app.projectId)).loading;
        }));
        app.settle([] { return false; });
        QCOMPARE(board->property("count").toInt(), linesBefore + lines);
        QVERIFY(board->property("currentIndex").toInt() != heldLine);

        qreal firstTopAgain = -1;
        QCOMPARE(bigProjectCardsInView(board, &firstTopAgain), inView);
        QVERIFY2(qAbs(firstTopAgain - firstTop) < 0.5,
                 qPrintable(QStringLiteral("%1 against %2").arg(firstTopAgain).arg(firstTop)));
        QCOMPARE(board->property("contentY").toReal(), wheeled);
        QVERIFY2(focused && focused == app.window()->activeFocusItem(),
                 qPrintable(app.window()->activeFocusItem() ? app.window()->activeFocusItem()->objectName()
                                                            : QStringLiteral("nothing")));
        QCOMPARE(bigProjectFocusedCard(app.window()), heldCard);
    }

    // Scrolled by the wheel to the middle of the board, a card focused: step 4 keeps none of the board's cards, and
    // back on step 3 the same cards are in view, at the same place, and the same card holds the focus. The list's
    // raw contentY is not compared: made again around the kept line, the lines above it are estimated, so the same
    // view has another contentY and originY.
    void theBoardComesBackWhereItWasLeft() {
        StoryboardBoardApp app(StoryboardBoardApp::demoOptions({1440, 900}));
        QVERIFY(bigProjectOpenBoard(app));
        QQuickItem* board = app.item(QStringLiteral("workbench-storyboard-board-scroll"));
        QVERIFY(board);
        app.settle([] { return false; });
        const QString middle = app.model()->displayList()[150].id;
        const QString middleCard = QStringLiteral("storyboard-card-") + middle;
        for (int i = 0; i < 100 && !bigProjectCardsInView(board).mid(0, 8).contains(middleCard); ++i) {
            bigProjectWheel(app.window(), board, -600);
            app.settle([] { return false; });
        }
        QVERIFY2(bigProjectCardsInView(board).contains(middleCard), qPrintable(bigProjectCardsInView(board).join(' ')));
        QQuickItem* card = app.item(middleCard);
        QVERIFY(card);
        card->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(app.window(), Qt::Key_Tab);
        app.settle([] { return false; });
        const QString focusedCard = bigProjectFocusedCard(app.window());
        QVERIFY(!focusedCard.isEmpty());
        const QString focusedControl = app.window()->activeFocusItem()->objectName();
        qreal firstTop = 0;
        const QStringList inView = bigProjectCardsInView(board, &firstTop);
        QVERIFY(inView.contains(focusedCard));

        const WorkbenchStepSwitch ahead = await(app.page()->switchStep(WorkbenchStep::preview));
        QVERIFY(ahead.moved);
        QVERIFY(app.drive([&] { return !board->isVisible() && bigProjectCardsMade(board) == 0; }));
        app.settle([] { return false; });
        QCOMPARE(bigProjectCardsMade(board), 0);

        const WorkbenchStepSwitch back = await(app.page()->switchStep(WorkbenchStep::storyboard));
        QVERIFY(back.moved);
        QVERIFY(app.drive([&] { return board->isVisible() && bigProjectFocusedCard(app.window()) == focusedCard; }));
        app.settle([] { return false; });
        QCOMPARE(bigProjectFocusedCard(app.window()), focusedCard);
        QCOMPARE(app.window()->activeFocusItem()->objectName(), focusedControl);
        qreal firstTopAgain = -1;
        QCOMPARE(bigProjectCardsInView(board, &firstTopAgain), inView);
        QVERIFY2(qAbs(firstTopAgain - firstTop) < 0.5,
                 qPrintable(QStringLiteral("%1 against %2").arg(firstTopAgain).arg(firstTop)));
    }

    void aStepComesBackWhereItWasLeft_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("other");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("card");
        QTest::addColumn<int>("notches");
        QTest::addColumn<int>("tabs");
        const QString asset = QStringLiteral("^workbench-asset-card-\\d+$");
        QTest::newRow("assets board 1440x900")
            << QSize(1440, 900) << 2 << 3 << "workbench-assets-board-scroll" << asset << 8 << 1;
        QTest::newRow("assets page 390x844")
            << QSize(390, 844) << 2 << 3 << "workbench-assets-mobile-scroll" << asset << 8 << 1;
        QTest::newRow("storyboard rail 390x844") << QSize(390, 844) << 3 << 4 << "storyboard-mobile-rail-list"
                                                 << QStringLiteral("^storyboard-mobile-rail-item-\\d+$") << 0 << 12;
    }
    // The big project's step scrolled (by the wheel, or by Tab along the narrow rail) and a card focused: on another
    // step none of the step's cards exist, and back on it the same cards are in view at the same place and the same
    // control of the same card holds the focus.
    void aStepComesBackWhereItWasLeft() {
        QFETCH(QSize, size);
        QFETCH(int, step);
        QFETCH(int, other);
        QFETCH(QString, list);
        QFETCH(QString, card);
        QFETCH(int, notches);
        QFETCH(int, tabs);
        const QRegularExpression cardName(card);
        const auto stepOf = [](int number) { return allWorkbenchSteps.at(std::size_t(number - 1)); };
        StoryboardBoardApp app(StoryboardBoardApp::demoOptions(size));
        QVERIFY(step == 2 ? bigProjectOpenAssets(app) : bigProjectOpenBoard(app));
        QPointer<QQuickItem> screen = app.item(QStringLiteral("workbench-step-screen-%1").arg(step));
        QPointer<QQuickItem> view = app.item(list);
        QVERIFY(screen && view);
        app.settle([] { return false; });
        for (int i = 0; i < notches; ++i) {
            bigProjectWheel(app.window(), view, -600);
            app.settle([] { return false; });
        }
        const QStringList before = bigProjectInView(view, cardName);
        QVERIFY2(before.size() > 1, qPrintable(before.join(' ')));
        QQuickItem* start = findIn(view, before.at(before.size() / 2));
        QVERIFY(start);
        (start->activeFocusOnTab() ? start : start->nextItemInFocusChain(true))->forceActiveFocus(Qt::TabFocusReason);
        for (int i = 0; i < tabs; ++i) {
            QTest::keyClick(app.window(), Qt::Key_Tab);
            app.settle([] { return false; });
        }
        const QString focusedCard = bigProjectFocused(app.window(), cardName);
        QVERIFY(!focusedCard.isEmpty());
        const QString focusedControl = app.window()->activeFocusItem()->objectName();
        QPointF first;
        const QStringList inView = bigProjectInView(view, cardName, &first);
        QVERIFY(inView.contains(focusedCard));
        QVERIFY2(inView.first() != before.first() || notches > 0, qPrintable(inView.join(' ')));

        QVERIFY(await(app.page()->switchStep(stepOf(other))).moved);
        QVERIFY(app.drive([&] { return !view->isVisible() && bigProjectMade(screen, cardName) == 0; }));
        app.settle([] { return false; });
        QCOMPARE(bigProjectMade(screen, cardName), 0);

        QVERIFY(await(app.page()->switchStep(stepOf(step))).moved);
        QVERIFY(
            app.drive([&] { return view->isVisible() && bigProjectFocused(app.window(), cardName) == focusedCard; }));
        app.settle([] { return false; });
        QCOMPARE(bigProjectFocused(app.window(), cardName), focusedCard);
        QCOMPARE(app.window()->activeFocusItem()->objectName(), focusedControl);
        QPointF firstAgain(-1, -1);
        QCOMPARE(bigProjectInView(view, cardName, &firstAgain), inView);
        QVERIFY2((firstAgain - first).manhattanLength() < 0.5, qPrintable(QStringLiteral("(%1, %2) against (%3, %4)")
                                                                              .arg(firstAgain.x())
                                                                              .arg(firstAgain.y())
                                                                              .arg(first.x())
                                                                              .arg(first.y())));
    }
};

MZ_TEST(BigProjectBoardIntegrationTest)
#include "BigProjectBoardIntegrationTest.moc"
