/*
 * Saves the script text in one loop at a time and remembers which text was last saved. The loop
 * holds the shared data itself, so it can finish after the ScriptSaveState that started it is
 * gone.
 */
#include "ScriptSaveState.h"

#include "core/result/Diagnostics.h"
#include "features/workbench/core/project/WorkbenchCommandQueueErrors.h"

namespace mz {

ScriptSaveState::ScriptSaveState() : m_data(std::make_shared<Data>()) {}

bool ScriptSaveState::hasUnsavedChanges(const WorkbenchState& state) const {
    return state.scriptText != m_data->lastSavedText;
}

int ScriptSaveState::nextRevision() {
    return ++m_data->revision;
}

SharedFuture<bool> ScriptSaveState::saveOnce(SaveFn saveFn, ReadState readState, AfterSave afterSave,
                                             OnFailure onFailure) {
    // A caller that joins a running loop gets that loop's result; its own four callbacks are
    // dropped unused.
    if (m_data->inFlight)
        return *m_data->inFlight;
    const int number = ++m_data->loopNumber;
    auto future = SharedFuture<bool>::fromTask(
        saveLoop(m_data, number, std::move(saveFn), std::move(readState), std::move(afterSave), std::move(onFailure)));
    // saveLoop runs at once up to its first suspension, so it may have ended already, and its Done
    // with it. Storing a finished future here would leave a mark that nobody clears, and later
    // saves would get the old answer.
    if (!future.isDone() && m_data->loopNumber == number)
        m_data->inFlight = future;
    return future;
}

QCoro::Task<bool> ScriptSaveState::saveLoop(std::shared_ptr<Data> data, int loopNumber, SaveFn saveFn,
                                            ReadState readState, AfterSave afterSave, OnFailure onFailure) {
    // Clears the in-flight mark on every way out, only when it is still this loop's.
    struct Done {
        std::shared_ptr<Data> data;
        int number;
        ~Done() {
            if (data->loopNumber == number)
                data->inFlight.reset();
        }
    } done{data, loopNumber};

    bool failed = false;
    try {
        for (;;) {
            const WorkbenchState state = readState();
            if (state.scriptText == data->lastSavedText)
                co_return true;
            // Taken before the wait: if "A" is being saved while the user types "AB",
            // lastSavedText becomes "A" and the next round sees the difference and saves again.
            const QString text = state.scriptText;
            if (text.trimmed().isEmpty())
                co_return true;
            auto saving = saveFn();
            const std::optional<qint64> projectId = co_await std::move(saving);
            // No project is no exception: the loop answers false and onFailure is not called.
            if (!projectId)
                co_return false;
            try {
                auto after = afterSave();
                co_await std::move(after);
            } catch (const WorkbenchCommandSuperseded&) {
                // A newer autosave took this one's place in the lane; it carries the newer text.
            }
            data->lastSavedText = text;
        }
    } catch (...) {
        diagnostics::debugLine(QStringLiteral("ScriptSaveState.saveLoop failed: ") +
                               describeException(std::current_exception()));
        failed = true;
    }
    if (failed && onFailure) {
        WorkbenchStateChanges notice;
        notice.notice = saveFailedMessage;
        onFailure(readState().copyWith(notice));
    }
    co_return false;
}

} // namespace mz
