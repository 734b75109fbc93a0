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

QCoro::Task<bool> flushPage(Scope* scope, WorkbenchPageFlushTarget* page) {
    const bool flushed = co_await page->flushDraftAutosave();
    if (!flushed)
        co_return false;
    // The page may have gone during the wait; its owner keeps it alive for as long as its flush runs.
    if (const std::optional<WorkbenchLocalDraft> draft = page->pageLocalDraft()) {
        QCoro::Task<> persist = persistLocalDraft(*scope, *draft, true);
        co_await std::move(persist);
    }
    co_return true;
}
} // namespace

QCoro::Task<> persistLocalDraft(Scope& scope, WorkbenchLocalDraft draft, bool immediately) {
    const std::optional<QString> signedIn = scope.read(workbenchUserIdProvider);
    const QString userId = signedIn ? signedIn->trimmed() : QString();
    if (userId.isEmpty())
        return done();
    const std::optional<WorkbenchActiveSession> active =
        scope.read(workbenchSessionControllerProvider)->activeSession();
    if (!active || !active->isDraft())
        return done();
    WorkbenchActiveSessionChanges changes;
    changes.localDraft = std::move(draft);
    changes.updatedAt = scope.read(clockProvider)->now();
    const WorkbenchActiveSession copy = active->copyWith(changes);
    const auto writer = scope.read(activeSessionWriterProvider);
    if (immediately)
        return writer->flushNow(copy, userId);
    writer->schedule(copy, userId);
    return done();
}

QCoro::Task<bool> flushWorkbenchPage(Scope& scope, WorkbenchPageFlushTarget& page) {
    return flushPage(&scope, &page);
}

} // namespace mz
