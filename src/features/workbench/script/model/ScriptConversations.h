#pragma once

#include "features/workbench/core/model/ScriptStepRecords.h"

#include <QList>
#include <QString>

#include <optional>

namespace mz {

enum class WorkbenchScriptConversationStatus { pending, success, failed, cancelled };
// "WorkbenchScriptConversationStatus.<name>".
QString toString(WorkbenchScriptConversationStatus status);
// The value name, as the state's conversation record holds it.
QString statusName(WorkbenchScriptConversationStatus status);

// A regeneration request's conversation record, checked: ArgumentError "Conversation task and source copy must be
// positive" for a task or source copy below 1, and one naming "pendingCopyId" or "resultScriptCopyId" for a present
// value below 1. The record's reply text holds the task's error message.
WorkbenchScriptConversation makeScriptConversation(qint64 taskId, qint64 sourceScriptCopyId,
                                                   std::optional<qint64> pendingCopyId,
                                                   std::optional<qint64> resultScriptCopyId, QString prompt,
                                                   WorkbenchScriptConversationStatus status,
                                                   std::optional<QString> message = std::nullopt,
                                                   std::optional<TimePoint> createdAt = std::nullopt);

// The record with a new status and, when given, message and result copy; everything else kept.
WorkbenchScriptConversation withConversationStatus(const WorkbenchScriptConversation& conversation,
                                                   WorkbenchScriptConversationStatus status,
                                                   std::optional<QString> message = std::nullopt,
                                                   std::optional<qint64> resultScriptCopyId = std::nullopt);

// The list with `conversation` in place of the one with its task id, or appended (the list keeps creation order).
QList<WorkbenchScriptConversation> upsertConversation(const QList<WorkbenchScriptConversation>& list,
                                                      const WorkbenchScriptConversation& conversation);

// The list with the pending request of the task `taskId` settled as recovery saw the task end: a success names the
// copy it made (found also by the copy it reserved, when the task id is not known), a failure none. Settled and
// other requests are kept as they are.
QList<WorkbenchScriptConversation> settlePendingConversation(const QList<WorkbenchScriptConversation>& list,
                                                             std::optional<qint64> taskId,
                                                             WorkbenchScriptConversationStatus status,
                                                             std::optional<qint64> resultCopyId = std::nullopt);

} // namespace mz
