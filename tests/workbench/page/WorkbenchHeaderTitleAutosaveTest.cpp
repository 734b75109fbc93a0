// Typing in the focused title while the real title autosave saves what was typed before: its answer (the saved,
// trimmed title published at once) never replaces the text being typed, in either form. Once the user leaves the
// field, the next title from elsewhere shows.
#include "../core/StepPortFakes.h"
#include "WorkbenchHeaderViewSupport.h"
#include "core/async/ManualClock.h"
#include "core/async/ManualUiDispatcher.h"
#include "features/workbench/core/controller/WorkbenchDraftAutosave.h"
#include "features/workbench/core/controller/WorkbenchDraftEditor.h"
#include "features/workbench/core/controller/WorkbenchDraftRegistry.h"
#include "features/workbench/core/controller/WorkbenchPendingEdits.h"
#include "features/workbench/core/controller/WorkbenchTitleAutosave.h"
#include "features/workbench/core/project/WorkbenchCommandQueue.h"
#include "features/workbench/core/project/WorkbenchProjectCommands.h"

#include <QHash>

using namespace mz;
using namespace mz::test;

namespace {

// The page's title path as the workbench page composes it: field edits go to the draft autosave, whose 2 s timer
// flushes the pending title through the title autosave into the controller and the project's command lane.
struct TitlePath {
    WorkbenchHeaderTestPage& page;
    ManualClock clock;
    ManualUiDispatcher dispatcher;
    std::shared_ptr<CountingRepository> repository = std::make_shared<CountingRepository>();
    std::shared_ptr<WorkbenchCommandQueue> queue =
        std::make_shared<WorkbenchCommandQueue>([](qint64, std::exception_ptr) -> QCoro::Task<> { co_return; });
    QHash<WorkbenchRuntimeScope, std::shared_ptr<WorkbenchDraftRegistry>> registries;
    std::shared_ptr<WorkbenchDraftEditor> editor;
    std::shared_ptr<WorkbenchTitleAutosave> autosave;
    std::shared_ptr<WorkbenchPendingEdits> pending;
    std::unique_ptr<WorkbenchDraftAutosave> drafts;
    QStringList errors;

    explicit TitlePath(WorkbenchHeaderTestPage& page) : page(page) {
        WorkbenchController* controller = page.controller();
        WorkbenchProjectCommandsServices commandServices;
        commandServices.repository = repository;
        commandServices.commandQueue = [this] { return queue; };
        auto commands = std::make_shared<WorkbenchProjectCommands>(controller, commandServices);
        WorkbenchTitleAutosave::Services services;
        services.commands = commands;
        services.repository = repository;
        services.commandQueue = [this] { return queue; };
        services.syncActiveSession = [](qint64, QString) -> QCoro::Task<> { co_return; };
        autosave = std::make_shared<WorkbenchTitleAutosave>(controller, services);
        WorkbenchDraftEditor::Sources sources;
        sources.projection = [controller] { return controller->currentProjection(); };
        sources.registryOf = [this](const WorkbenchRuntimeScope& scope) {
            auto& registry = registries[scope];
            if (!registry)
                registry = std::make_shared<WorkbenchDraftRegistry>(dispatcher);
            return registry;
        };
        sources.state = [controller] { return controller->state(); };
        editor = std::make_shared<WorkbenchDraftEditor>(sources);
        const WorkbenchTitleEditSaver saver{autosave, editor, [this](const QString& text) { errors << text; }};
        pending = std::make_shared<WorkbenchPendingEdits>([saver](QString title) { return saver.saveTitleEdit(title); },
                                                          [](QString) -> QCoro::Task<bool> { co_return true; });
        auto setDraft = [editor = editor](WorkbenchDraftKind kind, const QString& text) {
            editor->setProjectDraft(kind, text);
        };
        drafts = std::make_unique<WorkbenchDraftAutosave>(setDraft, pending, clock);
        page.onEditTitle = [this](const QString& text) { drafts->onTitleEdited(text); };
    }
    ~TitlePath() {
        page.onEditTitle = nullptr;
        drafts->dispose();
        queue->close(QStringLiteral("test over"));
    }

    // The user pauses: the title autosave runs and its rename reaches the service.
    bool pauseUntilSaved(int renames) {
        clock.advance(std::chrono::milliseconds(2000));
        return waitFor([&] { return repository->renames.size() == renames && !pending->isFlushing(); });
    }
};

QString fieldText(WorkbenchShellHarness& h) {
    QQuickItem* input = h.find("workbench-project-title-input");
    return input ? input->property("text").toString() : QString();
}

} // namespace

class WorkbenchHeaderTitleAutosaveTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WarningCatcher> m_warnings;

private slots:
    void init() { m_warnings = std::make_unique<WarningCatcher>(); }
    void cleanup() {
        const QStringList warnings = m_warnings->take();
        m_warnings.reset();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    void anAutosaveAnswerNeverOverwritesTheFocusedTitle_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 599;
        QTest::newRow("desktop") << 1000;
    }
    void anAutosaveAnswerNeverOverwritesTheFocusedTitle() {
        QFETCH(int, width);
        const bool desktop = width >= 600;
        WorkbenchHeaderTestPage page;
        TitlePath path(page);
        WorkbenchShellHarness h(page, {width, 640});
        h.click(desktop ? "workbench-project-title" : "workbench-project-title-input");
        QQuickItem* input = h.find("workbench-project-title-input");
        QVERIFY(input);
        QTRY_VERIFY(input->property("hasFocus").toBool());
        // Replace the title by hand: select all, then type.
        QTest::keyClick(&h.window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&h.window(), Qt::Key_Delete);
        h.type(QStringLiteral("夜航 "));
        QCOMPARE(fieldText(h), QStringLiteral("夜航 "));

        // The save publishes the trimmed title at once and renames the project; the field keeps the space.
        QVERIFY(path.pauseUntilSaved(1));
        QCOMPARE(path.repository->renames.last().second, QStringLiteral("夜航"));
        QCOMPARE(page.controller()->projectionStore()->header().title, QStringLiteral("夜航"));
        QCOMPARE(fieldText(h), QStringLiteral("夜航 "));

        // Typing on while the next save goes round.
        h.type(QStringLiteral("归来 "));
        QCOMPARE(fieldText(h), QStringLiteral("夜航 归来 "));
        QVERIFY(path.pauseUntilSaved(2));
        QCOMPARE(page.controller()->projectionStore()->header().title, QStringLiteral("夜航 归来"));
        QCOMPARE(fieldText(h), QStringLiteral("夜航 归来 "));
        QVERIFY(path.errors.isEmpty());

        // Away from the field, a title from elsewhere shows.
        if (desktop) {
            QTest::keyClick(&h.window(), Qt::Key_Return);
            h.settle();
            QVERIFY(h.shown("workbench-project-title"));
        } else {
            QQuickItem* editor = WorkbenchShellHarness::findIn(input, "app-text-input-editor");
            QVERIFY(editor);
            editor->setFocus(false);
            h.find("workbench-back-home")->forceActiveFocus();
            QTRY_VERIFY(!input->property("hasFocus").toBool());
        }
        page.publish(page.state().copyWith({.projectTitle = QStringLiteral("别处改的标题")}));
        h.settle();
        if (desktop) {
            QCOMPARE(h.find("workbench-project-title")->property("semanticLabel").toString(),
                     QStringLiteral("别处改的标题"));
            h.click("workbench-project-title");
        }
        QCOMPARE(fieldText(h), QStringLiteral("别处改的标题"));
    }
};

MZ_TEST(WorkbenchHeaderTitleAutosaveTest)
#include "WorkbenchHeaderTitleAutosaveTest.moc"
