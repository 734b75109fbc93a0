#pragma once

#include "core/async/Detached.h"
#include "core/async/SharedFuture.h"

#include <QObject>
#include <QString>

#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace mz {

class Scope;
class Ref;

// Marks a provider or family whose values are released once nothing watches, listens to or keeps them alive.
struct AutoDispose {};
inline constexpr AutoDispose autoDispose{};

// Asks a listener for a first call with the current value (previous absent) before any change.
struct FireImmediately {};
inline constexpr FireImmediately fireImmediately{};

namespace scope_detail {

struct FamilyArg {
    virtual ~FamilyArg() = default;
    virtual bool equals(const FamilyArg& other) const = 0;
    virtual size_t hash() const = 0;
    virtual std::unique_ptr<FamilyArg> clone() const = 0;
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
    std::unique_ptr<FamilyArg> clone() const override { return std::make_unique<TypedFamilyArg>(key); }
};

using ErasedValue = std::shared_ptr<void>;
using ErasedFactory = std::function<ErasedValue(Ref&, const FamilyArg*)>;

// Deletes `object` with `deleter` once no signal of the program can still be on the stack: from the event loop,
// or when the application shuts down (at once when there is no application).
void deleteLater(void* object, void (*deleter)(void*));

template <class T> struct HoldsQObject : std::false_type {};
template <class X> struct HoldsQObject<std::shared_ptr<X>> : std::bool_constant<std::derived_from<X, QObject>> {};

// A value as the scope keeps it. A value that owns a QObject is destroyed later, never inside the signal that
// made the scope drop it.
template <class T> ErasedValue eraseValue(T value) {
    if constexpr (HoldsQObject<T>::value) {
        return ErasedValue(new T(std::move(value)),
                           [](void* p) { deleteLater(p, [](void* q) { delete static_cast<T*>(q); }); });
    } else {
        return std::make_shared<T>(std::move(value));
    }
}

template <class T> bool valuesEqual(const void* a, const void* b) {
    if (!a || !b)
        return false;
    if constexpr (std::equality_comparable<T>) {
        return *static_cast<const T*>(a) == *static_cast<const T*>(b);
    } else {
        return a == b;
    }
}

// What a provider or family is, shared by all copies; its address identifies it in every scope.
struct ProviderCore : std::enable_shared_from_this<ProviderCore> {
    const char* name = "";
    ErasedFactory factory;
    bool (*equals)(const void*, const void*) = nullptr;
    bool autoDispose = false;
};

template <class T> std::shared_ptr<const ProviderCore> makeCore(const char* name, ErasedFactory factory, bool dispose) {
    auto core = std::make_shared<ProviderCore>();
    core->name = name;
    core->factory = std::move(factory);
    core->equals = &valuesEqual<T>;
    core->autoDispose = dispose;
    return core;
}

using ErasedListener = std::function<void(const ErasedValue* previous, const ErasedValue& next)>;

} // namespace scope_detail

// A replacement for a provider's factory, given to a scope at construction.
struct Override {
    const void* tag = nullptr;
    // For a plain provider the argument is null; a family override receives the member's key.
    std::function<scope_detail::ErasedValue(Ref&, const scope_detail::FamilyArg*)> factory;
};

template <class T, class K> class ProviderFamily;
template <class T, class K> class FamilyMember;

// A provider: a named recipe for one value per scope, created on first read and kept until invalidated or until
// the scope goes away (or, with autoDispose, until nothing observes it). T is held by value: a small record, or a
// shared_ptr to a long-lived object. Copies of a provider are the same provider.
template <class T> class Provider {
public:
    using Value = T;
    using Factory = std::function<T(Ref&)>;

    Provider(const char* name, Factory factory) : Provider(name, std::move(factory), false) {}
    Provider(const char* name, Factory factory, AutoDispose) : Provider(name, std::move(factory), true) {}

    const char* name() const { return m_core->name; }

    // Replaces the value for a whole scope.
    Override overrideWithValue(T value) const {
        return {m_core.get(), [value = std::move(value)](Ref&, const scope_detail::FamilyArg*) {
                    return scope_detail::eraseValue<T>(value);
                }};
    }
    // Replaces the factory for a whole scope.
    Override overrideWith(Factory factory) const {
        return {m_core.get(), [factory = std::move(factory)](Ref& ref, const scope_detail::FamilyArg*) {
                    return scope_detail::eraseValue<T>(factory(ref));
                }};
    }

    const scope_detail::ProviderCore* core() const { return m_core.get(); }
    const scope_detail::FamilyArg* arg() const { return m_arg.get(); }

private:
    template <class, class> friend class FamilyMember;
    Provider(const char* name, Factory factory, bool dispose)
        : m_core(scope_detail::makeCore<T>(
              name,
              [factory = std::move(factory)](Ref& ref, const scope_detail::FamilyArg*) {
                  return scope_detail::eraseValue<T>(factory(ref));
              },
              dispose)) {}
    Provider(std::shared_ptr<const scope_detail::ProviderCore> core, std::shared_ptr<const scope_detail::FamilyArg> arg)
        : m_core(std::move(core)), m_arg(std::move(arg)) {}

    std::shared_ptr<const scope_detail::ProviderCore> m_core;
    std::shared_ptr<const scope_detail::FamilyArg> m_arg;
};

// One member of a family: what family(key) gives. It carries its key inline, so reading through it allocates
// nothing; it converts to the member's Provider<T> where one is needed.
template <class T, class K> class FamilyMember {
public:
    using Value = T;
    FamilyMember(std::shared_ptr<const scope_detail::ProviderCore> core, K key)
        : m_core(std::move(core)), m_arg(std::move(key)) {}

    operator Provider<T>() const {
        return Provider<T>(m_core, std::make_shared<scope_detail::TypedFamilyArg<K>>(m_arg));
    }

    const char* name() const { return m_core->name; }
    const K& key() const { return m_arg.key; }
    const scope_detail::ProviderCore* core() const { return m_core.get(); }
    const scope_detail::FamilyArg* arg() const { return &m_arg; }

private:
    std::shared_ptr<const scope_detail::ProviderCore> m_core;
    scope_detail::TypedFamilyArg<K> m_arg;
};

// A family of providers keyed by value: family(key) is the provider of that key's value.
template <class T, class K> class ProviderFamily {
public:
    using Value = T;
    using Factory = std::function<T(Ref&, const K&)>;

    ProviderFamily(const char* name, Factory factory) : ProviderFamily(name, std::move(factory), false) {}
    ProviderFamily(const char* name, Factory factory, AutoDispose) : ProviderFamily(name, std::move(factory), true) {}

    FamilyMember<T, K> operator()(const K& key) const { return FamilyMember<T, K>(m_core, key); }

    const void* tag() const { return m_core.get(); }
    const char* name() const { return m_core->name; }

    Override overrideWith(Factory factory) const {
        return {m_core.get(), [factory = std::move(factory)](Ref& ref, const scope_detail::FamilyArg* arg) {
                    const auto& key = static_cast<const scope_detail::TypedFamilyArg<K>*>(arg)->key;
                    return scope_detail::eraseValue<T>(factory(ref, key));
                }};
    }

private:
    ProviderFamily(const char* name, Factory factory, bool dispose)
        : m_core(scope_detail::makeCore<T>(
              name,
              [factory = std::move(factory)](Ref& ref, const scope_detail::FamilyArg* arg) {
                  const auto& key = static_cast<const scope_detail::TypedFamilyArg<K>*>(arg)->key;
                  return scope_detail::eraseValue<T>(factory(ref, key));
              },
              dispose)) {}

    std::shared_ptr<const scope_detail::ProviderCore> m_core;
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
        if (auto cancel = std::exchange(m_cancel, {}))
            cancel();
    }

private:
    std::function<void()> m_cancel;
};

// Keeps an autoDispose value alive while nothing observes it, until closed. Copies share one link; a rebuild or
// disposal of the value drops its links (closing one then does nothing). Destroying a link does not close it.
class KeepAliveLink {
public:
    KeepAliveLink() = default;
    void close();
    bool isOpen() const;

private:
    friend class Ref;
    struct State;
    explicit KeepAliveLink(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

namespace scope_detail {
struct Entry;
}

// The dependency container: owns provider values for its lifetime, applies overrides, propagates a change to its
// dependents in one pass in dependency order (listeners run after the pass) and disposes dependents before what
// they read. UI thread only.
class Scope {
public:
    using ErrorReporter = std::function<void(const char* providerName, std::exception_ptr error)>;

    explicit Scope(std::vector<Override> overrides = {});
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope();

    // The value, made on first read. A provider whose last build failed is built again; if that fails too, the
    // read throws its error.
    template <class T> T read(const Provider<T>& provider) { return readAs<T>(provider.core(), provider.arg()); }
    template <class T, class K> T read(const FamilyMember<T, K>& member) {
        return readAs<T>(member.core(), member.arg());
    }

    // Calls `listener(previous, next)` whenever the value changes; not for the first read. Creates the value.
    template <class T>
    Subscription listen(const Provider<T>& provider, std::function<void(const T& previous, const T& next)> listener) {
        return addListener(provider.core(), provider.arg(), changeListener<T>(std::move(listener)), false);
    }
    template <class T, class K>
    Subscription listen(const FamilyMember<T, K>& member,
                        std::function<void(const T& previous, const T& next)> listener) {
        return addListener(member.core(), member.arg(), changeListener<T>(std::move(listener)), false);
    }
    // As above, and calls `listener(nullopt, current)` at once.
    template <class T>
    Subscription listen(const Provider<T>& provider,
                        std::function<void(const std::optional<T>& previous, const T& next)> listener,
                        FireImmediately) {
        return addListener(provider.core(), provider.arg(), optionalListener<T>(std::move(listener)), true);
    }
    template <class T, class K>
    Subscription listen(const FamilyMember<T, K>& member,
                        std::function<void(const std::optional<T>& previous, const T& next)> listener,
                        FireImmediately) {
        return addListener(member.core(), member.arg(), optionalListener<T>(std::move(listener)), true);
    }

    // Disposes the value; it is made again at once when something watches or listens to it, else on next read.
    template <class T> void invalidate(const Provider<T>& provider) { invalidateKey(provider.core(), provider.arg()); }
    template <class T, class K> void invalidate(const FamilyMember<T, K>& member) {
        invalidateKey(member.core(), member.arg());
    }
    template <class T, class K> void invalidate(const ProviderFamily<T, K>& family) {
        invalidateMatching(family.tag(), [](const scope_detail::FamilyArg*) { return true; });
    }
    // Invalidates the members of `family` whose key satisfies `predicate`, all in one pass.
    template <class T, class K, class Predicate>
    void invalidateWhere(const ProviderFamily<T, K>& family, Predicate predicate) {
        invalidateMatching(family.tag(), [&predicate](const scope_detail::FamilyArg* arg) {
            return static_cast<bool>(predicate(static_cast<const scope_detail::TypedFamilyArg<K>*>(arg)->key));
        });
    }

    template <class T> bool exists(const Provider<T>& provider) const {
        return hasEntry(provider.core(), provider.arg());
    }
    template <class T, class K> bool exists(const FamilyMember<T, K>& member) const {
        return hasEntry(member.core(), member.arg());
    }
    // The error of the provider's last build when it failed, else null.
    template <class T> std::exception_ptr errorOf(const Provider<T>& provider) const {
        return errorAt(provider.core(), provider.arg());
    }
    template <class T, class K> std::exception_ptr errorOf(const FamilyMember<T, K>& member) const {
        return errorAt(member.core(), member.arg());
    }

    // Receives every failure the scope catches: a rebuild that threw, a throwing listener or dispose callback.
    // The default logs a warning.
    void setErrorReporter(ErrorReporter reporter);

    // Disposes every value, dependents before what they read, and frees them (QObjects too, and those that earlier
    // rebuilds left to be deleted later); the scope is unusable afterwards.
    void dispose();
    bool isDisposed() const { return m_disposed; }

private:
    friend class Ref;
    friend class KeepAliveLink;
    using EntryPtr = std::shared_ptr<scope_detail::Entry>;
    class Batch;

    template <class T> T readAs(const scope_detail::ProviderCore* core, const scope_detail::FamilyArg* arg) {
        const scope_detail::ErasedValue value = valueOf(core, arg, nullptr);
        return *static_cast<const T*>(value.get());
    }
    template <class T>
    static scope_detail::ErasedListener changeListener(std::function<void(const T&, const T&)> listener) {
        return [listener = std::move(listener)](const scope_detail::ErasedValue* previous,
                                                const scope_detail::ErasedValue& next) {
            if (previous && *previous)
                listener(*static_cast<const T*>(previous->get()), *static_cast<const T*>(next.get()));
        };
    }
    template <class T>
    static scope_detail::ErasedListener
    optionalListener(std::function<void(const std::optional<T>&, const T&)> listener) {
        return [listener = std::move(listener)](const scope_detail::ErasedValue* previous,
                                                const scope_detail::ErasedValue& next) {
            std::optional<T> before;
            if (previous && *previous)
                before.emplace(*static_cast<const T*>(previous->get()));
            listener(before, *static_cast<const T*>(next.get()));
        };
    }

    scope_detail::ErasedValue valueOf(const scope_detail::ProviderCore* core, const scope_detail::FamilyArg* arg,
                                      scope_detail::Entry* dependent);
    EntryPtr findEntry(const scope_detail::ProviderCore* core, const scope_detail::FamilyArg* arg) const;
    EntryPtr createEntry(const scope_detail::ProviderCore* core, const scope_detail::FamilyArg* arg);
    bool build(const EntryPtr& entry);
    void refresh(const EntryPtr& entry);
    void rebuild(const EntryPtr& entry);
    void disposeValue(const EntryPtr& entry);
    void removeEntry(const EntryPtr& entry);
    void markChanged(const EntryPtr& entry, scope_detail::ErasedValue previous);
    void markStale(const EntryPtr& entry);
    void replaceValue(const EntryPtr& entry, scope_detail::ErasedValue next, bool force);
    void invalidateKey(const scope_detail::ProviderCore* core, const scope_detail::FamilyArg* arg);
    void invalidateMatching(const void* tag, const std::function<bool(const scope_detail::FamilyArg*)>& matches);
    void invalidateEntries(const std::vector<EntryPtr>& entries);
    bool isObserved(const scope_detail::Entry& entry) const;
    void releaseIfUnobserved(const EntryPtr& entry);
    void scheduleRelease(const EntryPtr& entry);
    void releaseUnobserved();
    void settle();
    void runPass();
    void deliverNotifications();
    void report(const scope_detail::Entry* entry, std::exception_ptr error) const;
    bool hasEntry(const scope_detail::ProviderCore* core, const scope_detail::FamilyArg* arg) const;
    std::exception_ptr errorAt(const scope_detail::ProviderCore* core, const scope_detail::FamilyArg* arg) const;
    Subscription addListener(const scope_detail::ProviderCore* core, const scope_detail::FamilyArg* arg,
                             scope_detail::ErasedListener listener, bool immediately);

    struct Notification;
    struct KeyView {
        const void* tag = nullptr;
        const scope_detail::FamilyArg* arg = nullptr;
        bool operator==(const KeyView& other) const {
            if (tag != other.tag)
                return false;
            if (!arg || !other.arg)
                return !arg && !other.arg;
            return arg->equals(*other.arg);
        }
    };
    struct KeyHash {
        size_t operator()(const KeyView& key) const {
            const size_t base = std::hash<const void*>{}(key.tag);
            return key.arg ? base ^ (key.arg->hash() * 1099511628211ull) : base;
        }
    };

    std::unordered_map<const void*, Override> m_overrides;
    // Keyed by views into each entry's own copy of its key.
    std::unordered_map<KeyView, EntryPtr, KeyHash> m_entries;
    std::vector<EntryPtr> m_pending;
    std::vector<Notification> m_notifications;
    std::vector<EntryPtr> m_releaseCandidates;
    ErrorReporter m_reporter;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    quint64 m_sequence = 0;
    int m_busy = 0;
    bool m_passing = false;
    bool m_delivering = false;
    bool m_releasePosted = false;
    bool m_disposed = false;
};

// What a provider's factory receives: reads and watches other providers and registers disposal. A Ref may be
// copied into callbacks (it does not keep its value or the scope alive); once its value is disposed or rebuilt,
// it does nothing.
class Ref {
public:
    // Reads another provider and rebuilds this value whenever that one changes. Only while this value builds (for
    // a coroutine factory: before its first wait); anywhere else it throws a StateError.
    template <class T> T watch(const Provider<T>& provider) { return watchAs<T>(provider.core(), provider.arg()); }
    template <class T, class K> T watch(const FamilyMember<T, K>& member) {
        return watchAs<T>(member.core(), member.arg());
    }
    // Reads without depending.
    template <class T> T read(const Provider<T>& provider) { return scope().read(provider); }
    template <class T, class K> T read(const FamilyMember<T, K>& member) { return scope().read(member); }
    // Listens to another provider for as long as this value lives.
    template <class T>
    void listen(const Provider<T>& provider, std::function<void(const T& previous, const T& next)> listener) {
        keep(scope().listen(provider, std::move(listener)));
    }
    template <class T, class K>
    void listen(const FamilyMember<T, K>& member, std::function<void(const T& previous, const T& next)> listener) {
        keep(scope().listen(member, std::move(listener)));
    }
    template <class T>
    void listen(const Provider<T>& provider,
                std::function<void(const std::optional<T>& previous, const T& next)> listener, FireImmediately) {
        keep(scope().listen(provider, std::move(listener), fireImmediately));
    }
    template <class T, class K>
    void listen(const FamilyMember<T, K>& member,
                std::function<void(const std::optional<T>& previous, const T& next)> listener, FireImmediately) {
        keep(scope().listen(member, std::move(listener), fireImmediately));
    }
    template <class T> void invalidate(const Provider<T>& provider) { scope().invalidate(provider); }
    template <class T, class K> void invalidate(const FamilyMember<T, K>& member) { scope().invalidate(member); }
    template <class T, class K> void invalidate(const ProviderFamily<T, K>& family) { scope().invalidate(family); }
    template <class T, class K, class Predicate>
    void invalidateWhere(const ProviderFamily<T, K>& family, Predicate predicate) {
        scope().invalidateWhere(family, std::move(predicate));
    }

    // Runs when this value is disposed (invalidation, rebuild, scope disposal), in reverse order of registration.
    void onDispose(std::function<void()> callback);

    // Keeps this value alive while nothing observes it, until the link is closed or the value is rebuilt.
    KeepAliveLink keepAlive();

    // The value this provider held before this build (a rebuild), or null; valid during the build.
    template <class T> const T* previousValue() const { return static_cast<const T*>(previousValuePtr()); }

    // Replaces this provider's value from inside (state that changes over time); watchers and listeners follow.
    template <class T> void setSelf(T value) { replaceSelf(scope_detail::eraseValue<T>(std::move(value)), false); }
    // Tells watchers and listeners that the value changed in place (an object's state moved on).
    void notifyChanged();
    // Disposes and rebuilds this value.
    void invalidateSelf();

    // False once the value this Ref built was disposed or replaced by a rebuild.
    bool isAlive() const;
    Scope& scope() const;

private:
    friend class Scope;
    Ref(Scope* scope, std::weak_ptr<bool> scopeAlive, std::weak_ptr<scope_detail::Entry> entry, quint64 generation)
        : m_scopePtr(scope), m_scopeAlive(std::move(scopeAlive)), m_entry(std::move(entry)), m_generation(generation) {}
    template <class T> T watchAs(const scope_detail::ProviderCore* core, const scope_detail::FamilyArg* arg) {
        const scope_detail::ErasedValue value = watchValue(core, arg);
        return *static_cast<const T*>(value.get());
    }
    scope_detail::ErasedValue watchValue(const scope_detail::ProviderCore* core, const scope_detail::FamilyArg* arg);
    void keep(Subscription subscription);
    const void* previousValuePtr() const;
    void replaceSelf(scope_detail::ErasedValue value, bool force);

    Scope* m_scopePtr;
    std::weak_ptr<bool> m_scopeAlive;
    std::weak_ptr<scope_detail::Entry> m_entry;
    quint64 m_generation;
};

// The state of a provider whose value comes from a coroutine: loading (keeping the previous value while it loads
// again), data, or error (keeping the previous value).
template <class T> struct AsyncValue {
    enum class Kind { loading, data, error };
    Kind kind = Kind::loading;
    // The value of data; the previous value of loading and error, when there was one.
    std::optional<T> value;
    std::exception_ptr error;
    // Completes with the value (or its error); awaitable by any number of callers.
    SharedFuture<T> future;

    bool isLoading() const { return kind == Kind::loading; }
    bool hasData() const { return kind == Kind::data; }
    bool hasError() const { return kind == Kind::error; }
    // Loading again while the previous value is still shown.
    bool isReloading() const { return kind == Kind::loading && value.has_value(); }

    bool operator==(const AsyncValue& other) const {
        if (kind != other.kind || error != other.error || !(future == other.future))
            return false;
        if constexpr (std::equality_comparable<T>)
            return value == other.value;
        return true;
    }
};

namespace scope_detail {

// Holds a copy of the factory's Ref and the factory itself in this frame for as long as the factory's coroutine
// runs, so the reference the coroutine was given never dangles.
template <class T> QCoro::Task<T> runAsyncFactory(Ref ref, std::function<QCoro::Task<T>(Ref&)> factory) {
    QCoro::Task<T> task = factory(ref);
    co_return co_await std::move(task);
}

template <class T> QCoro::Task<> settleAsync(Ref ref, SharedFuture<T> future, std::optional<T> previous) {
    AsyncValue<T> next;
    next.future = future;
    try {
        next.value.emplace(co_await future);
        next.kind = AsyncValue<T>::Kind::data;
    } catch (...) {
        next.value = std::move(previous);
        next.error = std::current_exception();
        next.kind = AsyncValue<T>::Kind::error;
    }
    if (ref.isAlive())
        ref.setSelf(std::move(next));
}

template <class T> AsyncValue<T> startAsync(Ref& ref, std::function<QCoro::Task<T>(Ref&)> factory) {
    std::optional<T> previous;
    if (const auto* before = ref.previousValue<AsyncValue<T>>())
        previous = before->value;
    AsyncValue<T> initial;
    QCoro::Task<T> task = runAsyncFactory<T>(ref, std::move(factory));
    initial.future = SharedFuture<T>::fromTask(std::move(task));
    if (initial.future.hasError()) {
        initial.kind = AsyncValue<T>::Kind::error;
        initial.error = initial.future.error();
        initial.value = std::move(previous);
    } else if (initial.future.isDone()) {
        initial.kind = AsyncValue<T>::Kind::data;
        initial.value = initial.future.peek();
    } else {
        initial.value = previous;
        QCoro::Task<> settling = settleAsync<T>(ref, initial.future, std::move(previous));
        runDetached(QStringLiteral("scope.async_settle"), std::move(settling));
    }
    return initial;
}

} // namespace scope_detail

// A provider whose factory is a coroutine: its value moves from loading to data or error, and its future can be
// awaited. The factory's Ref stays valid across its waits; watch other providers only before the first wait.
template <class T>
Provider<AsyncValue<T>> makeAsyncProvider(const char* name, std::function<QCoro::Task<T>(Ref&)> factory) {
    return Provider<AsyncValue<T>>(
        name, [factory = std::move(factory)](Ref& ref) { return scope_detail::startAsync<T>(ref, factory); });
}

// A family of async providers keyed by value; with autoDispose a member is released once nothing observes it.
template <class T, class K>
ProviderFamily<AsyncValue<T>, K> makeAsyncFamily(const char* name,
                                                 std::function<QCoro::Task<T>(Ref&, const K&)> factory) {
    return ProviderFamily<AsyncValue<T>, K>(name, [factory = std::move(factory)](Ref& ref, const K& key) {
        std::function<QCoro::Task<T>(Ref&)> bound = [factory, key](Ref& r) { return factory(r, key); };
        return scope_detail::startAsync<T>(ref, std::move(bound));
    });
}
template <class T, class K>
ProviderFamily<AsyncValue<T>, K> makeAsyncFamily(const char* name,
                                                 std::function<QCoro::Task<T>(Ref&, const K&)> factory, AutoDispose) {
    return ProviderFamily<AsyncValue<T>, K>(
        name,
        [factory = std::move(factory)](Ref& ref, const K& key) {
            std::function<QCoro::Task<T>(Ref&)> bound = [factory, key](Ref& r) { return factory(r, key); };
            return scope_detail::startAsync<T>(ref, std::move(bound));
        },
        autoDispose);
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
