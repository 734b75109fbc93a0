#pragma once

#include "core/async/SharedFuture.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

// The title and script texts typed but not yet saved, and the one flush that saves them. One per workbench page.
// A running flush keeps what it needs alive, so it ends normally even when the page lets go of this object.
class WorkbenchPendingEdits {
public:
    using SaveFunction = std::function<QCoro::Task<bool>(QString text)>;

    WorkbenchPendingEdits(SaveFunction saveTitle, SaveFunction saveScript);

    void setPendingTitle(const QString& text);
    void setPendingScript(const QString& text);
    std::optional<QString> pendingTitle() const { return m_state->pendingTitle; }
    std::optional<QString> pendingScript() const { return m_state->pendingScript; }

    // Saves the title, then the script. Answers true only when both were saved and nothing new was typed meanwhile.
    // While a flush runs every caller gets that same flush. Disposed: false at once.
    SharedFuture<bool> flush();
    bool isFlushing() const { return m_state->running.isValid(); }

    void dispose() { m_state->disposed = true; }
    bool isDisposed() const { return m_state->disposed; }

private:
    struct State {
        SaveFunction saveTitle;
        SaveFunction saveScript;
        std::optional<QString> pendingTitle;
        std::optional<QString> pendingScript;
        SharedFuture<bool> running;
        bool disposed = false;
    };

    static QCoro::Task<bool> runFlush(std::shared_ptr<State> state);
    static QCoro::Task<bool> saveOne(SaveFunction save, QString text);

    std::shared_ptr<State> m_state;
};

} // namespace mz
