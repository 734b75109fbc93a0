#pragma once

#include "core/async/SharedFuture.h"
#include "core/result/AppFailure.h"
#include "core/scope/Scope.h"
#include "features/account/api/AuthSessionView.h"
#include "features/home/data/InspirationWork.h"
#include "features/workbench/operations/api/KeyedSubmission.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace mz {

class InspirationRepository;

struct InspirationForkCancelled {
    bool operator==(const InspirationForkCancelled&) const = default;
};
// The project the fork made, the failure, or cancelled (the identity changed, the coordinator went away, or the
// entry stopped being current).
using InspirationForkOutcome = std::variant<ForkedProject, AppFailure, InspirationForkCancelled>;

// What the user is told of a fork whose answer never arrived: the service may have made the project, and the next
// press asks again under the same key, which opens that project instead of making another.
inline const QString inspirationForkConfirming = QStringLiteral("复刻结果确认中，稍后再点复刻工程即可打开");

struct InspirationForkDependencies {
    std::shared_ptr<InspirationRepository> repository;
    std::function<QString()> idempotencyKeySource;
    // The road that keeps the key of a fork whose outcome is unknown (none: each fork is sent once under its own
    // key).
    KeyedSubmit submit;
};

// Where a fork's key is kept while its outcome is unknown: one per work.
QString inspirationForkTargetKey(const QString& workKey);

struct InspirationForkBeginResult {
    SharedFuture<InspirationForkOutcome> outcome;
    // True only for the call that started the request.
    bool started = false;
};

// One fork per signed-in identity and work at a time: every further press joins it. An identity change or the
// coordinator's disposal cancels every pending fork; a fork that returns after that is cancelled even when the
// service made the project. Keys are the work-key texts ("official:7", "user:7"), so two works of one id fork on
// their own.
class InspirationForkCoordinator : public QObject {
    Q_OBJECT

public:
    using IdentityReader = std::function<std::optional<SessionIdentity>()>;

    InspirationForkCoordinator(InspirationForkDependencies dependencies, IdentityReader readIdentity,
                               QObject* parent = nullptr);
    ~InspirationForkCoordinator() override;

    InspirationForkBeginResult begin(const QString& workKey);
    void identityChanged(const std::optional<SessionIdentity>& identity);
    void dispose();

    // The keys whose fork runs for the current identity.
    const QSet<QString>& pendingKeys() const { return m_pendingKeys; }
    bool isPending(const QString& workKey) const { return m_pendingKeys.contains(workKey.trimmed()); }

signals:
    void pendingKeysChanged();

private:
    struct RequestKey {
        SessionIdentity identity;
        QString workKey;
        bool operator==(const RequestKey&) const = default;
    };
    friend size_t qHash(const RequestKey& key, size_t seed) { return qHashMulti(seed, key.identity, key.workKey); }
    struct Entry {
        quint64 epoch = 0;
        std::shared_ptr<SharedPromise<InspirationForkOutcome>> promise;
    };

    static QCoro::Task<> runFork(QPointer<InspirationForkCoordinator> self, RequestKey key,
                                 std::shared_ptr<SharedPromise<InspirationForkOutcome>> promise);
    bool isCurrent(const RequestKey& key, const SharedPromise<InspirationForkOutcome>* promise) const;
    bool belongsToSession(const RequestKey& key, quint64 epoch) const;
    void cancelAll();
    void publish();

    InspirationForkDependencies m_dependencies;
    IdentityReader m_readIdentity;
    QHash<RequestKey, Entry> m_entries;
    QSet<QString> m_pendingKeys;
    std::optional<SessionIdentity> m_identity;
    quint64 m_epoch = 0;
    bool m_disposed = false;
};

// The coordinator of the run, following the signed-in identity.
extern const Provider<std::shared_ptr<InspirationForkCoordinator>> inspirationForkStateProvider;
// A new idempotency key per started fork (a random UUID).
extern const Provider<std::function<QString()>> inspirationForkIdempotencyKeyProvider;

} // namespace mz
