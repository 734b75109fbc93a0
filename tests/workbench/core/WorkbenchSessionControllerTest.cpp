/*
 * Exercises the session controller through SessionScopeFixture, which supplies the store, the
 * draft writer, the clock and recorders for discarded workspaces and supervision calls. Session
 * changes are followed through up to three places that have to agree: the stored record, the
 * controller's memory and the session published in the scope. Many cases write the record first
 * and then call setActiveSession, because an update is applied only when the stored and the active
 * session match. Other cases cover request numbering, title cleaning, reset, replacement of the
 * controller on a new identity, and the sharing of opens in flight.
 */
#include "support/TestSupport.h"

#include "SessionScopeFixture.h"

#include "core/result/Exceptions.h"
#include "features/workbench/core/session/SupervisedProjectTracker.h"
#include "features/workbench/core/session/SyncActiveSession.h"

using namespace mz;
using namespace std::chrono_literals;
using mz::test::draftSession;
using mz::test::projectSession;
using mz::test::SessionScopeFixture;

namespace {
const QString workbenchSessionControllerUser = QStringLiteral("42");

// Returns the argument's name and the message joined by a space, as in "userId must not be empty",
// so one comparison covers both. An empty result means nothing was thrown; errors of other types
// pass through.
template <class F> QString argumentError(F call) {
    try {
        call();
    } catch (const ArgumentError& e) {
        return e.name() + QLatin1Char(' ') + e.message();
    }
    return {};
}
} // namespace

class WorkbenchSessionControllerTest : public QObject {
    Q_OBJECT

private slots:
    void requestNumbersArePerUserAndEndAtAReset() {
        SessionScopeFixture f;
        auto c = f.controller();
        // Trimmed to "42", so it shares its counter with the next request, which therefore gets
        // number 2.
        const auto first = c->beginOpenRequest(QStringLiteral(" 42 "));
        const auto second = c->beginOpenRequest(workbenchSessionControllerUser);
        const auto other = c->beginOpenRequest(QStringLiteral("7"));
        QCOMPARE(first, (WorkbenchOpenRequest{workbenchSessionControllerUser, 1, 0}));
        QCOMPARE(second.requestNumber, 2);
        // A newer request of the same user makes the older one stale, while user 7 keeps a counter
        // of their own and stays current.
        QVERIFY(!c->isCurrent(first));
        QVERIFY(c->isCurrent(second));
        QVERIFY(c->isCurrent(other));
        c->reset();
        QVERIFY(!c->isCurrent(second));
        // Numbering starts at 1 again after the reset. The last field goes from 0 to 1, and that
        // alone tells this request apart from the very first one.
        QCOMPARE(c->beginOpenRequest(workbenchSessionControllerUser),
                 (WorkbenchOpenRequest{workbenchSessionControllerUser, 1, 1}));

        bool ran = false;
        // The request is stale since the reset, so the callback must not even be called. The flag
        // is set in the plain outer lambda, at the moment of the call, and the inner coroutine
        // captures nothing that could dangle.
        const auto outcome = mz::test::await(c->runIfCurrent(second, [&ran]() -> QCoro::Task<WorkbenchOpenOutcome> {
            ran = true;
            return []() -> QCoro::Task<WorkbenchOpenOutcome> { co_return WorkbenchOpenOutcome::opened(5); }();
        }));
        QVERIFY(outcome.isSuperseded());
        QVERIFY(!ran);
    }

    void argumentsAreChecked() {
        SessionScopeFixture f;
        auto c = f.controller();
        QCOMPARE(argumentError([&] { c->beginOpenRequest(QStringLiteral("  ")); }),
                 QStringLiteral("userId must not be empty"));
        // Zero is the boundary case: the smallest accepted project id is 1.
        QCOMPARE(argumentError(
                     [&] { mz::test::await(c->updateActiveSession(workbenchSessionControllerUser, 0, QString())); }),
                 QStringLiteral("projectId must be positive"));
        QCOMPARE(argumentError([&] { mz::test::await(c->forgetDeletedProject(QStringLiteral(" "), 5)); }),
                 QStringLiteral("userId must not be empty"));
    }

    void newSessionsComeFromTheFactory() {
        SessionScopeFixture f;
        auto c = f.controller();
        const WorkbenchActiveSession draft = c->newDraftSession();
        QCOMPARE(draft.sessionId(), QStringLiteral("sid-1"));
        QVERIFY(draft.isDraft());
        QCOMPARE(draft.currentStep(), WorkbenchStep::script);
        // The timestamp comes from the fixture's clock, which stands still unless advanced, so an
        // exact comparison works.
        QCOMPARE(draft.updatedAt(), f.clock.now());
        // A new draft starts with the default local draft, whose aspect ratio is 9:16.
        QVERIFY(draft.localDraft() == WorkbenchLocalDraft{});
        QCOMPARE(draft.localDraft()->aspectRatio, QStringLiteral("9:16"));

        // Only the id factory is replaced, and the controller is built directly, outside the
        // fixture's scope.
        WorkbenchSessionController::Collaborators blank;
        blank.sessionIdFactory = [] { return QStringLiteral("   "); };
        WorkbenchSessionController empty(blank);
        try {
            // An id made of blanks counts as empty and is refused with an error, so it can never
            // become a session's id.
            empty.newSessionId();
            QFAIL("no error");
        } catch (const StateError& e) {
            QCOMPARE(e.message(), QStringLiteral("sessionIdFactory returned an empty session id."));
        }
    }

    // The rule behind the rows: take the trimmed title, unless it is blank or the placeholder;
    // then take the trimmed fallback under the same condition; otherwise the result is empty.
    void titlesAreNormalised_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("expected");
        QTest::newRow("trimmed") << "  雨夜 "
                                 << "旧"
                                 << "雨夜";
        QTest::newRow("placeholder keeps the fallback") << "未命名短剧"
                                                        << " 旧 "
                                                        << "旧";
        QTest::newRow("blank") << "  "
                               << "旧"
                               << "旧";
        // The placeholder is recognised after trimming, on both sides, so padding does not let it
        // through as a real title.
        QTest::newRow("both placeholders") << " 未命名短剧"
                                           << "未命名短剧 "
                                           << "";
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "";
    }

    void titlesAreNormalised() {
        QFETCH(QString, title);
        QFETCH(QString, fallback);
        QFETCH(QString, expected);
        QCOMPARE(normalizeSessionTitle(title, fallback), expected);
    }

    // A draft replaced by anything but its own promotion has its workspace disposed; leaving a project disposes
    // nothing.
    void replacingADraftDisposesItsWorkspace() {
        SessionScopeFixture f;
        auto c = f.controller();
        c->setActiveSession(workbenchSessionControllerUser, draftSession(QStringLiteral("d-1")));
        // The ids differ, so d-1 is replaced rather than promoted and its workspace is discarded.
        c->setActiveSession(workbenchSessionControllerUser, draftSession(QStringLiteral("d-2")));
        QCOMPARE(*f.discarded, QStringList{QStringLiteral("draft")});
        // Promotion keeps the session id d-2 while gaining a project and dropping the local draft,
        // which is how it differs from a replacement. The discard count therefore stays at 1.
        const auto promoted = draftSession(QStringLiteral("d-2")).copyWith({.projectId = 12, .clearLocalDraft = true});
        c->setActiveSession(workbenchSessionControllerUser, promoted);
        QCOMPARE(f.discarded->size(), 1);
        c->setActiveSession(workbenchSessionControllerUser, projectSession(QStringLiteral("s-3"), 13));
        QCOMPARE(f.discarded->size(), 1);
        // Going from project 13 to a draft discards nothing; the step after it leaves d-4 for a
        // session with another id and brings the count to 2.
        c->setActiveSession(workbenchSessionControllerUser, draftSession(QStringLiteral("d-4")));
        c->setActiveSession(workbenchSessionControllerUser, projectSession(QStringLiteral("s-5"), 14));
        QCOMPARE(*f.discarded, (QStringList{QStringLiteral("draft"), QStringLiteral("draft")}));
        QCOMPARE(f.published(), std::optional<WorkbenchActiveSession>(projectSession(QStringLiteral("s-5"), 14)));
        QCOMPARE(c->activeUserId(), std::optional<QString>(workbenchSessionControllerUser));
    }

    void updateActiveSessionRecordsTitleAndStep() {
        SessionScopeFixture f;
        auto c = f.controller();
        const auto session = projectSession(QStringLiteral("s-1"), 57, QStringLiteral("雨夜"), WorkbenchStep::script);
        mz::test::await(f.store()->write(workbenchSessionControllerUser, session));
        c->setActiveSession(workbenchSessionControllerUser, session);
        // Time moves on before the update, and the expected session takes updatedAt from the clock
        // at its new value.
        f.clock.advance(5s);

        mz::test::await(c->updateActiveSession(workbenchSessionControllerUser, 57, QStringLiteral("  新标题 "),
                                               WorkbenchStep::assets));
        // Built from the original session, so the comparison also proves that the session id and
        // the remaining fields are untouched. The title is expected without its padding.
        const auto expected = session.copyWith({.projectTitle = QStringLiteral("新标题"),
                                                .currentStep = WorkbenchStep::assets,
                                                .updatedAt = f.clock.now()});
        // The same result must be found in the store, in memory and in the published state.
        QCOMPARE(mz::test::await(f.store()->read(workbenchSessionControllerUser)),
                 std::optional<WorkbenchActiveSession>(expected));
        QCOMPARE(c->activeSession(), std::optional<WorkbenchActiveSession>(expected));
        QCOMPARE(f.published(), std::optional<WorkbenchActiveSession>(expected));

        // The placeholder title keeps the stored one; no step keeps the step.
        mz::test::await(syncActiveSessionFromPage(*f.scope, 57, QStringLiteral("未命名短剧")));
        QCOMPARE(c->activeSession()->projectTitle(), QStringLiteral("新标题"));
        QCOMPARE(c->activeSession()->currentStep(), WorkbenchStep::assets);
    }

    void updateActiveSessionOfAnotherProjectChangesNothing() {
        SessionScopeFixture f;
        auto c = f.controller();
        const auto session = projectSession(QStringLiteral("s-1"), 57);
        mz::test::await(f.store()->write(workbenchSessionControllerUser, session));
        c->setActiveSession(workbenchSessionControllerUser, session);
        // Wrong project for the right user, then the right project for the wrong user: either
        // mismatch is enough to make the update do nothing, without an error.
        mz::test::await(c->updateActiveSession(workbenchSessionControllerUser, 58, QStringLiteral("别的")));
        mz::test::await(c->updateActiveSession(QStringLiteral("7"), 57, QStringLiteral("别人的")));
        QCOMPARE(mz::test::await(f.store()->read(workbenchSessionControllerUser)),
                 std::optional<WorkbenchActiveSession>(session));
        QCOMPARE(c->activeSession(), std::optional<WorkbenchActiveSession>(session));

        // Nobody signed in: the page's sync does nothing.
        f.signIn(std::nullopt, 2);
        mz::test::await(syncActiveSessionFromPage(*f.scope, 57, QStringLiteral("x")));
        // Read under the explicit user id, since the scope no longer has a signed-in user to
        // derive it from.
        QCOMPARE(mz::test::await(f.store()->read(workbenchSessionControllerUser)),
                 std::optional<WorkbenchActiveSession>(session));
    }

    // The stored record belongs to another session: the update leaves both the record and memory alone.
    void updateActiveSessionOfAnotherStoredSessionChangesNothing() {
        SessionScopeFixture f;
        auto c = f.controller();
        const auto stored = projectSession(QStringLiteral("s-other"), 57);
        mz::test::await(f.store()->write(workbenchSessionControllerUser, stored));
        // Same user and same project as the stored record; only the session id differs. A matching
        // project is not enough for the update to overwrite the record.
        const auto active = projectSession(QStringLiteral("s-1"), 57);
        c->setActiveSession(workbenchSessionControllerUser, active);
        mz::test::await(c->updateActiveSession(workbenchSessionControllerUser, 57, QStringLiteral("新")));
        QCOMPARE(mz::test::await(f.store()->read(workbenchSessionControllerUser)),
                 std::optional<WorkbenchActiveSession>(stored));
        QCOMPARE(c->activeSession(), std::optional<WorkbenchActiveSession>(active));
    }

    void forgetProjectRemovesOnlyThatProjectsRecord() {
        SessionScopeFixture f;
        auto c = f.controller();
        const auto session = projectSession(QStringLiteral("s-1"), 57);
        mz::test::await(f.store()->write(workbenchSessionControllerUser, session));
        c->setActiveSession(workbenchSessionControllerUser, session);
        // Bound beforehand so that the unbinding at the end of the test can be observed.
        f.writer()->bind(QStringLiteral("s-1"), workbenchSessionControllerUser);

        // Project 58 is neither stored nor active, so the record and memory both survive the call.
        mz::test::await(c->forgetDeletedProject(workbenchSessionControllerUser, 58));
        QCOMPARE(c->activeSession(), std::optional<WorkbenchActiveSession>(session));
        QVERIFY(f.kv.store->contains(QStringLiteral("workbench.active-session.v1.42")));

        mz::test::await(c->forgetDeletedProject(workbenchSessionControllerUser, 57));
        QVERIFY(!f.kv.store->contains(QStringLiteral("workbench.active-session.v1.42")));
        QCOMPARE(c->activeSession(), std::optional<WorkbenchActiveSession>());
        // Forgetting a project clears the session but keeps the user, unlike reset(), which clears
        // both.
        QCOMPARE(c->activeUserId(), std::optional<QString>(workbenchSessionControllerUser));
        QCOMPARE(f.published(), std::optional<WorkbenchActiveSession>());
        QCOMPARE(f.writer()->boundSessionId(), std::optional<QString>());
    }

    // An update the store refuses leaves memory alone; a deleted project is forgotten in memory all the same.
    void aStoreFailureLeavesMemoryAloneUnlessTheProjectWasDeleted() {
        SessionScopeFixture f;
        auto c = f.controller();
        const auto session = projectSession(QStringLiteral("s-1"), 57);
        mz::test::await(f.store()->write(workbenchSessionControllerUser, session));
        c->setActiveSession(workbenchSessionControllerUser, session);
        f.writer()->bind(QStringLiteral("s-1"), workbenchSessionControllerUser);
        *f.kv.refuse = true;
        // Memory may change only after the store has accepted the write; otherwise the controller
        // would show a title that was never saved.
        QVERIFY_THROWS_EXCEPTION(StateError, mz::test::await(c->updateActiveSession(workbenchSessionControllerUser, 57,
                                                                                    QStringLiteral("新"))));
        QCOMPARE(c->activeSession(), std::optional<WorkbenchActiveSession>(session));
        // The lock has to be released on the error path too, or later session work waiting for it
        // would hang.
        QVERIFY(!c->sessionLock().isLocked());
        // The error still reaches the caller, but memory, the published session and the writer's
        // binding are cleared anyway, because the project no longer exists and must not stay
        // active.
        QVERIFY_THROWS_EXCEPTION(StateError,
                                 mz::test::await(c->forgetDeletedProject(workbenchSessionControllerUser, 57)));
        QCOMPARE(c->activeSession(), std::optional<WorkbenchActiveSession>());
        QCOMPARE(f.published(), std::optional<WorkbenchActiveSession>());
        QCOMPARE(f.writer()->boundSessionId(), std::optional<QString>());
        QVERIFY(!c->sessionLock().isLocked());
    }

    void resetForgetsTheSessionAndUnbindsTheWriter() {
        SessionScopeFixture f;
        auto c = f.controller();
        c->setActiveSession(workbenchSessionControllerUser, projectSession(QStringLiteral("s-1"), 57));
        f.writer()->bind(QStringLiteral("s-1"), workbenchSessionControllerUser);
        // Leaves a write pending, so the reset has something to drop.
        f.writer()->schedule(projectSession(QStringLiteral("s-1"), 57), workbenchSessionControllerUser);
        c->reset();
        QCOMPARE(c->epoch(), 1);
        QCOMPARE(c->activeSession(), std::optional<WorkbenchActiveSession>());
        QCOMPARE(c->activeUserId(), std::optional<QString>());
        QCOMPARE(f.published(), std::optional<WorkbenchActiveSession>());
        QVERIFY(!f.writer()->hasPending());
        f.clock.advance(2s);
        // The pending write was discarded, not flushed: even after the clock has moved on, no
        // record exists for the user.
        QVERIFY(!f.kv.store->contains(QStringLiteral("workbench.active-session.v1.42")));
    }

    // A project left with running tasks stays attached; once it has none, leaving it detaches it.
    void theTrackerKeepsBusyProjectsAttached() {
        SessionScopeFixture f;
        auto c = f.controller();
        // Makes project 1 count as having running tasks, so leaving it for project 2 adds no
        // detach call.
        f.busyProjects->insert(1);
        c->setActiveSession(workbenchSessionControllerUser, projectSession(QStringLiteral("a"), 1));
        c->setActiveSession(workbenchSessionControllerUser, projectSession(QStringLiteral("b"), 2));
        QCOMPARE(f.supervision->calls, (QStringList{"attach 1", "attach 2"}));
        f.busyProjects->clear();
        c->setActiveSession(workbenchSessionControllerUser, projectSession(QStringLiteral("a"), 1));
        c->setActiveSession(workbenchSessionControllerUser, projectSession(QStringLiteral("c"), 3));
        // Returning to project 1 attaches it again although it was never detached. On each switch
        // the new project is attached before the idle one is detached, hence "attach 1" before
        // "detach 2" and "attach 3" before "detach 1".
        QCOMPARE(f.supervision->calls,
                 (QStringList{"attach 1", "attach 2", "attach 1", "detach 2", "attach 3", "detach 1"}));
    }

    // Another identity (or a new session epoch of the same one) gets a fresh controller; the old one is disposed:
    // its last project is detached and its reset reaches nobody.
    void aNewIdentityRebuildsTheController() {
        SessionScopeFixture f;
        auto old = f.controller();
        old->beginOpenRequest(workbenchSessionControllerUser);
        old->setActiveSession(workbenchSessionControllerUser, projectSession(QStringLiteral("a"), 1));
        f.writer()->bind(QStringLiteral("a"), workbenchSessionControllerUser);
        // Same user with a different session number: that alone is enough to replace the
        // controller.
        f.signIn(workbenchSessionControllerUser, 2);
        // Asks the scope again for the controller. The old one stays alive through the local
        // pointer, so its disposed state can be inspected.
        auto fresh = f.controller();
        QVERIFY(fresh != old);
        QVERIFY(old->isDisposed());
        // The new controller counts its own epochs and requests from the start; nothing carries
        // over from the old one.
        QCOMPARE(fresh->epoch(), 0);
        QCOMPARE(fresh->activeSession(), std::optional<WorkbenchActiveSession>());
        QCOMPARE(f.supervision->calls, (QStringList{"attach 1", "detach 1"}));
        QCOMPARE(f.writer()->boundSessionId(), std::optional<QString>());
        // The published session is the old controller's last notification.
        QCOMPARE(f.published(), std::optional<WorkbenchActiveSession>(projectSession(QStringLiteral("a"), 1)));
        QCOMPARE(fresh->beginOpenRequest(workbenchSessionControllerUser).requestNumber, 1);
    }

    void theJoinMapsShareAFutureWhileItsRequestIsCurrent() {
        SessionScopeFixture f;
        auto c = f.controller();
        SharedPromise<WorkbenchOpenOutcome> promise;
        const auto request = c->beginOpenRequest(workbenchSessionControllerUser);
        const WorkbenchTakeoverKey key{workbenchSessionControllerUser, 5};
        // The entry is tied to the request as well as to the key, so it can be joined only while
        // that request is current.
        c->takeoverOpens().add(key, request, promise.future());
        const auto isCurrent = [c](const WorkbenchOpenRequest& r) { return c->isCurrent(r); };
        QVERIFY(c->takeoverOpens().joinable(key, isCurrent) == std::optional(promise.future()));
        // Another project means another key, so there is nothing to join.
        QVERIFY(!c->takeoverOpens().joinable(WorkbenchTakeoverKey{workbenchSessionControllerUser, 6}, isCurrent));
        // A newer request makes the first one stale. Its future is still unfinished, yet nobody
        // may join it any more.
        c->beginOpenRequest(workbenchSessionControllerUser);
        QVERIFY(!c->takeoverOpens().joinable(key, isCurrent));
        // Completing the promise is what removes the entry from the map; being stale only hid it
        // from joinable().
        promise.complete(WorkbenchOpenOutcome::superseded());
        // The completion is told from the event loop.
        QTRY_COMPARE(c->takeoverOpens().size(), 0);
    }
};

MZ_TEST(WorkbenchSessionControllerTest)
#include "WorkbenchSessionControllerTest.moc"
