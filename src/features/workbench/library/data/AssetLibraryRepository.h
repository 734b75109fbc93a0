#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/library/model/PersonalAssets.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <set>

namespace mz {

class PersonalAssetRemoteDataSource;

// The user's personal asset library: searches through the data source, keeps the newest copy of every listed
// asset, and broadcasts the assets that changed. Refuses all work once disposed.
class AssetLibraryRepository : public QObject {
    Q_OBJECT

public:
    explicit AssetLibraryRepository(std::shared_ptr<PersonalAssetRemoteDataSource> dataSource,
                                    QObject* parent = nullptr);
    ~AssetLibraryRepository() override;

    // One page of the library: kinds filter locally unless exactly one is asked (then the service filters);
    // the cursor is the decimal text of the page's cursor id (none: the first page). ArgumentError "cursor"
    // before any request for a cursor that is no non-negative decimal; failures arrive as AppFailures.
    QCoro::Task<PersonalAssetPage> search(std::set<AssetLibraryAssetType> kinds, QString keyword,
                                          AssetLibraryScope scope, std::optional<QString> cursor);

    // The cached copy of an asset, or none.
    std::optional<PersonalAsset> cachedAsset(qint64 sourceAssetId) const;

    void dispose();
    bool isDisposed() const { return m_disposed; }

signals:
    // Assets that changed in the cache, in the order they arrived.
    void assetsChanged(const QList<PersonalAsset>& assets);

private:
    static QCoro::Task<PersonalAssetPage> runSearch(QPointer<AssetLibraryRepository> self,
                                                    std::shared_ptr<PersonalAssetRemoteDataSource> dataSource,
                                                    std::set<AssetLibraryAssetType> kinds, QString keyword,
                                                    qint64 cursorId);
    void requireOpen() const;
    void ingest(const QList<PersonalAsset>& assets);

    std::shared_ptr<PersonalAssetRemoteDataSource> m_dataSource;
    QHash<qint64, PersonalAsset> m_assets;
    QSet<qint64> m_deletedIds;
    bool m_disposed = false;
};

// The library of the signed-in user's container; none without an API client.
extern const Provider<std::shared_ptr<AssetLibraryRepository>> assetLibraryRepositoryProvider;

// How long a search waits for the user to stop typing; 0 or less searches at once.
extern const Provider<std::chrono::milliseconds> personalAssetSearchDebounceProvider;

// One debounced search page per key; a key dropped before its delay ends answers the empty page without a
// request. Without a repository: the empty page.
extern const ProviderFamily<AsyncValue<PersonalAssetPage>, PersonalAssetSearchKey> personalAssetSearchProvider;

} // namespace mz
