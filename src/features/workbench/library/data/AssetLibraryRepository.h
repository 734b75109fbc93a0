#pragma once

#include "core/result/AppFailure.h"
#include "core/scope/Scope.h"
#include "features/workbench/library/model/PersonalAssets.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace mz {

class PersonalAssetRemoteDataSource;
class PersonalAssetWatch;

// The user's personal asset library for the whole run: every request goes through the data source under a plain
// label; it keeps the newest known list entry and the last full state of every asset it has seen, broadcasts the
// entries that replaced older ones and the ids it deleted, and refuses all work once disposed (StateError
// "AssetLibraryRepository is disposed", before any argument check). Failures of a request arrive as AppFailures
// and change nothing; argument errors of the data source arrive as UnexpectedFailure.
//
// Two revision rules: a single entry (create, update, a state) replaces a known one of equal revision; a list
// (search pages, a watch's refresh) replaces only a strictly lower one and skips the ids deleted in this run.
class AssetLibraryRepository : public QObject {
    Q_OBJECT

public:
    explicit AssetLibraryRepository(std::shared_ptr<PersonalAssetRemoteDataSource> dataSource,
                                    QObject* parent = nullptr);
    ~AssetLibraryRepository() override;

    // One page of the library: kinds filter locally unless exactly one is asked (then the service filters);
    // the cursor is the decimal text of the page's cursor id (none: the first page). ArgumentError "cursor"
    // before any request for a cursor that is no non-negative decimal. The keyword is trimmed; pages of 20.
    QCoro::Task<PersonalAssetPage> search(std::set<AssetLibraryAssetType> kinds, QString keyword,
                                          AssetLibraryScope scope, std::optional<QString> cursor);
    QCoro::Task<PersonalAssetState> fetchState(qint64 sourceAssetId);
    QCoro::Task<PersonalAsset> create(PersonalAssetForm form);
    QCoro::Task<PersonalAsset> update(PersonalAssetForm form, qint64 expectedSourceRevision, qint64 sourceAssetId);
    QCoro::Task<PersonalAssetState> uploadReferenceImage(QByteArray bytes, QString fileName, qint64 sourceAssetId);
    QCoro::Task<PersonalAssetState> deleteReferenceImage(qint64 sourceAssetId);
    QCoro::Task<PersonalAssetDeleteImpact> fetchDeleteImpact(qint64 sourceAssetId);
    // ArgumentError "sourceAssetId" / "expectedSourceRevision" "must be positive" before any request. On success
    // the asset is forgotten and its id announced once.
    QCoro::Task<void> deleteAsset(qint64 expectedSourceRevision, qint64 sourceAssetId);
    // The main image's models.
    QCoro::Task<QList<PersonalAssetImageModelOption>> fetchImageModelOptions(qint64 sourceAssetId);
    QCoro::Task<PersonalAssetImageQuote> quoteImage(QString clientMutationId, qint64 imageModelId,
                                                    qint64 referenceImageVersion, qint64 sourceAssetId,
                                                    qint64 sourceRevision);
    // Marks a remembered state queued with the new task (without an announcement).
    QCoro::Task<PersonalAssetImageTask> createImageGeneration(QString idempotencyKey, QString quoteHash, qint64 quoteId,
                                                              qint64 sourceAssetId);
    QCoro::Task<PersonalAssetImageTaskProgress> reloadImageTask(qint64 sourceAssetId, qint64 taskId);

    // The entries of `ids` as they are now and as they change, on a watch that starts when told (see
    // PersonalAssetWatch). Duplicate ids count once.
    std::unique_ptr<PersonalAssetWatch> watch(QList<qint64> ids);

    // Stores a state and remembers its entry.
    void rememberState(const PersonalAssetState& state);
    // Takes the entry unless a higher revision is known; announces it when taken. Undeletes its id.
    void rememberAsset(const PersonalAsset& asset);
    // Takes the entries of ids not deleted whose revision is above the known one; announces them together.
    void mergeAssets(const QList<PersonalAsset>& assets);

    // The remembered entry or state of an asset, or none.
    std::optional<PersonalAsset> cachedAsset(qint64 sourceAssetId) const;
    std::optional<PersonalAssetState> cachedState(qint64 sourceAssetId) const;
    bool isDeleted(qint64 sourceAssetId) const { return m_deletedIds.contains(sourceAssetId); }

    // Closes both broadcasts once; later calls do nothing.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // The StateError every operation throws once disposed.
    void requireOpen() const;

signals:
    // Entries that replaced older ones, in the order they arrived.
    void assetsChanged(const QList<mz::PersonalAsset>& assets);
    // An asset deleted through this repository (once per id).
    void assetDeleted(qint64 sourceAssetId);
    // Both broadcasts ended (dispose).
    void closed();

private:
    static QCoro::Task<PersonalAssetPage> runSearch(QPointer<AssetLibraryRepository> self,
                                                    std::shared_ptr<PersonalAssetRemoteDataSource> dataSource,
                                                    std::set<AssetLibraryAssetType> kinds, QString keyword,
                                                    qint64 cursorId);
    static QCoro::Task<PersonalAssetState> runStateCall(QPointer<AssetLibraryRepository> self, QString label,
                                                        std::function<QCoro::Task<PersonalAssetState>()> action);
    static QCoro::Task<PersonalAsset> runAssetCall(QPointer<AssetLibraryRepository> self, QString label,
                                                   std::function<QCoro::Task<PersonalAsset>()> action);
    static QCoro::Task<void> runDelete(QPointer<AssetLibraryRepository> self,
                                       std::shared_ptr<PersonalAssetRemoteDataSource> dataSource,
                                       qint64 expectedSourceRevision, qint64 sourceAssetId);
    static QCoro::Task<PersonalAssetImageTask> runGeneration(QPointer<AssetLibraryRepository> self,
                                                             std::shared_ptr<PersonalAssetRemoteDataSource> dataSource,
                                                             QString idempotencyKey, QString quoteHash, qint64 quoteId,
                                                             qint64 sourceAssetId);
    void forget(qint64 sourceAssetId);

    friend class PersonalAssetWatch;

    std::shared_ptr<PersonalAssetRemoteDataSource> m_dataSource;
    QHash<qint64, PersonalAsset> m_assets;
    QHash<qint64, PersonalAssetState> m_states;
    QSet<qint64> m_deletedIds;
    bool m_disposed = false;
};

// The entries of a set of assets, followed. Nothing happens before start(): then it sends the entries known now
// (in the ids' order, unknown ids skipped), fetches the whole library once ("watch personal assets") and merges
// it, sends the entries again only when they differ, and from then on sends every announced change reduced to
// the watched ids (empty reductions dropped). No ids: one empty list, then the end. A failed fetch ends it with
// failed(); the repository's dispose ends it with finished(). Nothing is sent after cancel() or destruction.
class PersonalAssetWatch : public QObject {
    Q_OBJECT

public:
    ~PersonalAssetWatch() override;

    // StateError "AssetLibraryRepository is disposed" when it is (or is gone).
    void start();
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    bool isFinished() const { return m_finished; }
    // True once the refresh is in and announced changes are forwarded.
    bool isFollowing() const { return m_following; }
    const QList<qint64>& ids() const { return m_ids; }

signals:
    void assetsEmitted(const QList<mz::PersonalAsset>& assets);
    void failed(const mz::AppFailure& failure);
    void finished();

private:
    friend class AssetLibraryRepository;
    PersonalAssetWatch(AssetLibraryRepository* repository, QList<qint64> ids);
    static QCoro::Task<> runRefresh(QPointer<PersonalAssetWatch> self,
                                    std::shared_ptr<PersonalAssetRemoteDataSource> dataSource);
    QList<PersonalAsset> snapshot() const;
    void refreshed(const QList<PersonalAsset>& listed);
    void forward(const QList<PersonalAsset>& changed);
    void finish();

    QPointer<AssetLibraryRepository> m_repository;
    QList<qint64> m_ids;
    QSet<qint64> m_watched;
    QList<PersonalAsset> m_first;
    QMetaObject::Connection m_changes;
    QMetaObject::Connection m_closed;
    bool m_started = false;
    bool m_cancelled = false;
    bool m_finished = false;
    bool m_following = false;
};

// The data source over the app's API client; none without one.
extern const Provider<std::shared_ptr<PersonalAssetRemoteDataSource>> personalAssetRemoteDataSourceProvider;
// The library of the root scope (disposed with its entry); none without a data source.
extern const Provider<std::shared_ptr<AssetLibraryRepository>> assetLibraryRepositoryProvider;
// The same repository as its reading view (search, state, watch, delete impact, image operations) and as its
// writing view (create, update, delete, reference image); one object serves both.
extern const Provider<std::shared_ptr<AssetLibraryRepository>> assetLibraryServiceProvider;
extern const Provider<std::shared_ptr<AssetLibraryRepository>> assetLibraryMutationsProvider;
// The reading view as the workbench reads it, and the same possibly absent (null: no library).
extern const Provider<std::shared_ptr<AssetLibraryRepository>> workbenchAssetLibraryServiceProvider;
extern const Provider<std::shared_ptr<AssetLibraryRepository>> optionalAssetLibraryServiceProvider;

// Per watched asset the entry of the highest revision seen, from the repository's watch: the first value at once
// (also when nothing is known), later ones only when an entry of a higher revision came. No library or no ids:
// one empty map. A failed refresh becomes the error of the value (keeping the map).
extern const ProviderFamily<AsyncValue<PersonalAssetsById>, PersonalAssetWatchKey> personalAssetsByIdProvider;

// How long a search waits for the user to stop typing (250 ms); 0 or less searches at once.
extern const Provider<std::chrono::milliseconds> assetLibrarySearchDebounceProvider;

// One debounced search page per key; a key dropped before its delay ends answers the empty page without a
// request. Without a library: the empty page.
extern const ProviderFamily<AsyncValue<PersonalAssetPage>, PersonalAssetSearchKey> personalAssetSearchProvider;

} // namespace mz
