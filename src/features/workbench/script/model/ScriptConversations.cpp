/*
 * Builds and updates the conversation records of regeneration requests. A record is made by the
 * checked factory, and a change of status passes through the same factory, so its id rules hold
 * for changed records too. The list functions work on a copy and return it, leaving the caller's
 * list as it was. A new request enters through upsertConversation as pending, and
 * settlePendingConversation later gives it its end status.
 */
#include "ScriptConversations.h"

#include "core/result/Exceptions.h"

namespace mz {

QString toString(WorkbenchScriptConversationStatus status) {
    return QStringLiteral("WorkbenchScriptConversationStatus.") + statusName(status);
}

// The switch has no default, which lets a compiler warn when a new enumerator is not handled. The
// cancelled case leaves the switch for the last return, so every path yields a text.
QString statusName(WorkbenchScriptConversationStatus status) {
    switch (status) {
    case WorkbenchScriptConversationStatus::pending:
        return QStringLiteral("pending");
    case WorkbenchScriptConversationStatus::success:
        return QStringLiteral("success");
    case WorkbenchScriptConversationStatus::failed:
        return QStringLiteral("failed");
    case WorkbenchScriptConversationStatus::cancelled:
        break;
    }
    return QStringLiteral("cancelled");
}

// All ids are checked before the record is filled. An absent optional id passes, while a present 0
// is refused: a request without a reserved copy must carry no value, not 0. An absent message is
// stored as empty text.
WorkbenchScriptConversation makeScriptConversation(qint64 taskId, qint64 sourceScriptCopyId,
                                                   std::optional<qint64> pendingCopyId,
                                                   std::optional<qint64> resultScriptCopyId, QString prompt,
                                                   WorkbenchScriptConversationStatus status,
                                                   std::optional<QString> message, std::optional<TimePoint> createdAt) {
    if (taskId < 1 || sourceScriptCopyId < 1)
        throw ArgumentError(QStringLiteral("Conversation task and source copy must be positive"));
    if (pendingCopyId && *pendingCopyId < 1)
        throw ArgumentError(QStringLiteral("must be positive"), QStringLiteral("pendingCopyId"), *pendingCopyId);
    if (resultScriptCopyId && *resultScriptCopyId < 1)
        throw ArgumentError(QStringLiteral("must be positive"), QStringLiteral("resultScriptCopyId"),
                            *resultScriptCopyId);
    WorkbenchScriptConversation conversation;
    conversation.taskId = taskId;
    conversation.sourceCopyId = sourceScriptCopyId;
    conversation.pendingCopyId = pendingCopyId;
    conversation.resultCopyId = resultScriptCopyId;
    conversation.prompt = std::move(prompt);
    conversation.status = statusName(status);
    conversation.replyText = message.value_or(QString());
    conversation.createdAt = createdAt;
    return conversation;
}

WorkbenchScriptConversation withConversationStatus(const WorkbenchScriptConversation& conversation,
                                                   WorkbenchScriptConversationStatus status,
                                                   std::optional<QString> message,
                                                   std::optional<qint64> resultScriptCopyId) {
    // An absent argument means "keep", so a given empty message clears the reply text while no
    // message leaves it. A result copy once set can be replaced here but not removed.
    return makeScriptConversation(conversation.taskId, conversation.sourceCopyId, conversation.pendingCopyId,
                                  resultScriptCopyId ? resultScriptCopyId : conversation.resultCopyId,
                                  conversation.prompt, status, message ? message : conversation.replyText,
                                  conversation.createdAt);
}

QList<WorkbenchScriptConversation> upsertConversation(const QList<WorkbenchScriptConversation>& list,
                                                      const WorkbenchScriptConversation& conversation) {
    QList<WorkbenchScriptConversation> next = list;
    for (auto& entry : next) {
        if (entry.taskId == conversation.taskId) {
            // The record is replaced at its own position, so an update does not move the request
            // within the list.
            entry = conversation;
            return next;
        }
    }
    next.append(conversation);
    return next;
}

// Example: a pending entry has task 7 and reserved copy 12. A call with no task id, success and
// result copy 12 matches by the reservation and leaves the entry as success with result 12. A
// second such call finds no pending entry and changes nothing.
QList<WorkbenchScriptConversation> settlePendingConversation(const QList<WorkbenchScriptConversation>& list,
                                                             std::optional<qint64> taskId,
                                                             WorkbenchScriptConversationStatus status,
                                                             std::optional<qint64> resultCopyId) {
    const QString pending = statusName(WorkbenchScriptConversationStatus::pending);
    QList<WorkbenchScriptConversation> next = list;
    for (auto& entry : next) {
        const bool ofTask = taskId && entry.taskId == *taskId;
        // The test for a present result copy is needed because two empty optionals compare equal:
        // without it, a failure reported with no copy would match any pending request that
        // reserved none.
        const bool reserved = resultCopyId && entry.pendingCopyId == resultCopyId;
        if (entry.status == pending && (ofTask || reserved)) {
            // Passing no message keeps the reply text the record already has.
            entry = withConversationStatus(entry, status, std::nullopt, resultCopyId);
            // At most one request is settled per call, the first match in list order.
            break;
        }
    }
    return next;
}

} // namespace mz
