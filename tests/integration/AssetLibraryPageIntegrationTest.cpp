// The personal asset library page and its editor, offscreen, over the real client stack against the stand-in: tabs
// and counts, the debounced search on the manual clock, paging, the request counter, the editor's save, delete and
// reference image, its layouts, and a main image generated end to end.
#include "IntegrationSupport.h"
#include "StandinFaults.h"
#include "StandinPaidRequests.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"
#include "app/AppRouter.h"
#include "core/async/ManualClock.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "design/AppToastQueue.h"
#include "design/KeyedListModel.h"
#include "features/account/api/AvatarPicker.h"
#include "features/workbench/library/controller/PersonalAssetImageGeneration.h"
#include "features/workbench/library/controller/PersonalAssetTaskKeeper.h"
#include "features/workbench/library/data/AssetLibraryRepository.h"
#include "features/workbench/library/ui/AssetLibraryPageModel.h"
#include "features/workbench/library/ui/PersonalAssetEditorModel.h"
#include "features/workbench/operations/tasks/ActiveTaskRegistry.h"
#include "features/workbench/operations/tasks/WorkbenchAiTasksApi.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSupervisor.h"
#include "routes/BalanceRoutes.h"
#include "routes/PersonalAssetRoutes.h"
#include "support/QuickScene.h"
#include "support/TestSupport.h"

#include <nlohmann/json.hpp>

#include <QAbstractEventDispatcher>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QQuickItem>
#include <QThreadPool>
#include <QUrlQuery>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// The phase is a column type in taskOutcomes_data(), and QTest stores and fetches column values by
// their metatype. The macro specialises a Qt template, so it has to stand at global scope, before
// the anonymous namespace opens.
Q_DECLARE_METATYPE(mz::PersonalAssetGenerationPhase)

namespace {

// The list is read with GET and an asset is created with POST on this same path, so a request
// count needs the method as well as the path. itemPath() appends an id and the rest for requests
// on one asset.
const QString kLibraryPagePath = QStringLiteral("/api/mobile/v2/workbench/personal-assets");

// Hands out the file the test put in, once per pick.
class LibraryPageFakePicker final : public AvatarFilePicker {
public:
    // Left empty, a pick yields no file. A pick copies the value and does not clear it, so the
    // same file is handed out again until a test sets another one.
    std::optional<PickedFile> next;
    int picks = 0;
    QCoro::Task<std::optional<PickedFile>> pickImage(QObject*, QStringList) override {
        ++picks;
        std::optional<PickedFile> file = next;
        co_return file;
    }
};

// Encodes a real PNG in memory, so that the editor has something it can decode and show, and the
// upload carries true image bytes. No file on disk is involved.
QByteArray libraryPagePng() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct LibraryPageStack : SignedInStandin {
    std::shared_ptr<ActiveTaskRegistry> registry = std::make_shared<ActiveTaskRegistry>();
    std::shared_ptr<WorkbenchTaskSupervisor> supervisor;
    std::unique_ptr<Scope> scope;
    std::shared_ptr<LibraryPageFakePicker> picker = std::make_shared<LibraryPageFakePicker>();
    // Each entry is the tone's name, a colon and the text, such as "success:资产已保存". Tests that
    // care only about the kind of toast check the "error:" prefix.
    QStringList toasts;

    // Static because the result is an argument of the base class constructor, which runs before
    // the members of this struct exist. With manual server timers an answer delayed by 500ms stays
    // held until serverClock has moved that far, which lets a test look at the page while a
    // request is in flight.
    static Options options() {
        Options options;
        options.manualServerTimers = true;
        return options;
    }

    // The supervisor is made first because one of the overrides hands it out, and the scope last
    // because it takes the finished list. Whatever reads a provider from the scope afterwards gets
    // the manual clock, this supervisor, the toast recorder and the fake picker.
    LibraryPageStack() : SignedInStandin(options()) {
        auto source = std::make_shared<WorkbenchTaskSnapshotSource>(std::make_shared<WorkbenchAiTasksApi>(api));
        supervisor = WorkbenchTaskSupervisor::create(source, registry, std::nullopt);
        std::vector<Override> overrides = clientOverrides();
        // The timer source and the clock below are the same object. If only one were overridden,
        // timers would fire at moments that do not agree with the time the code reads. The casts
        // give the values the exact pointer types that the overrides are built from.
        overrides.push_back(timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&clock)));
        overrides.push_back(workbenchTaskSupervisorProvider.overrideWithValue(supervisor));
        overrides.push_back(clockProvider.overrideWithValue(static_cast<const Clock*>(&clock)));
        overrides.push_back(appToastPresenterProvider.overrideWithValue(
            AppToastPresenter([this](QObject*, const AppToastMessage& message) {
                toasts.append(memberName(message.tone) + QLatin1Char(':') + message.message);
            })));
        // The pointer cast shares ownership with `picker`, so a test can still set the next file
        // through its own handle after the scope has been built.
        overrides.push_back(
            personalAssetImagePickerProvider.overrideWithValue(std::static_pointer_cast<AvatarFilePicker>(picker)));
        scope = std::make_unique<Scope>(std::move(overrides));
        signInDirectly(QStringLiteral("13800000471"), QStringLiteral("library-page"));
    }
    ~LibraryPageStack() override {
        // The scope goes first: what was created in it was given this supervisor and may still use
        // it while shutting down. Both go before the base class takes down the server and the
        // client.
        scope->dispose();
        supervisor->dispose();
    }

    std::shared_ptr<AssetLibraryRepository> repository() { return scope->read(assetLibraryRepositoryProvider); }
    // Points at the server's own record, so writing through it changes what the next answer says;
    // the deletion tests use this to set reference counts or bump a revision behind the editor's
    // back. It is nullptr once the asset is gone. Look the record up anew for each use, since a
    // create or a delete may move the entries.
    Json* stored(qint64 id) {
        for (Json& asset : standinPersonalAssetsOf(server, userId))
            if (asset["sourceAssetId"].get<qint64>() == id)
                return &asset;
        return nullptr;
    }
    // Ids come in the server's stored order. tabsCountsAndTheAddCard() compares the first and the
    // last card with this order, so it must match the order in which the list is served.
    QList<qint64> idsOf(const char* kind) {
        QList<qint64> ids;
        for (const Json& asset : standinPersonalAssetsOf(server, userId))
            if (asset["userId"].get<qint64>() == userId && asset["kind"] == kind)
                ids.append(asset["sourceAssetId"].get<qint64>());
        return ids;
    }
    // Counts each GET of the list, whatever caused it: the first load, a tab switch, a keyword, a
    // further page or a reload. Tests therefore take the number beforehand and compare the
    // difference.
    int searches() { return count("GET", kLibraryPagePath); }
    // The newest request of that method and path (the grid's image loads come in between).
    const StandinRequest& lastOf(const QByteArray& method, const QString& path) {
        // Walks the log from its newest entry backwards. Without a match the oldest entry is
        // returned, so ask only for a request that is known to have been sent, and never with an
        // empty log.
        const QList<StandinRequest>& log = server.requestLog().entries();
        for (qsizetype i = log.size() - 1; i > 0; --i)
            if (log[i].method == method && log[i].path == path)
                return log[i];
        return log.first();
    }
    // For example, id 7 with the rest "/delete" gives the list path followed by "/7/delete";
    // without a rest it is the path of the asset itself, used for its GET and PUT.
    QString itemPath(qint64 id, const QString& rest = QString()) const {
        return kLibraryPagePath + QLatin1Char('/') + QString::number(id) + rest;
    }
    // Runs events (and moves both clocks by `step`) until `done`. A turn that ends with the page still at work
    // (events delivered, a request in flight which the stand-in is not holding, the key-value store's writer or the
    // thread pool busy) moves no clock and spends no turn: a loaded machine may take long to get through it, and that
    // wait has the fixture's patience.
    bool drive(const std::function<bool()>& done, std::chrono::milliseconds step = 0ms, int turns = 400) {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        QElapsedTimer waiting;
        waiting.start();
        // The counter moves only at the end of an idle turn, so a busy round costs nothing. A
        // condition that is constantly false turns this into a plain wait: drive(false, 0ms, 5)
        // runs five idle turns without moving time, which the tests use to give an unwanted
        // request the chance to show up.
        for (int i = 0; i < turns;) {
            if (done())
                return true;
            bool delivered = false;
            // One event may post the next without end, as an animation does. The cap of 1000
            // passes returns control to the loop so that `done` is looked at again.
            for (int pass = 0; pass < 1000 && dispatcher->processEvents(QEventLoop::AllEvents); ++pass)
                delivered = true;
            // Gives sockets and worker threads a moment of real time; processing events alone
            // would spin without letting them get on.
            QTest::qWait(1);
            const bool working = delivered || (api->http()->activeTransfers() > 0 && server.heldAnswers() == 0) ||
                                 !keyValue->flush().isSettled() ||
                                 QThreadPool::globalInstance()->activeThreadCount() > 0;
            // Patience is measured in real time since the last counted turn. Work that never ends
            // thus cannot hang the test: once the patience is used up the turn counts anyway and
            // the clocks move on.
            if (working && waiting.elapsed() < std::chrono::milliseconds(test::patience).count())
                continue;
            ++i;
            waiting.restart();
            // With a step of 0ms no time passes, so debounces, polls and held answers stay exactly
            // where they are. Otherwise both clocks go forward by the same amount; a step of 500ms
            // over the default 400 turns covers at most 200 seconds of simulated time.
            if (step.count() > 0) {
                clock.advance(step);
                serverClock.advance(step);
            }
        }
        // The last turn may have moved the clocks after `done` was checked, so the result is read
        // once more.
        return done();
    }
};

// The page is declared without its controller; open() passes the model as an initial property when
// it loads the scene.
const QByteArray kLibraryPageScene = R"(
import QtQuick
import Mozhou.Workbench.Library
AssetLibraryPage {}
)";

// Keys in row order. A card's key has the form "asset-library-item-" plus the asset id, and the
// add card's key ends in the tab's name. The same strings serve as object names in the scene, so
// tests can use a key to find or click the item.
QStringList libraryPageRowKeys(KeyedListModel* model) {
    QStringList keys;
    for (const KeyedListModel::Row& row : model->rows())
        keys.append(row.key);
    return keys;
}

// Looks the role up by its name, so that tests do not depend on the numbers the model gives to its
// roles.
QString libraryPageRowValue(KeyedListModel* model, int row, const QByteArray& role) {
    return model->data(model->index(row), model->role(role)).toString();
}

} // namespace

class AssetLibraryPageIntegrationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LibraryPageStack> stack;
    // Has to go before `stack`, because its items are bound to a model that uses the stack's
    // scope.
    std::unique_ptr<QuickScene> scene;
    // Not owned here: open() makes it a child of the scene's root item. It dangles as soon as the
    // scene is gone, which is why cleanup() clears it.
    AssetLibraryPageModel* page = nullptr;

    // The page over a new account with its demo assets and `extraPeople` more characters (so that the characters
    // have a second page).
    void open(QSize size = QSize(1280, 800), int extraPeople = 0) {
        stack = std::make_unique<LibraryPageStack>();
        // Created through the repository before the page model exists, so that the first load
        // already sees them. The new account has 9 characters of its own: 14 more make 23, which
        // is one full page of 20 and a second page of 3.
        for (int i = 0; i < extraPeople; ++i) {
            PersonalAssetForm form;
            form.name = QStringLiteral("角色%1").arg(i);
            test::await(stack->repository()->create(form));
        }
        scene = std::make_unique<QuickScene>();
        page = new AssetLibraryPageModel(*stack->scope);
        {
            // Compiling the scene once by itself gives the QML errors with their text. The real
            // load below then fails for other reasons only, such as a warning or a missing
            // property, and prints its own messages.
            QQmlComponent probe(scene->engine());
            probe.setData(kLibraryPageScene, QUrl(QStringLiteral("qrc:/tests/Scene.qml")));
            if (probe.isError()) {
                qWarning().noquote() << probe.errorString();
                QFAIL("the page does not build");
            }
        }
        const bool loaded =
            scene->load(kLibraryPageScene, size, {{QStringLiteral("controller"), QVariant::fromValue(page)}});
        // Printed before the check, because QVERIFY leaves the function at once on failure and the
        // reason would be lost.
        if (!loaded)
            qWarning().noquote() << scene->warnings().join('\n');
        QVERIFY(loaded);
        // From here on the model lives exactly as long as the scene's root, so the bindings of the
        // page do not outlive their controller.
        page->setParent(scene->root());
        // The first page comes over the network, so the grid appears some turns later. Tests start
        // with a loaded first page and with no list request of their own counted yet.
        QVERIFY(stack->drive([&] { return page->content() == QLatin1String("grid"); }));
        scene->settle();
    }
    // The window's picture in the test output folder.
    void shot(const QString& name) { scene->save(name); }
    void openEditorFor(qint64 id) {
        // Two idle turns let work already queued, such as a list reload, finish before the
        // editor's own requests begin.
        stack->drive([] { return false; }, 0ms, 2);
        test::await(page->openEditor(id));
        QVERIFY(page->editor());
        // The editor exists before its models are there. Waiting for a phase other than
        // loadingModels and for a non-empty list means that a generation can be started right
        // after this call.
        stack->drive([&] {
            return page->editor()->controller()->state().phase != PersonalAssetGenerationPhase::loadingModels &&
                   !page->editor()->controller()->state().modelOptions.isEmpty();
        });
        scene->settle();
    }

private slots:
    // Runs after each test and each data row. The pointer is cleared first, then the scene goes
    // together with the page model it owns, and the stack last, because the model still refers to
    // its scope until then.
    void cleanup() {
        page = nullptr;
        scene.reset();
        stack.reset();
    }

    void tabsCountsAndTheAddCard() {
        open();
        const QList<qint64> people = stack->idsOf("person");
        // The visible label has two spaces between the name and the count, the accessible one has
        // a single space; both carry the same number.
        QCOMPARE(libraryPageRowValue(page->tabs(), 0, "label"), QStringLiteral("人物  %1").arg(people.size()));
        QCOMPARE(libraryPageRowValue(page->tabs(), 0, "accessibleLabel"), QStringLiteral("人物 %1").arg(people.size()));
        // No scenes have been asked for yet, so the tab shows 0 here although the account has
        // some. The real number appears below, after the tab has loaded.
        QCOMPARE(libraryPageRowValue(page->tabs(), 1, "label"), QStringLiteral("场景  0"));
        QStringList keys = libraryPageRowKeys(page->grid());
        // One row more than there are characters: the add card is a row of the same model and
        // comes last.
        QCOMPARE(keys.size(), people.size() + 1);
        QCOMPARE(keys.first(), QStringLiteral("asset-library-item-%1").arg(people.first()));
        QCOMPARE(keys.last(), QStringLiteral("asset-library-add-characters"));
        QVERIFY(scene->shown(QStringLiteral("asset-library-add-characters")));
        // The first page asked for one kind, the first page, 20 entries.
        const QUrlQuery query(stack->lastOf("GET", kLibraryPagePath).query);
        QCOMPARE(query.queryItemValue(QStringLiteral("kind")), QStringLiteral("person"));
        QCOMPARE(query.queryItemValue(QStringLiteral("limit")), QStringLiteral("20"));
        shot(QStringLiteral("library-1280.png"));

        // Another tab loads its first page and keeps the other tab's count.
        QVERIFY(scene->click(QStringLiteral("asset-library-tab-scenes")));
        // Both conditions are needed. The content is still "grid" from the old tab right after the
        // click, and the category may change before the new items have arrived.
        QVERIFY(stack->drive([&] {
            return page->content() == QLatin1String("grid") && page->category() == AssetLibraryCategory::scenes;
        }));
        QCOMPARE(libraryPageRowValue(page->tabs(), 1, "label"),
                 QStringLiteral("场景  %1").arg(stack->idsOf("scene").size()));
        QCOMPARE(libraryPageRowValue(page->tabs(), 0, "label"), QStringLiteral("人物  %1").arg(people.size()));
        QCOMPARE(libraryPageRowKeys(page->grid()).last(), QStringLiteral("asset-library-add-scenes"));
    }

    void searchWaitsForTheDebounce() {
        open();
        const int before = stack->searches();
        // The debounce is 250ms from the last change. The first text gets 249ms and sends nothing,
        // and the second text starts the wait again: after another 249ms, 498ms since the first
        // change, there is still no request. One more millisecond completes the 250 and sends a
        // single request with the newest keyword.
        page->setSearchText(QStringLiteral("林"));
        stack->clock.advance(249ms);
        stack->drive([] { return false; }, 0ms, 5);
        QCOMPARE(stack->searches(), before);
        page->setSearchText(QStringLiteral("林夏"));
        stack->clock.advance(249ms);
        QCOMPARE(stack->searches(), before);
        stack->clock.advance(1ms);
        QVERIFY(stack->drive([&] { return stack->searches() == before + 1 && !page->loading(); }));
        QCOMPARE(QUrlQuery(stack->lastOf("GET", kLibraryPagePath).query).queryItemValue(QStringLiteral("keyword")),
                 QStringLiteral("林夏"));
        // A single item, so the list was replaced by the matches and not extended by them.
        QCOMPARE(page->items().size(), 1);
        // A keyword change clears the other tabs' counts.
        QVERIFY(!page->hasCount(AssetLibraryCategory::scenes));
        // Typing and deleting back to the same keyword does not search again.
        page->setSearchText(QStringLiteral("林夏x"));
        page->setSearchText(QStringLiteral("林夏"));
        // 300ms is well past the debounce, so the timer has had its chance. The keyword is
        // compared with the one already searched when the wait is over, and equal keywords send
        // nothing.
        stack->clock.advance(300ms);
        stack->drive([] { return false; }, 0ms, 5);
        QCOMPARE(stack->searches(), before + 1);
        // No match: the no-match view, and no add card.
        page->setSearchText(QStringLiteral("不存在的名字"));
        stack->clock.advance(250ms);
        QVERIFY(stack->drive([&] { return page->content() == QLatin1String("noMatch"); }));
        QVERIFY(page->grid()->rows().isEmpty());
        scene->settle();
        QVERIFY(scene->shown(QStringLiteral("asset-library-no-match")));
    }

    void pagingAtTheEndLoadsOnce() {
        open(QSize(1280, 800), 14);
        QCOMPARE(page->items().size(), 20);
        QVERIFY(page->nextCursor());
        const int before = stack->searches();
        // The distance to the end is just over the limit of 240, so the call returns without a
        // request. The limit itself is inclusive, as the call with exactly 240 below shows.
        test::await(page->loadMore(240.5));
        QCOMPARE(stack->searches(), before);
        // Exactly 240 from the end: one request; a second scroll while it runs sends nothing.
        stack->server.faults().push("GET", kLibraryPagePath, StandinFault{100ms});
        page->scrolled(240);
        // No step is given, so serverClock stands still and the answer stays held. This proves
        // that the request has gone out while the page is still loading more.
        QVERIFY(stack->drive([&] { return stack->searches() == before + 1; }));
        QVERIFY(page->loadingMore());
        page->scrolled(10);
        page->scrolled(0);
        // Steps of 50ms let the 100ms delay run out after two turns. The two further scrolls in
        // between must not have queued another request for later.
        QVERIFY(stack->drive([&] { return !page->loadingMore(); }, 50ms));
        QCOMPARE(stack->searches(), before + 1);
        // 20 from the first page and the remaining 3 from the second. With the last page in, the
        // cursor is empty, and that is what stops further loading.
        QCOMPARE(page->items().size(), 23);
        QVERIFY(!page->nextCursor());
        // Scrolling the grid itself to its end asks for nothing more now.
        auto* list = scene->item(QStringLiteral("asset-library-grid"));
        // The origin of a list view need not be 0, so the end position is the origin plus the
        // content height minus the visible height. Setting contentY goes through the view's own
        // scroll handling instead of calling the model directly.
        list->setProperty("contentY", list->property("originY").toDouble() +
                                          list->property("contentHeight").toDouble() - list->height());
        stack->drive([] { return false; }, 0ms, 5);
        QCOMPARE(stack->searches(), before + 1);
    }

    void aDuplicateIdIsReplacedInPlace() {
        open(QSize(1280, 800), 14);
        const QList<PersonalAsset> shown = page->items();
        // The next page repeats the second entry with a new name and adds one more.
        Json page2{{"code", 0},
                   {"message", ""},
                   {"data", {{"list", Json::array()}, {"hasMore", false}, {"nextCursorId", 0}, {"total", 10}}}};
        // The same id as the second card, with a higher revision and another name. An entry
        // appended blindly would show the asset twice under one key; the page has to update the
        // card where it stands.
        page2["data"]["list"].push_back(Json{{"sourceAssetId", shown[1].sourceAssetId},
                                             {"sourceRevision", shown[1].sourceRevision + 1},
                                             {"kind", "person"},
                                             {"name", "改名"},
                                             {"description", ""},
                                             {"imageUrl", nullptr}});
        page2["data"]["list"].push_back(Json{{"sourceAssetId", 99999},
                                             {"sourceRevision", 1},
                                             {"kind", "person"},
                                             {"name", "新来的"},
                                             {"description", ""},
                                             {"imageUrl", nullptr}});
        // The replacement is used for one answer, so only the load that follows gets this page.
        stack->replaceNextBody("GET", kLibraryPagePath, page2);
        test::await(page->loadMore(0));
        // Two entries came in and one of them replaced a card, so 20 becomes 21. The renamed asset
        // keeps index 1 and the unknown one goes to the end.
        QCOMPARE(page->items().size(), shown.size() + 1);
        QCOMPARE(page->items()[1].sourceAssetId, shown[1].sourceAssetId);
        QCOMPARE(page->items()[1].name, QStringLiteral("改名"));
        QCOMPARE(page->items().last().sourceAssetId, qint64(99999));
        const QStringList keys = libraryPageRowKeys(page->grid());
        QCOMPARE(keys.count(QStringLiteral("asset-library-item-%1").arg(shown[1].sourceAssetId)), 1);
    }

    void twoQuickSwitchesOnlyTheLatestLands() {
        open();
        // The fault is taken by the first list request, the one for scenes, and holds its answer
        // for 500ms. The request for props comes second and is answered at once, so the replies
        // arrive in the reverse order of the clicks.
        stack->server.faults().push("GET", kLibraryPagePath, StandinFault{500ms});
        page->selectCategory(int(AssetLibraryCategory::scenes));
        page->selectCategory(int(AssetLibraryCategory::props));
        QVERIFY(stack->drive([&] { return !page->loading(); }));
        QCOMPARE(page->category(), AssetLibraryCategory::props);
        QCOMPARE(page->items().first().kind, AssetLibraryAssetType::prop);
        // The held scenes page arrives late and lands nowhere (neither its items nor its loading-off).
        const int before = stack->searches();
        // One second is more than the 500ms hold, so the outdated answer now gets through. The
        // idle turns that follow give it time to do harm: it must not replace the items, set the
        // scenes count, switch the view or cause another request.
        stack->serverClock.advance(1s);
        stack->drive([] { return false; }, 0ms, 10);
        QCOMPARE(stack->searches(), before);
        QCOMPARE(page->items().first().kind, AssetLibraryAssetType::prop);
        QVERIFY(!page->hasCount(AssetLibraryCategory::scenes));
        QCOMPARE(page->content(), QStringLiteral("grid"));
    }

    // A first-page load that overtakes a load of the next page frees paging again.
    void aReloadOvertakingALoadMoreKeepsPagingAlive() {
        open(QSize(1280, 800), 14);
        // The queued delay hits the next list request, which is the one for the second page. The
        // reload after it finds no fault left and is answered immediately.
        stack->server.faults().push("GET", kLibraryPagePath, StandinFault{1000ms});
        page->scrolled(0);
        // True right after the call, without any events in between: the flag is set before the
        // request is sent. That is also what keeps a second scroll from starting another load.
        QVERIFY(page->loadingMore());
        test::await(page->reloadList());
        // The reload itself has to release the flag. The overtaken load is outdated when it
        // returns and changes nothing, so leaving the release to it could block paging for good.
        QVERIFY(!page->loadingMore());
        // The old page arrives and changes nothing; a new load more can start.
        stack->serverClock.advance(2s);
        stack->drive([] { return false; }, 0ms, 10);
        QVERIFY(!page->loadingMore());
        QVERIFY(page->nextCursor());
        const int before = stack->searches();
        page->scrolled(0);
        QVERIFY(stack->drive([&] { return stack->searches() == before + 1; }));
    }

    // Two cards tapped in a row: the editor opens for the second even when the first one's state comes back last.
    void onlyTheLatestOpeningLands() {
        open(QSize(1280, 800), 1);
        const qint64 first = page->items()[0].sourceAssetId;
        const qint64 second = page->items()[1].sourceAssetId;
        // Holds the first asset's state for 500ms while the second one is answered at once.
        // Without a check for the latest opening, the late answer would swap the editor under the
        // user's hands.
        stack->server.faults().push("GET", stack->itemPath(first), StandinFault{500ms});
        page->openItem(first);
        page->openItem(second);
        QVERIFY(stack->drive([&] { return page->editor() != nullptr; }));
        QCOMPARE(page->editor()->asset()->sourceAssetId, second);
        PersonalAssetEditorModel* shown = page->editor();
        stack->serverClock.advance(1s);
        QVERIFY(stack->drive([&] { return stack->count("GET", stack->itemPath(first)) == 1; }));
        stack->drive([] { return false; }, 0ms, 20);
        // The same object and not just an equal one: the late state must neither replace the
        // editor nor rebuild it for the same asset.
        QVERIFY(page->editor() == shown);
        QCOMPARE(page->editor()->asset()->sourceAssetId, second);
    }

    // A failed first page shows the error view (no toast) and its retry loads again; a failed next page keeps the
    // list and shows the failure as a toast; a keyword the data source refuses is a failed first page.
    void loadFailures() {
        open(QSize(1280, 800), 14);
        // The first value of the fault is its delay and the second the status it answers with. It
        // is used up by one request, so the retry further down reaches the real list.
        stack->server.faults().push("GET", kLibraryPagePath, StandinFault{0ms, 400});
        test::await(page->reloadList());
        QCOMPARE(page->content(), QStringLiteral("error"));
        QVERIFY(stack->toasts.isEmpty());
        scene->settle();
        QVERIFY(scene->shown(QStringLiteral("asset-library-error")));
        QVERIFY(scene->click(QStringLiteral("asset-library-retry")));
        QVERIFY(stack->drive([&] { return page->content() == QLatin1String("grid"); }));
        QCOMPARE(page->items().size(), 20);

        stack->server.faults().push("GET", kLibraryPagePath, StandinFault{0ms, 400});
        test::await(page->loadMore(0));
        // The failed page leaves the list and its cursor as they were and releases the loading
        // flag, so the next scroll to the end can ask for the same page again.
        QCOMPARE(page->items().size(), 20);
        QVERIFY(page->nextCursor());
        QVERIFY(!page->loadingMore());
        QCOMPARE(stack->toasts.size(), 1);
        QVERIFY(stack->toasts.first().startsWith(QLatin1String("error:")));
        QCOMPARE(page->content(), QStringLiteral("grid"));

        const int before = stack->searches();
        // 33 characters are refused before anything is sent: the view turns to the error, but the
        // request count stays at `before`. As with any other failed first page, no toast is added
        // to the one from above.
        page->setSearchText(QString(33, QLatin1Char('x')));
        stack->clock.advance(250ms);
        QVERIFY(stack->drive([&] { return page->content() == QLatin1String("error"); }));
        QCOMPARE(stack->searches(), before);
        QCOMPARE(stack->toasts.size(), 1);
    }

    void saveBlankNameDoesNothing() {
        open();
        test::await(page->openEditor(std::nullopt));
        PersonalAssetEditorModel* editor = page->editor();
        QVERIFY(editor && editor->isNew());
        // A name of spaces counts as blank. The save ends without a request and without leaving
        // the editor in its saving state, and the title falls back to the text for an unnamed
        // character.
        editor->setName(QStringLiteral("   "));
        test::await(editor->runSave());
        QCOMPARE(stack->count("POST", kLibraryPagePath), 0);
        QVERIFY(!editor->saving());
        QVERIFY(page->editor());
        QCOMPARE(editor->title(), QStringLiteral("未命名人物"));
    }

    void saveWithAPickedImageUploadsOnlyOnSave() {
        open();
        const qint64 id = page->items().first().sourceAssetId;
        openEditorFor(id);
        PersonalAssetEditorModel* editor = page->editor();
        // The picker has to be filled before the click, because the editor asks for the file as
        // soon as the image is pressed.
        stack->picker->next = PickedFile{std::nullopt, libraryPagePng(), QStringLiteral("ref.png")};
        QVERIFY(scene->click(QStringLiteral("asset-library-editor-image")));
        QVERIFY(stack->drive([&] { return editor->hasPickedReference(); }));
        scene->settle();
        QCOMPARE(editor->mainView(), QStringLiteral("picked"));
        QCOMPARE(editor->referenceTile(), QStringLiteral("picked"));
        QVERIFY(scene->shown(QStringLiteral("asset-library-editor-main-picked")));
        // A pick is kept in the editor and previewed from there. Nothing is uploaded until the
        // save, so leaving the editor would not change the asset on the server.
        QCOMPARE(stack->count("POST", stack->itemPath(id, QStringLiteral("/reference-image"))), 0);
        editor->setName(QStringLiteral("林夏（改）"));
        QVERIFY(scene->click(QStringLiteral("asset-library-editor-save")));
        QVERIFY(stack->drive([&] { return page->editor() == nullptr; }));
        // Name and image both changed, so the save sends one update and one upload, but reports
        // them as a single success.
        QCOMPARE(stack->count("PUT", stack->itemPath(id)), 1);
        QCOMPARE(stack->count("POST", stack->itemPath(id, QStringLiteral("/reference-image"))), 1);
        QCOMPARE(stack->toasts, QStringList{QStringLiteral("success:资产已保存")});
        QCOMPARE((*stack->stored(id))["referenceImageName"].get<std::string>(), std::string("ref.png"));
        // The list is read again after the save, so the new name arrives some turns after the
        // editor has closed.
        QVERIFY(stack->drive(
            [&] { return !page->loading() && page->items().first().name == QStringLiteral("林夏（改）"); }));
    }

    // A new asset whose reference upload failed: the editor goes on with the created asset and the list shows it;
    // the next save sends only the upload; no second asset.
    void aFailedUploadAfterCreateIsRetriedAsAnUpdate() {
        open();
        // The upload path contains the id of an asset that does not exist yet, so the id is worked
        // out beforehand to put the fault in the right place. The comparison with the created
        // asset's id below confirms it.
        const qint64 nextId = stack->server.store().nextId() + 1;
        stack->server.faults().push("POST", stack->itemPath(nextId, QStringLiteral("/reference-image")),
                                    StandinFault{0ms, 400});
        test::await(page->openEditor(std::nullopt));
        PersonalAssetEditorModel* editor = page->editor();
        editor->setName(QStringLiteral("新角色"));
        editor->takePickedFile(QStringLiteral("ref.png"), libraryPagePng());
        // The create succeeds and the upload is refused. The editor must take over the created
        // asset at this point: if it still believed the asset to be new, a second save would
        // create it twice.
        test::await(editor->runSave());
        QCOMPARE(stack->count("POST", kLibraryPagePath), 1);
        QCOMPARE(page->editor(), editor);
        QVERIFY(!editor->isNew());
        QCOMPARE(editor->asset()->sourceAssetId, nextId);
        QCOMPARE(editor->saveLabel(), QStringLiteral("保存修改"));
        QCOMPARE(stack->toasts.size(), 1);
        QVERIFY(stack->toasts.first().startsWith(QLatin1String("error:")));
        QVERIFY(stack->drive([&] { return !page->loading(); }));
        bool listed = false;
        for (const PersonalAsset& asset : page->items())
            listed = listed || asset.sourceAssetId == nextId;
        QVERIFY(listed);
        // The fault is used up, so this save gets through. The name has not changed since the
        // create, hence no PUT; the two uploads counted below are the refused one and this one.
        test::await(editor->runSave());
        QVERIFY(stack->drive([&] { return page->editor() == nullptr; }));
        QCOMPARE(stack->count("POST", kLibraryPagePath), 1);
        QCOMPARE(stack->count("PUT", stack->itemPath(nextId)), 0);
        QCOMPARE(stack->count("POST", stack->itemPath(nextId, QStringLiteral("/reference-image"))), 2);
        QCOMPARE(stack->toasts.last(), QStringLiteral("success:资产已保存"));
    }

    void deleteShowsTheImpactAndAsks() {
        open();
        const qint64 id = page->items().first().sourceAssetId;
        (*stack->stored(id))["projectCount"] = 2;
        (*stack->stored(id))["scriptCopyCount"] = 3;
        // The counts are written to the server's record before the editor opens, so that the
        // impact it asks for later reports 2 projects and 3 script copies.
        openEditorFor(id);
        PersonalAssetEditorModel* editor = page->editor();
        QVERIFY(scene->click(QStringLiteral("asset-library-editor-delete")));
        QVERIFY(stack->drive([&] { return editor->confirmation() == QLatin1String("delete"); }));
        scene->settle();
        QCOMPARE(editor->confirmTitle(), QStringLiteral("删除个人资产？"));
        QCOMPARE(editor->confirmMessage(),
                 QStringLiteral("该资产被 2 个项目、3 个剧本副本引用。\n\n删除后无法恢复，且后续不能再引用该资产。"));
        QVERIFY(scene->shown(QStringLiteral("asset-library-delete-confirm")));
        shot(QStringLiteral("library-delete-confirm.png"));
        // Escape closes the confirmation only, declining.
        scene->key(Qt::Key_Escape);
        // Escape has to be taken by the confirmation and not by the editor behind it. The editor
        // stays open and no delete has been sent, so the same button can ask again.
        QVERIFY(stack->drive([&] { return editor->confirmation().isEmpty(); }));
        QVERIFY(page->editor());
        QCOMPARE(stack->count("POST", stack->itemPath(id, QStringLiteral("/delete"))), 0);
        QVERIFY(scene->click(QStringLiteral("asset-library-editor-delete")));
        QVERIFY(stack->drive([&] { return editor->confirmation() == QLatin1String("delete"); }));
        scene->settle();
        QVERIFY(scene->click(QStringLiteral("asset-library-delete-confirm")));
        QVERIFY(stack->drive([&] { return page->editor() == nullptr; }));
        QCOMPARE(stack->toasts.last(), QStringLiteral("success:资产已删除"));
        QVERIFY(!stack->stored(id));
    }

    void deleteRefusals_data() {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("closes");
        QTest::newRow("changed elsewhere") << "source_changed"
                                           << "error:资产已更新，请刷新后重新确认删除" << false;
        QTest::newRow("already gone") << "personal_asset_not_found"
                                      << "error:资产已不存在，列表已刷新" << true;
    }
    void deleteRefusals() {
        QFETCH(QString, refusal);
        QFETCH(QString, toast);
        QFETCH(bool, closes);
        open();
        const qint64 id = page->items().first().sourceAssetId;
        openEditorFor(id);
        PersonalAssetEditorModel* editor = page->editor();
        // Raising the stored revision makes the service itself refuse, since the editor still
        // holds the older one. For the other row the asset stays in place and only the answer to
        // the delete is replaced.
        if (refusal == QLatin1String("source_changed"))
            (*stack->stored(id))["sourceRevision"] = 40;
        else
            stack->replaceNextBody("POST", stack->itemPath(id, QStringLiteral("/delete")),
                                   Json{{"code", 1},
                                        {"message", "素材不存在或已被删除"},
                                        {"data", {{"businessCode", "personal_asset_not_found"}}}});
        const int searches = stack->searches();
        // The coroutine starts at the call and stops at the confirmation, so it is kept and
        // awaited later. Awaiting it here would block, because the answer it waits for is given
        // two lines further down.
        QCoro::Task<> deleting = editor->runDelete();
        QVERIFY(stack->drive([&] { return editor->confirmation() == QLatin1String("delete"); }));
        editor->answerConfirmation(true);
        test::await(std::move(deleting));
        QCOMPARE(stack->toasts.last(), toast);
        // A changed asset can still be deleted after a fresh look, so the editor stays and is
        // usable again. An asset that no longer exists has nothing left to edit, so the editor
        // closes. Both outcomes read the list again.
        QCOMPARE(page->editor() == nullptr, closes);
        if (!closes)
            QVERIFY(!editor->saving());
        QVERIFY(stack->searches() > searches);
    }

    void deleteWithoutImpactDeletesNothing() {
        open();
        const qint64 id = page->items().first().sourceAssetId;
        openEditorFor(id);
        PersonalAssetEditorModel* editor = page->editor();
        stack->server.faults().push("GET", stack->itemPath(id, QStringLiteral("/delete-impact")),
                                    StandinFault{0ms, 400});
        // Can be awaited directly: without the impact there is nothing to confirm, so no question
        // opens and the call ends by itself with an error toast.
        test::await(editor->runDelete());
        QVERIFY(editor->confirmation().isEmpty());
        QCOMPARE(stack->count("POST", stack->itemPath(id, QStringLiteral("/delete"))), 0);
        QVERIFY(stack->toasts.last().startsWith(QLatin1String("error:")));
        QVERIFY(page->editor());
    }

    void referenceRemovalShowsTheNewState() {
        open();
        const qint64 id = page->items().first().sourceAssetId;
        // Uploaded past the editor and before it opens, so the reference comes from the loaded
        // state and not from a pick. The tile tells these two apart as "state" and "picked".
        test::await(stack->repository()->uploadReferenceImage(libraryPagePng(), QStringLiteral("r.png"), id));
        openEditorFor(id);
        PersonalAssetEditorModel* editor = page->editor();
        QCOMPARE(editor->referenceTile(), QStringLiteral("state"));
        QVERIFY(editor->showReferenceDelete());
        test::await(editor->runDeleteReference());
        QCOMPARE(editor->referenceTile(), QStringLiteral("empty"));
        QVERIFY(!editor->showReferenceDelete());
        QCOMPARE(stack->toasts.last(), QStringLiteral("success:参考图已删除"));
    }

    void editorLayouts_data() {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<bool>("sideBySide");
        QTest::addColumn<QString>("shotName");
        // The dialog leaves 48 pixels of the window free, and the layout changes at a frame of
        // 820: a window of 867 gives 819 and stacks the panes, 868 gives 820 and puts them side by
        // side.
        QTest::newRow("819 stacked") << 867 << false << "editor-819.png";
        QTest::newRow("820 side by side") << 868 << true << "editor-820.png";
        QTest::newRow("wide") << 1280 << true << "editor-1280.png";
        QTest::newRow("narrow") << 390 << false << "editor-390.png";
    }
    void editorLayouts() {
        QFETCH(int, windowWidth);
        QFETCH(bool, sideBySide);
        QFETCH(QString, shotName);
        // Windows narrower than 600 get a phone's height of 844, the others 800, so that the
        // pictures have natural proportions.
        open(QSize(windowWidth, windowWidth < 600 ? 844 : 800));
        openEditorFor(page->items().first().sourceAssetId);
        QQuickItem* dialog = scene->item(QStringLiteral("asset-library-editor-dialog"));
        QVERIFY(dialog);
        // The frame sits inside the dialog's one-pixel border.
        QCOMPARE(dialog->width() + 2, std::min(windowWidth - 48.0, 1420.0));
        QQuickItem* form = scene->item(QStringLiteral("asset-library-editor-form-pane"));
        QQuickItem* preview = scene->item(QStringLiteral("asset-library-editor-preview-pane"));
        QVERIFY(form && preview);
        if (sideBySide) {
            // Side by side the form has a fixed width and the preview starts at the top next to
            // it. Stacked, the form takes the full width and the preview keeps a height of 360;
            // the extra pixel in its position is the line between the two panes.
            QCOMPARE(form->width(), 344.0);
            QCOMPARE(preview->y(), 0.0);
        } else {
            QCOMPARE(form->width(), dialog->width());
            QCOMPARE(preview->height(), 360.0);
            QCOMPARE(preview->y(), form->height() + 1);
        }
        shot(shotName);
        // Escape closes the editor.
        scene->key(Qt::Key_Escape);
        QVERIFY(stack->drive([&] { return page->editor() == nullptr; }));
    }

    void gridAndToolbarLayouts_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("shotName");
        QTest::newRow("desktop") << QSize(1280, 800) << 4 << "grid-1280.png";
        QTest::newRow("phone") << QSize(390, 844) << 2 << "grid-390.png";
    }
    void gridAndToolbarLayouts() {
        QFETCH(QSize, size);
        QFETCH(int, columns);
        QFETCH(QString, shotName);
        open(size);
        QQuickItem* grid = scene->item(QStringLiteral("asset-library-grid"));
        QCOMPARE(grid->property("columns").toInt(), columns);
        shot(shotName);
    }

    void toolbarThreshold_data() {
        QTest::addColumn<int>("toolbarWidth");
        QTest::addColumn<bool>("stacked");
        // Below 620 the search field goes on a line of its own and fills the toolbar except for 24
        // pixels: 619 gives a field of 595. From 620 on it has a fixed width of 260 beside the
        // tabs.
        QTest::newRow("619") << 619 << true;
        QTest::newRow("620") << 620 << false;
    }
    void toolbarThreshold() {
        QFETCH(int, toolbarWidth);
        QFETCH(bool, stacked);
        // The page insets the toolbar by 32 on each side from 600.
        open(QSize(toolbarWidth + 64, 700));
        QQuickItem* toolbar = scene->item(QStringLiteral("asset-library-toolbar"));
        // Checked first, so that a change of the page's insets shows up here and not as a puzzling
        // failure of the threshold. The windows are 683 and 684 wide for toolbars of 619 and 620.
        QCOMPARE(toolbar->width(), double(toolbarWidth));
        QCOMPARE(toolbar->property("stacked").toBool(), stacked);
        QQuickItem* search = scene->item(QStringLiteral("asset-library-search"));
        QCOMPARE(search->width(), stacked ? toolbarWidth - 24.0 : 260.0);
        shot(QStringLiteral("toolbar-%1.png").arg(toolbarWidth));
    }

    void keyboardReachesTheAddCardAndOpens() {
        open();
        // A known starting point: the first Tab then has to land on the next tab button, whatever
        // had the focus after loading.
        scene->item(QStringLiteral("asset-library-tab-characters"))->forceActiveFocus(Qt::TabFocusReason);
        QStringList order;
        QQuickItem* focused = nullptr;
        // Goes on until the add card has the focus. The limit of 40 ends the loop when the focus
        // never gets there, and the comparison of the last name then fails with a clear result.
        for (int i = 0; i < 40; ++i) {
            scene->key(Qt::Key_Tab);
            focused = scene->window()->activeFocusItem();
            QString name;
            // The focus often sits on an unnamed part inside a control, so the search climbs to
            // the nearest ancestor with a page name. Several stops inside the same control give
            // the same name and are recorded once.
            for (QQuickItem* item = focused; item && name.isEmpty(); item = item->parentItem())
                if (item->objectName().startsWith(QLatin1String("asset-library-")))
                    name = item->objectName();
            if (order.isEmpty() || order.last() != name)
                order.append(name);
            if (name.startsWith(QLatin1String("asset-library-add-")))
                break;
        }
        QCOMPARE(order.first(), QStringLiteral("asset-library-tab-scenes"));
        QVERIFY2(order.contains(QStringLiteral("asset-library-search")), qPrintable(order.join(',')));
        QVERIFY(order.indexOf(QStringLiteral("asset-library-search")) <
                order.indexOf(QStringLiteral("asset-library-item-%1").arg(page->items().first().sourceAssetId)));
        QCOMPARE(order.last(), QStringLiteral("asset-library-add-characters"));
        // The add card has the focus at this point, so Return has to do what a click does and open
        // the editor for a new asset.
        scene->key(Qt::Key_Return);
        QVERIFY(stack->drive([&] { return page->editor() != nullptr; }));
        QVERIFY(page->editor()->isNew());
        scene->settle();
        scene->key(Qt::Key_Escape);
        QVERIFY(stack->drive([&] { return page->editor() == nullptr; }));
    }

    // The shipped app's "/asset-library" route shows the library page (no placeholder) over the signed-in account.
    void theShellRouteShowsThePage() {
        // This is the whole application with its own router and window, not the stack used by the
        // other tests. It has its own drive(), and the 100ms steps let its timers and transitions
        // run on.
        SignedInApp app;
        app.router()->go(QStringLiteral("/asset-library"));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("asset-library-page")) != nullptr; }, 100ms));
        QVERIFY(!app.item(QStringLiteral("placeholder-page-AssetLibraryPage")));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("asset-library-add-characters")) != nullptr; }, 100ms));
        QVERIFY(app.item(QStringLiteral("asset-library-tab-characters")));
    }

    // A main image through the shipped app's library page, and the app started again before its end: a task that
    // was running at the quit is followed by the next start without the editor (its image reaches the grid), and a
    // submission whose every answer was lost is settled at the next start by the task the asset names (one task).
    void aMainImageOutlivesARestart_data() {
        QTest::addColumn<bool>("answersLost");
        // In the first row the service's answer is known and the task is kept in the key-value
        // store. In the second the client never learns that its submission was taken, and has to
        // find out from the asset.
        QTest::newRow("running at the quit") << false;
        QTest::newRow("every answer lost") << true;
    }
    void aMainImageOutlivesARestart() {
        QFETCH(bool, answersLost);
        SignedInApp app;
        app.recordToasts();
        // Looks the page up each time it is used. The restart builds a new window and a new model,
        // so a pointer kept from before it would dangle.
        const auto pageOf = [&]() -> AssetLibraryPageModel* {
            QQuickItem* item = app.item(QStringLiteral("asset-library-page"));
            return item ? item->property("controller").value<AssetLibraryPageModel*>() : nullptr;
        };
        const auto openPage = [&] {
            app.router()->go(QStringLiteral("/asset-library"));
            return app.drive([&] { return pageOf() && pageOf()->content() == QLatin1String("grid"); }, 100ms);
        };
        QVERIFY(openPage());
        const qint64 user = app.userId.toLongLong();
        const qint64 id = pageOf()->items().first().sourceAssetId;
        const QString itemPath = kLibraryPagePath + QLatin1Char('/') + QString::number(id);
        const QString generation = itemPath + QStringLiteral("/image-generation");
        // Counts the submissions the service has accepted for this account, which is what would be
        // paid for. It has to be 1 before the restart and still 1 at the end.
        const auto tasks = [&] {
            return StandinPaidRequests(app.server.store(), QStringLiteral("personal-asset-image")).accepted(user);
        };
        // Empty while the asset has no image path. A seeded asset may already have a picture of
        // its own, so the tests look for "personal-main-", the mark of a generated one, and not
        // just for any path.
        const auto storedImage = [&] {
            for (const Json& asset : standinPersonalAssetsOf(app.server, user))
                if (asset["sourceAssetId"].get<qint64>() == id && asset.contains("imagePath") &&
                    asset["imagePath"].is_string())
                    return QString::fromStdString(asset["imagePath"].get<std::string>());
            return QString();
        };
        const auto openEditor = [&] {
            const auto opening = startPending(pageOf()->openEditor(id));
            return app.drive(
                [&] {
                    return opening->done && pageOf()->editor() &&
                           !pageOf()->editor()->controller()->state().modelOptions.isEmpty();
                },
                100ms);
        };
        // Three polls running, then the new image.
        standinQueuePersonalImageOutcome(app.server, StandinPersonalImageOutcome::success, 3);
        QVERIFY(openEditor());
        if (answersLost) {
            // The service takes the task and the answer is lost on the way. Six faults cover the
            // whole submission: one ask and two more under the same key, each sent twice by the
            // transport. The asset's own read fails as well, because it would name the running
            // task and settle the matter early.
            StandinFault dropped;
            dropped.dropReply = true;
            app.server.faults().push("POST", generation, dropped, 6);
            StandinFault failing;
            failing.status = 500;
            app.server.faults().push("GET", itemPath, failing, 20);
        }
        PersonalAssetEditorModel* editor = pageOf()->editor();
        const auto generating = startPending(editor->runGenerate());
        QVERIFY(app.drive([&] { return editor->confirmation() == QLatin1String("generation"); }, 100ms));
        editor->answerConfirmation(true);
        // Up to 60 seconds of simulated time, for the pauses between the asks under the same key.
        // The call ends once the submission is settled or given up, not when the image is ready.
        QVERIFY(app.drive([&] { return generating->done; }, 1s, 60));
        if (answersLost) {
            QVERIFY2(app.toasts.contains(QStringLiteral("任务正在提交中，请稍后在项目中查看")),
                     qPrintable(app.toasts.join(u'|')));
        } else {
            QVERIFY(app.toasts.contains(QStringLiteral("出图任务已提交")));
            // The kept entry is what the next start works from. It has to be there while the task
            // runs and gone once its end has been handled, as checked near the end of the test.
            QVERIFY(app.keyValue->contains(personalAssetTaskKeeperKey(app.userId)));
        }
        QCOMPARE(tasks(), 1);
        QVERIFY(!storedImage().contains(QLatin1String("personal-main-")));

        // Faults that were not used up would otherwise hit the restarted application and keep it
        // from reading the asset. From here on `editor` belongs to the old application and must
        // not be used.
        app.server.faults().clear();
        app.restart();
        QVERIFY(openPage());
        if (answersLost) {
            // The asset names the task it runs: the editor takes it instead of buying a second one.
            QVERIFY(openEditor());
            // The press is blocked while the asset names a running task, so reopening the editor
            // cannot lead to a second purchase.
            QVERIFY(!pageOf()->editor()->generateEnabled());
        }
        // Steps of 30 seconds carry the application past its polling pauses. In the first row no
        // editor is open here, so the image can only get there by the following that began at the
        // start.
        QVERIFY2(app.drive([&] { return storedImage().contains(QLatin1String("personal-main-")); }, 30s, 40),
                 qPrintable(app.toasts.join(u'|')));
        QVERIFY(app.drive(
            [&] {
                for (const PersonalAsset& asset : pageOf()->items())
                    if (asset.sourceAssetId == id)
                        return asset.imageUrl.contains(QLatin1String("personal-main-"));
                return false;
            },
            1s, 30));
        QCOMPARE(tasks(), 1);
        QVERIFY(app.drive([&] { return !app.keyValue->contains(personalAssetTaskKeeperKey(app.userId)); }));
        // Goes through the stored secrets for this asset's paid submission. One left behind after
        // the task has ended would still stand for an open purchase, so none may name the asset.
        bool held = false;
        for (auto it = app.secrets->entries().cbegin(); it != app.secrets->entries().cend(); ++it)
            held = held || it.value().contains(personalAssetPaidTarget(id));
        QVERIFY(!held);
    }

    // End to end: a new asset with a reference image, its main image generated (model, quote, confirmation, the
    // task followed) and shown in the grid.
    void aNewAssetGetsItsMainImage() {
        open();
        StandinTaskEngine(stack->server).setDefaultScript(StandinTaskScript::success(1));
        auto* list = scene->item(QStringLiteral("asset-library-grid"));
        // The add card is the last row, and a click needs it in view. Scrolling to the end works
        // for any number of characters before it.
        list->setProperty("contentY", list->property("originY").toDouble() +
                                          list->property("contentHeight").toDouble() - list->height());
        scene->settle();
        QVERIFY(scene->click(QStringLiteral("asset-library-add-characters")));
        QVERIFY(stack->drive([&] { return page->editor() != nullptr; }));
        PersonalAssetEditorModel* created = page->editor();
        created->setName(QStringLiteral("沈默"));
        created->takePickedFile(QStringLiteral("ref.png"), libraryPagePng());
        test::await(created->runSave());
        QVERIFY(stack->drive([&] { return page->editor() == nullptr && !page->loading(); }));
        // The editor closed with the save, so the new asset's id is found through its name in the
        // reloaded list. It stays 0 when the asset is not listed.
        qint64 id = 0;
        for (const PersonalAsset& asset : page->items())
            if (asset.name == QStringLiteral("沈默"))
                id = asset.sourceAssetId;
        QVERIFY(id > 0);
        QCOMPARE(stack->count("POST", stack->itemPath(id, QStringLiteral("/reference-image"))), 1);

        openEditorFor(id);
        PersonalAssetEditorModel* editor = page->editor();
        QVERIFY(editor->showModelMenu());
        // Only the enabled models are offered: the disabled one is left out, the reference-only one is there.
        QCOMPARE(editor->modelEntries().size(), 2);
        QCOMPARE(editor->modelValue(), 301);
        // Chooses a model other than the preselected 301, so that the quote's body below can prove
        // that the choice is sent and not the default.
        editor->selectModel(303);
        QCOMPARE(editor->modelValue(), 303);
        QCOMPARE(editor->generateLabel(), QStringLiteral("生成图片"));
        QVERIFY(editor->generateEnabled());
        QVERIFY(scene->click(QStringLiteral("asset-library-editor-generate-image")));
        QVERIFY(stack->drive([&] { return editor->confirmation() == QLatin1String("generation"); }));
        QCOMPARE(editor->confirmMessage(), QStringLiteral("本次预计消耗 12 积分。"));
        const Json quoteBody =
            Json::parse(stack->lastOf("POST", stack->itemPath(id, QStringLiteral("/image-quote"))).body.toStdString());
        QVERIFY(QString::fromStdString(quoteBody["clientMutationId"].get<std::string>())
                    .startsWith(QLatin1String("personal-asset-")));
        // The quote depends on the chosen model and on the reference image in use. The version is
        // 1 because the image was uploaded once; pricing an outdated image would show here as
        // another number.
        QCOMPARE(quoteBody["imageModelId"].get<qint64>(), 303);
        QCOMPARE(quoteBody["referenceImageVersion"].get<qint64>(), 1);
        scene->settle();
        shot(QStringLiteral("generation-confirm.png"));
        QVERIFY(scene->click(QStringLiteral("asset-library-generation-confirm")));
        QVERIFY(stack->drive([&] { return stack->toasts.contains(QStringLiteral("success:出图任务已提交")); }));
        const Json generation = Json::parse(
            stack->lastOf("POST", stack->itemPath(id, QStringLiteral("/image-generation"))).body.toStdString());
        QVERIFY(QString::fromStdString(generation["idempotencyKey"].get<std::string>())
                    .contains(QRegularExpression(QStringLiteral("^personal-asset-\\d+-\\d+$"))));
        // The polls wait on the clock, so this part needs steps of 500ms. Without them the task
        // would stay running and the toast would not come.
        QVERIFY(stack->drive([&] { return stack->toasts.contains(QStringLiteral("success:主图生成完成")); }, 500ms));
        QCOMPARE(editor->controller()->state().phase, PersonalAssetGenerationPhase::completed);
        QVERIFY(editor->mainImageUrl().contains(QLatin1String("personal-main-")));
        QCOMPARE(editor->generateLabel(), QStringLiteral("生成图片"));
        scene->settle();
        // The picture is loaded asynchronously and only gets on while frames are drawn, hence the
        // frame in each check. Status 1 is Image.Ready in QML.
        QVERIFY(stack->drive([&] {
            scene->frames(1);
            QObject* image = scene->object(QStringLiteral("asset-library-editor-main-image"));
            return image && image->property("status").toInt() == 1;
        }));
        shot(QStringLiteral("generation-done.png"));
        scene->key(Qt::Key_Escape);
        QVERIFY(stack->drive([&] { return page->editor() == nullptr; }));
        // The grid shows the new image (the state fetch announced the new entry).
        bool shownWithImage = false;
        for (const PersonalAsset& asset : page->items())
            shownWithImage = shownWithImage ||
                             (asset.sourceAssetId == id && asset.imageUrl.contains(QLatin1String("personal-main-")));
        QVERIFY(shownWithImage);
    }

    void taskOutcomes_data() {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("label");
        QTest::addColumn<PersonalAssetGenerationPhase>("phase");
        // Failed and cancelled share the phase but not the button: a failed task can be loaded
        // again, while after a cancelled one the user starts anew. An unknown end is no failure
        // and keeps the button at a waiting label.
        QTest::newRow("failed: reload offered")
            << int(StandinPersonalImageOutcome::failed) << "重新加载" << PersonalAssetGenerationPhase::failed;
        QTest::newRow("cancelled") << int(StandinPersonalImageOutcome::cancelled) << "生成图片"
                                   << PersonalAssetGenerationPhase::failed;
        QTest::newRow("unknown") << int(StandinPersonalImageOutcome::unknown) << "状态确认中"
                                 << PersonalAssetGenerationPhase::awaitingConfirmation;
    }
    void taskOutcomes() {
        QFETCH(int, outcome);
        QFETCH(QString, label);
        QFETCH(PersonalAssetGenerationPhase, phase);
        open();
        const qint64 id = page->items().first().sourceAssetId;
        standinQueuePersonalImageOutcome(stack->server, StandinPersonalImageOutcome(outcome));
        openEditorFor(id);
        PersonalAssetEditorModel* editor = page->editor();
        // Started but not awaited, because it stops at the confirmation that is answered below.
        // The await afterwards ends with the submission, and the loop after it follows the task to
        // its end.
        QCoro::Task<> generating = editor->runGenerate();
        QVERIFY(stack->drive([&] { return editor->confirmation() == QLatin1String("generation"); }));
        editor->answerConfirmation(true);
        test::await(std::move(generating));
        const bool reached = stack->drive([&] { return editor->controller()->state().phase == phase; }, 500ms);
        if (!reached)
            qWarning() << toString(editor->controller()->state().phase)
                       << (editor->controller()->state().error ? editor->controller()->state().error->message
                                                               : QString())
                       << stack->server.requestLog().count();
        QVERIFY(reached);
        QCOMPARE(editor->generateLabel(), label);
        if (outcome == int(StandinPersonalImageOutcome::failed)) {
            // The press reloads the task instead of quoting again.
            const int quotes = stack->count("POST", stack->itemPath(id, QStringLiteral("/image-quote")));
            QVERIFY(editor->generateEnabled());
            test::await(editor->runGenerate());
            // The number of quotes is unchanged, so no new price was asked for. The one reload
            // goes to the task that the asset names on the server.
            QCOMPARE(stack->count("POST", stack->itemPath(id, QStringLiteral("/image-quote"))), quotes);
            QCOMPARE(stack->count("POST",
                                  stack->itemPath(id, QStringLiteral("/image-tasks/%1/reload")
                                                          .arg((*stack->stored(id))["currentTaskId"].get<qint64>()))),
                     1);
        }
    }

    // The editor's "生成图片" under a lost or unreadable answer to its submission: asked again under the same key,
    // or the asset read again names the task it runs, which is taken and followed to its image (one task, never a
    // failure); when every answer and that read are lost, the press after it sends the same key and quote and the
    // service answers the same task. A task whose end could not be read (a poll unreadable, the polls run out) is
    // still running: said so, a press meanwhile buys nothing, and it is followed on to its image in this session,
    // also when the editor is closed and opened again meanwhile.
    void aLostGenerationAnswerIsSettledByTheAsset_data() {
        // `fault` chooses what goes wrong, `firstCompletes` says whether the first press leads to
        // the image, and `reopened` closes and opens the editor while the task runs. The row
        // without enough balance returns early and does not look at the last two.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("firstCompletes");
        QTest::addColumn<bool>("reopened");
        QTest::newRow("reply lost after acceptance") << "dropReply" << true << false;
        QTest::newRow("malformed reply") << "malformedReply" << true << false;
        // A gateway lost the service's answer after the service took the task: asked again under the key.
        QTest::newRow("bad gateway after acceptance") << "gateway502" << true << false;
        QTest::newRow("reply and the asset's read lost") << "readFails" << false << false;
        // A balance short of the price: the confirmation cannot be given, nothing is submitted.
        QTest::newRow("quote not enough") << "notEnough" << false << false;
        QTest::newRow("malformed poll") << "malformedPoll" << true << false;
        QTest::newRow("poll time-out") << "timeout" << true << false;
        QTest::newRow("poll time-out, the editor opened again") << "timeout" << true << true;
    }
    void aLostGenerationAnswerIsSettledByTheAsset() {
        QFETCH(QString, fault);
        QFETCH(bool, firstCompletes);
        QFETCH(bool, reopened);
        open();
        const qint64 id = page->items().first().sourceAssetId;
        const QString generation = stack->itemPath(id, QStringLiteral("/image-generation"));
        // In these cases the submission itself goes well and the following of the task is what
        // breaks off, so they are checked in a branch of their own after the first press.
        const bool unreadableEnd = fault == QLatin1String("malformedPoll") || fault == QLatin1String("timeout");
        StandinFault injected;
        if (fault == QLatin1String("malformedPoll")) {
            standinQueuePersonalImageOutcome(stack->server, StandinPersonalImageOutcome::success, 3);
            injected.malformedBody = true;
            faultNextTaskPoll(stack->server, page, injected);
        } else if (fault == QLatin1String("timeout")) {
            // More running polls than one observation makes.
            standinQueuePersonalImageOutcome(stack->server, StandinPersonalImageOutcome::success, 20);
        } else if (fault == QLatin1String("malformedReply")) {
            injected.malformedBody = true;
            stack->server.faults().push("POST", generation, injected);
        } else if (fault == QLatin1String("gateway502")) {
            injected.status = 502;
            // Lets the route handle the request before the 502 replaces its answer. The task
            // therefore exists, and a client that took the status for a refusal would buy it a
            // second time.
            injected.routeFirst = true;
            stack->server.faults().push("POST", generation, injected);
        } else if (fault == QLatin1String("notEnough")) {
            standinSetBalance(stack->server, stack->userId, 0);
        } else {
            // Each ask uses up two of these faults, as the transport repeats it once. With 2 the
            // first ask is lost and the next one under the key gets its answer; with 6 all three
            // asks are lost, 3 times 2.
            injected.dropReply = true;
            // The transport sends a POST again once when the connection closes before any byte of the answer; every
            // answer is lost when the two asks again under the key lose theirs too.
            stack->server.faults().push("POST", generation, injected, fault == QLatin1String("readFails") ? 6 : 2);
        }
        openEditorFor(id);
        // Queued after the editor has opened, because opening reads the same path and would fail
        // on these faults itself.
        if (fault == QLatin1String("readFails")) {
            StandinFault failing;
            failing.status = 500;
            stack->server.faults().push("GET", stack->itemPath(id), failing, 8);
        }
        PersonalAssetEditorModel* editor = page->editor();
        const auto tasks = [&] {
            return StandinPaidRequests(stack->server.store(), QStringLiteral("personal-asset-image"))
                .accepted(stack->userId);
        };
        // One full press of the button: quote, confirmation, submission. It returns when the
        // submission is over, with the outcome still open. It uses `editor` by reference, so it
        // follows a change of that pointer.
        const auto press = [&] {
            const auto generating = startPending(editor->runGenerate());
            QVERIFY(stack->drive([&] { return editor->confirmation() == QLatin1String("generation"); }));
            editor->answerConfirmation(true);
            // The asks again under the key wait on the clock.
            QVERIFY(stack->drive([&] { return generating->done; }, 100ms, 20000));
        };
        const QString done = QStringLiteral("success:主图生成完成");
        const QString unfinished = QStringLiteral("error:出图操作未完成，请稍后重试");
        if (fault == QLatin1String("notEnough")) {
            const auto generating = startPending(editor->runGenerate());
            QVERIFY(stack->drive([&] { return editor->confirmation() == QLatin1String("generation"); }));
            // The question still opens to show the price, but cannot be accepted. Declining it
            // ends the pending call; no submission goes out, and the button is usable again for a
            // later try.
            QVERIFY(!editor->confirmEnabled());
            editor->answerConfirmation(false);
            QVERIFY(stack->drive([&] { return generating->done; }));
            QCOMPARE(stack->count("POST", generation), 0);
            QCOMPARE(tasks(), 0);
            QVERIFY(editor->generateEnabled());
            return;
        }
        // A quote is spent when it names what used it. Together with tasks() this shows that one
        // price was paid for one task, whatever was pressed in between.
        const auto spentQuotes = [&] {
            int spent = 0;
            for (const Json& entry : stack->server.store().table("personal_asset_quotes"))
                if (entry["userId"] == stack->userId && entry["usedBy"].is_string())
                    ++spent;
            return spent;
        };
        press();
        if (unreadableEnd) {
            // Twenty running polls outlast one observation, so the time-out rows need long steps
            // of 30 seconds to get through them in the turns given. The unreadable poll comes
            // early and is reached with 5.
            const std::chrono::milliseconds step = fault == QLatin1String("timeout") ? 30s : 5s;
            const QString running = QStringLiteral("info:任务仍在处理中，请稍后在项目中查看");
            QVERIFY2(stack->drive([&] { return stack->toasts.contains(running); }, step, 200),
                     qPrintable(stack->toasts.join(u'|')));
            QCOMPARE(editor->controller()->state().phase, PersonalAssetGenerationPhase::awaitingConfirmation);
            QVERIFY(!editor->generateEnabled());
            // A press meanwhile is refused: nothing priced, nothing bought.
            const int quotes = stack->count("POST", stack->itemPath(id, QStringLiteral("/image-quote")));
            // Ends by itself, without a confirmation, because the running task blocks a new
            // purchase. If it asked for a price, the await would stay stuck at the question.
            test::await(editor->runGenerate());
            QCOMPARE(stack->count("POST", stack->itemPath(id, QStringLiteral("/image-quote"))), quotes);
            if (reopened) {
                page->closeEditor();
                QVERIFY(stack->drive([&] { return page->editor() == nullptr; }));
                openEditorFor(id);
                // The old editor is gone with the close, so the pointer has to be taken again. The
                // new one must know about the running task from the start, hence the check of its
                // button.
                editor = page->editor();
                QVERIFY(!editor->generateEnabled());
            }
            QVERIFY2(stack->drive([&] { return stack->toasts.contains(done); }, step, 200),
                     qPrintable(stack->toasts.join(u'|')));
            for (const QString& toast : std::as_const(stack->toasts))
                QVERIFY2(!toast.startsWith(QLatin1String("error:")), qPrintable(toast));
            QCOMPARE(editor->controller()->state().phase, PersonalAssetGenerationPhase::completed);
            QVERIFY(editor->mainImageUrl().contains(QLatin1String("personal-main-")));
            QVERIFY(editor->generateEnabled());
            QVERIFY(stack->drive([&] {
                for (const PersonalAsset& asset : page->items())
                    if (asset.sourceAssetId == id)
                        return asset.imageUrl.contains(QLatin1String("personal-main-"));
                return false;
            }));
            // Still a single task and a single spent quote after the refused press, the reopened
            // editor and the resumed following.
            QCOMPARE(tasks(), 1);
            QCOMPARE(spentQuotes(), 1);
            return;
        }
        if (firstCompletes) {
            // The client settles these cases without the user: by asking again under the same key,
            // or by the asset naming its task. One press is enough for the finished image.
            QVERIFY2(stack->drive([&] { return stack->toasts.contains(done); }, 500ms),
                     qPrintable(stack->toasts.join(u'|')));
            QVERIFY(!stack->toasts.contains(unfinished));
            // Never told it failed while the task ran on.
            for (const QString& toast : std::as_const(stack->toasts))
                QVERIFY2(!toast.startsWith(QLatin1String("error:")), qPrintable(toast));
            QCOMPARE(tasks(), 1);
            QCOMPARE(editor->controller()->state().phase, PersonalAssetGenerationPhase::completed);
            return;
        }
        // Being submitted, never a failure.
        const QString submitting = QStringLiteral("info:任务正在提交中，请稍后在项目中查看");
        QVERIFY2(stack->drive([&] { return stack->toasts.contains(submitting); }),
                 qPrintable(stack->toasts.join(u'|')));
        for (const QString& toast : std::as_const(stack->toasts))
            QVERIFY2(!toast.startsWith(QLatin1String("error:")), qPrintable(toast));
        // Open for another press on purpose: as the outcome is not known, repeating the submission
        // under the same key is the way to settle it. One task exists already, although the client
        // has not been told.
        QVERIFY(editor->generateEnabled());
        QCOMPARE(tasks(), 1);
        // Removes what is left of the lost answers and failing reads, so that the second press
        // gets through to the service.
        stack->server.faults().clear();
        press();
        QVERIFY2(stack->drive([&] { return stack->toasts.contains(done); }, 500ms),
                 qPrintable(stack->toasts.join(u'|')));
        QCOMPARE(tasks(), 1);
        // Both submissions carried the same key.
        QList<QByteArray> keys;
        for (const StandinRequest& request : stack->server.requestLog().matching("POST", generation))
            keys.append(QByteArray::fromStdString(
                Json::parse(request.body.toStdString())["idempotencyKey"].get<std::string>()));
        // The log may hold more than two entries, because the asks within one press are recorded
        // too. The first entry belongs to the first press and the last to the second, so equal
        // keys there mean that the key outlived the lost answers. That is why tasks() is still 1.
        QVERIFY(keys.size() >= 2);
        QCOMPARE(keys.first(), keys.last());
    }

    // A reloaded task's new image reaches the editor only when the reply is the asked task.
    void aReloadOfAnotherTaskChangesNothing() {
        open();
        const qint64 id = page->items().first().sourceAssetId;
        standinQueuePersonalImageOutcome(stack->server, StandinPersonalImageOutcome::failed);
        openEditorFor(id);
        PersonalAssetEditorModel* editor = page->editor();
        QCoro::Task<> generating = editor->runGenerate();
        QVERIFY(stack->drive([&] { return editor->confirmation() == QLatin1String("generation"); }));
        editor->answerConfirmation(true);
        test::await(std::move(generating));
        QVERIFY(stack->drive([&] { return editor->generateLabel() == QStringLiteral("重新加载"); }, 500ms));
        // The service now reports success, but answers another task's record.
        const qint64 taskId = (*stack->stored(id))["currentTaskId"].get<qint64>();
        // The script is changed for the task that has already failed, so a reload finds a success
        // where the editor still shows a failure. The id is read now, while the asset still names
        // the task; after a successful reload it no longer does.
        StandinTaskEngine(stack->server).setScript(taskId, StandinTaskScript::success(0));
        StandinPersonalAssetSettings settings;
        // One reload is answered with the record of another task. The reload after it gets the
        // right one.
        settings.reloadsOfAnotherTask = 1;
        standinSetPersonalAssetSettings(stack->server, settings);
        // A copy and not a reference, because the state behind the pointer may be replaced by the
        // reload. The comparison afterwards covers the whole state, so a partly applied answer
        // would be noticed too.
        const PersonalAssetState before = *editor->shownState();
        test::await(editor->runGenerate());
        QCOMPARE(*editor->shownState(), before);
        QCOMPARE(stack->toasts.last(), QStringLiteral("error:任务重新加载失败，请稍后重试"));
        // Reloading again gets the real record: the new image and revision reach the shown state.
        test::await(editor->runGenerate());
        QVERIFY(editor->shownState()->imageUrl.value_or(QString()).contains(QLatin1String("personal-main-")));
        QCOMPARE(editor->shownState()->generationStatus, PersonalAssetGenerationStatus::generated);
        // The revision has to rise along with the image: a save or a delete with the old one would
        // be refused as changed elsewhere. The task is no longer named, so the asset is free for
        // another generation.
        QVERIFY(editor->shownState()->sourceRevision > before.sourceRevision);
        QVERIFY(!editor->shownState()->currentTaskId);
    }
};

MZ_TEST(AssetLibraryPageIntegrationTest)
#include "AssetLibraryPageIntegrationTest.moc"
