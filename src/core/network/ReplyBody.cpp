/*
 * Turns the raw bytes of a reply into a shared JSON value, with null standing for both a blank
 * body and a failed parse.
 */
#include "ReplyBody.h"

#include "core/result/JsonValues.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace mz {

std::shared_ptr<const Json> decodeReplyBody(const QByteArray& raw) {
    if (raw.trimmed().isEmpty())
        return nullptr;
    std::optional<Json> parsed = json::parse(std::string_view(raw.constData(), std::size_t(raw.size())));
    if (!parsed)
        return nullptr;
    return std::make_shared<Json>(std::move(*parsed));
}

} // namespace mz
