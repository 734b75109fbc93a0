/*
 * Gives hydration errors two texts, an internal one for logs and one for users. The functions that
 * pick the user's text rethrow the stored exception to find its type, since an exception_ptr
 * cannot be inspected directly, and fall back to the generic message for a null pointer or a type
 * they do not handle.
 */
#include "WorkbenchHydrationErrors.h"

#include "core/logging/LogEvent.h"
#include "core/result/AppFailure.h"

namespace mz {

QString toString(WorkbenchHydrationFailureSource source) {
    return source == WorkbenchHydrationFailureSource::projectMetadata
               ? QStringLiteral("WorkbenchHydrationFailureSource.projectMetadata")
               : QStringLiteral("WorkbenchHydrationFailureSource.stepResource");
}

// The base class is initialised first, so the cause is described before it is moved into m_cause.
WorkbenchHydrationFailure::WorkbenchHydrationFailure(WorkbenchHydrationFailureSource source, std::exception_ptr cause)
    : Exception(describeException(cause)), m_source(source), m_cause(std::move(cause)) {}

QString WorkbenchHydrationFailure::userMessage() const {
    try {
        if (m_cause)
            std::rethrow_exception(m_cause);
    } catch (const AppFailure& failure) {
        return failure.userMessage();
    } catch (...) {
    }
    return userFacingMessages::generic;
}

QString WorkbenchHydrationFailure::toString() const {
    // The member toString hides the free function of that name, hence the mz:: qualifier.
    return QStringLiteral("WorkbenchHydrationFailure(%1, %2)").arg(mz::toString(m_source), message());
}

WorkbenchHydrationSuperseded::WorkbenchHydrationSuperseded()
    : Exception(QStringLiteral("Workbench hydration was superseded")) {}

QString WorkbenchHydrationSuperseded::toString() const {
    return QStringLiteral("WorkbenchHydrationSuperseded");
}

// A superseded hydration has no handler of its own here and gets the generic text.
QString workbenchHydrationErrorMessage(std::exception_ptr error) {
    QString shown = userFacingMessages::generic;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const WorkbenchHydrationFailure& failure) {
        shown = failure.userMessage();
    } catch (const AppFailure& failure) {
        shown = failure.userMessage();
    } catch (...) {
    }
    logEvent(QStringLiteral("workbench.hydration.failed"), {{QStringLiteral("error"), describeException(error)}});
    return QStringLiteral("工作台恢复失败：") + shown;
}

} // namespace mz
