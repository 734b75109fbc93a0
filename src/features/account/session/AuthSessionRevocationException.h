#pragma once

#include "core/result/Exceptions.h"

#include <QString>

#include <exception>
#include <optional>

namespace mz {

enum class AuthSessionRevocationOutcome {
    // A restart will not bring the session back.
    revokedDurably,
    // Revoked for the running process only; the stored record may still hold the tokens.
    revokedProcessOnly,
    // The snapshot was not current; nothing changed.
    stale,
};
QString toString(AuthSessionRevocationOutcome outcome);

// A revocation that did not complete cleanly. The session is revoked for the process whatever the outcome says.
class AuthSessionRevocationException : public Exception {
public:
    AuthSessionRevocationException(std::exception_ptr cause, AuthSessionRevocationOutcome outcome,
                                   std::optional<QString> stackTrace = std::nullopt);

    // The first error of the revocation.
    std::exception_ptr cause() const { return m_cause; }
    const std::optional<QString>& stackTrace() const { return m_stackTrace; }
    // Never stale.
    AuthSessionRevocationOutcome outcome() const { return m_outcome; }

    // "AuthSessionRevocationException(outcome: AuthSessionRevocationOutcome.<value>, cause: <cause>)".
    QString toString() const override;

private:
    std::exception_ptr m_cause;
    AuthSessionRevocationOutcome m_outcome;
    std::optional<QString> m_stackTrace;
};

} // namespace mz
