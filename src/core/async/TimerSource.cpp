#include "TimerSource.h"

#include <QObject>
#include <QTimerEvent>

#include <coroutine>
#include <unordered_map>

namespace mz {

TimerSource::~TimerSource() = default;

namespace {

// The process's timers as Qt timer ids on one object: a time-out restarted with every chunk of a reply costs a
// register and an unregister with the event dispatcher, not a QTimer made, connected and deleted later each time.
class SystemTimerSource final : public TimerSource, private QObject {
public:
    TimerId schedule(std::chrono::milliseconds delay, Callback callback) override {
        const TimerId id = m_nextId++;
        const int qtId =
            startTimer(std::max<std::chrono::milliseconds>(delay, std::chrono::milliseconds(0)), Qt::PreciseTimer);
        if (qtId == 0)
            return id; // no event dispatcher on this thread: nothing could ever fire
        m_pending.emplace(id, Pending{qtId, std::move(callback)});
        m_byQtId.emplace(qtId, id);
        return id;
    }

    void cancel(TimerId id) override {
        auto it = m_pending.find(id);
        if (it == m_pending.end())
            return;
        killTimer(it->second.qtId);
        m_byQtId.erase(it->second.qtId);
        m_pending.erase(it);
    }

private:
    struct Pending {
        int qtId = 0;
        Callback callback;
    };

    void timerEvent(QTimerEvent* event) override {
        const int qtId = event->timerId();
        killTimer(qtId); // one-shot
        auto byQt = m_byQtId.find(qtId);
        if (byQt == m_byQtId.end())
            return;
        auto it = m_pending.find(byQt->second);
        m_byQtId.erase(byQt);
        if (it == m_pending.end())
            return;
        // Taken out first: the callback may schedule or cancel timers, which changes the maps.
        Callback callback = std::move(it->second.callback);
        m_pending.erase(it);
        callback();
    }

    TimerId m_nextId = 1;
    std::unordered_map<TimerId, Pending> m_pending;
    std::unordered_map<int, TimerId> m_byQtId;
};

struct SleepState {
    std::coroutine_handle<> waiter;
    bool finished = false;
    bool elapsed = false;
};

struct SleepAwaiter {
    TimerSource& source;
    std::chrono::milliseconds delay;
    CancelToken token;
    std::shared_ptr<SleepState> state = std::make_shared<SleepState>();
    TimerSource::TimerId timerId = 0;
    quint64 cancelId = 0;

    bool await_ready() const { return token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> handle) {
        state->waiter = handle;
        auto st = state;
        timerId = source.schedule(delay, [st, token = token, this]() {
            if (st->finished)
                return;
            st->finished = true;
            st->elapsed = true;
            token.removeCallback(cancelId);
            st->waiter.resume();
        });
        cancelId = token.onCancel([st, this]() {
            if (st->finished)
                return;
            st->finished = true;
            source.cancel(timerId);
            st->waiter.resume();
        });
    }

    bool await_resume() const { return state->elapsed; }
};

} // namespace

QCoro::Task<bool> TimerSource::sleep(std::chrono::milliseconds delay, CancelToken token) {
    // Named: GCC 12 destroys an aggregate temporary of a co_await expression twice (its shared state with it).
    SleepAwaiter awaiter{*this, delay, std::move(token)};
    co_return co_await awaiter;
}

TimerSource& TimerSource::system() {
    static SystemTimerSource source;
    return source;
}

void ScopedTimer::start(std::chrono::milliseconds delay, TimerSource::Callback callback) {
    stop();
    m_id = m_source->schedule(delay, [this, callback = std::move(callback)]() {
        m_id = 0;
        callback();
    });
}

void ScopedTimer::stop() {
    if (m_id != 0) {
        m_source->cancel(m_id);
        m_id = 0;
    }
}

} // namespace mz
