/*
 * Builds the refresh errors; the session-changed one hands a fixed message to its base and
 * inherits the same printed prefix.
 */
#include "features/account/session/TokenRefreshException.h"

namespace mz {

TokenRefreshException::TokenRefreshException(QString message) : Exception(std::move(message)) {}

QString TokenRefreshException::toString() const {
    return QStringLiteral("TokenRefreshException: ") + message();
}

TokenRefreshSessionChangedException::TokenRefreshSessionChangedException() : TokenRefreshException(defaultMessage) {}

} // namespace mz
