#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace mz {

// One customer-service session as the chat server lists it.
struct ChatSession {
    std::optional<qint64> sessionId;
    std::optional<qint64> status;
    // Seconds since the epoch; orders the sessions.
    std::optional<qint64> lastMessageAt;
    qint64 unreadCount = 0;

    bool operator==(const ChatSession&) const = default;
    QString toString() const;
};

// One chat message: from the server, from the local store or made locally when sending.
struct ChatMessage {
    // The server's message id (a decimal integer as text).
    std::optional<QString> id;
    // 1 text, 2 image, 3 voice, 4 file.
    qint64 msgType = 0;
    std::optional<QString> content;
    std::optional<QString> imageUrl;
    std::optional<QString> videoUrl;
    std::optional<QString> voiceUrl;
    std::optional<qint64> voiceDuration;
    std::optional<QString> fileUrl;
    std::optional<QString> fileName;
    std::optional<qint64> fileSize;
    std::optional<QString> senderId;
    std::optional<QString> senderName;
    // "user" or "service"; absent on messages not read from JSON.
    std::optional<QString> senderRole;
    std::optional<QString> toUserId;
    std::optional<QString> sessionId;
    std::optional<QString> source;
    // Local date-time text (ISO-8601 without zone, to the millisecond) or the server's own text.
    std::optional<QString> createdText;
    bool isFromUser = false;
    bool isRead = false;
    std::optional<qint64> readAt;
    std::optional<QString> localId;
    std::optional<QString> clientMessageId;

    bool operator==(const ChatMessage&) const = default;
    QString toString() const;
};

// The payload of a read receipt.
struct ChatReadReceipt {
    QString sessionId;
    std::optional<qint64> readAt;
    std::optional<qint64> lastMsgId;

    bool operator==(const ChatReadReceipt&) const = default;
    QString toString() const;
};

// The realtime outcome of a payment order ("chat.pay_result"). Status: 1 pending, 2 paid, 3 closed, 4 and 5
// failed, anything else unknown.
struct ChatPayResult {
    qint64 orderId = 0;
    qint64 status = 0;
    QString statusText;
    std::optional<QString> transactionNo;
    std::optional<QDateTime> payTime;

    bool operator==(const ChatPayResult&) const = default;
    QString toString() const;
};

} // namespace mz
