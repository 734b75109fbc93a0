/*
 * Drives the customer service chat page: it turns the message list into display rows and passes
 * the page's actions on to the session controller, the coordinator and the list. The session opens
 * once, when start has run and the controller reports ready with a session id, whichever comes
 * last. List changes rebuild the rows and, when the messages differ, report the newest one read.
 * Scrolling requests older or newer pages, and offsetAfterChange uses up the extent saved there to
 * keep the reading position.
 */
#include "features/support/ui/CustomerServiceChatPageModel.h"

#include "features/support/api/ChatAvatarUrl.h"
#include "features/support/messages/ChatMessageCoordinator.h"
#include "features/support/messages/ChatMessageListNotifier.h"
#include "features/support/session/ChatSessionController.h"
#include "features/support/ui/FormatChatTime.h"

#include "core/scope/PlatformProviders.h"
#include "core/text/FormatDurationMmSs.h"
#include "design/KeyedListModel.h"

#include <QSet>

#include <algorithm>

namespace mz {

namespace {

// The order is that of the values in customerServiceChatRows; both must change together.
const QList<QByteArray> rowRoles{"mine",     "kind", "text", "imageUrl", "duration",
                                 "fileName", "time", "mark", "failed",   "clientMessageId"};

bool isWebImage(const std::optional<QString>& url) {
    return url && (url->startsWith(QLatin1String("https://")) || url->startsWith(QLatin1String("http://")));
}

} // namespace

QList<QByteArray> customerServiceChatRoles() {
    return rowRoles;
}

QList<KeyedListModel::Row> customerServiceChatRows(const QList<ChatMessage>& items,
                                                   const std::function<ChatDelivery(const ChatMessage&)>& deliveryOf) {
    QList<KeyedListModel::Row> rows;
    QSet<QString> keys;
    rows.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ChatMessage& m = items[i];
        QString key = chatMessageDedupeKey(m).value_or(QString());
        // Rows need distinct keys, so a missing or repeated one is replaced by the position: a
        // repeat at index 2 becomes "row:2". Such a key changes when the message moves in the
        // list.
        if (key.isEmpty() || keys.contains(key))
            key = QStringLiteral("row:%1").arg(i);
        keys.insert(key);
        // senderRole decides when it is set, and a value other than "user" counts as the other
        // side.
        const bool mine = m.senderRole ? *m.senderRole == QLatin1String("user") : m.isFromUser;
        QString kind = QStringLiteral("text");
        if (m.msgType == 2 && isWebImage(m.imageUrl))
            kind = QStringLiteral("image");
        else if (m.msgType == 3)
            kind = QStringLiteral("voice");
        else if (m.msgType == 4)
            kind = QStringLiteral("file");
        const ChatDelivery delivery = deliveryOf(m);
        QString mark;
        // Only own messages carry a mark, and the delivery state goes before the read flag, so a
        // failed message shows as failed even if isRead is set.
        if (mine) {
            if (delivery == ChatDelivery::sending)
                mark = QStringLiteral("发送中");
            else if (delivery == ChatDelivery::failed)
                mark = QStringLiteral("发送失败");
            else
                mark = m.isRead ? QStringLiteral("已读") : QStringLiteral("未读");
        }
        rows.append(KeyedListModel::Row{
            key,
            {mine, kind, m.content.value_or(QString()), kind == QLatin1String("image") ? *m.imageUrl : QString(),
             formatDurationMmSs(m.voiceDuration.value_or(0)), m.fileName.value_or(QStringLiteral("文件")),
             m.createdText ? formatChatTime(*m.createdText) : QString(), mark, delivery == ChatDelivery::failed,
             m.clientMessageId.value_or(QString())}});
    }
    return rows;
}

CustomerServiceChatPageModel::CustomerServiceChatPageModel(Scope& scope, QObject* parent)
    : QObject(parent), m_controller(scope.read(chatSessionControllerProvider)),
      m_coordinator(scope.read(chatMessageCoordinatorProvider)), m_list(m_coordinator->list()),
      m_clock(*scope.read(clockProvider)), m_messages(new KeyedListModel(customerServiceChatRoles(), this)),
      m_avatarUrl(scope.read(chatAvatarUrlProvider).value_or(QString())) {
    m_lastSession = m_controller->state();
    connect(m_controller.get(), &ChatSessionController::stateChanged, this, [this]() { onControllerChanged(); });
    connect(m_list.get(), &ChatMessageListNotifier::stateChanged, this, [this]() { onListChanged(); });
    // The list may already hold messages; recording them keeps a later signal with the same items
    // from counting as a replacement.
    m_shownItems = m_list->state().items;
    m_previousWasEmpty = m_shownItems.isEmpty();
    rebuildRows();
}

CustomerServiceChatPageModel::~CustomerServiceChatPageModel() {
    // pageClosed answers the pageOpened in start, so it is skipped if start never ran; the session
    // is left in both cases.
    if (m_started)
        m_controller->pageClosed();
    if (!m_leftSession) {
        m_leftSession = true;
        m_controller->leaveSession();
    }
}

bool CustomerServiceChatPageModel::usable() const {
    return m_controller->state().isUsable();
}

bool CustomerServiceChatPageModel::failed() const {
    return m_controller->isFailed();
}

QString CustomerServiceChatPageModel::noticeText() const {
    return m_controller->errorText();
}

bool CustomerServiceChatPageModel::isSending() const {
    return m_list->state().isSending;
}

bool CustomerServiceChatPageModel::isLoading() const {
    return m_list->state().isLoading;
}

bool CustomerServiceChatPageModel::empty() const {
    return m_list->state().items.isEmpty();
}

QString CustomerServiceChatPageModel::note() const {
    return m_controller->connectionNote();
}

// The first that applies wins: the typing prompt, the connection note, the error text after a
// failure, then the connecting text.
QString CustomerServiceChatPageModel::inputHint() const {
    if (usable())
        return QStringLiteral("输入消息...");
    const QString why = note();
    if (!why.isEmpty())
        return why;
    if (failed())
        return noticeText();
    return QStringLiteral("正在连接客服…");
}

void CustomerServiceChatPageModel::start() {
    if (m_started)
        return;
    // Set before pageOpened, because a state change during that call would lead to tryOpen, which
    // does nothing while this is false.
    m_started = true;
    // Opening the drawer wakes a chat that stopped reconnecting.
    m_controller->pageOpened();
    tryOpen();
}

// Called from start and after controller changes; it returns until all conditions hold. An absent
// session id counts as 0 and does not open.
void CustomerServiceChatPageModel::tryOpen() {
    const ChatSessionState& state = m_controller->state();
    const qint64 current = state.currentSessionId.value_or(0);
    if (m_sessionOpened || !m_started || state.business != CustomerServiceBusinessStatus::ready || current <= 0)
        return;
    // Set before the calls below, so a state change they cause cannot open the session a second
    // time.
    m_sessionOpened = true;
    m_controller->reenterCurrentSession();
    m_coordinator->loadSession(current);
}

void CustomerServiceChatPageModel::onControllerChanged() {
    const ChatSessionState previous = m_lastSession;
    const ChatSessionState& next = m_controller->state();
    m_lastSession = next;
    const bool becameReady = previous.business != CustomerServiceBusinessStatus::ready &&
                             next.business == CustomerServiceBusinessStatus::ready;
    const bool gotSession = !previous.currentSessionId && next.currentSessionId.value_or(0) > 0;
    // Readiness and the session id may arrive in either order, so either one tries to open and
    // tryOpen waits for the other. Once open, only a return to ready refreshes the list.
    if (becameReady || gotSession) {
        if (!m_sessionOpened)
            tryOpen();
        else if (becameReady && next.currentSessionId.value_or(0) > 0)
            // Back after a reconnect: what came meanwhile is in the newest page.
            m_list->refreshLatest(*next.currentSessionId);
    }
    emit changed();
}

void CustomerServiceChatPageModel::onListChanged() {
    const QList<ChatMessage>& items = m_list->state().items;
    const bool replaced = items != m_shownItems;
    // Sent while the old rows are still in the model, so a listener can note its position in them.
    if (replaced)
        emit itemsAboutToBeReplaced();
    // Runs even when the items are the same, since a delivery mark can change without them.
    rebuildRows();
    if (replaced) {
        m_previousWasEmpty = m_shownItems.isEmpty();
        const auto newestKey = [](const QList<ChatMessage>& list) {
            return list.isEmpty() ? std::optional<QString>() : chatMessageDedupeKey(list.last());
        };
        // A message new at the end; not an end that moved up to a message already listed (reading back trims it).
        const std::optional<QString> newest = newestKey(items);
        // Must be worked out while m_shownItems still holds the old list. From a, b, c to a, b, c,
        // d it is true; from a, b, c to z, a, b it is false, since b was already listed.
        m_newestChanged = newestKey(m_shownItems) != newest &&
                          std::none_of(m_shownItems.cbegin(), m_shownItems.cend(), [&](const ChatMessage& m) {
                              return newest && chatMessageDedupeKey(m) == newest;
                          });
        m_shownItems = items;
        emit itemsReplaced();
        reportReading();
    }
    emit changed();
}

void CustomerServiceChatPageModel::rebuildRows() {
    m_messages->apply(
        customerServiceChatRows(m_list->state().items, [this](const ChatMessage& m) { return m_list->deliveryOf(m); }));
}

void CustomerServiceChatPageModel::reportReading() {
    const ChatSessionState& state = m_controller->state();
    if (!state.isUsable() || !state.currentSessionId)
        return;
    std::optional<qint64> newest;
    for (const ChatMessage& m : m_list->state().items) {
        // Own messages and ids that are not numbers are passed over. Ids are compared as numbers:
        // with "9" and "12" from the other side and an own "15", 12 is reported.
        if (m.isFromUser || !m.id)
            continue;
        bool ok = false;
        const qint64 id = m.id->toLongLong(&ok, 10);
        if (ok && (!newest || id > *newest))
            newest = id;
    }
    if (newest)
        m_coordinator->markRead(*newest, *state.currentSessionId);
}

// True means the text was handed to the coordinator, not that it was delivered. Blank text, an
// unusable session or a send in progress gives false.
bool CustomerServiceChatPageModel::send(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !usable() || isSending())
        return false;
    m_coordinator->sendText(m_controller->state().currentSessionId.value_or(0), trimmed);
    return true;
}

void CustomerServiceChatPageModel::retry() {
    if (m_controller->state().transport == CustomerServiceTransportStatus::open)
        m_controller->rebind();
    else
        m_controller->retry();
}

void CustomerServiceChatPageModel::retrySend(const QString& clientMessageId) {
    if (usable())
        m_list->retrySend(clientMessageId);
}

void CustomerServiceChatPageModel::scrolled(double offset, double maxExtent) {
    const ChatMessageListState& list = m_list->state();
    if (usable() && offset < 50 && list.hasMore && !list.isLoading) {
        const TimePoint now = m_clock.now();
        // Lets one request through per 300 ms: of calls at 0, 100 and 300 ms the first and third
        // pass. The newest page below keeps its own time.
        if (!m_lastOlderPageAt || now - *m_lastOlderPageAt >= std::chrono::milliseconds(300)) {
            m_lastOlderPageAt = now;
            const qint64 current = m_controller->state().currentSessionId.value_or(0);
            if (current > 0) {
                // Saved before the request, so it is the extent without the older page, which
                // offsetAfterChange needs.
                m_savedMaxExtent = maxExtent;
                m_coordinator->loadMore(current);
            }
        }
    }
    // Scrolled down to the end of a list that reading back cut short: the newest page follows.
    if (usable() && list.hasNewer && !list.isLoading && offset > maxExtent - 50) {
        const TimePoint now = m_clock.now();
        if (!m_lastNewestPageAt || now - *m_lastNewestPageAt >= std::chrono::milliseconds(300)) {
            m_lastNewestPageAt = now;
            showLatest();
        }
    }
    // With an extent of 1000, offset 899 sets this and 900 does not, unless the list still lacks
    // newer messages.
    const bool jump = offset < maxExtent - 100 || list.hasNewer;
    if (jump != m_showJumpToLatest) {
        m_showJumpToLatest = jump;
        emit changed();
    }
}

QString CustomerServiceChatPageModel::keyAt(int index) const {
    const auto& rows = m_messages->rows();
    return index >= 0 && index < rows.size() ? rows[index].key : QString();
}

void CustomerServiceChatPageModel::showLatest() {
    const qint64 current = m_controller->state().currentSessionId.value_or(0);
    if (m_list->state().hasNewer && current > 0) {
        // Without a saved extent offsetAfterChange answers -1, so the page goes to the newest
        // message and not back to its old position.
        m_savedMaxExtent.reset();
        m_list->refreshLatest(current);
    }
}

// Relies on the flags set by the last replacement in onListChanged. The saved extent is used up
// even when the answer is -1, so a second call gives -1 too.
double CustomerServiceChatPageModel::offsetAfterChange(double offset, double newMaxExtent) {
    const std::optional<double> saved = std::exchange(m_savedMaxExtent, std::nullopt);
    // Only an older page coming in keeps the reading position; a new message goes to the newest.
    if (m_previousWasEmpty || !saved || m_newestChanged)
        return -1;
    // The offset grows by the height added above: offset 20 with the extent going from 1000 to
    // 1600 gives 620. The inner max keeps the upper bound from falling below the lower one, which
    // std::clamp requires.
    return std::clamp(offset + (newMaxExtent - *saved), 0.0, std::max(0.0, newMaxExtent));
}

} // namespace mz
