#pragma once

#include "core/scope/Scope.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

// What the token refresher needs of the customer-service chat connection: the chat's socket client implements it,
// so the connection follows the signed-in session's access token.
class ChatTokenTransport {
public:
    virtual ~ChatTokenTransport();

    // Whether a connection is held.
    virtual bool isConnected() const = 0;
    // The access token the next connection attempt uses; none when signed out.
    virtual void setAccessToken(std::optional<QString> token) = 0;
    // Sends (or queues) the leave-session action for the current chat session.
    virtual void sendLeaveSession() = 0;
    // Stops the current connection without reconnecting; publishes nothing.
    virtual void closeConnection() = 0;
    // One connection attempt with the current token; completes when it has opened or failed.
    virtual QCoro::Task<> connect() = 0;
    // Closes and connects again at once.
    virtual QCoro::Task<> reconnectNow() = 0;
    // Resets the attempt counter, closes and connects again (not awaited).
    virtual void restart() = 0;
    // Forgets the queue, the token and the attempts, then closes.
    virtual void resetSession() = 0;
    // For good: cancels a pending reconnect, clears the send queue, closes the connection and ends its events.
    virtual void dispose() = 0;
};

// The chat transport of the root scope; none until the customer-service chat provides one.
extern const Provider<std::shared_ptr<ChatTokenTransport>> chatTokenTransportProvider;

} // namespace mz
