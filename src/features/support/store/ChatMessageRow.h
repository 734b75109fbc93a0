#pragma once

#include "features/support/api/ChatRecords.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <optional>

namespace mz {

// One row of "chat_message_row" as read.
struct ChatMessageRowData {
    QString accountId;
    QString cacheKey;
    qint64 id = 0;
    qint64 sessionId = 0;
    qint64 senderType = 2;
    std::optional<qint64> senderId;
    qint64 msgType = 1;
    std::optional<QString> content;
    std::optional<QString> imageUrl;
    std::optional<QString> voiceUrl;
    std::optional<QString> fileUrl;
    std::optional<QString> fileName;
    std::optional<qint64> fileSize;
    qint64 createdAt = 0;
    std::optional<qint64> readAt;
    bool isRead = false;
    bool isSent = false;
    std::optional<QString> localId;
    std::optional<QString> clientMessageId;

    bool operator==(const ChatMessageRowData&) const = default;
    QString toString() const;
};

// One row to insert or replace: the columns it writes, in table order, each with its value (a null QVariant writes
// NULL). A column it leaves out takes its default on insert.
struct ChatMessageRowCompanion {
    QList<QPair<QString, QVariant>> columns;

    bool operator==(const ChatMessageRowCompanion& other) const { return columns == other.columns; }
    bool has(const QString& column) const;
    QVariant value(const QString& column) const;
    QString toString() const;
};

// The row key: "client:<session>:<client id>", else "local:<session>:<local id>", else "server:<session>:<id>"
// (the session "0" and the id "0" when absent).
QString chatCacheKey(const ChatMessage& message);

ChatMessageRowCompanion chatMessageToRow(const ChatMessage& message, const QString& accountId);
ChatMessage chatRowToMessage(const ChatMessageRowData& row);

} // namespace mz
