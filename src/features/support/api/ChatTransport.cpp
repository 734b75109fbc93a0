#include "features/support/api/ChatTransport.h"

namespace mz {

ChatTransport::~ChatTransport() = default;

// Until the socket client is wired in, no build has a chat connection.
const Provider<std::shared_ptr<ChatTransport>> chatTransportProvider{
    "chatTransportProvider", [](Ref&) { return std::shared_ptr<ChatTransport>(); }};

} // namespace mz
