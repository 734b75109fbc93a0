/*
 * Carries a change through the graph of entries in two steps: marking queues the changed entry as
 * stale and its downstream as check, then the pass refreshes the queue by sequence. Calls that
 * change entries open a Batch, and the outermost one to close calls settle, which runs the pass
 * and then delivers the notifications gathered on the way. Auto-dispose entries left without
 * dependents, listeners or keep-alive are released on a later event loop turn, or within settle
 * when there is no application.
 */
#include "Scope.h"
#include "ScopeEntry.h"

#include "core/async/Detached.h"
#include "core/result/Exceptions.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <queue>

// The change pass of the scope: staleness, rebuilds in dependency order, notifications, release and listeners.

namespace mz {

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
        // An entry that is not fresh is not walked again. If B and C both feed D, D is queued and
        // expanded once, and a stale entry is never lowered to check.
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
    // Without a value there is nothing to hand to listeners, but the dependents are marked all the
    // same.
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
    // Recovery from an error counts as a change even when the values are equal: with 5 kept under
    // an error, setting 5 again still marks the dependents.
    if (force || wasFailed || !entry->core->equals(previous.get(), entry->value.get())) {
        markChanged(entry, std::move(previous));
    }
}

void Scope::runPass() {
    m_passing = true;
    while (!m_pending.empty()) {
        // Refreshing can queue further entries, so the queue is moved out and the loop runs until
        // none are left. Entries queued as 7, 3, 5 are refreshed as 3, 5, 7.
        auto batch = std::move(m_pending);
        m_pending.clear();
        std::sort(batch.begin(), batch.end(),
                  [](const EntryPtr& a, const EntryPtr& b) { return a->sequence < b->sequence; });
        for (auto& entry : batch) {
            // Cleared before the refresh, so an entry marked again from here on can rejoin the
            // queue.
            entry->queued = false;
            refresh(entry);
        }
    }
    m_passing = false;
}

void Scope::deliverNotifications() {
    // A change made by a listener comes back here through settle; the outer loop picks up what it
    // appended.
    if (m_delivering)
        return;
    m_delivering = true;
    // A listener may change providers again; what that changes is appended and delivered in order.
    for (size_t i = 0; i < m_notifications.size(); ++i) {
        // A copy, because a listener may append to m_notifications and reallocate it during the
        // call.
        const Notification notification = m_notifications[i];
        if (notification.entry->removed)
            continue;
        // Copied as well, so listeners may come and go during delivery. The active flag skips one
        // that an earlier listener cancelled.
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
    // Batches opened during the pass then cannot bring the count to zero and settle again inside
    // it. The count drops before delivery, so a change made by a listener runs its own pass at
    // once.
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
    // The posted call may outlive the scope, so it touches this only while m_alive can still be
    // locked.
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
            // Asked again here, since the entry may have gained a dependent or listener after it
            // was queued. With releaseQueued already cleared, it can become a candidate again
            // later.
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
        // Unlike isObserved, this does not count keepAlive, so an entry held by that alone is
        // removed too.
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
        // Reading the value first makes sure there is an entry to attach to.
        current = valueOf(core, arg, nullptr);
    } catch (...) {
        // If the entry exists despite the error, the listener is still attached and can hear of a
        // later value; current stays empty, so the immediate call is skipped.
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
        // Set before the record leaves the list, because a delivery under way walks its own copy
        // and checks this flag.
        record->active = false;
        auto e = weak.lock();
        if (!e)
            return;
        auto& list = e->listeners;
        list.erase(std::remove(list.begin(), list.end(), record), list.end());
        // The subscription may outlive the scope, which is called only while alive. Losing the
        // last listener can leave the entry unobserved, hence the release check.
        if (alive.lock() && !e->removed)
            scheduleRelease(e);
    });
}

} // namespace mz
