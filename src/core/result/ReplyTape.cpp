#include "ReplyTape.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace mz {

std::shared_ptr<const ReplyTape> ReplyTape::read(QByteArray bytes) {
    if (bytes.trimmed().isEmpty())
        return nullptr;
    auto reply = std::make_shared<ReplyTape>();
    reply->bytes = std::move(bytes);
    // The tape points into the bytes, which this reply keeps as they are from here on.
    reply->tape = json::Tape::parse(std::string_view(reply->bytes.constData(), std::size_t(reply->bytes.size())));
    if (!reply->tape)
        return nullptr;
    return reply;
}

const Json& ReplyTape::document() const {
    if (!m_document)
        m_document = std::make_shared<const Json>(root().toJson());
    return *m_document;
}

} // namespace mz
