#include "AssetLibraryRepository.h"

#include "PersonalAssetRemoteDataSource.h"

#include "core/async/CancelToken.h"
#include "core/async/TimerSource.h"
#include "core/network/NetworkProviders.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "core/result/GuardedCall.h"
#include "core/scope/PlatformProviders.h"

#include <QMap>

namespace mz {

namespace {

const QString kSearchLabel = QStringLiteral("search personal assets");

// The cursor text of a page: none is the first page; anything but a non-negative decimal is refused.
qint64 cursorIdOf(const std::optional<QString>& cursor) {
    if (!cursor)
        return 0;
    bool ok = false;
    const qint64 id = cursor->toLongLong(&ok);
    if (!ok || id < 0)
        throw ArgumentError(QStringLiteral("must be a non-negative id"), QStringLiteral("cursor"), *cursor);
    return id;
}

QCoro::Task<PersonalAssetSearchResponse> searchRemote(std::shared_ptr<PersonalAssetRemoteDataSource> dataSource,
                                                      std::optional<AssetLibraryAssetType> kind, QString keyword,
                                                      qint64 cursorId) {
    QCoro::Task<PersonalAssetSearchResponse> request = dataSource->search(kind, keyword, cursorId);
    PersonalAssetSearchResponse response = co_await std::move(request);
    if (response.hasMore != (response.nextCursorId != 0))
        throw InvalidResponseFailure(QStringLiteral("personal asset search returned inconsistent cursor metadata"));
    co_return response;
}

} // namespace

AssetLibraryRepository::AssetLibraryRepository(std::shared_ptr<PersonalAssetRemoteDataSource> dataSource,
                                               QObject* parent)
    : QObject(parent), m_dataSource(std::move(dataSource)) {}

AssetLibraryRepository::~AssetLibraryRepository() = default;

void AssetLibraryRepository::requireOpen() const {
    if (m_disposed)
        throw StateError(QStringLiteral("AssetLibraryRepository is disposed"));
}

QCoro::Task<PersonalAssetPage> AssetLibraryRepository::search(std::set<AssetLibraryAssetType> kinds, QString keyword,
                                                              AssetLibraryScope scope, std::optional<QString> cursor) {
    Q_UNUSED(scope);
    requireOpen();
    const qint64 cursorId = cursorIdOf(cursor);
    return runSearch(QPointer<AssetLibraryRepository>(this), m_dataSource, std::move(kinds), keyword.trimmed(),
                     cursorId);
}

QCoro::Task<PersonalAssetPage>
AssetLibraryRepository::runSearch(QPointer<AssetLibraryRepository> self,
                                  std::shared_ptr<PersonalAssetRemoteDataSource> dataSource,
                                  std::set<AssetLibraryAssetType> kinds, QString keyword, qint64 cursorId) {
    const std::optional<AssetLibraryAssetType> kind =
        kinds.size() == 1 ? std::optional<AssetLibraryAssetType>(*kinds.begin()) : std::nullopt;
    auto action = [dataSource, kind, keyword, cursorId]() { return searchRemote(dataSource, kind, keyword, cursorId); };
    Result<PersonalAssetSearchResponse> result = co_await guardRepositoryCall(kSearchLabel, std::move(action));
    PersonalAssetSearchResponse response = std::move(result).valueOrThrow();
    if (!self || self->m_disposed)
        throw StateError(QStringLiteral("AssetLibraryRepository is disposed"));

    self->ingest(response.list);
    // One entry per asset in first-seen order; the cache's copy is never older than the reply's.
    QList<qint64> order;
    QHash<qint64, PersonalAsset> byId;
    for (const PersonalAsset& item : response.list) {
        if (self->m_deletedIds.contains(item.sourceAssetId))
            continue;
        if (!byId.contains(item.sourceAssetId))
            order.append(item.sourceAssetId);
        byId.insert(item.sourceAssetId, self->m_assets.value(item.sourceAssetId, item));
    }
    PersonalAssetPage page;
    for (const qint64 id : order) {
        const PersonalAsset& asset = byId[id];
        if (kinds.empty() || kinds.count(asset.kind) > 0)
            page.items.append(asset);
    }
    if (response.hasMore)
        page.nextCursor = QString::number(response.nextCursorId);
    page.total = response.total;
    co_return page;
}

void AssetLibraryRepository::ingest(const QList<PersonalAsset>& assets) {
    if (m_disposed)
        return;
    QList<PersonalAsset> taken;
    for (const PersonalAsset& asset : assets) {
        if (m_deletedIds.contains(asset.sourceAssetId))
            continue;
        const auto cached = m_assets.constFind(asset.sourceAssetId);
        if (cached != m_assets.constEnd() && cached->sourceRevision >= asset.sourceRevision)
            continue;
        m_assets.insert(asset.sourceAssetId, asset);
        taken.append(asset);
    }
    if (!taken.isEmpty())
        emit assetsChanged(taken);
}

std::optional<PersonalAsset> AssetLibraryRepository::cachedAsset(qint64 sourceAssetId) const {
    const auto found = m_assets.constFind(sourceAssetId);
    if (found == m_assets.constEnd())
        return std::nullopt;
    return *found;
}

void AssetLibraryRepository::dispose() {
    m_disposed = true;
}

const Provider<std::shared_ptr<AssetLibraryRepository>> assetLibraryRepositoryProvider{
    "assetLibraryRepositoryProvider", [](Ref& ref) -> std::shared_ptr<AssetLibraryRepository> {
        std::shared_ptr<ApiClient> api = ref.watch(apiClientProvider);
        if (!api)
            return nullptr;
        auto repository =
            std::make_shared<AssetLibraryRepository>(std::make_shared<PersonalAssetRemoteDataSource>(std::move(api)));
        ref.onDispose([weak = std::weak_ptr<AssetLibraryRepository>(repository)]() {
            if (auto alive = weak.lock())
                alive->dispose();
        });
        return repository;
    }};

const Provider<std::chrono::milliseconds> personalAssetSearchDebounceProvider{
    "personalAssetSearchDebounceProvider", [](Ref&) { return std::chrono::milliseconds(250); }};

namespace {

QCoro::Task<PersonalAssetPage> buildSearch(Ref& ref, const PersonalAssetSearchKey& key) {
    const std::shared_ptr<AssetLibraryRepository> repository = ref.watch(assetLibraryRepositoryProvider);
    if (!repository)
        co_return PersonalAssetPage{};
    const std::chrono::milliseconds debounce = ref.watch(personalAssetSearchDebounceProvider);
    TimerSource* timers = ref.read(timerSourceProvider);
    // A key dropped while it waits (the user typed on) never sends its request.
    const CancelToken dropped = CancelToken::create();
    ref.onDispose([dropped]() { dropped.cancel(); });
    const PersonalAssetSearchKey searched = key;
    if (debounce.count() > 0) {
        QCoro::Task<bool> wait = timers->sleep(debounce, dropped);
        const bool waited = co_await std::move(wait);
        if (!waited || !ref.isAlive())
            co_return PersonalAssetPage{};
    }
    if (dropped.isCancelled() || !ref.isAlive())
        co_return PersonalAssetPage{};
    QCoro::Task<PersonalAssetPage> search =
        repository->search(searched.kinds, searched.keyword, searched.scope, searched.cursor);
    co_return co_await std::move(search);
}

} // namespace

const ProviderFamily<AsyncValue<PersonalAssetPage>, PersonalAssetSearchKey> personalAssetSearchProvider =
    makeAsyncFamily<PersonalAssetPage, PersonalAssetSearchKey>("personalAssetSearchProvider", &buildSearch,
                                                               autoDispose);

} // namespace mz
