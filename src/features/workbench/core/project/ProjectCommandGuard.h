#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace mz {

// Whether a command queue is closed, and why; shared by the queue and the guards of its commands.
struct WorkbenchCommandQueueClosure {
    bool closed = false;
    std::optional<QString> reason;
};

// Handed to a queued command when it runs. The command calls check() after its request answered, so that an answer
// arriving after the queue closed fails the command instead of being used.
class ProjectCommandGuard {
public:
    ProjectCommandGuard(QString label, std::shared_ptr<const WorkbenchCommandQueueClosure> closure);

    const QString& label() const { return m_label; }
    // Read at the moment of asking.
    bool isClosed() const;
    std::optional<QString> closeReason() const;
    // Throws WorkbenchCommandQueueClosed (the label, the close reason) when the queue is closed now.
    void check() const;

private:
    QString m_label;
    std::shared_ptr<const WorkbenchCommandQueueClosure> m_closure;
};

} // namespace mz
