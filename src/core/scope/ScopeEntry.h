#pragma once

// What the scope's source files share: its entries, the records its passes keep and the batch of one call.

#include "Scope.h"

#include <algorithm>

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

// Runs the deletions deleteLater has queued.
void deleteDeferredNow();

// While a whole scope is disposed its values go at once, dependents first, before what they point to goes.
class DeleteAtOnce {
public:
    DeleteAtOnce();
    ~DeleteAtOnce();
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

} // namespace mz
