/*
 * Keeps one process-wide reporter for errors of detached work and falls back to a warning with
 * tokens redacted.
 */
#include "Detached.h"

#include <QDebug>

#include "core/result/Exceptions.h"
#include "core/result/TokenRedaction.h"

namespace mz {

namespace {
DetachedErrorReporter& reporter() {
    static DetachedErrorReporter r;
    return r;
}
} // namespace

DetachedErrorReporter setDetachedErrorReporter(DetachedErrorReporter next) {
    // Answers the previous reporter so that a caller can restore it; setting an empty one brings
    // the warning back.
    return std::exchange(reporter(), std::move(next));
}

void reportDetachedError(const QString& label, std::exception_ptr error) {
    if (auto& r = reporter()) {
        r(label, error);
        return;
    }
    qWarning().noquote() << label << "failed:" << redactTokensInText(describeException(error));
}

} // namespace mz
