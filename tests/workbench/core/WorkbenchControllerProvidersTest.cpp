// The controller family and its streams as screens reach them through the scope, and what views read of the store.
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "WorkbenchTestValues.h"
#include "core/async/IdSource.h"
#include "core/result/Exceptions.h"
#include "design/KeyedListModel.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/core/commit/ScheduledTaskLeaseRegistry.h"
#include "features/workbench/core/controller/WorkbenchProjectionStore.h"
#include "support/TestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <set>

using namespace mz;
using namespace mz::test;

namespace {

// The records of the tasks that "run" in a test, handed to controllers through the port.
class ScriptedProjectTasks final : public WorkbenchProjectTasks {
public:
    // Public and changeable, so a test can end a running task by clearing the list while the
    // controller goes on using the same object.
    QList<WorkbenchAiTaskRecord> records;
    // Filters on each call and keeps the order of the records. The optionals are compared as they
    // are, so asking without a project id finds only records that have none either.
    QList<WorkbenchAiTaskRecord> tasksOfProject(std::optional<qint64> projectId) const override {
        QList<WorkbenchAiTaskRecord> own;
        for (const WorkbenchAiTaskRecord& record : records)
            if (record.projectId == projectId)
                own.append(record);
        return own;
    }
};

// Hydration as far as the streams care: a new generation and a new store.
void hydrate(WorkbenchController& controller) {
    // A second call leaves the earlier store disposed, so a pointer from projectionStore() has to
    // be fetched again after it. Publishing comes after this call in the tests, because the
    // projections are read from the store.
    controller.beginSessionGeneration();
    controller.resetProjectionStore();
}

} // namespace

// Each test that goes through a controller makes its own Scope, so controllers and stores are not
// shared between tests. The usual path is to read the controller, hydrate it, publish a state and
// look at what the streams or the row models received.
class WorkbenchControllerProvidersTest : public QObject {
    Q_OBJECT

private slots:
    void aScreenReachesTheControllerOfItsProject_data() {
        // Only a positive id is a saved project. No id, 0 and -3 all lead to the draft controller
        // under key 0.
        QTest::addColumn<std::optional<qint64>>("screenProjectId");
        QTest::addColumn<qint64>("controllerKey");
        QTest::newRow("saved project") << std::optional<qint64>(57) << qint64(57);
        QTest::newRow("draft") << std::optional<qint64>() << qint64(0);
        QTest::newRow("zero") << std::optional<qint64>(0) << qint64(0);
        QTest::newRow("negative") << std::optional<qint64>(-3) << qint64(0);
    }
    void aScreenReachesTheControllerOfItsProject() {
        QFETCH(std::optional<qint64>, screenProjectId);
        QFETCH(qint64, controllerKey);
        Scope scope;
        const auto controller = readWorkbenchController(scope, screenProjectId);
        // Same object, not just an equal one: the helper for screens and the provider must share a
        // controller, or a screen would watch a state that nobody updates.
        QCOMPARE(controller.get(), scope.read(workbenchControllerProvider(controllerKey)).get());
        QCOMPARE(controller->projectIdArgument(), controllerKey);
        QCOMPARE(readWorkbenchController(scope, screenProjectId).get(), controller.get());
        // The neighbouring key proves that the family keeps one controller per key and does not
        // hand out a single shared one.
        QVERIFY(scope.read(workbenchControllerProvider(controllerKey + 1)).get() != controller.get());
        // The key 0 is not passed on as a project id: 57 gives a state with project 57, while 0
        // gives a state without one.
        QCOMPARE(readWorkbenchState(scope, screenProjectId).projectId,
                 controllerKey > 0 ? std::optional<qint64>(controllerKey) : std::nullopt);
    }

    // Operations record the identity the scope holds when they begin, and the overlay follows the port's records.
    void theControllerReadsIdentityAndTasksFromTheScope() {
        // The scope gets this same object as a pointer to const. The test keeps the changeable one
        // to clear the records later.
        auto tasks = std::make_shared<ScriptedProjectTasks>();
        tasks->records = {taskRecord(WorkbenchAiTaskType::assetImageGeneration, WorkbenchAiTaskStatus::running, 7, 5,
                                     QStringLiteral("s1"))};
        const SessionIdentity identity{QStringLiteral("u1"), 4};
        // Both overrides are given when the scope is made, before the controller is first read, so
        // it meets them from the start.
        Scope scope(
            {sessionIdentityProvider.overrideWithValue(identity),
             workbenchProjectTasksPortProvider.overrideWithValue(std::shared_ptr<const WorkbenchProjectTasks>(tasks))});
        const auto controller = scope.read(workbenchControllerProvider(7));
        hydrate(*controller);
        controller->publish(projectState());
        // The operation is begun while the scope holds u1, and its context must carry exactly that
        // identity.
        QCOMPARE(controller->beginOperation().context().identity, std::optional<SessionIdentity>(identity));
        // The published state does not name the running task. Busy and the target s1 come from the
        // port's record, laid over the state when it is read.
        QCOMPARE(controller->state().busy, WorkbenchBusy::image);
        QVERIFY(controller->state().imageGenerationTargetIds.contains(QStringLiteral("s1")));
        // Nothing is published between clearing the records and the next read. Busy still falls
        // back to none, so the overlay must not be kept from an earlier read.
        tasks->records.clear();
        QCOMPARE(controller->state().busy, WorkbenchBusy::none);
    }

    void theProjectionFollowsEveryPublish() {
        Scope scope;
        const auto controller = scope.read(workbenchControllerProvider(7));
        // The controller exists but has not been hydrated, so there is no projection to give and
        // the read throws.
        QVERIFY_THROWS_EXCEPTION(StateError, readWorkbenchProjection(scope, 7));
        QList<WorkbenchProjectionPtr> seen;
        // Listening begins before there is a store and does not ask for the current value, so the
        // list holds only what is sent from here on.
        auto listening = scope.listen(
            workbenchProjectionProvider(7),
            std::function<void(const WorkbenchProjectionPtr&, const WorkbenchProjectionPtr&)>(
                [&seen](const WorkbenchProjectionPtr&, const WorkbenchProjectionPtr& next) { seen.append(next); }));
        hydrate(*controller);
        controller->publish(projectState());
        controller->publish(projectState()); // the same state again still replaces the projection
        // One entry for each publish, and none for the hydration before them.
        QCOMPARE(seen.size(), 2);
        // The pointers are compared, not the contents: an equal state still gives a new projection
        // object.
        QVERIFY(seen.at(0) != seen.at(1));
        QCOMPARE(readWorkbenchProjection(scope, 7), seen.last());
        QCOMPARE(readWorkbenchProjection(scope, 7)->state.projectTitle, QStringLiteral("项目"));
    }

    void theHeaderStreamGivesTheLastHeaderFirstThenEachOne() {
        Scope scope;
        const auto controller = scope.read(workbenchControllerProvider(7));
        hydrate(*controller);
        // Both titles are published before anyone listens. A late listener gets only the second,
        // as the current header, and no replay of the first.
        controller->publish(projectState().copyWith({.projectTitle = QStringLiteral("第一")}));
        controller->publish(projectState().copyWith({.projectTitle = QStringLiteral("第二")}));
        QStringList titles;
        QStringList steps;
        auto listening = scope.listen(
            workbenchHeaderProjectionProvider(7),
            std::function<void(const std::optional<WorkbenchHeaderProjection>&, const WorkbenchHeaderProjection&)>(
                [&](const auto&, const WorkbenchHeaderProjection& header) {
                    titles << header.title;
                    steps << toString(header.currentStep);
                }),
            fireImmediately);
        QCOMPARE(titles, QStringList{QStringLiteral("第二")});
        // The same title and step make an equal header, and an equal one is not sent again.
        controller->publish(projectState().copyWith({.projectTitle = QStringLiteral("第二")})); // nothing new
        // The step is chosen on the store itself, without a publish. The header goes out with its
        // old title and the new step, which is why 第二 stands twice in the list below.
        controller->projectionStore()->selectStep(WorkbenchStep::storyboard);
        // Only the title is new. The step selected in the store must outlast a publish, so the
        // third entry still says storyboard.
        controller->publish(projectState().copyWith({.projectTitle = QStringLiteral("第三")}));
        // Three entries for five actions: the value at the start, the step change and the new
        // title. The two publishes of 第二 add nothing beyond the first entry.
        QCOMPARE(titles, (QStringList{QStringLiteral("第二"), QStringLiteral("第二"), QStringLiteral("第三")}));
        QCOMPARE(steps, (QStringList{toString(WorkbenchStep::script), toString(WorkbenchStep::storyboard),
                                     toString(WorkbenchStep::storyboard)}));

        // A new hydration makes a new store; the stream follows it, and the old store is silent.
        WorkbenchProjectionStore* before = controller->projectionStore();
        // The listener is not registered again. It hears of the new store through the subscription
        // it already has.
        hydrate(*controller);
        controller->publish(projectState().copyWith({.projectTitle = QStringLiteral("再次")}));
        // Only the last title is checked, which leaves open how many headers the change of store
        // sends.
        QCOMPARE(titles.last(), QStringLiteral("再次"));
        QVERIFY(before->isDisposed());
        // A direct read must also reach the new store and not keep the header of the old one.
        QCOMPARE(scope.read(workbenchHeaderProjectionProvider(7)).title, QStringLiteral("再次"));
    }

    void aStreamWithoutAStoreFails() {
        Scope scope;
        // The failures below are expected, so the reporter swallows them and keeps them out of the
        // test output.
        scope.setErrorReporter([](const char*, std::exception_ptr) {});
        // Creates the controller but does not hydrate it. That is the state in which a stream has
        // nothing to read from.
        scope.read(workbenchControllerProvider(7));
        // The first round reads the header stream, the second a step stream. Both must fail in the
        // same way, with the same message.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                if (attempt == 0)
                    scope.read(workbenchHeaderProjectionProvider(7));
                else
                    scope.read(workbenchStepProjectionProvider({7, WorkbenchStep::assets}));
                // Reached only if the read came back without throwing.
                QFAIL("read without a store");
            } catch (const StateError& error) {
                QCOMPARE(error.message(), QStringLiteral("Workbench projection store is not initialized"));
            }
        }
    }

    // A step stream sends a step's projection only when its inputs changed.
    void aStepStreamSendsOnlyChangedProjections() {
        Scope scope;
        const auto controller = scope.read(workbenchControllerProvider(7));
        hydrate(*controller);
        WorkbenchState state = projectState();
        state.storyboards = {storyboard(1), storyboard(2)};
        controller->publish(state);
        QList<WorkbenchStoryboardProjection> sent;
        auto listening = scope.listen(
            workbenchStepProjectionProvider({7, WorkbenchStep::storyboard}),
            std::function<void(const std::optional<WorkbenchStepProjection>&, const WorkbenchStepProjection&)>(
                [&sent](const auto&, const WorkbenchStepProjection& projection) {
                    // The projection is a variant over the steps. std::get throws if the stream of
                    // the storyboard step ever sends another step's projection.
                    sent << std::get<WorkbenchStoryboardProjection>(projection);
                }),
            fireImmediately);
        // The current projection, sent because the listener asks for it at once. The later counts
        // build on this one.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().storyboards.size(), 2);
        // Publishing the unchanged state and then a new idea text leaves the count at 1, since
        // neither touches what the storyboard step is made from.
        controller->publish(controller->state());
        controller->publish(controller->state().copyWith({.ideaText = QStringLiteral("想法")}));
        QCOMPARE(sent.size(), 1);
        // The aspect ratio is part of this step's projection, so the count goes from 1 to 2.
        controller->publish(controller->state().copyWith({.aspectRatio = QStringLiteral("16:9")}));
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.last().aspectRatio, QStringLiteral("16:9"));
    }

    // Letting a controller go tears it down: its leases are gone, its store is closed and late commits answer
    // disposed.
    void invalidatingTheControllerTearsItDown() {
        Scope scope;
        const auto controller = scope.read(workbenchControllerProvider(7));
        hydrate(*controller);
        controller->publish(projectState());
        // Begun before the teardown and committed after it, like work that finishes when its
        // screen is gone.
        const WorkbenchOperation operation = controller->beginOperation();
        // The key carries the current project epoch, and the lease below the current session
        // generation. Both are taken before the teardown, so the lease is up to date until then.
        const WorkbenchOperationKey key{7, controller->projectEpoch(), WorkbenchOperationKey::projectTitleResource(),
                                        WorkbenchOperationKind::projectTitle, 0};
        const auto lease = controller->operationRegistry().issue(key, controller->sessionGeneration());
        // Puts an entry into the second registry too. Without the two leases the sizes of 0
        // checked below would prove nothing.
        controller->taskLeaseRegistry()->take(QStringLiteral("owner-global"), QStringLiteral("t1"));
        // The newest number handed out, and no later request replaces it. That it no longer counts
        // as the latest is therefore due to the teardown.
        const int request = controller->nextRequestNumber();
        WorkbenchProjectionStore* store = controller->projectionStore();
        // The teardown happens within this call. The test still holds the controller, which is how
        // it can look at its state afterwards.
        scope.invalidate(workbenchControllerProvider(7));
        QVERIFY(controller->isDisposed());
        QVERIFY(store->isDisposed());
        QCOMPARE(controller->operationRegistry().size(), 0);
        QCOMPARE(controller->taskLeaseRegistry()->size(), 0);
        QVERIFY(!controller->isLatestRequest(request));
        // The update would succeed on a live controller. Here the answer is disposed, and the late
        // caller learns that nothing was stored.
        QCOMPARE(operation.commit([](const WorkbenchState& s) { return s; }), WorkbenchCommitStatus::disposed);
        QCOMPARE(controller->checkLease(lease), WorkbenchCommitStatus::disposed);
        // The family does not hand out the disposed controller again: the next read builds a new
        // one for the same key.
        QVERIFY(scope.read(workbenchControllerProvider(7)).get() != controller.get());
    }

    // Each step's lists reach views as keyed list models: a changed list arrives as row changes, never a reset.
    void stepListsArriveAsRowChanges() {
        Scope scope;
        const auto controller = scope.read(workbenchControllerProvider(7));
        hydrate(*controller);
        // Taken after the hydration and valid for the whole test, since no other hydration
        // follows.
        WorkbenchProjectionStore& store = *controller->projectionStore();
        WorkbenchState state = projectState();
        state.scenes = {asset(QStringLiteral("s1"), WorkbenchAssetKind::scene),
                        asset(QStringLiteral("s2"), WorkbenchAssetKind::scene),
                        asset(QStringLiteral("s3"), WorkbenchAssetKind::scene)};
        state.storyboards = {storyboard(1), storyboard(2)};
        // Fills the models before the spies are attached, so the first rows are not counted as
        // changes.
        controller->publish(state);
        KeyedListModel* scenes = store.scenes();
        QCOMPARE(scenes->count(), 3);
        // A reset would make a view rebuild its rows and lose its place. The spies therefore tell
        // apart the four ways in which a change can arrive.
        QSignalSpy resets(scenes, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(scenes, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(scenes, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(scenes, &QAbstractItemModel::dataChanged);
        QSignalSpy storyboardResets(store.storyboards(), &QAbstractItemModel::modelReset);

        WorkbenchV2Asset renamed = state.scenes.at(2);
        renamed.name = QStringLiteral("新名字");
        // One publish with all kinds of change: s1 stays, s2 goes, s3 gets a new name and s4 is
        // added. Of the storyboards, 1 goes and 2 becomes done.
        controller->publish(controller->state().copyWith(
            {.scenes = QList<WorkbenchV2Asset>{state.scenes.at(0), renamed,
                                               asset(QStringLiteral("s4"), WorkbenchAssetKind::scene)},
             .storyboards = QList<WorkbenchV2Storyboard>{storyboard(2, StoryboardStatus::done)}}));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(storyboardResets.size(), 0);
        // One signal each: s2 removed, s4 inserted, s3 changed. The untouched s1 causes none, and
        // s3 moving up from row 2 to row 1 is not a change of its own.
        QCOMPARE(removed.size(), 1);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(changed.size(), 1);
        QStringList keys;
        for (const KeyedListModel::Row& row : scenes->rows())
            keys << row.key;
        QCOMPARE(keys, (QStringList{QStringLiteral("s1"), QStringLiteral("s3"), QStringLiteral("s4")}));
        // Row 1 is s3 now that s2 has left. The role is looked up by its name, the same name that
        // a view uses.
        QCOMPARE(scenes->data(scenes->index(1), scenes->role("name")).toString(), QStringLiteral("新名字"));
        QCOMPARE(store.storyboards()->count(), 1);
        const QModelIndex first = store.storyboards()->index(0);
        QCOMPARE(store.storyboards()->data(first, store.storyboards()->role("status")).toString(),
                 QStringLiteral("done"));

        // Running image tasks show on their rows.
        controller->publish(
            controller->state().copyWith({.imageGenerationTargetIds = QSet<QString>{QStringLiteral("s4")}}));
        // The spy has been counting since the first publish, so this covers the change of the
        // running tasks as well.
        QCOMPARE(resets.size(), 0);
    }

    void repeatedIdsKeepTheirRows() {
        Scope scope;
        const auto controller = scope.read(workbenchControllerProvider(7));
        hydrate(*controller);
        WorkbenchState state = projectState();
        // Two assets with the same id, although the rows are keyed. Neither may replace the other,
        // so both must show up in the count.
        state.props = {asset(QStringLiteral("p1"), WorkbenchAssetKind::prop),
                       asset(QStringLiteral("p1"), WorkbenchAssetKind::prop)};
        controller->publish(state);
        QCOMPARE(controller->projectionStore()->props()->count(), 2);
    }

    // A re-read copy republishes every asset and storyboard: a change of what a row shows reaches that row, and a
    // change of nothing shown (the script version every asset carries, a shot's dialogue) changes no row.
    void onlyShownChangesReachTheRows_data() {
        // The two numbers count dataChanged signals, one column for the characters and one for the
        // storyboards.
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("assetRowsChanged");
        QTest::addColumn<int>("storyboardRowsChanged");
        // Eight fields that an asset row shows. Each must give one signal for the assets and none
        // for the storyboards.
        for (const char* field : {"name", "description", "mainImageUrl", "thumbnailUrl", "generationStatus",
                                  "isPending", "generating", "queued"})
            QTest::newRow(field) << QString::fromLatin1(field) << 1 << 0;
        // Needs no edit of its own below, as the script version is raised in every row of this
        // table. This row checks that such a rise alone changes nothing.
        QTest::newRow("scriptVersion") << QStringLiteral("scriptVersion") << 0 << 0;
        for (const char* field : {"episodeId", "status", "contentVersion", "promptVersion"})
            QTest::newRow(field) << QString::fromLatin1(field) << 0 << 1;
        QTest::newRow("dialogue") << QStringLiteral("dialogue") << 0 << 0;
    }
    void onlyShownChangesReachTheRows() {
        QFETCH(QString, field);
        QFETCH(int, assetRowsChanged);
        QFETCH(int, storyboardRowsChanged);
        WorkbenchState state = projectState();
        state.characters = {asset(QStringLiteral("c1"), WorkbenchAssetKind::character),
                            asset(QStringLiteral("c2"), WorkbenchAssetKind::character)};
        state.storyboards = {storyboard(1), storyboard(2)};
        // The store is used directly, without a controller. The first update fills the lists
        // before the spies are attached, so only the second one is counted.
        WorkbenchProjectionStore store(projectState());
        store.update(state);
        QSignalSpy assetChanges(store.characters(), &QAbstractItemModel::dataChanged);
        QSignalSpy storyboardChanges(store.storyboards(), &QAbstractItemModel::dataChanged);

        // Copies of every record, so no list is the one shown.
        WorkbenchState next = state;
        QList<WorkbenchV2Asset> characters;
        // Taken by value, because the copy is changed. The script version goes up by one for each
        // asset, and a missing one counts as 0 and becomes 1.
        for (WorkbenchV2Asset asset : std::as_const(next.characters)) {
            asset.scriptVersion = asset.scriptVersion.value_or(0) + 1;
            characters.append(asset);
        }
        QList<WorkbenchV2Storyboard> storyboards;
        // Appended one by one into a new list. Assigning the list would share its data with the
        // old one and would not show that equal copies are recognised by their contents.
        for (const WorkbenchV2Storyboard& storyboard : std::as_const(next.storyboards))
            storyboards.append(storyboard);
        // Both references point into the new lists at index 1. They hold only as long as nothing
        // more is appended.
        WorkbenchV2Asset& second = characters[1];
        WorkbenchV2Storyboard& shot = storyboards[1];
        // Exactly one field is changed for each row. The cases generating and queued change the id
        // sets of the state and leave the asset as it is. A new row in the table needs a branch
        // here, or nothing is changed for it.
        if (field == QLatin1String("name"))
            second.name = QStringLiteral("新名字");
        else if (field == QLatin1String("description"))
            second.description = QStringLiteral("新描述");
        else if (field == QLatin1String("mainImageUrl"))
            second.mainImageUrl = QStringLiteral("https://img/new.png");
        else if (field == QLatin1String("thumbnailUrl"))
            second.thumbnailUrl = QStringLiteral("https://img/new-thumb.png");
        else if (field == QLatin1String("generationStatus"))
            second.generationStatus = QStringLiteral("failed");
        else if (field == QLatin1String("isPending"))
            second.isPending = !second.isPending;
        else if (field == QLatin1String("generating"))
            next.imageGenerationTargetIds = {second.id};
        else if (field == QLatin1String("queued"))
            next.queuedImageGenerationTargetIds = {second.id};
        else if (field == QLatin1String("episodeId"))
            shot.episodeId += 1;
        else if (field == QLatin1String("status"))
            shot.status = StoryboardStatus::done;
        else if (field == QLatin1String("contentVersion"))
            shot.contentVersion += 1;
        else if (field == QLatin1String("promptVersion"))
            shot.promptVersion += 1;
        else if (field == QLatin1String("dialogue"))
            shot.dialogue = QStringLiteral("改过的台词");
        // The lists are handed over only after the edit, so the state gets the changed records.
        next.characters = characters;
        next.storyboards = storyboards;
        // A single update carries everything, so the signals counted next come from this
        // comparison of old and new rows.
        store.update(next);
        QCOMPARE(assetChanges.size(), assetRowsChanged);
        QCOMPARE(storyboardChanges.size(), storyboardRowsChanged);
        // The first argument of dataChanged is the top left index. It must be row 1, the edited
        // record, and not row 0, whose script version went up as well.
        if (assetRowsChanged > 0)
            QCOMPARE(assetChanges.first().at(0).value<QModelIndex>().row(), 1);
        if (storyboardRowsChanged > 0)
            QCOMPARE(storyboardChanges.first().at(0).value<QModelIndex>().row(), 1);
    }

    // Views name the header as a value type and read its fields, the blocking task among them.
    void theHeaderIsANamedValueTypeWithItsBlockingTask() {
        // Filled by hand, without a store, since only the way from C++ to QML is tested.
        WorkbenchHeaderProjection header;
        header.title = QStringLiteral("短剧");
        header.currentStep = WorkbenchStep::storyboard;
        header.blockingTask = WorkbenchBlockingTask::storyboardGeneration;
        // Declared before the component and the object, so it is destroyed after both of them.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The property read is a binding on header, so assigning a new header is enough to have
        // the text built again.
        component.setData("import QtQml\nimport Mozhou.Workbench.Core\nQtObject {\n"
                          "    property workbenchHeader header\n"
                          "    readonly property string read: header.title + ' ' + header.currentStepNumber + ' ' +\n"
                          "        header.blockingTask\n"
                          "}",
                          QUrl(QStringLiteral("qrc:/WorkbenchHeaderValueType.qml")));
        std::unique_ptr<QObject> object(component.create());
        // Creation gives null when the QML does not compile, for instance if the value type is not
        // registered. The message then shows the reason.
        QVERIFY2(object, qPrintable(component.errorString()));
        // A default header has no title and no blocking task, and its step has the number 1. What
        // remains is the number between the two spaces.
        QCOMPARE(object->property("read").toString(), QStringLiteral(" 1 "));
        // The value is copied into the property. Later changes to the C++ header stay unseen until
        // it is set again.
        object->setProperty("header", QVariant::fromValue(header));
        // The storyboard step reads as number 3, and the blocking task arrives as the name of its
        // enumerator, not as a number.
        QCOMPARE(object->property("read").toString(), QStringLiteral("短剧 3 storyboardGeneration"));
        // An empty optional must read as an empty text. Otherwise the string would end in a word
        // such as undefined or null.
        header.blockingTask.reset();
        object->setProperty("header", QVariant::fromValue(header));
        QCOMPARE(object->property("read").toString(), QStringLiteral("短剧 3 "));
    }

    // Ids of mutations and quotes: 10,000 of them are distinct version-4 UUIDs of the RFC 4122 variant.
    void uuidsAreDistinctVersionFour() {
        // Static, so the pattern is built once and not for each id. It allows lower case only, and
        // its anchors rule out any text around the id.
        static const QRegularExpression form(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        // A set drops repeats, so its size at the end tells whether any id came twice.
        std::set<QString> seen;
        for (int i = 0; i < 10000; ++i) {
            const QString id = generateUuidV4();
            // 32 digits and 4 hyphens. It is checked first because the next two lines read fixed
            // positions, which a shorter text might not have.
            QCOMPARE(id.size(), 36);
            // The version digit opens the third group: 8 + 1 + 4 + 1 = 14 characters stand before
            // it.
            QCOMPARE(id.at(14), QLatin1Char('4'));
            // The variant digit opens the fourth group, five characters further on. Its two top
            // bits are fixed at 10, which leaves 8, 9, a and b.
            QVERIFY2(QStringLiteral("89ab").contains(id.at(19)), qPrintable(id));
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        // QCOMPARE wants the same type on both sides, and the size of a std::set is not an int.
        QCOMPARE(seen.size(), size_t(10000));
    }
};

MZ_TEST(WorkbenchControllerProvidersTest)
#include "WorkbenchControllerProvidersTest.moc"
