#include "Diagnostics.h"

#include "TokenRedaction.h"

#include <QDebug>

namespace mz::diagnostics {

namespace {
Sink& sink() {
    static Sink s;
    return s;
}
} // namespace

bool enabled() {
#ifdef NDEBUG
    // Only a sink that asked for the lines gets them.
    return static_cast<bool>(sink());
#else
    return true;
#endif
}

// Every free-text line passes here, so credentials quoted in messages are hidden once for all of them.
void debugLine(const QString& raw) {
    const QString line = redactTokensInText(raw);
    if (auto& s = sink()) {
        s(line);
        return;
    }
    if (enabled())
        qDebug().noquote() << line;
}

Sink setSink(Sink next) {
    return std::exchange(sink(), std::move(next));
}

} // namespace mz::diagnostics
