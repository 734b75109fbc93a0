// The storyboard step's screen offscreen: the 600 px switch, the desktop panel width table at 1280 and 1920, the
// board's groups and cards, the narrow workspace's rail and settings sheet, and the keyboard walk (Tab through the
// cards in visual order, Enter opens the detail, Delete asks, Escape closes). Screenshots go to the test output.
#include "support/TestSupport.h"

#include "StoryboardStepTestSupport.h"
#include "workbench/widgets/FakeVideoController.h"

#include <QAnimationDriver>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

using namespace mz;
using namespace mz::test;

namespace {

class StoryboardViewAnimationDriver final : public QAnimationDriver {
public:
    void advanceBy(qint64 ms) {
        m_elapsed += ms;
        advance();
    }
    qint64 elapsed() const override { return m_elapsed; }

private:
    qint64 m_elapsed = 0;
};

QQuickItem* storyboardViewFind(QQuickItem* item, const QString& name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = storyboardViewFind(child, name))
            return found;
    return nullptr;
}

// A fake player with a picture, so that the hover video shows in the screenshots.
class StoryboardViewPaintedVideo final : public test::FakeVideoController {
public:
    using FakeVideoController::FakeVideoController;
    QImage frame() const override {
        QImage image(180, 320, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(40 + x / 2, 90 + y / 5, 160));
        return image;
    }
};

QCoro::Task<QString> storyboardViewResolve(QString url) {
    co_return QStringLiteral("/cache/") + url.section(QLatin1Char('/'), -1);
}

QQuickItem* search(QQuickItem* item, const QString& name) {
    return storyboardViewFind(item, name);
}

// Every visible text element under `item` that holds `marker`, with its text format.
void storyboardViewTextsHolding(QQuickItem* item, const QString& marker, QList<std::pair<QString, int>>* out) {
    if (!item || !item->isVisible())
        return;
    if (item->inherits("QQuickText") && item->property("text").toString().contains(marker))
        out->append({item->property("text").toString(), item->property("textFormat").toInt()});
    for (QQuickItem* child : item->childItems())
        storyboardViewTextsHolding(child, marker, out);
}

const QByteArray kStoryboardScene = R"(
import QtQuick
import Mozhou.Workbench.Storyboard

Rectangle {
    color: "#171512"
    property alias view: stepView
    StoryboardStepView {
        id: stepView
        objectName: "view"
        anchors.fill: parent
        focus: true
    }
}
)";

QList<WorkbenchV2Storyboard> storyboardViewList() {
    QList<WorkbenchV2Storyboard> list;
    const QStringList prompts{QStringLiteral("雨夜的港口，@林望着远处的灯塔。"), QStringLiteral("码头上人群散去。"),
                              QStringLiteral("灯塔的光扫过海面。"), QStringLiteral("清晨，渔船归港。"),
                              QStringLiteral("老人修补渔网。")};
    const StoryboardStatus statuses[] = {StoryboardStatus::done, StoryboardStatus::pending,
                                         StoryboardStatus::generating, StoryboardStatus::failed,
                                         StoryboardStatus::paused};
    for (int i = 0; i < 5; ++i) {
        WorkbenchV2Storyboard s = stepModelStoryboard(QString::number(101 + i), i < 3 ? 1 : 2, i + 1, statuses[i]);
        s.finalPrompt = prompts[i];
        s.camera = i == 0 ? QStringLiteral("中景 · 缓推") : QString();
        s.contentVersion = 1;
        s.promptVersion = 1;
        list.append(s);
    }
    return list;
}

// The cards made under `item` (a card's own name, selected or not).
int storyboardViewCardsMade(QQuickItem* item) {
    static const QRegularExpression card(QStringLiteral("^storyboard-card-(selected-)?\\d+$"));
    if (!item)
        return 0;
    int made = card.match(item->objectName()).hasMatch() ? 1 : 0;
    for (QQuickItem* child : item->childItems())
        made += storyboardViewCardsMade(child);
    return made;
}

// The storyboard ids of the cards that made a part named `prefix` + id under `item`, shown or not.
void storyboardViewPartsMade(QQuickItem* item, const QString& prefix, QStringList* ids) {
    if (!item)
        return;
    const QString name = item->objectName();
    if (name.startsWith(prefix) && name.mid(prefix.size()).toLongLong() > 0)
        ids->append(name.mid(prefix.size()));
    for (QQuickItem* child : item->childItems())
        storyboardViewPartsMade(child, prefix, ids);
}

// 300 storyboards in 5 episodes of 60, ids 1001 to 1300.
QList<WorkbenchV2Storyboard> storyboardViewBigList() {
    QList<WorkbenchV2Storyboard> list;
    for (int i = 0; i < 300; ++i) {
        WorkbenchV2Storyboard s = stepModelStoryboard(QString::number(1001 + i), 1 + i / 60, 1 + i % 60,
                                                      i % 2 ? StoryboardStatus::pending : StoryboardStatus::done);
        s.finalPrompt = QStringLiteral("第%1个镜头。").arg(i + 1);
        s.contentVersion = 1;
        s.promptVersion = 1;
        list.append(s);
    }
    return list;
}

} // namespace

class StoryboardStepViewTest : public QObject {
    Q_OBJECT

    StoryboardViewAnimationDriver* m_driver = nullptr;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem* m_root = nullptr;
    QStringList m_warnings;
    std::unique_ptr<StepModelPage> m_page;
    std::unique_ptr<StoryboardStepViewModel> m_model;

    QQuickItem* item(const QString& name) const { return storyboardViewFind(m_window->contentItem(), name); }
    QQuickItem* overlayItem(const QString& name) const {
        // Dialogs open in the window's overlay.
        return storyboardViewFind(m_window->contentItem()->parentItem(), name);
    }
    void frames(int count = 3) {
        for (int i = 0; i < count; ++i) {
            m_driver->advanceBy(16);
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        m_window->grabWindow();
    }
    void load(QSize size) {
        m_window->resize(size);
        QQmlComponent component(m_engine.get());
        component.setData(kStoryboardScene, QUrl(QStringLiteral("qrc:/tests/storyboard/Scene.qml")));
        QObject* object = component.create();
        QVERIFY2(object, qPrintable(component.errorString()));
        m_root = qobject_cast<QQuickItem*>(object);
        m_root->setParentItem(m_window->contentItem());
        m_root->setSize(size);
        item(QStringLiteral("view"))->setProperty("viewModel", QVariant::fromValue(m_model.get()));
        item(QStringLiteral("view"))->forceActiveFocus();
        frames();
    }
    void resize(QSize size) {
        m_window->resize(size);
        m_root->setSize(size);
        frames();
    }
    void click(QQuickItem* target) {
        QVERIFY2(target, "nothing to click");
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre);
        frames();
    }
    void key(Qt::Key k) {
        QTest::keyClick(m_window.get(), k);
        frames();
    }
    void save(const QString& name) {
        frames(10);
        const QImage image = m_window->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(outputDir() + QLatin1Char('/') + name));
    }
    void setList(const QList<WorkbenchV2Storyboard>& list) {
        m_model->setInputs(stepModelView(list), m_page->tasks, m_page->port());
        frames();
    }
    QString focusedKey() const {
        QQuickItem* focused = m_window->activeFocusItem();
        while (focused && !focused->objectName().startsWith(QLatin1String("storyboard-card-")))
            focused = focused->parentItem();
        return focused ? focused->objectName() : QString();
    }

private slots:
    void initTestCase() {
        m_driver = new StoryboardViewAnimationDriver;
        m_driver->install();
    }
    void init() {
        m_warnings.clear();
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        connect(m_engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError>& warnings) {
            for (const QQmlError& warning : warnings)
                m_warnings.append(warning.toString());
        });
        m_window = std::make_unique<QQuickWindow>();
        m_window->setColor(QColor(0x17, 0x15, 0x12));
        m_window->resize(1280, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_page = std::make_unique<StepModelPage>();
        m_model = std::make_unique<StoryboardStepViewModel>();
        m_model->setInputs(stepModelView(storyboardViewList()), {stepModelQueued(QStringLiteral("102"))},
                           m_page->port());
        m_page->tasks = {stepModelQueued(QStringLiteral("102"))};
    }
    void cleanup() {
        delete m_root;
        m_root = nullptr;
        m_window.reset();
        m_engine.reset();
        m_model.reset();
        m_page.reset();
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join(QLatin1Char('\n'))));
    }
    void cleanupTestCase() {
        m_driver->uninstall();
        delete m_driver;
    }

    // At 600 px the desktop workspace, at 599 the narrow one.
    void switchesAt600() {
        load({600, 800});
        QVERIFY(item(QStringLiteral("workbench-storyboard-target-layout")));
        QVERIFY(!item(QStringLiteral("storyboard-mobile-layout")));
        QCOMPARE(item(QStringLiteral("workbench-storyboard-reference-panel"))->width(), 220.0);
        save(QStringLiteral("storyboard-600.png"));
        resize({599, 800});
        QVERIFY(!item(QStringLiteral("workbench-storyboard-target-layout")));
        QVERIFY(item(QStringLiteral("storyboard-mobile-layout")));
        QVERIFY(item(QStringLiteral("storyboard-mobile-footer")));
        save(QStringLiteral("storyboard-599.png"));
    }

    void panelWidthTable_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("panel");
        QTest::addColumn<qreal>("gap");
        QTest::addColumn<int>("columns");
        QTest::newRow("1280") << QSize(1280, 800) << 440.0 << 24.0 << 3;
        QTest::newRow("1920") << QSize(1920, 1080) << 440.0 << 24.0 << 5;
    }
    // The panel's width and the gap follow the table; the board takes the rest with its columns; the first card is
    // the selected one before any choice; a queued card offers its cancel; the status badges read the table.
    void panelWidthTable() {
        QFETCH(QSize, size);
        QFETCH(qreal, panel);
        QFETCH(qreal, gap);
        QFETCH(int, columns);
        load(size);
        QQuickItem* reference = item(QStringLiteral("workbench-storyboard-reference-panel"));
        QQuickItem* production = item(QStringLiteral("workbench-storyboard-production-board"));
        QVERIFY(reference && production);
        QCOMPARE(reference->width(), panel);
        QCOMPARE(production->x() - reference->width(), gap);
        QVERIFY(item(QStringLiteral("storyboard-card-selected-101")));
        QVERIFY(item(QStringLiteral("storyboard-card-102")));
        QVERIFY(item(QStringLiteral("storyboard-card-cancel-102")));
        QVERIFY(item(QStringLiteral("storyboard-card-loading-103")));
        QCOMPARE(item(QStringLiteral("storyboard-card-status-104"))->property("label").toString(),
                 QStringLiteral("生成失败"));
        // Cards of one row share their y; the row holds the table's number of columns.
        const qreal y0 = item(QStringLiteral("storyboard-card-selected-101"))->y();
        QCOMPARE(item(QStringLiteral("storyboard-card-102"))->y(), y0);
        QCOMPARE(m_model->gridColumns(production->width() - 36, false), columns);
        save(QStringLiteral("storyboard-%1.png").arg(size.width()));
    }

    // The narrow rail of a 60-card episode makes only the tiles near its view; Tab walks it to the last tile, which
    // is scrolled into the rail's view.
    void aLongRailMakesOnlyTheTilesNearTheView() {
        setList(storyboardViewBigList());
        load({390, 844});
        QQuickItem* rail = item(QStringLiteral("storyboard-mobile-rail-list"));
        QVERIFY(rail);
        const auto tilesMade = [rail] {
            int made = 0;
            for (QQuickItem* child : rail->property("contentItem").value<QQuickItem*>()->childItems())
                made += child->objectName().startsWith(QLatin1String("storyboard-mobile-rail-item-")) ? 1 : 0;
            return made;
        };
        QVERIFY2(tilesMade() > 0 && tilesMade() <= 12, qPrintable(QString::number(tilesMade())));
        item(QStringLiteral("storyboard-mobile-rail-item-1001"))->forceActiveFocus(Qt::TabFocusReason);
        int most = tilesMade();
        for (int i = 0; i < 80 && m_window->activeFocusItem()->objectName() != u"storyboard-mobile-rail-item-1060";
             ++i) {
            key(Qt::Key_Tab);
            most = std::max(most, tilesMade());
        }
        QCOMPARE(m_window->activeFocusItem()->objectName(), QStringLiteral("storyboard-mobile-rail-item-1060"));
        QVERIFY2(most <= 14, qPrintable(QString::number(most)));
        QQuickItem* last = item(QStringLiteral("storyboard-mobile-rail-item-1060"));
        const qreal left = last->mapToItem(rail, QPointF(0, 0)).x();
        const qreal right = last->mapToItem(rail, QPointF(last->width(), 0)).x();
        QVERIFY2(left >= -0.5 && right <= rail->width() + 0.5, qPrintable(QString::number(right)));
    }

    // A board of 300 cards makes only the cards near its view, on opening and while the keyboard walks it; Tab
    // still reaches every card in order down to the last one, which is scrolled into the board's view, and
    // Shift+Tab walks back.
    void aBigBoardMakesOnlyTheCardsNearTheView() {
        setList(storyboardViewBigList());
        load({1280, 800});
        QQuickItem* scroller = item(QStringLiteral("workbench-storyboard-board-scroll"));
        QVERIFY(scroller);
        QVERIFY(item(QStringLiteral("storyboard-card-selected-1001")));
        const int opened = storyboardViewCardsMade(scroller);
        // Three columns: about two lines on screen and one made ahead.
        QVERIFY2(opened > 0 && opened <= 12, qPrintable(QString::number(opened)));
        item(QStringLiteral("storyboard-card-selected-1001"))->forceActiveFocus(Qt::TabFocusReason);
        QString previous = QStringLiteral("1001");
        int most = opened;
        for (int i = 0; i < 1500 && focusedKey() != u"storyboard-card-1300"; ++i) {
            key(Qt::Key_Tab);
            const QString focused = focusedKey();
            static const QRegularExpression card(QStringLiteral("^storyboard-card-(\\d+)$"));
            const QRegularExpressionMatch match = card.match(focused);
            if (match.hasMatch()) {
                // Card after card, none skipped.
                QCOMPARE(match.captured(1).toInt(), previous.toInt() + 1);
                previous = match.captured(1);
            }
            most = std::max(most, storyboardViewCardsMade(scroller));
        }
        QCOMPARE(focusedKey(), QStringLiteral("storyboard-card-1300"));
        QVERIFY2(most <= 15, qPrintable(QString::number(most)));
        QQuickItem* last = item(QStringLiteral("storyboard-card-1300"));
        const qreal top = last->mapToItem(scroller, QPointF(0, 0)).y();
        const qreal bottom = last->mapToItem(scroller, QPointF(0, last->height())).y();
        QVERIFY2(top >= -0.5 && bottom <= scroller->height() + 0.5, qPrintable(QString::number(bottom)));
        save(QStringLiteral("storyboard-big-board-last-card.png"));
        for (int i = 0; i < 10 && focusedKey() != u"storyboard-card-1299"; ++i) {
            QTest::keyClick(m_window.get(), Qt::Key_Tab, Qt::ShiftModifier);
            frames();
        }
        QCOMPARE(focusedKey(), QStringLiteral("storyboard-card-1299"));
    }

    // Tab walks the cards in visual order, through the buttons each card shows (the selected card's more, actions
    // and delete); Enter opens the focused card's detail; Escape closes it and the keyboard is back on the card;
    // Delete asks and Escape declines, deleting nothing.
    void keyboardWalk() {
        load({1280, 800});
        m_page->detail = StoryboardDetailWithHistory{storyboardViewList()[0], {}};
        QStringList walked;
        for (int i = 0; i < 40 && !walked.contains(QStringLiteral("storyboard-card-105")); ++i) {
            key(Qt::Key_Tab);
            const QString focused = focusedKey();
            if (!focused.isEmpty() && !walked.contains(focused))
                walked << focused;
        }
        QStringList cards;
        for (const QString& name : walked)
            if (QRegularExpression(QStringLiteral("^storyboard-card-(selected-)?\\d+$")).match(name).hasMatch())
                cards << name;
        QCOMPARE(cards, (QStringList{"storyboard-card-selected-101", "storyboard-card-102", "storyboard-card-103",
                                     "storyboard-card-104", "storyboard-card-105"}));
        // Each button the selected card shows is a stop after the card and before the next one.
        const int first = int(walked.indexOf(QStringLiteral("storyboard-card-selected-101")));
        const int next = int(walked.indexOf(QStringLiteral("storyboard-card-102")));
        for (const char* button : {"storyboard-card-more-101", "storyboard-card-edit-prompt-101",
                                   "storyboard-card-edit-detail-101", "storyboard-card-generate-video-101"}) {
            QQuickItem* shown = item(QLatin1String(button));
            QVERIFY2(shown && shown->isVisible(), button);
            const int at = int(walked.indexOf(QLatin1String(button)));
            QVERIFY2(at > first && at < next, qPrintable(QLatin1String(button) + QLatin1Char(' ') + walked.join(',')));
        }
        // The last card, below the fold at 800 px, was scrolled into the board's view.
        QQuickItem* scroller = item(QStringLiteral("workbench-storyboard-board-scroll"));
        QQuickItem* last = item(QStringLiteral("storyboard-card-105"));
        const qreal lastBottom = last->mapToItem(scroller, QPointF(0, last->height())).y();
        QVERIFY2(lastBottom <= scroller->height() + 0.5, qPrintable(QString::number(lastBottom)));
        // Back to the first card.
        for (int i = 0; i < 40 && focusedKey() != u"storyboard-card-selected-101"; ++i)
            QTest::keyClick(m_window.get(), Qt::Key_Tab, Qt::ShiftModifier);
        frames();
        QCOMPARE(focusedKey(), QStringLiteral("storyboard-card-selected-101"));
        key(Qt::Key_Return);
        frames(5);
        QVERIFY(m_page->log.contains(QStringLiteral("detail 101")));
        QVERIFY(m_model->detailOpen());
        save(QStringLiteral("storyboard-detail-dialog.png"));
        key(Qt::Key_Escape);
        frames(10);
        QVERIFY(!m_model->detailOpen());
        QCOMPARE(focusedKey(), QStringLiteral("storyboard-card-selected-101"));

        item(QStringLiteral("storyboard-card-selected-101"))->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Delete);
        frames(5);
        QVERIFY(m_model->confirmOpen());
        save(QStringLiteral("storyboard-delete-confirm.png"));
        key(Qt::Key_Escape);
        frames(10);
        QVERIFY(!m_model->confirmOpen());
        QVERIFY(!m_page->log.join(',').contains(QStringLiteral("delete")));
    }

    // A card makes only the parts it shows: the selected card its actions and delete button, the queued and the
    // generating one their cancel, none a hover video while none plays (hidden, each card would make them all).
    void aCardMakesOnlyThePartsItShows_data() {
        QTest::addColumn<QString>("part");
        QTest::addColumn<QStringList>("cards");
        QTest::newRow("actions") << QStringLiteral("storyboard-card-actions-") << QStringList{"101"};
        QTest::newRow("delete") << QStringLiteral("storyboard-card-delete-") << QStringList{"101"};
        QTest::newRow("cancel") << QStringLiteral("storyboard-card-cancel-") << QStringList{"102", "103"};
        QTest::newRow("video") << QStringLiteral("storyboard-card-video-") << QStringList{};
    }
    void aCardMakesOnlyThePartsItShows() {
        QFETCH(QString, part);
        QFETCH(QStringList, cards);
        load({1280, 800});
        QCOMPARE(storyboardViewCardsMade(m_root), 5);
        QStringList made;
        storyboardViewPartsMade(m_root, part, &made);
        made.sort();
        QCOMPARE(made.join(QLatin1Char(',')), cards.join(QLatin1Char(',')));
    }

    // Choosing a card selects it; its actions row appears once its detail arrived.
    void choosingACard() {
        load({1280, 800});
        click(item(QStringLiteral("storyboard-card-103")));
        QVERIFY(m_page->log.contains(QStringLiteral("prefetch 103")));
        QVERIFY(item(QStringLiteral("storyboard-card-selected-103")));
        WorkbenchV2Storyboard detail = storyboardViewList()[2];
        m_page->prefetches[QStringLiteral("103")].complete(std::optional(detail));
        frames(5);
        QVERIFY(item(QStringLiteral("storyboard-card-actions-103")));
        QVERIFY(item(QStringLiteral("storyboard-card-generate-video-103")));
        QVERIFY(m_page->log.contains(QStringLiteral("quote 103")));
        // A generating card has no delete button.
        QVERIFY(!item(QStringLiteral("storyboard-card-delete-103")));
        save(QStringLiteral("storyboard-selected.png"));
    }

    // Narrow: the focused card and the rail of its episode; a rail tap moves the focus; the settings sheet opens from
    // "调整设置", a tile applies its ratio at once, "保存设置" closes.
    void narrowWorkspace() {
        load({599, 900});
        QVERIFY(item(QStringLiteral("storyboard-mobile-selected-shot-101")));
        QCOMPARE(item(QStringLiteral("storyboard-mobile-rail-title"))->property("text").toString(),
                 QStringLiteral("第 1 集 · 3 个分镜"));
        click(item(QStringLiteral("storyboard-mobile-rail-item-102")));
        QVERIFY(item(QStringLiteral("storyboard-mobile-selected-shot-102")));
        QVERIFY(item(QStringLiteral("storyboard-mobile-cancel")));
        QCOMPARE(item(QStringLiteral("storyboard-mobile-camera"))->property("text").toString(),
                 QStringLiteral("镜头待完善"));
        save(QStringLiteral("storyboard-narrow-focused.png"));
        click(item(QStringLiteral("storyboard-mobile-cancel")));
        QVERIFY(m_page->log.contains(QStringLiteral("cancel ai-task-9")));

        click(item(QStringLiteral("storyboard-mobile-settings-summary")));
        QVERIFY(m_model->settingsOpen());
        QVERIFY(item(QStringLiteral("storyboard-mobile-settings-sheet")));
        QVERIFY(item(QStringLiteral("storyboard-mobile-settings-ratio-grid")));
        QVERIFY(item(QStringLiteral("storyboard-mobile-settings-ratio-9:16"))->property("chosen").toBool());
        QVERIFY(!item(QStringLiteral("storyboard-mobile-settings-ratio-16:9"))->property("chosen").toBool());
        QCOMPARE(search(item(QStringLiteral("storyboard-mobile-settings-ratio-16:9")),
                        QStringLiteral("aspect-ratio-tile-frame"))
                     ->width(),
                 38.0);
        save(QStringLiteral("storyboard-narrow-settings.png"));
        click(item(QStringLiteral("storyboard-mobile-settings-ratio-16:9")));
        QVERIFY(m_page->log.contains(QStringLiteral("ratio 16:9")));
        click(item(QStringLiteral("storyboard-mobile-settings-save")));
        QVERIFY(!m_model->settingsOpen());

        // Nothing left: the empty card replaces card and rail.
        setList({});
        QVERIFY(item(QStringLiteral("storyboard-mobile-empty-card")));
        QVERIFY(!item(QStringLiteral("storyboard-mobile-shot-rail")));
    }

    // The narrow card plays the focused shot's video inline (only an http(s) one: another scheme shows the cover,
    // and so does the wide card, which loads nothing until hovered); moving the focus to a shot without a video
    // releases the player, and the wide layout keeps none.
    void narrowCardPlaysOnlyHttpVideos_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("video");
        QTest::newRow("https") << "https://cdn.example/101.mp4" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
    }
    void narrowCardPlaysOnlyHttpVideos() {
        QFETCH(QString, url);
        QFETCH(bool, video);
        ManualClock clock;
        std::vector<std::shared_ptr<StoryboardViewPaintedVideo>> made;
        m_model->setPlayerServices(
            &storyboardViewResolve,
            [&made](const QString& path) {
                made.push_back(std::make_shared<StoryboardViewPaintedVideo>(path));
                return made.back();
            },
            clock);
        QList<WorkbenchV2Storyboard> list = storyboardViewList();
        list[0].videoUrl = url;
        m_model->setInputs(stepModelView(list), m_page->tasks, m_page->port());
        load({390, 844});
        test::drain(clock);
        frames(5);
        QVERIFY(item(QStringLiteral("storyboard-mobile-selected-shot-101")));
        QQuickItem* inline101 = item(QStringLiteral("storyboard-mobile-inline-video-101"));
        QCOMPARE(inline101 != nullptr, video);
        QCOMPARE(made.size(), std::size_t(video ? 1 : 0));
        KeyedListModel* cards = m_model->board()->cardsOf(QStringLiteral("storyboard-group-1"));
        QVERIFY(cards);
        QCOMPARE(cards->data(cards->index(0), cards->role("doneWithVideo")).toBool(), video);
        if (!video)
            return;
        QCOMPARE(made[0]->url(), QStringLiteral("/cache/101.mp4"));
        QCOMPARE(inline101->property("status").toString(), QStringLiteral("ready"));
        click(search(inline101, QStringLiteral("storyboard-video-play")));
        QVERIFY(made[0]->state().playing);
        save(QStringLiteral("storyboard-narrow-inline-video.png"));

        // A hidden workspace pauses it.
        m_root->setVisible(false);
        frames();
        QVERIFY(!made[0]->state().playing);
        m_root->setVisible(true);
        frames();

        // A shot without a video: its cover, and the player goes.
        click(item(QStringLiteral("storyboard-mobile-rail-item-102")));
        QVERIFY(!item(QStringLiteral("storyboard-mobile-inline-video-101")));
        QVERIFY(!m_model->focusedPlayer());
        QCOMPARE(made[0]->calls.last(), QStringLiteral("dispose"));
        click(item(QStringLiteral("storyboard-mobile-rail-item-101")));
        QVERIFY(item(QStringLiteral("storyboard-mobile-inline-video-101")));
        QCOMPARE(made.size(), std::size_t(2));
        resize({1280, 800});
        QVERIFY(!m_model->focusedPlayer());
        QCOMPARE(made[1]->calls.last(), QStringLiteral("dispose"));
    }

    // Titles, cameras and style names come from the service: markup in them is shown as typed, never laid out as
    // rich text (which would load the image it names).
    void serviceTextsArePlain_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("least");
        // Wide: the card's title and camera and the style; the detail's title is a text input, plain by nature.
        QTest::newRow("wide") << QSize(1280, 800) << 2;
        QTest::newRow("narrow") << QSize(599, 900) << 3;
    }
    void serviceTextsArePlain() {
        QFETCH(QSize, size);
        QFETCH(int, least);
        const QString markup = QStringLiteral("<b>粗</b><img src=\"file:///etc/hosts\">");
        QList<WorkbenchV2Storyboard> list = storyboardViewList();
        list[0].title = markup;
        list[0].camera = markup;
        StoryboardStepViewData view = stepModelView(list);
        view.selectedStyle = SelectedStyle{QStringLiteral("4"), markup, QString(), QString()};
        m_model->setInputs(view, {}, m_page->port());
        load(size);
        if (size.width() >= 600) {
            click(item(QStringLiteral("storyboard-card-selected-101")));
            m_page->prefetches[QStringLiteral("101")].complete(std::optional(list[0]));
            frames(5);
        } else {
            click(item(QStringLiteral("storyboard-mobile-settings-summary")));
        }
        if (size.width() >= 600) {
            // The detail dialog opens over the board (its editor needs a scope to price in).
            m_page->detail = StoryboardDetailWithHistory{list[0], {}};
            m_model->openDetail(QStringLiteral("101"));
            frames(10);
            QVERIFY(m_model->detailOpen());
        }
        QList<std::pair<QString, int>> texts;
        storyboardViewTextsHolding(m_window->contentItem(), QStringLiteral("<b>"), &texts);
        QVERIFY2(texts.size() >= least, qPrintable(QString::number(texts.size())));
        for (const auto& [text, format] : texts)
            QVERIFY2(format == int(Qt::PlainText), qPrintable(text));
    }

    // The card's media follows its rounded frame: the pixels just inside each top corner show the board behind the
    // card (read with the frame's edge hidden, whose line crosses them), a pixel further in the media, and the
    // frame's edge shows beside the media.
    void theMediaTopCornersAreRounded() {
        load({1280, 800});
        QQuickItem* card = item(QStringLiteral("storyboard-card-104"));
        QQuickItem* caps = item(QStringLiteral("storyboard-card-corners-104"));
        QQuickItem* frameEdge = item(QStringLiteral("storyboard-card-edge-104"));
        QVERIFY(card && caps && frameEdge);
        frameEdge->setVisible(false);
        frames();
        const QImage shot = m_window->grabWindow();
        frameEdge->setVisible(true);
        frames();
        const QImage framed = m_window->grabWindow();
        const QPointF origin = card->mapToScene(QPointF(0, 0));
        const QColor backdrop = caps->property("color").value<QColor>();
        QCOMPARE(backdrop, QColor("#171512"));
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) < 4 && std::abs(a.green() - b.green()) < 4 &&
                   std::abs(a.blue() - b.blue()) < 4;
        };
        const auto at = [&](qreal x, qreal y) { return shot.pixelColor((origin + QPointF(x, y)).toPoint()); };
        const QColor corner = at(1.2, 1.2);
        const QColor otherCorner = at(card->width() - 1.8, 1.2);
        QVERIFY2(near(corner, backdrop), qPrintable(corner.name() + " " + backdrop.name()));
        QVERIFY2(near(otherCorner, backdrop), qPrintable(otherCorner.name()));
        const QColor inside = at(card->width() / 2, 40);
        QVERIFY2(!near(inside, backdrop), qPrintable(inside.name()));
        const QColor edge = framed.pixelColor((origin + QPointF(0.2, 60)).toPoint());
        QVERIFY2(near(edge, QColor("#3C372E")), qPrintable(edge.name()));
        save(QStringLiteral("storyboard-card-corners.png"));
    }

    // A board of placeholders while the generation runs.
    void placeholdersWhileGenerating() {
        StoryboardStepViewData view = stepModelView({});
        view.busy = WorkbenchBusy::storyboard;
        view.expectedStoryboardCount = 3;
        m_model->setInputs(view, {}, m_page->port());
        load({1280, 800});
        QVERIFY(item(QStringLiteral("storyboard-card-loading-storyboard-pending-1")));
        QVERIFY(item(QStringLiteral("storyboard-card-loading-storyboard-pending-3")));
        save(QStringLiteral("storyboard-placeholders.png"));
    }

    // The pointer resting on a card with a video plays it, muted, over the card's picture; leaving releases it;
    // a hidden board pauses it. The delete control pressed twice deletes once.
    void aCardPlaysItsVideoOnHover() {
        ManualClock clock;
        std::vector<std::shared_ptr<StoryboardViewPaintedVideo>> made;
        StoryboardCardVideo* video = m_model->board()->cardVideo();
        video->setServices(
            &storyboardViewResolve,
            [&made](const QString& path) {
                made.push_back(std::make_shared<StoryboardViewPaintedVideo>(path));
                return made.back();
            },
            clock);
        QList<WorkbenchV2Storyboard> list = storyboardViewList();
        list[0].videoUrl = QStringLiteral("https://cdn.example/101.mp4");
        list[3].status = StoryboardStatus::done;
        list[3].videoUrl = QStringLiteral("https://cdn.example/104.mp4");
        m_model->setInputs(stepModelView(list), m_page->tasks, m_page->port());
        load({1280, 800});
        const auto hoverOver = [&](const QString& name) {
            QQuickItem* target = item(name);
            if (!target)
                target = item(QString(name).replace(QStringLiteral("card-"), QStringLiteral("card-selected-")));
            QVERIFY2(target, qPrintable(name));
            QTest::mouseMove(m_window.get(), target->mapToScene(QPointF(target->width() / 2, 60)).toPoint());
            frames(5);
            test::drain(clock);
            frames(5);
        };
        QVERIFY(!item(QStringLiteral("storyboard-card-video-101")));
        hoverOver(QStringLiteral("storyboard-card-101"));
        QCOMPARE(made.size(), std::size_t(1));
        QCOMPARE(made[0]->url(), QStringLiteral("/cache/101.mp4"));
        QCOMPARE(made[0]->calls, QStringList({"initialize", "volume 0", "play"}));
        QQuickItem* surface = item(QStringLiteral("storyboard-card-video-101"));
        QVERIFY(surface);
        QCOMPARE(surface->property("controller").value<QObject*>(), static_cast<QObject*>(made[0].get()));
        frames(10);
        QVERIFY(m_window->grabWindow().save(outputDir() + QStringLiteral("/card-hover-1280.png")));

        // To the next card: the first video goes before the second is made.
        hoverOver(QStringLiteral("storyboard-card-104"));
        QCOMPARE(made[0]->calls.last(), QStringLiteral("dispose"));
        QCOMPARE(made.size(), std::size_t(2));
        QVERIFY(item(QStringLiteral("storyboard-card-video-104")));
        QVERIFY(!item(QStringLiteral("storyboard-card-video-101")));
        QCOMPARE(video->liveControllers(), 1);

        // A hidden board stops it (the pointer no longer rests on a card either).
        m_root->setVisible(false);
        frames();
        QVERIFY(!video->shown());
        QVERIFY(!made[1]->state().playing);
        m_root->setVisible(true);
        frames();
        QVERIFY(video->shown());

        // Off the cards: released, the picture is back.
        QTest::mouseMove(m_window.get(), QPoint(2, 790));
        frames(5);
        test::drain(clock);
        QCOMPARE(made[1]->calls.last(), QStringLiteral("dispose"));
        QVERIFY(!item(QStringLiteral("storyboard-card-video-104")));
        QCOMPARE(video->liveControllers(), 0);

        // The delete control of the selected card: a second press while the deletion runs does nothing.
        if (!item(QStringLiteral("storyboard-card-selected-101")))
            click(item(QStringLiteral("storyboard-card-101")));
        QQuickItem* remove = item(QStringLiteral("storyboard-card-delete-101"));
        QVERIFY(remove);
        click(remove);
        QCOMPARE(remove->property("semanticLabel").toString(), QStringLiteral("正在删除"));
        QCOMPARE(remove->property("hasAction").toBool(), false);
        // The confirmation covers it from the pointer; the press itself does nothing either.
        QVERIFY(QMetaObject::invokeMethod(remove, "clicked"));
        frames();
        QVERIFY(m_model->confirmOpen());
        m_model->answerConfirm(true);
        frames(5);
        QCOMPARE(m_page->log.count(QStringLiteral("delete 101")), 1);
        QCOMPARE(remove->property("semanticLabel").toString(), QStringLiteral("删除分镜"));
    }
};

MZ_TEST(StoryboardStepViewTest)
#include "StoryboardStepViewTest.moc"
