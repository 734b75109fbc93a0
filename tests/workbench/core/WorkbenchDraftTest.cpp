// Drafts: the registry's rules, the page's draft edits and local drafts, the debounced autosave and the
// single-flight flush, and the unsaved texts of a saved project that outlive a restart.
#include "WorkbenchTestValues.h"
#include "core/async/ManualClock.h"
#include "core/async/ManualUiDispatcher.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/StorageKeys.h"
#include "features/workbench/core/controller/WorkbenchDraftAutosave.h"
#include "features/workbench/core/controller/WorkbenchDraftEditor.h"
#include "features/workbench/core/controller/WorkbenchDraftRegistry.h"
#include "features/workbench/core/controller/WorkbenchDurableDraftSaves.h"
#include "features/workbench/core/controller/WorkbenchPendingEdits.h"
#include "support/TestSupport.h"

#include <nlohmann/json.hpp>

#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

using namespace mz;
using namespace mz::test;

namespace {

// Turns a shared future into the QCoro task that a save function must return. The future is taken
// by value so that it lives in the coroutine's own frame while the task waits.
QCoro::Task<bool> workbenchDraftAnswerOf(SharedFuture<bool> answer) {
    co_return co_await answer;
}
// Gives a task that is finished as soon as it is created, because QCoro tasks start running at
// once and this one never suspends.
QCoro::Task<bool> answerNow(bool answer) {
    co_return answer;
}
QCoro::Task<WorkbenchCommandResult<bool>> resultNow(WorkbenchCommandResult<bool> result) {
    co_return result;
}
// Overload for shared futures, next to the test helper that runs a task to its end. This is why
// the tests write test::await(await(future)): the inner call makes a task of the future and the
// outer one waits for it.
QCoro::Task<bool> await(SharedFuture<bool> future) {
    co_return co_await future;
}

// A save whose answers the test gives, one per call.
struct ScriptedSave {
    // Each scripted save has its own dispatcher, so answering the title resumes only what waits
    // for the title.
    ManualUiDispatcher dispatcher;
    QStringList calls;
    QList<SharedPromise<bool>> answers;

    // The returned function holds a pointer to this object, so the object must stay in place and
    // outlive the pending edits it is given to. Each call records the text and adds an unanswered
    // promise, so calls and answers have matching positions.
    WorkbenchPendingEdits::SaveFunction function() {
        return [this](QString text) {
            calls << text;
            answers.append(SharedPromise<bool>(dispatcher));
            return workbenchDraftAnswerOf(answers.last().future());
        };
    }
    // Answers the last call; its waiter resumes before this returns.
    void answer(bool saved) {
        // A save must have been called before, since the list of answers may not be empty here.
        // Completing the promise only posts the waiter, and running the dispatcher is what resumes
        // it.
        answers.last().complete(saved);
        dispatcher.runPosted();
    }
};

// A state without a project id becomes project 0, the draft. The session generation is passed in
// because the state does not hold it.
WorkbenchProjectionPtr projectionOf(const WorkbenchState& state, int sessionGeneration) {
    auto projection = std::make_shared<WorkbenchProjection>();
    projection->projectId = state.projectId.value_or(0);
    projection->state = state;
    projection->sessionGeneration = sessionGeneration;
    return projection;
}

// One page: a state, the registries of its scopes, the editor over them.
struct Page {
    // The editor's sources capture this page, so a Page must not be copied or moved once it is
    // built. Its state is open to the tests, which change it directly to imitate a publish.
    ManualUiDispatcher dispatcher;
    WorkbenchState state;
    int sessionGeneration = 1;
    QHash<WorkbenchRuntimeScope, std::shared_ptr<WorkbenchDraftRegistry>> registries;
    std::shared_ptr<WorkbenchDraftEditor> editor;

    explicit Page(WorkbenchState initial) : state(std::move(initial)) {
        WorkbenchDraftEditor::Sources sources;
        // A new projection is built on every call from the present state, so a change to
        // page.state is seen by the editor straight away.
        sources.projection = [this] { return projectionOf(state, sessionGeneration); };
        sources.registryOf = [this](const WorkbenchRuntimeScope& scope) {
            // The reference is needed: assigning through it puts the new registry into the hash,
            // so the next request for the same scope gets the same one with its drafts.
            auto& registry = registries[scope];
            if (!registry)
                registry = std::make_shared<WorkbenchDraftRegistry>(dispatcher);
            return registry;
        };
        sources.state = [this] { return state; };
        editor = std::make_shared<WorkbenchDraftEditor>(sources);
    }
    WorkbenchDraftRegistry& registry() { return *editor->currentRegistry(); }
    WorkbenchDraftEntry entry(WorkbenchDraftKind kind) { return registry().entry(editor->keyOf(kind)); }
};

WorkbenchDraftKey workbenchDraftTitleKey(qint64 projectId = 7) {
    return WorkbenchDraftKey::of(WorkbenchRuntimeScope::persisted(projectId, 1), WorkbenchDraftKind::projectTitle);
}

// Returns the message of the error a call throws. A call that does not throw yields a fixed text,
// which makes the comparison fail with something readable. Exceptions of other types are not
// caught here.
QString workbenchDraftErrorText(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& error) {
        return error.message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

class WorkbenchDraftTest : public QObject {
    Q_OBJECT

private slots:
    // The first seed gives baseline and current "a", and the edit moves current to "b" at revision
    // 1. Seeding "c" must not overwrite either value, or typed text would be lost when a page is
    // set up again. It is announced all the same, which makes three announcements.
    void seedingAnAlreadySeededKeyKeepsItsEntryAndStillAnnounces() {
        ManualUiDispatcher dispatcher;
        WorkbenchDraftRegistry registry(dispatcher);
        QList<WorkbenchDraftKey> announced;
        ListenerHandle listening = registry.onChanged([&](const WorkbenchDraftKey& key) { announced << key; });
        registry.seed(workbenchDraftTitleKey(), {QStringLiteral("a"), {}});
        registry.replaceValue(workbenchDraftTitleKey(), {QStringLiteral("b"), {}});
        registry.seed(workbenchDraftTitleKey(), {QStringLiteral("c"), {}});
        QCOMPARE(registry.entry(workbenchDraftTitleKey()).baseline.text, QStringLiteral("a"));
        QCOMPARE(registry.entry(workbenchDraftTitleKey()).current.text, QStringLiteral("b"));
        QCOMPARE(registry.entry(workbenchDraftTitleKey()).revision, 1);
        QCOMPARE(announced.size(), 3);
    }

    // update() reports a text that is now saved and moves only the baseline here. When "typed" is
    // saved the baseline meets the current text, so nothing is unsaved and the revision stays at
    // 1.
    void anUpdateMovesTheBaselineAndKeepsANewerEdit() {
        ManualUiDispatcher dispatcher;
        WorkbenchDraftRegistry registry(dispatcher);
        registry.seed(workbenchDraftTitleKey(), {QStringLiteral("old"), {}});
        registry.replaceValue(workbenchDraftTitleKey(), {QStringLiteral("typed"), {}});
        registry.update(workbenchDraftTitleKey(), {QStringLiteral("typed"), {}});
        QCOMPARE(registry.entry(workbenchDraftTitleKey()).baseline, registry.entry(workbenchDraftTitleKey()).current);
        QCOMPARE(registry.entry(workbenchDraftTitleKey()).revision, 1);
        QVERIFY(!registry.entry(workbenchDraftTitleKey()).isUnsaved());

        registry.replaceValue(workbenchDraftTitleKey(), {QStringLiteral("newer"), {}});
        // The current text is "newer" at revision 2 when the save of another text is reported.
        // Only the baseline may follow, otherwise the report would wipe out what was typed while
        // the save was running.
        registry.update(workbenchDraftTitleKey(), {QStringLiteral("saved meanwhile"), {}});
        QCOMPARE(registry.entry(workbenchDraftTitleKey()).baseline.text, QStringLiteral("saved meanwhile"));
        QCOMPARE(registry.entry(workbenchDraftTitleKey()).current.text, QStringLiteral("newer"));
        QCOMPARE(registry.entry(workbenchDraftTitleKey()).revision, 2);
    }

    // QVariantMap sorts its entries by key, so the order of insertion leaves no trace and both
    // values are equal. An additional entry in one of the maps makes them differ.
    void valuesWithTheSameMapsInAnotherKeyOrderAreTheSame() {
        QVariantMap first;
        first.insert(QStringLiteral("assetId"), 3);
        first.insert(QStringLiteral("kind"), QStringLiteral("scene"));
        QVariantMap second;
        second.insert(QStringLiteral("kind"), QStringLiteral("scene"));
        second.insert(QStringLiteral("assetId"), 3);
        QVERIFY((WorkbenchDraftValue{QStringLiteral("idea"), {first}} ==
                 WorkbenchDraftValue{QStringLiteral("idea"), {second}}));
        second.insert(QStringLiteral("imageUrl"), QStringLiteral("x"));
        QVERIFY(!(WorkbenchDraftValue{QStringLiteral("idea"), {first}} ==
                  WorkbenchDraftValue{QStringLiteral("idea"), {second}}));
    }

    void unseededAndDisposedOperationsFail() {
        ManualUiDispatcher dispatcher;
        WorkbenchDraftRegistry registry(dispatcher);
        // The title draft of the draft controller after its first hydration.
        WorkbenchProjection projection;
        // Only the session generation is set. The expected text below shows what fromProjection()
        // makes of it: a scope of kind draft, whose printed project id 2 is derived and not one
        // that was passed in.
        projection.sessionGeneration = 1;
        const WorkbenchDraftKey draftTitle =
            WorkbenchDraftKey::of(WorkbenchRuntimeScope::fromProjection(projection), WorkbenchDraftKind::projectTitle);
        // The whole message is compared, so the printed form of the key, scope included, is held
        // fixed by this test too.
        const QString expected = QStringLiteral(
            "Draft is not seeded: WorkbenchDraftKey(scope: WorkbenchRuntimeScope(projectId: 2, sessionGeneration: 1, "
            "kind: WorkbenchRuntimeScopeKind.draft), resourceId: 2, kind: WorkbenchDraftKind.projectTitle)");
        QCOMPARE(
            workbenchDraftErrorText([&] { auto h = registry.watch(draftTitle, [](const WorkbenchDraftEntry&) {}); }),
            expected);
        QCOMPARE(workbenchDraftErrorText([&] { registry.replaceValue(draftTitle, {}); }), expected);
        QCOMPARE(workbenchDraftErrorText([&] { registry.update(draftTitle, {}); }), expected);
        QCOMPARE(workbenchDraftErrorText([&] { registry.valueOf(draftTitle); }), expected);

        // The key is seeded before the registry is disposed, so the errors that follow come from
        // the disposal and not from a missing entry.
        registry.seed(draftTitle, {});
        registry.dispose();
        registry.dispose();
        const QString disposed = QStringLiteral("WorkbenchDraftRegistry is disposed");
        QCOMPARE(workbenchDraftErrorText([&] { registry.seed(draftTitle, {}); }), disposed);
        QCOMPARE(workbenchDraftErrorText([&] { registry.replaceValue(draftTitle, {}); }), disposed);
        QCOMPARE(
            workbenchDraftErrorText([&] { auto h = registry.watch(draftTitle, [](const WorkbenchDraftEntry&) {}); }),
            disposed);
        // Reading an entry does not report the disposal. The entries are gone by then, so it fails
        // as an unseeded key does.
        QCOMPARE(workbenchDraftErrorText([&] { registry.entry(draftTitle); }), expected);
    }

    // watch() posts its deliveries to the dispatcher instead of calling back directly. Three are
    // waiting when it runs: one for the watch itself and one each for "b" and "c". The entry is
    // looked up at delivery, so all three see "c".
    void aWatchHandsEntriesOnLaterAndFailsOnceTheEntryIsGone() {
        ManualUiDispatcher dispatcher;
        WorkbenchDraftRegistry registry(dispatcher);
        registry.seed(workbenchDraftTitleKey(), {QStringLiteral("a"), {}});
        QStringList seen;
        int errors = 0;
        ListenerHandle watching = registry.watch(
            workbenchDraftTitleKey(), [&](const WorkbenchDraftEntry& entry) { seen << entry.current.text; },
            [&](std::exception_ptr) { ++errors; });
        QVERIFY(seen.isEmpty());
        registry.replaceValue(workbenchDraftTitleKey(), {QStringLiteral("b"), {}});
        registry.replaceValue(workbenchDraftTitleKey(), {QStringLiteral("c"), {}});
        QVERIFY(seen.isEmpty());
        dispatcher.runPosted();
        // Every announcement arrives, each with the entry as it is when handed on.
        QCOMPARE(seen, (QStringList{QStringLiteral("c"), QStringLiteral("c"), QStringLiteral("c")}));

        // The delivery for "d" is posted while the entry exists, but the registry is disposed
        // before it runs. The lookup then fails and the error callback is called in place of the
        // entry callback.
        registry.replaceValue(workbenchDraftTitleKey(), {QStringLiteral("d"), {}});
        registry.dispose();
        dispatcher.runPosted();
        QCOMPARE(errors, 1);

        watching.remove();
        QCOMPARE(dispatcher.runPosted(), 0);
    }

    void eachRuntimeScopeHasItsOwnRegistryDisposedWithIt() {
        ManualUiDispatcher dispatcher;
        std::vector<Override> overrides;
        // The override makes the registries created in this scope post to the manual dispatcher.
        // The cast gives the pointer the interface type that the provider holds.
        overrides.push_back(uiDispatcherProvider.overrideWithValue(static_cast<UiDispatcher*>(&dispatcher)));
        Scope scope(overrides);
        const WorkbenchRuntimeScope first = WorkbenchRuntimeScope::persisted(7, 1);
        // Same project but another session generation, which makes it a different scope with a
        // registry of its own.
        const WorkbenchRuntimeScope second = WorkbenchRuntimeScope::persisted(7, 2);
        auto registry = scope.read(workbenchDraftRegistryProvider(first));
        QVERIFY(registry == scope.read(workbenchDraftRegistryProvider(first)));
        QVERIFY(registry != scope.read(workbenchDraftRegistryProvider(second)));
        registry->seed(workbenchDraftTitleKey(), {});
        // Invalidating the provider disposes the registry it had made. The local shared pointer
        // keeps the object alive, so its state can still be checked, and the next read creates a
        // new registry.
        scope.invalidate(workbenchDraftRegistryProvider(first));
        QVERIFY(registry->isDisposed());
        QVERIFY(!registry->isSeeded(workbenchDraftTitleKey()));
        QVERIFY(!scope.read(workbenchDraftRegistryProvider(first))->isDisposed());
        scope.dispose();
    }

    void theFirstEditSeedsTheDraftFromTheStateAndLeavesTheStateAlone() {
        WorkbenchState state = projectState();
        state.ideaText = QStringLiteral("idea");
        QVariantMap asset;
        asset.insert(QStringLiteral("assetId"), 4);
        state.referencedAssets = {asset};
        Page page(state);
        // No draft was seeded for the idea. The editor does it on this first edit, taking the
        // baseline from the state: its idea text together with its referenced assets. Only the
        // current text then changes.
        page.editor->setProjectDraft(WorkbenchDraftKind::scriptIdea, QStringLiteral("new idea"));
        const WorkbenchDraftEntry idea = page.entry(WorkbenchDraftKind::scriptIdea);
        QCOMPARE(idea.baseline, (WorkbenchDraftValue{QStringLiteral("idea"), {asset}}));
        QCOMPARE(idea.current, (WorkbenchDraftValue{QStringLiteral("new idea"), {asset}}));
        QCOMPARE(page.state.ideaText, QStringLiteral("idea"));

        // The text and the parts of an idea are edited separately: emptying the parts leaves "new
        // idea" in place.
        page.editor->setIdeaParts({});
        QCOMPARE(page.entry(WorkbenchDraftKind::scriptIdea).current,
                 (WorkbenchDraftValue{QStringLiteral("new idea"), {}}));

        const QString refused =
            workbenchDraftErrorText([&] { page.editor->setProjectDraft(WorkbenchDraftKind::regenerationPrompt, {}); });
        // A regeneration prompt belongs to one script copy, so an edit that names only the kind
        // cannot tell which draft is meant and is refused.
        QCOMPARE(refused, QStringLiteral("Regeneration drafts require a script copy key."));
    }

    // The state has no project id, so this is an unsaved project. Title and script text were typed
    // and come from the registry, ahead of the state's values. Everything that was not typed, such
    // as the idea and the limit of 3 episodes, comes from the state.
    void theLocalDraftOfADraftProjectTakesTheRegistrysTexts() {
        WorkbenchState state;
        state.projectTitle = QStringLiteral("state title");
        state.ideaText = QStringLiteral("state idea");
        state.episodeLimit = WorkbenchEpisodeLimit::of(3);
        state.aspectRatio = QStringLiteral("16:9");
        state.selectedStyle = SelectedStyle{QStringLiteral("s2"), QStringLiteral("水墨"), {}, {}};
        Page page(state);
        page.editor->setProjectDraft(WorkbenchDraftKind::projectTitle, QStringLiteral("typed title"));
        page.editor->setProjectDraft(WorkbenchDraftKind::scriptText, QStringLiteral("typed script"));

        const std::optional<WorkbenchLocalDraft> draft = page.editor->readWorkbenchLocalDraft();
        QVERIFY(draft);
        QCOMPARE(draft->projectTitle, QStringLiteral("typed title"));
        QCOMPARE(draft->ideaText, QStringLiteral("state idea"));
        QCOMPARE(draft->pastedScriptText, QStringLiteral("typed script"));
        QCOMPARE(draft->episodeLimit, 3);
        QCOMPARE(draft->aspectRatio, QStringLiteral("16:9"));
        QCOMPARE(draft->styleId, QStringLiteral("s2"));

        // A saved project has no local draft, even with a typed title, neither from the editor nor
        // from the state alone.
        Page saved(projectState());
        saved.editor->setProjectDraft(WorkbenchDraftKind::projectTitle, QStringLiteral("typed"));
        QVERIFY(!saved.editor->readWorkbenchLocalDraft());
        QVERIFY(!WorkbenchDraftEditor::localDraftOf(projectState()));
    }

    void restoringALocalDraftPicksTheStyleByIdOrNone() {
        WorkbenchState state;
        state.customStyles = {SelectedStyle{QStringLiteral("s1"), QStringLiteral("一"), {}, {}},
                              SelectedStyle{QStringLiteral("s2"), QStringLiteral("二"), {}, {}}};
        // The first style is selected beforehand, so the test can tell a restored choice of "s2"
        // from a selection that was simply left alone.
        state.selectedStyle = state.customStyles.first();
        WorkbenchLocalDraft draft;
        draft.projectTitle = QStringLiteral("t");
        draft.ideaText = QStringLiteral("i");
        draft.pastedScriptText = QStringLiteral("p");
        draft.episodeLimit = 4;
        draft.aspectRatio = QStringLiteral("1:1");
        draft.styleId = QStringLiteral("s2");
        WorkbenchState restored = WorkbenchDraftEditor::restoreLocalDraft(state, draft);
        QCOMPARE(restored.projectTitle, QStringLiteral("t"));
        QCOMPARE(restored.ideaText, QStringLiteral("i"));
        QCOMPARE(restored.scriptText, QStringLiteral("p"));
        QCOMPARE(restored.episodeLimit, WorkbenchEpisodeLimit::of(4));
        QCOMPARE(restored.aspectRatio, QStringLiteral("1:1"));
        QCOMPARE(restored.selectedStyle->name, QStringLiteral("二"));
        // Reading a local draft out of the restored state gives back the draft that went in, so
        // the two functions have to cover the same fields.
        QCOMPARE(WorkbenchDraftEditor::localDraftOf(restored), draft);

        // An id that matches no custom style clears the selection instead of keeping "s1", and an
        // episode limit of 0 is restored as no limit set.
        draft.styleId = QStringLiteral("gone");
        draft.episodeLimit = 0;
        restored = WorkbenchDraftEditor::restoreLocalDraft(state, draft);
        QVERIFY(!restored.selectedStyle);
        QVERIFY(!restored.episodeLimit.isSet());

        // A draft without a style takes none, also beside a custom style that has no id yet.
        state.customStyles.append(SelectedStyle{QString(), QStringLiteral("新"), {}, {}});
        draft.styleId.clear();
        QVERIFY(!WorkbenchDraftEditor::restoreLocalDraft(state, draft).selectedStyle);
    }

    // The pending title is the one to be sent, so it is trimmed, and a title with nothing left
    // becomes the default title. The draft keeps the text exactly as typed, because trimming it
    // would change the field under the user's cursor.
    void aTitleOfSpacesIsPendingAsTheDefaultTitleWhileTheDraftKeepsTheSpaces() {
        Page page(projectState());
        ManualClock clock;
        ScriptedSave title;
        ScriptedSave script;
        auto pending = std::make_shared<WorkbenchPendingEdits>(title.function(), script.function());
        WorkbenchDraftAutosave autosave(
            [&](WorkbenchDraftKind kind, const QString& text) { page.editor->setProjectDraft(kind, text); }, pending,
            clock);
        autosave.onTitleEdited(QStringLiteral("  "));
        QCOMPARE(pending->pendingTitle(), std::optional<QString>(QStringLiteral("未命名短剧")));
        QCOMPARE(page.entry(WorkbenchDraftKind::projectTitle).current.text, QStringLiteral("  "));
        autosave.onTitleEdited(QStringLiteral("  片名 "));
        QCOMPARE(pending->pendingTitle(), std::optional<QString>(QStringLiteral("片名")));
    }

    // The title waits 2000 ms after the last edit and the script 1500 ms. Every edit starts the
    // wait again, and the clock moves only when the test advances it.
    void editsAreSavedAfterTheirQuietPeriodOnly() {
        Page page(projectState());
        ManualClock clock;
        ScriptedSave title;
        ScriptedSave script;
        auto pending = std::make_shared<WorkbenchPendingEdits>(title.function(), script.function());
        WorkbenchDraftAutosave autosave(
            [&](WorkbenchDraftKind kind, const QString& text) { page.editor->setProjectDraft(kind, text); }, pending,
            clock);

        autosave.onTitleEdited(QStringLiteral("一"));
        clock.advance(std::chrono::milliseconds(1000));
        autosave.onTitleEdited(QStringLiteral("一二"));
        // This brings the clock to 2999 ms, past the 2000 ms at which the first edit would have
        // been saved. No call has been made, so the second edit at 1000 ms did restart the wait,
        // and the save falls due at 3000 ms with the newer text.
        clock.advance(std::chrono::milliseconds(1999));
        QVERIFY(title.calls.isEmpty());
        clock.advance(std::chrono::milliseconds(1));
        QCOMPARE(title.calls, QStringList{QStringLiteral("一二")});
        title.answer(true);
        QVERIFY(!pending->pendingTitle());

        autosave.onScriptEdited(QStringLiteral("场景一"));
        clock.advance(std::chrono::milliseconds(1499));
        QVERIFY(script.calls.isEmpty());
        clock.advance(std::chrono::milliseconds(1));
        QCOMPARE(script.calls, QStringList{QStringLiteral("场景一")});
        script.answer(true);

        // The idea has neither timer nor pending edit.
        autosave.onIdeaEdited(QStringLiteral("想法"));
        QCOMPARE(clock.pendingTimers(), 0);
        QCOMPARE(page.entry(WorkbenchDraftKind::scriptIdea).current.text, QStringLiteral("想法"));

        // dispose() is called while the title's timer runs. It must cancel that timer, and a
        // second call must do no harm. Edits made afterwards are dropped and a flush answers
        // false.
        autosave.onTitleEdited(QStringLiteral("三"));
        autosave.dispose();
        autosave.dispose();
        QCOMPARE(clock.pendingTimers(), 0);
        autosave.onScriptEdited(QStringLiteral("dropped"));
        QVERIFY(!pending->pendingScript());
        QCOMPARE(test::await(await(autosave.flushNow())), false);
    }

    // A flush saves the title first and then the script, and callers that ask during a run share
    // its future. It answers true only if nothing is left pending at its end.
    void flushesRunOneAtATimeAndAFlushOverlappedByTypingAnswersFalse() {
        ScriptedSave title;
        ScriptedSave script;
        WorkbenchPendingEdits pending(title.function(), script.function());
        pending.setPendingTitle(QStringLiteral("A"));
        pending.setPendingScript(QStringLiteral("S"));
        SharedFuture<bool> first = pending.flush();
        SharedFuture<bool> second = pending.flush();
        QVERIFY(first == second);
        QCOMPARE(title.calls.size(), 1);

        // "B" is typed while the save of "A" is still open. The answer for "A" must not clear the
        // pending title, since that now holds a different text.
        pending.setPendingTitle(QStringLiteral("B"));
        title.answer(true);
        // The script is saved after the title.
        QCOMPARE(script.calls, QStringList{QStringLiteral("S")});
        script.answer(true);
        QVERIFY(first.isDone());
        // Both saves succeeded, yet the answer is false because "B" is still unsaved. A caller
        // about to leave the page must not take this flush as complete.
        QCOMPARE(first.peek(), false);
        QCOMPARE(pending.pendingTitle(), std::optional<QString>(QStringLiteral("B")));
        QVERIFY(!pending.pendingScript());

        // The earlier run has ended, so this starts a new one. Only the title "B" is pending, so
        // its answer alone completes the flush.
        SharedFuture<bool> third = pending.flush();
        QVERIFY(!(third == first));
        title.answer(true);
        QCOMPARE(third.peek(), true);
    }

    void aFailedSaveKeepsItsTextAndTheScriptIsStillTried() {
        // The title's function has no co_await or co_return, so it is no coroutine and throws
        // straight out of the call rather than through the task. The flush has to treat that as a
        // failed save of the title and still go on to the script.
        WorkbenchPendingEdits pending([](QString) -> QCoro::Task<bool> { throw StateError(QStringLiteral("offline")); },
                                      [](QString) { return answerNow(true); });
        pending.setPendingTitle(QStringLiteral("A"));
        pending.setPendingScript(QStringLiteral("S"));
        SharedFuture<bool> flush = pending.flush();
        QVERIFY(flush.isDone());
        QCOMPARE(flush.peek(), false);
        QCOMPARE(pending.pendingTitle(), std::optional<QString>(QStringLiteral("A")));
        QVERIFY(!pending.pendingScript());
        pending.dispose();
        // The title "A" is still pending, but a disposed object does not try again and answers
        // false at once.
        QCOMPARE(pending.flush().peek(), false);
    }

    // A saved project's script: the step's save commits the text into the state (scriptText and the committed text,
    // as the script step does) and reports saved, yet the service never gets it. The text stays in the store through
    // every save, beside the service's text it was typed over, and leaves the store only once it is the service's
    // text again. (Its way back through a restart is the page's integration test.)
    void scriptTypedIntoASavedProjectStaysInTheStoreWithItsBase() {
        QTemporaryDir dir;
        auto store = KeyValueStore::open(dir.path());
        Page page(projectState());
        // Both texts start as "saved", which stands for what the service has. This is the base
        // that must be stored beside the typed text.
        page.state.scriptText = page.state.committedScriptText = QStringLiteral("saved");
        ManualClock clock;
        int stepSaves = 0;
        WorkbenchDurableDraftSaves::Sources sources;
        sources.saveScript = [&](QString text) -> QCoro::Task<WorkbenchCommandResult<bool>> {
            ++stepSaves;
            page.state.scriptText = page.state.committedScriptText = text;
            return resultNow(WorkbenchCommandResult<bool>::applied(true));
        };
        sources.saveTitle = [](QString) { return answerNow(true); };
        sources.userId = [] { return std::optional<QString>(QStringLiteral("u1")); };

        WorkbenchDurableDraftSaves saves(page.editor, store, sources);
        // The calls are layered: pending edits call the durable saves, and those call the step's
        // own save given in the sources. A flush therefore passes through the store as well as
        // through the step.
        auto pending = std::make_shared<WorkbenchPendingEdits>([&](QString t) { return saves.saveTitleText(t); },
                                                               [&](QString t) { return saves.saveScriptText(t); });
        WorkbenchDraftAutosave autosave(
            [&](WorkbenchDraftKind kind, const QString& text) { page.editor->setProjectDraft(kind, text); }, pending,
            clock);
        autosave.onScriptEdited(QStringLiteral("typed"));
        // flushNow() does not wait for the quiet period, and the clock is never advanced in this
        // test.
        QCOMPARE(test::await(await(autosave.flushNow())), true);
        QCOMPARE(stepSaves, 1);
        // The flush answered true, yet the draft still counts as unsaved. The state already holds
        // the typed text at this point, so comparing the draft with the state would wrongly find
        // nothing to keep.
        QVERIFY(page.entry(WorkbenchDraftKind::scriptText).isUnsaved());
        const std::optional<WorkbenchUnsavedTexts> kept = saves.storedUnsavedTexts(7);
        QVERIFY(kept);
        QCOMPARE(kept->scriptText, std::optional<QString>(QStringLiteral("typed")));
        QCOMPARE(kept->scriptBase, std::optional<QString>(QStringLiteral("saved")));

        // Typed back to the service's text: nothing is unsaved any more.
        autosave.onScriptEdited(QStringLiteral("saved"));
        QCOMPARE(test::await(await(autosave.flushNow())), true);
        QVERIFY(!saves.storedUnsavedTexts(7));
        autosave.dispose();
    }

    // The title is shown before its rename is sent: a rename that failed leaves the state with the new title, and the
    // store must still hold it for the next run.
    void aTitleShownButNotRenamedStaysInTheStore() {
        QTemporaryDir dir;
        auto store = KeyValueStore::open(dir.path());
        Page page(projectState());
        page.state.projectTitle = QStringLiteral("旧片名");
        WorkbenchDurableDraftSaves::Sources sources;
        sources.saveScript = [](QString) { return resultNow(WorkbenchCommandResult<bool>::applied(true)); };
        // The new title goes into the state before the answer false. At the end of the flush the
        // draft and the state agree, so agreement with the state cannot be taken as proof that the
        // title was saved.
        sources.saveTitle = [&](QString title) {
            page.state.projectTitle = title;
            return answerNow(false);
        };
        sources.userId = [] { return std::optional<QString>(QStringLiteral("u1")); };
        WorkbenchDurableDraftSaves saves(page.editor, store, sources);
        WorkbenchPendingEdits pending([&](QString t) { return saves.saveTitleText(t); },
                                      [&](QString t) { return saves.saveScriptText(t); });
        // The draft and the pending title are both set by hand, because there is no autosave here
        // to do the two together.
        page.editor->setProjectDraft(WorkbenchDraftKind::projectTitle, QStringLiteral("新片名"));
        pending.setPendingTitle(QStringLiteral("新片名"));
        QCOMPARE(test::await(await(pending.flush())), false);
        const std::optional<WorkbenchUnsavedTexts> kept = saves.storedUnsavedTexts(7);
        QVERIFY(kept);
        QCOMPARE(kept->projectTitle, std::optional<QString>(QStringLiteral("新片名")));
    }

    // When the store cannot keep the text either, the save is not reported: the flush answers false and the text
    // stays pending.
    void aScriptNeitherOnTheServiceNorInTheStoreIsNotSaved() {
        QTemporaryDir dir;
        KeyValueStore::Options options;
        options.directory = dir.path();
        // Refusing the commit makes every write to this store fail, while the step's save further
        // down still reports success. The flush has to go by the store in this case.
        options.beforeCommit = [](QSaveFile&) { return false; };
        auto store = KeyValueStore::open(options);
        Page page(projectState());
        WorkbenchDurableDraftSaves::Sources sources;
        sources.saveScript = [](QString) -> QCoro::Task<WorkbenchCommandResult<bool>> {
            return resultNow(WorkbenchCommandResult<bool>::applied(true));
        };
        sources.saveTitle = [](QString) { return answerNow(true); };
        sources.userId = [] { return std::optional<QString>(QStringLiteral("u1")); };
        WorkbenchDurableDraftSaves saves(page.editor, store, sources);
        WorkbenchPendingEdits pending([&](QString t) { return saves.saveTitleText(t); },
                                      [&](QString t) { return saves.saveScriptText(t); });
        page.editor->setProjectDraft(WorkbenchDraftKind::scriptText, QStringLiteral("typed"));
        pending.setPendingScript(QStringLiteral("typed"));
        QCOMPARE(test::await(await(pending.flush())), false);
        QCOMPARE(pending.pendingScript(), std::optional<QString>(QStringLiteral("typed")));
    }

    // A text is unsaved only if it differs from its draft's baseline and also from what the state
    // holds. With nothing of the kind the result is empty, not a record without texts.
    void onlyTextsNeitherSavedNorHeldByTheStateAreUnsaved() {
        Page page(projectState());
        page.state.ideaText = QStringLiteral("idea");
        QVERIFY(!page.editor->readUnsavedTexts());
        page.editor->setProjectDraft(WorkbenchDraftKind::scriptIdea, QStringLiteral("new idea"));
        page.editor->setProjectDraft(WorkbenchDraftKind::projectTitle, QStringLiteral("新片名"));
        // The script is edited to an empty text and is expected to be missing from the result,
        // while the other two edits appear in it.
        page.editor->setProjectDraft(WorkbenchDraftKind::scriptText, QStringLiteral(""));
        std::optional<WorkbenchUnsavedTexts> texts = page.editor->readUnsavedTexts();
        QVERIFY(texts);
        QCOMPARE(texts->ideaText, std::optional<QString>(QStringLiteral("new idea")));
        QCOMPARE(texts->projectTitle, std::optional<QString>(QStringLiteral("新片名")));
        QVERIFY(!texts->scriptText);
        // The idea reached the state (a generation took it): no longer unsaved.
        page.state.ideaText = QStringLiteral("new idea");
        // update() moves the title's baseline to the typed text, as a successful save would. The
        // idea dropped out through the state and the title drops out through its baseline, so
        // nothing remains.
        page.registry().update(page.editor->keyOf(WorkbenchDraftKind::projectTitle), {QStringLiteral("新片名"), {}});
        QVERIFY(!page.editor->readUnsavedTexts());
    }

    // Chips come back only with their tokens: the mentions of an unsaved idea go into the store beside its text.
    void theMentionsOfAnUnsavedIdeaGoThroughTheStore() {
        QTemporaryDir dir;
        auto store = KeyValueStore::open(dir.path());
        Page page(projectState());
        page.state.ideaText = QStringLiteral("idea");
        page.editor->setProjectDraft(WorkbenchDraftKind::scriptIdea, QStringLiteral("看@林"));
        const QList<QVariantMap> mentions{{{"sourceAssetId", qint64(3)},
                                           {"kind", QStringLiteral("person")},
                                           {"nameSnapshot", QStringLiteral("林")},
                                           {"canonicalRefKey", QStringLiteral("personal::3")}}};
        page.editor->setIdeaParts(mentions);
        const std::optional<WorkbenchUnsavedTexts> texts = page.editor->readUnsavedTexts();
        QVERIFY(texts);
        QCOMPARE(texts->ideaReferences, std::optional<QList<QVariantMap>>(mentions));

        WorkbenchUnsavedTextStore unsaved(store);
        // The write is waited for and its result checked, so the read that follows cannot run
        // ahead of it.
        QVERIFY(unsaved.write(QStringLiteral("u1"), *texts).wait());
        const std::optional<WorkbenchUnsavedTexts> read = unsaved.read(QStringLiteral("u1"), 7);
        QVERIFY(read);
        QCOMPARE(read->ideaText, std::optional<QString>(QStringLiteral("看@林")));
        QCOMPARE(read->ideaReferences, std::optional<QList<QVariantMap>>(mentions));

        // Mentions without their idea text are not kept.
        WorkbenchUnsavedTexts scriptOnly;
        scriptOnly.projectId = 7;
        scriptOnly.scriptText = QStringLiteral("s");
        scriptOnly.ideaReferences = mentions;
        // This goes to the same user and project as the first write. The missing mentions
        // therefore also show that the new entry replaced the old one and was not merged into it.
        QVERIFY(unsaved.write(QStringLiteral("u1"), scriptOnly).wait());
        QVERIFY(!unsaved.read(QStringLiteral("u1"), 7)->ideaReferences);
    }

    // Restored texts become pending only while their drafts still hold them: a newer edit is never replaced, and
    // the drafts themselves are not edited.
    void restoringMakesPendingOnlyWhatTheDraftsStillHold() {
        ManualClock clock;
        ScriptedSave title;
        ScriptedSave script;
        auto pending = std::make_shared<WorkbenchPendingEdits>(title.function(), script.function());
        int edits = 0;
        // The edit callback only counts its calls. The count of zero at the end proves that
        // restoring does not go through the path of a typed edit.
        WorkbenchDraftAutosave autosave([&](WorkbenchDraftKind, const QString&) { ++edits; }, pending, clock);
        WorkbenchUnsavedTexts texts;
        texts.projectId = 7;
        texts.scriptText = QStringLiteral("restored script");
        texts.projectTitle = QStringLiteral("新标题");
        // The second argument tells what a draft holds now. The title still equals the restored
        // text and becomes pending, but the script answers "typed since" and so the stored script
        // is passed over.
        autosave.restoreUnsavedTexts(texts, [](WorkbenchDraftKind kind) -> std::optional<QString> {
            if (kind == WorkbenchDraftKind::projectTitle)
                return QStringLiteral("新标题");
            return QStringLiteral("typed since");
        });
        QVERIFY(!pending->pendingScript());
        QCOMPARE(pending->pendingTitle(), std::optional<QString>(QStringLiteral("新标题")));
        // A restored title must also start its quiet period, or it would stay pending without
        // being sent until the next edit or flush.
        QVERIFY(autosave.isTitleTimerRunning());
        QCOMPARE(edits, 0);
    }

    // A stored entry with one field of the wrong type keeps the others; a text whose base is unreadable is dropped.
    void aStoredEntryKeepsWhatIsReadable() {
        QTemporaryDir dir;
        auto store = KeyValueStore::open(dir.path());
        // The entry is written by hand under the store's own key, since the normal write would not
        // produce fields of the wrong type.
        const QString key = storageKeys::workbenchUnsavedTexts(QStringLiteral("u1"), 7);
        Json entry = Json::object();
        entry["projectTitle"] = 12;
        entry["ideaText"] = "想法";
        // An empty base is readable and valid: the idea was typed over an empty text. It must come
        // back as an empty string and not as a missing base.
        entry["ideaTextBase"] = "";
        // Mentions are judged one by one. The plain string is left out and the object is kept,
        // which leaves one.
        entry["ideaReferences"] = Json::array({Json("not a mention"), Json{{"sourceAssetId", 5}, {"kind", "person"}}});
        entry["scriptText"] = "剧本";
        // The script text itself is fine, but its base is an array. Without a readable base there
        // is no telling what the text was typed over, so the pair is dropped.
        entry["scriptTextBase"] = Json::array();
        QVERIFY(store->writeJson(key, entry).wait());
        const std::optional<WorkbenchUnsavedTexts> read =
            WorkbenchUnsavedTextStore(store).read(QStringLiteral("u1"), 7);
        QVERIFY(read);
        QVERIFY(!read->projectTitle);
        QCOMPARE(read->ideaText, std::optional<QString>(QStringLiteral("想法")));
        QCOMPARE(read->ideaBase, std::optional<QString>(QString()));
        QCOMPARE(read->ideaReferences->size(), 1);
        QCOMPARE(read->ideaReferences->first().value(QStringLiteral("sourceAssetId")).toLongLong(), 5);
        QVERIFY(!read->scriptText);
    }

    // An edited shot draft goes through the store whole (mentions, settings, its changes and revision); a draft
    // entry that cannot be read is left out and the others are kept.
    void anEditedShotDraftGoesThroughTheStoreWhole() {
        QTemporaryDir dir;
        auto store = KeyValueStore::open(dir.path());
        MentionSegment mention;
        mention.mentionId = QStringLiteral("m1");
        mention.sourceAssetId = 9;
        mention.assetType = WorkbenchAssetKind::prop;
        mention.origin = MentionOrigin::userInserted;
        mention.nameSnapshot = QStringLiteral("伞");
        mention.canonicalRefKey = QStringLiteral("personal::9");
        mention.useAsReferenceImage = false;
        StoryboardShotDraftFields fields;
        fields.title = QStringLiteral("镜头");
        fields.scene = QStringLiteral("s1");
        fields.characters = {QStringLiteral("c1"), QStringLiteral("c2")};
        fields.durationMs = 2600;
        fields.videoRatio = QStringLiteral("9:16");
        fields.videoDuration = 3;
        fields.promptDocument = StoryboardPromptDocument({TextSegment{QStringLiteral("雨里")}, mention});
        fields.linkedAssetIds = {QStringLiteral("s1"), QStringLiteral("c1")};
        fields.baseStoryboardContentVersion = 4;
        StoryboardShotDraftChanges edit;
        edit.videoModelId = std::optional<qint64>(12);
        // The change is made through copyWith() so that the draft carries an edit: revision 1 and
        // a record of what changed. Setting the model in the fields would give a draft that looks
        // untouched.
        const StoryboardShotDraft draft = StoryboardShotDraft(fields).copyWith(edit);
        WorkbenchUnsavedTexts texts;
        texts.projectId = 7;
        texts.storyboardDrafts.insert(QStringLiteral("501"), draft);
        // The same fields without an edit. This second draft is the one damaged further down, so
        // the edited one can show that its neighbours are kept.
        texts.storyboardDrafts.insert(QStringLiteral("502"), StoryboardShotDraft(fields));
        WorkbenchUnsavedTextStore unsaved(store);
        QVERIFY(unsaved.write(QStringLiteral("u1"), texts).wait());
        std::optional<WorkbenchUnsavedTexts> read = unsaved.read(QStringLiteral("u1"), 7);
        QVERIFY(read);
        // The drafts are compared as whole values. A field that is added to a shot draft and its
        // comparison but not to the stored form would make this fail once it is set above.
        QCOMPARE(read->storyboardDrafts, texts.storyboardDrafts);
        QCOMPARE(read->storyboardDrafts.value(QStringLiteral("501")).draftRevision(), 1);

        const QString key = storageKeys::workbenchUnsavedTexts(QStringLiteral("u1"), 7);
        Json entry = *store->readJsonMap(key);
        // An unknown segment kind makes the prompt of "502" unreadable. The whole draft is left
        // out rather than restored with a part of its prompt missing, and only "501" comes back.
        entry["storyboardDrafts"]["502"]["promptSegments"][0]["kind"] = "unknown";
        QVERIFY(store->writeJson(key, entry).wait());
        read = unsaved.read(QStringLiteral("u1"), 7);
        QVERIFY(read);
        QCOMPARE(read->storyboardDrafts.keys(), QStringList{QStringLiteral("501")});
    }
};

MZ_TEST(WorkbenchDraftTest)
#include "WorkbenchDraftTest.moc"
