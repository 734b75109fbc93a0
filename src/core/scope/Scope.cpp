/*
 * Builds, rebuilds and tears down a graph of provider values, one Entry per provider and key.
 * Reads come in through valueOf, which finds or creates the entry, brings it up to date through
 * refresh and rebuild, and links it to the entry that reads it. A build runs the factory with a
 * Ref tied to the entry's current generation; disposeValue raises that number and cuts the links,
 * so a rebuild records its dependencies afresh. Disposing the scope takes readers down before what
 * they read.
 */
#include "Scope.h"
#include "ScopeEntry.h"

#include "core/async/Detached.h"
#include "core/result/Exceptions.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <queue>

namespace mz {

namespace {
// Dependents are raw pointers, while dependencies share ownership, so a link must be cut here
// before the dependent goes away.
void removeDependent(Entry& dependency, const Entry* dependent) {
    auto& list = dependency.dependents;
    list.erase(std::remove(list.begin(), list.end(), dependent), list.end());
}
} // namespace

Scope::Scope(std::vector<Override> overrides) {
    // When two overrides carry the same tag, the later one wins.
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
    // An error thrown by the reporter itself is swallowed, so reporting cannot cut short the
    // disposal or rebuild it is called from.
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
    // Set before any disposer runs, so a disposer that reads the scope gets a StateError instead
    // of creating a new entry. Refs hold m_alive only weakly and see it expire.
    m_disposed = true;
    m_alive.reset();
    m_pending.clear();
    m_notifications.clear();
    m_releaseCandidates.clear();

    // Dependents before what they read; among values free to go, the newest first.
    std::unordered_map<Entry*, size_t> waiting;
    // A priority queue gives its largest element first, so this "less than" puts the highest
    // sequence on top.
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
    // Each entry waits for as many readers as it has dependents. If A reads B, B starts at 1, and
    // taking A brings it to 0 and makes it ready.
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
    // A pointer, not a copy: it stays valid because the entry holds its core, and the overrides
    // are filled only in the constructor.
    entry->factory = o != m_overrides.end() ? &o->second.factory : &core->factory;
    // Inserted before the build, so a factory that reads its own provider finds an entry marked as
    // building and gets an error instead of recursing. The key views the entry's own clone, since
    // the caller's argument may not outlive the call.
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
    // A read with a dependent cannot return here, because its link has still to be recorded below.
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
        // During a pass, a fresh entry that holds an error is not built again; the stored error is
        // thrown below.
        if (entry->freshness != Freshness::fresh) {
            refresh(entry);
        } else if (entry->error && !m_passing) {
            rebuild(entry); // a failed value is tried again when it is read
        }
    }
    // Linked before the error is rethrown, so a reader of a failed value still depends on it and
    // can be rebuilt when it recovers. A second read of the same entry adds no second link.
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
    // Refs from earlier builds carry an older number and no longer match.
    ++entry->generation;
    entry->building = true;
    // Fresh before the factory runs: a change to something it already watched while it builds (a nested build, an
    // immediate listener) marks it stale again, and the pass then builds it once more from the new input.
    entry->freshness = Freshness::fresh;
    Ref ref(this, m_alive, entry, entry->generation);
    bool ok = true;
    try {
        // The old value stays in the entry until the factory returns, which is what lets a build
        // see its previous value. If the factory throws, the old value stays beside the error.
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
    // In this state something further up may have changed. Each dependency is refreshed first, and
    // one that really changed marks this entry stale. If they all turn out equal, the entry
    // becomes fresh again without running its factory.
    if (entry->freshness == Freshness::check) {
        // A copy, because refreshing a dependency can lead to a rebuild of this entry, which
        // replaces the list.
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
        // Already rebuilt while its dependencies were refreshed.
        if (entry->freshness == Freshness::fresh)
            return;
    }
    rebuild(entry);
}

void Scope::rebuild(const EntryPtr& entry) {
    ErasedValue previous = entry->value;
    // Read before the build clears the error. Recovery counts as a change even when the new value
    // equals the old one, since readers last saw the error.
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

// Ends the current build's effects but leaves the value and error in place, for the rebuild to
// compare and for the caller to clear.
void Scope::disposeValue(const EntryPtr& entry) {
    ++entry->generation; // Refs of the old value stop working, its keep-alive links with them
    entry->keepAlive = 0;
    // Moved out first, so the loop does not walk a list that a callback might change.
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
        // This entry may have been its last observer.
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
    // Released last, so the disposers above ran while the value still existed.
    entry->value.reset();
    entry->error = nullptr;
}

} // namespace mz
