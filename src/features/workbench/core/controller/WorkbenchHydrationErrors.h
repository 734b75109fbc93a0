#pragma once

#include "core/result/Exceptions.h"

#include <exception>

namespace mz {

// Where a hydration's load failed.
enum class WorkbenchHydrationFailureSource { projectMetadata, stepResource };
QString toString(WorkbenchHydrationFailureSource source);

// A hydration that could not load what the project shows: the snapshot (projectMetadata) or the current step's data
// and script copies (stepResource). The cause is the error raised, usually an AppFailure.
class WorkbenchHydrationFailure : public Exception {
public:
    WorkbenchHydrationFailure(WorkbenchHydrationFailureSource source, std::exception_ptr cause);

    WorkbenchHydrationFailureSource source() const { return m_source; }
    std::exception_ptr cause() const { return m_cause; }
    // The Chinese text a user may see: the cause's own when it is an AppFailure, else the generic one.
    QString userMessage() const;
    // "WorkbenchHydrationFailure(<source>, <cause's text form>)": for logs, never for users.
    QString toString() const override;

private:
    WorkbenchHydrationFailureSource m_source;
    std::exception_ptr m_cause;
};

// The controller was disposed, or hydrated again, while this hydration loaded; nothing was published.
class WorkbenchHydrationSuperseded : public Exception {
public:
    WorkbenchHydrationSuperseded();
    QString toString() const override;
};

// What the workbench page shows for a hydration that ended with `error`: "工作台恢复失败：" and the user-facing
// text of the failure. The internal text is logged as "workbench.hydration.failed".
QString workbenchHydrationErrorMessage(std::exception_ptr error);

} // namespace mz
