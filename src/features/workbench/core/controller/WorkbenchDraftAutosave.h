#pragma once

#include "core/async/SharedFuture.h"
#include "core/async/TimerSource.h"
#include "features/workbench/core/controller/WorkbenchDraftKey.h"
#include "features/workbench/core/controller/WorkbenchPendingEdits.h"
#include "features/workbench/core/controller/WorkbenchUnsavedTexts.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mz {

// Saves the page's title and script edits in the background: each keystroke restarts its own timer and the save
// runs once the user has paused (or when the page flushes). One per workbench page.
class WorkbenchDraftAutosave {
public:
    using DraftEdit = std::function<void(WorkbenchDraftKind kind, const QString& text)>;

    struct Options {
        std::chrono::milliseconds titleDelay = std::chrono::milliseconds(2000);
        std::chrono::milliseconds scriptDelay = std::chrono::milliseconds(1500);
        Options() {}
    };

    WorkbenchDraftAutosave(DraftEdit setProjectDraft, std::shared_ptr<WorkbenchPendingEdits> pendingEdits,
                           TimerSource& timers, Options options = Options());

    void onTitleEdited(const QString& text);
    void onScriptEdited(const QString& text);
    void onIdeaEdited(const QString& text);
    // Stops both timers and saves what is pending; false at once when disposed.
    SharedFuture<bool> flushNow();

    // Texts of a saved project that the hydration put back into the drafts become pending again (and so are saved
    // again). The drafts already hold them, so nothing is edited here; a text whose draft holds something else now
    // (a newer edit) is left alone. `draftText` answers a kind's current draft text, none when it is not seeded.
    using DraftText = std::function<std::optional<QString>(WorkbenchDraftKind kind)>;
    void restoreUnsavedTexts(const WorkbenchUnsavedTexts& texts, const DraftText& draftText);

    // Once: stops both timers and disposes the pending edits; a running flush goes on.
    void dispose();
    bool isDisposed() const { return m_disposed; }
    bool isTitleTimerRunning() const { return m_titleTimer.isActive(); }
    bool isScriptTimerRunning() const { return m_scriptTimer.isActive(); }

    // The pending title of a typed one: trimmed, or "未命名短剧" when nothing is left.
    static QString pendingTitleOf(const QString& text);

private:
    void fireLater();

    DraftEdit m_setProjectDraft;
    std::shared_ptr<WorkbenchPendingEdits> m_pendingEdits;
    Options m_options;
    ScopedTimer m_titleTimer;
    ScopedTimer m_scriptTimer;
    bool m_disposed = false;
};

} // namespace mz
