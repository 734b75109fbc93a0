// The app's own road on the wide assets page at 1440 x 900 with 1,000 assets (400 people, 300 scenes, 300 props)
// and 300 shots in 5 episodes: the composed workbench page of a hydrated project, its step host following the
// controller's assets projection. A change enters where the app receives it, the controller publishes it, the step
// host builds the step's bundle from the projection and hands it to the page's models, and the time runs to the
// frame that shows it. BM_AssetsWideEndToEndCardUpdate: one asset's name changed (upsertAsset, as an asset's
// update arrives); BM_AssetsWideEndToEndShotEdit: one shot's 画面 edited, the copy's re-read (every record read
// anew, the script version one higher) folded into the state as the shot write does, with the board scrolled to
// that shot. "modelMs" is the publish to the models' last change, the rest is the view's.
#include "AssetsBenchSupport.h"
#include "BenchSupport.h"

#include "core/async/ManualClock.h"
#include "core/config/AppConfig.h"
#include "core/network/ApiClient.h"
#include "core/network/HttpClient.h"
#include "core/network/NetworkProviders.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/assets/controller/AssetWorkspaceState.h"
#include "features/workbench/assets/controller/ScriptCopyWorkspaceController.h"
#include "features/workbench/assets/ui/AssetsResultBoardModel.h"
#include "features/workbench/core/api/WorkbenchDraftSessionActions.h"
#include "features/workbench/core/api/WorkbenchProjectSupervision.h"
#include "features/workbench/core/api/WorkbenchRouteScope.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/project/ModelOptionLoader.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/project/WorkbenchProjectRepository.h"
#include "features/workbench/operations/pricing/BalanceRepo.h"
#include "features/workbench/operations/pricing/WorkbenchV2QuoteApi.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/page/WorkbenchPageMembers.h"
#include "features/workbench/page/body/WorkbenchStepHost.h"
#include "features/workbench/widgets/shots/StoryboardScriptSectionModel.h"

#include <QTemporaryDir>

namespace {

using namespace mz;

constexpr qint64 kE2eProject = 7;
constexpr qint64 kE2eCopy = 31;
constexpr int kE2eEpisodes = 5;
constexpr int kE2eShotsPerEpisode = 60;

// The project's snapshot as the service gives it, opened at step 1.
class E2eProjectRepository final : public WorkbenchProjectRepository {
public:
    QCoro::Task<WorkbenchProjectSnapshot> loadSnapshot(qint64 projectId) override {
        WorkbenchProjectSnapshot snapshot;
        snapshot.projectId = projectId;
        snapshot.title = QStringLiteral("雾港");
        snapshot.resumeStepNumber = 1;
        snapshot.resumeStep = WorkbenchStep::script;
        snapshot.projectVersion = 3;
        co_return snapshot;
    }
    QCoro::Task<WorkbenchProjectSnapshot> fetchProjectSnapshot(qint64 projectId) override {
        return loadSnapshot(projectId);
    }
    QCoro::Task<CreatedProjectRef> createBlankProject(WorkbenchProjectCreateSource,
                                                      std::optional<WorkbenchProjectContext>) override {
        throw StateError(QStringLiteral("not served"));
    }
    QCoro::Task<> updateProjectTitle(qint64, QString) override { throw StateError(QStringLiteral("not served")); }
    QCoro::Task<CurrentStepSwitch> switchCurrentStep(qint64, WorkbenchStep) override {
        throw StateError(QStringLiteral("not served"));
    }
    void recordProjectVersion(qint64, std::optional<qint64>) override {}
};

// The pricing service answering every quote at once (120 points, enough, submittable): a new script version is
// priced anew through the app's quotes, without a reply racing the frame.
struct E2eQuoteApi final : WorkbenchV2QuoteApi {
    explicit E2eQuoteApi(Clock& clock) : WorkbenchV2QuoteApi(nullptr), clock(&clock) {}
    Clock* clock;
    QCoro::Task<WorkbenchV2Quote> fetchQuote(WorkbenchV2QuoteRequest request, CancelToken) override {
        WorkbenchV2Quote quote;
        quote.projectId = request.projectId();
        quote.task = request.pricingTaskKey();
        quote.contextVersion = quote.quantity = 1;
        quote.totalPoints = quote.unitPoints = 120;
        quote.balance = 500;
        quote.enough = true;
        quote.canSubmit = true;
        quote.pointQuoteToken = QStringLiteral("quote-") + request.idempotencyKey();
        quote.pointQuoteExpiresAt = std::chrono::floor<std::chrono::seconds>(clock->now()) + std::chrono::hours(1);
        co_return WorkbenchV2Quote::make(quote);
    }
};

struct E2eBalanceRepo final : BalanceRepo {
    E2eBalanceRepo() : BalanceRepo(nullptr) {}
    QCoro::Task<Result<qint64>> getBalance() override { co_return Result<qint64>(qint64(500)); }
};

class E2eSupervision final : public WorkbenchProjectSupervision {
public:
    void attachProject(qint64) override {}
    void detachProject(qint64) override {}
};

QCoro::Task<> e2eNoDraftReset() {
    co_return;
}

QCoro::Task<> e2eNoDraftSeed(WorkbenchLocalDraft) {
    co_return;
}

// The copy's read at `version`, with the last shot of the last episode's 画面 edited when `edited`: every record
// made anew, as a re-read gives them.
WorkbenchV2ScriptCopyDetail e2eCopyDetail(qint64 version, bool edited) {
    WorkbenchV2ScriptCopyDetail detail;
    detail.projectId = kE2eProject;
    detail.title = QStringLiteral("雾港");
    detail.projectVersion = 3;
    detail.scriptCopy.scriptCopyId = kE2eCopy;
    detail.scriptCopy.scriptCopyName = QStringLiteral("副本 1");
    detail.scriptCopy.scriptVersion = version;
    detail.scriptCopy.current = true;
    WorkbenchV2ScriptData& data = detail.scriptData;
    data.brief = QStringLiteral("雾港的故事");
    data.outline = QStringLiteral("一个守灯人等一条不会来的船。");
    const auto asset = [](qint64 id, const char* kind) {
        WorkbenchV2ScriptAsset made;
        made.kind = QString::fromLatin1(kind);
        made.assetId = id;
        made.name = QStringLiteral("素材 %1").arg(id);
        made.description = QStringLiteral("一段较长的素材描述，用来接近真实数据的大小。");
        made.sourceType = QStringLiteral("generated");
        made.generationStatus = id % 4 == 0 ? QStringLiteral("generated") : QString();
        made.assetVersion = 1;
        return made;
    };
    for (qint64 i = 0; i < 400; ++i)
        data.people.append(asset(1000 + i, "person"));
    for (qint64 i = 0; i < 300; ++i)
        data.scenes.append(asset(2000 + i, "scene"));
    for (qint64 i = 0; i < 300; ++i)
        data.props.append(asset(3000 + i, "prop"));
    data.sceneCount = data.scenes.size();
    for (int e = 0; e < kE2eEpisodes; ++e) {
        WorkbenchV2ScriptEpisode episode;
        episode.episodeId = 500 + e;
        episode.episodeNo = e + 1;
        episode.title = QStringLiteral("第%1集").arg(e + 1);
        for (int s = 0; s < kE2eShotsPerEpisode; ++s) {
            WorkbenchV2ScriptShot shot;
            shot.shotId = 10000 + e * 1000 + s;
            shot.shotNo = s + 1;
            shot.sceneId = 2000 + s % 300;
            shot.peopleIds = {1000 + s % 400, 1001 + s % 399};
            shot.propIds = {3000 + s % 300};
            shot.composition = QStringLiteral("中景，人物位于画面左侧");
            shot.camera = QStringLiteral("缓慢推近");
            shot.visual = QStringLiteral("画面 %1").arg(s);
            if (edited && e == kE2eEpisodes - 1 && s == kE2eShotsPerEpisode - 1)
                shot.visual = QStringLiteral("改过的画面 %1").arg(s);
            shot.voiceRole = QStringLiteral("narrator");
            shot.dialogue = QStringLiteral("今晚的船不会来了。");
            shot.durationSeconds = 4;
            shot.contentVersion = 1;
            episode.shots.append(shot);
        }
        data.episodes.append(episode);
    }
    return detail;
}

// The list a row's role holds (an episode's cards, a card's field rows).
KeyedListModel* e2eNestedList(KeyedListModel* rows, const QString& key, const char* role) {
    const int row = rows ? rows->indexOfKey(key) : -1;
    if (row < 0)
        return nullptr;
    return qobject_cast<KeyedListModel*>(rows->data(rows->index(row), rows->role(role)).value<QObject*>());
}

// Every shot card's field rows, over the episodes' card lists.
QList<KeyedListModel*> e2eFieldLists(StoryboardScriptSectionModel* section) {
    QList<KeyedListModel*> lists;
    KeyedListModel* episodes = section->episodes();
    for (const KeyedListModel::Row& episode : episodes->rows()) {
        KeyedListModel* cards = e2eNestedList(episodes, episode.key, "shots");
        lists.append(cards);
        for (const KeyedListModel::Row& card : cards ? cards->rows() : QList<KeyedListModel::Row>{})
            lists.append(e2eNestedList(cards, card.key, "fields"));
    }
    return lists;
}

QQuickItem* e2eFind(QQuickItem* root, const QString& name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = e2eFind(child, name))
            return found;
    return nullptr;
}

// The app's scope with the project's snapshot served, no service reachable (nothing on the wire is timed) and a
// manual clock, so no timer of the page runs by itself; the workbench page of the project in a 1440 x 900 window.
struct AssetsWideEndToEnd {
    QTemporaryDir dir;
    ManualClock clock;
    std::unique_ptr<Scope> scope;
    std::unique_ptr<WorkbenchPage> page;
    bench::BenchPageView window{1440, 900};
    WorkbenchStepHost* host = nullptr;

    AssetsWideEndToEnd() {
        std::vector<Override> overrides = workbenchPageOverrides();
        overrides.push_back(keyValueStoreProvider.overrideWithValue(KeyValueStore::open(dir.path())));
        overrides.push_back(secureStorageProvider.overrideWithValue(std::make_shared<SecureStorage>(
            std::make_shared<InMemorySecureStorageBackend>(), [](const QString&) { return true; })));
        overrides.push_back(clockProvider.overrideWithValue(&clock));
        overrides.push_back(timerSourceProvider.overrideWithValue(&clock));
        overrides.push_back(appConfigProvider.overrideWithValue(AppConfig{QStringLiteral("http://127.0.0.1:1"), {}}));
        overrides.push_back(platformCapabilitiesProvider.overrideWithValue(kDesktopPlatformCapabilities));
        overrides.push_back(currentUserIdProvider.overrideWithValue(std::optional<QString>(QStringLiteral("42"))));
        overrides.push_back(sessionIdentityProvider.overrideWithValue(
            std::optional<SessionIdentity>(SessionIdentity{QStringLiteral("42"), 1})));
        overrides.push_back(workbenchDraftSessionActionsProvider.overrideWithValue(WorkbenchDraftSessionActions{
            [] { return e2eNoDraftReset(); }, [](WorkbenchLocalDraft d) { return e2eNoDraftSeed(std::move(d)); },
            [](std::optional<qint64>) {}}));
        overrides.push_back(workbenchProjectSupervisionProvider.overrideWithValue(
            std::shared_ptr<WorkbenchProjectSupervision>(std::make_shared<E2eSupervision>())));
        overrides.push_back(workbenchProjectRepositoryProvider.overrideWithValue(
            std::shared_ptr<WorkbenchProjectRepository>(std::make_shared<E2eProjectRepository>())));
        overrides.push_back(workbenchModelOptionsProvider.overrideWithValue(AsyncValue<WorkbenchModelOptions>()));
        overrides.push_back(workbenchV2QuoteApiProvider.overrideWithValue(
            std::shared_ptr<WorkbenchV2QuoteApi>(std::make_shared<E2eQuoteApi>(clock))));
        overrides.push_back(
            balanceRepoProvider.overrideWithValue(std::shared_ptr<BalanceRepo>(std::make_shared<E2eBalanceRepo>())));
        scope = std::make_unique<Scope>(std::move(overrides));
        scope->read(workbenchRouteScopeHolderProvider)->publish(true);
        page = std::make_unique<WorkbenchPage>(*scope, kE2eProject, workbenchPageServices(*scope));
    }
    ~AssetsWideEndToEnd() {
        delete window.page;
        window.page = nullptr;
        page.reset();
        scope->read(apiClientProvider)->http()->close(true);
        QCoreApplication::sendPostedEvents();
        scope->dispose();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool spin(const std::function<bool()>& done, qint64 limitMs = 20'000) { return benchSpin(done, limitMs); }
    // The lists the wide page shows (the narrow page's own rows are not among them) into `changes`, the board's own
    // rows into `boardChanges` as well.
    void countWidePageRows(bench::RowChanges& changes, bench::RowChanges& boardChanges) {
        AssetsStepMobileModel* rows = host->assetsMobileModel();
        AssetsResultBoardModel* board = host->assetsBoardModel();
        StoryboardScriptSectionModel* section = board->shotScript();
        bench::countRowChanges(&window.view, {rows->characters(), rows->scenes(), rows->props(), section->episodes()},
                               changes);
        bench::countRowChanges(&window.view, e2eFieldLists(section), changes);
        bench::countRowChanges(&window.view, {board->boardRows()}, changes);
        bench::countRowChanges(&window.view, {board->boardRows()}, boardChanges);
    }
    QQuickItem* item(const QString& name) const { return e2eFind(window.page, name); }
    // The page hydrated and shown on the wide assets step with the copy's read; empty, or why it is not.
    QString open() {
        const QString error = window.load(QUrl(QStringLiteral("qrc:/Mozhou/Workbench/WorkbenchPage.qml")),
                                          {{QStringLiteral("page"), QVariant::fromValue(page.get())}});
        if (!error.isEmpty())
            return error;
        if (!spin([this] { return page->phase() == QLatin1String("ready") && page->controller(); }))
            return QStringLiteral("the page did not hydrate: ") + page->phase() + QLatin1Char(' ') + page->errorText();
        WorkbenchController* controller = page->controller();
        WorkbenchV2ScriptCopySummary copy;
        copy.scriptCopyId = kE2eCopy;
        copy.scriptCopyName = QStringLiteral("副本 1");
        copy.copyNo = 1;
        copy.scriptVersion = 1;
        copy.current = true;
        WorkbenchStateChanges changes;
        changes.currentStep = WorkbenchStep::assets;
        changes.scriptCopies = QList<WorkbenchV2ScriptCopySummary>{copy};
        changes.currentScriptCopyId = kE2eCopy;
        controller->publish(foldScriptCopyWrite(controller->state().copyWith(changes), e2eCopyDetail(1, false), {}));
        if (!spin([this] {
                QQuickItem* screen = item(QStringLiteral("workbench-step-screen-2"));
                host = screen ? qobject_cast<WorkbenchStepHost*>(screen->property("host").value<QObject*>()) : nullptr;
                QQuickItem* card = item(QStringLiteral("workbench-asset-card-1000"));
                return host && card && card->isVisible() && host->assetsMobileModel()->characters()->count() == 400;
            }))
            return QStringLiteral("the wide assets step did not show the first card");
        window.waitFrame();
        return {};
    }
    // Each round, what arrives (made before the clock runs, as the wire would give it) is turned into the next
    // state and published through the controller, timed to the frame that shows it.
    using Receive = std::function<WorkbenchState()>;
    void timePublishes(benchmark::State& state, const std::function<Receive(int round)>& arrive) {
        WorkbenchController* controller = page->controller();
        constexpr int idleFrames = 10;
        QElapsedTimer idle;
        idle.start();
        for (int i = 0; i < idleFrames; ++i)
            window.waitFrame();
        state.counters["idleFrameMs"] = double(idle.nsecsElapsed()) / 1e6 / idleFrames;
        qint64 modelNs = 0;
        int round = 0;
        for (auto _ : state) {
            const Receive receive = arrive(++round);
            const int builds = host->builds();
            QElapsedTimer timer;
            timer.start();
            controller->publish(receive());
            // The step host builds on a posted turn of the loop, as in the app.
            while (host->builds() == builds)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            modelNs += timer.nsecsElapsed();
            window.waitFrame();
            state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        }
        state.counters["modelMs"] = double(modelNs) / 1e6 / double(state.iterations());
    }
};

void BM_AssetsWideEndToEndCardUpdate(benchmark::State& state) {
    AssetsWideEndToEnd bench;
    if (const QString error = bench.open(); !error.isEmpty()) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    WorkbenchController* controller = bench.page->controller();
    bench::RowChanges changes;
    bench::RowChanges boardChanges;
    bench.countWidePageRows(changes, boardChanges);
    // The first character's card is on screen: its description flips between two texts (the shot cards name their
    // assets, so a new name would rightly change the rows of the shots that name it too).
    bench.timePublishes(state, [controller](int round) -> AssetsWideEndToEnd::Receive {
        WorkbenchV2Asset changed = controller->state().characters.constFirst();
        changed.description = round % 2 ? QStringLiteral("改过的描述") : QStringLiteral("一段较长的素材描述。");
        return [controller, changed] { return upsertAsset(controller->state(), changed); };
    });
    bench::reportRowChanges(state, changes);
    state.counters["boardRowsPerUpdate"] = double(boardChanges.rows()) / double(state.iterations());
    QQuickItem* card = bench.item(QStringLiteral("workbench-asset-card-1000"));
    state.counters["cardShown"] = card && card->isVisible() ? 1 : 0;
}
BENCHMARK(BM_AssetsWideEndToEndCardUpdate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_AssetsWideEndToEndShotEdit(benchmark::State& state) {
    AssetsWideEndToEnd bench;
    if (const QString error = bench.open(); !error.isEmpty()) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    QQuickItem* scroll = bench.item(QStringLiteral("workbench-assets-board-scroll"));
    if (!scroll) {
        state.SkipWithError("no board");
        return;
    }
    QMetaObject::invokeMethod(scroll, "positionViewAtEnd");
    bench.window.waitFrame();
    WorkbenchController* controller = bench.page->controller();
    StoryboardScriptSectionModel* section = bench.host->assetsBoardModel()->shotScript();
    const int last = kE2eShotsPerEpisode - 1;
    const QString lastEpisode = QString::number(500 + kE2eEpisodes - 1);
    KeyedListModel* cards = e2eNestedList(section->episodes(), lastEpisode, "shots");
    KeyedListModel* fields = e2eNestedList(cards, QString::number(10000 + (kE2eEpisodes - 1) * 1000 + last), "fields");
    if (!fields) {
        state.SkipWithError("no edited card");
        return;
    }
    bench::RowChanges changes;
    bench::RowChanges boardChanges;
    bench.countWidePageRows(changes, boardChanges);
    // Each edit is a write the service answers with the copy one version higher.
    bench.timePublishes(state, [controller](int round) -> AssetsWideEndToEnd::Receive {
        const WorkbenchV2ScriptCopyDetail detail = e2eCopyDetail(1 + round, round % 2 == 1);
        return [controller, detail] {
            return foldScriptCopyWrite(controller->state(), detail, QStringLiteral("分镜已保存"));
        };
    });
    bench::reportRowChanges(state, changes);
    // Of them the board's own rows: a new script version prices each kind's one-click button anew (its quote is
    // for that version), so a header's label may show the quote loading, then its answer.
    state.counters["boardRowsPerUpdate"] = double(boardChanges.rows()) / double(state.iterations());
}
BENCHMARK(BM_AssetsWideEndToEndShotEdit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace
