// The inspiration detail dialog offscreen over its real layer, view and view model, with a fake player and held
// play tokens on the manual clock: a superseded play is dropped and its controller disposed, the episode plays again
// 30 s before its token expires, a failed play shows the retry button, the layout switches at 600 and the fork
// button follows the pending fork.
#include "support/TestSupport.h"

#include "support/DecodedPicture.h"

#include "account/SignInTestSupport.h"
#include "core/async/SharedFuture.h"
#include "core/config/CapabilityGate.h"
#include "features/account/api/AuthSessionView.h"
#include "features/home/controller/InspirationForkCoordinator.h"
#include "features/home/data/InspirationProviders.h"
#include "features/home/data/InspirationRemoteDataSource.h"
#include "features/home/data/InspirationRepository.h"
#include "features/home/ui/InspirationDetailHost.h"
#include "features/home/ui/InspirationDetailOpener.h"
#include "features/home/ui/InspirationDetailViewModel.h"
#include "features/workbench/widgets/video/VideoPlayback.h"
#include "workbench/widgets/FakeVideoController.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace mz;
using namespace mz::test;

namespace {

// Play tokens and forks that answer when the test says so.
class HeldInspirationSource final : public InspirationRemoteDataSource {
public:
    // One token request left open: episodeId keeps what was asked for, and settling answer resumes
    // the coroutine that waits on it.
    struct TokenCall {
        qint64 episodeId = 0;
        std::shared_ptr<SharedPromise<InspirationPlayToken>> answer;
    };
    // Requests in the order they came. The index is what answerToken and failToken take, and
    // entries are not removed, so the size is the number of requests so far.
    QList<TokenCall> tokens;
    // One promise serves every forkInspiration call, so settling it once decides them all.
    std::shared_ptr<SharedPromise<ForkedProject>> fork = std::make_shared<SharedPromise<ForkedProject>>();
    int forks = 0;

    HeldInspirationSource() : InspirationRemoteDataSource(nullptr) {}

    // The request is recorded before the first suspension, and a QCoro task starts running at
    // once, so a test can read tokens right after the action that caused it. The promise is held
    // both here and in the list, so it outlives a reallocation of the list.
    QCoro::Task<InspirationPlayToken> issuePlayToken(InspirationWorkRef, qint64 episodeId) override {
        auto answer = std::make_shared<SharedPromise<InspirationPlayToken>>();
        tokens.append({episodeId, answer});
        const SharedFuture<InspirationPlayToken> future = answer->future();
        co_return co_await future;
    }
    QCoro::Task<ForkedProject> forkInspiration(QString, QString) override {
        // Counted before the wait, so forks is the number of requests sent, not of those finished.
        ++forks;
        const SharedFuture<ForkedProject> future = fork->future();
        co_return co_await future;
    }
    // The token echoes the episode id that was asked for. expiresAt is an absolute time in Unix
    // seconds, so callers build it from nowSeconds(). The call must already be in the list,
    // because the index is not checked.
    void answerToken(int call, qint64 expiresAt, const QString& url = QStringLiteral("https://cdn.test/e.mp4")) {
        tokens[call].answer->complete(InspirationPlayToken{tokens[call].episodeId, url, expiresAt, 5, {}, {}});
    }
    // Ends every call still waiting, so that no play stays suspended past the test.
    void endHeldCalls() {
        // Tests settle some of the promises themselves, so the ones already done are skipped and
        // none is settled twice.
        for (TokenCall& call : tokens)
            if (!call.answer->isDone())
                call.answer->fail(std::make_exception_ptr(InvalidResponseFailure(QStringLiteral("test over"))));
        if (!fork->isDone())
            fork->fail(std::make_exception_ptr(InvalidResponseFailure(QStringLiteral("test over"))));
    }
    void failToken(int call) {
        tokens[call].answer->fail(std::make_exception_ptr(InvalidResponseFailure(QStringLiteral("bad token"))));
    }
};

// Shared by pointer between the test and the controller factory, so a change the test makes
// halfway through reaches the next controller made.
struct FakePlayers {
    // In order of creation. The pointers are guarded because the controllers are handed over on
    // creation and may be deleted while the test still looks at them; a deleted one reads as null.
    QList<QPointer<FakeVideoController>> made;
    // Read when a controller is made, so changing it does not affect the controllers that exist
    // already. A held one waits for settleInitialize().
    bool holdInitialize = false;
};

// With fork true the gate is built from the standard table, the mvMaker flag and a desktop
// platform; with false it is replaced by a default-constructed gate.
Override gateWithFork(bool fork) {
    FeatureFlags flags;
    flags.mvMaker = true;
    AppPlatformCapabilities platform;
    platform.isDesktop = true;
    CapabilityTable table = CapabilityTable::standard();
    AppCapabilityGate gate(table, flags, platform);
    if (!fork) {
        // A closed gate opens nothing, the fork included.
        gate = AppCapabilityGate();
    }
    return capabilityGateProvider.overrideWithValue(gate);
}

// A work with ids the tests can trace: reference official 7, and episodes 701 and 702 numbered 1
// and 2. The creator's name is left empty to reach the fallback text, and 59400 ms is a length
// that does not fall on a whole second.
InspirationWork detailWork(bool forkable = true) {
    InspirationWork work;
    work.key = QStringLiteral("7");
    work.workRef = InspirationWorkRef{InspirationSource::official, 7};
    work.title = QStringLiteral("雾港来信");
    work.creatorName = QString();
    work.forkable = forkable;
    for (int n = 1; n <= 2; ++n) {
        InspirationEpisode episode;
        episode.id = 700 + n;
        episode.episodeNumber = n;
        episode.title = QStringLiteral("第%1集").arg(n);
        episode.durationMs = 59400;
        work.episodes.append(episode);
        // Titles are kept a second time in their own list, at the same index as their episode.
        work.episodeTitles.append(episode.title);
    }
    return work;
}

// Everything one test needs: fakes, account scope, QML engine, window and layer. The order of the
// members matters: source and players come before screens, because overrides() copies both while
// screens is being initialised. The engine and the window come after screens, so they are
// destroyed before the scope that the layer's host was read from.
struct Detail {
    std::shared_ptr<HeldInspirationSource> source = std::make_shared<HeldInspirationSource>();
    std::shared_ptr<FakePlayers> players = std::make_shared<FakePlayers>();
    AccountScreens screens;
    QObject page;
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* root = nullptr;

    // If the component does not load, the constructor returns with root still null and the reason
    // in the log; the test then fails at its first lookup.
    explicit Detail(bool fork = true, QSize size = QSize(1280, 720)) : screens({}, overrides(fork)) {
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(size);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("the window was not exposed");
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Mozhou/Home/InspirationDetailLayer.qml")));
        if (!component.isReady()) {
            qWarning().noquote() << component.errorString();
            return;
        }
        // The host goes in as an initial property, so it is set before the layer finishes its
        // creation and its bindings do not see a missing host.
        QObject* object =
            component.createWithInitialProperties({{QStringLiteral("host"), QVariant::fromValue(host().get())}});
        root = qobject_cast<QQuickItem*>(object);
        // This sets only the visual parent, not the owner, which is why the destructor deletes
        // root itself.
        root->setParentItem(window.contentItem());
        // The layer does not take its size from the window here. A test that resizes the window
        // must resize root as well, as wideningKeepsTheVideo does.
        root->setSize(size);
        processEvents();
    }
    // The order matters. The dialog closes first, so that plays resumed afterwards find it closed.
    // The held promises and initialisations are settled next, and the events run while scope and
    // engine are still alive, letting suspended coroutines finish. The layer goes last, before the
    // members it depends on are destroyed.
    ~Detail() {
        host()->close();
        source->endHeldCalls();
        for (const QPointer<FakeVideoController>& player : players->made)
            if (player && !player->state().initialized && !player->isDisposed())
                player->settleInitialize();
        processEvents();
        delete root;
        processEvents();
    }
    // Runs while screens is still being constructed, so it may use source and players but must not
    // use anything inside screens yet.
    std::vector<Override> overrides(bool fork) {
        // A local copy lets the factory lambda own the players by itself instead of reaching them
        // through this.
        auto players = this->players;
        auto held = source;
        std::vector<Override> list = sessionViewRootOverrides();
        // Only the clock's address is handed out, and only when the provider is read. Sharing the
        // same clock object is what makes clock.advance() in a test visible to the view model.
        list.push_back(clockProvider.overrideWith([this](Ref&) -> const Clock* { return &screens.clock; }));
        for (Override& o : std::vector<Override>{
                 gateWithFork(fork),
                 inspirationRemoteDataSourceProvider.overrideWithValue(
                     std::shared_ptr<InspirationRemoteDataSource>(held)),
                 videoControllerFactoryProvider.overrideWithValue(VideoControllerCreate([players](const QString& url) {
                     auto* fake = new FakeVideoController(url);
                     // Decided per controller at the moment of creation: a test that wants the
                     // next one to initialise by itself must clear holdInitialize before it
                     // answers the token.
                     fake->autoInitialize = !players->holdInitialize;
                     players->made.append(fake);
                     return adoptVideoController(fake);
                 })),
             })
            list.push_back(std::move(o));
        return list;
    }
    std::shared_ptr<InspirationDetailHost> host() { return screens.scope->read(inspirationDetailHostProvider); }
    // Null while no dialog is open, which closingDropsTheRunningPlay checks after close().
    InspirationDetailViewModel* view() { return host()->view(); }
    // The dialog's task is started without being awaited, since the test has to go on while the
    // dialog is open. Running the events lets the layer build its items before the first lookup.
    void open(InspirationWork work = detailWork()) {
        runDetached(QStringLiteral("test.open"), openInspirationDetailDialog(*screens.scope, &page, std::move(work)));
        processEvents();
    }
    QQuickItem* find(const QString& name) { return findIn(window.contentItem(), name); }
    // Searches depth first through the visual children. An invisible item ends the search of its
    // whole branch, so null means absent or not shown; the layout tests rely on that to tell which
    // of the two layouts is in use.
    static QQuickItem* findIn(QQuickItem* item, const QString& name) {
        if (!item || !item->isVisible())
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems())
            if (auto* found = findIn(child, name))
                return found;
        return nullptr;
    }
    // The dialog lives in the window's overlay, under the root item.
    QQuickItem* overlayFind(const QString& name) { return findIn(window.contentItem(), name); }
    // Integer division drops the milliseconds, giving the whole seconds that token expiry is
    // counted in.
    qint64 nowSeconds() const { return screens.clock.nowMsSinceEpoch() / 1000; }
};

} // namespace

// Each test function builds its own Detail, so clock, scope, window and fakes start fresh. A slot
// ending in _data supplies the rows for the slot it is named after.
class InspirationDetailViewTest : public QObject {
    Q_OBJECT

private slots:
    void opensAndPlaysTheFirstEpisode() {
        Detail detail;
        detail.open();
        QVERIFY(detail.view());
        // Opening alone asks for the first episode's token; no press is needed.
        QCOMPARE(detail.source->tokens.size(), 1);
        QCOMPARE(detail.source->tokens[0].episodeId, qint64(701));
        QVERIFY(detail.overlayFind(QStringLiteral("inspiration-detail-desktop")));
        // The poster is shown while the token is still outstanding; the video item is looked for
        // only after the controller is ready.
        QVERIFY(detail.overlayFind(QStringLiteral("inspiration-detail-poster")));
        QCOMPARE(detail.view()->creatorText(), QStringLiteral("未知作者"));
        // 59400 ms is 59.4 s, which rounds to 59 and not up to a minute.
        QCOMPARE(detail.view()->durationText(), QStringLiteral("0:59"));
        detail.source->answerToken(0, detail.nowSeconds() + 600);
        QTRY_VERIFY(detail.view()->videoReady());
        QVERIFY(detail.overlayFind(QStringLiteral("inspiration-detail-video")));
        QVERIFY(detail.players->made[0]->calls.contains(QStringLiteral("play")));
    }

    // Episode 1, then 2, then 1 again before 2's token arrives: 2's token is dropped; a controller still
    // initialising when a newer play starts is disposed and never shown.
    void aSupersededPlayIsDroppedAndDisposed() {
        Detail detail;
        // Keeps the first controller initialising, so that the second episode is chosen in the
        // middle of its start.
        detail.players->holdInitialize = true;
        detail.open();
        detail.source->answerToken(0, detail.nowSeconds() + 600);
        QTRY_COMPARE(detail.players->made.size(), 1);
        // The argument is a position in the list, not an episode number: 1 is the second episode,
        // id 702.
        detail.view()->selectEpisode(1);
        QCOMPARE(detail.source->tokens.size(), 2);
        // The initialisation ends only after it has been superseded. Its late success must lead to
        // disposal and must not put the old episode on screen.
        detail.players->made[0]->settleInitialize();
        QTRY_VERIFY(detail.players->made[0]->calls.contains(QStringLiteral("dispose")));
        QVERIFY(!detail.view()->video());
        // Going back to the first episode asks for a third token; the first one, though still
        // valid for 600 s, is not reused.
        detail.view()->selectEpisode(0);
        QCOMPARE(detail.source->tokens.size(), 3);
        // This answers the request for episode 702, which is no longer the chosen one. The count
        // of controllers stays at 1, so the stale token is dropped before a controller is made for
        // it.
        detail.source->answerToken(1, detail.nowSeconds() + 600);
        processEvents();
        QCOMPARE(detail.players->made.size(), 1);
        // Has to come before the next answer, because the factory reads the flag when it makes the
        // controller.
        detail.players->holdInitialize = false;
        detail.source->answerToken(2, detail.nowSeconds() + 600);
        QTRY_VERIFY(detail.view()->videoReady());
        // Three tokens were requested but only two controllers made, the first of them disposed.
        QCOMPARE(detail.players->made.size(), 2);
        QCOMPARE(detail.view()->video(), detail.players->made[1].data());
        // Choosing the selected episode starts nothing.
        detail.view()->selectEpisode(0);
        QCOMPARE(detail.source->tokens.size(), 3);
    }

    void replaysBeforeTheTokenExpires() {
        Detail detail;
        detail.open();
        // The token lasts 100 s and is renewed 30 s early, so the renewal is due after 70 s:
        // nothing at 69, a second request at 70.
        detail.source->answerToken(0, detail.nowSeconds() + 100);
        QTRY_VERIFY(detail.view()->videoReady());
        QVERIFY(detail.view()->replayScheduled());
        detail.screens.clock.advance(std::chrono::seconds(69));
        QCOMPARE(detail.source->tokens.size(), 1);
        detail.screens.clock.advance(std::chrono::seconds(1));
        QCOMPARE(detail.source->tokens.size(), 2);
        // A token within 30 s of expiry is renewed at once; the previous controller goes once the new one shows.
        detail.source->answerToken(1, detail.nowSeconds() + 20);
        // The old controller stays in place until its successor is ready, so the picture does not
        // vanish during a renewal.
        QTRY_COMPARE(detail.view()->video(), detail.players->made[1].data());
        QTRY_VERIFY(detail.players->made[0]->calls.contains(QStringLiteral("dispose")));
        // Timers on the manual clock fire only when it moves, so even a renewal that is due at
        // once needs this one millisecond.
        detail.screens.clock.advance(std::chrono::milliseconds(1));
        QTRY_COMPARE(detail.source->tokens.size(), 3);
        // Once: the renewal answered by another such token sets no timer.
        detail.source->answerToken(2, detail.nowSeconds() + 20);
        QTRY_COMPARE(detail.view()->video(), detail.players->made[2].data());
        // Without this stop, a source that kept handing out 20 s tokens would be asked again and
        // again without a pause.
        QVERIFY(!detail.view()->replayScheduled());
        detail.screens.clock.advance(std::chrono::seconds(1));
        QCOMPARE(detail.source->tokens.size(), 3);
    }

    // Two ways to the same message: the request itself fails, or a token arrives whose address has
    // a scheme that is not played.
    void aFailedPlayOffersARetry_data() {
        QTest::addColumn<bool>("badUrl");
        QTest::newRow("token refused") << false;
        QTest::newRow("not a web address") << true;
    }
    void aFailedPlayOffersARetry() {
        QFETCH(bool, badUrl);
        Detail detail;
        detail.open();
        if (badUrl)
            detail.source->answerToken(0, detail.nowSeconds() + 600, QStringLiteral("file:///etc/passwd"));
        else
            detail.source->failToken(0);
        QTRY_COMPARE(detail.view()->playbackError(), QStringLiteral("视频暂时无法播放，请稍后重试"));
        // In both rows the play ends before the factory is called, so an address of the wrong kind
        // does not reach a player.
        QVERIFY(detail.players->made.isEmpty());
        QQuickItem* retry = detail.overlayFind(QStringLiteral("inspiration-detail-playback-error"));
        QVERIFY(retry);
        // A real click at the centre of the item, mapped from its own coordinates to the window's,
        // so the test also proves that the button can be reached.
        QTest::mouseClick(&detail.window, Qt::LeftButton, {},
                          retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2)).toPoint());
        processEvents();
        QCOMPARE(detail.source->tokens.size(), 2);
        // The message is cleared as soon as the retry starts, before its token is answered.
        QCOMPARE(detail.view()->playbackError(), QString());
        detail.source->answerToken(1, detail.nowSeconds() + 600);
        QTRY_VERIFY(detail.view()->videoReady());
    }

    // One width on each side of the limit: 600 itself already belongs to the desktop layout.
    void layoutByWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("layout");
        QTest::newRow("599") << 599 << "inspiration-detail-mobile";
        QTest::newRow("600") << 600 << "inspiration-detail-desktop";
    }
    void layoutByWidth() {
        QFETCH(int, width);
        QFETCH(QString, layout);
        Detail detail(true, QSize(width, 844));
        detail.open();
        QVERIFY(detail.overlayFind(layout));
        const bool mobile = layout.endsWith(QLatin1String("mobile"));
        // Both checks run in both rows, so each layout is also shown to leave out the other's
        // episode list.
        QCOMPARE(detail.overlayFind(QStringLiteral("inspiration-detail-mobile-episodes")) != nullptr, mobile);
        QCOMPARE(detail.overlayFind(QStringLiteral("inspiration-detail-desktop-episode-1")) != nullptr, !mobile);
        if (mobile) {
            // The scroll clears the fork bar fixed at the bottom.
            QQuickItem* column = detail.overlayFind(QStringLiteral("inspiration-detail-mobile-column"));
            // noForkButton expects 24 for the same column when there is no fork bar; the
            // difference is the room kept for the bar.
            QCOMPARE(column->property("bottomPadding").toReal(), 92.0);
        }
        // The picture is saved for a person to look at and is not compared with anything.
        detail.window.grabWindow().save(outputDir() + QStringLiteral("/inspiration-detail-%1.png").arg(width));
    }

    void forkButtonFollowsThePendingFork() {
        Detail detail;
        detail.screens.signIn();
        detail.open();
        QQuickItem* fork = detail.overlayFind(QStringLiteral("inspiration-detail-fork"));
        QVERIFY(fork);
        QCOMPARE(fork->property("label").toString(), QStringLiteral("复刻工程"));
        // A press from this dialog starts the fork: the button shows it and takes no second press.
        auto coordinator = detail.screens.scope->read(inspirationForkStateProvider);
        // The key is the work's reference as text: detailWork is official 7, which gives
        // official:7. With another key the pending fork would belong to another work and this
        // button would not follow it.
        const InspirationForkBeginResult begun = coordinator->begin(QStringLiteral("official:7"));
        QVERIFY(begun.started);
        QTRY_COMPARE(fork->property("label").toString(), QStringLiteral("正在复刻…"));
        QCOMPARE(fork->property("hasAction").toBool(), false);
        // Calls the view model directly, past the button that has just lost its action, to show
        // that a second request is not sent from there either.
        detail.view()->fork();
        // The fork goes out once its key is kept.
        QTRY_COMPARE(detail.source->forks, 1);
        // Gives a late second request the chance to arrive before the count is checked again.
        processEvents();
        QCOMPARE(detail.source->forks, 1);
        // A failed fork must release the button, so that the user can try once more.
        detail.source->fork->fail(std::make_exception_ptr(ValidationFailure(QStringLiteral("down"))));
        QTRY_COMPARE(fork->property("label").toString(), QStringLiteral("复刻工程"));
        QCOMPARE(fork->property("hasAction").toBool(), true);
    }

    // Each row removes one of the two conditions and leaves the other in place, so either alone is
    // shown to hide the button.
    void noForkButton_data() {
        QTest::addColumn<bool>("forkable");
        QTest::addColumn<bool>("gate");
        QTest::newRow("not forkable") << false << true;
        QTest::newRow("capability closed") << true << false;
    }
    void noForkButton() {
        QFETCH(bool, forkable);
        QFETCH(bool, gate);
        // At 390 wide the dialog uses the mobile layout, where the bottom padding also tells
        // whether room is kept for the fork bar.
        Detail detail(gate, QSize(390, 844));
        detail.open(detailWork(forkable));
        QVERIFY(detail.overlayFind(QStringLiteral("inspiration-detail-mobile")));
        QVERIFY(!detail.overlayFind(QStringLiteral("inspiration-detail-fork")));
        QVERIFY(!detail.view()->forkShown());
        // No fork bar to clear at the bottom.
        QCOMPARE(
            detail.overlayFind(QStringLiteral("inspiration-detail-mobile-column"))->property("bottomPadding").toReal(),
            24.0);
    }

    // Widening the window past 600 changes the layout and keeps the episode's controller: no new token, no new
    // player.
    void wideningKeepsTheVideo() {
        // One pixel below the limit, so the dialog starts in the mobile layout.
        Detail detail(true, QSize(599, 844));
        detail.open();
        QVERIFY(detail.overlayFind(QStringLiteral("inspiration-detail-mobile")));
        detail.source->answerToken(0, detail.nowSeconds() + 600);
        QTRY_VERIFY(detail.view()->videoReady());
        detail.window.resize(1280, 720);
        detail.root->setSize(QSizeF(1280, 720));
        QTRY_VERIFY(detail.overlayFind(QStringLiteral("inspiration-detail-desktop")));
        QVERIFY(detail.overlayFind(QStringLiteral("inspiration-detail-video")));
        QCOMPARE(detail.source->tokens.size(), 1);
        QCOMPARE(detail.players->made.size(), 1);
        // Compares the controller itself: a new one playing the same address would not pass.
        QCOMPARE(detail.view()->video(), detail.players->made[0].data());
    }

    // The avatar circles and the rounded role images show the dialog's background outside their corners and the
    // picture inside, in both layouts.
    void picturesKeepTheirRoundedCorners_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<qreal>("radius");
        QTest::newRow("desktop role") << 1280 << "inspiration-role-image-0" << 8.0;
        QTest::newRow("desktop avatar") << 1280 << "inspiration-detail-desktop-avatar" << 19.0;
        QTest::newRow("mobile role") << 390 << "inspiration-role-image-0" << 10.0;
        QTest::newRow("mobile avatar") << 390 << "inspiration-detail-mobile-avatar" << 21.0;
    }
    void picturesKeepTheirRoundedCorners() {
        QFETCH(int, width);
        QFETCH(QString, frame);
        QFETCH(qreal, radius);
        const QString picture = QStringLiteral("assets/images/home/RNU9LFV.png");
        InspirationWork work = detailWork();
        work.creatorAvatarUrl = picture;
        work.characterImageUrls = {picture, picture};
        Detail detail(true, QSize(width, width < 600 ? 844 : 720));
        detail.open(work);
        QQuickItem* holder = detail.overlayFind(frame);
        QVERIFY(holder);
        // The picture item may not exist yet, so the list is tested for emptiness before its first
        // entry is read. Status 1 is Image.Ready.
        const auto ready = [&] {
            const auto pictures = holder->findChildren<QQuickItem*>(QStringLiteral("app-image-picture"));
            return !pictures.isEmpty() && pictures.first()->property("status").toInt() == 1;
        };
        QTRY_VERIFY(ready());
        processEvents();
        const QImage shot = detail.window.grabWindow();
        const QPointF origin = holder->mapToScene(QPointF(0, 0));
        // Allows for small differences from blending: a channel may differ by up to 7, and 8
        // counts as another colour.
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 &&
                   std::abs(a.blue() - b.blue()) < 8;
        };
        QCOMPARE(holder->property("radius").toReal(), radius);
        // With the holder on a whole pixel, 0.5 rounds up and pixel (1, 1) is read. For the
        // smallest radius, 8, its centre lies about 9.2 from the arc's centre (6.5 times the
        // square root of 2), so it is outside the curve and must show the background.
        const QColor behind = shot.pixelColor((origin + QPointF(0.5, 0.5)).toPoint());
        const QColor farCorner =
            shot.pixelColor((origin + QPointF(holder->width() - 1, holder->height() - 1)).toPoint());
        const QColor middle = shot.pixelColor((origin + QPointF(holder->width() / 2, holder->height() / 2)).toPoint());
        // What shows beside the picture: the dialog's background.
        const QColor page = shot.pixelColor((origin + QPointF(-3, holder->height() / 2)).toPoint());
        QVERIFY2(near(behind, page), qPrintable(behind.name() + QLatin1Char(' ') + page.name()));
        QVERIFY2(near(farCorner, page), qPrintable(farCorner.name()));
        // Without this check a holder that drew nothing at all would pass the two corner checks.
        QVERIFY2(!near(middle, page), qPrintable(middle.name()));
    }

    // The poster, the avatar and the role images are decoded at the size they are shown in each layout, not at the
    // picture's own 1600x900, yet never shown larger than decoded.
    void picturesAreDecodedAtTheirShownSize_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("holder");
        QTest::newRow("desktop poster") << 1280 << "inspiration-detail-poster";
        QTest::newRow("desktop avatar") << 1280 << "inspiration-detail-desktop-avatar";
        QTest::newRow("desktop role") << 1280 << "inspiration-role-image-0";
        QTest::newRow("mobile poster") << 390 << "inspiration-detail-poster";
        QTest::newRow("mobile avatar") << 390 << "inspiration-detail-mobile-avatar";
        QTest::newRow("mobile role") << 390 << "inspiration-role-image-0";
    }
    // Cover, avatar and role images all use the same large picture, so each row needs only the
    // name of its holder.
    void picturesAreDecodedAtTheirShownSize() {
        QFETCH(int, width);
        QFETCH(QString, holder);
        const QString picture = QStringLiteral("assets/images/home/RNU9LFV.png");
        InspirationWork work = detailWork();
        work.coverUrl = picture;
        work.creatorAvatarUrl = picture;
        work.characterImageUrls = {picture, picture};
        Detail detail(true, QSize(width, width < 600 ? 844 : 720));
        detail.open(work);
        QQuickItem* found = detail.overlayFind(holder);
        QVERIFY(found);
        QQuickItem* image = found->findChild<QQuickItem*>(QStringLiteral("app-image-picture"));
        QVERIFY(image);
        // A picture wider than its box is decoded a second time by the box's other side.
        QTRY_COMPARE(decodedAtShownSize(image, QSize(1600, 900), detail.window.devicePixelRatio()), QString());
        QCOMPARE(image->property("status").toInt(), 1); // Image.Ready
        // The row's name becomes part of the file name, with spaces turned to hyphens: desktop
        // poster gives inspiration-detail-pictures-desktop-poster.png.
        detail.window.grabWindow().save(outputDir() + QStringLiteral("/inspiration-detail-pictures-%1.png")
                                                          .arg(QString(QTest::currentDataTag()).replace(' ', '-')));
    }

    void closingDropsTheRunningPlay() {
        Detail detail;
        detail.players->holdInitialize = true;
        detail.open();
        detail.source->answerToken(0, detail.nowSeconds() + 600);
        // Waits until the controller exists, so that close() falls between its creation and the
        // end of its initialisation.
        QTRY_COMPARE(detail.players->made.size(), 1);
        detail.host()->close();
        detail.players->made[0]->settleInitialize();
        // Nobody is left to show the controller, so the interrupted play has to dispose of it by
        // itself.
        QTRY_VERIFY(detail.players->made[0]->calls.contains(QStringLiteral("dispose")));
        QVERIFY(!detail.host()->view());
    }
};

MZ_TEST(InspirationDetailViewTest)
#include "InspirationDetailViewTest.moc"
