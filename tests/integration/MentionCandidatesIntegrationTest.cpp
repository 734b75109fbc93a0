// Mention candidates through the real client stack against the stand-in: the prompt-asset candidates of a copy
// and the personal library search, first pages and next pages by cursor, as a mention field's loader asks for them.
#include "IntegrationSupport.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "core/async/ManualClock.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/library/data/AssetLibraryRepository.h"
#include "features/workbench/widgets/mention/MentionCandidateLoader.h"
#include "features/workbench/widgets/mention/MentionFieldCandidateFetch.h"
#include "support/TestSupport.h"

#include <nlohmann/json.hpp>

#include <QUrlQuery>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

using Source = StoryboardPromptAssetCandidateSource;

const QString kPersonalAssets = QStringLiteral("/api/mobile/v2/workbench/personal-assets");

struct MentionCandidatesStack : SignedInStandin {
    std::unique_ptr<Scope> scope;
    qint64 projectId = 0;
    qint64 copyId = 0;

    // With the default of zero a search needs no advance of the clock; only the typing test passes
    // a real quiet period.
    explicit MentionCandidatesStack(std::chrono::milliseconds debounce = 0ms) {
        std::vector<Override> overrides = clientOverrides();
        // The cast makes the overridden value a pointer to the interface rather than to the
        // concrete clock type. The clock belongs to the base class, so it is still there when the
        // scope is torn down.
        overrides.push_back(timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&clock)));
        overrides.push_back(assetLibrarySearchDebounceProvider.overrideWithValue(debounce));
        scope = std::make_unique<Scope>(std::move(overrides));
        signInDirectly(StandinWorkbench::demoMobile(), QStringLiteral("demo"));
        // This object is only a local view: the seeded projects stay in the server's store after
        // it is gone, which is where the later requests find them.
        StandinWorkbench workbench(server.store());
        workbench.seedDemoProjectsFor(userId, StandinWorkbench::demoMobile());
        // The project is found by title because its id is given out while seeding. With no match
        // projectId stays 0; with several the last one wins.
        for (const Json& project : workbench.projects())
            if (project["title"] == "星港来信")
                projectId = project["projectId"].get<qint64>();
        // There is no fallback here: the project found above must have at least one copy. The
        // tests take the first one as "the copy".
        copyId = (*workbench.copiesOf(projectId).at(0))["scriptCopyId"].get<qint64>();
    }
    // Disposing in the destructor body lets the scope's objects shut down while the server and
    // clock of the base class still exist, since base members are destroyed only afterwards.
    ~MentionCandidatesStack() override { scope->dispose(); }

    // The two arg calls fill the lowest marker left each time, so the project id must come first:
    // project 3 and copy 8 give ".../projects/3/script-copies/8/prompt-asset-candidates".
    QString candidatesPath() const {
        return QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/%2/prompt-asset-candidates")
            .arg(projectId)
            .arg(copyId);
    }
    // Takes the newest GET of that path, so it must be called after the request in question was
    // awaited and before another goes to the same path. At least one matching request has to
    // exist, as there is no empty case.
    QUrlQuery lastQuery(const QString& path) { return server.requestLog().matching("GET", path).last().query; }

    // The loader's fetch is built on this stack's scope, so the loader must not outlive the stack;
    // the tests declare it after the stack for that reason. A test passes its own slot when it
    // wants to watch whether a search is being held.
    std::unique_ptr<MentionCandidateLoader> loader(AssetMentionCandidateSource source,
                                                   std::shared_ptr<MentionFieldSearchSlot> slot = nullptr) {
        return std::make_unique<MentionCandidateLoader>(mentionFieldCandidateFetch(*scope, source, std::move(slot)));
    }
    AssetMentionCandidateSource projectSource() const {
        return {AssetMentionCandidateSourceKind::projectPromptAssets, projectId, copyId};
    }
    static AssetMentionCandidateSource personalSource() {
        return {AssetMentionCandidateSourceKind::personalAssets, std::nullopt, std::nullopt};
    }
};

// Turns the loader's shared future into a task that await can run. The future is taken by value,
// so the coroutine keeps its own handle while it is suspended, even if the caller's was a
// temporary.
QCoro::Task<QList<MentionCandidate>> candidatesOf(SharedFuture<QList<MentionCandidate>> future) {
    QList<MentionCandidate> candidates = co_await future;
    co_return candidates;
}

// Keeps the order of the candidates, so comparing the result checks their order as well as their
// names.
QStringList namesOf(const QList<MentionCandidate>& candidates) {
    QStringList names;
    for (const MentionCandidate& candidate : candidates)
        names << candidate.name;
    return names;
}

} // namespace

class MentionCandidatesIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // A candidate's name, description and image URL arrive with spaces around them: each is read trimmed.
    void candidateTextsAreTrimmed() {
        MentionCandidatesStack s;
        const std::string url = s.server.baseUrl().toStdString() + "/standin/workbench/images/7.png";
        // Json::array is spelled out because nlohmann reads a braced list of pairs that start with
        // strings as an object. The page agrees with itself: one entry, total 1, and no further
        // page with cursor 0.
        const Json page = Json{{"list", Json::array({Json{{"assetId", 7},
                                                          {"kind", "person"},
                                                          {"name", "  林夏 "},
                                                          {"description", " 少女 "},
                                                          {"imageUrl", "  " + url + "  "},
                                                          {"referenceImageId", 70}}})},
                               {"hasMore", false},
                               {"nextCursorId", 0},
                               {"total", 1}};
        // The reply carries a section for each source. Leaving the personal one empty means the
        // single candidate expected below can only come from the script copy.
        const Json empty = Json{{"list", Json::array()}, {"hasMore", false}, {"nextCursorId", 0}, {"total", 0}};
        // The replacement has to be in place before the loader asks, as it applies to the next GET
        // of this path.
        s.replaceNextBody(
            "GET", s.candidatesPath(),
            Json{{"code", 0}, {"message", ""}, {"data", {{"scriptCopy", page}, {"personalLibrary", empty}}}});
        auto loader = s.loader(s.projectSource());
        const QList<MentionCandidate> found = await(candidatesOf(
            requestMentionCandidates(*loader, AssetMentionCandidateSourceKind::projectPromptAssets, QString())));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.at(0).name, QStringLiteral("林夏"));
        QCOMPARE(found.at(0).description, QStringLiteral("少女"));
        QCOMPARE(found.at(0).imageUrl, QString::fromStdString(url));
    }

    // Candidates asked for while the workbench holds no controller of the project leave it so: looking for the
    // copy's thumbnails makes none.
    void candidatesMakeNoWorkbenchController() {
        MentionCandidatesStack s;
        auto loader = s.loader(s.projectSource());
        const QList<MentionCandidate> found = await(candidatesOf(
            requestMentionCandidates(*loader, AssetMentionCandidateSourceKind::projectPromptAssets, QString())));
        // Without a candidate found, the check that follows would hold even if nothing had been
        // looked up.
        QVERIFY(!found.isEmpty());
        QVERIFY(!s.scope->exists(workbenchControllerProvider(s.projectId)));
    }

    // A project prompt field asks for the copy's characters first, with the service's query spelled out.
    void projectPromptAssetsOfTheCopy() {
        MentionCandidatesStack s;
        auto loader = s.loader(s.projectSource());
        const QList<MentionCandidate> found = await(candidatesOf(
            requestMentionCandidates(*loader, AssetMentionCandidateSourceKind::projectPromptAssets, QString())));
        QCOMPARE(namesOf(found), QStringList{QStringLiteral("林夏")});
        QCOMPARE(found.at(0).source, Source::scriptCopy);
        // value_or(0) lets one comparison reject both a missing id and one that isn't positive.
        QVERIFY(found.at(0).assetId.value_or(0) > 0);
        QVERIFY(found.at(0).referenceImageId.value_or(0) > 0);
        QVERIFY(found.at(0).imageUrl.startsWith(s.server.baseUrl()));
        const QUrlQuery query = s.lastQuery(s.candidatesPath());
        QCOMPARE(query.queryItemValue(QStringLiteral("source")), QStringLiteral("script_copy"));
        QCOMPARE(query.queryItemValue(QStringLiteral("kind")), QStringLiteral("person"));
        QCOMPARE(query.queryItemValue(QStringLiteral("limit")), QStringLiteral("20"));
        QCOMPARE(query.queryItemValue(QStringLiteral("cursorId")), QStringLiteral("0"));
        // An empty search text leaves the parameter out altogether instead of sending it empty.
        QVERIFY(!query.hasQueryItem(QStringLiteral("keyword")));

        // Props by keyword.
        const QList<MentionCandidate> props = await(candidatesOf(
            loader->load(QStringLiteral("旧"), MentionCandidateFilter{Source::scriptCopy, WorkbenchAssetKind::prop})));
        QCOMPARE(namesOf(props), QStringList{QStringLiteral("旧信")});
        // FullyDecoded turns percent-encoding back into characters, so the comparison doesn't
        // depend on how the client encoded the keyword.
        QCOMPARE(s.lastQuery(s.candidatesPath()).queryItemValue(QStringLiteral("keyword"), QUrl::FullyDecoded),
                 QStringLiteral("旧"));
    }

    // The personal library through the candidates API: 20 first, the rest by cursor, merged.
    void projectPromptAssetsPageByCursor() {
        MentionCandidatesStack s;
        auto loader = s.loader(s.projectSource());
        const MentionCandidateFilter personal{Source::personalLibrary, std::nullopt};
        const QList<MentionCandidate> first = await(candidatesOf(loader->load(QString(), personal)));
        QCOMPARE(first.size(), 20);
        QVERIFY(loader->scriptCopyPage().items.isEmpty());
        // This is a copy, so it still holds the first page's cursor after loadMore has changed the
        // loader's own page.
        const MentionCandidatePage page = loader->personalLibraryPage();
        QVERIFY(page.hasMore);
        QCOMPARE(page.total, std::optional<qint64>(25));
        // The cursor is the source asset id of the last item received, not an offset or a page
        // number.
        QCOMPARE(page.nextCursorId, page.items.last().sourceAssetId.value());

        await(loader->loadMore(Source::personalLibrary));
        QCOMPARE(s.lastQuery(s.candidatesPath()).queryItemValue(QStringLiteral("cursorId")),
                 QString::number(page.nextCursorId));
        QCOMPARE(s.lastQuery(s.candidatesPath()).queryItemValue(QStringLiteral("source")),
                 QStringLiteral("personal_library"));
        // The next page is appended: the 20 items already held plus the remaining 5 make 25, which
        // matches the total reported from the start.
        QCOMPARE(loader->personalLibraryPage().items.size(), 25);
        QVERIFY(!loader->personalLibraryPage().hasMore);
        QCOMPARE(loader->personalLibraryPage().total, std::optional<qint64>(25));
        QCOMPARE(s.count("GET", s.candidatesPath()), 2);
    }

    void aProjectFieldWithoutIdsAsksNothing() {
        MentionCandidatesStack s;
        // The project id is given as 0 and the copy id is absent, so both ways of having no usable
        // id are present at once.
        auto loader = s.loader({AssetMentionCandidateSourceKind::projectPromptAssets, 0, std::nullopt});
        const QList<MentionCandidate> found = await(candidatesOf(
            requestMentionCandidates(*loader, AssetMentionCandidateSourceKind::projectPromptAssets, QString())));
        QVERIFY(found.isEmpty());
        // Counts the whole log rather than one path, so a request sent anywhere would fail the
        // test.
        QCOMPARE(s.server.requestLog().count(), 0);
    }

    // A personal-assets field searches the library (no kind, limit 20) and pages on with the search's cursor.
    void personalAssetsSearchAndPage() {
        MentionCandidatesStack s;
        auto slot = std::make_shared<MentionFieldSearchSlot>();
        auto loader = s.loader(MentionCandidatesStack::personalSource(), slot);
        const QList<MentionCandidate> first = await(candidatesOf(
            requestMentionCandidates(*loader, AssetMentionCandidateSourceKind::personalAssets, QString())));
        QCOMPARE(first.size(), 20);
        QCOMPARE(first.at(0).source, Source::personalLibrary);
        QCOMPARE(first.at(0).kind, WorkbenchAssetKind::character);
        QCOMPARE(first.at(0).sourceRevision, std::optional<qint64>(1));
        QVERIFY(first.at(0).imageUrl.startsWith(s.server.baseUrl()));
        // Once the search is answered, the slot has let go of it.
        QVERIFY(!slot->isHolding());
        QUrlQuery query = s.lastQuery(kPersonalAssets);
        QVERIFY(!query.hasQueryItem(QStringLiteral("kind")));
        QVERIFY(!query.hasQueryItem(QStringLiteral("keyword")));
        QCOMPARE(query.queryItemValue(QStringLiteral("limit")), QStringLiteral("20"));
        QCOMPARE(query.queryItemValue(QStringLiteral("cursorId")), QStringLiteral("0"));
        QVERIFY(loader->personalLibraryPage().hasMore);

        await(loader->loadMore(Source::personalLibrary));
        query = s.lastQuery(kPersonalAssets);
        // The `first` list was returned before loadMore, so its last entry is still the end of
        // page one and gives the expected cursor.
        QCOMPARE(query.queryItemValue(QStringLiteral("cursorId")), QString::number(first.last().sourceAssetId.value()));
        QCOMPARE(loader->personalLibraryPage().items.size(), 25);
        QVERIFY(!loader->personalLibraryPage().hasMore);

        const QList<MentionCandidate> old = await(candidatesOf(
            requestMentionCandidates(*loader, AssetMentionCandidateSourceKind::personalAssets, QStringLiteral("旧"))));
        // "周屿" doesn't contain the keyword in its name, so a match is not limited to names. The
        // four results replace the 25 merged ones rather than joining them.
        QCOMPARE(namesOf(old), (QStringList{QStringLiteral("周屿"), QStringLiteral("旧邮局"), QStringLiteral("旧书店"),
                                            QStringLiteral("旧信")}));
    }

    // A script-copy request of a personal field is answered at once, without a request.
    void personalAssetsHaveNoCopyAssets() {
        MentionCandidatesStack s;
        auto loader = s.loader(MentionCandidatesStack::personalSource());
        const QList<MentionCandidate> found =
            await(candidatesOf(loader->load(QString(), MentionCandidateFilter{Source::scriptCopy, std::nullopt})));
        QVERIFY(found.isEmpty());
        QCOMPARE(s.server.requestLog().count(), 0);
    }

    // The library's search pages: one kind is the service's filter, several filter here; replies are read strictly.
    void librarySearchFiltersAndReadsStrictly() {
        MentionCandidatesStack s;
        const auto repository = s.scope->read(assetLibraryRepositoryProvider);
        // The keyword has spaces around it on purpose: the query checked below must carry it
        // trimmed. The single kind travels under the service's own word, so character becomes
        // "person".
        const PersonalAssetPage people = await(repository->search(
            {AssetLibraryAssetType::character}, QStringLiteral(" 林 "), AssetLibraryScope::personal, std::nullopt));
        QCOMPARE(people.items.size(), 1);
        QCOMPARE(people.items.at(0).name, QStringLiteral("林夏"));
        QVERIFY(!people.nextCursor);
        QCOMPARE(s.lastQuery(kPersonalAssets).queryItemValue(QStringLiteral("kind")), QStringLiteral("person"));
        QCOMPARE(s.lastQuery(kPersonalAssets).queryItemValue(QStringLiteral("keyword"), QUrl::FullyDecoded),
                 QStringLiteral("林"));

        const PersonalAssetPage two =
            await(repository->search({AssetLibraryAssetType::character, AssetLibraryAssetType::prop}, QString(),
                                     AssetLibraryScope::personal, std::nullopt));
        QVERIFY(!s.lastQuery(kPersonalAssets).hasQueryItem(QStringLiteral("kind")));
        QVERIFY(two.nextCursor.has_value());
        // The total is still the service's count for the whole library, 25, because the filtering
        // by two kinds happens after the reply and doesn't correct it.
        QCOMPARE(two.total, std::optional<qint64>(25));
        for (const PersonalAsset& asset : two.items)
            QVERIFY(asset.kind != AssetLibraryAssetType::scene);

        // The call isn't awaited: the malformed cursor must be refused by an exception from search
        // itself, before any task is handed back.
        QVERIFY_THROWS_EXCEPTION(
            ArgumentError, repository->search({}, QString(), AssetLibraryScope::personal, QStringLiteral("next")));
        const int sent = s.count("GET", kPersonalAssets);
        // The page claims that more follows but gives cursor 0, which leaves nothing to continue
        // from.
        s.replaceNextBody("GET", kPersonalAssets,
                          Json{{"code", 0},
                               {"message", ""},
                               {"data", {{"list", Json::array()}, {"hasMore", true}, {"nextCursorId", 0}}}});
        try {
            await(repository->search({}, QString(), AssetLibraryScope::personal, std::nullopt));
            QFAIL("an inconsistent page was taken");
        } catch (const InvalidResponseFailure& failure) {
            QCOMPARE(failure.message(), QStringLiteral("personal asset search returned inconsistent cursor metadata"));
        }
        // Exactly one more request than before: an inconsistent reply is reported and not asked
        // for again.
        QCOMPARE(s.count("GET", kPersonalAssets), sent + 1);
    }

    // Three keystrokes inside the quiet period: the field's slot drops the earlier searches, only the last is sent.
    void typingOnSendsOnlyTheLastSearch() {
        MentionCandidatesStack s(250ms);
        auto slot = std::make_shared<MentionFieldSearchSlot>();
        auto loader = s.loader(MentionCandidatesStack::personalSource(), slot);
        const auto a = loader->load(QStringLiteral("林"), std::nullopt);
        // Lets the search start its timer before the clock moves. Without this the quiet period
        // could be counted from a later moment.
        processEvents();
        s.clock.advance(100ms);
        const auto b = loader->load(QStringLiteral("林夏"), std::nullopt);
        processEvents();
        s.clock.advance(100ms);
        const auto c = loader->load(QStringLiteral("沈"), std::nullopt);
        processEvents();
        QVERIFY(slot->isHolding());
        // The searches start at 0, 100 and 200 ms, so they would fall due at 250, 350 and 450 ms.
        // This step goes from 200 to 450 ms and passes all three, so the single request counted
        // below shows that the first two were really dropped, not merely still waiting.
        s.clock.advance(250ms);
        const QList<MentionCandidate> found = await(candidatesOf(c));
        QCOMPARE(namesOf(found), QStringList{QStringLiteral("沈青")});
        // A dropped search still completes, with an empty list, so whoever awaits it neither hangs
        // nor gets an error.
        QVERIFY(await(candidatesOf(a)).isEmpty());
        QVERIFY(await(candidatesOf(b)).isEmpty());
        QCOMPARE(s.count("GET", kPersonalAssets), 1);
        QCOMPARE(s.lastQuery(kPersonalAssets).queryItemValue(QStringLiteral("keyword"), QUrl::FullyDecoded),
                 QStringLiteral("沈"));
        QVERIFY(!slot->isHolding());
    }
};

MZ_TEST(MentionCandidatesIntegrationTest)
#include "MentionCandidatesIntegrationTest.moc"
