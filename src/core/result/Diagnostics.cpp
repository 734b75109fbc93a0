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
    return false;
#else
    return true;
#endif
}

void debugLine(const QString& line) {
    if (!enabled()) return;
    if (auto& s = sink()) {
        s(line);
        return;
    }
    qDebug().noquote() << line;
}

Sink setSink(Sink next) { return std::exchange(sink(), std::move(next)); }

} // namespace mz::diagnostics
