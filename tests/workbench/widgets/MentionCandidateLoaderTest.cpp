/*
 * Tests the loader that turns a keyword and a filter into candidate pages, along with the free
 * functions for keys, wire words, merging and thumbnails. The scripted fetch keeps requests by
 * index and holds each one open until the test answers or fails it, so answers can come in any
 * order. A full load replaces the pages and takes a new request number, while loadMore() extends
 * the page of one source under the current number. A result overtaken by a newer load or a reset
 * must leave the pages alone.
 */
#include "support/TestSupport.h"

#include "core/async/SharedFuture.h"
#include "features/workbench/core/model/MentionCandidates.h"
#include "features/workbench/widgets/mention/MentionCandidateLoader.h"
#include "features/workbench/widgets/mention/MentionFieldCandidateFetch.h"

#include "ScriptedCandidateFetch.h"

#include <QSignalSpy>

using namespace mz;

namespace {

using Source = StoryboardPromptAssetCandidateSource;
using test::ScriptedFetch;

// A script copy candidate is identified by assetId, where a personal library one uses
// sourceAssetId; candidateRefKey() has to pick the right one of the two.
MentionCandidate scriptAsset(qint64 id, const QString& name) {
    MentionCandidate candidate;
    candidate.source = Source::scriptCopy;
    candidate.assetId = id;
    candidate.kind = WorkbenchAssetKind::character;
    candidate.name = name;
    return candidate;
}

// The revision lets the merge tests tell a newer copy of the same asset from the stored one.
MentionCandidate personalAsset(qint64 id, const QString& name, qint64 revision = 1) {
    MentionCandidate candidate;
    candidate.source = Source::personalLibrary;
    candidate.sourceAssetId = id;
    candidate.sourceRevision = revision;
    candidate.kind = WorkbenchAssetKind::scene;
    candidate.name = name;
    return candidate;
}

// The defaults describe a last page: nothing more to fetch, no cursor and no known total.
MentionCandidatePage mentionCandidateLoaderPageOf(QList<MentionCandidate> items, bool hasMore = false, qint64 next = 0,
                                                  std::optional<qint64> total = std::nullopt) {
    MentionCandidatePage page;
    page.items = std::move(items);
    page.hasMore = hasMore;
    page.nextCursorId = next;
    page.total = total;
    return page;
}

QStringList namesOf(const QList<MentionCandidate>& candidates) {
    QStringList names;
    for (const MentionCandidate& candidate : candidates)
        names << candidate.name;
    return names;
}

// The script copy page stays empty, so currentCandidates() shows just the given items.
MentionCandidatePages personalPages(MentionCandidatePage page) {
    MentionCandidatePages pages;
    pages.personalLibrary = std::move(page);
    return pages;
}

// What a finished future holds (the test settles the loop first).
QList<MentionCandidate> valueOf(const SharedFuture<QList<MentionCandidate>>& future) {
    // Throws at once if the test forgot to answer or settle, so that a pending future is not
    // mistaken for an empty result.
    if (!future.isDone())
        throw std::runtime_error("future still pending");
    // Rethrows with the original type, which lets a test check for FormatException.
    if (future.hasError())
        std::rethrow_exception(future.error());
    return future.peek();
}

} // namespace

class MentionCandidateLoaderTest : public QObject {
    Q_OBJECT

private slots:
    void refKeysAndWireTexts() {
        // The key joins the source's name and the id, so equal ids from two sources stay apart. It
        // uses the spelling "scriptCopy", while the wire text below is "script_copy".
        QCOMPARE(candidateRefKey(scriptAsset(7, QStringLiteral("林夏"))), QStringLiteral("scriptCopy:7"));
        QCOMPARE(candidateRefKey(personalAsset(9, QStringLiteral("老街"))), QStringLiteral("personalLibrary:9"));
        // No source or kind chosen is sent as the word "all" and not left out.
        QCOMPARE(candidateSourceWireText(std::nullopt), QStringLiteral("all"));
        QCOMPARE(candidateSourceWireText(Source::scriptCopy), QStringLiteral("script_copy"));
        QCOMPARE(candidateSourceWireText(Source::personalLibrary), QStringLiteral("personal_library"));
        QCOMPARE(candidateKindWireText(std::nullopt), QStringLiteral("all"));
        // The one kind whose wire word differs from its name in the code: character becomes
        // "person".
        QCOMPARE(candidateKindWireText(WorkbenchAssetKind::character), QStringLiteral("person"));
        QCOMPARE(candidateKindWireText(WorkbenchAssetKind::scene), QStringLiteral("scene"));
        QCOMPARE(candidateKindWireText(WorkbenchAssetKind::prop), QStringLiteral("prop"));
        QCOMPARE(toString(Source::personalLibrary),
                 QStringLiteral("StoryboardPromptAssetCandidateSource.personalLibrary"));
    }

    // Asset 2 is in both pages. The merged list keeps it in second place but with the name and
    // revision of the later page, and asset 3 is added at the end.
    void mergeKeepsFirstPlaceAndLastValue() {
        const MentionCandidatePage stored = mentionCandidateLoaderPageOf(
            {personalAsset(1, QStringLiteral("甲")), personalAsset(2, QStringLiteral("乙"))}, true, 2, 5);
        const MentionCandidatePage next = mentionCandidateLoaderPageOf(
            {personalAsset(2, QStringLiteral("乙二"), 2), personalAsset(3, QStringLiteral("丙"))}, false, 0, 9);
        const MentionCandidatePage merged = mergeCandidatePages(stored, next);
        QCOMPARE(namesOf(merged.items),
                 (QStringList{QStringLiteral("甲"), QStringLiteral("乙二"), QStringLiteral("丙")}));
        QCOMPARE(merged.items.at(1).sourceRevision, std::optional<qint64>(2));
        // Whether there is more, and from which cursor, comes from the newer page, since that is
        // where the next request has to go on.
        QCOMPARE(merged.hasMore, false);
        QCOMPARE(merged.nextCursorId, 0);
        // The stored total of 5 wins over the next page's 9.
        QCOMPARE(merged.total, std::optional<qint64>(5));
        // Without a stored total the next page's counts.
        QCOMPARE(mergeCandidatePages(mentionCandidateLoaderPageOf({}), next).total, std::optional<qint64>(9));
    }

    // A candidate's 32-px tile and chip show the thumbnail of the copy's asset of the same image, else the storage's
    // resize of its image, else (personal library) its one image, else nothing: never a script asset's full image.
    void aCandidatesPictureIsAThumbnail_data() {
        // Picks the page the candidate is put into, and with it the rule for its picture.
        QTest::addColumn<bool>("personal");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("assetImage");
        QTest::addColumn<QString>("assetThumbnail");
        QTest::addColumn<QString>("picture");
        const QString plain = QStringLiteral("http://x/7.png");
        const QString oss = QStringLiteral("https://bucket.oss-cn-beijing.aliyuncs.com/7.png");
        const QString thumb = QStringLiteral("http://x/7.png?thumb=1");
        QTest::newRow("the copy's asset of that image") << false << plain << plain << thumb << thumb;
        // The ids match but the images differ, so the thumbnail would show another picture; the
        // result is no picture at all.
        QTest::newRow("the copy's asset shows another image")
            << false << plain << QStringLiteral("http://x/8.png") << thumb << QString();
        QTest::newRow("no thumbnail anywhere") << false << plain << plain << QString() << QString();
        // Needs no thumbnail from the asset: the resize is asked for by a query added to the
        // candidate's own image address.
        QTest::newRow("object storage") << false << oss << QString() << QString()
                                        << oss + QStringLiteral("?x-oss-process=image/resize,m_lfit,w_400,q_80");
        // The one row that falls back to the full image.
        QTest::newRow("personal library") << true << plain << QString() << QString() << plain;
    }
    void aCandidatesPictureIsAThumbnail() {
        QFETCH(bool, personal);
        QFETCH(QString, image);
        QFETCH(QString, assetImage);
        QFETCH(QString, assetThumbnail);
        MentionCandidate candidate =
            personal ? personalAsset(7, QStringLiteral("林夏")) : scriptAsset(7, QStringLiteral("林夏"));
        candidate.imageUrl = image;
        WorkbenchV2Asset asset;
        // The asset's id is the text "7" while the candidate's is the number 7, so the match has
        // to convert between them.
        asset.id = QStringLiteral("7");
        asset.mainImageUrl = assetImage;
        asset.thumbnailUrl = assetThumbnail;
        MentionCandidatePages pages;
        (personal ? pages.personalLibrary : pages.scriptCopy).items = {candidate};
        // Works on a copy of the pages, so the result is read from what it returns.
        const MentionCandidatePages known = withKnownThumbnails(pages, {asset});
        const MentionCandidate& seen = personal ? known.personalLibrary.items.first() : known.scriptCopy.items.first();
        // QTEST compares with the row's "picture" column, so that column needs no QFETCH.
        QTEST(mentionCandidatePictureUrl(seen), "picture");
        // The thumbnail is added beside the full image address, which must stay as it was.
        QCOMPARE(seen.imageUrl, image);
    }

    // "@ab" then "@abc": the answer of "ab" arriving last is dropped.
    void anOvertakenAnswerIsDropped() {
        ScriptedFetch fetch;
        MentionCandidateLoader loader(fetch.function());
        const auto first = loader.load(QStringLiteral("ab"), std::nullopt);
        const auto second = loader.load(QStringLiteral("abc"), std::nullopt);
        // The second load does not wait for the first or merge with it: both requests are open at
        // once.
        QCOMPARE(fetch.count(), 2);
        QCOMPARE(fetch.request(0).keyword, QStringLiteral("ab"));
        QCOMPARE(fetch.request(1).keyword, QStringLiteral("abc"));
        QCOMPARE(loader.requestCounter(), 2);

        // The newer request, index 1, is answered first, and the overtaken one comes after it.
        fetch.answer(1, personalPages(mentionCandidateLoaderPageOf({personalAsset(3, QStringLiteral("abc 街"))})));
        fetch.answer(0, personalPages(mentionCandidateLoaderPageOf({personalAsset(1, QStringLiteral("ab 街"))})));
        QCOMPARE(namesOf(valueOf(second)), QStringList{QStringLiteral("abc 街")});
        // The overtaken future still finishes, with an empty list and no error, so code waiting
        // for it neither hangs nor shows old names.
        QVERIFY(valueOf(first).isEmpty());
        QCOMPARE(namesOf(loader.currentCandidates()), QStringList{QStringLiteral("abc 街")});
        QCOMPARE(loader.keyword(), QStringLiteral("abc"));
        QVERIFY(loader.isLoaded());
        QVERIFY(!loader.isLoading());
    }

    // Three cases for equal keyword and filter: a load still running is shared, a finished one is
    // answered from the stored pages, and a changed filter leads to a new request.
    void theSameLoadIsJoinedThenAnsweredFromThePages() {
        ScriptedFetch fetch;
        MentionCandidateLoader loader(fetch.function());
        const MentionCandidateFilter filter = defaultMentionCandidateFilter();
        const auto first = loader.load(QStringLiteral("林"), filter);
        const auto joined = loader.load(QStringLiteral("林"), filter);
        QCOMPARE(fetch.count(), 1);
        // Both calls return the same future and not just equal results.
        QVERIFY(first == joined);
        QCOMPARE(fetch.request(0).source, std::optional<Source>(Source::scriptCopy));
        QCOMPARE(fetch.request(0).kind, std::optional<WorkbenchAssetKind>(WorkbenchAssetKind::character));
        QCOMPARE(fetch.request(0).limit, 20);
        // A full load starts at cursor 0; later cursors are used by loadMore().
        QCOMPARE(fetch.request(0).cursorId, 0);

        MentionCandidatePages pages;
        pages.scriptCopy = mentionCandidateLoaderPageOf({scriptAsset(5, QStringLiteral("林夏"))});
        pages.personalLibrary = mentionCandidateLoaderPageOf({personalAsset(6, QStringLiteral("林间"))});
        fetch.answer(0, pages);
        // The candidates of the script copy come before those of the personal library.
        QCOMPARE(namesOf(valueOf(joined)), (QStringList{QStringLiteral("林夏"), QStringLiteral("林间")}));

        const auto again = loader.load(QStringLiteral("林"), filter);
        // Done already on return, without a turn of the event loop, because nothing had to be
        // fetched.
        QVERIFY(again.isDone());
        QCOMPARE(namesOf(valueOf(again)), (QStringList{QStringLiteral("林夏"), QStringLiteral("林间")}));
        QCOMPARE(fetch.count(), 1);
        QCOMPARE(loader.candidateByRefKey(QStringLiteral("personalLibrary:6"))->name, QStringLiteral("林间"));
        // Id 6 exists only in the personal library, so the same number under the other source must
        // find nothing.
        QVERIFY(!loader.candidateByRefKey(QStringLiteral("scriptCopy:6")));

        // Another filter is another load.
        loader.load(QStringLiteral("林"), MentionCandidateFilter{Source::personalLibrary, WorkbenchAssetKind::scene});
        QCOMPARE(fetch.count(), 2);
        QCOMPARE(fetch.request(1).source, std::optional<Source>(Source::personalLibrary));
        // Answers the last request too, so that no fetch is still open when the loader is
        // destroyed.
        fetch.answer(1, {});
    }

    // The limit lies between 32 and 33 characters: the longest keyword that is sent and the
    // shortest that is not.
    void keywordLength_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("sent");
        QTest::newRow("32 is sent") << 32 << true;
        QTest::newRow("33 is not") << 33 << false;
    }

    void keywordLength() {
        QFETCH(int, length);
        QFETCH(bool, sent);
        ScriptedFetch fetch;
        MentionCandidateLoader loader(fetch.function());
        // Pages of an earlier keyword stay as they were when the long one asks nothing.
        loader.load(QStringLiteral("a"), std::nullopt);
        fetch.answer(0, personalPages(mentionCandidateLoaderPageOf({personalAsset(1, QStringLiteral("a 街"))})));

        const auto future = loader.load(QString(length, QLatin1Char('x')), std::nullopt);
        // One request belongs to the earlier keyword "a", so a sent keyword makes the count 2 and
        // an unsent one leaves it at 1.
        QCOMPARE(fetch.count(), sent ? 2 : 1);
        if (sent) {
            fetch.answer(1, {});
            return;
        }
        // No request exists that could be answered here, so the event loop is run to let the
        // future finish by itself.
        ScriptedFetch::settle();
        QVERIFY(valueOf(future).isEmpty());
        QVERIFY(loader.isLoaded());
        QVERIFY(!loader.isLoading());
        // The long keyword takes a request number although nothing is sent: 1 for "a", 2 for this
        // one.
        QCOMPARE(loader.requestCounter(), 2);
        // The future's empty list and the loader's pages differ here on purpose: the caller gets
        // no matches, while the stored pages remain.
        QCOMPARE(namesOf(loader.currentCandidates()), QStringList{QStringLiteral("a 街")});
    }

    void aFailedLoadKeepsThePages() {
        ScriptedFetch fetch;
        MentionCandidateLoader loader(fetch.function());
        loader.load(QStringLiteral("a"), std::nullopt);
        fetch.answer(0, personalPages(mentionCandidateLoaderPageOf({personalAsset(1, QStringLiteral("a 街"))})));
        // Created after the first load has finished, so it counts the signals of the failing load
        // alone.
        QSignalSpy changes(&loader, &MentionCandidateLoader::changed);

        const auto failing = loader.load(QStringLiteral("ab"), std::nullopt);
        QVERIFY(loader.isLoading());
        fetch.fail(1, QStringLiteral("V2 storyboard item must be an object"));
        QVERIFY(failing.hasError());
        // The fetch's own exception type reaches the caller through the future.
        QVERIFY_THROWS_EXCEPTION(FormatException, valueOf(failing));
        QVERIFY(!loader.isLoading());
        // The pages survive, but they belong to the earlier keyword, so the loader must not call
        // itself loaded for the new one.
        QVERIFY(!loader.isLoaded());
        QCOMPARE(namesOf(loader.currentCandidates()), QStringList{QStringLiteral("a 街")});
        // The list hears of the start and of the end of the load.
        QCOMPARE(changes.count(), 2);
    }

    void loadMoreMergesTheNextPage() {
        ScriptedFetch fetch;
        MentionCandidateLoader loader(fetch.function());
        loader.load(QStringLiteral("街"), std::nullopt);
        fetch.answer(
            0, personalPages(mentionCandidateLoaderPageOf(
                   {personalAsset(1, QStringLiteral("甲")), personalAsset(2, QStringLiteral("乙"))}, true, 2, 3)));

        // The task is kept and not awaited. It runs at once up to its fetch, so the loading mark
        // and the second request can be checked while it is open.
        QCoro::Task<> more = loader.loadMore(Source::personalLibrary);
        QVERIFY(loader.isLoadingMore(Source::personalLibrary));
        QCOMPARE(fetch.count(), 2);
        // Without a filter the page's own source is asked for, after its cursor, with the same keyword.
        QCOMPARE(fetch.request(1).source, std::optional<Source>(Source::personalLibrary));
        QCOMPARE(fetch.request(1).kind, std::optional<WorkbenchAssetKind>());
        QCOMPARE(fetch.request(1).keyword, QStringLiteral("街"));
        // The cursor is the nextCursorId that the first page was given.
        QCOMPARE(fetch.request(1).cursorId, 2);
        // A second call while it runs asks nothing.
        test::await(loader.loadMore(Source::personalLibrary));
        QCOMPARE(fetch.count(), 2);

        fetch.answer(1, personalPages(mentionCandidateLoaderPageOf(
                            {personalAsset(2, QStringLiteral("乙二"), 2), personalAsset(3, QStringLiteral("丙"))})));
        test::await(std::move(more));
        // Same merge as in mergeKeepsFirstPlaceAndLastValue: asset 2 arrives again and is renewed
        // in its place, not listed twice.
        QCOMPARE(namesOf(loader.personalLibraryPage().items),
                 (QStringList{QStringLiteral("甲"), QStringLiteral("乙二"), QStringLiteral("丙")}));
        QCOMPARE(loader.personalLibraryPage().hasMore, false);
        // The second answer brings no total, so the 3 from the first page stays.
        QCOMPARE(loader.personalLibraryPage().total, std::optional<qint64>(3));
        QVERIFY(!loader.isLoadingMore(Source::personalLibrary));
        // Fetching a next page takes no request number, so it does not overtake the load it
        // belongs to.
        QCOMPARE(loader.requestCounter(), 1);

        // The page has no more now: nothing is asked.
        test::await(loader.loadMore(Source::personalLibrary));
        QCOMPARE(fetch.count(), 2);
    }

    void loadMoreUsesTheFilter() {
        ScriptedFetch fetch;
        MentionCandidateLoader loader(fetch.function());
        // Both parts differ from the default filter, so the checks below cannot pass by falling
        // back to it.
        const MentionCandidateFilter filter{Source::scriptCopy, WorkbenchAssetKind::prop};
        loader.load(QString(), filter);
        MentionCandidatePages pages;
        pages.scriptCopy = mentionCandidateLoaderPageOf({scriptAsset(1, QStringLiteral("旧信"))}, true, 1);
        // hasMore has to be set in this answer, because loadMore() asks nothing for a page without
        // more.
        fetch.answer(0, pages);
        QCoro::Task<> more = loader.loadMore(Source::scriptCopy);
        QCOMPARE(fetch.request(1).source, std::optional<Source>(Source::scriptCopy));
        QCOMPARE(fetch.request(1).kind, std::optional<WorkbenchAssetKind>(WorkbenchAssetKind::prop));
        QCOMPARE(fetch.request(1).cursorId, 1);
        fetch.fail(1, QStringLiteral("V2 prompt asset candidate page has invalid list or hasMore"));
        // The error reaches the caller; the pages and the loading mark are as before the call.
        QVERIFY_THROWS_EXCEPTION(FormatException, test::await(std::move(more)));
        QVERIFY(!loader.isLoadingMore(Source::scriptCopy));
        QCOMPARE(namesOf(loader.scriptCopyPage().items), QStringList{QStringLiteral("旧信")});
        // The page still says that there is more, so the same next page can be asked for again
        // after the error.
        QVERIFY(loader.scriptCopyPage().hasMore);
    }

    // Requests by index: 0 loads "a", 1 is its next page, 2 loads "b". Index 1 is answered after
    // "b" was asked for, so its items belong to a keyword no longer wanted.
    void aNextPageAfterANewLoadIsDropped() {
        ScriptedFetch fetch;
        MentionCandidateLoader loader(fetch.function());
        loader.load(QStringLiteral("a"), std::nullopt);
        fetch.answer(0, personalPages(mentionCandidateLoaderPageOf({personalAsset(1, QStringLiteral("a1"))}, true, 1)));
        QCoro::Task<> more = loader.loadMore(Source::personalLibrary);
        loader.load(QStringLiteral("b"), std::nullopt);
        fetch.answer(1, personalPages(mentionCandidateLoaderPageOf({personalAsset(2, QStringLiteral("a2"))})));
        // Being overtaken is no error: the task ends normally.
        test::await(std::move(more));
        // The loading mark has to be taken back for a dropped page too, or the loader would still
        // count that source as loading.
        QVERIFY(!loader.isLoadingMore(Source::personalLibrary));
        // Until "b" is answered the old page stays in view, without the late "a2".
        QCOMPARE(namesOf(loader.personalLibraryPage().items), QStringList{QStringLiteral("a1")});
        fetch.answer(2, personalPages(mentionCandidateLoaderPageOf({personalAsset(3, QStringLiteral("b1"))})));
        QCOMPARE(namesOf(loader.currentCandidates()), QStringList{QStringLiteral("b1")});
    }

    // Leaves a next page and a full load open at the same time, then resets: both answers arrive
    // later and neither may bring anything back.
    void resetForgetsAndOvertakes() {
        ScriptedFetch fetch;
        MentionCandidateLoader loader(fetch.function());
        loader.load(QStringLiteral("a"), defaultMentionCandidateFilter());
        MentionCandidatePages pages;
        pages.scriptCopy = mentionCandidateLoaderPageOf({scriptAsset(1, QStringLiteral("a1"))}, true, 1);
        fetch.answer(0, pages);
        QCoro::Task<> more = loader.loadMore(Source::scriptCopy);
        const auto pending = loader.load(QStringLiteral("ab"), defaultMentionCandidateFilter());

        QSignalSpy changes(&loader, &MentionCandidateLoader::changed);
        loader.reset();
        // The whole reset is announced once and not per cleared field.
        QCOMPARE(changes.count(), 1);
        // Two loads and the reset make 3. The reset takes a number of its own, which makes both
        // open requests count as overtaken.
        QCOMPARE(loader.requestCounter(), 3);
        QVERIFY(loader.keyword().isEmpty());
        QVERIFY(!loader.filter());
        QVERIFY(!loader.isLoaded());
        QVERIFY(!loader.isLoading());
        QVERIFY(!loader.isLoadingMore(Source::scriptCopy));
        QCOMPARE(loader.scriptCopyPage(), MentionCandidatePage{});

        // Index 1 is the open next page and index 2 the load of "ab"; both bring a filled page
        // that has to be dropped.
        fetch.answer(1, pages);
        fetch.answer(2, pages);
        test::await(std::move(more));
        // As with an overtaken load, the waiting caller gets an empty list.
        QVERIFY(valueOf(pending).isEmpty());
        QVERIFY(loader.currentCandidates().isEmpty());
    }

    void aDisposedLoaderNeitherChangesNorNotifies() {
        ScriptedFetch fetch;
        MentionCandidateLoader loader(fetch.function());
        const auto pending = loader.load(QStringLiteral("a"), std::nullopt);
        QSignalSpy changes(&loader, &MentionCandidateLoader::changed);
        loader.dispose();
        fetch.answer(0, personalPages(mentionCandidateLoaderPageOf({personalAsset(1, QStringLiteral("a1"))})));
        // The future finishes even after dispose(), so whoever waits for it is released.
        QVERIFY(valueOf(pending).isEmpty());
        QVERIFY(loader.currentCandidates().isEmpty());
        // A reset announces itself on a living loader; on a disposed one it has to stay silent, as
        // the count of 0 shows.
        loader.reset();
        QCOMPARE(changes.count(), 0);
    }

    // Checks which filter a field sends: none for personal assets, the default one for project
    // assets as long as nobody has chosen, and after that the loader's own.
    void aFieldAsksWithItsFilter() {
        ScriptedFetch fetch;
        MentionCandidateLoader loader(fetch.function());
        QCOMPARE(mentionFieldRequestFilter(loader, AssetMentionCandidateSourceKind::personalAssets),
                 std::optional<MentionCandidateFilter>());
        QCOMPARE(mentionFieldRequestFilter(loader, AssetMentionCandidateSourceKind::projectPromptAssets),
                 std::optional(defaultMentionCandidateFilter()));
        requestMentionCandidates(loader, AssetMentionCandidateSourceKind::projectPromptAssets, QStringLiteral("a"));
        QCOMPARE(fetch.request(0).source, std::optional<Source>(Source::scriptCopy));
        // A filter the picker chose stays the field's.
        const MentionCandidateFilter chosen{Source::personalLibrary, WorkbenchAssetKind::prop};
        // Stores the chosen filter in the loader, as a picker would. This load is request 1, so
        // the field's next one has index 2.
        loader.load(QStringLiteral("a"), chosen);
        requestMentionCandidates(loader, AssetMentionCandidateSourceKind::projectPromptAssets, QStringLiteral("ab"));
        QCOMPARE(fetch.request(2).source, std::optional<Source>(Source::personalLibrary));
        QCOMPARE(fetch.request(2).kind, std::optional<WorkbenchAssetKind>(WorkbenchAssetKind::prop));
        // A field for personal assets asks without a source even though the loader still holds the
        // filter chosen above.
        requestMentionCandidates(loader, AssetMentionCandidateSourceKind::personalAssets, QStringLiteral("abc"));
        QCOMPARE(fetch.request(3).source, std::optional<Source>());
        // Closes all four requests, so that none is left open when the loader goes.
        for (int i = 0; i < fetch.count(); ++i)
            fetch.answer(i, {});
    }
};

MZ_TEST(MentionCandidateLoaderTest)
#include "MentionCandidateLoaderTest.moc"
