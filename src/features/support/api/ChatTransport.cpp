/*
 * Creates the run's chat connection as a ChatSocketClient and offers the same object as the token
 * transport, so the token refresher and the chat features share one connection.
 */
#include "features/support/api/ChatTransport.h"

#include "features/support/socket/ChatSocketClient.h"

#include "core/async/UiDispatcher.h"
#include "core/network/NetworkProviders.h"
#include "core/scope/PlatformProviders.h"

namespace mz {

ChatTransport::~ChatTransport() = default;

const Provider<ChatSocketClient::Settings> chatSocketSettingsProvider{
    "chatSocketSettingsProvider", [](Ref&) {
        ChatSocketClient::Settings settings;
        // The port is the one setting chosen here, the rest keep their defaults. An unset
        // MZ_DEV_CHAT_PORT reaches chatPortFor as a null string.
        settings.port =
            ChatSocketClient::chatPortFor(environmentSettings().environment, qEnvironmentVariable("MZ_DEV_CHAT_PORT"));
        return settings;
    }};

// No disposal hook: the token refresher disposes the connection when it is itself disposed.
const Provider<std::shared_ptr<ChatTransport>> chatTransportProvider{
    "chatTransportProvider", [](Ref& ref) -> std::shared_ptr<ChatTransport> {
        return std::make_shared<ChatSocketClient>(
            ref.read(appConfigProvider), ref.read(connectivityProvider), *ref.read(timerSourceProvider),
            *ref.read(clockProvider), *ref.read(uiDispatcherProvider), ref.read(chatSocketSettingsProvider));
    }};

Override chatTokenTransportOverride() {
    // Handing over the shared provider's object, not a new client, keeps connecting and sending on
    // one instance.
    return chatTokenTransportProvider.overrideWith(
        [](Ref& ref) -> std::shared_ptr<ChatTokenTransport> { return ref.watch(chatTransportProvider); });
}

} // namespace mz
