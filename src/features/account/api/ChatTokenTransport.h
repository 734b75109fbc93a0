#pragma once

#include "core/scope/Scope.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

// What the token refresher needs of the customer-service chat connection: the chat client implements it, so the
// connection follows the signed-in session's access token.
class ChatTokenTransport {
public:
    virtual ~ChatTokenTransport();

    // Whether a channel (a connection open or being opened) exists.
    virtual bool hasChannel() const = 0;
    // The access token later connections use; none when signed out.
    virtual void setAccessToken(std::optional<QString> token) = 0;
    // Sends the leave-session action for the current chat session.
    virtual QCoro::Task<> sendLeaveSession() = 0;
    // Cancels the connection's subscription and heartbeat timers and drops the channel.
    virtual QCoro::Task<> closeConnection() = 0;
    // Opens a channel with this token.
    virtual QCoro::Task<> connect(QString token) = 0;
    // Replaces the channel by one opened with this token, at once.
    virtual QCoro::Task<> reconnect(QString token) = 0;
    // For good: marks the client disposed, cancels a pending reconnect, clears the send queue, closes the
    // connection and ends its event stream.
    virtual void dispose() = 0;
};

// The chat transport of the root scope; none until the customer-service chat provides one.
extern const Provider<std::shared_ptr<ChatTokenTransport>> chatTokenTransportProvider;

} // namespace mz
