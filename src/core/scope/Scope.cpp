#include "Scope.h"

#include "core/result/Exceptions.h"

#include <algorithm>
#include <map>

namespace mz {

namespace scope_detail {

struct Entry {
    Recipe recipe;
    Scope* scope = nullptr;
    ErasedFactory factory; // the override's, or the recipe's own
    ErasedValue value;
    quint64 generation = 0;
    quint64 sequence = 0;
    bool building = false;
    bool disposed = false;
    std::vector<std::function<void()>> disposers;
    std::vector<std::weak_ptr<Entry>> dependencies;
    std::vector<std::weak_ptr<Entry>> dependents;
    quint64 nextListenerId = 1;
    std::map<quint64, std::function<void(const ErasedValue&, const ErasedValue&)>> listeners;
};

} // namespace scope_detail

using scope_detail::Entry;
using scope_detail::ErasedValue;

namespace {
void removeFrom(std::vector<std::weak_ptr<Entry>>& list, const Entry* target) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [target](const std::weak_ptr<Entry>& w) {
                                  auto e = w.lock();
                                  return !e || e.get() == target;
                              }),
               list.end());
}
} // namespace

Scope::Scope(std::vector<Override> overrides) {
    for (auto& o : overrides) m_overrides[o.tag] = std::move(o);
}

Scope::~Scope() { dispose(); }

void Scope::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    std::vector<EntryPtr> entries;
    entries.reserve(m_entries.size());
    for (auto& [key, entry] : m_entries) entries.push_back(entry);
    std::sort(entries.begin(), entries.end(), [](const EntryPtr& a, const EntryPtr& b) { return a->sequence > b->sequence; });
    for (auto& entry : entries) {
        disposeValue(entry);
        entry->disposed = true;
        entry->listeners.clear();
        entry->scope = nullptr;
    }
    m_entries.clear();
}

bool Scope::hasEntry(const scope_detail::EntryKey& key) const { return m_entries.count(key) != 0; }

Scope::EntryPtr Scope::ensureEntry(const scope_detail::Recipe& recipe) {
    if (m_disposed) throw StateError(QStringLiteral("Scope used after disposal: ") + QString::fromUtf8(recipe.name));
    if (auto it = m_entries.find(recipe.key); it != m_entries.end()) return it->second;
    auto entry = std::make_shared<Entry>();
    entry->recipe = recipe;
    entry->scope = this;
    if (auto o = m_overrides.find(recipe.key.tag); o != m_overrides.end()) {
        auto overrideFactory = o->second.factory;
        auto arg = recipe.key.arg;
        entry->factory = [overrideFactory, arg](Ref& ref) { return overrideFactory(ref, arg.get()); };
    } else {
        entry->factory = recipe.factory;
    }
    m_entries.emplace(recipe.key, entry);
    try {
        build(entry);
    } catch (...) {
        m_entries.erase(recipe.key);
        throw;
    }
    // Ordered by completion, so a value is disposed before the values it was made from.
    entry->sequence = ++m_sequence;
    return entry;
}

ErasedValue Scope::valueOf(const scope_detail::Recipe& recipe, Entry* dependent) {
    auto entry = ensureEntry(recipe);
    if (entry->building) {
        throw StateError(QStringLiteral("Provider depends on itself: ") + QString::fromUtf8(recipe.name));
    }
    if (dependent) {
        auto self = m_entries.find(dependent->recipe.key);
        if (self != m_entries.end()) {
            removeFrom(entry->dependents, dependent);
            entry->dependents.push_back(self->second);
            dependent->dependencies.push_back(entry);
        }
    }
    return entry->value;
}

void Scope::build(const EntryPtr& entry) {
    entry->generation++;
    entry->building = true;
    Ref ref(this, entry, entry->generation);
    try {
        entry->value = entry->factory(ref);
    } catch (...) {
        entry->building = false;
        throw;
    }
    entry->building = false;
}

void Scope::disposeValue(const EntryPtr& entry) {
    auto disposers = std::move(entry->disposers);
    entry->disposers.clear();
    for (auto it = disposers.rbegin(); it != disposers.rend(); ++it) (*it)();
    for (auto& w : entry->dependencies) {
        if (auto dep = w.lock()) removeFrom(dep->dependents, entry.get());
    }
    entry->dependencies.clear();
    entry->generation++; // Refs of the old value stop working
}

void Scope::changed(const EntryPtr& entry, const ErasedValue& previous) {
    auto listeners = entry->listeners;
    for (auto& [id, listener] : listeners) {
        if (entry->listeners.count(id) && previous && entry->value) listener(previous, entry->value);
    }
    std::vector<EntryPtr> dependents;
    for (auto& w : entry->dependents) {
        if (auto d = w.lock()) dependents.push_back(d);
    }
    std::sort(dependents.begin(), dependents.end(),
              [](const EntryPtr& a, const EntryPtr& b) { return a->sequence < b->sequence; });
    for (auto& dependent : dependents) {
        if (dependent->disposed || dependent->scope != this) continue;
        auto before = dependent->value;
        disposeValue(dependent);
        build(dependent);
        if (!dependent->recipe.equals(before, dependent->value)) changed(dependent, before);
    }
}

void Scope::replaceValue(const EntryPtr& entry, ErasedValue next, bool force) {
    auto previous = entry->value;
    entry->value = std::move(next);
    if (force || !entry->recipe.equals(previous, entry->value)) changed(entry, previous);
}

void Scope::invalidateKey(const scope_detail::EntryKey& key) {
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return;
    invalidateEntry(it->second);
}

void Scope::invalidateTag(const void* tag) {
    std::vector<EntryPtr> matches;
    for (auto& [key, entry] : m_entries) {
        if (key.tag == tag) matches.push_back(entry);
    }
    for (auto& entry : matches) invalidateEntry(entry);
}

void Scope::invalidateEntry(const EntryPtr& entry) {
    if (m_disposed || entry->disposed) return;
    const bool observed = !entry->listeners.empty() ||
                          std::any_of(entry->dependents.begin(), entry->dependents.end(),
                                      [](const std::weak_ptr<Entry>& w) { return !w.expired(); });
    auto previous = entry->value;
    auto dependents = entry->dependents; // building again re-registers them
    disposeValue(entry);
    if (!observed) {
        entry->disposed = true;
        entry->scope = nullptr;
        m_entries.erase(entry->recipe.key);
        return;
    }
    build(entry);
    entry->dependents = std::move(dependents);
    if (!entry->recipe.equals(previous, entry->value)) changed(entry, previous);
}

Subscription Scope::addListener(const scope_detail::Recipe& recipe,
                                std::function<void(const ErasedValue&, const ErasedValue&)> listener) {
    auto entry = ensureEntry(recipe);
    const quint64 id = entry->nextListenerId++;
    entry->listeners.emplace(id, std::move(listener));
    std::weak_ptr<Entry> weak = entry;
    return Subscription([weak, id]() {
        if (auto e = weak.lock()) e->listeners.erase(id);
    });
}

Scope* Ref::m_scope() const {
    if (!m_entry->scope) throw StateError(QStringLiteral("Ref used after its scope was disposed"));
    return m_scopePtr;
}

bool Ref::isBuilding() const { return m_entry->building && m_entry->generation == m_generation; }

bool Ref::isAlive() const {
    return m_entry->scope && !m_entry->disposed && m_entry->generation == m_generation;
}

void Ref::onDispose(std::function<void()> callback) {
    if (!isAlive()) {
        callback();
        return;
    }
    m_entry->disposers.push_back(std::move(callback));
}

void Ref::replaceSelf(ErasedValue value, bool force) {
    if (!isAlive()) return;
    if (m_entry->building) throw StateError(QStringLiteral("A provider cannot replace its value while it builds"));
    m_scopePtr->replaceValue(m_entry, std::move(value), force);
}

void Ref::notifyChanged() {
    if (!isAlive() || m_entry->building) return;
    m_scopePtr->replaceValue(m_entry, m_entry->value, true);
}

void Ref::invalidateSelf() {
    if (!isAlive()) return;
    m_scopePtr->invalidateEntry(m_entry);
}

} // namespace mz
