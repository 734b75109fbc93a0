/*
 * Saves what a workbench page holds: a single local draft, or the whole page in a flush. Both
 * entry points first collect a sink from the scope and then work with that alone. A flush goes
 * through the autosave, the unsaved texts and the local draft in that order, and ends with false
 * as soon as one of the first two does not succeed. Both ways of saving a local draft meet in
 * persistTo.
 */
#include "features/workbench/core/session/WorkbenchPageFlush.h"

#include "core/async/Clock.h"
#include "core/scope/PlatformProviders.h"
#include "features/workbench/core/session/ActiveSessionWriter.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"

namespace mz {

namespace {

QCoro::Task<> done() {
    co_return;
}

// What persisting a local draft reaches, read from the scope at once: a flush may outlive the scope.
struct LocalDraftSink {
    QString userId;
    std::shared_ptr<WorkbenchSessionController> sessions;
    std::shared_ptr<ActiveSessionWriter> writer;
    // The root clock, which outlives every scope.
    const Clock* clock = nullptr;
};

// Without a signed-in user the sink keeps its empty id and null pointers, which persistTo takes as
// nothing to do.
LocalDraftSink sinkOf(Scope& scope) {
    LocalDraftSink sink;
    const std::optional<QString> signedIn = scope.read(workbenchUserIdProvider);
    sink.userId = signedIn ? signedIn->trimmed() : QString();
    if (sink.userId.isEmpty())
        return sink;
    sink.sessions = scope.read(workbenchSessionControllerProvider);
    sink.writer = scope.read(activeSessionWriterProvider);
    sink.clock = scope.read(clockProvider);
    return sink;
}

QCoro::Task<> persistTo(const LocalDraftSink& sink, WorkbenchLocalDraft draft, bool immediately) {
    if (sink.userId.isEmpty() || !sink.sessions || !sink.writer || !sink.clock)
        return done();
    // Asked at the time of the write and not when the sink was read: the session may have changed
    // during the flush's earlier waits, and one that is no longer a draft must not receive the
    // page's draft.
    const std::optional<WorkbenchActiveSession> active = sink.sessions->activeSession();
    if (!active || !active->isDraft())
        return done();
    WorkbenchActiveSessionChanges changes;
    changes.localDraft = std::move(draft);
    changes.updatedAt = sink.clock->now();
    const WorkbenchActiveSession copy = active->copyWith(changes);
    if (immediately)
        return sink.writer->flushNow(copy, sink.userId);
    // The write is only handed over here, so the finished task returned next says nothing about
    // how it ends.
    sink.writer->schedule(copy, sink.userId);
    return done();
}

QCoro::Task<bool> flushPage(LocalDraftSink sink, std::shared_ptr<WorkbenchPageFlushTarget> page) {
    auto flushing = page->flushDraftAutosave();
    const bool flushed = co_await std::move(flushing);
    if (!flushed)
        co_return false;
    auto keeping = page->persistUnsavedTexts();
    const bool kept = co_await std::move(keeping);
    if (!kept)
        co_return false;
    // The target answers none once its page has gone.
    if (const std::optional<WorkbenchLocalDraft> draft = page->pageLocalDraft()) {
        // The sink is a parameter of this coroutine and lives in its frame, so it is still there
        // after the waits above.
        QCoro::Task<> persist = persistTo(sink, *draft, true);
        co_await std::move(persist);
    }
    co_return true;
}

} // namespace

QCoro::Task<> persistLocalDraft(Scope& scope, WorkbenchLocalDraft draft, bool immediately) {
    return persistTo(sinkOf(scope), std::move(draft), immediately);
}

QCoro::Task<bool> flushWorkbenchPage(Scope& scope, std::shared_ptr<WorkbenchPageFlushTarget> page) {
    return flushPage(sinkOf(scope), std::move(page));
}

} // namespace mz
