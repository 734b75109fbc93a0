#pragma once

#include "features/support/store/ChatMessageRow.h"

#include "core/scope/Scope.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

class ChatDatabase;

// The statements of the chat's local store.
class ChatMessageDao {
public:
    static constexpr int sessionReadLimit = 50;
    static constexpr int rowsPerAccount = 5000;

    explicit ChatMessageDao(std::shared_ptr<ChatDatabase> database);

    // The account's rows of the session, newest first, at most 50.
    QCoro::Task<QList<ChatMessageRowData>> selectChatMessages(QString accountId, qint64 sessionId);
    // Inserts or replaces every row, then keeps each account's newest 5000 rows; one transaction, all or nothing.
    // A row without its key columns, or with NULL in a NOT NULL column, fails the whole write before it runs.
    QCoro::Task<> upsertAll(QList<ChatMessageRowCompanion> rows);

private:
    std::shared_ptr<ChatDatabase> m_database;
};

extern const Provider<std::shared_ptr<ChatMessageDao>> chatMessageDaoProvider;

} // namespace mz
