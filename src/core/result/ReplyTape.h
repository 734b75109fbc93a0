#pragma once

#include "JsonFwd.h"
#include "JsonTape.h"

#include <QByteArray>

#include <memory>
#include <optional>

namespace mz {

// A reply body read onto a tape, holding the bytes the tape points into. Readers of a large reply read the tape in
// place; the document is decoded only for a caller that asks for it, once for every copy of the reply.
struct ReplyTape {
    // None when the body is blank, not JSON, or nests deeper than jsonDepthLimit (as decodeReplyBody has it).
    static std::shared_ptr<const ReplyTape> read(QByteArray bytes);

    json::TapeValue root() const { return tape->root(); }
    // The body as a document, decoded on the first call.
    const Json& document() const;

    QByteArray bytes;
    std::optional<json::Tape> tape;

private:
    mutable std::shared_ptr<const Json> m_document;
};

} // namespace mz
