/*
 * Defines the transport interface's destructor and a provider whose default value is a null
 * pointer.
 */
#include "features/account/api/ChatTokenTransport.h"

namespace mz {

ChatTokenTransport::~ChatTokenTransport() = default;

const Provider<std::shared_ptr<ChatTokenTransport>> chatTokenTransportProvider{
    "chatTokenTransportProvider", [](Ref&) { return std::shared_ptr<ChatTokenTransport>(); }};

} // namespace mz
