#pragma once

#include "IntegrationSupport.h"
#include "routes/ChatRoutes.h"
#include "support/TestSupport.h"

#include "features/support/session/ChatSessionController.h"
#include "features/support/socket/ChatSocketClient.h"

#include "features/account/api/TokenRefresher.h"
#include "features/account/session/AuthRepo.h"
#include "features/account/session/AuthSessionStore.h"

#include "core/async/UiDispatcher.h"

#include <memory>

namespace mz::test {

// The chat's real stack for one signed-in account of the in-process stand-in: the socket client, the token
// refresher over the account's session store and refresh client, and the session controller, all on the manual
// clock `stack.clock`.
struct ChatControllerStack {
    SignedInStandin stack{options()};
    std::shared_ptr<ChatSocketClient> client;
    std::shared_ptr<TokenRefresher> refresher;
    std::shared_ptr<ChatSessionController> controller;

    static SignedInStandin::Options options() {
        SignedInStandin::Options o;
        o.manualClientTimers = true;
        o.quietDiagnostics = true;
        return o;
    }

    explicit ChatControllerStack(bool start = true) {
        standinChatSettings(stack.server).agentReplies = false;
        stack.signInDirectly(QStringLiteral("13800000501"), QStringLiteral("chat-user"));
        ChatSocketClient::Settings settings;
        settings.port = stack.server.port();
        // The clock jumps minutes at a time here, faster than any pong could come back.
        settings.pingInterval = std::chrono::hours(24);
        client =
            std::make_shared<ChatSocketClient>(AppConfig{stack.server.baseUrl(), QStringLiteral("127.0.0.1")}, nullptr,
                                               stack.clock, stack.clock, UiDispatcher::system(), settings);
        refresher = std::make_shared<TokenRefresher>(stack.repo, stack.session, stack.refresh, client);
        if (start)
            startController();
    }
    ~ChatControllerStack() {
        if (controller)
            controller->dispose();
        controller.reset();
        test::await(refresher->dispose());
        processEvents();
    }

    SessionIdentity identity() const { return SessionIdentity{QString::number(stack.userId), 1}; }
    void startController() {
        controller = std::make_shared<ChatSessionController>(client, refresher, identity(), stack.clock);
    }

    const ChatSessionState& state() const { return controller->state(); }
    bool ready() const { return state().business == CustomerServiceBusinessStatus::ready; }
    // Waits for `condition`, letting the manual clock's due timers run (it does not move).
    bool until(const std::function<bool()>& condition) {
        return waitFor([&] {
            stack.clock.flush();
            return condition();
        });
    }
    int received(const QString& action) { return standinChatReceivedCount(stack.server, action); }
    // The last "chat.enter_session" the stand-in received, or 0.
    qint64 lastEntered() {
        qint64 id = 0;
        for (const auto& frame : standinChatReceived(stack.server)) {
            if (frame.value("action", std::string()) == "chat.enter_session")
                id = frame["data"]["session_id"].get<qint64>();
        }
        return id;
    }
};

} // namespace mz::test
