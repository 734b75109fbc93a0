#pragma once

#include "features/support/messages/ChatMessageListNotifier.h"
#include "features/support/messages/ChatMessageListState.h"
#include "features/support/session/ChatSessionState.h"

#include "core/async/Clock.h"
#include "core/scope/Scope.h"
#include "design/KeyedListModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class ChatMessageCoordinator;
class ChatSessionController;

// The page's rows for these messages, one per message keyed by its de-duplication key (a confirmation changes its
// row in place), with the roles below; `deliveryOf` tells how far an own message's send got.
QList<QByteArray> customerServiceChatRoles();
QList<KeyedListModel::Row> customerServiceChatRows(const QList<ChatMessage>& items,
                                                   const std::function<ChatDelivery(const ChatMessage&)>& deliveryOf);

// The chat page's decisions: the failure notice, the message rows, the input's state, when the session opens (and
// reloads its newest page after a reconnect), when an older page loads and where the list stands afterwards, the
// read reports, the sends and their retries. Made when the drawer opens; leaves the session once when it goes.
class CustomerServiceChatPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the app shell when the customer-service drawer opens")
    Q_PROPERTY(bool usable READ usable NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY changed)
    Q_PROPERTY(bool isSending READ isSending NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(QString inputHint READ inputHint NOTIFY changed)
    Q_PROPERTY(bool showJumpToLatest READ showJumpToLatest NOTIFY changed)
    Q_PROPERTY(QString avatarUrl READ avatarUrl CONSTANT)
    Q_PROPERTY(mz::KeyedListModel* messages READ messages CONSTANT)
public:
    // Roles of `messages`: mine, kind ("text", "image", "voice", "file"), text, imageUrl, duration, fileName, time,
    // mark ("已读", "未读", "发送中", "发送失败" or empty), failed, clientMessageId.
    CustomerServiceChatPageModel(Scope& scope, QObject* parent = nullptr);
    ~CustomerServiceChatPageModel() override;

    bool usable() const;
    bool failed() const;
    QString noticeText() const;
    bool isSending() const;
    bool isLoading() const;
    bool empty() const;
    // Why the chat is not usable while it reconnects ("网络不可用…"), empty otherwise.
    QString note() const;
    // The input's hint: "输入消息..." when usable, otherwise why it is disabled.
    QString inputHint() const;
    bool showJumpToLatest() const { return m_showJumpToLatest; }
    QString avatarUrl() const { return m_avatarUrl; }
    KeyedListModel* messages() const { return m_messages; }

    // After the page's first frame: opens the session when the chat is ready.
    Q_INVOKABLE void start();
    // Sends the trimmed text when the chat is usable; true when it was handed over (the field then empties).
    Q_INVOKABLE bool send(const QString& text);
    // The notice's "重试".
    Q_INVOKABLE void retry();
    // A failed message's "重试": sent again with its client id.
    Q_INVOKABLE void retrySend(const QString& clientMessageId);
    // Every scroll change: may load an older page (at most every 300 ms) and shows or hides the jump button.
    Q_INVOKABLE void scrolled(double offset, double maxExtent);
    // The key of the row at `index` of `messages`, or empty text.
    Q_INVOKABLE QString keyAt(int index) const;
    // The jump to the newest message: the list reloads the newest page when reading back left it out.
    Q_INVOKABLE void showLatest();
    // After the rows changed: the offset that keeps the reading position when an older page came in, or -1 to go
    // to the newest message.
    Q_INVOKABLE double offsetAfterChange(double offset, double newMaxExtent);

signals:
    void changed();
    // The rows are about to be replaced by another list (the view notes what it shows at its top).
    void itemsAboutToBeReplaced();
    // The rows were replaced by another list; the view repositions (offsetAfterChange) after its next layout.
    void itemsReplaced();

private:
    void onControllerChanged();
    void onListChanged();
    void tryOpen();
    void reportReading();
    void rebuildRows();

    std::shared_ptr<ChatSessionController> m_controller;
    std::shared_ptr<ChatMessageCoordinator> m_coordinator;
    std::shared_ptr<ChatMessageListNotifier> m_list;
    const Clock& m_clock;
    KeyedListModel* m_messages;
    QString m_avatarUrl;
    ChatSessionState m_lastSession;
    QList<ChatMessage> m_shownItems;
    bool m_previousWasEmpty = true;
    // The last replacement changed the newest message (a new one arrived or was sent).
    bool m_newestChanged = false;
    bool m_started = false;
    bool m_sessionOpened = false;
    bool m_leftSession = false;
    bool m_showJumpToLatest = false;
    std::optional<double> m_savedMaxExtent;
    std::optional<TimePoint> m_lastOlderPageAt;
    std::optional<TimePoint> m_lastNewestPageAt;
};

} // namespace mz
