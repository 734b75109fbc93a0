/*
 * Starts forks of inspiration works, one at a time per session identity and work, and delivers
 * each outcome through a shared future. begin records an entry, announces the pending keys and
 * launches runFork, which sends the request through the keyed submit and settles the entry's
 * promise. An identity change or dispose raises the epoch and cancels the entries; the answer to a
 * request already sent is then discarded. Signals and completed promises can run other code, so
 * state is updated before either fires, and begin and runFork check it again after publishing.
 */
#include "features/home/controller/InspirationForkCoordinator.h"

#include "features/home/data/InspirationProviders.h"
#include "features/home/data/InspirationRepository.h"

#include "core/async/Detached.h"
#include "core/async/IdSource.h"

namespace mz {

namespace {

void completeForkOnce(SharedPromise<InspirationForkOutcome>& promise, InspirationForkOutcome outcome) {
    if (!promise.isDone())
        promise.complete(std::move(outcome));
}

SharedFuture<InspirationForkOutcome> cancelledFork() {
    SharedPromise<InspirationForkOutcome> promise;
    promise.complete(InspirationForkOutcome(InspirationForkCancelled{}));
    return promise.future();
}

} // namespace

InspirationForkCoordinator::InspirationForkCoordinator(InspirationForkDependencies dependencies,
                                                       IdentityReader readIdentity, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)), m_readIdentity(std::move(readIdentity)) {
    // Read here so that the first begin does not mistake the existing session for a change.
    // Without a reader there is no identity, and begin gives a cancelled outcome until one is set.
    m_identity = m_readIdentity ? m_readIdentity() : std::nullopt;
}

InspirationForkCoordinator::~InspirationForkCoordinator() {
    dispose();
}

void InspirationForkCoordinator::publish() {
    QSet<QString> keys;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        keys.insert(it.key().workKey);
    if (keys == m_pendingKeys)
        return;
    m_pendingKeys = std::move(keys);
    emit pendingKeysChanged();
}

void InspirationForkCoordinator::cancelAll() {
    // The entries are moved out and the emptied set is published before any promise completes: a
    // caller woken by its cancellation sees its fork gone and may begin anew without disturbing
    // this loop.
    const QHash<RequestKey, Entry> taken = std::exchange(m_entries, {});
    publish();
    for (const Entry& entry : taken)
        completeForkOnce(*entry.promise, InspirationForkCancelled{});
}

void InspirationForkCoordinator::identityChanged(const std::optional<SessionIdentity>& identity) {
    if (m_disposed || identity == m_identity)
        return;
    m_identity = identity;
    ++m_epoch;
    cancelAll();
}

void InspirationForkCoordinator::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    m_identity.reset();
    ++m_epoch;
    cancelAll();
}

bool InspirationForkCoordinator::belongsToSession(const RequestKey& key, quint64 epoch) const {
    // The identity alone is not enough: after an account signs out and back in it matches again,
    // but the epoch has gone from, say, 4 to 6, so the earlier fork stays cancelled.
    return !m_disposed && m_identity == key.identity && m_epoch == epoch;
}

bool InspirationForkCoordinator::isCurrent(const RequestKey& key,
                                           const SharedPromise<InspirationForkOutcome>* promise) const {
    const auto it = m_entries.constFind(key);
    // The same key may by now belong to a newer entry, so the promise's address tells the two
    // forks apart.
    return it != m_entries.cend() && it->promise.get() == promise && belongsToSession(key, it->epoch);
}

InspirationForkBeginResult InspirationForkCoordinator::begin(const QString& workKey) {
    if (!m_disposed && m_readIdentity) {
        try {
            // The identity is read afresh, so a switch not yet reported cancels the old forks
            // before a new one is recorded.
            identityChanged(m_readIdentity());
        } catch (...) {
            SharedPromise<InspirationForkOutcome> failed;
            failed.fail(std::current_exception());
            return InspirationForkBeginResult{failed.future(), false};
        }
    }
    const QString trimmed = workKey.trimmed();
    if (m_disposed || !m_identity || trimmed.isEmpty())
        return InspirationForkBeginResult{cancelledFork(), false};
    const RequestKey key{*m_identity, trimmed};
    // A second begin for the same work, such as " w1 " after "w1", shares the running fork's
    // future and gets false; no second request is sent.
    if (const auto it = m_entries.constFind(key); it != m_entries.cend())
        return InspirationForkBeginResult{it->promise->future(), false};
    auto promise = std::make_shared<SharedPromise<InspirationForkOutcome>>();
    m_entries.insert(key, Entry{m_epoch, promise});
    publish();
    // A slot of pendingKeysChanged may have disposed the coordinator or changed the identity, so
    // the entry is checked before anything is sent.
    if (isCurrent(key, promise.get()))
        runDetached(QStringLiteral("inspiration_fork.request"),
                    runFork(QPointer<InspirationForkCoordinator>(this), key, promise));
    else
        completeForkOnce(*promise, InspirationForkCancelled{});
    return InspirationForkBeginResult{promise->future(), true};
}

namespace {

// One request of the fork under the given key; a failure is thrown, so that the road tells a lost answer from a
// refusal.
QCoro::Task<qint64> forkOnce(std::shared_ptr<InspirationRepository> repository, QString workKey,
                             std::shared_ptr<std::optional<ForkedProject>> made, QString idempotencyKey) {
    auto request = repository->forkInspiration(workKey, idempotencyKey);
    Result<ForkedProject> result = co_await std::move(request);
    if (result.isFailure())
        throw result.failure();
    *made = result.value();
    co_return result.value().id;
}

} // namespace

QString inspirationForkTargetKey(const QString& workKey) {
    return QStringLiteral("inspiration-fork:") + workKey;
}

QCoro::Task<> InspirationForkCoordinator::runFork(QPointer<InspirationForkCoordinator> self, RequestKey key,
                                                  std::shared_ptr<SharedPromise<InspirationForkOutcome>> promise) {
    // The coroutine runs straight from begin up to its first wait, so self is alive here. What is
    // needed later is copied now, the epoch too, because the entry will be gone when it is
    // compared.
    const quint64 epoch = self->m_entries.value(key).epoch;
    // A fork whose outcome stayed unknown keeps its key with the account's paid submissions (across a restart
    // too): it is sent again under that key until an answer is known, so the service answers the project it made.
    const QString freshKey = self->m_dependencies.idempotencyKeySource();
    auto made = std::make_shared<std::optional<ForkedProject>>();
    const std::shared_ptr<InspirationRepository> repository = self->m_dependencies.repository;
    const QString workKey = key.workKey;
    KeyedSend send = [repository, workKey, made](QString idempotencyKey) {
        return forkOnce(repository, workKey, made, std::move(idempotencyKey));
    };
    const KeyedSubmit submit = self->m_dependencies.submit;
    std::optional<Result<ForkedProject>> result;
    std::exception_ptr error;
    try {
        QCoro::Task<qint64> submitting =
            submit ? submit(inspirationForkTargetKey(workKey), freshKey, std::move(send)) : send(freshKey);
        const qint64 projectId = co_await std::move(submitting);
        // The submit returns just an id. If it answers without calling send, made is empty and the
        // project carries only that id.
        ForkedProject project = made->value_or(ForkedProject{});
        project.id = projectId;
        result.emplace(project);
    } catch (const AppFailure& failure) {
        result.emplace(failure);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || !self->isCurrent(key, promise.get())) {
        completeForkOnce(*promise, InspirationForkCancelled{});
        co_return;
    }
    // From here cancelAll no longer reaches this promise, so every path below must settle it.
    // isCurrent would fail without the entry, hence the saved epoch is what reveals a session
    // change made by a slot.
    self->m_entries.remove(key);
    self->publish();
    if (!self->belongsToSession(key, epoch)) {
        completeForkOnce(*promise, InspirationForkCancelled{});
        co_return;
    }
    // An AppFailure is delivered as an outcome, while any other exception fails the future itself.
    if (error) {
        if (!promise->isDone())
            promise->fail(error);
        co_return;
    }
    if (result->isSuccess())
        completeForkOnce(*promise, InspirationForkOutcome(result->value()));
    else
        completeForkOnce(*promise, InspirationForkOutcome(result->failure()));
}

const Provider<std::function<QString()>> inspirationForkIdempotencyKeyProvider{
    "inspirationForkIdempotencyKeyProvider", [](Ref&) -> std::function<QString()> { return &generateUuidV4; }};

const Provider<std::shared_ptr<InspirationForkCoordinator>> inspirationForkStateProvider{
    "inspirationForkStateProvider", [](Ref& ref) {
        Scope* scope = &ref.scope();
        InspirationForkDependencies dependencies{ref.watch(inspirationRepositoryProvider),
                                                 ref.watch(inspirationForkIdempotencyKeyProvider),
                                                 ref.watch(keyedSubmitProvider)};
        auto coordinator = std::make_shared<InspirationForkCoordinator>(
            std::move(dependencies), [scope]() { return scope->read(sessionIdentityProvider); });
        followSessionIdentity(ref, coordinator);
        return coordinator;
    }};

} // namespace mz
