#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "core/async/ManualClock.h"
#include "core/async/ManualUiDispatcher.h"

#include <chrono>
#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

// Declared once for every test: a unit of several test files may hold more than one user of it, and an optimized
// build instantiates it earlier than a debug one.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace mz::test {

void registerTest(const char* name, std::function<QObject*()> make);

template <class T> struct Registrar {
    explicit Registrar(const char* name) {
        registerTest(name, [] { return new T; });
    }
};

// Where tests write files worth looking at (screenshots, galleries): build/test-output.
QString outputDir();

struct TaskTimeout : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace detail {
template <class T> using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// Shared with the coroutine: after a time-out the helper returns while the coroutine may still finish later.
template <class T> struct AwaitState {
    bool done = false;
    std::optional<Stored<T>> value;
    std::exception_ptr error;
};

template <class T> QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->value.emplace();
        } else {
            state->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}
} // namespace detail

// How long a wait for real work (a request to the in-process stand-in, a file write, a thread) may take before it
// counts as never ending: long enough for a sanitized build on a loaded 2-core machine, where a sign-in has taken
// over 20 s, and short of the test entries' own limits. A wait that ends as it should costs nothing of it.
inline constexpr std::chrono::seconds patience{90};

// Runs the event loop until `task` finishes (or the watchdog fires) and gives its value or rethrows its error.
template <class T> T await(QCoro::Task<T> task, std::chrono::milliseconds timeout = patience) {
    auto state = std::make_shared<detail::AwaitState<T>>();
    detail::drive<T>(std::move(task), state);
    QElapsedTimer timer;
    timer.start();
    while (!state->done) {
        if (timer.elapsed() > timeout.count())
            throw TaskTimeout("coroutine did not finish in time");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// Runs, until nothing is left: the manual clock's timers that are due now, the dispatcher's posted calls (frames
// are not presented) and the Qt events already queued. Time does not move. Throws when work keeps re-posting
// itself without end.
void drain(ManualClock& clock);
void drain(ManualClock& clock, ManualUiDispatcher& dispatcher);

// Spins the event loop until `condition` holds; false when it never did.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = patience);

// Lets queued events run once.
void processEvents();

// The processor time this thread has used, in milliseconds: what a comparison of two pieces of work measures, where
// the wall-clock time of a loaded machine would also count the other processes' turns.
qint64 threadCpuMs();

} // namespace mz::test

// QCOMPARE on the program's own enumerations and records prints their text forms. (Their free `toString` returns
// QString, which Qt Test's own char* toString lookup cannot use, so comparisons go through these overloads.)
namespace QTest {
template <class E>
requires std::is_enum_v<E> && requires(E e) {
    { toString(e) } -> std::same_as<QString>;
}
inline bool qCompare(const E& t1, const E& t2, const char* actual, const char* expected, const char* file, int line) {
    return qCompare(QString(toString(t1)), QString(toString(t2)), actual, expected, file, line) && t1 == t2;
}

template <class R>
requires(!std::is_enum_v<R>) && requires(const R& r) {
    { r.toString() } -> std::convertible_to<QString>;
    { r == r } -> std::convertible_to<bool>;
}
inline bool qCompare(const R& t1, const R& t2, const char* actual, const char* expected, const char* file, int line) {
    if (t1 == t2)
        return qCompare(true, true, actual, expected, file, line);
    return qCompare(t1.toString(), t2.toString() + QStringLiteral(" (differs)"), actual, expected, file, line);
}
} // namespace QTest

#define MZ_TEST(Class) static ::mz::test::Registrar<Class> mzTestRegistrar_##Class(#Class);

// Declared once for every test: a unit of several test files may hold more than one user of it.
Q_DECLARE_METATYPE(std::optional<qint64>)

// Qt Test's own QTRY_* give up after 5 s, which a sanitized build on a loaded 2-core machine can spend before a
// queued answer or a frame's layout arrives: they wait for their condition as long as the other waits here do.
#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define MZ_TRY_TIMEOUT_MS 60000
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, MZ_TRY_TIMEOUT_MS)
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, MZ_TRY_TIMEOUT_MS)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, MZ_TRY_TIMEOUT_MS)
