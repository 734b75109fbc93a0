#pragma once

#include "core/result/JsonFwd.h"

#include <QByteArray>

#include <memory>

namespace mz {

// The JSON of a reply body, parsed once: null when the body is blank, not JSON, or nested deeper than
// jsonDepthLimit (a reply that deep is an invalid response, not a crash). The value is not const underneath, so
// HttpResponse::takeJson may move it out.
std::shared_ptr<const Json> decodeReplyBody(const QByteArray& raw);

} // namespace mz
