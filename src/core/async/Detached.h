#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

namespace mz {

// Where errors of detached work end up (the crash-report layer installs itself here; the default logs a warning).
using DetachedErrorReporter = std::function<void(const QString& label, std::exception_ptr error)>;
DetachedErrorReporter setDetachedErrorReporter(DetachedErrorReporter reporter);
void reportDetachedError(const QString& label, std::exception_ptr error);

namespace detail {
template <class T> QCoro::Task<> awaitDetached(QString label, QCoro::Task<T> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        reportDetachedError(label, std::current_exception());
    }
}
} // namespace detail

// Lets `task` run on without an awaiter; whatever it throws is reported under `label`, never lost.
template <class T> void runDetached(const QString& label, QCoro::Task<T> task) {
    detail::awaitDetached<T>(label, std::move(task));
}

} // namespace mz
