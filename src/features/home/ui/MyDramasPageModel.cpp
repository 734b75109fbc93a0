/*
 * Turns the state of the shared dramas controller into what the page shows, and turns presses and
 * scrolling into detached requests. Each stateChanged runs apply, which rebuilds the rows, arms
 * the reload for an error and compares the list's filters with the page's own. Filter, search and
 * retry all go through reload, while paging goes through loadMore. Deletion is a fixed chain:
 * requestDelete, runPreflight, the confirmation signal, answerDelete, then runDelete. The
 * coroutines are static and hold the page by QPointer, because it can be destroyed during any
 * wait.
 */
#include "features/home/ui/MyDramasPageModel.h"

#include "features/home/dramas/DramasRepo.h"

#include "core/async/Detached.h"
#include "core/async/IdSource.h"
#include "core/logging/LogEvent.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/scope/PlatformProviders.h"
#include "features/workbench/core/api/WorkbenchHomeEntries.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace mz {

namespace {
const QString renameFailedMessage = QStringLiteral("项目名称保存失败，请稍后重试");
// For an answer that is not a failure but reports the project as not deleted.
const QString deleteNotDoneMessage = QStringLiteral("项目删除未完成");
// What a finished rename or deletion says.
const QString renamedMessage = QStringLiteral("项目名称已保存");
const QString deletedMessage = QStringLiteral("项目已删除");
// The preflight refused the delete: the press says so instead of doing nothing.
const QString notDeletableMessage = QStringLiteral("该项目暂不能删除");
} // namespace

// The role names here and the values appended in apply pair up by position, so a role added,
// removed or moved must change in both places.
MyDramasPageModel::MyDramasPageModel(Scope& scope, QObject* parent)
    : QObject(parent), m_scope(scope), m_dramas(scope.read(myDramasControllerProvider)),
      m_projects(new KeyedListModel(
          {"projectId", "name", "coverUrl", "completed", "stepText", "updatedText", "episodeText", "position"}, this)),
      m_debounce(*scope.read(timerSourceProvider)), m_messageTimer(*scope.read(timerSourceProvider)) {
    m_connection = connect(m_dramas.get(), &MyDramasController::stateChanged, this, &MyDramasPageModel::apply);
    // The shared list may already hold a state, and no signal announces it to a new page.
    apply();
}

MyDramasPageModel::~MyDramasPageModel() {
    // The controller is shared and can outlive the page. Cutting the connection here, before the
    // members are destroyed, keeps a late stateChanged from running apply on a half-destroyed
    // object.
    disconnect(m_connection);
}

int MyDramasPageModel::columns(qreal width) {
    if (width < 600)
        return 2;
    // The third column starts at width 940, as (940 + 20) / 320 = 3. Width 600 gives 1.9, floored
    // to 1 and raised to 2, and anything from 1900 up stays at 6.
    return std::clamp(static_cast<int>(std::floor((width + 20) / 320)), 2, 6);
}

// "draft" becomes the service status "active". "all" and any unknown value give nullopt, which
// asks for no particular status.
std::optional<QString> MyDramasPageModel::statusOf(const QString& filter) {
    if (filter == QLatin1String("draft"))
        return QStringLiteral("active");
    if (filter == QLatin1String("completed"))
        return QStringLiteral("completed");
    return std::nullopt;
}

namespace {
// A failure keeps the list last shown as the error's previous value: the cards stay, with their retry.
bool keepsCards(const LoadState<MyDramaProjects>& state) {
    return state.isError() && state.value && !state.value->isEmpty();
}

// Makes an absent keyword and a blank one compare equal, so that an empty search box does not look
// like a different filter.
QString keywordText(const std::optional<QString>& keyword) {
    return keyword.value_or(QString()).trimmed();
}
} // namespace

QString MyDramasPageModel::status() const {
    const LoadState<MyDramaProjects> state = m_dramas->state();
    // Must come before the plain error check: a failure after three cards were loaded is still
    // "grid", and only one with no cards is "error".
    if (keepsCards(state))
        return QStringLiteral("grid");
    if (state.isError())
        return QStringLiteral("error");
    if (!state.isData())
        return QStringLiteral("loading");
    return state.value && !state.value->isEmpty() ? QStringLiteral("grid") : QStringLiteral("empty");
}

QString MyDramasPageModel::errorMessage() const {
    const LoadState<MyDramaProjects> state = m_dramas->state();
    // The same state message feeds this and loadMoreError. keepsCards decides which one carries
    // it, so the two are never filled together.
    return state.isError() && !keepsCards(state) ? state.message : QString();
}

QString MyDramasPageModel::loadMoreError() const {
    const LoadState<MyDramaProjects> state = m_dramas->state();
    // Hidden while a retry is running, so the old failure does not stand beside the new attempt.
    return keepsCards(state) && !m_dramas->isLoadingMore() ? state.message : QString();
}

// The manual way on after a failed later page: scrolled and laidOut both stop while an error keeps
// the cards.
void MyDramasPageModel::retryMore() {
    if (!keepsCards(m_dramas->state()) || m_dramas->isLoadingMore())
        return;
    runDetached(QStringLiteral("my_dramas.retry_more"), m_dramas->loadMore());
}

void MyDramasPageModel::setShown(bool shown) {
    if (shown == m_shown)
        return;
    m_shown = shown;
    alignFilters();
}

// Skips a list that was never started, so that showing the page does not itself cause the first
// load.
void MyDramasPageModel::alignFilters() {
    if (!m_shown || !m_dramas->wasStarted() || m_scope.isDisposed())
        return;
    // Compares the text last applied, not the text being typed. Otherwise any state change during
    // the debounce would start the search early.
    if (keywordText(m_dramas->heldKeyword()) == m_appliedSearch.trimmed() &&
        m_dramas->heldStatus() == statusOf(m_filter))
        return;
    reload();
}

void MyDramasPageModel::apply() {
    const LoadState<MyDramaProjects> state = m_dramas->state();
    // An error with no cards before it shows no grid.
    const MyDramaProjects shown =
        state.isData() || keepsCards(state) ? state.value.value_or(MyDramaProjects()) : MyDramaProjects();
    QList<KeyedListModel::Row> rows;
    rows.reserve(shown.size());
    int position = 0;
    for (const MyDramaProject& p : shown) {
        const bool completed = p.progress.lifecycleStatus == DramaLifecycleStatus::completed;
        // The project id is the row's key. A project without a step number shows as step 1 of 4,
        // and position counts from 0 in list order.
        rows.append({QString::number(p.projectId),
                     {p.projectId, p.name, p.coverUrl.value_or(QString()), completed,
                      QStringLiteral("%1/4 步").arg(p.stepNumber().value_or(1)), dramaUpdatedText(p.updatedAt),
                      QStringLiteral("%1集").arg(p.episodeCount), position++}});
    }
    m_projects->apply(std::move(rows));
    QPointer<MyDramasPageModel> self(this);
    // An error that kept its cards arms this too, and the recovery then reloads with the page's
    // filters instead of asking for the failed page alone.
    reloadWhenServiceReturns(m_reloadOnReturn, m_scope, state.isError(), [self] {
        if (self)
            self->retry();
    });
    emit changed();
    // Runs last, because it may start a reload; by then the rows and the changed signal already
    // reflect the state just received.
    alignFilters();
}

// Searches whatever value the state carries, so cards kept after an error can still be opened or
// named. The result is a copy and stays valid when the list changes.
std::optional<MyDramaProject> MyDramasPageModel::find(qint64 projectId) const {
    const LoadState<MyDramaProjects> state = m_dramas->state();
    if (state.value)
        for (const MyDramaProject& p : *state.value)
            if (p.projectId == projectId)
                return p;
    return std::nullopt;
}

QString MyDramasPageModel::projectName(qint64 projectId) const {
    const std::optional<MyDramaProject> project = find(projectId);
    return project ? project->name : QString();
}

void MyDramasPageModel::show(const QString& text) {
    m_message = text;
    emit messageChanged();
    QPointer<MyDramasPageModel> self(this);
    m_messageTimer.start(messageDuration, [self]() {
        if (!self)
            return;
        self->m_message.clear();
        emit self->messageChanged();
    });
}

void MyDramasPageModel::reload() {
    // Recorded before the request starts, so that a state change during it is compared with the
    // new text and does not trigger a second reload from alignFilters.
    m_appliedSearch = m_searchText;
    runDetached(QStringLiteral("my_dramas.reload"), m_dramas->reload(m_searchText, statusOf(m_filter)));
}

// Choosing the current filter again or passing an unknown value does nothing, not even a reload.
void MyDramasPageModel::selectFilter(const QString& value) {
    if (value == m_filter ||
        (value != QLatin1String("all") && value != QLatin1String("draft") && value != QLatin1String("completed")))
        return;
    m_filter = value;
    emit filterChanged();
    reload();
}

void MyDramasPageModel::setSearchText(const QString& text) {
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit searchTextChanged();
    QPointer<MyDramasPageModel> self(this);
    // The timer captures no text: reload reads m_searchText when it fires, so the latest input is
    // what gets searched.
    m_debounce.start(searchDebounce, [self]() {
        if (self)
            self->reload();
    });
}

void MyDramasPageModel::retry() {
    reload();
}

void MyDramasPageModel::scrolled(qreal remaining) {
    // After a later page failed only "加载失败，重试" asks again.
    if (keepsCards(m_dramas->state()))
        return;
    // Another page needs both the flag and a cursor, and one already loading blocks a second
    // request.
    if (!m_dramas->hasMoreFlag() || !m_dramas->nextCursor() || m_dramas->isLoadingMore())
        return;
    // With 359 px left the next page is asked; with exactly 360 it is not.
    if (std::max<qreal>(0, remaining) < loadMoreDistance)
        runDetached(QStringLiteral("my_dramas.load_more"), m_dramas->loadMore());
}

// A grid with nothing to scroll may never report scrolling, so paging could not start from there.
// The check repeats on later frames until the cards overflow the view or no page is left.
void MyDramasPageModel::laidOut(qreal maxScrollExtent) {
    if (keepsCards(m_dramas->state()))
        return;
    if (status() != QLatin1String("grid") || maxScrollExtent > 0)
        return;
    if (!m_dramas->hasMoreFlag() || !m_dramas->nextCursor() || m_dramas->isLoadingMore())
        return;
    runDetached(QStringLiteral("my_dramas.fill_view"), m_dramas->loadMore());
}

void MyDramasPageModel::open(qint64 projectId, QObject* context) {
    const std::optional<MyDramaProject> project = find(projectId);
    if (!project || m_scope.isDisposed())
        return;
    runDetached(QStringLiteral("my_dramas.open"), myDramasCardTap(m_scope, context, project->name, project->projectId,
                                                                  project->resumeStep, project->stepNumber()));
}

void MyDramasPageModel::rename(qint64 projectId, const QString& newName) {
    // Surrounding spaces are dropped, and a name of spaces alone is ignored without a message.
    const QString name = newName.trimmed();
    if (name.isEmpty() || m_scope.isDisposed())
        return;
    runDetached(QStringLiteral("my_dramas.rename"),
                runRename(QPointer<MyDramasPageModel>(this), &m_scope, projectId, name));
}

QCoro::Task<> MyDramasPageModel::runRename(QPointer<MyDramasPageModel> self, Scope* scope, qint64 projectId,
                                           QString name) {
    bool failed = false;
    try {
        auto renaming = renameDramaProject(*scope, projectId, name);
        co_await std::move(renaming);
        if (!self)
            co_return;
        // This local reference keeps the controller alive through the refresh even if the page is
        // destroyed meanwhile.
        auto dramas = self->m_dramas;
        auto refreshing = dramas->refresh();
        co_await std::move(refreshing);
    } catch (...) {
        failed = true;
    }
    if (self)
        self->show(failed ? renameFailedMessage : renamedMessage);
}

// A pending confirmation blocks every further delete, so the dialog must report a cancel through
// answerDelete as well.
void MyDramasPageModel::requestDelete(qint64 projectId) {
    if (m_scope.isDisposed() || m_pendingDelete || m_preflightRunning)
        return;
    m_preflightRunning = true;
    runDetached(QStringLiteral("my_dramas.delete_preflight"),
                runPreflight(QPointer<MyDramasPageModel>(this), m_scope.read(dramasRepoProvider), projectId));
}

QCoro::Task<> MyDramasPageModel::runPreflight(QPointer<MyDramasPageModel> self, std::shared_ptr<DramasRepo> repo,
                                              qint64 projectId) {
    auto asking = repo->deletePreflight(projectId);
    Result<ProjectDeletePreflight> preflight = co_await std::move(asking);
    if (!self)
        co_return;
    // Cleared before the outcome is examined, so a failed or refused preflight leaves the next
    // press free to ask again.
    self->m_preflightRunning = false;
    if (preflight.isFailure()) {
        self->show(preflight.failure().userMessage());
        co_return;
    }
    if (!preflight.value().deletable) {
        self->show(notDeletableMessage);
        co_return;
    }
    // Stored before the signal, because a directly connected receiver may call answerDelete at
    // once and would otherwise find nothing pending.
    self->m_pendingDelete = std::make_pair(projectId, preflight.value().projectVersion);
    const QString text = preflight.value().confirmationType == QLatin1String("pending_publication")
                             ? QStringLiteral("该项目存在待处理的发布记录，删除后将失效。确定继续吗？")
                             : QStringLiteral("删除后项目将不可恢复，确定继续吗？");
    emit self->deleteConfirmationRequested(projectId, text);
}

void MyDramasPageModel::answerDelete(qint64 projectId, bool confirmed) {
    if (!m_pendingDelete || m_pendingDelete->first != projectId)
        return;
    const qint64 version = m_pendingDelete->second;
    // Cleared for both answers: a cancel allows the next delete, and a repeated answer finds
    // nothing to act on.
    m_pendingDelete.reset();
    if (!confirmed || m_scope.isDisposed())
        return;
    runDetached(QStringLiteral("my_dramas.delete"),
                runDelete(QPointer<MyDramasPageModel>(this), &m_scope, projectId, version));
}

QCoro::Task<> MyDramasPageModel::runDelete(QPointer<MyDramasPageModel> self, Scope* scope, qint64 projectId,
                                           qint64 version) {
    // Both are held locally, so the deletion can finish and update the list after the page has
    // gone.
    auto repo = scope->read(dramasRepoProvider);
    auto dramas = scope->read(myDramasControllerProvider);
    const QString mutationId = generateUuidV4();
    auto deleting = repo->deleteProject(mutationId, version, projectId);
    Result<ProjectDeletion> deletion = co_await std::move(deleting);
    if (deletion.isFailure()) {
        if (self)
            self->show(deletion.failure().userMessage());
        co_return;
    }
    // A successful call can still report that nothing was deleted; the card then stays.
    if (!deletion.value().deleted) {
        if (self)
            self->show(deleteNotDoneMessage);
        co_return;
    }
    // The service deleted it: the stored session and the list forget it whether or not the page is still shown.
    // The session goes first, so that nothing pressed once the card has gone can open the deleted project again.
    // A local failure to forget it does not keep the card of a project the service no longer has.
    if (!scope->isDisposed()) {
        try {
            auto forgetting = forgetDeletedDramaProject(*scope, projectId);
            co_await std::move(forgetting);
        } catch (const std::exception& error) {
            logEvent(
                QStringLiteral("my_dramas.forget_deleted_failed"),
                {{QStringLiteral("projectId"), projectId}, {QStringLiteral("error"), QString::fromUtf8(error.what())}});
        }
    }
    dramas->removeProject(projectId);
    if (self)
        self->show(deletedMessage);
}

} // namespace mz
