/*
 * Drives the detail cache through three hand-written loaders and checks when it sends requests,
 * shares them and repeats them. Detail replies stay open until a test answers or fails the oldest
 * one, while inputs and lists finish without waiting, so the detail reply decides when a load can
 * end. A test takes a cache from its Loaders, starts loads, settles the replies and then awaits
 * the loads; awaiting first would wait for a reply that nobody gives. The counters are the
 * evidence: an unchanged count means that a load joined an open one or was served from a kept
 * result.
 */
#include "support/TestSupport.h"

#include "core/async/SharedFuture.h"
#include "core/result/AppFailure.h"
#include "features/workbench/core/api/ScriptCopyCacheHooks.h"
#include "features/workbench/core/copy/ScriptCopyDetailCache.h"

#include <deque>

using namespace mz;

namespace {

// Loaders whose replies the test gives by hand, counting the requests of each kind.
struct Loaders {
    int details = 0;
    int inputs = 0;
    int lists = 0;
    // Open detail requests, oldest first. With two loads open, the next answer() or fail() settles
    // the earlier one.
    std::deque<SharedPromise<WorkbenchV2ScriptCopyDetail>> detailReplies;
    // The copy id the list names (the requested one unless changed).
    std::optional<qint64> listedCopy;

    // The loaders capture this, so the Loaders must outlive the cache. Declaring it before the
    // cache gives that, since locals are destroyed in reverse order.
    std::shared_ptr<ScriptCopyDetailCache> cache() {
        return std::make_shared<ScriptCopyDetailCache>(
            [this](qint64 projectId, qint64 copyId) -> QCoro::Task<WorkbenchV2ScriptCopyDetail> {
                // Counted before the wait, so a test can see the request while its reply is still
                // open.
                ++details;
                detailReplies.emplace_back();
                // The future is held by the coroutine itself, because answer() and fail() take the
                // promise out of the deque before they settle it.
                const SharedFuture<WorkbenchV2ScriptCopyDetail> reply = detailReplies.back().future();
                WorkbenchV2ScriptCopyDetail detail = co_await reply;
                // The ids come from the request, so an answer has to carry nothing but the
                // version.
                detail.projectId = projectId;
                detail.scriptCopy.scriptCopyId = copyId;
                co_return detail;
            },
            [this](qint64 projectId, qint64 copyId) -> QCoro::Task<WorkbenchInput> {
                ++inputs;
                WorkbenchInput input;
                input.projectId = projectId;
                input.scriptCopyId = copyId;
                co_return input;
            },
            [this](qint64) -> QCoro::Task<QList<WorkbenchV2ScriptCopySummary>> {
                ++lists;
                WorkbenchV2ScriptCopySummary summary;
                summary.scriptCopyId = listedCopy.value_or(2);
                co_return QList<WorkbenchV2ScriptCopySummary>{summary};
            });
    }
    // Needs an open request: front() of an empty deque is undefined.
    void answer(qint64 version) {
        WorkbenchV2ScriptCopyDetail detail;
        detail.scriptCopy.scriptVersion = version;
        // The promise leaves the deque before it completes. A request made while the waiters
        // resume then lands in a queue that no longer holds the settled one, and is the next to be
        // answered.
        auto reply = std::move(detailReplies.front());
        detailReplies.pop_front();
        reply.complete(detail);
        // The reply's waiters resume from the event loop.
        test::processEvents();
    }
    void fail() {
        auto reply = std::move(detailReplies.front());
        detailReplies.pop_front();
        reply.fail(std::make_exception_ptr(NetworkFailure(QStringLiteral("down"))));
        test::processEvents();
    }
};

} // namespace

class ScriptCopyDetailCacheTest : public QObject {
    Q_OBJECT

private slots:
    void loadsOfOneCopyShareOneSetOfRequests() {
        Loaders loaders;
        auto cache = loaders.cache();
        auto first = cache->load(1, 2);
        auto second = cache->load(1, 2);
        // Checked before any reply: the second load sent nothing although the first was still
        // open.
        QCOMPARE(loaders.details, 1);
        QCOMPARE(loaders.inputs, 1);
        QCOMPARE(loaders.lists, 1);
        loaders.answer(7);
        QCOMPARE(test::await(std::move(first)).detail.scriptCopy.scriptVersion, 7);
        QCOMPARE(test::await(std::move(second)).detail.scriptCopy.scriptVersion, 7);
        // No reply is queued for this load, so it can end only with the kept result of version 7.
        QCOMPARE(test::await(cache->load(1, 2)).detail.scriptCopy.scriptVersion, 7);
        QCOMPARE(loaders.details, 1);
    }

    void aChangeDuringALoadGivesItsCallersASecondLoad() {
        Loaders loaders;
        auto cache = loaders.cache();
        auto pending = cache->load(1, 2);
        // Reported while the request is open, so the version 7 given next is already outdated for
        // the waiting caller.
        cache->notifyChanged(1, 2);
        loaders.answer(7);
        // The first load's waiters resume later, from the event loop.
        QVERIFY(test::waitFor([&] { return loaders.details == 2; }));
        loaders.answer(8);
        // The same task that was started before the change ends with 8, not 7.
        QCOMPARE(test::await(std::move(pending)).detail.scriptCopy.scriptVersion, 8);
        QCOMPARE(cache->revisionOf(1, 2), 1);
    }

    void aFailedLoadIsNotKept() {
        Loaders loaders;
        auto cache = loaders.cache();
        auto failing = cache->load(1, 2);
        loaders.fail();
        QVERIFY_THROWS_EXCEPTION(NetworkFailure, test::await(std::move(failing)));
        // Had the failure been kept, this load would send nothing and the count would stay at 1.
        auto again = cache->load(1, 2);
        QCOMPARE(loaders.details, 2);
        loaders.answer(3);
        QCOMPARE(test::await(std::move(again)).detail.scriptCopy.scriptVersion, 3);
    }

    // The load a change report superseded fails late: the newer load stays shared.
    void aSupersededLoadFailingLateKeepsTheNewerLoad() {
        Loaders loaders;
        auto cache = loaders.cache();
        auto superseded = cache->load(1, 2);
        cache->notifyChanged(1, 2);
        auto newer = cache->load(1, 2);
        QCOMPARE(loaders.details, 2);
        // The front reply belongs to the superseded load, the older of the two, so the newer
        // request stays open.
        loaders.fail();
        // The late failure did not drop the newer entry: a further load joins it.
        auto joined = cache->load(1, 2);
        QCOMPARE(loaders.details, 2);
        loaders.answer(9);
        QCOMPARE(test::await(std::move(newer)).detail.scriptCopy.scriptVersion, 9);
        QCOMPARE(test::await(std::move(joined)).detail.scriptCopy.scriptVersion, 9);
        // The superseded caller gets its own failure, even though the newer load succeeded with
        // version 9.
        QVERIFY_THROWS_EXCEPTION(NetworkFailure, test::await(std::move(superseded)));
    }

    void idsMustBePositive() {
        Loaders loaders;
        auto cache = loaders.cache();
        try {
            test::await(cache->load(1, 0));
            QFAIL("no argument error");
        } catch (const ArgumentError& error) {
            QCOMPARE(error.name(), QStringLiteral("scriptCopyId"));
            QCOMPARE(error.message(), QStringLiteral("must be positive"));
        }
        // The id is refused before any request goes out.
        QCOMPARE(loaders.details, 0);
    }

    // The hooks of the draft-session reset are the cache: invalidating makes every copy load afresh.
    void theDraftSessionHooksAreTheCache() {
        Loaders loaders;
        auto cache = loaders.cache();
        Scope scope({scriptCopyDetailCacheProvider.overrideWithValue(cache)});
        const auto hooks = scope.read(scriptCopyCacheHooksProvider);
        // The cast brings both sides to the hooks' pointer type, so equal addresses prove that one
        // object serves both providers.
        QCOMPARE(hooks.get(), static_cast<ScriptCopyCacheHooks*>(cache.get()));
        auto load = cache->load(1, 2);
        loaders.answer(1);
        test::await(std::move(load));
        // Version 1 is complete and kept at this point, so the second request below can come only
        // from the invalidation.
        hooks->invalidateScriptCopyCache();
        auto reload = cache->load(1, 2);
        QCOMPARE(loaders.details, 2);
        loaders.answer(2);
        QCOMPARE(test::await(std::move(reload)).detail.scriptCopy.scriptVersion, 2);
    }
};

MZ_TEST(ScriptCopyDetailCacheTest)
#include "ScriptCopyDetailCacheTest.moc"
