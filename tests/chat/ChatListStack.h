/*
 * Puts the stored message list on top of the signed-in controller stack, so that tests can drive
 * sends, pushes and history end to end. Commands go out through the socket client, the coordinator
 * ties them and the controller to the list, and the list keeps its rows through the dao.
 */
#pragma once

#include "ChatControllerStack.h"

#include "features/support/messages/ChatCommands.h"
#include "features/support/messages/ChatMessageCoordinator.h"
#include "features/support/messages/ChatMessageListNotifier.h"
#include "features/support/store/ChatDatabase.h"
#include "features/support/store/ChatMessageDao.h"

#include <QTemporaryDir>

namespace mz::test {

// The message list over a real store file in a temporary documents folder and the real socket client, controller
// and coordinator against the stand-in, on the manual clock.
struct ChatListStack : ChatControllerStack {
    QTemporaryDir documents;
    std::shared_ptr<ChatDatabase> database;
    std::shared_ptr<ChatMessageDao> dao;
    std::shared_ptr<ChatCommands> commands;
    std::shared_ptr<ChatMessageListNotifier> list;
    std::shared_ptr<ChatMessageCoordinator> coordinator;

    // An empty folder means the stack's own temporary one; a test passes its own to prepare the
    // store file beforehand.
    explicit ChatListStack(QString folder = QString()) {
        const QString path = folder.isEmpty() ? documents.path() : folder;
        database = std::make_shared<ChatDatabase>([path]() { return path; });
        dao = std::make_shared<ChatMessageDao>(database);
        commands = std::make_shared<ChatCommands>(client);
        startList();
    }
    // The coordinator holds the list, so it is disposed first; the base destructor disposes the
    // controller after this body.
    ~ChatListStack() {
        if (coordinator)
            coordinator->dispose();
        if (list)
            list->dispose();
    }
    // Kept apart from the constructor so a test can swap database and dao and build a new list
    // over the same controller.
    void startList() {
        list =
            std::make_shared<ChatMessageListNotifier>(commands, dao, controller, identity(), stack.clock, stack.clock);
        coordinator = std::make_shared<ChatMessageCoordinator>(commands, list, controller, identity(), stack.clock);
    }
    const ChatMessageListState& items() const { return list->state(); }
    qint64 session() const { return controller->state().currentSessionId.value_or(0); }
    // Requiring a positive session stops 0 == 0 from passing before any session was entered.
    bool readyAndOpen() {
        return until([&] { return ready() && lastEntered() == session() && session() > 0; });
    }
    QList<ChatDelivery> deliveries() const {
        QList<ChatDelivery> out;
        for (const auto& item : list->state().items)
            out << list->deliveryOf(item);
        return out;
    }
    // Rows the file holds for the account's session.
    int storedRows() { return int(test::await(dao->selectChatMessages(identity().userId, session())).size()); }
};

} // namespace mz::test
