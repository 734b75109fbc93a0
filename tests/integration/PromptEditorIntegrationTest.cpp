// The storyboard prompt editor over the real client stack against the stand-in: "@" and letters fetch the copy's
// candidates, a choice lands in the shot's draft, the newest keyword wins over a slower answer, keywords of more
// than 32 characters ask nothing, and a next page that repeats an asset replaces it in place (strictly read); the
// field's chips and the list's tiles load thumbnails only, and a card's chip follows a main image that arrived.
#include "IntegrationSupport.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "StoryboardBoardApp.h"

#include "features/workbench/storyboard/ui/StoryboardStepViewModel.h"
#include "features/workbench/storyboard/ui/detail/StoryboardVideoConfigEditorModel.h"
#include "features/workbench/storyboard/ui/prompt/PromptEditorController.h"

#include "StandinTaskEngine.h"
#include "app/AppRouter.h"
#include "features/workbench/core/api/WorkbenchRouteData.h"
#include "features/workbench/core/api/WorkbenchStoryboardData.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "routes/StoryboardRoutes.h"

#include "features/workbench/widgets/mention/MentionCandidateLoader.h"

#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/controller/WorkbenchUnsavedTexts.h"

#include "core/async/ManualClock.h"
#include "core/network/ApiClient.h"
#include "core/network/HttpClient.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"
#include "support/TestSupport.h"

#include <nlohmann/json.hpp>

#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrlQuery>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// A function, because the options have to be complete before the base class is constructed. With
// manual server timers a delayed reply waits until the test advances serverClock, so slow answers
// need no real waiting.
SignedInStandin::Options promptEditorStackOptions() {
    SignedInStandin::Options options;
    options.manualServerTimers = true;
    return options;
}

// The client stack without a window, for tests that drive PromptEditorController directly. It
// signs in, seeds the demo projects and prepares the project's controller by hand, since no page
// is there to do it.
struct PromptEditorStack : SignedInStandin {
    std::unique_ptr<Scope> scope;
    qint64 projectId = 0;
    qint64 copyId = 0;

    PromptEditorStack() : SignedInStandin(promptEditorStackOptions()) {
        std::vector<Override> overrides = clientOverrides();
        // The cast gives the override the pointer type the provider holds. Timers taken from this
        // provider then run on the fixture's clock.
        overrides.push_back(timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&clock)));
        scope = std::make_unique<Scope>(std::move(overrides));
        // Sign-in comes first because the seeding below files the projects under userId.
        signInDirectly(StandinWorkbench::demoMobile(), QStringLiteral("demo"));
        StandinWorkbench workbench(server.store());
        workbench.seedDemoProjectsFor(userId, StandinWorkbench::demoMobile());
        // The project is found by title because its id is given out during seeding. If no title
        // matched, projectId would stay 0.
        for (const Json& project : workbench.projects())
            if (project["title"] == "星港来信")
                projectId = project["projectId"].get<qint64>();
        copyId = (*workbench.copiesOf(projectId).at(0))["scriptCopyId"].get<qint64>();
        WorkbenchController& c = *scope->read(workbenchControllerProvider(projectId));
        // The controller gets a new session generation and an empty projection store before any
        // state is published. The state is then copied, given its project id and published whole.
        c.beginSessionGeneration();
        c.resetProjectionStore();
        WorkbenchState state = c.state();
        state.projectId = projectId;
        c.publish(state);
    }
    // Disposes the scope while the base class's server, client and clocks still exist, since base
    // members are destroyed after this body has run.
    ~PromptEditorStack() override { scope->dispose(); }

    // The request counts, the injected fault and the replaced replies are all keyed by this path,
    // so it has to match what the client asks for exactly.
    QString candidatesPath() const {
        return QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/%2/prompt-asset-candidates")
            .arg(projectId)
            .arg(copyId);
    }
    int asked() { return count("GET", candidatesPath()); }
    // Needs at least one logged request, because last() on an empty list is invalid. Call it after
    // a wait that proves the client has asked.
    QUrlQuery lastQuery() { return server.requestLog().matching("GET", candidatesPath()).last().query; }

    // A hand-made shot holding one piece of plain text, so the expected texts and ids in the tests
    // are known in full. Its id, 501, is not among the seeded data the fixture looks up; draft()
    // below uses the same string.
    PromptEditorInputs inputs() const {
        WorkbenchV2Storyboard shot;
        shot.id = QStringLiteral("501");
        shot.shotNo = 1;
        shot.contentVersion = 1;
        shot.promptDocument = StoryboardPromptDocument({TextSegment{QStringLiteral("夜里，")}});
        PromptEditorInputs in;
        in.projectId = projectId;
        in.scriptCopyId = copyId;
        in.storyboard = shot;
        in.targetStoryboard = shot;
        return in;
    }
    // Returns nothing when the shot has no draft, which differs from an empty draft. The state is
    // kept in a local copy so the iterator stays valid until the draft has been copied out.
    std::optional<StoryboardShotDraft> draft() {
        const WorkbenchState state = scope->read(workbenchControllerProvider(projectId))->state();
        const auto found = state.storyboardDrafts.constFind(QStringLiteral("501"));
        return found == state.storyboardDrafts.cend() ? std::nullopt : std::optional(*found);
    }
};

// Feeds the text one character at a time, as separate edits. Text and caret are read back before
// each one, because the editor may have changed them in response. With three characters and the
// caret at 3, typing "@" reports four characters and a caret of 4.
void promptEditorIntegrationType(PromptEditorController& editor, const QString& typed) {
    for (const QChar c : typed) {
        const QString text = editor.text();
        const int caret = editor.cursorPosition();
        editor.edited(text.left(caret) + c + text.mid(caret), caret + 1, caret + 1, caret + 1);
    }
}

// Wraps loadMore() in a coroutine the tests can hand to await(). The parameters are a pointer and
// a plain value, so nothing in the coroutine frame refers to a temporary, and an exception from
// the load passes through to the caller.
QCoro::Task<> promptEditorIntegrationMore(MentionCandidateLoader* loader, StoryboardPromptAssetCandidateSource s) {
    QCoro::Task<> task = loader->loadMore(s);
    co_await std::move(task);
}

// The shipped app on the demo project that resumes at the storyboard step.
struct PromptEditorApp : StoryboardBoardApp {
    PromptEditorApp() : StoryboardBoardApp(demoOptions(QSize(1280, 800))) {}
    // Null until the board's model exists, so the first wait after opening tests the pointer
    // before using it.
    PromptEditorController* editor() { return model() ? model()->promptEditor() : nullptr; }
    // One pass of the event loop may only queue the next piece of work, so several passes run
    // before the caller looks at the result.
    void key(int key) {
        QTest::keyClick(window(), Qt::Key(key));
        for (int i = 0; i < 5; ++i)
            processEvents();
    }
};

// How a test chooses the shot at `index` of the board (the shot at `before` chosen first, none when negative).
struct BoardChoice {
    // With -1 the test goes straight to the shot at index.
    int before = -1;
    // When set, the earlier shot's prompt is opened through its pencil button instead of by
    // tapping the prompt text.
    bool pinBefore = false;
    int index = 0;
};

// A text as read on screen: no object-replacement marks (mentions' images), no whitespace.
QString promptEditorIntegrationReadable(QString text) {
    // The card and the field embed mention pictures and line breaks differently. Dropping U+FFFC
    // and whitespace from both leaves the words, which are what must agree.
    text.remove(QChar(0xFFFC));
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// The copy's assets keep their pictures but lose their thumbnails.
void promptEditorIntegrationDropThumbnails(StandinServer& server, qint64 copyId) {
    // Edits the server's table in place through references, so it has to run before the app
    // fetches the copy. Other copies are left alone.
    for (Json& copy : server.store().table("workbench_script_copies")) {
        if (copy["scriptCopyId"] != copyId)
            continue;
        // The picture's url stays and its thumbnail becomes JSON null. Assets without a main image
        // are passed over, since there is no object to change.
        for (const char* list : {"people", "scenes", "props"})
            for (Json& asset : copy["scriptData"][list])
                if (asset["mainImage"].is_object())
                    asset["mainImage"]["thumbnailUrl"] = nullptr;
    }
}

} // namespace

// Needed so a BoardChoice can travel through the test data table as a QVariant. The macro must
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(BoardChoice)

class PromptEditorIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // The shot chosen on the board is the one in the prompt field: its own text, as its card shows it.
    void theChosenShotsOwnTextIsInThePromptField_data() {
        QTest::addColumn<BoardChoice>("choice");
        // The fields are the earlier shot, whether it is opened by its pencil, and the shot under
        // test. The rows cover no earlier shot, one that was tapped, and one whose prompt was
        // opened, since each leaves different state behind.
        QTest::newRow("a card tapped") << BoardChoice{-1, false, 1};
        QTest::newRow("another card tapped after one") << BoardChoice{0, false, 1};
        QTest::newRow("a card tapped after another's prompt was opened") << BoardChoice{0, true, 1};
    }
    void theChosenShotsOwnTextIsInThePromptField() {
        QFETCH(BoardChoice, choice);
        PromptEditorApp app;
        QVERIFY(app.openOnBoard());
        // Clicks a card's prompt or pencil and waits until the editor reports that shot and the
        // app is idle. It returns false when the item is not there, so the caller's check fails
        // instead of clicking nothing.
        const auto choose = [&](int index, bool pin) {
            const QString id = app.model()->displayList().at(index).id;
            QQuickItem* target = pin ? app.item(QStringLiteral("storyboard-card-edit-prompt-") + id)
                                     : app.item(QStringLiteral("storyboard-card-prompt-") + id);
            if (!target)
                return false;
            app.click(target);
            return app.drive([&] { return app.editor() && app.editor()->storyboardId() == id && app.idle(); }, 100ms);
        };
        if (choice.before >= 0) {
            const QString before = app.model()->displayList().at(choice.before).id;
            // The pencil shows once its card is chosen.
            if (choice.pinBefore)
                QVERIFY(choose(choice.before, false));
            // With pinBefore set the same shot is chosen twice: first by a tap, which makes its
            // pencil appear, then through the pencil.
            QVERIFY(choose(choice.before, choice.pinBefore));
            QCOMPARE(app.model()->currentTargetId(), before);
        }
        // The shot under test is always chosen by a plain tap, so any leftover from the earlier
        // choice would show up in the field.
        QVERIFY(choose(choice.index, false));
        const QString id = app.model()->displayList().at(choice.index).id;
        QQuickItem* card = app.item(QStringLiteral("storyboard-card-prompt-") + id);
        QQuickItem* field = app.item(QStringLiteral("storyboard-prompt-editor-input"));
        QVERIFY(card && field);
        // A text document turns the card's HTML into plain text, so that its markup does not take
        // part in the comparison with the field.
        QTextDocument shown;
        if (card->property("textFormat").toInt() == Qt::RichText)
            shown.setHtml(card->property("text").toString());
        else
            shown.setPlainText(card->property("text").toString());
        const QString cardText = promptEditorIntegrationReadable(shown.toPlainText());
        QVERIFY(!cardText.isEmpty());
        // The field may fill after the editor has switched shots. The earlier check that the
        // card's text is not empty keeps two blanks from passing as equal.
        QVERIFY(app.drive([&] { return !field->property("text").toString().isEmpty(); }, 100ms));
        QCOMPARE(promptEditorIntegrationReadable(field->property("text").toString()), cardText);
    }

    void typedMentionIsFetchedAndChosenIntoTheDraft() {
        PromptEditorStack s;
        PromptEditorController editor(*s.scope, s.inputs());
        QVERIFY(waitFor([&] { return editor.hasDocument(); }));
        // The "@" opens the mention trigger and the letter after it becomes the keyword, so the
        // last request is the one expected to carry it.
        promptEditorIntegrationType(editor, QStringLiteral("@林"));
        QVERIFY(waitFor([&] { return editor.candidateCount() > 0; }));
        const QUrlQuery query = s.lastQuery();
        QCOMPARE(query.queryItemValue(QStringLiteral("source")), QStringLiteral("script_copy"));
        QCOMPARE(query.queryItemValue(QStringLiteral("kind")), QStringLiteral("person"));
        QCOMPARE(query.queryItemValue(QStringLiteral("keyword"), QUrl::FullyDecoded), QStringLiteral("林"));
        // Copied before Return is pressed, because choosing a candidate may change the list it
        // came from.
        const MentionCandidate chosen = editor.candidates().first();
        QVERIFY(editor.keyPressed(Qt::Key_Return));
        const std::optional<StoryboardShotDraft> draft = s.draft();
        QVERIFY(draft);
        QCOMPARE(draft->linkedAssetIds(), QSet<QString>{QString::number(*chosen.assetId)});
        // The middle part of the mention id is the shot's id, here 501.
        QCOMPARE(draft->promptDocument().mentions().first().mentionId, QStringLiteral("user:501:0"));
        // The chosen name takes the place of the typed keyword, so the single letter after "@"
        // does not remain. The U+FFFC at the end stands where the mention's picture is embedded.
        QCOMPARE(editor.text(), QStringLiteral("夜里，@") + chosen.name + QChar(0xFFFC));
    }

    // The first keyword's answer comes after the second's: the list shows the second.
    void theNewestKeywordWins() {
        PromptEditorStack s;
        PromptEditorController editor(*s.scope, s.inputs());
        QVERIFY(waitFor([&] { return editor.hasDocument(); }));
        // One fault is queued, so it delays the first candidates request and leaves the second to
        // be answered normally. The 500 ms run on the server's manual clock and do not pass by
        // themselves.
        StandinFault slow;
        slow.delay = 500ms;
        s.server.faults().push("GET", s.candidatesPath(), slow);
        // Whole edits (as an input method commits them): one keyword each.
        const QString base = editor.text();
        const QString first = base + QStringLiteral("@旧");
        editor.edited(first, int(first.size()), int(first.size()), int(first.size()));
        QVERIFY(waitFor([&] { return s.asked() == 1; }));
        // A space ends the trigger; the keyword typed next asks again at once.
        const QString second = first + QStringLiteral(" @林");
        editor.edited(second, int(second.size()), int(second.size()), int(second.size()));
        // The second request must go out while the first is still unanswered; the late reply below
        // is only a meaningful test in that order.
        QVERIFY(waitFor([&] { return s.asked() == 2; }));
        QVERIFY(waitFor([&] { return editor.candidateCount() > 0; }));
        QCOMPARE(s.lastQuery().queryItemValue(QStringLiteral("keyword"), QUrl::FullyDecoded), QStringLiteral("林"));
        // Saved before the late answer is released, as the list that must still be shown
        // afterwards.
        const QList<MentionCandidate> newest = editor.candidates();
        // 600 ms is past the 500 ms delay, so the held reply is let go now.
        s.serverClock.advance(600ms);
        // The first keyword's late answer has reached the client.
        QVERIFY(waitFor([&] { return s.api->http()->activeTransfers() == 0; }));
        // Gives the client a turn to act on the reply once the transfer has ended, so the checks
        // below see its effect, if it had one.
        processEvents();
        QCOMPARE(editor.loader()->keyword(), QStringLiteral("林"));
        QCOMPARE(editor.candidates(), newest);
    }

    // The two rows sit on either side of the limit: 32 characters lead to one request and 33 to
    // none.
    void keywordsOverThirtyTwoCharactersAskNothing_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("requests");
        QTest::newRow("32") << 32 << 1;
        QTest::newRow("33") << 33 << 0;
    }
    void keywordsOverThirtyTwoCharactersAskNothing() {
        QFETCH(int, length);
        QFETCH(int, requests);
        PromptEditorStack s;
        PromptEditorController editor(*s.scope, s.inputs());
        QVERIFY(waitFor([&] { return editor.hasDocument(); }));
        // The keyword arrives whole (a paste after "@").
        const QString text = editor.text() + QLatin1Char('@') + QString(length, QLatin1Char('a'));
        // The keyword comes in a single edit. Typed letter by letter, it would pass through
        // shorter keywords that may be asked for, and the count of requests would no longer show
        // the limit.
        editor.edited(text, int(text.size()), int(text.size()), int(text.size()));
        QVERIFY(editor.listShown());
        // The list must reach the loaded state in both rows. A keyword that is too long still
        // finishes, with nothing in it, and does not leave the list waiting for a reply.
        QVERIFY(waitFor([&] { return editor.loader()->isLoaded(); }));
        QCOMPARE(s.asked(), requests);
        QCOMPARE(editor.candidateCount(), 0);
    }

    void aRepeatedAssetOfTheNextPageReplacesItInPlace() {
        PromptEditorStack s;
        PromptEditorController editor(*s.scope, s.inputs());
        QVERIFY(waitFor([&] { return editor.hasDocument(); }));
        MentionCandidateLoader* loader = editor.loader();
        using Source = StoryboardPromptAssetCandidateSource;
        const MentionCandidateFilter personal{Source::personalLibrary, std::nullopt};
        // The loader is called directly with an empty keyword, which fetches the personal
        // library's first page without any typing.
        loader->load(QString(), personal);
        QVERIFY(waitFor([&] { return loader->isLoaded(); }));
        const MentionCandidatePage first = loader->personalLibraryPage();
        // A full page with more to follow is the starting point, as loading a next page makes
        // sense only then.
        QCOMPARE(first.items.size(), 20);
        QVERIFY(first.hasMore);
        // Taken from the middle of the page, so a replacement in place can be told from one that
        // moves the asset to the front or the end.
        const MentionCandidate repeated = first.items.at(3);

        // Spells out a complete candidate, since next pages are read strictly. Only the id and the
        // name vary between the items.
        auto item = [](qint64 id, const char* name) {
            return Json{{"sourceAssetId", id}, {"kind", "person"},    {"name", name},
                        {"description", ""},   {"imageUrl", nullptr}, {"sourceRevision", 2}};
        };
        // The reply has a section for each source. This one stands in for the source that is not
        // being loaded.
        const Json empty{{"list", Json::array()}, {"hasMore", false}, {"nextCursorId", 0}, {"total", 0}};
        // Holds one known asset under a new name and one new asset. Twenty stored items plus two
        // received, less one repeat, gives the 21 expected below.
        Json page{{"list", Json::array({item(*repeated.sourceAssetId, "新名字"), item(990001, "新来的")})},
                  {"hasMore", false},
                  {"nextCursorId", 0},
                  {"total", nullptr}};
        // Set before loadMore() is started, so that the next candidates reply is the prepared one.
        s.replaceNextBody(
            "GET", s.candidatesPath(),
            Json{{"code", 0}, {"message", ""}, {"data", {{"scriptCopy", empty}, {"personalLibrary", page}}}});
        await(promptEditorIntegrationMore(loader, Source::personalLibrary));
        const MentionCandidatePage merged = loader->personalLibraryPage();
        QCOMPARE(merged.items.size(), 21);
        // Index 3 still has the same asset but now its new name, so the newer data wins while the
        // order of the list is kept.
        QCOMPARE(merged.items.at(3).sourceAssetId, repeated.sourceAssetId);
        QCOMPARE(merged.items.at(3).name, QStringLiteral("新名字"));
        QCOMPARE(merged.items.last().name, QStringLiteral("新来的"));
        QVERIFY(!merged.hasMore);
        // The stored page's total stays when the next page has none.
        QCOMPARE(merged.total, first.total);
        // The next page is asked for with the cursor the first page returned, not with a page
        // number or an item's id.
        QCOMPARE(s.lastQuery().queryItemValue(QStringLiteral("cursorId")), QString::number(first.nextCursorId));
    }

    // A next page that breaks the reader's rules fails the load and leaves the stored page as it was.
    void aMalformedNextPageKeepsThePage() {
        PromptEditorStack s;
        PromptEditorController editor(*s.scope, s.inputs());
        QVERIFY(waitFor([&] { return editor.hasDocument(); }));
        MentionCandidateLoader* loader = editor.loader();
        using Source = StoryboardPromptAssetCandidateSource;
        loader->load(QString(), MentionCandidateFilter{Source::personalLibrary, std::nullopt});
        QVERIFY(waitFor([&] { return loader->isLoaded(); }));
        const MentionCandidatePage first = loader->personalLibraryPage();
        const Json empty{{"list", Json::array()}, {"hasMore", false}, {"nextCursorId", 0}};
        // The negative cursor is the one rule this section breaks; the rest matches the valid
        // empty section above.
        const Json bad{{"list", Json::array()}, {"hasMore", false}, {"nextCursorId", -1}};
        s.replaceNextBody(
            "GET", s.candidatesPath(),
            Json{{"code", 0}, {"message", ""}, {"data", {{"scriptCopy", empty}, {"personalLibrary", bad}}}});
        QString message;
        // The exception is caught here so that its message can be checked. If nothing were thrown,
        // the message would stay empty and the check after the block would fail.
        try {
            await(promptEditorIntegrationMore(loader, Source::personalLibrary));
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
        }
        QVERIFY2(message.contains(QStringLiteral("nextCursorId must not be negative")), qPrintable(message));
        // The whole page is compared, cursor and flags included, so a partly applied reply would
        // be noticed.
        QCOMPARE(loader->personalLibraryPage(), first);
        // The loading mark has to be cleared on failure too, or the source would look busy for
        // good.
        QVERIFY(!loader->isLoadingMore(Source::personalLibrary));
    }

    // In the app: a shot pinned for editing, a plain edit and its video generated from the bar; then another shot
    // with a mention typed and chosen by keyboard, a reference added through the stack's add button and removed
    // from its pinned preview.
    void theDesktopPanelEditsAndGenerates() {
        PromptEditorApp app;
        // Funds and prices are arranged before the app opens, so the generate bar has what it
        // needs when it first works out a price.
        fundAndPriceOn(app.server, app.userId.toLongLong(), app.clock);
        // The task's outcome is queued ahead of the click that submits it.
        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(2));
        QVERIFY(app.openOnBoard());
        app.recordToasts();
        // Held by value, because the display list can change while the shot is edited and
        // generated.
        const WorkbenchV2Storyboard first = app.model()->displayList().at(1);
        app.model()->selectAndPin(first.id);
        QVERIFY(app.drive([&] { return app.editor() && app.editor()->hasDocument(); }, 100ms));
        QVERIFY(app.item(QStringLiteral("workbench-storyboard-prompt-panel")));
        app.shot(QStringLiteral("app-prompt-panel.png"));
        // Reads the controller's state anew on each call. A shot without a draft gives a
        // default-constructed one, so these checks compare contents and not mere presence.
        const auto draftOf = [&](const QString& id) {
            return app.scope().read(workbenchControllerProvider(app.projectId))->state().storyboardDrafts.value(id);
        };

        QQuickItem* input = app.item(QStringLiteral("storyboard-prompt-editor-input"));
        QVERIFY(input);
        input->forceActiveFocus(Qt::TabFocusReason);
        // Moves the caret to the end of the text, so the two keys typed next must be the last
        // characters of the final prompt.
        QTest::keyClick(app.window(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(app.window(), Qt::Key_Comma);
        QTest::keyClick(app.window(), Qt::Key_A);
        // Typing reaches the editor first and the draft through it, so the test waits until both
        // hold the same document.
        QVERIFY(app.drive([&] { return draftOf(first.id).promptDocument() == app.editor()->document(); }, 50ms));
        QVERIFY(composeFinalPrompt(draftOf(first.id).promptDocument()).endsWith(QStringLiteral(",a")));

        // The bar's video settings: another duration goes into this shot's draft, not into the project.
        QVERIFY(app.drive([&] { return app.editor()->videoConfig()->viewName() == QStringLiteral("controls"); }, 50ms));
        QVERIFY(app.item(QStringLiteral("storyboard-video-model-settings")));
        // Remembered before the change, to show afterwards that choosing a duration for one shot
        // leaves the project's setting alone.
        const int projectDuration =
            app.scope().read(workbenchControllerProvider(app.projectId))->state().projectContext->videoDuration;
        app.editor()->videoConfig()->controls()->chooseDuration(10);
        // Checked without waiting: the choice has to be in the draft by the time the call returns.
        QCOMPARE(draftOf(first.id).videoDuration(), std::optional<qint64>(10));
        QCOMPARE(app.scope().read(workbenchControllerProvider(app.projectId))->state().projectContext->videoDuration,
                 projectDuration);

        // The generate bar: priced for the edited draft, then one submission of this shot.
        QVERIFY(app.drive([&] { return app.editor()->hasGenerateRunner(); }, 100ms));
        QQuickItem* generate = app.item(QStringLiteral("storyboard-prompt-generate-video"));
        QVERIFY(generate);
        app.click(generate);
        // The second click follows at once, as in a double-click. Exactly one request may result,
        // which is counted after the bar stops being busy so that a late duplicate would be seen.
        app.click(generate);
        QVERIFY2(app.drive([&] { return standinShotVideoRequests(app.server).size() >= 1; }, 100ms),
                 qPrintable(app.toasts.join(QLatin1Char('|'))));
        QVERIFY(app.drive([&] { return !app.editor()->generateBusy(); }, 1s));
        QCOMPARE(standinShotVideoRequests(app.server).size(), size_t(1));
        const nlohmann::ordered_json& firstBody = standinShotVideoRequests(app.server).at(0)["body"];
        // A missing duration reads as 0 and so fails the comparison with 10. The body's text is
        // printed when the check fails.
        QVERIFY2(firstBody.contains("draft") && firstBody["draft"].value("videoDuration", 0) == 10,
                 firstBody.dump().c_str());
        app.shot(QStringLiteral("app-prompt-generated.png"));

        // Another shot: its own draft and document.
        const WorkbenchV2Storyboard second = app.model()->displayList().at(2);
        app.model()->selectAndPin(second.id);
        // The editor already exists from the first shot, so waiting for it to be non-null would
        // prove nothing. The shot's id tells that it has switched.
        QVERIFY(
            app.drive([&] { return app.editor()->storyboardId() == second.id && app.editor()->hasDocument(); }, 100ms));
        // Looked up again instead of reusing the earlier pointer, since the panel may have rebuilt
        // the field for the new shot.
        input = app.item(QStringLiteral("storyboard-prompt-editor-input"));
        QVERIFY(!app.editor()->text().isEmpty());
        // Typing before the field shows the second shot's text could put the "@" into the wrong
        // text.
        QVERIFY(app.drive([&] { return input->property("text").toString() == app.editor()->text(); }, 50ms));
        input->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(app.window(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(app.window(), '@');
        QVERIFY(app.drive([&] { return app.editor()->candidateCount() > 0; }, 50ms));
        app.shot(QStringLiteral("app-prompt-candidates.png"));
        const MentionCandidate chosen = app.editor()->candidates().first();
        app.key(Qt::Key_Return);
        // Choosing by keyboard must leave the focus in the field, so the user can go on typing.
        QVERIFY(input->hasActiveFocus());
        QVERIFY(draftOf(second.id).linkedAssetIds().contains(QString::number(*chosen.assetId)));
        app.shot(QStringLiteral("app-prompt-chosen.png"));

        // The stack's add button opens the same list at the caret; the choice becomes a reference.
        app.click(app.item(QStringLiteral("storyboard-reference-trigger")));
        QVERIFY(app.drive([&] { return app.editor()->listShown() && app.editor()->candidateCount() > 0; }, 50ms));
        app.key(Qt::Key_Return);
        QVERIFY(app.drive([&] { return !app.editor()->referenceAssets().isEmpty(); }, 50ms));
        // The added asset is expected last in the list, and its id names the remove button and the
        // draft link checked below.
        const QString added = app.editor()->referenceAssets().last().id;
        app.shot(QStringLiteral("app-prompt-reference-added.png"));

        // Pinned and removed again: the chip goes with it.
        app.editor()->tileTapped(added);
        // The remove button belongs to the pinned preview, so it is waited for after the tile is
        // tapped.
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("storyboard-reference-remove-") + added); }, 50ms));
        app.shot(QStringLiteral("app-prompt-reference-pinned.png"));
        app.click(app.item(QStringLiteral("storyboard-reference-remove-") + added));
        // Waits until no reference has the removed id. Comparing list sizes would not show which
        // one had gone.
        QVERIFY(app.drive(
            [&] {
                for (const WorkbenchV2Asset& asset : app.editor()->referenceAssets())
                    if (asset.id == added)
                        return false;
                return true;
            },
            50ms));
        // The draft is checked as well as the editor, because the draft is what a generation
        // sends.
        QVERIFY(!draftOf(second.id).linkedAssetIds().contains(added));
        app.shot(QStringLiteral("app-prompt-reference-removed.png"));

        // Its video, with a mention the stored prompt does not hold: the draft's own reference hash is taken.
        QVERIFY(app.drive([&] { return app.editor()->hasGenerateRunner() && !app.editor()->generateBusy(); }, 100ms));
        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(1));
        app.click(app.item(QStringLiteral("storyboard-prompt-generate-video")));
        // Two in all: one from the first shot and this one, which is why the last entry is
        // examined next.
        QVERIFY2(app.drive([&] { return standinShotVideoRequests(app.server).size() == 2; }, 100ms),
                 qPrintable(app.toasts.join(QLatin1Char('|'))));
        const nlohmann::ordered_json& sent = standinShotVideoRequests(app.server).back();
        // The id is dumped and its quotes removed, so the comparison holds whether the server
        // logged it as a number or as a string.
        QCOMPARE(QString::fromStdString(sent["storyboardId"].dump()).remove(QLatin1Char('"')), second.id);
        QVERIFY(sent["body"].contains("draft"));
        // The typed mention changed the references, so the hash stored with the shot no longer
        // describes them. Sending the stored one would mean the draft's change was ignored.
        QVERIFY(sent["body"]["resolvedReferenceImagesHash"] !=
                nlohmann::ordered_json(second.resolvedReferenceImagesHash.toStdString()));
        // Its task ends before the app goes.
        QVERIFY(app.drive([&] { return !app.editor()->generateBusy(); }, 1s));
        // An idle bar does not yet prove that the finished shot has arrived, so this waits for the
        // storyboard itself to become done.
        QVERIFY(app.drive(
            [&] {
                const WorkbenchState state = app.scope().read(workbenchControllerProvider(app.projectId))->state();
                for (const WorkbenchV2Storyboard& storyboard : state.storyboards)
                    if (storyboard.id == second.id)
                        return storyboard.status == StoryboardStatus::done;
                return false;
            },
            5s));
    }

    // The prompt field's mention chips and the "@" list's 32-px tiles load the thumbnail form of an asset's picture,
    // never the full image; without a thumbnail form a chip or tile keeps its empty slot.
    void chipsAndCandidateTilesLoadThumbnails_data() {
        QTest::addColumn<bool>("thumbnails");
        QTest::newRow("the copy's assets have thumbnails") << true;
        QTest::newRow("the copy's assets have none") << false;
    }
    void chipsAndCandidateTilesLoadThumbnails() {
        QFETCH(bool, thumbnails);
        PromptEditorApp app;
        // Done before the board opens, since the app would otherwise have fetched the assets with
        // their thumbnails.
        if (!thumbnails)
            promptEditorIntegrationDropThumbnails(app.server, app.copyId);
        QVERIFY(app.openOnBoard());
        const QString id = app.model()->displayList().at(1).id;
        app.model()->selectAndPin(id);
        QVERIFY(app.drive([&] { return app.editor() && app.editor()->hasDocument(); }, 100ms));
        QQuickItem* input = app.item(QStringLiteral("storyboard-prompt-editor-input"));
        QVERIFY(input);
        input->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(app.window(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(app.window(), '@');
        QVERIFY(app.drive([&] { return app.editor()->candidateCount() > 0; }, 50ms));
        // The prefix includes the source, so tiles from the personal library are left out; the
        // thumbnails were dropped from the copy's assets alone.
        const QString tilePrefix = QStringLiteral("prompt-asset-candidate-scriptCopy:");
        QVERIFY(app.drive([&] { return !findAllIn(app.window()->contentItem(), tilePrefix).isEmpty(); }, 50ms));
        SlotPictures pictures;
        // The tiles are recorded while the list is open, because the Return key below makes a
        // choice and the tiles may then be gone.
        pictures.take(app, tilePrefix);
        app.key(Qt::Key_Return);
        // The shot's own mention and the chosen one.
        const QString chipPrefix = QStringLiteral("storyboard-inline-mention-image-");
        QVERIFY(app.drive([&] { return findAllIn(app.window()->contentItem(), chipPrefix).size() >= 2; }, 50ms));
        pictures.take(app, chipPrefix);
        // Returns an empty text when every recorded picture is as expected, otherwise a
        // description used as the failure message. The flag tells it whether to expect thumbnails
        // or empty slots.
        const QString wrong = pictures.firstThatIsNotAThumbnail(app, thumbnails, 50ms);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // The assets step read the copy's assets; a character's main image is regenerated meanwhile on the service, and
    // back on the board the storyboards bring it along: the card's chip shows the new image's thumbnail, not the one
    // of the image it replaced.
    void aCardsChipShowsTheThumbnailOfTheImageThatArrived() {
        PromptEditorApp app;
        QVERIFY(app.openOnBoard());
        const QString copyPath =
            QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/%2").arg(app.projectId).arg(app.copyId);
        // Opening the board may already have read the copy, so the test looks for a count above
        // this one and not for a first read.
        const int copyReads = app.count("GET", copyPath);
        app.model()->goToAssets();
        QVERIFY(app.drive([&] { return app.count("GET", copyPath) > copyReads && app.idle(); }));
        QStringList replaced;
        QStringList arrived;
        // Changes the server's data directly, after the assets step has read it. The client now
        // holds the old pictures and learns of the new ones only through a later reply.
        for (Json& copy : app.server.store().table("workbench_script_copies")) {
            if (copy["scriptCopyId"] != app.copyId)
                continue;
            for (Json& person : copy["scriptData"]["people"]) {
                replaced << QString::fromStdString(person["mainImage"]["thumbnailUrl"].get<std::string>());
                // A fresh id makes the new path differ from the old one, so the two images can be
                // told apart by address.
                const qint64 imageId = app.server.store().nextId();
                const std::string path = "/standin/workbench/images/" + std::to_string(imageId) + ".png";
                person["mainImageId"] = imageId;
                // The thumbnail is the same path with "?thumb=1" added, so finding that longer
                // form in a card shows that the small image was taken, not the full one.
                person["mainImage"] = Json{{"url", path}, {"thumbnailUrl", path + "?thumb=1"}};
                arrived << QString::fromStdString(path + "?thumb=1");
            }
        }
        QVERIFY(!arrived.isEmpty());
        const int listReads = app.count("GET", app.base());
        app.page()->goToStep(3);
        // A new storyboard read has to have started and finished, with all four shots listed.
        // Without the count and the loading flag, the board's earlier data could satisfy the wait.
        QVERIFY(app.drive([&] {
            return app.count("GET", app.base()) > listReads && app.model() && app.model()->displayList().size() == 4 &&
                   !app.scope().read(projectStoryboardDataProvider(app.projectId)).loading && app.idle();
        }));
        const QString id = app.model()->displayList().at(0).id;
        QQuickItem* card = nullptr;
        QVERIFY(
            app.drive([&] { return (card = app.item(QStringLiteral("storyboard-card-prompt-") + id)) != nullptr; }));
        // The card's text is markup that contains its chips' picture addresses, so they can be
        // searched for directly.
        const QString text = card->property("text").toString();
        bool showsArrived = false;
        for (const QString& url : std::as_const(arrived))
            showsArrived = showsArrived || text.contains(url);
        // One new address is enough, since a card need not mention every character. None of the
        // replaced addresses may remain.
        QVERIFY2(showsArrived, qPrintable(text));
        for (const QString& url : std::as_const(replaced))
            QVERIFY2(!text.contains(url), qPrintable(text));
    }

    // A prompt typed into a shot is written to the unsaved texts once typing pauses and is back after a restart;
    // once its video is generated from it (the shot moves on to a new content version), nothing of it is kept.
    void anEditedPromptSurvivesARestartUntilItsVideoIsGenerated() {
        PromptEditorApp app;
        fundAndPriceOn(app.server, app.userId.toLongLong(), app.clock);
        // Returns an optional, unlike a plain lookup, because this test ends by showing that no
        // draft exists at all.
        const auto draftOf = [&](const QString& id) -> std::optional<StoryboardShotDraft> {
            const WorkbenchState state = app.controller()->state();
            const auto found = state.storyboardDrafts.constFind(id);
            return found == state.storyboardDrafts.cend() ? std::nullopt : std::optional(*found);
        };
        // Reads the stored texts through a new store object each time, so the result is what was
        // written and not what the controller holds in memory. No record counts as no drafts.
        const auto storedDrafts = [&]() {
            const auto kept = WorkbenchUnsavedTextStore(app.keyValue).read(app.userId, app.projectId);
            return kept ? kept->storyboardDrafts : QMap<QString, StoryboardShotDraft>();
        };
        QVERIFY(app.openOnBoard());
        const QString id = app.model()->displayList().at(1).id;
        app.model()->selectAndPin(id);
        QVERIFY(app.drive([&] { return app.editor() && app.editor()->hasDocument(); }, 100ms));
        QQuickItem* input = app.item(QStringLiteral("storyboard-prompt-editor-input"));
        QVERIFY(input);
        input->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(app.window(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(app.window(), Qt::Key_Comma);
        QTest::keyClick(app.window(), Qt::Key_A);
        QVERIFY(app.drive(
            [&] {
                const auto draft = draftOf(id);
                return draft && composeFinalPrompt(draft->promptDocument()).endsWith(QStringLiteral(",a"));
            },
            50ms));
        // A copy of the document as typed, used as the reference for the stored text, the restored
        // draft and the reopened editor.
        const StoryboardPromptDocument typed = draftOf(id)->promptDocument();
        // Storing waits for a pause in typing. Restarting before this holds could lose the edit
        // and make the next part fail for the wrong reason.
        QVERIFY(app.drive([&] { return storedDrafts().value(id).promptDocument() == typed; }, 200ms));

        app.restart();
        QVERIFY(app.openOnBoard());
        // Checked before the shot is selected, so the draft must come from the stored texts and
        // not from opening the editor.
        QVERIFY(app.drive([&] { return draftOf(id) && draftOf(id)->promptDocument() == typed; }, 50ms));
        app.model()->selectAndPin(id);
        QVERIFY(app.drive([&] { return app.editor() && app.editor()->document() == typed; }, 100ms));

        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(1));
        QVERIFY(app.drive([&] { return app.editor()->hasGenerateRunner() && !app.editor()->generateBusy(); }, 100ms));
        app.click(app.item(QStringLiteral("storyboard-prompt-generate-video")));
        QVERIFY(app.drive([&] { return standinShotVideoRequests(app.server).size() == 1; }, 100ms));
        // The stored draft is to be dropped once the shot has moved on to its generated version,
        // so the test first waits for the shot to be done.
        QVERIFY(app.drive(
            [&] {
                for (const WorkbenchV2Storyboard& storyboard : app.controller()->state().storyboards)
                    if (storyboard.id == id)
                        return storyboard.status == StoryboardStatus::done;
                return false;
            },
            1s));
        QVERIFY(app.drive([&] { return storedDrafts().isEmpty(); }, 200ms));

        // A second restart shows that the draft is gone for good: had anything been kept, opening
        // the board would bring it back as it did before.
        app.restart();
        QVERIFY(app.openOnBoard());
        QVERIFY(!draftOf(id));
    }
};

MZ_TEST(PromptEditorIntegrationTest)
#include "PromptEditorIntegrationTest.moc"
