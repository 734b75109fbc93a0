/*
 * Gives provider factories guarded access to their scope entry. Ref and KeepAliveLink both hold a
 * weak entry and the generation they were made for, and compare that generation with the entry's
 * current one before acting, so a handle whose generation has passed cannot touch a newer build.
 * Watching and reading the previous value need a build in progress, while replaceSelf throws
 * during one.
 */
#include "Scope.h"
#include "ScopeEntry.h"

#include "core/async/Detached.h"
#include "core/result/Exceptions.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <queue>

// What a factory holds of its scope: its Ref, and the keep-alive links it hands out.

namespace mz {

void KeepAliveLink::close() {
    if (!m_state || !m_state->open)
        return;
    // Cleared before the entry is checked, so a second close through any link sharing this state
    // cannot lower the count twice.
    m_state->open = false;
    auto entry = m_state->entry.lock();
    if (!entry || entry->removed || !entry->scope || entry->generation != m_state->generation)
        return;
    // With two open links the first close takes the count from 2 to 1, and the second reaches 0
    // and schedules the release.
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
    // std::function needs a copyable callable; the shared_ptr provides one, and its copies all
    // close the same subscription.
    auto held = std::make_shared<Subscription>(std::move(subscription));
    onDispose([held]() { held->close(); });
}

void Ref::onDispose(std::function<void()> callback) {
    // A dead Ref has no later disposal to wait for, so the callback runs at once and a resource
    // registered too late is still let go.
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
    // The open flag is set together with the increment, so each counted link gives back exactly
    // one.
    if (isAlive()) {
        state->open = true;
        ++m_entry.lock()->keepAlive;
    }
    return KeepAliveLink(std::move(state));
}

// The pointer is borrowed: the entry keeps ownership of the value.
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
    // The value already held is passed back with force set; unlike replaceSelf, a call during a
    // build returns quietly.
    m_scopePtr->replaceValue(entry, entry->value, true);
}

void Ref::invalidateSelf() {
    if (!isAlive())
        return;
    m_scopePtr->invalidateEntries({m_entry.lock()});
}

} // namespace mz
