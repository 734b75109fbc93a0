/*
 * Turns a project's script copies and regeneration requests into the cards of the history list. An
 * update merges both into entries ordered by time, then derives one card per entry and hands the
 * rows to the keyed list. The cards are also kept here, so a tap that arrives with an element key
 * can be traced back to its copy and passed to a callback. Entries, current copy and callbacks are
 * the inputs of a refresh, which runs again whenever one of them is set.
 */
#include "ScriptCopyHistoryModel.h"
#include "core/text/DisplayFormat.h"

#include "core/async/Detached.h"
#include "core/network/ServiceTime.h"
#include "design/KeyedListModel.h"
#include "features/workbench/script/controller/ScriptCopyController.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace mz {

namespace {

struct StatusLook {
    QString text;
    QColor colour;
};

StatusLook statusLook(const QString& status) {
    if (status == QLatin1String("success"))
        return {QStringLiteral("已生成"), QColor(0x4C, 0xAF, 0x50)};
    if (status == QLatin1String("failed"))
        return {QStringLiteral("生成失败"), QColor(0xE5, 0x39, 0x35)};
    if (status == QLatin1String("cancelled"))
        return {QStringLiteral("已取消"), QColor(0xB9, 0xB1, 0xA3)};
    // Pending and any status not listed above are shown as still generating.
    return {QStringLiteral("生成中"), QColor(0xFF, 0x98, 0x00)};
}

QString replicateKeyOf(const ScriptCopyCardData& card) {
    return card.copyId ? QStringLiteral("workbench-script-copy-replicate-") + QString::number(*card.copyId) : QString();
}

} // namespace

QList<ScriptCopyHistoryEntry> buildScriptCopyHistory(const QList<WorkbenchV2ScriptCopySummary>& copies,
                                                     const QList<WorkbenchScriptConversation>& conversations) {
    // Looks up a request's result copy by id; if an id is listed twice, the later copy wins.
    QHash<qint64, WorkbenchV2ScriptCopySummary> byId;
    for (const auto& copy : copies)
        byId.insert(copy.scriptCopyId, copy);
    // Ids of copies that a request accounts for. They are left out of the plain entries, or such a
    // copy would get two cards.
    QSet<qint64> produced;
    for (const auto& conversation : conversations)
        if (conversation.resultCopyId)
            produced.insert(*conversation.resultCopyId);

    QList<ScriptCopyHistoryEntry> entries;
    for (const auto& copy : copies)
        if (!produced.contains(copy.scriptCopyId))
            // A creation time beyond the calendar is no time.
            entries.append({copy, std::nullopt, boundedSecondsAsTime(copy.createdAt)});
    for (const auto& conversation : conversations) {
        ScriptCopyHistoryEntry entry;
        // A result copy that is not in the list leaves the entry as a request without copy data.
        if (conversation.resultCopyId && byId.contains(*conversation.resultCopyId))
            entry.copy = byId.value(*conversation.resultCopyId);
        entry.conversation = conversation;
        entry.time = conversation.createdAt;
        entries.append(entry);
    }
    // Entries without a time sort last, and two of them count as equal, as the sort needs for a
    // consistent order. Times 10, none and 5 come out as 5, 10, none. The stable sort keeps ties
    // in the order of insertion: plain copies first, then requests.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        if (!a.time || !b.time)
            return a.time.has_value() && !b.time.has_value();
        return *a.time < *b.time;
    });
    return entries;
}

QString formatScriptCopyTime(TimePoint time) {
    // QDateTime is built from whole milliseconds, so any finer part of the time is dropped.
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return formatDateTime(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
}

ScriptCopyCardData scriptCopyCard(const ScriptCopyHistoryEntry& entry, std::optional<qint64> currentCopyId) {
    ScriptCopyCardData card;
    const auto& conversation = entry.conversation;
    // A successful request names its result copy even when that copy is not listed. In other cases
    // the id comes from the listed copy, if there is one.
    if (conversation && conversation->status == QLatin1String("success") && conversation->resultCopyId)
        card.copyId = conversation->resultCopyId;
    else if (entry.copy)
        card.copyId = entry.copy->scriptCopyId;
    // A request's key uses the task id, so its card keeps the same key when the status changes or
    // the result copy arrives. The 0 is only for an entry with neither part, which
    // buildScriptCopyHistory does not make.
    card.elementKey =
        conversation ? QStringLiteral("workbench-script-conversation-card-") + QString::number(conversation->taskId)
                     : QStringLiteral("workbench-script-copy-card-") +
                           QString::number(entry.copy ? entry.copy->scriptCopyId : 0);
    // A known current copy id decides alone; the copy's own flag counts only without one. With
    // current id 5, the card of copy 5 is selected even if copy 4 still carries the flag.
    card.selected = card.copyId && ((currentCopyId && *card.copyId == *currentCopyId) ||
                                    (!currentCopyId && entry.copy && entry.copy->current));
    // Needs the listed copy as well as an id, so a success whose copy is not listed can be
    // selected but not replicated.
    card.canReplicate = card.copyId && entry.copy;
    // A prompt of nothing but white space counts as none and gives way to the copy's name; without
    // a copy the title stays empty.
    if (conversation && !conversation->prompt.trimmed().isEmpty())
        card.title = conversation->prompt;
    else if (entry.copy)
        card.title = entry.copy->scriptCopyName;
    card.timeText = entry.time ? formatScriptCopyTime(*entry.time) : QString();
    // A plain copy counts as regenerated from copy number 2 on; number 1 is the first generation.
    card.actionLabel = conversation || (entry.copy && entry.copy->copyNo > 1) ? QStringLiteral("重新生成")
                                                                              : QStringLiteral("生成剧本");
    if (conversation) {
        const StatusLook look = statusLook(conversation->status);
        card.statusText = look.text;
        card.statusColor = look.colour;
    }
    return card;
}

ScriptCopyHistoryModel::ScriptCopyHistoryModel(QObject* parent)
    : QObject(parent),
      m_cards(new KeyedListModel({"elementKey", "copyId", "selected", "canSelect", "canReplicate", "replicateEnabled",
                                  "replicateKey", "title", "timeText", "actionLabel", "statusText", "statusColor"},
                                 this)) {}

ScriptCopyHistoryModel::~ScriptCopyHistoryModel() = default;

void ScriptCopyHistoryModel::setCallbacks(Callbacks callbacks) {
    m_callbacks = std::move(callbacks);
    // Whether a card can be selected or replicated depends on which callbacks are present, so the
    // rows have to be built again.
    refresh();
}

void ScriptCopyHistoryModel::update(const QList<WorkbenchV2ScriptCopySummary>& copies,
                                    std::optional<qint64> currentCopyId,
                                    const QList<WorkbenchScriptConversation>& conversations) {
    // Taken before the entries are replaced. The signal comes after the refresh, so a listener
    // finds the new rows in place.
    const bool wasEmpty = isEmpty();
    m_entries = buildScriptCopyHistory(copies, conversations);
    m_currentCopyId = currentCopyId;
    refresh();
    if (wasEmpty != isEmpty())
        emit emptyChanged();
}

void ScriptCopyHistoryModel::refresh() {
    m_cardData.clear();
    QList<KeyedListModel::Row> rows;
    for (const auto& entry : m_entries) {
        const ScriptCopyCardData card = scriptCopyCard(entry, m_currentCopyId);
        // Cards and rows come from the same pass, so a key shown in the list is also found by
        // cardOf.
        m_cardData.append(card);
        const bool canSelect = card.copyId && !card.selected && bool(m_callbacks.select);
        // The values follow the role order given in the constructor, and a missing copy id becomes
        // 0.
        rows.append({card.elementKey,
                     {card.elementKey, card.copyId.value_or(0), card.selected, canSelect, card.canReplicate,
                      card.canReplicate && bool(m_callbacks.replicate), replicateKeyOf(card), card.title, card.timeText,
                      card.actionLabel, card.statusText, card.statusColor}});
    }
    m_cards->apply(std::move(rows));
}

// The pointer leads into m_cardData and is valid only until the next refresh, which clears that
// list.
const ScriptCopyCardData* ScriptCopyHistoryModel::cardOf(const QString& elementKey) const {
    for (const auto& card : m_cardData)
        if (card.elementKey == elementKey)
            return &card;
    return nullptr;
}

void ScriptCopyHistoryModel::activate(const QString& elementKey) {
    const ScriptCopyCardData* card = cardOf(elementKey);
    if (!card || !card->copyId || card->selected || !m_callbacks.select)
        return;
    // The id is copied out first because the callback may lead to an update, and the refresh in it
    // would destroy the card while it is still in use.
    const qint64 copyId = *card->copyId;
    m_callbacks.select(copyId);
}

void ScriptCopyHistoryModel::replicate(const QString& elementKey) {
    const ScriptCopyCardData* card = cardOf(elementKey);
    if (!card || !card->canReplicate || !card->copyId || !m_callbacks.replicate)
        return;
    const qint64 copyId = *card->copyId;
    m_callbacks.replicate(copyId);
}

// The callbacks hold only a weak reference, so the history does not keep the controller alive. The
// lock gives a strong one while the command is started.
ScriptCopyHistoryModel::Callbacks scriptCopyHistoryCallbacks(std::weak_ptr<ScriptCopyController> commands) {
    ScriptCopyHistoryModel::Callbacks callbacks;
    callbacks.select = [commands](qint64 copyId) {
        if (const auto alive = commands.lock())
            runDetached(QStringLiteral("script_copy_history.select"), alive->selectScriptCopy(copyId));
    };
    callbacks.replicate = [commands](qint64 copyId) {
        if (const auto alive = commands.lock())
            runDetached(QStringLiteral("script_copy_history.replicate"), alive->replicateScriptCopy(copyId));
    };
    return callbacks;
}

} // namespace mz
