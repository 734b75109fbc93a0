#include "TimerSource.h"

#include <QObject>
#include <QTimer>

#include <coroutine>
#include <unordered_map>

namespace mz {

TimerSource::~TimerSource() = default;

namespace {

class SystemTimerSource final : public TimerSource {
public:
    TimerId schedule(std::chrono::milliseconds delay, Callback callback) override {
        const TimerId id = m_nextId++;
        auto* timer = new QTimer(&m_owner);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, &m_owner, [this, id, callback = std::move(callback)]() {
            if (auto it = m_timers.find(id); it != m_timers.end()) {
                it->second->deleteLater();
                m_timers.erase(it);
            }
            callback();
        });
        m_timers.emplace(id, timer);
        timer->start(std::max<std::chrono::milliseconds>(delay, std::chrono::milliseconds(0)));
        return id;
    }

    void cancel(TimerId id) override {
        if (auto it = m_timers.find(id); it != m_timers.end()) {
            it->second->stop();
            it->second->deleteLater();
            m_timers.erase(it);
        }
    }

private:
    QObject m_owner;
    TimerId m_nextId = 1;
    std::unordered_map<TimerId, QTimer*> m_timers;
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
            if (st->finished) return;
            st->finished = true;
            st->elapsed = true;
            token.removeCallback(cancelId);
            st->waiter.resume();
        });
        cancelId = token.onCancel([st, this]() {
            if (st->finished) return;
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
