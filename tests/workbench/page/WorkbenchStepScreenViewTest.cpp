// The composed workbench page offscreen over a page model with a fake projects repository: the desktop shell with
// the script screen on step 1 over the page's own fields, and on step 2 the copy history whose taps and "复刻"
// reach the controller's copy commands, beside the result board's kind sections at 1024.
#include "core/network/ApiClient.h"
#include "core/network/HttpClient.h"
#include "core/network/NetworkProviders.h"
#include "support/TestSupport.h"

#include "workbench/core/SessionScopeFixture.h"

#include "features/workbench/core/api/WorkbenchRouteScope.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/project/ModelOptionLoader.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/page/WorkbenchPageMembers.h"
#include "features/workbench/page/body/WorkbenchStepHost.h"
#include "features/workbench/script/ui/ScriptStepViewModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>

using namespace mz;
using mz::test::SessionScopeFixture;

namespace {

// The copy commands as the history reaches them.
class RecordingCopies final : public WorkbenchScriptRegenerationMember {
public:
    // Each command appends its name, a colon and its argument, so a tap that selects copy 32
    // leaves "select:32". The tests compare these strings literally, so a change of format must be
    // made there too.
    QStringList calls;
    // QCoro tasks start running at the call and nothing is awaited here, so the entry is in the
    // list before the caller gets the task back. The price confirmation stays unnamed because it
    // is not recorded.
    QCoro::Task<WorkbenchCommandResult<>> regenerate(QString prompt, WorkbenchPriceConfirmation) override {
        calls << QStringLiteral("regenerate:") + prompt;
        co_return WorkbenchCommandResult<>::applied();
    }
    // Reports success without touching the controller's state: the current copy stays the one the
    // test published, even after the history has asked for another.
    QCoro::Task<WorkbenchCommandResult<>> selectScriptCopy(qint64 id) override {
        calls << QStringLiteral("select:%1").arg(id);
        co_return WorkbenchCommandResult<>::applied();
    }
    QCoro::Task<WorkbenchCommandResult<>> replicateScriptCopy(qint64 id) override {
        calls << QStringLiteral("replicate:%1").arg(id);
        co_return WorkbenchCommandResult<>::applied();
    }
    void stop() override {}
};

// The shipped members, with the copy commands recorded.
class RecordingFactory final : public WorkbenchStepMemberFactory {
public:
    // The factory and ComposedPage share one recorder, so what the controller's member is told can
    // be read from the page fixture.
    explicit RecordingFactory(std::shared_ptr<RecordingCopies> copies) : m_copies(std::move(copies)) {}
    std::shared_ptr<WorkbenchQuoteRunner> makeQuoteRunner(WorkbenchController& c, Scope& s) override {
        return m_shipped.makeQuoteRunner(c, s);
    }
    std::shared_ptr<WorkbenchScriptStepMember> makeScriptStep(WorkbenchController& c, Scope& s) override {
        return m_shipped.makeScriptStep(c, s);
    }
    // The one member that does not come from m_shipped. Controller and scope are ignored and every
    // call gets the same recorder, so the calls of one ComposedPage end up in a single list.
    std::shared_ptr<WorkbenchScriptRegenerationMember> makeRegeneration(WorkbenchController&, Scope&) override {
        return m_copies;
    }
    std::shared_ptr<WorkbenchScriptFileMember> makeScriptFile(WorkbenchController& c, Scope& s) override {
        return m_shipped.makeScriptFile(c, s);
    }
    std::shared_ptr<WorkbenchExportMember> makeExport(WorkbenchController& c, Scope& s) override {
        return m_shipped.makeExport(c, s);
    }
    std::shared_ptr<WorkbenchStoryboardMember> makeStoryboard(WorkbenchController& c, Scope& s) override {
        return m_shipped.makeStoryboard(c, s);
    }
    std::shared_ptr<WorkbenchPreviewCommandsMember> makePreviewCommands(WorkbenchController& c, Scope& s) override {
        return m_shipped.makePreviewCommands(c, s);
    }
    std::shared_ptr<WorkbenchStoryboardProjectionMember> makeStoryboardProjection(WorkbenchController& c,
                                                                                  Scope& s) override {
        return m_shipped.makeStoryboardProjection(c, s);
    }
    std::shared_ptr<WorkbenchAssetWorkspaceMember> makeAssetWorkspace(WorkbenchController& c, Scope& s) override {
        return m_shipped.makeAssetWorkspace(c, s);
    }
    std::shared_ptr<WorkbenchStyleMember> makeStyle(WorkbenchController& c, Scope& s) override {
        return m_shipped.makeStyle(c, s);
    }
    std::shared_ptr<WorkbenchStepPorts> makeStepPorts(WorkbenchController& c, Scope& s) override {
        return m_shipped.makeStepPorts(c, s);
    }

private:
    // Builds the real members for the forwarding methods above. A method added to the factory
    // interface needs its own forward here.
    PageStepMemberFactory m_shipped;
    std::shared_ptr<RecordingCopies> m_copies;
};

// The overrides have to exist before the session scope does, because the fixture takes them in its
// constructor.
std::vector<Override> workbenchStepScreenViewPageOverrides(const std::shared_ptr<RecordingCopies>& copies) {
    std::vector<Override> overrides;
    // A default constructed AsyncValue carries no options, so these tests run without any model
    // list to choose from.
    overrides.push_back(workbenchModelOptionsProvider.overrideWithValue(AsyncValue<WorkbenchModelOptions>()));
    // The pointer is converted to the interface type first, so the provider is given a factory of
    // the base type and not a RecordingFactory.
    overrides.push_back(workbenchStepMemberFactoryProvider.overrideWithValue(
        std::shared_ptr<WorkbenchStepMemberFactory>(std::make_shared<RecordingFactory>(copies))));
    return overrides;
}

// Depth first over the visual children, returning the first match. It walks childItems() and not
// the QObject tree because delegates of a list are tied to their view by the visual parent. A null
// root gives null, so lookups can be chained without a check.
QQuickItem* findIn(QQuickItem* root, const QString& name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (auto* found = findIn(child, name))
            return found;
    return nullptr;
}

// isVisible() is also false when an ancestor is hidden. Position is not looked at: an item
// scrolled out of its view still counts as shown, as long as it exists and has a size.
bool isShown(QQuickItem* item) {
    return item && item->isVisible() && item->width() > 0 && item->height() > 0;
}

// The current flag is separate from the state's currentScriptCopyId; callers set both so that they
// name the same copy.
WorkbenchV2ScriptCopySummary copy(qint64 id, int number, bool current) {
    WorkbenchV2ScriptCopySummary summary;
    summary.scriptCopyId = id;
    summary.scriptCopyName = QStringLiteral("副本 %1").arg(number);
    summary.copyNo = number;
    summary.scriptVersion = 1;
    summary.current = current;
    // One minute per copy number: copy 1 gets 1'700'000'060 and copy 2 gets 1'700'000'120, so a
    // higher number is also the later one.
    summary.createdAt = 1'700'000'000 + number * 60;
    return summary;
}

// Fills only what the cards are looked up and sorted into sections by, and leaves the other fields
// at their defaults.
WorkbenchV2Asset asset(const QString& id, WorkbenchAssetKind kind, const QString& name) {
    WorkbenchV2Asset made;
    made.id = id;
    made.kind = kind;
    made.name = name;
    return made;
}

// Project 5 opened and hydrated, shown by the page's QML in a window of that width, 800 high.
struct ComposedPage {
    // Members are initialised in the order they are declared, and the fixture below is built from
    // this pointer, so it has to stay first.
    std::shared_ptr<RecordingCopies> copies = std::make_shared<RecordingCopies>();
    SessionScopeFixture f{workbenchStepScreenViewPageOverrides(copies)};
    std::unique_ptr<WorkbenchPage> page;
    QQuickWindow window;
    QQmlEngine engine;
    std::unique_ptr<QQuickItem> root;

    // The order matters: the route scope is published and the project added before the page that
    // opens project 5 is built, and the page exists before the QML that is handed it.
    explicit ComposedPage(int width = 1280) {
        f.scope->read(workbenchRouteScopeHolderProvider)->publish(true);
        f.repository->add(5, QStringLiteral("雨夜"));
        page = std::make_unique<WorkbenchPage>(*f.scope, 5, workbenchPageServices(*f.scope));
        window.resize(width, 800);
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Mozhou/Workbench/WorkbenchPage.qml")));
        // A QML file that does not compile ends the whole run here with its message, since no test
        // below could work without the screen.
        if (component.isError())
            qFatal("%s", qPrintable(component.errorString()));
        // Initial properties are set before the component is completed, so the first evaluation of
        // the bindings already sees the page.
        QObject* made =
            component.createWithInitialProperties({{QStringLiteral("page"), QVariant::fromValue(page.get())}});
        if (!made)
            qWarning() << component.errorString();
        root.reset(qobject_cast<QQuickItem*>(made));
        // This sets the visual parent only, which is what makes the item render in the window;
        // ownership stays with the unique_ptr. The item does not follow the window's size by
        // itself, hence the explicit setSize.
        root->setParentItem(window.contentItem());
        root->setSize(QSizeF(width, 800));
        window.show();
    }
    // Tears down from the outside in: the items first, while the page and engine they bind to are
    // alive, then the page, while its scope is alive, and the scope last.
    ~ComposedPage() {
        root.reset();
        page.reset();
        // As the app's end does: what is still out (the export's resume read) is aborted and its waiters resume.
        f.scope->read(apiClientProvider)->http()->close(true);
        // Delivers what the abort has posted while the scope still exists; after dispose() the
        // resumed code would run against a scope that is gone.
        QCoreApplication::sendPostedEvents();
        f.scope->dispose();
    }
    QQuickItem* item(const QString& name) { return findIn(root.get(), name); }
    // Gives null both when the screen of that step is not loaded and when its "host" is of another
    // type, so a QVERIFY on the result covers both.
    WorkbenchStepHost* host(int step) {
        QQuickItem* screen = item(QStringLiteral("workbench-step-screen-%1").arg(step));
        return screen ? qobject_cast<WorkbenchStepHost*>(screen->property("host").value<QObject*>()) : nullptr;
    }
    // Sends a real mouse click to the window, so it lands on whatever is topmost at that point. An
    // item of 200 by 40 at (100, 60) is clicked at (200, 80); the centre must lie inside the
    // window.
    void click(QQuickItem* target) {
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    }
};

} // namespace

class WorkbenchStepScreenViewTest : public QObject {
    Q_OBJECT

private slots:
    // Runtime QML errors are printed as warnings that carry the file name followed by a colon. Qt
    // drops the pattern after each test function, so it is set again in init().
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("\\.qml:"))); }

    // Step 1 is the script screen inside the desktop shell, editing the page's own two fields; the placeholder of
    // the script step is gone.
    void theScriptStepIsTheScriptScreenOverThePageFields() {
        ComposedPage p;
        p.f.repository->open(5);
        QVERIFY(mz::test::waitFor([&] { return isShown(p.item(QStringLiteral("workbench-script-step"))); }));
        QVERIFY(isShown(p.item(QStringLiteral("workbench-shell"))));
        QVERIFY(!p.item(QStringLiteral("workbench-step-placeholder-1")));
        WorkbenchStepHost* host = p.host(1);
        QVERIFY(host);
        // These compare pointers: the script model must hold the very same field objects as the
        // page, not fields with equal text. That is why the edit on the page's field further down
        // can reach the model.
        QCOMPARE(host->scriptModel()->ideaField(), p.page->ideaField());
        QCOMPARE(host->scriptModel()->scriptField(), p.page->scriptField());
        // Nothing to write from yet: generating waits for an idea, uploading does not.
        QVERIFY(!host->scriptModel()->generateEnabled());
        QVERIFY(host->scriptModel()->uploadEnabled());

        // Typing reaches the bundle again: the host rebuilds on the idea draft.
        const int builds = host->builds();
        // The build count was read before this edit, so the wait below cannot be satisfied by a
        // build left over from opening the project.
        p.page->ideaField()->edit(QStringLiteral("雾港来信"));
        QVERIFY(mz::test::waitFor([&] { return host->builds() > builds; }));
        QCOMPARE(host->scriptModel()->bundle().view.ideaText, QStringLiteral("雾港来信"));
        QVERIFY(host->scriptModel()->generateEnabled());
    }

    // Step 2 shows the copy history of the state; a tap on another copy switches to it, "复刻" replicates.
    void theAssetsStepShowsTheCopyHistoryWiredToTheCopyCommands() {
        ComposedPage p;
        p.f.repository->open(5);
        // The test state is built on top of the loaded one, so the page must be ready before the
        // controller's state is read and replaced.
        QVERIFY(mz::test::waitFor([&] { return p.page->phase() == QLatin1String("ready"); }));
        WorkbenchController* controller = p.page->controller();
        // Only the fields set here are changed; copyWith takes the others from the state the
        // project was opened with.
        WorkbenchStateChanges changes;
        changes.currentStep = WorkbenchStep::assets;
        changes.scriptCopies = QList<WorkbenchV2ScriptCopySummary>{copy(31, 1, true), copy(32, 2, false)};
        changes.currentScriptCopyId = qint64(31);
        controller->publish(controller->state().copyWith(changes));
        QVERIFY(mz::test::waitFor([&] { return p.page->currentStep() == 2; }));
        QQuickItem* second = nullptr;
        // The card is looked up anew in each round, so after the wait the pointer is the one found
        // in the last, successful round and not an item from an earlier layout.
        QVERIFY(mz::test::waitFor([&] {
            second = p.item(QStringLiteral("workbench-script-copy-card-32"));
            return isShown(second) && isShown(p.item(QStringLiteral("workbench-script-copy-card-31")));
        }));
        QVERIFY(p.item(QStringLiteral("workbench-assets-left-composer")));
        p.click(second);
        // Compares the entire list, so a second select or a stray replicate from the same tap
        // would fail here.
        QVERIFY(mz::test::waitFor([&] { return p.copies->calls == QStringList{QStringLiteral("select:32")}; }));
        // The button belongs to card 31 while the tap before went to card 32, so the recorded id
        // shows that each button acts on its own card and not on the last one tapped.
        QQuickItem* replicate = p.item(QStringLiteral("workbench-script-copy-replicate-31"));
        QVERIFY(isShown(replicate));
        p.click(replicate);
        QVERIFY(mz::test::waitFor([&] { return p.copies->calls.contains(QStringLiteral("replicate:31")); }));
    }

    // At 1024 the wide step 2 puts the result board beside the composer: its three kind sections, in the order
    // characters, scenes, props, each show the state's cards of their own kind.
    void theWideAssetsStepShowsTheThreeKindSectionsWithTheirCards() {
        ComposedPage p(1024);
        p.f.repository->open(5);
        QVERIFY(mz::test::waitFor([&] { return p.page->phase() == QLatin1String("ready"); }));
        WorkbenchController* controller = p.page->controller();
        WorkbenchStateChanges changes;
        changes.currentStep = WorkbenchStep::assets;
        changes.scriptCopies = QList<WorkbenchV2ScriptCopySummary>{copy(31, 1, true)};
        changes.currentScriptCopyId = qint64(31);
        // Cards are found by id alone, so ids must differ between the kinds too. Asset 31 does not
        // clash with script copy 31 because their object names have different prefixes.
        changes.characters =
            QList<WorkbenchV2Asset>{asset(QStringLiteral("11"), WorkbenchAssetKind::character, QStringLiteral("林风")),
                                    asset(QStringLiteral("12"), WorkbenchAssetKind::character, QStringLiteral("沈月"))};
        changes.scenes =
            QList<WorkbenchV2Asset>{asset(QStringLiteral("21"), WorkbenchAssetKind::scene, QStringLiteral("古镇"))};
        changes.props =
            QList<WorkbenchV2Asset>{asset(QStringLiteral("31"), WorkbenchAssetKind::prop, QStringLiteral("铜镜")),
                                    asset(QStringLiteral("32"), WorkbenchAssetKind::prop, QStringLiteral("纸伞")),
                                    asset(QStringLiteral("33"), WorkbenchAssetKind::prop, QStringLiteral("木匣"))};
        controller->publish(controller->state().copyWith(changes));
        QVERIFY(mz::test::waitFor([&] { return p.page->currentStep() == 2; }));
        // This list, the card ids and the titles below run in parallel: the same index stands for
        // the same kind in all three.
        const QStringList sections{QStringLiteral("workbench-assets-section-characters"),
                                   QStringLiteral("workbench-assets-section-scenes"),
                                   QStringLiteral("workbench-assets-section-props")};
        const QList<QStringList> cards{{QStringLiteral("11"), QStringLiteral("12")},
                                       {QStringLiteral("21")},
                                       {QStringLiteral("31"), QStringLiteral("32"), QStringLiteral("33")}};
        // The board is one virtualised list: a kind's cards follow its section's header and come before the next
        // section's. The board is taller than the window here, so it is scrolled to reach the props.
        const auto top = [](QQuickItem* item) { return item->mapToScene({0, 0}).y(); };
        const QStringList titles{QStringLiteral("人物列表"), QStringLiteral("场景列表"), QStringLiteral("道具列表")};
        for (int index = 0; index < sections.size(); ++index) {
            QQuickItem* section = nullptr;
            // Waits for the header together with all cards of its kind. The virtualised list makes
            // and drops items as it scrolls, so each round looks them up again by name.
            QVERIFY(mz::test::waitFor([&] {
                section = p.item(sections.at(index));
                if (!isShown(section))
                    return false;
                for (const QString& id : cards.at(index))
                    if (!isShown(p.item(QStringLiteral("workbench-asset-card-") + id)))
                        return false;
                return true;
            }));
            QCOMPARE(section->property("title").toString(), titles.at(index));
            for (const QString& id : cards.at(index)) {
                QQuickItem* card = p.item(QStringLiteral("workbench-asset-card-") + id);
                QVERIFY(top(card) > top(section));
                // The next header exists only when the list has already made it, so the upper
                // bound is checked only then. For the last section the index test stops before
                // sections.at(3) is reached.
                if (index + 1 < sections.size() && p.item(sections.at(index + 1)))
                    QVERIFY(top(card) < top(p.item(sections.at(index + 1))));
            }
            // Taken in the first pass only, before any scrolling, so the picture shows the board
            // from its top.
            if (index == 0)
                QVERIFY(
                    p.window.grabWindow().save(mz::test::outputDir() + QStringLiteral("/assets-wide-1024-view.png")));
            // The header's distance from the top of the view plus the current contentY is its
            // place in the content. With the header at 500, the view at 100 and contentY 0 the
            // result is 400; if the next header then stands at 350, it becomes 250 + 400 = 650.
            if (QQuickItem* scroll = p.item(QStringLiteral("workbench-assets-board-scroll")))
                scroll->setProperty("contentY", top(section) - top(scroll) + scroll->property("contentY").toReal());
        }
        QVERIFY(!p.item(QStringLiteral("workbench-assets-mobile-page")));
        QVERIFY(!p.item(QStringLiteral("workbench-step-placeholder-2")));
        // The last pass has scrolled to the props section, so the card of asset 31 is still among
        // the items the list keeps.
        QQuickItem* card = p.item(QStringLiteral("workbench-asset-card-31"));
        QCOMPARE(card->size(), QSizeF(224, 233));
        // The board sits right of the composer column, whose key stays.
        QQuickItem* composer = p.item(QStringLiteral("workbench-assets-left-composer"));
        QQuickItem* board = p.item(QStringLiteral("workbench-assets-result-board"));
        QVERIFY(isShown(composer) && isShown(board));
        // The composer's right edge is its width mapped to the scene. The board may touch that
        // edge but not overlap it.
        QVERIFY(board->mapToScene({0, 0}).x() >= composer->mapToScene({composer->width(), 0}).x());
    }
};

MZ_TEST(WorkbenchStepScreenViewTest)
#include "WorkbenchStepScreenViewTest.moc"
