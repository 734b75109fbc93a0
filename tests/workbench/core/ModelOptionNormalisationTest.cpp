// When the page normalises the shown project's settings: after a build without settings, and when a catalogue
// arrives that the state has no settings for or that changed.
#include "features/workbench/core/project/ModelOptionNormalisation.h"
#include "WorkbenchTestController.h"
#include "core/async/ManualUiDispatcher.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/core/project/ModelOptionLoader.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace mz;
using namespace mz::test;

namespace {

// The model offers exactly one ratio, one quality and one duration, so settings normalised against
// it can only end with these values: a context asking for 99 seconds has to become 5.
WorkbenchModelOption modelOptionNormalisationVideo(qint64 id, QString ratio) {
    WorkbenchModelOption option;
    option.modelId = id;
    option.name = QStringLiteral("v");
    option.aspectRatios = {std::move(ratio)};
    option.qualities = {QStringLiteral("720p")};
    option.durations = {5};
    option.defaultDuration = 5;
    return option;
}

// The ratio goes into the defaults and into the one video model alike, so the default is an
// offered one, and two catalogues built with different ratios are unequal.
WorkbenchModelOptions modelOptionNormalisationCatalogue(QString ratio = QStringLiteral("9:16")) {
    WorkbenchModelOptions options;
    options.defaults = {11, 21, 31, ratio, QStringLiteral("720p"), 5, std::nullopt};
    WorkbenchModelOption text;
    text.modelId = 11;
    WorkbenchModelOption image;
    image.modelId = 21;
    options.textModels = {text};
    options.imageModels = {image};
    options.videoModels = {modelOptionNormalisationVideo(31, ratio)};
    return options;
}

// Turns the future of a promise into the task a loader has to return. The future is taken by
// value, so it lives in the coroutine's frame while the test holds the answer back.
QCoro::Task<WorkbenchModelOptions> modelOptionNormalisationAnswerOf(SharedFuture<WorkbenchModelOptions> answer) {
    co_return co_await answer;
}

struct ModelOptionNormalisationFixture {
    ManualUiDispatcher dispatcher;
    ControllerHarness harness;
    QList<SharedPromise<WorkbenchModelOptions>> answers;
    bool stepTakesPart = true;
    int catalogueChanges = 0;
    std::unique_ptr<Scope> scope;
    std::unique_ptr<WorkbenchModelOptionsNormalisation> normalisation;

    ModelOptionNormalisationFixture() {
        // Every load gets a promise of its own and stays open until the test completes it, so the
        // test decides when a catalogue arrives.
        WorkbenchModelOptionsLoader loader = [this](CancelToken) {
            answers.append(SharedPromise<WorkbenchModelOptions>());
            return modelOptionNormalisationAnswerOf(answers.last().future());
        };
        std::vector<Override> overrides;
        overrides.push_back(workbenchModelOptionsLoaderProvider.overrideWithValue(loader));
        overrides.push_back(sessionIdentityProvider.overrideWithValue(std::optional<SessionIdentity>()));
        scope = std::make_unique<Scope>(overrides);
        harness.c().publish(projectState());
        WorkbenchModelOptionsNormalisation::Sources sources;
        sources.controller = [this] { return &harness.c(); };
        // Read through a callback, so a test can flip the field after construction and the next
        // question sees the new value.
        sources.stepTakesPart = [this] { return stepTakesPart; };
        sources.catalogueChanged = [this] { ++catalogueChanges; };
        normalisation = std::make_unique<WorkbenchModelOptionsNormalisation>(*scope, dispatcher, sources);
    }
    // The normalisation was given a reference to the scope, so it goes before the scope is
    // disposed.
    ~ModelOptionNormalisationFixture() {
        normalisation.reset();
        scope->dispose();
    }
    // Answers the newest load and waits until the provider shows data. A load must have started
    // before, since last() needs a list that is not empty.
    void arrive(const WorkbenchModelOptions& options) {
        answers.last().complete(options);
        QVERIFY(waitFor([&] { return scope->read(workbenchModelOptionsProvider).hasData(); }));
    }
    std::optional<WorkbenchProjectContext> context() { return harness.c().state().projectContext; }
};

} // namespace

class ModelOptionNormalisationTest : public QObject {
    Q_OBJECT

private slots:
    // A new catalogue normalises the settings and is told (the page builds the step's controls again); the same one
    // again does neither.
    void aCatalogueArrivingNormalisesAndAnUnchangedOneDoesNot() {
        ModelOptionNormalisationFixture f;
        f.arrive(modelOptionNormalisationCatalogue());
        QVERIFY(f.context());
        QCOMPARE(f.context()->videoRatio, QStringLiteral("9:16"));
        QCOMPARE(f.catalogueChanges, 1);

        // Settings the user changed stay while the same catalogue comes again.
        WorkbenchState state = f.harness.c().state();
        // The only offered duration is 5, so 99 would be replaced by any further normalisation.
        // That it stays proves that none ran.
        state.projectContext->videoDuration = 99;
        f.harness.c().publish(state);
        f.scope->invalidate(workbenchModelOptionsProvider);
        f.arrive(modelOptionNormalisationCatalogue());
        QCOMPARE(f.context()->videoDuration, 99);
        QCOMPARE(f.catalogueChanges, 1);

        // The other ratio makes the catalogue unequal to the last one, so now the 99 is replaced
        // by 5 as well and the change is told a second time.
        f.scope->invalidate(workbenchModelOptionsProvider);
        f.arrive(modelOptionNormalisationCatalogue(QStringLiteral("16:9")));
        QCOMPARE(f.context()->videoRatio, QStringLiteral("16:9"));
        QCOMPARE(f.context()->videoDuration, 5);
        QCOMPARE(f.catalogueChanges, 2);
    }

    void aBuildWithoutSettingsNormalisesAfterTheBuild() {
        ModelOptionNormalisationFixture f;
        f.stepTakesPart = false;
        f.arrive(modelOptionNormalisationCatalogue());
        QVERIFY(!f.context());

        // This build falls in the time when the step takes no part, so it must post nothing. The
        // flag is raised only afterwards, and the count of zero belongs to this call.
        f.normalisation->onBuild();
        f.stepTakesPart = true;
        QCOMPARE(f.dispatcher.pendingPosts(), 0);
        f.normalisation->onBuild();
        // The build itself leaves the state alone: the settings appear only when the dispatcher
        // runs the posted work.
        QVERIFY(!f.context());
        f.dispatcher.runPosted();
        QVERIFY(f.context());

        // Now that the state has settings, a further build has nothing to post.
        f.normalisation->onBuild();
        QCOMPARE(f.dispatcher.pendingPosts(), 0);
    }
};

MZ_TEST(ModelOptionNormalisationTest)
#include "ModelOptionNormalisationTest.moc"
