#include "features/home/dramas/MyDramasPagedController.h"

#include "features/home/dramas/DramasRepo.h"

#include "core/async/Detached.h"
#include "core/result/AppFailure.h"

namespace mz {

namespace {
const QString snapshotExpiredCode = QStringLiteral("query_snapshot_expired");
const QString notCompletedMessage = QStringLiteral("操作未完成，请稍后重试");

bool isSnapshotExpiry(const AppFailure& failure) {
    return failure.kind() == AppFailureKind::business && failure.code() == snapshotExpiredCode;
}

bool sameKeyword(const std::optional<QString>& a, const std::optional<QString>& b) {
    return a.value_or(QString()).trimmed() == b.value_or(QString()).trimmed();
}
} // namespace

MyDramasPagedController::MyDramasPagedController(std::shared_ptr<DramasRepo> repo,
                                                 std::optional<SessionIdentity> identity, QObject* parent)
    : MyDramasController(parent), m_repo(std::move(repo)), m_identity(std::move(identity)) {}

void MyDramasPagedController::publish(LoadState<MyDramaProjects> state) {
    m_state = std::move(state);
    emit stateChanged();
}

void MyDramasPagedController::resetPaging() {
    m_querySnapshotId.reset();
    m_nextCursor.reset();
    m_hasMore = false;
    m_loadingMore = false;
    m_firstPageAgain = false;
}

bool MyDramasPagedController::isCurrent(quint64 generation, const std::optional<SessionIdentity>& identity) const {
    return !m_disposed && m_identity == identity && m_generation == generation;
}

void MyDramasPagedController::identityChanged(const std::optional<SessionIdentity>& identity) {
    if (m_disposed || identity == m_identity)
        return;
    m_identity = identity;
    ++m_generation;
    resetPaging();
    publish(LoadState<MyDramaProjects>::idle());
    if (m_started && m_identity)
        runDetached(QStringLiteral("my_dramas.identity_reload"),
                    load(QPointer<MyDramasPagedController>(this), m_keyword, m_status, false, false));
}

void MyDramasPagedController::dispose() {
    m_disposed = true;
    ++m_generation;
}

QCoro::Task<> MyDramasPagedController::refresh() {
    return load(QPointer<MyDramasPagedController>(this), m_keyword, m_status, false, false);
}

QCoro::Task<> MyDramasPagedController::reload(std::optional<QString> keyword, std::optional<QString> status) {
    return load(QPointer<MyDramasPagedController>(this), std::move(keyword), std::move(status), false, false);
}

QCoro::Task<> MyDramasPagedController::loadMore() {
    // The held snapshot expired under a later page, or the first page itself failed: a new first page is asked
    // (the cards stay until it lands).
    if (m_firstPageAgain && m_state.isError() && m_state.value && !m_loadingMore)
        return load(QPointer<MyDramasPagedController>(this), m_keyword, m_status, false, true);
    return loadNext(QPointer<MyDramasPagedController>(this));
}

void MyDramasPagedController::removeProject(qint64 projectId) {
    // Whatever list is shown loses the card, also the one a failed later page keeps as the error's previous value.
    if (!m_state.value)
        return;
    LoadState<MyDramaProjects> next = m_state;
    const auto removed =
        next.value->removeIf([projectId](const MyDramaProject& project) { return project.projectId == projectId; });
    if (removed > 0)
        publish(std::move(next));
}

QCoro::Task<> MyDramasPagedController::load(QPointer<MyDramasPagedController> self, std::optional<QString> keyword,
                                            std::optional<QString> status, bool afterSnapshotExpiry, bool forNextPage) {
    if (!self || self->m_disposed || !self->m_identity)
        co_return;
    if (!afterSnapshotExpiry)
        self->m_snapshotRestarted = false;
    self->m_started = true;
    self->m_keyword = keyword;
    self->m_status = status;
    self->resetPaging();
    // A new first page asked in place of a later one shows as the next page loading.
    self->m_loadingMore = forNextPage;
    const quint64 generation = ++self->m_generation;
    const std::optional<SessionIdentity> identity = self->m_identity;
    if (forNextPage)
        emit self->stateChanged();
    auto repo = self->m_repo;
    auto request = repo->fetchMyProjects(std::nullopt, keyword, std::nullopt, status);
    Result<MyDramaProjectPage> result = co_await std::move(request);
    if (!self || !self->isCurrent(generation, identity))
        co_return;
    self->m_loadingMore = false;
    if (result.isSuccess()) {
        MyDramaProjectPage page = std::move(result).value();
        self->m_snapshotRestarted = false;
        self->m_querySnapshotId = page.querySnapshotId;
        self->m_nextCursor = page.nextCursor;
        self->m_hasMore = page.hasMore;
        self->m_cardsKeyword = keyword;
        self->m_cardsStatus = status;
        self->publish(LoadState<MyDramaProjects>::data(std::move(page.items)));
        co_return;
    }
    if (isSnapshotExpiry(result.failure()) && !self->m_snapshotRestarted) {
        // Asked once more at once; what is shown stays meanwhile.
        self->m_snapshotRestarted = true;
        self->resetPaging();
        runDetached(QStringLiteral("my_dramas.snapshot_restart"), load(self, keyword, status, true, forNextPage));
        co_return;
    }
    const QString message = isSnapshotExpiry(result.failure()) ? notCompletedMessage : result.failure().userMessage();
    // The error keeps the cards last shown (read now: a card removed meanwhile stays removed); their retry asks for
    // the first page again. Cards of another filter than the one asked for would sit under a chip they don't match:
    // the error then shows alone, and its retry asks with the new filter.
    std::optional<MyDramaProjects> kept;
    if (sameKeyword(keyword, self->m_cardsKeyword) && status == self->m_cardsStatus)
        kept = self->m_state.value;
    self->m_firstPageAgain = kept.has_value();
    self->publish(LoadState<MyDramaProjects>::error(message, std::move(kept)));
}

QCoro::Task<> MyDramasPagedController::loadNext(QPointer<MyDramasPagedController> self) {
    if (!self)
        co_return;
    // A later page that failed keeps the list as the error's previous value and may be asked again.
    const bool listShown = self->m_state.isData() || (self->m_state.isError() && self->m_state.value);
    if (self->m_disposed || !self->m_identity || !listShown || !self->m_state.value || self->m_loadingMore ||
        !self->m_hasMore || !self->m_nextCursor)
        co_return;
    self->m_loadingMore = true;
    const quint64 generation = ++self->m_generation;
    const std::optional<SessionIdentity> identity = self->m_identity;
    emit self->stateChanged();
    auto repo = self->m_repo;
    auto request = repo->fetchMyProjects(self->m_nextCursor, self->m_keyword, self->m_querySnapshotId, self->m_status);
    Result<MyDramaProjectPage> result = co_await std::move(request);
    if (!self)
        co_return;
    if (!self->isCurrent(generation, identity)) {
        self->m_loadingMore = false;
        co_return;
    }
    self->m_loadingMore = false;
    // The list read now, not before the request: a card removed meanwhile stays removed.
    MyDramaProjects list = self->m_state.value.value_or(MyDramaProjects());
    if (result.isFailure()) {
        // Asking with an expired snapshot again cannot succeed: its retry asks for a new first page.
        self->m_firstPageAgain = isSnapshotExpiry(result.failure());
        const QString message = self->m_firstPageAgain ? notCompletedMessage : result.failure().userMessage();
        self->publish(LoadState<MyDramaProjects>::error(message, list));
        co_return;
    }
    MyDramaProjectPage page = std::move(result).value();
    self->m_querySnapshotId = page.querySnapshotId;
    self->m_nextCursor = page.nextCursor;
    self->m_hasMore = page.hasMore;
    QSet<qint64> seen;
    for (const MyDramaProject& project : list)
        seen.insert(project.projectId);
    for (MyDramaProject& project : page.items)
        if (!seen.contains(project.projectId)) {
            seen.insert(project.projectId);
            list.append(std::move(project));
        }
    self->publish(LoadState<MyDramaProjects>::data(std::move(list)));
}

Override myDramasControllerOverride() {
    return myDramasControllerProvider.overrideWith([](Ref& ref) -> std::shared_ptr<MyDramasController> {
        auto controller =
            std::make_shared<MyDramasPagedController>(ref.read(dramasRepoProvider), ref.read(sessionIdentityProvider));
        followSessionIdentity(ref, controller);
        return controller;
    });
}

} // namespace mz
