#pragma once

#include "core/async/SharedFuture.h"

#include <QString>

#include <concepts>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace mz {

class Scope;
class Ref;

namespace scope_detail {

struct FamilyArg {
    virtual ~FamilyArg() = default;
    virtual bool equals(const FamilyArg& other) const = 0;
    virtual size_t hash() const = 0;
};

template <class K> struct TypedFamilyArg final : FamilyArg {
    explicit TypedFamilyArg(K k) : key(std::move(k)) {}
    K key;
    bool equals(const FamilyArg& other) const override {
        auto* o = dynamic_cast<const TypedFamilyArg*>(&other);
        return o && o->key == key;
    }
    size_t hash() const override {
        if constexpr (requires { std::hash<K>{}(key); }) {
            return std::hash<K>{}(key);
        } else {
            return qHash(key);
        }
    }
};

// Identity of one provider value in a scope: the provider (or family) and, for a family, its key.
struct EntryKey {
    const void* tag = nullptr;
    std::shared_ptr<const FamilyArg> arg;
    bool operator==(const EntryKey& other) const {
        if (tag != other.tag) return false;
        if (!arg || !other.arg) return !arg && !other.arg;
        return arg->equals(*other.arg);
    }
};

struct EntryKeyHash {
    size_t operator()(const EntryKey& key) const {
        const size_t base = std::hash<const void*>{}(key.tag);
        return key.arg ? base ^ (key.arg->hash() * 1099511628211ull) : base;
    }
};

using ErasedValue = std::shared_ptr<void>;
using ErasedFactory = std::function<ErasedValue(Ref&)>;
using ErasedEquals = std::function<bool(const ErasedValue&, const ErasedValue&)>;

template <class T> ErasedEquals equalsFor() {
    return [](const ErasedValue& a, const ErasedValue& b) {
        if (!a || !b) return false;
        if constexpr (std::equality_comparable<T>) {
            return *static_cast<const T*>(a.get()) == *static_cast<const T*>(b.get());
        } else {
            return a == b;
        }
    };
}

template <class T> ErasedFactory eraseFactory(std::function<T(Ref&)> factory) {
    return [factory = std::move(factory)](Ref& ref) -> ErasedValue { return std::make_shared<T>(factory(ref)); };
}

struct Entry;

// How one provider's value is made, as the scope sees it.
struct Recipe {
    EntryKey key;
    const char* name = "";
    ErasedFactory factory;
    ErasedEquals equals;
};

} // namespace scope_detail

// A replacement for a provider's factory, given to a scope at construction.
struct Override {
    const void* tag = nullptr;
    // For a plain provider the argument is null; a family override receives the member's key.
    std::function<scope_detail::ErasedValue(Ref&, const scope_detail::FamilyArg*)> factory;
};

// A provider: a named recipe for one value per scope, created on first read and kept until invalidated or until
// the scope goes away. T is held by value: a small record, or a shared_ptr to a long-lived object. Copies of a
// provider are the same provider.
template <class T> class Provider {
public:
    using Factory = std::function<T(Ref&)>;

    Provider(const char* name, Factory factory)
        : m_name(name), m_factory(std::make_shared<const Factory>(std::move(factory))), m_tag(m_factory.get()) {}

    const char* name() const { return m_name; }

    // Replaces the value for a whole scope.
    Override overrideWithValue(T value) const {
        return {m_tag, [value = std::move(value)](Ref&, const scope_detail::FamilyArg*) -> scope_detail::ErasedValue {
                    return std::make_shared<T>(value);
                }};
    }
    // Replaces the factory for a whole scope.
    Override overrideWith(Factory factory) const {
        return {m_tag, [factory = std::move(factory)](Ref& ref, const scope_detail::FamilyArg*)
                           -> scope_detail::ErasedValue { return std::make_shared<T>(factory(ref)); }};
    }

    scope_detail::Recipe recipe() const {
        return {{m_tag, m_arg}, m_name, scope_detail::eraseFactory<T>(*m_factory), scope_detail::equalsFor<T>()};
    }

private:
    template <class, class> friend class ProviderFamily;
    Provider(const char* name, std::shared_ptr<const Factory> factory, const void* tag,
             std::shared_ptr<const scope_detail::FamilyArg> arg)
        : m_name(name), m_factory(std::move(factory)), m_tag(tag), m_arg(std::move(arg)) {}

    const char* m_name;
    std::shared_ptr<const Factory> m_factory;
    const void* m_tag;
    std::shared_ptr<const scope_detail::FamilyArg> m_arg;
};

// A family of providers keyed by value: family(key) is the provider of that key's value.
template <class T, class K> class ProviderFamily {
public:
    using Factory = std::function<T(Ref&, const K&)>;

    ProviderFamily(const char* name, Factory factory)
        : m_name(name), m_factory(std::make_shared<const Factory>(std::move(factory))) {}

    Provider<T> operator()(const K& key) const {
        auto factory = m_factory;
        auto member = std::make_shared<const typename Provider<T>::Factory>(
            [factory, key](Ref& ref) { return (*factory)(ref, key); });
        return Provider<T>(m_name, std::move(member), m_factory.get(),
                           std::make_shared<const scope_detail::TypedFamilyArg<K>>(key));
    }

    const void* tag() const { return m_factory.get(); }
    const char* name() const { return m_name; }

    Override overrideWith(Factory factory) const {
        return {m_factory.get(),
                [factory = std::move(factory)](Ref& ref,
                                               const scope_detail::FamilyArg* arg) -> scope_detail::ErasedValue {
                    const auto& key = static_cast<const scope_detail::TypedFamilyArg<K>*>(arg)->key;
                    return std::make_shared<T>(factory(ref, key));
                }};
    }

private:
    const char* m_name;
    std::shared_ptr<const Factory> m_factory;
};

// Ends a listener registration when destroyed.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            close();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    ~Subscription() { close(); }
    void close() {
        if (auto cancel = std::exchange(m_cancel, {})) cancel();
    }

private:
    std::function<void()> m_cancel;
};

// The dependency container: owns provider values for its lifetime, applies overrides, rebuilds watchers when a
// watched value changes and disposes everything in reverse order of creation. UI thread only.
class Scope {
public:
    explicit Scope(std::vector<Override> overrides = {});
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope();

    template <class T> T read(const Provider<T>& provider) {
        return *static_cast<const T*>(valueOf(provider.recipe()).get());
    }

    // Calls `listener(previous, next)` whenever the value changes; not for the first read. Creates the value.
    template <class T>
    Subscription listen(const Provider<T>& provider, std::function<void(const T& previous, const T& next)> listener) {
        return addListener(provider.recipe(),
                           [listener = std::move(listener)](const scope_detail::ErasedValue& previous,
                                                            const scope_detail::ErasedValue& next) {
                               listener(*static_cast<const T*>(previous.get()), *static_cast<const T*>(next.get()));
                           });
    }

    // Disposes the value; it is made again at once when something watches or listens to it, else on next read.
    template <class T> void invalidate(const Provider<T>& provider) { invalidateKey({provider.recipe().key}); }
    template <class T, class K> void invalidate(const ProviderFamily<T, K>& family) { invalidateTag(family.tag()); }

    template <class T> bool exists(const Provider<T>& provider) const { return hasEntry(provider.recipe().key); }

    // Disposes every value; the scope is unusable afterwards.
    void dispose();
    bool isDisposed() const { return m_disposed; }

private:
    friend class Ref;
    using EntryPtr = std::shared_ptr<scope_detail::Entry>;

    scope_detail::ErasedValue valueOf(const scope_detail::Recipe& recipe, scope_detail::Entry* dependent = nullptr);
    EntryPtr ensureEntry(const scope_detail::Recipe& recipe);
    void build(const EntryPtr& entry);
    void disposeValue(const EntryPtr& entry);
    void changed(const EntryPtr& entry, const scope_detail::ErasedValue& previous);
    void replaceValue(const EntryPtr& entry, scope_detail::ErasedValue next, bool force);
    void invalidateKey(const scope_detail::EntryKey& key);
    void invalidateTag(const void* tag);
    void invalidateEntry(const EntryPtr& entry);
    bool hasEntry(const scope_detail::EntryKey& key) const;
    Subscription addListener(const scope_detail::Recipe& recipe,
                             std::function<void(const scope_detail::ErasedValue&, const scope_detail::ErasedValue&)>);

    std::unordered_map<const void*, Override> m_overrides;
    std::unordered_map<scope_detail::EntryKey, EntryPtr, scope_detail::EntryKeyHash> m_entries;
    quint64 m_sequence = 0;
    bool m_disposed = false;
};

// What a provider's factory receives: reads and watches other providers and registers disposal. A Ref may be
// copied into callbacks; once its value is disposed or rebuilt, it does nothing.
class Ref {
public:
    // Reads another provider and rebuilds this value whenever that one changes.
    template <class T> T watch(const Provider<T>& provider) {
        auto value = m_scope()->valueOf(provider.recipe(), isBuilding() ? m_entry.get() : nullptr);
        return *static_cast<const T*>(value.get());
    }
    // Reads without depending.
    template <class T> T read(const Provider<T>& provider) {
        return *static_cast<const T*>(m_scope()->valueOf(provider.recipe()).get());
    }
    // Listens to another provider for as long as this value lives.
    template <class T>
    void listen(const Provider<T>& provider, std::function<void(const T& previous, const T& next)> listener) {
        auto subscription = std::make_shared<Subscription>(m_scope()->listen(provider, std::move(listener)));
        onDispose([subscription]() { subscription->close(); });
    }
    template <class T> void invalidate(const Provider<T>& provider) { m_scope()->invalidate(provider); }
    template <class T, class K> void invalidate(const ProviderFamily<T, K>& family) { m_scope()->invalidate(family); }

    // Runs when this value is disposed (invalidation, rebuild, scope disposal), in reverse order of registration.
    void onDispose(std::function<void()> callback);

    // Replaces this provider's value from inside (state that changes over time); watchers and listeners follow.
    template <class T> void setSelf(T value) { replaceSelf(std::make_shared<T>(std::move(value)), false); }
    // Tells watchers and listeners that the value changed in place (an object's state moved on).
    void notifyChanged();
    // Disposes and rebuilds this value.
    void invalidateSelf();

    // False once the value this Ref built was disposed or replaced by a rebuild.
    bool isAlive() const;
    Scope& scope() { return *m_scope(); }

private:
    friend class Scope;
    Ref(Scope* scope, std::shared_ptr<scope_detail::Entry> entry, quint64 generation)
        : m_scopePtr(scope), m_entry(std::move(entry)), m_generation(generation) {}
    Scope* m_scope() const;
    bool isBuilding() const;
    void replaceSelf(scope_detail::ErasedValue value, bool force);

    Scope* m_scopePtr;
    std::shared_ptr<scope_detail::Entry> m_entry;
    quint64 m_generation;
};

// The state of a provider whose value comes from a coroutine.
template <class T> struct AsyncValue {
    enum class Kind { loading, data, error };
    Kind kind = Kind::loading;
    std::optional<T> value;
    std::exception_ptr error;
    // Completes with the value (or its error); awaitable by any number of callers.
    SharedFuture<T> future;

    bool isLoading() const { return kind == Kind::loading; }
    bool hasData() const { return kind == Kind::data; }
    bool hasError() const { return kind == Kind::error; }

    bool operator==(const AsyncValue& other) const {
        if (kind != other.kind || error != other.error || !(future == other.future)) return false;
        if constexpr (std::equality_comparable<T>) return value == other.value;
        return true;
    }
};

namespace scope_detail {
template <class T> QCoro::Task<> settleAsync(Ref ref, SharedFuture<T> future) {
    AsyncValue<T> next;
    next.future = future;
    try {
        next.value.emplace(co_await future);
        next.kind = AsyncValue<T>::Kind::data;
    } catch (...) {
        next.error = std::current_exception();
        next.kind = AsyncValue<T>::Kind::error;
    }
    if (ref.isAlive()) ref.setSelf(std::move(next));
}
} // namespace scope_detail

// A provider whose factory is a coroutine: its value moves from loading to data or error, and its future can be
// awaited. Watch other providers only before the coroutine's first wait.
template <class T> Provider<AsyncValue<T>> makeAsyncProvider(const char* name, std::function<QCoro::Task<T>(Ref&)> factory) {
    return Provider<AsyncValue<T>>(name, [factory = std::move(factory)](Ref& ref) {
        AsyncValue<T> initial;
        initial.future = SharedFuture<T>::fromTask(factory(ref));
        if (initial.future.hasError()) {
            initial.kind = AsyncValue<T>::Kind::error;
            initial.error = initial.future.error();
        } else if (initial.future.isDone()) {
            initial.kind = AsyncValue<T>::Kind::data;
            initial.value = initial.future.peek();
        } else {
            scope_detail::settleAsync<T>(ref, initial.future);
        }
        return initial;
    });
}

// An async value already settled with `value` (for overrides in tests).
template <class T> AsyncValue<T> asyncData(T value) {
    SharedPromise<T> promise;
    promise.complete(value);
    AsyncValue<T> out;
    out.kind = AsyncValue<T>::Kind::data;
    out.value = std::move(value);
    out.future = promise.future();
    return out;
}

} // namespace mz
