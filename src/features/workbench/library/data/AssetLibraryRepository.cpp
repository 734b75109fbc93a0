/*
 * Serves personal assets from a remote data source and keeps the latest known copy of each in
 * memory. Public calls check that the repository is open, send the request through a guard and,
 * where the reply describes an asset, store it before returning it. Storing goes by source
 * revision, and a set of deleted ids keeps late list replies from bringing an asset back. Stored
 * changes go out as signals: a watch emits what is cached, refreshes once from the service, then
 * follows those signals. The providers at the end tie the repository's life to the API client and
 * turn watches and searches into values for the interface.
 */
#include "AssetLibraryRepository.h"

#include "PersonalAssetRemoteDataSource.h"

#include "core/async/CancelToken.h"
#include "core/async/Detached.h"
#include "core/async/TimerSource.h"
#include "core/network/NetworkProviders.h"
#include "core/result/Exceptions.h"
#include "core/result/GuardedCall.h"
#include "core/scope/PlatformProviders.h"

namespace mz {

namespace {

// Passed to the guard with each request, so that a failure can be tied to the operation it came
// from.
const QString kAssetLibrarySearchLabel = QStringLiteral("search personal assets");
const QString kAssetLibraryStateLabel = QStringLiteral("fetch personal asset state");
const QString kAssetLibraryCreateLabel = QStringLiteral("create personal asset");
const QString kAssetLibraryUpdateLabel = QStringLiteral("update personal asset");
const QString kAssetLibraryUploadLabel = QStringLiteral("upload personal asset reference image");
const QString kAssetLibraryUnlinkLabel = QStringLiteral("delete personal asset reference image");
const QString kAssetLibraryImpactLabel = QStringLiteral("fetch personal asset delete impact");
const QString kAssetLibraryDeleteLabel = QStringLiteral("delete personal asset");
const QString kAssetLibraryWatchLabel = QStringLiteral("watch personal assets");
const QString kAssetLibraryOptionsLabel = QStringLiteral("fetch personal asset image model options");
const QString kAssetLibraryQuoteLabel = QStringLiteral("quote personal asset image");
const QString kAssetLibraryGenerationLabel = QStringLiteral("create personal asset image generation");
const QString kAssetLibraryReloadLabel = QStringLiteral("reload personal asset image task");

// Being noreturn, it lets assetLibraryStillOpen dereference its pointer straight after the check.
[[noreturn]] void assetLibraryDisposed() {
    throw StateError(QStringLiteral("AssetLibraryRepository is disposed"));
}

// The cursor text of a page: none is the first page; anything but a non-negative decimal is refused.
qint64 assetLibraryCursorId(const std::optional<QString>& cursor) {
    // No cursor and the text "0" both give 0, "42" gives 42, and "-1" or "abc" throws.
    if (!cursor)
        return 0;
    bool ok = false;
    const qint64 id = cursor->toLongLong(&ok);
    if (!ok || id < 0)
        throw ArgumentError(QStringLiteral("must be a non-negative id"), QStringLiteral("cursor"), *cursor);
    return id;
}

// The repository still open after a wait, or the state error.
AssetLibraryRepository& assetLibraryStillOpen(const QPointer<AssetLibraryRepository>& self) {
    // The pointer is null once the object is destroyed; a disposed repository may still exist
    // because others hold it. Both cases end the waiting call with the same error, so no reply is
    // written into a closed cache.
    if (!self || self->isDisposed())
        assetLibraryDisposed();
    return *self;
}

} // namespace

AssetLibraryRepository::AssetLibraryRepository(std::shared_ptr<PersonalAssetRemoteDataSource> dataSource,
                                               QObject* parent)
    : QObject(parent), m_dataSource(std::move(dataSource)) {}

AssetLibraryRepository::~AssetLibraryRepository() = default;

void AssetLibraryRepository::requireOpen() const {
    if (m_disposed)
        assetLibraryDisposed();
}

// This is a plain function, not a coroutine: a closed repository or a bad cursor throws at the
// call itself, before any task exists. Only the request and the work on its reply run in
// runSearch.
QCoro::Task<PersonalAssetPage> AssetLibraryRepository::search(std::set<AssetLibraryAssetType> kinds, QString keyword,
                                                              AssetLibraryScope scope, std::optional<QString> cursor) {
    Q_UNUSED(scope);
    requireOpen();
    const qint64 cursorId = assetLibraryCursorId(cursor);
    return runSearch(QPointer<AssetLibraryRepository>(this), m_dataSource, std::move(kinds), keyword.trimmed(),
                     cursorId);
}

// Works through the guarded pointer instead of this, because the repository may go away while the
// request is under way. The parameters are taken by value so that they live in the coroutine's
// frame across the wait.
QCoro::Task<PersonalAssetPage>
AssetLibraryRepository::runSearch(QPointer<AssetLibraryRepository> self,
                                  std::shared_ptr<PersonalAssetRemoteDataSource> dataSource,
                                  std::set<AssetLibraryAssetType> kinds, QString keyword, qint64 cursorId) {
    // The request can carry one kind at most. With none or several chosen it goes out unfiltered,
    // and the choice is applied to the reply further down.
    const std::optional<AssetLibraryAssetType> kind =
        kinds.size() == 1 ? std::optional<AssetLibraryAssetType>(*kinds.begin()) : std::nullopt;
    auto action = [dataSource, kind, keyword, cursorId]() { return dataSource->search(kind, keyword, cursorId); };
    QCoro::Task<PersonalAssetSearchResponse> guarded =
        guardRepositoryCallOrThrow(kAssetLibrarySearchLabel, std::move(action));
    const PersonalAssetSearchResponse response = co_await std::move(guarded);
    AssetLibraryRepository& repository = assetLibraryStillOpen(self);

    // Merging comes first so that the lookups below find the newer of the cached and the received
    // copy. It also tells the watches about assets this search brought.
    repository.mergeAssets(response.list);
    // One entry per asset at its first position; the remembered copy is never older than the reply's.
    QList<qint64> order;
    QHash<qint64, PersonalAsset> byId;
    for (const PersonalAsset& item : response.list) {
        // A reply can still list an asset whose deletion this repository has already seen.
        if (repository.m_deletedIds.contains(item.sourceAssetId))
            continue;
        if (!byId.contains(item.sourceAssetId))
            order.append(item.sourceAssetId);
        // If the cache holds revision 5 and the reply brings 4, the page shows 5. A reply listing
        // ids 7, 3, 7 gives the order 7, 3.
        byId.insert(item.sourceAssetId, repository.m_assets.value(item.sourceAssetId, item));
    }
    PersonalAssetPage page;
    for (const qint64 id : order) {
        const PersonalAsset& asset = byId[id];
        // Dropping other kinds here can leave a page shorter than the service sent, even empty,
        // while a next cursor is still set. An empty page is therefore not the end of the results;
        // a missing cursor is.
        if (kinds.empty() || kinds.count(asset.kind) > 0)
            page.items.append(asset);
    }
    // The decimal text is what assetLibraryCursorId reads back when the caller asks for the next
    // page.
    if (response.hasMore)
        page.nextCursor = QString::number(response.nextCursorId);
    // The total is the service's own count, not reduced by the items left out above.
    page.total = response.total;
    co_return page;
}

// Shared path of the calls answered with a full state. A failed request throws at the wait, so the
// cache changes only on success. The caller gets the reply as received, even when the cache
// already holds a newer asset.
QCoro::Task<PersonalAssetState>
AssetLibraryRepository::runStateCall(QPointer<AssetLibraryRepository> self, QString label,
                                     std::function<QCoro::Task<PersonalAssetState>()> action) {
    QCoro::Task<PersonalAssetState> guarded = guardRepositoryCallOrThrow(label, std::move(action));
    PersonalAssetState state = co_await std::move(guarded);
    assetLibraryStillOpen(self).rememberState(state);
    co_return state;
}

// The same path as runStateCall for replies that carry only the asset; a cached state of that
// asset is left as it was.
QCoro::Task<PersonalAsset> AssetLibraryRepository::runAssetCall(QPointer<AssetLibraryRepository> self, QString label,
                                                                std::function<QCoro::Task<PersonalAsset>()> action) {
    QCoro::Task<PersonalAsset> guarded = guardRepositoryCallOrThrow(label, std::move(action));
    PersonalAsset asset = co_await std::move(guarded);
    assetLibraryStillOpen(self).rememberAsset(asset);
    co_return asset;
}

QCoro::Task<PersonalAssetState> AssetLibraryRepository::fetchState(qint64 sourceAssetId) {
    requireOpen();
    // The action captures this copy and not the repository, so the data source stays alive until
    // the request ends, whatever happens to the repository meanwhile.
    auto dataSource = m_dataSource;
    return runStateCall(QPointer<AssetLibraryRepository>(this), kAssetLibraryStateLabel,
                        [dataSource, sourceAssetId]() { return dataSource->fetchState(sourceAssetId); });
}

QCoro::Task<PersonalAsset> AssetLibraryRepository::create(PersonalAssetForm form) {
    requireOpen();
    auto dataSource = m_dataSource;
    return runAssetCall(QPointer<AssetLibraryRepository>(this), kAssetLibraryCreateLabel,
                        [dataSource, form]() { return dataSource->create(form); });
}

// The cache takes the asset from the reply, not from the form, so nothing changes locally until
// the service has accepted the update.
QCoro::Task<PersonalAsset> AssetLibraryRepository::update(PersonalAssetForm form, qint64 expectedSourceRevision,
                                                          qint64 sourceAssetId) {
    requireOpen();
    auto dataSource = m_dataSource;
    return runAssetCall(QPointer<AssetLibraryRepository>(this), kAssetLibraryUpdateLabel,
                        [dataSource, form, expectedSourceRevision, sourceAssetId]() {
                            return dataSource->update(form, expectedSourceRevision, sourceAssetId);
                        });
}

QCoro::Task<PersonalAssetState> AssetLibraryRepository::uploadReferenceImage(QByteArray bytes, QString fileName,
                                                                             qint64 sourceAssetId) {
    requireOpen();
    auto dataSource = m_dataSource;
    return runStateCall(QPointer<AssetLibraryRepository>(this), kAssetLibraryUploadLabel,
                        [dataSource, bytes, fileName, sourceAssetId]() {
                            return dataSource->uploadReferenceImage(bytes, fileName, sourceAssetId);
                        });
}

QCoro::Task<PersonalAssetState> AssetLibraryRepository::deleteReferenceImage(qint64 sourceAssetId) {
    requireOpen();
    auto dataSource = m_dataSource;
    return runStateCall(QPointer<AssetLibraryRepository>(this), kAssetLibraryUnlinkLabel,
                        [dataSource, sourceAssetId]() { return dataSource->deleteReferenceImage(sourceAssetId); });
}

// The reply is handed through without being cached. Since nothing in the repository is touched
// after the wait, there is no second check that it is still open.
QCoro::Task<PersonalAssetDeleteImpact> AssetLibraryRepository::fetchDeleteImpact(qint64 sourceAssetId) {
    requireOpen();
    auto dataSource = m_dataSource;
    return guardRepositoryCallOrThrow(kAssetLibraryImpactLabel, [dataSource, sourceAssetId]() {
        return dataSource->fetchDeleteImpact(sourceAssetId);
    });
}

QCoro::Task<void> AssetLibraryRepository::deleteAsset(qint64 expectedSourceRevision, qint64 sourceAssetId) {
    requireOpen();
    // Ids and revisions start at 1 here; 0 or a negative value throws at the call and no request
    // is sent.
    if (sourceAssetId < 1)
        throw ArgumentError(QStringLiteral("must be positive"), QStringLiteral("sourceAssetId"), sourceAssetId);
    if (expectedSourceRevision < 1)
        throw ArgumentError(QStringLiteral("must be positive"), QStringLiteral("expectedSourceRevision"),
                            expectedSourceRevision);
    return runDelete(QPointer<AssetLibraryRepository>(this), m_dataSource, expectedSourceRevision, sourceAssetId);
}

QCoro::Task<void> AssetLibraryRepository::runDelete(QPointer<AssetLibraryRepository> self,
                                                    std::shared_ptr<PersonalAssetRemoteDataSource> dataSource,
                                                    qint64 expectedSourceRevision, qint64 sourceAssetId) {
    auto action = [dataSource, expectedSourceRevision, sourceAssetId]() {
        return dataSource->deleteAsset(expectedSourceRevision, sourceAssetId);
    };
    QCoro::Task<void> guarded = guardRepositoryCallOrThrow(kAssetLibraryDeleteLabel, std::move(action));
    co_await std::move(guarded);
    // Reached only when the service has confirmed the deletion. A failure throws at the wait above
    // and leaves the asset cached and visible.
    assetLibraryStillOpen(self).forget(sourceAssetId);
}

// Drops both cached copies and remembers the id, which is what makes mergeAssets and runSearch
// skip the asset in later lists. A repeated call for the same id emits nothing.
void AssetLibraryRepository::forget(qint64 sourceAssetId) {
    m_assets.remove(sourceAssetId);
    m_states.remove(sourceAssetId);
    if (m_deletedIds.contains(sourceAssetId))
        return;
    // Recorded before the signal, so a slot that triggers a merge cannot put the asset back.
    m_deletedIds.insert(sourceAssetId);
    emit assetDeleted(sourceAssetId);
}

QCoro::Task<QList<PersonalAssetImageModelOption>> AssetLibraryRepository::fetchImageModelOptions(qint64 sourceAssetId) {
    requireOpen();
    auto dataSource = m_dataSource;
    return guardRepositoryCallOrThrow(kAssetLibraryOptionsLabel, [dataSource, sourceAssetId]() {
        // The slot is fixed to the main image, here as in quoteImage; callers choose only the
        // asset.
        return dataSource->fetchImageModelOptions(personalAssetMainSlotCode, sourceAssetId);
    });
}

QCoro::Task<PersonalAssetImageQuote> AssetLibraryRepository::quoteImage(QString clientMutationId, qint64 imageModelId,
                                                                        qint64 referenceImageVersion,
                                                                        qint64 sourceAssetId, qint64 sourceRevision) {
    requireOpen();
    auto dataSource = m_dataSource;
    return guardRepositoryCallOrThrow(
        kAssetLibraryQuoteLabel,
        [dataSource, clientMutationId, imageModelId, referenceImageVersion, sourceAssetId, sourceRevision]() {
            return dataSource->quoteImage(clientMutationId, imageModelId, referenceImageVersion,
                                          personalAssetMainSlotCode, sourceAssetId, sourceRevision);
        });
}

QCoro::Task<PersonalAssetImageTask> AssetLibraryRepository::createImageGeneration(QString idempotencyKey,
                                                                                  QString quoteHash, qint64 quoteId,
                                                                                  qint64 sourceAssetId) {
    requireOpen();
    return runGeneration(QPointer<AssetLibraryRepository>(this), m_dataSource, std::move(idempotencyKey),
                         std::move(quoteHash), quoteId, sourceAssetId);
}

// Starts the generation and then marks the cached state as queued, so that cachedState shows the
// new task without another fetch. The next fetched state overwrites the mark.
QCoro::Task<PersonalAssetImageTask>
AssetLibraryRepository::runGeneration(QPointer<AssetLibraryRepository> self,
                                      std::shared_ptr<PersonalAssetRemoteDataSource> dataSource, QString idempotencyKey,
                                      QString quoteHash, qint64 quoteId, qint64 sourceAssetId) {
    auto action = [dataSource, idempotencyKey, quoteHash, quoteId, sourceAssetId]() {
        return dataSource->createImageGeneration(idempotencyKey, quoteHash, quoteId, sourceAssetId);
    };
    QCoro::Task<PersonalAssetImageTask> guarded =
        guardRepositoryCallOrThrow(kAssetLibraryGenerationLabel, std::move(action));
    PersonalAssetImageTask task = co_await std::move(guarded);
    AssetLibraryRepository& repository = assetLibraryStillOpen(self);
    const auto state = repository.m_states.find(sourceAssetId);
    // Only an existing state is adjusted; none is made up for an asset whose state was not
    // fetched. The cached asset keeps its revision and no signal is sent.
    if (state != repository.m_states.end()) {
        state->generationStatus = PersonalAssetGenerationStatus::queued;
        state->currentTaskId = task.taskId;
    }
    co_return task;
}

QCoro::Task<PersonalAssetImageTaskProgress> AssetLibraryRepository::reloadImageTask(qint64 sourceAssetId,
                                                                                    qint64 taskId) {
    requireOpen();
    auto dataSource = m_dataSource;
    return guardRepositoryCallOrThrow(kAssetLibraryReloadLabel, [dataSource, sourceAssetId, taskId]() {
        return dataSource->reloadImageTask(sourceAssetId, taskId);
    });
}

// The watch does nothing until start() is called, which gives the caller time to connect. The
// first list is emitted inside start(), so a slot connected later misses it.
std::unique_ptr<PersonalAssetWatch> AssetLibraryRepository::watch(QList<qint64> ids) {
    requireOpen();
    return std::unique_ptr<PersonalAssetWatch>(new PersonalAssetWatch(this, std::move(ids)));
}

// The state replaces the cached one whatever its revision, while the asset taken from it still has
// to pass the revision check in rememberAsset.
void AssetLibraryRepository::rememberState(const PersonalAssetState& state) {
    m_states.insert(state.sourceAssetId, state);
    rememberAsset(personalAssetOf(state));
}

void AssetLibraryRepository::rememberAsset(const PersonalAsset& asset) {
    // A direct reply about an asset proves that it exists, so it lifts the deletion mark. List
    // replies do not, as they may have been under way when the asset was deleted.
    m_deletedIds.remove(asset.sourceAssetId);
    const auto known = m_assets.constFind(asset.sourceAssetId);
    // Only an older copy is refused. With revision 5 cached, a reply of 4 is dropped, but another
    // 5 is stored and announced, unlike in mergeAssets.
    if (known != m_assets.constEnd() && known->sourceRevision > asset.sourceRevision)
        return;
    m_assets.insert(asset.sourceAssetId, asset);
    emit assetsChanged(QList<PersonalAsset>{asset});
}

// Takes in assets from lists, which may be stale: deleted ids are skipped and only a higher
// revision replaces a cached copy. With revision 3 cached, a listed 3 is ignored and a 4 is
// stored.
void AssetLibraryRepository::mergeAssets(const QList<PersonalAsset>& assets) {
    if (m_disposed)
        return;
    QList<PersonalAsset> taken;
    for (const PersonalAsset& asset : assets) {
        if (m_deletedIds.contains(asset.sourceAssetId))
            continue;
        const auto known = m_assets.constFind(asset.sourceAssetId);
        if (known != m_assets.constEnd() && known->sourceRevision >= asset.sourceRevision)
            continue;
        m_assets.insert(asset.sourceAssetId, asset);
        taken.append(asset);
    }
    // One signal goes out after the loop, so listeners find the whole list merged, and none if
    // nothing was new.
    if (!taken.isEmpty())
        emit assetsChanged(taken);
}

// Returns a copy and does not require an open repository: dispose() leaves the caches filled.
std::optional<PersonalAsset> AssetLibraryRepository::cachedAsset(qint64 sourceAssetId) const {
    const auto found = m_assets.constFind(sourceAssetId);
    if (found == m_assets.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<PersonalAssetState> AssetLibraryRepository::cachedState(qint64 sourceAssetId) const {
    const auto found = m_states.constFind(sourceAssetId);
    if (found == m_states.constEnd())
        return std::nullopt;
    return *found;
}

void AssetLibraryRepository::dispose() {
    if (m_disposed)
        return;
    // Set before the signal, so slots already find the repository closed. Calls waiting in the run
    // methods then end with the state error when their reply comes.
    m_disposed = true;
    emit closed();
}

// --- watch ---

PersonalAssetWatch::PersonalAssetWatch(AssetLibraryRepository* repository, QList<qint64> ids)
    : m_repository(repository) {
    // Repeated ids are dropped and the first position is kept: 4, 9, 4 becomes 4, 9. The list
    // gives the order of emission, the set the quick lookup in forward().
    for (const qint64 id : ids) {
        if (m_watched.contains(id))
            continue;
        m_watched.insert(id);
        m_ids.append(id);
    }
}

PersonalAssetWatch::~PersonalAssetWatch() {
    // Cancelling rather than finishing means that destruction does not emit finished.
    cancel();
}

// Emits the cached assets at once and then starts the refresh. It throws when the repository is
// gone or closed, and a second call or one after cancel() does nothing.
void PersonalAssetWatch::start() {
    if (!m_repository || m_repository->isDisposed())
        assetLibraryDisposed();
    if (m_started || m_cancelled)
        return;
    m_started = true;
    // A slot may delete the watch while it emits, so this pointer is checked before any member is
    // used again.
    QPointer<PersonalAssetWatch> self(this);
    if (m_ids.isEmpty()) {
        // With no ids there is nothing to ask for: an empty list, then the end, without a request.
        emit assetsEmitted({});
        if (self)
            finish();
        return;
    }
    // Kept so that refreshed() can tell whether the service's reply changed anything.
    m_first = snapshot();
    emit assetsEmitted(m_first);
    if (!self || m_cancelled)
        return;
    // Nobody waits for this task. It holds only a guarded pointer and the data source, so it can
    // outlast the watch.
    runDetached(QStringLiteral("PersonalAssetWatch.refresh"), runRefresh(self, m_repository->m_dataSource));
}

// Ends the watch without emitting anything. A request under way is not stopped; runRefresh drops
// its reply. Disconnecting before the connections were made has no effect.
void PersonalAssetWatch::cancel() {
    m_cancelled = true;
    m_following = false;
    QObject::disconnect(m_changes);
    QObject::disconnect(m_closed);
}

QCoro::Task<> PersonalAssetWatch::runRefresh(QPointer<PersonalAssetWatch> self,
                                             std::shared_ptr<PersonalAssetRemoteDataSource> dataSource) {
    // The list is asked for without a kind and merged whole, so one watch's refresh also updates
    // assets that others follow.
    auto action = [dataSource]() { return dataSource->list(std::nullopt); };
    // The form returning a Result is used because a detached task has no caller to catch an
    // exception; the failure goes out as a signal instead.
    QCoro::Task<Result<QList<PersonalAsset>>> guarded = guardRepositoryCall(kAssetLibraryWatchLabel, std::move(action));
    const Result<QList<PersonalAsset>> result = co_await std::move(guarded);
    if (!self || self->m_cancelled || self->m_finished)
        co_return;
    if (result.isFailure()) {
        // A failure ends the watch without it ever following later changes. The slot may delete or
        // cancel it, hence the check before finish().
        emit self->failed(result.failure());
        if (self && !self->m_cancelled)
            self->finish();
        co_return;
    }
    self->refreshed(result.value());
}

// Ids that are not cached are left out, so the list can be shorter than the watched ids and gives
// no sign of which are missing.
QList<PersonalAsset> PersonalAssetWatch::snapshot() const {
    QList<PersonalAsset> known;
    if (!m_repository)
        return known;
    for (const qint64 id : m_ids) {
        const auto found = m_repository->m_assets.constFind(id);
        if (found != m_repository->m_assets.constEnd())
            known.append(*found);
    }
    return known;
}

void PersonalAssetWatch::refreshed(const QList<PersonalAsset>& listed) {
    AssetLibraryRepository* repository = m_repository.data();
    if (!repository || repository->isDisposed()) {
        finish();
        return;
    }
    // Merged before the connections below exist, so this merge's own signal does not come back
    // through forward(). The second snapshot covers it, along with changes made during the
    // request.
    repository->mergeAssets(listed);
    const QList<PersonalAsset> second = snapshot();
    QPointer<PersonalAssetWatch> self(this);
    if (second != m_first)
        emit assetsEmitted(second);
    // The emission above may have deleted or cancelled the watch or closed the repository. Only
    // the last case still calls for finished.
    if (!self || m_cancelled || !m_repository || m_repository->isDisposed()) {
        if (self && !m_cancelled)
            finish();
        return;
    }
    m_changes = connect(repository, &AssetLibraryRepository::assetsChanged, this, &PersonalAssetWatch::forward);
    m_closed = connect(repository, &AssetLibraryRepository::closed, this, &PersonalAssetWatch::finish);
    m_following = true;
}

// Passes on just the changed assets among the watched ids, so from here a list is a partial update
// and not a full snapshot as before.
void PersonalAssetWatch::forward(const QList<PersonalAsset>& changed) {
    QList<PersonalAsset> mine;
    for (const PersonalAsset& asset : changed)
        if (m_watched.contains(asset.sourceAssetId))
            mine.append(asset);
    if (!mine.isEmpty() && !m_cancelled)
        emit assetsEmitted(mine);
}

void PersonalAssetWatch::finish() {
    if (m_finished)
        return;
    // Set before the signal, so a slot that leads back here cannot make finished go out twice.
    // After cancel() the signal is withheld.
    m_finished = true;
    m_following = false;
    QObject::disconnect(m_changes);
    QObject::disconnect(m_closed);
    if (!m_cancelled)
        emit finished();
}

// --- providers ---

const Provider<std::shared_ptr<PersonalAssetRemoteDataSource>> personalAssetRemoteDataSourceProvider{
    "personalAssetRemoteDataSourceProvider", [](Ref& ref) -> std::shared_ptr<PersonalAssetRemoteDataSource> {
        // Watched, so a new API client leads to a new data source and, through it, to a new
        // repository with an empty cache.
        std::shared_ptr<ApiClient> api = ref.watch(apiClientProvider);
        if (!api)
            return nullptr;
        return std::make_shared<PersonalAssetRemoteDataSource>(std::move(api));
    }};

const Provider<std::shared_ptr<AssetLibraryRepository>> assetLibraryRepositoryProvider{
    "assetLibraryRepositoryProvider", [](Ref& ref) -> std::shared_ptr<AssetLibraryRepository> {
        std::shared_ptr<PersonalAssetRemoteDataSource> dataSource = ref.watch(personalAssetRemoteDataSourceProvider);
        if (!dataSource)
            return nullptr;
        auto repository = std::make_shared<AssetLibraryRepository>(std::move(dataSource));
        // The hook holds a weak pointer so as not to prolong the repository's life. Holders that
        // still keep it after the provider is gone find it disposed.
        ref.onDispose([weak = std::weak_ptr<AssetLibraryRepository>(repository)]() {
            if (auto alive = weak.lock())
                alive->dispose();
        });
        return repository;
    }};

// This provider and the three below hand on the same repository, or null. The two builders further
// down read it through optionalAssetLibraryServiceProvider.
const Provider<std::shared_ptr<AssetLibraryRepository>> assetLibraryServiceProvider{
    "assetLibraryServiceProvider", [](Ref& ref) { return ref.watch(assetLibraryRepositoryProvider); }};

const Provider<std::shared_ptr<AssetLibraryRepository>> assetLibraryMutationsProvider{
    "assetLibraryMutationsProvider", [](Ref& ref) { return ref.watch(assetLibraryRepositoryProvider); }};

const Provider<std::shared_ptr<AssetLibraryRepository>> workbenchAssetLibraryServiceProvider{
    "workbenchAssetLibraryServiceProvider", [](Ref& ref) { return ref.watch(assetLibraryServiceProvider); }};

const Provider<std::shared_ptr<AssetLibraryRepository>> optionalAssetLibraryServiceProvider{
    "optionalAssetLibraryServiceProvider", [](Ref& ref) { return ref.watch(workbenchAssetLibraryServiceProvider); }};

// How long a search key must stay in use before its request is sent; zero sends it without a
// pause.
const Provider<std::chrono::milliseconds> assetLibrarySearchDebounceProvider{
    "assetLibrarySearchDebounceProvider", [](Ref&) { return std::chrono::milliseconds(250); }};

namespace {

// Builds an error value that can still carry the last good map. Its future has already failed, so
// code awaiting it gets the failure instead of waiting on.
AsyncValue<PersonalAssetsById> assetLibraryFailedMap(const AppFailure& failure,
                                                     std::optional<PersonalAssetsById> kept) {
    AsyncValue<PersonalAssetsById> value;
    value.kind = AsyncValue<PersonalAssetsById>::Kind::error;
    value.error = std::make_exception_ptr(failure);
    value.value = std::move(kept);
    SharedPromise<PersonalAssetsById> promise;
    promise.fail(value.error);
    value.future = promise.future();
    return value;
}

// The per-id fold of one watch: the first list always counts, later ones only when an entry of a higher
// revision came.
struct AssetLibraryByIdFold {
    PersonalAssetsById map;
    bool emitted = false;
    // True while the build function runs; a value published then is stored in built and returned,
    // not set on the provider.
    bool building = true;
    std::optional<AsyncValue<PersonalAssetsById>> built;
};

// Folds a watch's partial lists into one map by id. The cached snapshot arrives during start() and
// becomes the build's result; everything later replaces the provider's value through publish.
AsyncValue<PersonalAssetsById> buildPersonalAssetsById(Ref& ref, const PersonalAssetWatchKey& key) {
    const std::shared_ptr<AssetLibraryRepository> repository = ref.watch(optionalAssetLibraryServiceProvider);
    if (!repository || key.ids.empty())
        return asyncData(PersonalAssetsById());
    const QList<qint64> ids(key.ids.begin(), key.ids.end());
    std::unique_ptr<PersonalAssetWatch> created = repository->watch(ids);
    // The last reference may be dropped while the watch is emitting, so its deletion goes through
    // deleteLater and not directly through delete.
    std::shared_ptr<PersonalAssetWatch> watch(created.release(), [](PersonalAssetWatch* w) {
        scope_detail::deleteLater(w, [](void* p) { delete static_cast<PersonalAssetWatch*>(p); });
    });
    auto fold = std::make_shared<AssetLibraryByIdFold>();
    // The slots run after this function has returned, so they need their own copy and not the
    // reference parameter.
    Ref self = ref;
    auto publish = [self, fold](AsyncValue<PersonalAssetsById> value) mutable {
        if (fold->building)
            fold->built = std::move(value);
        else if (self.isAlive())
            self.setSelf(std::move(value));
    };
    // The slots do not capture the shared pointer: stored in the watch's own connections, it would
    // keep the watch alive for good.
    QObject::connect(watch.get(), &PersonalAssetWatch::assetsEmitted, watch.get(),
                     [fold, publish, watched = key.ids](const QList<PersonalAsset>& assets) mutable {
                         bool put = false;
                         for (const PersonalAsset& asset : assets) {
                             if (watched.count(asset.sourceAssetId) == 0)
                                 continue;
                             const auto known = fold->map.constFind(asset.sourceAssetId);
                             if (known != fold->map.constEnd() && known->sourceRevision >= asset.sourceRevision)
                                 continue;
                             fold->map.insert(asset.sourceAssetId, asset);
                             put = true;
                         }
                         // The first list is published even when empty, which turns "loading" into
                         // "nothing known yet". After that, with asset 7 held at revision 3,
                         // another 3 publishes nothing and a 4 publishes the whole map.
                         if (fold->emitted && !put)
                             return;
                         fold->emitted = true;
                         publish(asyncData(fold->map));
                     });
    QObject::connect(watch.get(), &PersonalAssetWatch::failed, watch.get(),
                     [fold, publish](const AppFailure& failure) mutable {
                         std::optional<PersonalAssetsById> kept;
                         // Assets already shown stay available beside the error when the refresh
                         // fails.
                         if (fold->emitted)
                             kept = fold->map;
                         publish(assetLibraryFailedMap(failure, std::move(kept)));
                     });
    // This hook's copy keeps the watch alive after the build returns, and cancels it when the
    // provider is disposed or rebuilt.
    ref.onDispose([watch]() { watch->cancel(); });
    watch->start();
    // Cleared only after start(), whose first emission must land in built.
    fold->building = false;
    if (fold->built)
        return *fold->built;
    AsyncValue<PersonalAssetsById> loading;
    loading.future = SharedPromise<PersonalAssetsById>().future();
    return loading;
}

QCoro::Task<PersonalAssetPage> buildPersonalAssetSearch(Ref& ref, const PersonalAssetSearchKey& key) {
    const std::shared_ptr<AssetLibraryRepository> repository = ref.watch(optionalAssetLibraryServiceProvider);
    if (!repository)
        co_return PersonalAssetPage{};
    const std::chrono::milliseconds debounce = ref.watch(assetLibrarySearchDebounceProvider);
    TimerSource* timers = ref.read(timerSourceProvider);
    // A key dropped while it waits (the user typed on) never sends its request.
    const CancelToken dropped = CancelToken::create();
    ref.onDispose([dropped]() { dropped.cancel(); });
    // Copied before the first wait, because the key is only a reference and may be gone when the
    // coroutine resumes.
    const PersonalAssetSearchKey searched = key;
    if (debounce.count() > 0) {
        QCoro::Task<bool> wait = timers->sleep(debounce, dropped);
        const bool waited = co_await std::move(wait);
        // A cut-short pause means the key was dropped, so the empty page stands for no search at
        // all. With 250 ms, "ca" followed quickly by "cat" sends only the second request.
        if (!waited || !ref.isAlive())
            co_return PersonalAssetPage{};
    }
    // Covers the path without a pause as well. Once the request below is sent, dropping the key no
    // longer stops it.
    if (dropped.isCancelled() || !ref.isAlive())
        co_return PersonalAssetPage{};
    QCoro::Task<PersonalAssetPage> search =
        repository->search(searched.kinds, searched.keyword, AssetLibraryScope::personal, searched.cursor);
    co_return co_await std::move(search);
}

} // namespace

// With autoDispose a set of ids nobody uses any more is let go, which runs the hook that cancels
// its watch.
const ProviderFamily<AsyncValue<PersonalAssetsById>, PersonalAssetWatchKey> personalAssetsByIdProvider{
    "personalAssetsByIdProvider", &buildPersonalAssetsById, autoDispose};

// Disposal of an unused key is what cancels its pause, so the debounce depends on autoDispose
// being set here.
const ProviderFamily<AsyncValue<PersonalAssetPage>, PersonalAssetSearchKey> personalAssetSearchProvider =
    makeAsyncFamily<PersonalAssetPage, PersonalAssetSearchKey>("personalAssetSearchProvider", &buildPersonalAssetSearch,
                                                               autoDispose);

} // namespace mz
