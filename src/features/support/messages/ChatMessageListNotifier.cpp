/*
 * Keeps the message list of the open chat session and copies what it learns to the local store.
 * Opening a session starts two reads, the stored rows and history page 1. A generation counter,
 * raised by each new request, accepted answer and account change, stops a late store read from
 * overwriting newer content. One pending request says which session and page the next history
 * answer belongs to. List changes go through setState(), but the delivery status of own messages
 * lives beside the state in m_sending and m_failed, so changes to it emit stateChanged directly.
 */
#include "features/support/messages/ChatMessageListNotifier.h"

#include "features/support/messages/ChatCommands.h"
#include "features/support/protocol/ChatActions.h"
#include "features/support/protocol/ChatFrameDecoder.h"
#include "features/support/session/ChatSessionController.h"
#include "features/support/store/ChatMessageDao.h"

#include "features/account/api/FollowAccount.h"

#include "core/async/Detached.h"
#include "core/result/Diagnostics.h"
#include "core/scope/PlatformProviders.h"

#include <QDateTime>

#include <algorithm>

namespace mz {

namespace {

void cacheLine(const QString& line) {
    if (diagnostics::enabled())
        diagnostics::debugLine(QStringLiteral("[ChatCache] ") + line);
}

QString errorText(std::exception_ptr error) {
    try {
        // Rethrowing is the way to reach the object behind an exception_ptr; whatever is not a
        // std::exception gets a fixed text.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

std::optional<QDateTime> isoTime(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    // A text without a zone is read as local time, which is how sendText() writes the time of its
    // copies.
    const QDateTime parsed = QDateTime::fromString(*text, Qt::ISODateWithMs);
    return parsed.isValid() ? std::optional<QDateTime>(parsed) : std::nullopt;
}

bool hasPayload(const ChatMessage& m) {
    auto filled = [](const std::optional<QString>& v) { return v && !v->isEmpty(); };
    return filled(m.content) || filled(m.imageUrl) || filled(m.voiceUrl) || filled(m.fileUrl) || filled(m.fileName) ||
           m.fileSize.has_value();
}

std::optional<qint64> decimal(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    bool ok = false;
    // The whole text must be a number: "12" gives 12, "12a" gives nothing.
    const qint64 value = text->toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QList<ChatMessage> newest(QList<ChatMessage> items, int cap) {
    // The newest messages are at the end, so the front is cut: 201 items with a cap of 200 lose
    // the first one.
    if (items.size() > cap)
        items = items.mid(items.size() - cap);
    return items;
}

} // namespace

ChatMessageListNotifier::ChatMessageListNotifier(std::shared_ptr<ChatCommands> commands,
                                                 std::shared_ptr<ChatMessageDao> dao,
                                                 std::shared_ptr<ChatSessionController> controller,
                                                 std::optional<SessionIdentity> identity, TimerSource& timers,
                                                 const Clock& clock, Settings settings)
    : m_commands(std::move(commands)), m_dao(std::move(dao)), m_controller(std::move(controller)),
      m_identity(std::move(identity)), m_timers(timers), m_clock(clock), m_settings(settings), m_deliveryTimer(timers) {
    if (m_controller) {
        QObject::connect(m_controller.get(), &ChatSessionController::stateChanged, this,
                         [this]() { onControllerChanged(); });
        // The signal reports later changes only, so a chat that is already usable has to be picked
        // up here.
        onControllerChanged();
    }
}

ChatMessageListNotifier::~ChatMessageListNotifier() = default;

bool ChatMessageListNotifier::isReady() const {
    return m_controller && m_controller->state().business == CustomerServiceBusinessStatus::ready;
}

void ChatMessageListNotifier::onControllerChanged() {
    const bool usable = m_controller->state().isUsable();
    // Only the step from unusable to usable counts. It can move deadlines later, so the delivery
    // timer is set again from the new start time.
    if (usable && !m_wasUsable) {
        m_usableSince = m_clock.now();
        checkDeliveries();
    }
    m_wasUsable = usable;
}

void ChatMessageListNotifier::setState(ChatMessageListState next) {
    // An equal state emits nothing, which is why delivery changes outside m_state cannot rely on
    // this method to notify.
    if (next == m_state)
        return;
    m_state = std::move(next);
    emit stateChanged();
}

void ChatMessageListNotifier::requestHistory(qint64 sessionId, int page) {
    if (m_commands)
        m_commands->requestHistory(page, sessionId);
}

void ChatMessageListNotifier::loadSession(qint64 sessionId) {
    if (m_disposed || !m_identity)
        return;
    // The number is handed to the store read below; any later request or accepted answer raises
    // the counter and makes that read outdated.
    const qint64 generation = ++m_generation;
    m_pending = PendingRequest{sessionId, 1, *m_identity};
    const bool ready = isReady();
    ChatMessageListState next = m_state;
    // When the chat is not ready no page is requested, so the list must not show as loading.
    next.isLoading = ready;
    setState(std::move(next));
    if (ready)
        requestHistory(sessionId, 1);
    if (m_dao)
        runDetached(QStringLiteral("ChatMessageList.loadHistory"),
                    loadStoredRows(QPointer<ChatMessageListNotifier>(this), m_dao, *m_identity, sessionId, generation));
}

// Static, with a guarded pointer and parameters by value, because the notifier may be destroyed
// while the read is suspended. Nothing of the notifier may be touched after the wait until self
// has been checked.
QCoro::Task<> ChatMessageListNotifier::loadStoredRows(QPointer<ChatMessageListNotifier> self,
                                                      std::shared_ptr<ChatMessageDao> dao, SessionIdentity identity,
                                                      qint64 sessionId, qint64 generation) {
    QList<ChatMessageRowData> rows;
    try {
        auto reading = dao->selectChatMessages(identity.userId, sessionId);
        rows = co_await std::move(reading);
    } catch (...) {
        cacheLine(QStringLiteral("loadHistory read failed: ") + errorText(std::current_exception()));
        co_return;
    }
    // The rows replace the whole list, so they are used only if this opening is still the latest
    // one. Once the history answer has arrived, the pending request is gone and the generation has
    // moved on, and the stored rows are discarded.
    if (!self || self->m_disposed || rows.isEmpty() || self->m_identity != identity ||
        self->m_generation != generation || !self->m_pending || self->m_pending->sessionId != sessionId ||
        self->m_pending->page != 1)
        co_return;
    QList<ChatMessage> items;
    items.reserve(rows.size());
    // Walked from back to front because the list runs from oldest to newest; this relies on the
    // read returning the newest row first.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        items.append(chatRowToMessage(*it));
    ChatMessageListState next = self->m_state;
    next.items = items;
    // Showing stored rows does not end the loading when the chat is ready: the history answer does
    // that.
    next.isLoading = self->isReady();
    next.hasMore = rows.size() >= ChatMessageDao::sessionReadLimit;
    self->setState(std::move(next));
}

void ChatMessageListNotifier::loadMore(qint64 sessionId) {
    if (m_disposed || !m_identity || !isReady() || !m_state.hasMore || m_state.isLoading)
        return;
    // The state's page moves on only when the answer arrives. At page 1 this asks for page 2, and
    // without an answer the state still says 1.
    const int page = m_state.page + 1;
    m_pending = PendingRequest{sessionId, page, *m_identity};
    ++m_generation;
    ChatMessageListState next = m_state;
    next.isLoading = true;
    setState(std::move(next));
    requestHistory(sessionId, page);
}

void ChatMessageListNotifier::refreshLatest(qint64 sessionId) {
    if (m_disposed || !m_identity || !isReady())
        return;
    // Replaces whatever request was pending, since one answer at a time can be matched. Raising
    // the generation also shuts out a store read still under way.
    m_pending = PendingRequest{sessionId, 1, *m_identity};
    ++m_generation;
    ChatMessageListState next = m_state;
    next.isLoading = true;
    setState(std::move(next));
    requestHistory(sessionId, 1);
}

void ChatMessageListNotifier::onHistory(const QList<ChatMessage>& messages,
                                        const std::optional<SessionIdentity>& identity) {
    // An answer is taken only while a request is pending, and it uses that request up. A second
    // answer without a new request is ignored.
    if (m_disposed || identity != m_identity || !m_pending || m_pending->identity != m_identity)
        return;
    const QString session = QString::number(m_pending->sessionId);
    QList<ChatMessage> kept;
    for (const ChatMessage& message : messages) {
        // A message that names no session is taken to belong to the requested one.
        if (!message.sessionId || *message.sessionId == session)
            kept.append(message);
    }
    const PendingRequest pending = *m_pending;
    m_pending.reset();
    ++m_generation;
    // The answer had messages, but all for other sessions: loading ends and the list stays. An
    // empty answer goes on instead and sets hasMore to false.
    if (!messages.isEmpty() && kept.isEmpty()) {
        ChatMessageListState next = m_state;
        next.isLoading = false;
        setState(std::move(next));
        return;
    }
    // A full page suggests that older messages remain. When the last page happens to be exactly
    // full, one further request finds the end.
    const bool more = kept.size() >= chatHistoryPageSize;
    ChatMessageListState next = m_state;
    next.isLoading = false;
    if (pending.page <= 1 && m_state.hasNewer) {
        // Back to the newest page after reading back: what is listed is far from it, only unconfirmed sends stay.
        QList<ChatMessage> unconfirmed;
        for (const ChatMessage& item : m_state.items) {
            if (isUnconfirmedOwnMessage(item))
                unconfirmed.append(item);
        }
        next.items = orderedByTime(mergeChatMessages(kept, unconfirmed));
        next.page = 1;
        next.hasMore = more;
        next.hasNewer = false;
    } else if (pending.page <= 1) {
        next.items = orderedByTime(mergeChatMessages(kept, m_state.items));
        next.page = 1;
        next.hasMore = more;
    } else {
        const QList<ChatMessage> merged = orderedByTime(mergeChatMessages(kept, m_state.items));
        next.page = pending.page;
        next.hasMore = more;
        if (merged.size() <= m_settings.listCap) {
            next.items = merged;
        } else {
            // Reading back: the page just received stays, the newest end goes (a jump to the newest reloads it).
            next.items = merged.mid(0, m_settings.listCap);
            next.hasNewer = true;
        }
    }
    setState(std::move(next));
    // Stores the list as merged, under the account that asked. write() refuses it if a
    // stateChanged listener has switched the account in the meantime.
    write(m_state.items, pending.identity);
}

void ChatMessageListNotifier::onIncoming(const ChatMessage& message, const std::optional<SessionIdentity>& identity,
                                         std::optional<qint64> currentSessionId) {
    // A message without a session compares unequal to the current one and is dropped here, unlike
    // in onHistory().
    if (m_disposed || identity != m_identity || !currentSessionId ||
        message.sessionId != QString::number(*currentSessionId))
        return;
    // Any one shared id makes it the same message. Each id is compared only when the new message
    // has it, so two missing ids do not count as equal.
    const bool listed = std::any_of(m_state.items.cbegin(), m_state.items.cend(), [&](const ChatMessage& item) {
        return (message.id && item.id == message.id) ||
               (message.clientMessageId && item.clientMessageId == message.clientMessageId) ||
               (message.localId && item.localId == message.localId);
    });
    // While the list ends before the newest message, a new one is only stored: listing it would leave a gap.
    if (!listed && !m_state.hasNewer) {
        ChatMessageListState next = m_state;
        next.items.append(message);
        next.items = newest(next.items, m_settings.listCap);
        setState(std::move(next));
    }
    // Stored even when it is already listed or held back from the list.
    if (m_identity)
        write({message}, m_identity);
}

void ChatMessageListNotifier::sendText(qint64 sessionId, const QString& text) {
    if (m_disposed || !m_identity)
        return;
    ChatMessageListState sending = m_state;
    sending.isSending = true;
    setState(std::move(sending));
    const QString id = newClientMessageId();
    // Sending before the copy is listed is fine because the transport delivers events after the
    // causing call has returned, so a confirmation finds the copy in place.
    if (m_commands)
        m_commands->sendText(id, sessionId, text);
    ChatMessage copy;
    copy.msgType = 1;
    copy.content = text;
    copy.sessionId = QString::number(sessionId);
    copy.createdText = m_clock.nowDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    copy.isFromUser = true;
    copy.isRead = false;
    // The same id in both fields lets onSent() find this copy by whichever one the confirmation
    // carries.
    copy.localId = id;
    copy.clientMessageId = id;
    ChatMessageListState next = m_state;
    next.items.append(copy);
    next.isSending = false;
    // Must come before the copy is published: a listener asking deliveryOf() for an id not yet in
    // m_sending would be told that it failed.
    startDelivery(id);
    const bool farFromNewest = next.hasNewer;
    setState(std::move(next));
    write({copy}, m_identity);
    // The copy goes below the newest page, which is loaded again under it.
    if (farFromNewest)
        refreshLatest(sessionId);
}

void ChatMessageListNotifier::retrySend(const QString& clientMessageId) {
    if (m_disposed || !m_identity || clientMessageId.isEmpty())
        return;
    for (const ChatMessage& item : m_state.items) {
        if (!isUnconfirmedOwnMessage(item) || item.clientMessageId != clientMessageId)
            continue;
        // A message still on its way is not sent twice, so repeated retries have no effect until
        // it fails again.
        if (deliveryOf(item) != ChatDelivery::failed)
            return;
        const qint64 sessionId = decimal(item.sessionId).value_or(0);
        // Reusing the id keeps one copy in the transport's queue and lets a confirmation match the
        // listed message.
        if (m_commands)
            m_commands->sendText(clientMessageId, sessionId, item.content.value_or(QString()));
        startDelivery(clientMessageId);
        emit stateChanged();
        return;
    }
}

// Finds the own message that a confirmation belongs to and puts the confirmed version in its
// place. It tries the client message id, then the local id, and last a comparison of contents.
// Without a match nothing is listed or stored.
void ChatMessageListNotifier::onSent(const ChatMessage& message, const std::optional<SessionIdentity>& identity) {
    if (m_disposed || identity != m_identity)
        return;
    qsizetype match = -1;
    const QList<ChatMessage>& items = m_state.items;
    if (message.clientMessageId) {
        for (qsizetype i = 0; i < items.size() && match < 0; ++i) {
            if (items[i].isFromUser && items[i].clientMessageId == message.clientMessageId)
                match = i;
        }
    }
    if (match < 0 && message.localId) {
        for (qsizetype i = 0; i < items.size() && match < 0; ++i) {
            if (items[i].isFromUser && items[i].localId == message.localId)
                match = i;
        }
    }
    // Last resort for a confirmation that matched by neither id. The item must have no service id
    // yet, carry the same payload and belong to the same session or to session "0". Both times
    // must be readable and at most 120 s apart: 12:00:00 and 12:02:00 still match, a millisecond
    // more does not. The first match in list order wins.
    if (match < 0 && hasServiceId(message) && message.sessionId && hasPayload(message)) {
        const auto sentAt = isoTime(message.createdText);
        for (qsizetype i = 0; i < items.size() && match < 0 && sentAt; ++i) {
            const ChatMessage& item = items[i];
            const auto itemAt = isoTime(item.createdText);
            if (item.isFromUser && !hasServiceId(item) && item.sessionId &&
                (*item.sessionId == *message.sessionId || *item.sessionId == QLatin1String("0")) &&
                item.msgType == message.msgType && hasPayload(item) && item.content == message.content &&
                item.imageUrl == message.imageUrl && item.voiceUrl == message.voiceUrl &&
                item.fileUrl == message.fileUrl && item.fileName == message.fileName &&
                item.fileSize == message.fileSize && itemAt && std::abs(itemAt->msecsTo(*sentAt)) <= 120'000)
                match = i;
        }
    }
    if (match < 0)
        return;
    // Refers into m_state.items, so it must not be used after setState() below has replaced the
    // list.
    const ChatMessage& previous = items[match];
    ChatMessage replacement = message;
    // A read mark may arrive before the confirmation, so one already set is kept, together with
    // its time.
    replacement.isRead = previous.isRead || message.isRead;
    replacement.readAt = previous.readAt ? previous.readAt : message.readAt;
    // Clears both ids before the state is published, so the timer cannot later mark this message
    // as failed.
    for (const auto& key : {previous.clientMessageId, message.clientMessageId}) {
        if (key) {
            m_sending.remove(*key);
            m_failed.remove(*key);
        }
    }
    ChatMessageListState next = m_state;
    next.items[match] = replacement;
    setState(std::move(next));
    if (m_identity)
        write({replacement}, m_identity);
}

void ChatMessageListNotifier::onRead(const ChatReadReceipt& receipt, const std::optional<SessionIdentity>& identity,
                                     std::optional<qint64> currentSessionId) {
    if (m_disposed || identity != m_identity || !currentSessionId ||
        receipt.sessionId != QString::number(*currentSessionId))
        return;
    ChatMessageListState next = m_state;
    for (ChatMessage& item : next.items) {
        if (!item.isFromUser || item.isRead)
            continue;
        const auto id = decimal(item.id);
        // With a last id of 120, message 118 is marked and 121 is not. The limit needs both
        // numbers: a receipt without a last id marks all unread own messages.
        if (receipt.lastMsgId && id && *id > *receipt.lastMsgId)
            continue;
        item.isRead = true;
        if (receipt.readAt)
            item.readAt = receipt.readAt;
    }
    setState(std::move(next));
}

void ChatMessageListNotifier::onSendDropped(const QString& clientMessageId) {
    // Keys no longer tracked, such as those already confirmed or timed out, change nothing.
    if (m_disposed || !m_sending.contains(clientMessageId))
        return;
    m_sending.remove(clientMessageId);
    m_failed.insert(clientMessageId);
    emit stateChanged();
}

ChatDelivery ChatMessageListNotifier::deliveryOf(const ChatMessage& message) const {
    if (!isUnconfirmedOwnMessage(message))
        return ChatDelivery::none;
    // Relies on isUnconfirmedOwnMessage() being true only for messages that have a client message
    // id.
    const QString& key = *message.clientMessageId;
    if (m_sending.contains(key) && !m_failed.contains(key))
        return ChatDelivery::sending;
    // Failed here, or read back from the store without its confirmation.
    return ChatDelivery::failed;
}

void ChatMessageListNotifier::startDelivery(const QString& clientMessageId) {
    m_failed.remove(clientMessageId);
    // For a retry this replaces the earlier start time, so the message gets the full waiting
    // period again.
    m_sending.insert(clientMessageId, m_clock.now());
    checkDeliveries();
}

TimePoint ChatMessageListNotifier::deadlineOf(TimePoint sentAt) const {
    const TimePoint from = m_usableSince ? std::max(sentAt, *m_usableSince) : sentAt;
    // With 15 s and 300 s: sent at 0 s and usable since 10 s gives min(25, 300) = 25 s; usable
    // since 290 s gives min(305, 300) = 300 s. The second limit keeps repeated reconnects from
    // postponing a failure forever.
    return std::min(from + m_settings.confirmTimeout, sentAt + m_settings.maxUnconfirmed);
}

// Marks overdue messages as failed and sets the single timer to the earliest remaining deadline.
// It must run whenever a start time is added or m_usableSince changes, otherwise the timer follows
// an old deadline.
void ChatMessageListNotifier::checkDeliveries() {
    m_deliveryTimer.stop();
    if (m_disposed)
        return;
    const TimePoint now = m_clock.now();
    bool changed = false;
    std::optional<TimePoint> next;
    for (auto it = m_sending.begin(); it != m_sending.end();) {
        const TimePoint deadline = deadlineOf(it.value());
        if (now >= deadline) {
            m_failed.insert(it.key());
            it = m_sending.erase(it);
            changed = true;
            continue;
        }
        next = next ? std::min(*next, deadline) : deadline;
        ++it;
    }
    if (next) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - now);
        // The cast cuts fractions, so 0.4 ms left becomes 0; the minimum of 1 ms lets the deadline
        // pass before the next check.
        m_deliveryTimer.start(std::max(wait, std::chrono::milliseconds(1)), [this]() { checkDeliveries(); });
    }
    // Emitted last, when the loop is over and the timer is set, because a listener may call
    // retrySend(), which changes m_sending and comes back here.
    if (changed)
        emit stateChanged();
}

void ChatMessageListNotifier::write(const QList<ChatMessage>& messages,
                                    const std::optional<SessionIdentity>& identity) {
    // Rows are filed under the user id, so messages gathered for an account that is no longer
    // current are not written.
    if (!m_dao || !identity || identity != m_identity || messages.isEmpty())
        return;
    QList<ChatMessageRowCompanion> rows;
    rows.reserve(messages.size());
    for (const ChatMessage& message : messages)
        rows.append(chatMessageToRow(message, identity->userId));
    auto dao = m_dao;
    runDetached(QStringLiteral("ChatMessageList.write"),
                [](std::shared_ptr<ChatMessageDao> dao, QList<ChatMessageRowCompanion> rows) -> QCoro::Task<> {
                    try {
                        auto writing = dao->upsertAll(std::move(rows));
                        co_await std::move(writing);
                    } catch (...) {
                        cacheLine(QStringLiteral("write failed: ") + errorText(std::current_exception()));
                    }
                }(dao, std::move(rows)));
}

void ChatMessageListNotifier::setAccount(std::optional<SessionIdentity> identity) {
    if (m_disposed || identity == m_identity)
        return;
    m_identity = std::move(identity);
    m_pending.reset();
    // Makes a store read begun for the previous account return without effect, even if that
    // account signs in again before it ends.
    ++m_generation;
    m_sending.clear();
    m_failed.clear();
    m_deliveryTimer.stop();
    setState(ChatMessageListState());
}

void ChatMessageListNotifier::dispose() {
    // The public actions, the event handlers and a resumed store read check this flag. A write
    // already started holds its own reference to the store and can still finish.
    m_disposed = true;
    m_deliveryTimer.stop();
}

const Provider<std::shared_ptr<ChatMessageListNotifier>> chatMessageListProvider{
    "chatMessageListProvider", [](Ref& ref) {
        std::shared_ptr<ChatMessageDao> dao;
        try {
            dao = ref.read(chatMessageDaoProvider);
        } catch (...) {
            // Without its local copy the chat still works.
        }
        // A null dao is accepted: loadSession() then skips the stored rows and write() does
        // nothing.
        auto notifier = std::make_shared<ChatMessageListNotifier>(
            ref.read(chatCommandsProvider), dao, ref.read(chatSessionControllerProvider),
            sessionIdentityOf(ref.read(authSessionViewProvider)), *ref.read(timerSourceProvider),
            *ref.read(clockProvider));
        followAccount(ref, notifier);
        return notifier;
    }};

} // namespace mz
