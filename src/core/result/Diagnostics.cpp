#include "Diagnostics.h"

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

void debugLine(const QString& line) {
    if (auto& s = sink()) {
        s(line);
        return;
    }
    if (enabled()) qDebug().noquote() << line;
}

Sink setSink(Sink next) { return std::exchange(sink(), std::move(next)); }

} // namespace mz::diagnostics
