#pragma once

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace mz {

class WorkbenchController;

// How a keyed load ended: its value committed (applied), refused before or after loading (rejected), its loader
// threw while it was still the newest load of a current session (failed), or it lost (stale: a newer load of the
// key started, the session changed, or the apply step committed nothing).
enum class KeyedLoadOutcome { applied, rejected, failed, stale };
QString toString(KeyedLoadOutcome outcome);

// The newest load counter per (project, session generation, key); an absent triple counts as 0. Counters only
// grow, so a load of an older session can never find itself the newest again.
class KeyedLoadGenerations {
public:
    // The stored counter plus one, stored back.
    int bump(qint64 projectId, int sessionGeneration, const QString& key);
    int current(qint64 projectId, int sessionGeneration, const QString& key) const;

private:
    struct Slot {
        qint64 projectId = 0;
        int sessionGeneration = 0;
        QString key;
        bool operator==(const Slot&) const = default;
        friend size_t qHash(const Slot& slot, size_t seed = 0) {
            return qHashMulti(seed, slot.projectId, slot.sessionGeneration, slot.key);
        }
    };
    QHash<Slot, int> m_counters;
};

// Whether the load's session is still the one shown: the controller's state has the project and its session
// generation is unchanged.
using KeyedLoadSessionCheck = std::function<bool(qint64 projectId, int sessionGeneration)>;
// The controller's check (false once it is gone).
KeyedLoadSessionCheck keyedLoadSessionOf(WorkbenchController* controller);

// A latest-wins load of `key`: the counter advances before the loader starts; after it, only a load that is still
// the newest of a still-current session may validate and apply its value (an empty validate accepts every value). A
// loader error never escapes. The table is shared so that a load outliving its owner still finds it.
template <class T>
QCoro::Task<KeyedLoadOutcome> runKeyedLoad(std::shared_ptr<KeyedLoadGenerations> generations,
                                           std::function<QCoro::Task<T>()> loader, KeyedLoadSessionCheck session,
                                           qint64 projectId, int sessionGeneration, std::function<bool(const T&)> apply,
                                           QString key, std::function<bool(const T&)> validate) {
    const int counter = generations->bump(projectId, sessionGeneration, key);
    KeyedLoadGenerations* table = generations.get();
    const auto current = [table, &session, projectId, sessionGeneration, &key, counter]() {
        return session && session(projectId, sessionGeneration) &&
               table->current(projectId, sessionGeneration, key) == counter;
    };
    std::optional<T> value;
    bool threw = false;
    try {
        QCoro::Task<T> loading = loader();
        value.emplace(co_await std::move(loading));
    } catch (...) {
        threw = true;
    }
    if (threw)
        co_return current() ? KeyedLoadOutcome::failed : KeyedLoadOutcome::stale;
    if (!current())
        co_return KeyedLoadOutcome::stale;
    if (validate && !validate(*value))
        co_return KeyedLoadOutcome::rejected;
    co_return apply&& apply(*value) ? KeyedLoadOutcome::applied : KeyedLoadOutcome::stale;
}

} // namespace mz
