// The home page offscreen over its controller: the creation tiles' keys and two layouts, the sign-in gate in front
// of both actions, the workbench capability that hides and blocks them, and an import whose page went away while
// its file dialog was open.
#include "support/TestSupport.h"

#include "support/DecodedPicture.h"

#include "account/SignInTestSupport.h"
#include "account/ViewTestSupport.h"
#include "core/async/SharedFuture.h"
#include "core/config/CapabilityGate.h"
#include "core/result/AppFailure.h"
#include "design/LinkOpener.h"
#include "features/account/api/AvatarPicker.h"
#include "features/account/signin/LoginDialogHost.h"
#include "features/home/HomePageController.h"
#include "features/home/controller/HomeFeedController.h"
#include "features/workbench/script/ui/ScriptFileDialog.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>
#include <functional>

using namespace mz;
using namespace mz::test;

namespace {

// The script file dialog: counts its openings and answers when the test says so. Like the shipped dialog, it opens
// only over a shown item of a QML scene and answers nothing chosen over anything else.
class HeldDialog final : public AvatarFilePicker {
public:
    int opened = 0;
    int refused = 0;
    SharedPromise<std::optional<PickedFile>> answer;

    QCoro::Task<std::optional<PickedFile>> pickImage(QObject* context, QStringList) override {
        auto* item = qobject_cast<QQuickItem*>(context);
        if (!item || !item->window() || !item->isVisible() || !qmlEngine(item)) {
            ++refused;
            co_return std::nullopt;
        }
        ++opened;
        const SharedFuture<std::optional<PickedFile>> answered = answer.future();
        co_return co_await answered;
    }
};

Override gateWith(bool workbench) {
    FeatureFlags flags;
    flags.mvMaker = workbench;
    AppPlatformCapabilities platform;
    platform.isDesktop = true;
    return capabilityGateProvider.overrideWithValue(AppCapabilityGate(CapabilityTable::standard(), flags, platform));
}

// The home's cards: `count` works, or the failure; counts its calls.
class ScriptedCards final : public HomeInspirationSource {
public:
    ScriptedCards() : HomeInspirationSource(nullptr) {}
    int calls = 0;
    int count = 12;
    bool fails = false;
    QString cover;

    QCoro::Task<Result<HomeInspirationCardPage>> homeInspirationCards() override {
        ++calls;
        if (fails)
            co_return Result<HomeInspirationCardPage>(ServerFailure(500, QStringLiteral("down")));
        HomeInspirationCardPage page;
        for (int i = 0; i < count; ++i)
            page.cards.append({InspirationWorkRef{InspirationSource::userPublish, 100 + i},
                               QStringLiteral("灵感作品 %1").arg(i + 1), cover});
        page.hasMore = true;
        co_return page;
    }

    // A work's detail: the asked references, and a failure (the dialog itself is the gallery tests' part).
    QList<InspirationWorkRef> detailsAsked;
    QCoro::Task<Result<InspirationWork>> workDetail(InspirationWorkRef workRef) override {
        detailsAsked << workRef;
        co_return Result<InspirationWork>(ServerFailure(503, QStringLiteral("down")));
    }
};

// `count` new banners a call, or the failure: a web page, a user work, one without target, in turn.
class ScriptedBanners final : public HomeBannerRepository {
public:
    ScriptedBanners() : HomeBannerRepository(nullptr) {}
    int count = 3;
    bool fails = false;
    QString picture;

    QCoro::Task<Result<HomeBanners>> fetchBanners() override {
        if (fails)
            co_return Result<HomeBanners>(ServerFailure(500, QStringLiteral("down")));
        HomeBanners banners;
        for (int i = 0; i < count; ++i) {
            auto banner = std::make_shared<HomeBanner>();
            banner->id = i + 1;
            banner->title = QStringLiteral("横幅 %1").arg(i + 1);
            banner->imageUrl = picture;
            banner->linkType = i % 3 == 0 ? 2 : i % 3 == 1 ? 1 : 0;
            if (i % 3 == 0)
                banner->linkUrl = QStringLiteral("https://example.com/page");
            if (i % 3 == 1)
                banner->publishId = 16;
            banners.append(banner);
        }
        co_return banners;
    }
};

// Records the addresses it is asked to open and answers `opens`.
class RecordingLinks final : public LinkOpener {
public:
    QList<QUrl> opened;
    bool opens = false;
    QCoro::Task<bool> open(QUrl url) override {
        opened << url;
        co_return opens;
    }
};

// A scope with the account doubles, the gate, the held dialog and the feed's sources, and the page's controller.
struct Home {
    std::shared_ptr<HeldDialog> dialog = std::make_shared<HeldDialog>();
    std::shared_ptr<ScriptedCards> cards = std::make_shared<ScriptedCards>();
    std::shared_ptr<ScriptedBanners> banners = std::make_shared<ScriptedBanners>();
    std::shared_ptr<RecordingLinks> links = std::make_shared<RecordingLinks>();
    AccountScreens screens;
    std::unique_ptr<HomePageController> controller;

    explicit Home(bool workbench = true, std::function<void(Home&)> script = {})
        : screens({}, {gateWith(workbench),
                       scriptFileDialogProvider.overrideWithValue(std::shared_ptr<AvatarFilePicker>(dialog)),
                       homeInspirationSourceProvider.overrideWithValue(std::shared_ptr<HomeInspirationSource>(cards)),
                       homeBannerRepositoryProvider.overrideWithValue(std::shared_ptr<HomeBannerRepository>(banners)),
                       linkOpenerProvider.overrideWithValue(std::shared_ptr<LinkOpener>(links))}) {
        if (script)
            script(*this);
        controller = std::make_unique<HomePageController>(*screens.scope);
    }
    ~Home() {
        if (!dialog->answer.future().isDone())
            dialog->answer.complete(std::nullopt);
        processEvents();
        if (auto host = screens.scope->read(loginDialogHostProvider); host->isOpen())
            host->dismiss();
        processEvents();
        controller.reset();
    }
    std::shared_ptr<LoginDialogHost> host() { return screens.scope->read(loginDialogHostProvider); }
};

// The page in a window of the given size.
struct PageWindow {
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* root = nullptr;

    PageWindow(HomePageController* controller, QSize size) {
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(size);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("the window was not exposed");
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Mozhou/Home/HomePage.qml")));
        // Qt 6.4 crashes creating a component that is not ready.
        if (!component.isReady()) {
            qWarning().noquote() << component.errorString();
            return;
        }
        QObject* object =
            component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(controller)}});
        root = qobject_cast<QQuickItem*>(object);
        if (!root) {
            qWarning().noquote() << component.errorString();
            return;
        }
        root->setParentItem(window.contentItem());
        root->setSize(size);
        processEvents();
    }
    ~PageWindow() { delete root; }

    QQuickItem* find(const QString& name) const { return findIn(root, name); }
    static QQuickItem* findIn(QQuickItem* item, const QString& name) {
        if (!item)
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems())
            if (auto* found = findIn(child, name))
                return found;
        return nullptr;
    }
    QRectF rectOf(const QString& name) const {
        QQuickItem* item = find(name);
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    }
    void click(const QString& name) {
        const QPoint centre = rectOf(name).center().toPoint();
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre);
        processEvents();
    }
    void save(const QString& name) {
        const QImage image = window.grabWindow();
        image.save(outputDir() + QLatin1Char('/') + name);
    }
};

const QString kStart = QStringLiteral("home-start-creation");
const QString kUpload = QStringLiteral("home-upload-script");

} // namespace

class HomePageViewTest : public QObject {
    Q_OBJECT

private slots:
    // Below 600 the tiles share one row, each half of the width less 12; from 600 each is 220 wide and the pair is
    // centred, 28 apart. Both are 56 high and carry their labels.
    void theTilesTakeTheMobileRowBelow600_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("mobile");
        QTest::newRow("599") << 599 << true;
        QTest::newRow("420") << 420 << true;
        QTest::newRow("600") << 600 << false;
        QTest::newRow("1280") << 1280 << false;
    }
    void theTilesTakeTheMobileRowBelow600() {
        QFETCH(int, width);
        QFETCH(bool, mobile);
        WarningCatcher warnings;
        Home home;
        QCOMPARE(home.controller->isMobileLayout(width), mobile);
        PageWindow page(home.controller.get(), QSize(width, 720));
        QVERIFY(page.root);
        QQuickItem* start = page.find(kStart);
        QQuickItem* upload = page.find(kUpload);
        QVERIFY(start && upload && start->isVisible() && upload->isVisible());
        QCOMPARE(start->property("label").toString(), QStringLiteral("开始创作"));
        QCOMPARE(upload->property("label").toString(), QStringLiteral("上传剧本"));

        const QRectF row = page.rectOf(QStringLiteral("home-action-tiles"));
        const QRectF a = page.rectOf(kStart);
        const QRectF b = page.rectOf(kUpload);
        QCOMPARE(a.height(), 56.0);
        QCOMPARE(b.height(), 56.0);
        QCOMPARE(a.top(), b.top());
        if (mobile) {
            QCOMPARE(row.left(), 16.0);
            QCOMPARE(a.width(), (row.width() - 12) / 2);
            QCOMPARE(b.left() - a.right(), 12.0);
            QCOMPARE(a.left(), row.left());
            QCOMPARE(b.right(), row.right());
        } else {
            QCOMPARE(a.width(), 220.0);
            QCOMPARE(b.width(), 220.0);
            QCOMPARE(b.left() - a.right(), 28.0);
            QCOMPARE(a.left() - row.left(), row.right() - b.right());
        }
        page.save(QStringLiteral("home-tiles-%1.png").arg(width));
        QCOMPARE(warnings.take(), QStringList());
    }

    // Signed out, either tile opens the sign-in dialog first; dismissing it runs nothing: no file dialog, no
    // navigation, no toast, and the page takes taps again.
    void aSignedOutTapGoesThroughTheSignIn_data() {
        QTest::addColumn<QString>("tile");
        QTest::newRow("start creation") << kStart;
        QTest::newRow("upload script") << kUpload;
    }
    void aSignedOutTapGoesThroughTheSignIn() {
        QFETCH(QString, tile);
        Home home;
        PageWindow page(home.controller.get(), QSize(1280, 720));
        page.click(tile);
        QVERIFY(home.host()->isOpen());
        QVERIFY(home.controller->isRunning());
        home.host()->dismiss();
        QVERIFY(waitFor([&] { return !home.controller->isRunning(); }));
        QCOMPARE(home.dialog->opened, 0);
        QCOMPARE(home.screens.navigator->history, QStringList());
        QCOMPARE(home.screens.toastTexts(), QStringList());
        // The gate opens again on the next tap.
        page.click(tile);
        QVERIFY(home.host()->isOpen());
    }

    // Tab reaches the tiles in order with their focus ring; Enter presses the focused one.
    void theTilesWorkByKeyboard() {
        // Without banners the hero has no focusable stage before the tiles.
        Home home(true, [](Home& h) { h.banners->count = 0; });
        PageWindow page(home.controller.get(), QSize(1280, 720));
        page.window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&page.window));
        QCOMPARE(tabOrder(page.window, 2), (QStringList{kStart, kUpload}));
        QVERIFY(showsFocusRing(page.find(kUpload)));
        QVERIFY(!showsFocusRing(page.find(kStart)));
        QTest::keyClick(&page.window, Qt::Key_Return);
        processEvents();
        QVERIFY(home.host()->isOpen());
    }

    // Without the workbench capability neither tile nor the empty state's "开始创作" is shown, and the actions do
    // nothing at all.
    void withoutTheWorkbenchTheTilesAreHiddenAndBlocked() {
        Home home(false, [](Home& h) { h.cards->count = 0; });
        QVERIFY(!home.controller->creationActionsShown());
        PageWindow page(home.controller.get(), QSize(1280, 720));
        QTRY_COMPARE(home.controller->feed()->status(), QStringLiteral("empty"));
        processEvents();
        QVERIFY(!page.find(QStringLiteral("home-action-tiles")));
        QVERIFY(page.find(QStringLiteral("home-inspiration-empty"))->isVisible());
        QVERIFY(!page.find(kStart)->isVisible());
        home.controller->startCreation();
        home.controller->uploadScript(page.root);
        processEvents();
        QVERIFY(!home.host()->isOpen());
        QVERIFY(!home.controller->isRunning());
        QCOMPARE(home.dialog->opened, 0);
    }

    // Signed in, the import opens the file dialog at once; a second tap while it is open opens no second one. A
    // page closed while the dialog was open does nothing with the file that comes back.
    void anImportWhosePageClosedDuringTheDialogDoesNothingFurther() {
        Home home;
        home.screens.signIn();
        PageWindow page(home.controller.get(), QSize(1280, 720));
        page.click(kUpload);
        QVERIFY(waitFor([&] { return home.dialog->opened == 1; }));
        QVERIFY(!home.host()->isOpen());
        page.click(kUpload);
        QCOMPARE(home.dialog->opened, 1);
        QCOMPARE(home.dialog->refused, 0);

        home.controller.reset();
        home.dialog->answer.complete(PickedFile{std::nullopt, QByteArrayLiteral("第一场"), QStringLiteral("a.md")});
        processEvents();
        QCOMPARE(home.screens.navigator->history, QStringList());
        QCOMPARE(home.screens.toastTexts(), QStringList());
    }

    // A cancelled dialog ends the import quietly.
    void aCancelledDialogEndsTheImport() {
        Home home;
        home.screens.signIn();
        PageWindow page(home.controller.get(), QSize(1280, 720));
        page.click(kUpload);
        QVERIFY(waitFor([&] { return home.dialog->opened == 1; }));
        home.dialog->answer.complete(std::nullopt);
        QVERIFY(waitFor([&] { return !home.controller->isRunning(); }));
        QCOMPARE(home.screens.navigator->history, QStringList());
        QCOMPARE(home.screens.toastTexts(), QStringList());
    }

    // The feed's first load: 12 cards in the grid and the banners on the fanned stage; at a stage of 1200 the active
    // poster is 432 wide, 240 high and starts at 384, the sides are 372 wide.
    void theFeedFillsTheHeroAndTheGrid() {
        WarningCatcher warnings;
        Home home;
        // 1256 wide: a stage of 1200 between the margins of 28.
        PageWindow page(home.controller.get(), QSize(1256, 900));
        QVERIFY(page.root);
        QTRY_COMPARE(home.controller->feed()->status(), QStringLiteral("grid"));
        processEvents();
        for (int i = 0; i < 12; ++i)
            QVERIFY2(page.find(QStringLiteral("home-work-card-%1").arg(i)), qPrintable(QString::number(i)));
        QVERIFY(!page.find(QStringLiteral("home-work-card-12")));
        QVERIFY(page.find(QStringLiteral("hero-poster-active-0")));
        QVERIFY(page.find(QStringLiteral("hero-poster-side-1")));
        QVERIFY(page.find(QStringLiteral("hero-poster-side-2")));
        QTRY_COMPARE(page.find(QStringLiteral("hero-slide-state-0"))->x(), 384.0);
        QQuickItem* active = page.find(QStringLiteral("hero-slide-state-0"));
        QCOMPARE(active->width(), 432.0);
        QCOMPARE(active->height(), 240.0);
        QTRY_COMPARE(page.find(QStringLiteral("hero-slide-state-1"))->width(), 372.0);
        QVERIFY(page.find(QStringLiteral("hero-indicator-visual-2")));
        QVERIFY(!page.find(QStringLiteral("hero-indicator-visual-3")));
        page.save(QStringLiteral("home-feed-1256.png"));
        QCOMPARE(warnings.take(), QStringList());
    }

    // On every desktop width the active poster stays above the indicators and the creation tiles: the narrow stage
    // grows with its poster instead of letting it spill over them.
    void theActivePosterClearsTheIndicatorsAndTiles_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("600") << 600;
        QTest::newRow("700") << 700;
        QTest::newRow("759") << 759;
        QTest::newRow("760") << 760;
        QTest::newRow("1440") << 1440;
    }
    void theActivePosterClearsTheIndicatorsAndTiles() {
        QFETCH(int, width);
        Home home;
        PageWindow page(home.controller.get(), QSize(width, 900));
        QTRY_COMPARE(home.controller->feed()->bannerCount(), 3);
        processEvents();
        const QRectF poster = page.rectOf(QStringLiteral("hero-slide-state-0"));
        const QRectF dots = page.rectOf(QStringLiteral("hero-indicator-visual-0"));
        const QRectF tiles = page.rectOf(QStringLiteral("home-action-tiles"));
        QVERIFY(poster.height() > 0 && dots.height() > 0 && tiles.height() > 0);
        QVERIFY2(poster.bottom() <= dots.top(),
                 qPrintable(QStringLiteral("%1 %2").arg(poster.bottom()).arg(dots.top())));
        QVERIFY(dots.bottom() <= tiles.top());
        // The narrow stage keeps the 0.78 width of its active poster.
        if (width < 760)
            QCOMPARE(poster.width(), 0.78 * (width - 36));
        page.save(QStringLiteral("home-hero-%1.png").arg(width));
    }

    // The autoplay moves 4 s after the last move; Right and Left move a focused carousel; an indicator tap selects.
    void theCarouselMovesByItselfAndByKeyboard() {
        Home home;
        PageWindow page(home.controller.get(), QSize(1280, 720));
        HomeFeedViewModel* feed = home.controller->feed();
        QTRY_COMPARE(feed->bannerCount(), 3);
        home.screens.clock.advance(std::chrono::milliseconds(3999));
        QCOMPARE(feed->heroIndex(), 0);
        home.screens.clock.advance(std::chrono::milliseconds(1));
        QCOMPARE(feed->heroIndex(), 1);
        QQuickItem* stage = page.find(QStringLiteral("hero-carousel"));
        stage->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&page.window, Qt::Key_Right);
        QCOMPARE(feed->heroIndex(), 2);
        QTest::keyClick(&page.window, Qt::Key_Right);
        QCOMPARE(feed->heroIndex(), 0);
        QTest::keyClick(&page.window, Qt::Key_Left);
        QCOMPARE(feed->heroIndex(), 2);
        // The move restarted the 4 s.
        home.screens.clock.advance(std::chrono::milliseconds(3999));
        QCOMPARE(feed->heroIndex(), 2);
        page.click(QStringLiteral("hero-indicator-visual-1"));
        QCOMPARE(feed->heroIndex(), 1);
    }

    // A tap between two dots selects the nearer one, a tap exactly halfway the lower index. With the first of three
    // current the slots are 30, 18 and 18 wide, so their centres lie at 37, 61 and 79 in the 110-wide area.
    void anIndicatorTapSelectsTheNearestSlot_data() {
        QTest::addColumn<qreal>("x");
        QTest::addColumn<int>("selected");
        QTest::newRow("left of the first") << 4.0 << 0;
        QTest::newRow("halfway between 0 and 1") << 49.0 << 0;
        QTest::newRow("just past halfway") << 50.0 << 1;
        QTest::newRow("halfway between 1 and 2") << 70.0 << 1;
        QTest::newRow("just past that") << 71.0 << 2;
        QTest::newRow("right end") << 108.0 << 2;
    }
    void anIndicatorTapSelectsTheNearestSlot() {
        QFETCH(qreal, x);
        QFETCH(int, selected);
        Home home;
        PageWindow page(home.controller.get(), QSize(1280, 720));
        QTRY_COMPARE(home.controller->feed()->bannerCount(), 3);
        processEvents();
        QQuickItem* area = page.find(QStringLiteral("hero-indicators-hit-region"));
        QVERIFY(area);
        QCOMPARE(area->width(), 110.0);
        QCOMPARE(area->height(), 44.0);
        const QPointF point = area->mapToScene(QPointF(x, 22));
        QCOMPARE(point.x(), std::round(point.x()));
        QTest::mouseClick(&page.window, Qt::LeftButton, {}, point.toPoint());
        QCOMPARE(home.controller->feed()->heroIndex(), selected);
    }

    // A home card and a user-work banner look their work up through the home's own source, each by its reference;
    // a failed lookup shows its user-facing text while the page is there.
    void aCardAndABannerOpenTheirWorkThroughTheHome() {
        Home home;
        PageWindow page(home.controller.get(), QSize(1280, 900));
        QTRY_COMPARE(home.controller->feed()->status(), QStringLiteral("grid"));
        processEvents();
        const QString failure = ServerFailure(503, QStringLiteral("down")).userMessage();
        page.click(QStringLiteral("home-work-card-3"));
        QTRY_COMPARE(home.screens.toastTexts(), QStringList{QStringLiteral("error:") + failure});
        QCOMPARE(home.cards->detailsAsked,
                 (QList<InspirationWorkRef>{InspirationWorkRef{InspirationSource::userPublish, 103}}));
        // The second banner leads to the user work 16.
        home.controller->feed()->heroSelect(1);
        QTRY_VERIFY(page.find(QStringLiteral("hero-poster-active-1")));
        QTRY_COMPARE(page.find(QStringLiteral("hero-slide-state-1"))->x(),
                     (page.find(QStringLiteral("hero-carousel"))->width() -
                      page.find(QStringLiteral("hero-slide-state-1"))->width()) /
                         2);
        page.click(QStringLiteral("hero-poster-active-1"));
        QTRY_COMPARE(home.cards->detailsAsked.size(), 2);
        QCOMPARE(home.cards->detailsAsked[1], (InspirationWorkRef{InspirationSource::userPublish, 16}));
        QCOMPARE(home.links->opened, QList<QUrl>());
    }

    // A tap on the active web banner hands its address to the opener; one that does not open gives one toast.
    void aWebBannerThatCannotOpenSaysSo() {
        Home home;
        PageWindow page(home.controller.get(), QSize(1280, 720));
        QTRY_COMPARE(home.controller->feed()->bannerCount(), 3);
        processEvents();
        // A side poster takes no tap.
        page.click(QStringLiteral("hero-poster-side-2"));
        QCOMPARE(home.links->opened.size(), 0);
        page.click(QStringLiteral("hero-poster-active-0"));
        QTRY_COMPARE(home.links->opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/page"))});
        QTRY_COMPARE(home.screens.toastTexts(), QStringList{QStringLiteral("error:无法打开链接")});
    }

    // Cards that fail show the failure view; "重试" loads again. Banners that fail leave the hero's placeholder.
    void failuresShowTheirViews() {
        Home home(true, [](Home& h) {
            h.cards->fails = true;
            h.banners->fails = true;
        });
        PageWindow page(home.controller.get(), QSize(1280, 720));
        QTRY_COMPARE(home.controller->feed()->status(), QStringLiteral("failed"));
        processEvents();
        QVERIFY(page.find(QStringLiteral("home-inspiration-failure"))->isVisible());
        QVERIFY(!page.find(QStringLiteral("home-inspiration-grid"))->isVisible());
        QVERIFY(page.find(QStringLiteral("hero-placeholder"))->isVisible());
        home.cards->fails = false;
        home.controller->feed()->retry();
        QTRY_COMPARE(home.controller->feed()->status(), QStringLiteral("grid"));
        QCOMPARE(home.cards->calls, 2);
        QVERIFY(page.find(QStringLiteral("home-inspiration-grid"))->isVisible());
    }

    // "更多" replaces the location with the gallery.
    void moreOpensTheGallery() {
        Home home;
        PageWindow page(home.controller.get(), QSize(1280, 720));
        QTRY_COMPARE(home.controller->feed()->status(), QStringLiteral("grid"));
        processEvents();
        page.click(QStringLiteral("home-inspiration-more"));
        QCOMPARE(home.screens.navigator->history, QStringList{QStringLiteral("go /commercial")});
    }

    // The cards' covers and the posters are decoded at the size they are shown, not at the picture's own 1600x900;
    // a side poster at the active one's, so that moving to the middle decodes nothing again.
    void picturesAreDecodedAtTheirShownSize_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QString>("decodedAs");
        QTest::newRow("card 1256") << 1256 << "home-work-card-0"
                                   << "";
        QTest::newRow("active poster 1256") << 1256 << "hero-poster-active-0"
                                            << "";
        QTest::newRow("side poster 1256") << 1256 << "hero-poster-side-1"
                                          << "hero-poster-active-0";
        QTest::newRow("card 390") << 390 << "home-work-card-0"
                                  << "";
        QTest::newRow("mobile poster 390") << 390 << "hero-poster-active-0"
                                           << "";
    }
    void picturesAreDecodedAtTheirShownSize() {
        QFETCH(int, width);
        QFETCH(QString, holder);
        QFETCH(QString, decodedAs);
        const QString picture = QStringLiteral("assets/images/home/RNU9LFV.png");
        Home home(true, [&](Home& h) {
            h.cards->cover = picture;
            h.banners->picture = picture;
        });
        PageWindow page(home.controller.get(), QSize(width, 900));
        QTRY_COMPARE(home.controller->feed()->status(), QStringLiteral("grid"));
        const auto pictureOf = [&](const QString& name) {
            QQuickItem* found = page.find(name);
            return found ? found->findChild<QQuickItem*>(QStringLiteral("app-image-picture")) : nullptr;
        };
        QTRY_VERIFY(pictureOf(holder));
        QQuickItem* image = pictureOf(holder);
        QTRY_COMPARE(decodedAtShownSize(image, QSize(1600, 900), page.window.devicePixelRatio()), QString());
        page.save(QStringLiteral("home-pictures-%1.png").arg(QString(QTest::currentDataTag()).replace(' ', '-')));
        if (!decodedAs.isEmpty()) {
            QQuickItem* widest = pictureOf(decodedAs);
            QVERIFY(widest);
            QTRY_COMPARE(widest->property("status").toInt(), 1); // Image.Ready
            QCOMPARE(image->implicitWidth(), widest->implicitWidth());
        }
    }

    // Only the stage on screen builds its slides and loads pictures: the fanned one from 600, the mobile one below.
    // A resize hands over to the other stage, which then loads, at the banner the hero was on.
    void onlyTheShownStageLoadsItsPictures_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("wide, then narrow") << 1280 << 390;
        QTest::newRow("narrow, then wide") << 390 << 1280;
    }
    void onlyTheShownStageLoadsItsPictures() {
        QFETCH(int, first);
        QFETCH(int, second);
        WarningCatcher warnings;
        Home home(true, [](Home& h) { h.banners->picture = QStringLiteral("assets/images/home/RNU9LFV.png"); });
        PageWindow page(home.controller.get(), QSize(first, 900));
        HomeFeedViewModel* feed = home.controller->feed();
        QTRY_COMPARE(feed->bannerCount(), 3);
        const auto shownStage = [&](int width) {
            return page.find(width < 600 ? QStringLiteral("hero-mobile-stage") : QStringLiteral("hero-carousel"));
        };
        // The addresses given to the hero's pictures outside the shown stage.
        const auto strays = [&](int width) {
            QQuickItem* stage = shownStage(width);
            QStringList found;
            const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
                if (item == stage)
                    return;
                if (item->objectName() == u"app-image-picture" && !item->property("source").toUrl().isEmpty())
                    found << item->property("source").toString();
                for (QQuickItem* child : item->childItems())
                    walk(child);
            };
            walk(page.find(QStringLiteral("home-hero-section")));
            return found;
        };
        const auto activeReady = [&](int width, int index) {
            QQuickItem* stage = shownStage(width);
            QQuickItem* poster =
                stage ? PageWindow::findIn(stage, QStringLiteral("hero-poster-active-%1").arg(index)) : nullptr;
            QQuickItem* picture =
                poster ? poster->findChild<QQuickItem*>(QStringLiteral("app-image-picture")) : nullptr;
            return picture && picture->isVisible() && picture->property("status").toInt() == 1; // Image.Ready
        };
        QTRY_VERIFY(activeReady(first, 0));
        processEvents();
        QCOMPARE(strays(first), QStringList());
        // Nor does the hidden stage build its slides.
        const QString other =
            first < 600 ? QStringLiteral("hero-slide-state-0") : QStringLiteral("hero-mobile-banner-semantics-0");
        QVERIFY2(!page.find(other), qPrintable(other));

        feed->heroSelect(1);
        page.window.resize(QSize(second, 900));
        page.root->setSize(QSize(second, 900));
        QTRY_VERIFY(activeReady(second, 1));
        processEvents();
        QCOMPARE(strays(second), QStringList());
        QCOMPARE(feed->heroIndex(), 1);
        QVERIFY(page.find(QStringLiteral("hero-indicator-visual-2")));
        // The autoplay still moves the shown stage.
        home.screens.clock.advance(std::chrono::milliseconds(4000));
        QCOMPARE(feed->heroIndex(), 2);
        QTRY_VERIFY(activeReady(second, 2));
        page.save(QStringLiteral("home-hero-handover-%1.png").arg(second));
        QCOMPARE(warnings.take(), QStringList());
    }

    // Below 600 the hero is one 16:9 poster.
    void theMobileStageShowsOnePoster() {
        WarningCatcher warnings;
        Home home;
        PageWindow page(home.controller.get(), QSize(390, 844));
        QTRY_COMPARE(home.controller->feed()->bannerCount(), 3);
        processEvents();
        QQuickItem* stage = page.find(QStringLiteral("hero-mobile-stage"));
        QVERIFY(stage && stage->isVisible());
        QCOMPARE(stage->height(), stage->width() * 9 / 16);
        QVERIFY(page.find(QStringLiteral("hero-mobile-banner-semantics-0"))->isVisible());
        QVERIFY(!page.find(QStringLiteral("hero-mobile-banner-semantics-1"))->isVisible());
        page.save(QStringLiteral("home-feed-390.png"));
        QCOMPARE(warnings.take(), QStringList());
    }
};

MZ_TEST(HomePageViewTest)
#include "HomePageViewTest.moc"
