#pragma once

#include "core/result/Exceptions.h"

#include <QString>

namespace mz {

// A token refresh that did not give a new access token ("No refresh token available", "Invalid refresh response").
class TokenRefreshException : public Exception {
public:
    explicit TokenRefreshException(QString message);

    // "TokenRefreshException: " followed by the message.
    QString toString() const override;
};

// The session stopped being current while a refresh was under way. Callers tell it apart from other refresh
// failures: it never expires the session.
class TokenRefreshSessionChangedException : public TokenRefreshException {
public:
    static inline const QString defaultMessage = QStringLiteral("Authentication session changed during token refresh");

    TokenRefreshSessionChangedException();
};

} // namespace mz
