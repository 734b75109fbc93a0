#include "Scope.h"

#include "core/async/Detached.h"
#include "core/result/Exceptions.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <queue>

namespace mz {

namespace scope_detail {

struct ListenerRecord {
    explicit ListenerRecord(ErasedListener c) : call(std::move(c)) {}
    ErasedListener call;
    bool active = true;
};

struct Entry : std::enable_shared_from_this<Entry> {
    // fresh: the value is current; check: something it read upstream may have changed; stale: it must rebuild.
    enum class Freshness { fresh, check, stale };

    std::shared_ptr<const ProviderCore> core;
    std::unique_ptr<FamilyArg> arg;
    const ErasedFactory* factory = nullptr; // the override's, or the provider's own
    Scope* scope = nullptr;
    ErasedValue value; // the last value built; kept while an error stands, as the previous value of the next change
    std::exception_ptr error;
    quint64 generation = 0;
    quint64 sequence = 0;
    Freshness freshness = Freshness::fresh;
    bool building = false;
    bool queued = false;
    bool releaseQueued = false;
    bool removed = false;
    int keepAlive = 0;
    std::vector<std::function<void()>> disposers;
    // What this value read while it built (owned: a dependency never goes before its dependents).
    std::vector<std::shared_ptr<Entry>> dependencies;
    std::vector<Entry*> dependents;
    std::vector<std::shared_ptr<ListenerRecord>> listeners;

    const char* name() const { return core->name; }
    bool hasListeners() const {
        return std::any_of(listeners.begin(), listeners.end(), [](const auto& l) { return l->active; });
    }
};

namespace {
struct Doomed {
    void* object;
    void (*deleter)(void*);
};
std::vector<Doomed>& graveyard() {
    static std::vector<Doomed> doomed;
    return doomed;
}
bool buryPosted = false;
bool buryAtExit = false;
bool deleteAtOnce = false;

void buryAll() {
    buryPosted = false;
    while (!graveyard().empty()) {
        auto batch = std::move(graveyard());
        graveyard().clear();
        for (const auto& d : batch)
            d.deleter(d.object);
    }
}
void buryAtShutdown() {
    buryAtExit = false;
    buryAll();
}
} // namespace

void deleteLater(void* object, void (*deleter)(void*)) {
    auto* app = QCoreApplication::instance();
    if (!app || QCoreApplication::closingDown() || deleteAtOnce) {
        deleter(object);
        return;
    }
    graveyard().push_back({object, deleter});
    if (!buryAtExit) {
        buryAtExit = true;
        qAddPostRoutine(&buryAtShutdown);
    }
    if (!buryPosted) {
        buryPosted = true;
        QMetaObject::invokeMethod(
            app, [] { buryAll(); }, Qt::QueuedConnection);
    }
}

void deleteDeferredNow() {
    buryAll();
}

// While a whole scope is disposed its values go at once, dependents first, before what they point to goes.
class DeleteAtOnce {
public:
    DeleteAtOnce() : m_before(std::exchange(deleteAtOnce, true)) {}
    ~DeleteAtOnce() { deleteAtOnce = m_before; }
    DeleteAtOnce(const DeleteAtOnce&) = delete;
    DeleteAtOnce& operator=(const DeleteAtOnce&) = delete;

private:
    bool m_before;
};

} // namespace scope_detail

using scope_detail::Entry;
using scope_detail::ErasedValue;
using scope_detail::FamilyArg;
using scope_detail::ListenerRecord;
using scope_detail::ProviderCore;
using Freshness = Entry::Freshness;

struct KeepAliveLink::State {
    std::weak_ptr<Entry> entry;
    quint64 generation = 0;
    bool open = false;
};

struct Scope::Notification {
    EntryPtr entry;
    ErasedValue previous;
    ErasedValue next;
};

// Groups what one call into the scope changes: the pass and the listeners run when the outermost call ends.
class Scope::Batch {
public:
    explicit Batch(Scope& scope) : m_scope(scope) { ++m_scope.m_busy; }
    ~Batch() {
        if (--m_scope.m_busy == 0)
            m_scope.settle();
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

private:
    Scope& m_scope;
};

namespace {
void removeDependent(Entry& dependency, const Entry* dependent) {
    auto& list = dependency.dependents;
    list.erase(std::remove(list.begin(), list.end(), dependent), list.end());
}
} // namespace

Scope::Scope(std::vector<Override> overrides) {
    for (auto& o : overrides)
        m_overrides[o.tag] = std::move(o);
}

Scope::~Scope() {
    dispose();
}

void Scope::setErrorReporter(ErrorReporter reporter) {
    m_reporter = std::move(reporter);
}

void Scope::report(const Entry* entry, std::exception_ptr error) const {
    const char* name = entry ? entry->name() : "scope";
    try {
        if (m_reporter) {
            m_reporter(name, error);
        } else {
            reportDetachedError(QStringLiteral("Provider %1").arg(QString::fromUtf8(name)), error);
        }
    } catch (...) {
    }
}

void Scope::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    m_alive.reset();
    m_pending.clear();
    m_notifications.clear();
    m_releaseCandidates.clear();

    // Dependents before what they read; among values free to go, the newest first.
    std::unordered_map<Entry*, size_t> waiting;
    auto newestFirst = [](const EntryPtr& a, const EntryPtr& b) { return a->sequence < b->sequence; };
    std::priority_queue<EntryPtr, std::vector<EntryPtr>, decltype(newestFirst)> ready(newestFirst);
    for (auto& [key, entry] : m_entries) {
        waiting[entry.get()] = entry->dependents.size();
        if (entry->dependents.empty())
            ready.push(entry);
    }
    std::vector<EntryPtr> order;
    order.reserve(m_entries.size());
    scope_detail::DeleteAtOnce deleteAtOnce;
    while (!ready.empty()) {
        EntryPtr entry = ready.top();
        ready.pop();
        order.push_back(entry);
        for (auto& dependency : entry->dependencies) {
            auto it = waiting.find(dependency.get());
            if (it != waiting.end() && it->second > 0 && --it->second == 0)
                ready.push(dependency);
        }
    }
    if (order.size() < m_entries.size()) { // cannot happen while builds refuse cycles; dispose the rest anyway
        for (auto& [key, entry] : m_entries) {
            if (std::find(order.begin(), order.end(), entry) == order.end())
                order.push_back(entry);
        }
    }
    for (auto& entry : order) {
        disposeValue(entry);
        for (auto& listener : entry->listeners)
            listener->active = false;
        entry->listeners.clear();
        entry->removed = true;
        entry->scope = nullptr;
        entry->value.reset();
        entry->error = nullptr;
    }
    m_entries.clear();
    // What earlier rebuilds left for later may point at values that just went.
    scope_detail::deleteDeferredNow();
}

Scope::EntryPtr Scope::findEntry(const ProviderCore* core, const FamilyArg* arg) const {
    auto it = m_entries.find(KeyView{core, arg});
    return it == m_entries.end() ? nullptr : it->second;
}

bool Scope::hasEntry(const ProviderCore* core, const FamilyArg* arg) const {
    return m_entries.count(KeyView{core, arg}) != 0;
}

std::exception_ptr Scope::errorAt(const ProviderCore* core, const FamilyArg* arg) const {
    auto entry = findEntry(core, arg);
    return entry ? entry->error : nullptr;
}

Scope::EntryPtr Scope::createEntry(const ProviderCore* core, const FamilyArg* arg) {
    auto entry = std::make_shared<Entry>();
    entry->core = core->shared_from_this();
    if (arg)
        entry->arg = arg->clone();
    entry->scope = this;
    auto o = m_overrides.find(core);
    entry->factory = o != m_overrides.end() ? &o->second.factory : &core->factory;
    m_entries.emplace(KeyView{core, entry->arg.get()}, entry);
    if (!build(entry)) {
        // A first build that fails leaves nothing behind: its reader gets the error.
        const auto error = entry->error;
        disposeValue(entry);
        entry->removed = true;
        entry->scope = nullptr;
        m_entries.erase(KeyView{core, entry->arg.get()});
        std::rethrow_exception(error);
    }
    // Ordered by completion, so among unrelated values the newest is disposed first.
    entry->sequence = ++m_sequence;
    if (core->autoDispose)
        scheduleRelease(entry);
    return entry;
}

ErasedValue Scope::valueOf(const ProviderCore* core, const FamilyArg* arg, Entry* dependent) {
    if (m_disposed)
        throw StateError(QStringLiteral("Scope used after disposal: ") + QString::fromUtf8(core->name));
    EntryPtr entry = findEntry(core, arg);
    if (entry && !dependent && entry->freshness == Freshness::fresh && !entry->error && !entry->building) {
        return entry->value; // the common case: a built value, read without allocating
    }
    Batch batch(*this);
    if (!entry) {
        entry = createEntry(core, arg);
    } else {
        if (entry->building) {
            throw StateError(QStringLiteral("Provider depends on itself: ") + QString::fromUtf8(core->name));
        }
        if (entry->freshness != Freshness::fresh) {
            refresh(entry);
        } else if (entry->error && !m_passing) {
            rebuild(entry); // a failed value is tried again when it is read
        }
    }
    if (dependent && !entry->removed) {
        auto& deps = dependent->dependencies;
        if (std::find(deps.begin(), deps.end(), entry) == deps.end()) {
            deps.push_back(entry);
            entry->dependents.push_back(dependent);
        }
    }
    if (entry->error)
        std::rethrow_exception(entry->error);
    return entry->value;
}

bool Scope::build(const EntryPtr& entry) {
    ++entry->generation;
    entry->building = true;
    // Fresh before the factory runs: a change to something it already watched while it builds (a nested build, an
    // immediate listener) marks it stale again, and the pass then builds it once more from the new input.
    entry->freshness = Freshness::fresh;
    Ref ref(this, m_alive, entry, entry->generation);
    bool ok = true;
    try {
        ErasedValue next = (*entry->factory)(ref, entry->arg.get());
        entry->value = std::move(next);
        entry->error = nullptr;
    } catch (...) {
        entry->error = std::current_exception();
        ok = false;
    }
    entry->building = false;
    return ok;
}

void Scope::refresh(const EntryPtr& entry) {
    if (entry->removed || entry->building || entry->freshness == Freshness::fresh)
        return;
    if (entry->freshness == Freshness::check) {
        const auto dependencies = entry->dependencies;
        for (const auto& dependency : dependencies) {
            refresh(dependency);
            if (entry->freshness != Freshness::check)
                break;
        }
        if (entry->freshness == Freshness::check) {
            entry->freshness = Freshness::fresh;
            return;
        }
        if (entry->freshness == Freshness::fresh)
            return;
    }
    rebuild(entry);
}

void Scope::rebuild(const EntryPtr& entry) {
    ErasedValue previous = entry->value;
    const bool wasFailed = static_cast<bool>(entry->error);
    disposeValue(entry);
    if (!build(entry)) {
        // A failure that only passes on the error of something it read was reported there.
        const bool passedOn = std::any_of(entry->dependencies.begin(), entry->dependencies.end(),
                                          [&](const EntryPtr& d) { return d->error == entry->error; });
        if (!passedOn)
            report(entry.get(), entry->error);
        // Dependents read the error when they rebuild.
        const auto dependents = entry->dependents;
        for (auto* dependent : dependents)
            markStale(dependent->shared_from_this());
    } else if (wasFailed || !entry->core->equals(previous.get(), entry->value.get())) {
        markChanged(entry, std::move(previous));
    }
    if (entry->core->autoDispose)
        scheduleRelease(entry); // its keep-alive links went with the old value
}

void Scope::disposeValue(const EntryPtr& entry) {
    ++entry->generation; // Refs of the old value stop working, its keep-alive links with them
    entry->keepAlive = 0;
    auto disposers = std::move(entry->disposers);
    entry->disposers.clear();
    for (auto it = disposers.rbegin(); it != disposers.rend(); ++it) {
        try {
            (*it)();
        } catch (...) {
            report(entry.get(), std::current_exception());
        }
    }
    auto dependencies = std::move(entry->dependencies);
    entry->dependencies.clear();
    for (auto& dependency : dependencies) {
        removeDependent(*dependency, entry.get());
        if (dependency->core->autoDispose)
            scheduleRelease(dependency);
    }
}

void Scope::removeEntry(const EntryPtr& entry) {
    if (entry->removed)
        return;
    disposeValue(entry);
    for (auto& listener : entry->listeners)
        listener->active = false;
    entry->listeners.clear();
    entry->removed = true;
    entry->scope = nullptr;
    m_entries.erase(KeyView{entry->core.get(), entry->arg.get()});
    entry->value.reset();
    entry->error = nullptr;
}

void Scope::markStale(const EntryPtr& entry) {
    if (entry->removed)
        return;
    entry->freshness = Freshness::stale;
    if (!entry->queued) {
        entry->queued = true;
        m_pending.push_back(entry);
    }
    // Everything downstream may change with it; it is checked, and rebuilt only if what it read did change.
    std::vector<Entry*> stack(entry->dependents.begin(), entry->dependents.end());
    while (!stack.empty()) {
        Entry* next = stack.back();
        stack.pop_back();
        if (next->removed || next->freshness != Freshness::fresh)
            continue;
        next->freshness = Freshness::check;
        if (!next->queued) {
            next->queued = true;
            m_pending.push_back(next->shared_from_this());
        }
        stack.insert(stack.end(), next->dependents.begin(), next->dependents.end());
    }
}

void Scope::markChanged(const EntryPtr& entry, ErasedValue previous) {
    if (entry->value && entry->hasListeners())
        m_notifications.push_back({entry, std::move(previous), entry->value});
    const auto dependents = entry->dependents;
    for (auto* dependent : dependents)
        markStale(dependent->shared_from_this());
}

void Scope::replaceValue(const EntryPtr& entry, ErasedValue next, bool force) {
    Batch batch(*this);
    ErasedValue previous = entry->value;
    const bool wasFailed = static_cast<bool>(entry->error);
    entry->value = std::move(next);
    entry->error = nullptr;
    if (force || wasFailed || !entry->core->equals(previous.get(), entry->value.get())) {
        markChanged(entry, std::move(previous));
    }
}

void Scope::runPass() {
    m_passing = true;
    while (!m_pending.empty()) {
        auto batch = std::move(m_pending);
        m_pending.clear();
        std::sort(batch.begin(), batch.end(),
                  [](const EntryPtr& a, const EntryPtr& b) { return a->sequence < b->sequence; });
        for (auto& entry : batch) {
            entry->queued = false;
            refresh(entry);
        }
    }
    m_passing = false;
}

void Scope::deliverNotifications() {
    if (m_delivering)
        return;
    m_delivering = true;
    // A listener may change providers again; what that changes is appended and delivered in order.
    for (size_t i = 0; i < m_notifications.size(); ++i) {
        const Notification notification = m_notifications[i];
        if (notification.entry->removed)
            continue;
        const auto listeners = notification.entry->listeners;
        for (const auto& listener : listeners) {
            if (!listener->active)
                continue;
            try {
                listener->call(&notification.previous, notification.next);
            } catch (...) {
                report(notification.entry.get(), std::current_exception());
            }
        }
    }
    m_notifications.clear();
    m_delivering = false;
}

void Scope::settle() {
    if (m_disposed)
        return;
    ++m_busy;
    try {
        runPass();
    } catch (...) {
        m_passing = false;
        report(nullptr, std::current_exception());
    }
    --m_busy;
    deliverNotifications();
    if (!QCoreApplication::instance() && !m_releaseCandidates.empty())
        releaseUnobserved();
}

bool Scope::isObserved(const Entry& entry) const {
    return !entry.dependents.empty() || entry.keepAlive > 0 || entry.hasListeners();
}

void Scope::scheduleRelease(const EntryPtr& entry) {
    if (m_disposed || entry->removed || !entry->core->autoDispose || entry->releaseQueued)
        return;
    entry->releaseQueued = true;
    m_releaseCandidates.push_back(entry);
    auto* app = QCoreApplication::instance();
    if (m_releasePosted || !app)
        return;
    m_releasePosted = true;
    // Later, so a value read once and then watched or listened to in the same turn is kept.
    std::weak_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(
        app,
        [this, alive]() {
            if (alive.lock())
                releaseUnobserved();
        },
        Qt::QueuedConnection);
}

void Scope::releaseUnobserved() {
    if (m_disposed)
        return;
    Batch batch(*this);
    m_releasePosted = true; // releases that these cause are handled by this loop
    while (!m_releaseCandidates.empty()) {
        auto candidates = std::move(m_releaseCandidates);
        m_releaseCandidates.clear();
        for (auto& entry : candidates) {
            entry->releaseQueued = false;
            if (!entry->removed && !entry->building && !isObserved(*entry))
                removeEntry(entry);
        }
    }
    m_releasePosted = false;
}

void Scope::invalidateKey(const ProviderCore* core, const FamilyArg* arg) {
    if (auto entry = findEntry(core, arg))
        invalidateEntries({entry});
}

void Scope::invalidateMatching(const void* tag, const std::function<bool(const FamilyArg*)>& matches) {
    std::vector<EntryPtr> found;
    for (auto& [key, entry] : m_entries) {
        if (key.tag == tag && matches(key.arg))
            found.push_back(entry);
    }
    std::sort(found.begin(), found.end(),
              [](const EntryPtr& a, const EntryPtr& b) { return a->sequence < b->sequence; });
    invalidateEntries(found);
}

void Scope::invalidateEntries(const std::vector<EntryPtr>& entries) {
    if (m_disposed)
        return;
    Batch batch(*this);
    for (const auto& entry : entries) {
        if (entry->removed || entry->building)
            continue;
        if (entry->dependents.empty() && !entry->hasListeners()) {
            removeEntry(entry); // nobody needs it now: made again on next read
        } else {
            markStale(entry);
        }
    }
}

Subscription Scope::addListener(const ProviderCore* core, const FamilyArg* arg, scope_detail::ErasedListener listener,
                                bool immediately) {
    Batch batch(*this);
    ErasedValue current;
    try {
        current = valueOf(core, arg, nullptr);
    } catch (...) {
        if (!hasEntry(core, arg))
            throw; // a first build that failed: the caller gets its error
    }
    EntryPtr entry = findEntry(core, arg);
    auto record = std::make_shared<ListenerRecord>(std::move(listener));
    entry->listeners.push_back(record);
    if (immediately && current) {
        try {
            record->call(nullptr, current);
        } catch (...) {
            report(entry.get(), std::current_exception());
        }
    }
    std::weak_ptr<Entry> weak = entry;
    std::weak_ptr<bool> alive = m_alive;
    return Subscription([this, weak, record, alive]() {
        record->active = false;
        auto e = weak.lock();
        if (!e)
            return;
        auto& list = e->listeners;
        list.erase(std::remove(list.begin(), list.end(), record), list.end());
        if (alive.lock() && !e->removed)
            scheduleRelease(e);
    });
}

void KeepAliveLink::close() {
    if (!m_state || !m_state->open)
        return;
    m_state->open = false;
    auto entry = m_state->entry.lock();
    if (!entry || entry->removed || !entry->scope || entry->generation != m_state->generation)
        return;
    if (--entry->keepAlive == 0)
        entry->scope->scheduleRelease(entry);
}

bool KeepAliveLink::isOpen() const {
    if (!m_state || !m_state->open)
        return false;
    auto entry = m_state->entry.lock();
    return entry && !entry->removed && entry->generation == m_state->generation;
}

bool Ref::isAlive() const {
    auto entry = m_entry.lock();
    return entry && !entry->removed && entry->scope && entry->generation == m_generation && !m_scopeAlive.expired();
}

Scope& Ref::scope() const {
    if (m_scopeAlive.expired())
        throw StateError(QStringLiteral("Ref used after its scope was disposed"));
    return *m_scopePtr;
}

ErasedValue Ref::watchValue(const ProviderCore* core, const FamilyArg* arg) {
    auto entry = m_entry.lock();
    if (!entry || !entry->building || entry->generation != m_generation) {
        const QString owner = entry ? QString::fromUtf8(entry->name()) : QStringLiteral("A provider");
        throw StateError(QStringLiteral("%1 watched %2 outside its build: a provider may watch only while it builds "
                                        "(a coroutine factory before its first wait); use read instead")
                             .arg(owner, QString::fromUtf8(core->name)));
    }
    return scope().valueOf(core, arg, entry.get());
}

void Ref::keep(Subscription subscription) {
    auto held = std::make_shared<Subscription>(std::move(subscription));
    onDispose([held]() { held->close(); });
}

void Ref::onDispose(std::function<void()> callback) {
    if (!isAlive()) {
        callback();
        return;
    }
    m_entry.lock()->disposers.push_back(std::move(callback));
}

KeepAliveLink Ref::keepAlive() {
    auto state = std::make_shared<KeepAliveLink::State>();
    state->entry = m_entry;
    state->generation = m_generation;
    if (isAlive()) {
        state->open = true;
        ++m_entry.lock()->keepAlive;
    }
    return KeepAliveLink(std::move(state));
}

const void* Ref::previousValuePtr() const {
    auto entry = m_entry.lock();
    if (!entry || !entry->building || entry->generation != m_generation)
        return nullptr;
    return entry->value.get();
}

void Ref::replaceSelf(ErasedValue value, bool force) {
    if (!isAlive())
        return;
    auto entry = m_entry.lock();
    if (entry->building)
        throw StateError(QStringLiteral("A provider cannot replace its value while it builds"));
    m_scopePtr->replaceValue(entry, std::move(value), force);
}

void Ref::notifyChanged() {
    if (!isAlive())
        return;
    auto entry = m_entry.lock();
    if (entry->building)
        return;
    m_scopePtr->replaceValue(entry, entry->value, true);
}

void Ref::invalidateSelf() {
    if (!isAlive())
        return;
    m_scopePtr->invalidateEntries({m_entry.lock()});
}

} // namespace mz
