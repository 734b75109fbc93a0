// The context editor against a scripted service: only changed fields are sent under the known version, one
// conflict is reconciled, a second one is reported, and every outcome lands in the state through the operation.
#include "features/workbench/core/project/ProjectContextEditor.h"
#include "WorkbenchTestController.h"
#include "core/network/ApiEnvelope.h"
#include "features/workbench/core/project/ModelOptionReader.h"
#include "features/workbench/core/project/ProjectContextChanges.h"
#include "support/TestSupport.h"

#include <nlohmann/json.hpp>

#include <QTest>

using namespace mz;
using namespace mz::test;

namespace {

// Only the image model and the style vary between the tests, the rest is fixed. Without arguments
// this is what both the service and the fixture's state start with.
WorkbenchProjectContext settings(qint64 image = 21, std::optional<qint64> style = 4) {
    return {11, image, 31, style, QStringLiteral("9:16"), QStringLiteral("720p"), 5};
}

// The service's copy of project 7's settings.
struct Service {
    WorkbenchProjectContext context = settings();
    // Equal to the version the fixture's state starts with, so a first update under version 3 is
    // accepted unless a conflict is set up.
    qint64 version = 3;
    // Another device saves before each of the next N updates.
    int conflictsAhead = 0;
    // Requests in the order they came in: GET for a fetch, PUT@3 for an update that expects
    // version 3.
    QStringList calls;
    QList<Json> sent;
    // While a gate is set, updates wait for it after they are recorded. Fetches do not wait.
    std::optional<SharedPromise<bool>> gate;

    WorkbenchV2Project project() const {
        WorkbenchV2Project project;
        project.projectId = 7;
        project.projectVersion = 1;
        project.context = {context, version};
        return project;
    }
};

// Answers at once with the present settings and version, which is how a caller learns the version
// to try next.
QCoro::Task<WorkbenchV2Project> fetch(Service* service) {
    service->calls << QStringLiteral("GET");
    co_return service->project();
}

// Records the request, waits at the gate if there is one, then lets the other device save, and
// only then compares versions. With one conflict ahead, PUT@3 finds version 4 and is refused; the
// next PUT@4 matches and leaves version 5.
QCoro::Task<WorkbenchV2Project> update(Service* service, Json changed, qint64 expected) {
    service->calls << QStringLiteral("PUT@%1").arg(expected);
    service->sent << changed;
    if (service->gate) {
        // The future is kept in the coroutine's own frame, so the wait does not depend on the gate
        // staying set in the service.
        SharedFuture<bool> opened = service->gate->future();
        co_await opened;
    }
    // The other device's save raises the version but leaves the settings alone, so a later GET
    // brings the same settings under a higher version.
    if (service->conflictsAhead > 0) {
        --service->conflictsAhead;
        ++service->version;
    }
    // Thrown before any field is written, so a refused update leaves the service's settings as
    // they were.
    if (expected != service->version)
        throw WorkbenchBusinessFailure(QStringLiteral("project_context_changed"), QStringLiteral("项目配置已变化"));
    // Only the image model and the style are taken over. A test that saves another field has to
    // add it here, or the reply will carry the old value.
    if (changed.contains("imageModelId"))
        service->context.imageModelId = changed["imageModelId"].get<qint64>();
    // A null removes the style, while a missing key leaves it alone. This is why a removed style
    // has to be sent as null and cannot just be left out.
    if (changed.contains("styleId"))
        service->context.styleId =
            changed["styleId"].is_null() ? std::nullopt : std::optional<qint64>(changed["styleId"].get<qint64>());
    ++service->version;
    co_return service->project();
}

// A save left running while the test goes on.
struct RunningEditorSave {
    bool done = false;
    std::optional<WorkbenchCommandResult<>> value;
};

// Both parameters are held by value, so the save and its result outlive the function that started
// them. If the save throws, done stays false and the test's wait fails.
QCoro::Task<> driveEditorSave(QCoro::Task<WorkbenchCommandResult<>> task, std::shared_ptr<RunningEditorSave> running) {
    running->value = co_await std::move(task);
    running->done = true;
}

// The task of the driver is dropped on purpose: a QCoro coroutine starts at once and goes on
// without it. On return the save has run up to its first real wait, so the test can look at the
// state in the middle of it.
std::shared_ptr<RunningEditorSave> startEditorSave(QCoro::Task<WorkbenchCommandResult<>> task) {
    auto running = std::make_shared<RunningEditorSave>();
    driveEditorSave(std::move(task), running);
    return running;
}

struct ProjectContextEditorFixture {
    ControllerHarness harness;
    Service service;
    int ids = 0;
    std::unique_ptr<WorkbenchProjectContextEditor> editor;

    // The defaults give a saved project in step with the service. An empty version stands for a
    // state that knows none yet, an empty project id for a draft.
    explicit ProjectContextEditorFixture(std::optional<WorkbenchProjectContext> context = settings(),
                                         std::optional<qint64> version = 3, std::optional<qint64> projectId = 7)
        : harness(projectId.value_or(0)) {
        WorkbenchState state = WorkbenchState::initial();
        state.projectId = projectId;
        state.projectContext = context;
        state.contextVersion = version;
        harness.c().publish(state);
        WorkbenchProjectContextEditor::Functions functions;
        functions.fetchProject = [this](qint64) { return fetch(&service); };
        // The check for the id throws in the call itself, before the update is recorded, so a save
        // without a mutation id cannot pass a test unnoticed.
        functions.updateContext = [this](qint64, Json changed, qint64 expected, QString id) {
            if (id.isEmpty())
                throw StateError(QStringLiteral("no mutation id"));
            return update(&service, std::move(changed), expected);
        };
        functions.makeId = [this] { return QStringLiteral("m%1").arg(++ids); };
        editor = std::make_unique<WorkbenchProjectContextEditor>(functions);
    }
    WorkbenchState state() { return harness.c().state(); }
    // Each call begins an operation of its own and waits for the outcome. Tests that need the save
    // to stay open use startEditorSave instead.
    WorkbenchCommandResult<> submit(const WorkbenchProjectContext& next) {
        return await(editor->submit(harness.c().beginOperation(), next));
    }
};

} // namespace

class ProjectContextEditorTest : public QObject {
    Q_OBJECT

private slots:
    // Comparing the dumped text fixes the order of the keys as well as the values. The unchanged
    // fields must not appear, and the removed style appears as null.
    void changedFieldsFollowTheWireOrderAndARemovedStyleIsNull() {
        WorkbenchProjectContext draft = settings(22, std::nullopt);
        draft.videoDuration = 10;
        const Json changed = changedContextFields(draft, settings());
        QCOMPARE(QString::fromStdString(changed.dump()),
                 QStringLiteral(R"({"imageModelId":22,"styleId":null,"videoDuration":10})"));
        QVERIFY(changedContextFields(settings(), settings()).empty());
    }

    // Nothing to save counts as applied, not as blocked, and the saving flag must not be left set.
    void submitWithUnchangedSettingsSendsNothing() {
        ProjectContextEditorFixture f;
        QCOMPARE(f.submit(settings()), WorkbenchCommandResult<>::applied());
        QVERIFY(f.service.calls.isEmpty());
        QCOMPARE(f.state().projectContext, std::optional(settings()));
        QVERIFY(!f.state().contextSaving);
    }

    void submitSendsOnlyTheChangedFieldsUnderTheKnownVersion() {
        ProjectContextEditorFixture f;
        QCOMPARE(f.submit(settings(22)), WorkbenchCommandResult<>::applied());
        QCOMPARE(f.service.calls, QStringList{QStringLiteral("PUT@3")});
        QCOMPARE(QString::fromStdString(f.service.sent.first().dump()), QStringLiteral(R"({"imageModelId":22})"));
        QCOMPARE(f.state().projectContext, std::optional(settings(22)));
        // The state takes the version of the reply: the save raised 3 to 4, and the next update
        // has to expect 4.
        QCOMPARE(f.state().contextVersion, std::optional<qint64>(4));
        QVERIFY(!f.state().contextSaving);
    }

    void oneConflictIsReconciledAndASecondIsReported_data() {
        QTest::addColumn<int>("conflicts");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("saved");
        QTest::newRow("one conflict") << 1 << QStringList{"PUT@3", "GET", "PUT@4"} << true;
        // The requests are the same as with one conflict, but PUT@4 meets version 5 because the
        // other device saved again. There is no third attempt.
        QTest::newRow("two conflicts") << 2 << QStringList{"PUT@3", "GET", "PUT@4"} << false;
    }
    void oneConflictIsReconciledAndASecondIsReported() {
        QFETCH(int, conflicts);
        QFETCH(QStringList, calls);
        QFETCH(bool, saved);
        ProjectContextEditorFixture f;
        f.service.conflictsAhead = conflicts;
        const WorkbenchCommandResult<> result = f.submit(settings(22));
        QCOMPARE(f.service.calls, calls);
        QVERIFY(!f.state().contextSaving);
        if (saved) {
            QCOMPARE(result, WorkbenchCommandResult<>::applied());
            QCOMPARE(f.state().projectContext, std::optional(settings(22)));
            // Version 3 became 4 by the other device's save and 5 by this one.
            QCOMPARE(f.state().contextVersion, std::optional<qint64>(5));
        } else {
            QCOMPARE(result, WorkbenchCommandResult<>::failed(WorkbenchCommandReason::network,
                                                              QStringLiteral("配置保存失败，请重试")));
            QCOMPARE(f.state().notice, QStringLiteral("配置保存失败，请重试"));
            // The previous choice stays, with its version.
            QCOMPARE(f.state().projectContext, std::optional(settings()));
            QCOMPARE(f.state().contextVersion, std::optional<qint64>(3));
        }
    }

    void saveModelConfigReconcilesFirstAndRetriesOneConflict() {
        // The service already holds the state's settings: one GET, no PUT, the service's version.
        ProjectContextEditorFixture same(settings(), 1);
        QCOMPARE(await(same.editor->saveModelConfig(7, same.harness.c().beginOperation())),
                 WorkbenchCommandResult<>::applied());
        QCOMPARE(same.service.calls, QStringList{QStringLiteral("GET")});
        // The state came with version 1 and leaves with the service's 3, although nothing was
        // sent.
        QCOMPARE(same.state().contextVersion, std::optional<qint64>(3));

        // The state has image model 22 and no version, the service has 21. Only the first GET can
        // tell which version the update has to expect.
        ProjectContextEditorFixture changed(settings(22), std::nullopt);
        changed.service.conflictsAhead = 1;
        QCOMPARE(await(changed.editor->saveModelConfig(7, changed.harness.c().beginOperation())),
                 WorkbenchCommandResult<>::applied());
        // The GET gives 3, but the other device saves before the PUT, so PUT@3 is refused. The
        // second GET gives 4, and PUT@4 saves as version 5.
        QCOMPARE(changed.service.calls, (QStringList{"GET", "PUT@3", "GET", "PUT@4"}));
        QCOMPARE(changed.state().contextVersion, std::optional<qint64>(5));

        ProjectContextEditorFixture twice(settings(22), 3);
        // Both updates are refused. The state keeps its own choice, 22 with version 3, so the
        // settings are not lost and can be saved again.
        twice.service.conflictsAhead = 2;
        QCOMPARE(await(twice.editor->saveModelConfig(7, twice.harness.c().beginOperation())).status,
                 WorkbenchCommandStatus::failed);
        QCOMPARE(twice.state().projectContext, std::optional(settings(22)));
        QCOMPARE(twice.state().contextVersion, std::optional<qint64>(3));
    }

    void refusalsBeforeAnyRequest() {
        ProjectContextEditorFixture none(std::nullopt, std::nullopt);
        QCOMPARE(await(none.editor->saveModelConfig(7, none.harness.c().beginOperation())),
                 WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::validation,
                                                   QStringLiteral("模型配置尚未加载完成")));

        ProjectContextEditorFixture f;
        // The closed gate holds the first save at the service while the other calls are tried
        // against it.
        f.service.gate.emplace();
        auto running = startEditorSave(f.editor->submit(f.harness.c().beginOperation(), settings(22)));
        // The flag is already up when the submit first waits, so a second change has no gap to
        // slip through.
        QVERIFY(f.state().contextSaving);
        QCOMPARE(f.submit(settings(23)), WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::duplicate));
        QCOMPARE(await(f.editor->saveModelConfig(7, f.harness.c().beginOperation())),
                 WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::duplicate));
        f.service.gate->complete(true);
        QVERIFY(waitFor([&] { return running->done; }));
        QCOMPARE(*running->value, WorkbenchCommandResult<>::applied());
        // The two refused calls sent nothing, and beginning their operations did not overtake the
        // save that was running.
        QCOMPARE(f.service.calls.size(), 1);
    }

    // Without a project id there is nothing to update at the service, so the change goes straight
    // into the state and counts as applied.
    void aDraftProjectKeepsItsSettingsLocally() {
        ProjectContextEditorFixture f(settings(), std::nullopt, std::nullopt);
        QCOMPARE(f.submit(settings(22)), WorkbenchCommandResult<>::applied());
        QVERIFY(f.service.calls.isEmpty());
        QCOMPARE(f.state().projectContext, std::optional(settings(22)));
    }

    void aSaveOvertakenByTheControllerChangesNothing() {
        ProjectContextEditorFixture f;
        f.service.gate.emplace();
        // With five conflicts ahead, a retry would be refused as well, so an overtaken save that
        // went on trying could not end as a success. It also has to end without the notice a
        // failed save leaves.
        f.service.conflictsAhead = 5;
        auto running = startEditorSave(f.editor->submit(f.harness.c().beginOperation(), settings(22)));
        f.harness.c().bumpRevision();
        f.service.gate->complete(true);
        QVERIFY(waitFor([&] { return running->done; }));
        QCOMPARE(*running->value, WorkbenchCommandResult<>::stale());
        QVERIFY(f.state().notice.isEmpty());
        QCOMPARE(f.state().projectContext, std::optional(settings()));
        // The flag does not outlive the overtaken save, so the next change is not refused as a duplicate.
        QVERIFY(!f.state().contextSaving);
        // Without gate and conflicts the service answers at once, so this submit tests only
        // whether the overtaken save left something behind that blocks it.
        f.service.gate.reset();
        f.service.conflictsAhead = 0;
        QCOMPARE(f.submit(settings(22)), WorkbenchCommandResult<>::applied());

        // Overtaken after the reply arrived: the same.
        ProjectContextEditorFixture late;
        // No conflict is set here, so the service does accept the update. The reply is still
        // dropped, and the state keeps image model 21.
        late.service.gate.emplace();
        auto lateSave = startEditorSave(late.editor->submit(late.harness.c().beginOperation(), settings(22)));
        late.harness.c().bumpRevision();
        late.service.gate->complete(true);
        QVERIFY(waitFor([&] { return lateSave->done; }));
        QCOMPARE(*lateSave->value, WorkbenchCommandResult<>::stale());
        QVERIFY(!late.state().contextSaving);
        QCOMPARE(late.state().projectContext, std::optional(settings()));

        // A new hydration owns the state: nothing of the old save lands there.
        ProjectContextEditorFixture rehydrated;
        rehydrated.service.gate.emplace();
        auto oldSave =
            startEditorSave(rehydrated.editor->submit(rehydrated.harness.c().beginOperation(), settings(22)));
        // Unlike a raised revision, a new session generation bars the old save from every write,
        // even from taking its own flag down. The flag therefore stays set here.
        rehydrated.harness.c().beginSessionGeneration();
        rehydrated.service.gate->complete(true);
        QVERIFY(waitFor([&] { return oldSave->done; }));
        QCOMPARE(*oldSave->value, WorkbenchCommandResult<>::stale());
        QVERIFY(rehydrated.state().contextSaving);

        ProjectContextEditorFixture disposed;
        // The operation is begun while the controller still lives. Disposal then gives cancelled,
        // which is a different outcome from the stale of an overtaken save.
        const WorkbenchOperation operation = disposed.harness.c().beginOperation();
        disposed.harness.c().markDisposed();
        QCOMPARE(await(disposed.editor->submit(operation, settings(22))), WorkbenchCommandResult<>::cancelled());
    }

    void modelOptionsNormaliseTheStateLocally() {
        ProjectContextEditorFixture f(std::nullopt, std::nullopt);
        // The defaults match settings() value for value, so a state without settings has to end up
        // with exactly those, and without a request to the service.
        const Json catalogue = Json::parse(R"({
            "defaults": {"textModelId": 11, "imageModelId": 21, "videoModelId": 31, "videoRatio": "9:16",
                         "videoResolution": "720p", "videoDuration": 5, "styleId": 4},
            "textModels": [{"modelId": 11, "name": "t", "points": {}}],
            "imageModels": [{"modelId": 21, "name": "i", "points": {}, "aspectRatios": [], "qualities": []}],
            "videoModels": [{"modelId": 31, "name": "v", "points": {}, "aspectRatios": ["9:16"],
                             "qualities": ["720p"], "durations": [5], "defaultDuration": 5}]})");
        const WorkbenchModelOptions options = readWorkbenchModelOptions(catalogue);
        QVERIFY(shouldApplyModelOptions(f.state(), std::nullopt, options));
        QCOMPARE(applyModelOptions(f.harness.c(), options), WorkbenchCommandResult<>::applied());
        QCOMPARE(f.state().projectContext, std::optional(settings()));
        QVERIFY(f.service.calls.isEmpty());
        // The state has settings now and the catalogue is the same as before, so there is nothing
        // to apply. Either missing settings or a changed catalogue is enough to ask for it.
        QVERIFY(!shouldApplyModelOptions(f.state(), options, options));
        WorkbenchModelOptions changed = options;
        // A difference in the default style alone already makes it another catalogue, although
        // every model in it is the same.
        changed.defaults.styleId.reset();
        QVERIFY(shouldApplyModelOptions(f.state(), options, changed));
        f.harness.c().markDisposed();
        QCOMPARE(applyModelOptions(f.harness.c(), options), WorkbenchCommandResult<>::cancelled());
    }
};

MZ_TEST(ProjectContextEditorTest)
#include "ProjectContextEditorTest.moc"
