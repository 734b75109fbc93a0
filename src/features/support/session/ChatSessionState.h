#pragma once

#include "features/support/api/ChatRecords.h"

#include <QList>
#include <QString>

#include <optional>

namespace mz {

// The socket as the session controller last saw it.
enum class CustomerServiceTransportStatus { idle, open, reconnecting, disconnected };
// How far binding the account's sessions got.
enum class CustomerServiceBusinessStatus { idle, bindingSession, ready, reconnecting, failed };

QString toString(CustomerServiceTransportStatus status);
QString toString(CustomerServiceBusinessStatus status);

// The chat's session state; replaced whole on every change.
struct ChatSessionState {
    CustomerServiceTransportStatus transport = CustomerServiceTransportStatus::idle;
    CustomerServiceBusinessStatus business = CustomerServiceBusinessStatus::idle;
    // The session the chat shows and sends to.
    std::optional<qint64> currentSessionId;
    // As last received, in server order.
    QList<ChatSession> sessions;
    qint64 unreadCount = 0;
    // The failure text the chat page shows.
    std::optional<QString> errorMessage;

    bool operator==(const ChatSessionState&) const = default;
    QString toString() const;

    // Input is enabled exactly when open and ready.
    bool isUsable() const {
        return transport == CustomerServiceTransportStatus::open && business == CustomerServiceBusinessStatus::ready;
    }
};

} // namespace mz
