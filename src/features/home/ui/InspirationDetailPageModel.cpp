/*
 * Loads one work by its id and turns the outcome into a status, an error text and the fields a
 * page binds to. The constructor starts the first load through retry(), and the page can call
 * retry() again later. retry() resets the state and hands load() a request number, which load()
 * compares after its wait before it writes anything.
 */
#include "features/home/ui/InspirationDetailPageModel.h"

#include "features/home/data/InspirationProviders.h"

#include "core/async/Detached.h"
#include "core/routing/AppNavigator.h"
#include "core/routing/RouteLocation.h"

#include <QUrl>

namespace mz {

const Provider<InspirationDetailPageLoader> inspirationDetailPageLoaderProvider{
    "inspirationDetailPageLoaderProvider",
    [](Ref& ref) -> InspirationDetailPageLoader { return ref.watch(inspirationDetailByIdProvider); }};

InspirationDetailPageModel::InspirationDetailPageModel(Scope& scope, QString workId, QObject* parent)
    : QObject(parent), m_scope(scope), m_workId(std::move(workId)) {
    retry();
}

InspirationDetailPageModel::~InspirationDetailPageModel() = default;

QString InspirationDetailPageModel::workIdOf(const QString& location) {
    const QString path = locationPath(location);
    const QString prefix = QStringLiteral("/work-detail/");
    if (!path.startsWith(prefix))
        return {};
    // Decoded after the prefix is cut off: a rest of "a%20b" gives "a b".
    return QUrl::fromPercentEncoding(path.mid(prefix.size()).toUtf8());
}

void InspirationDetailPageModel::retry() {
    // Raised before the new load starts, so a load still waiting finds its number outdated.
    const int request = ++m_request;
    m_status = QStringLiteral("loading");
    m_error.clear();
    m_work.reset();
    emit changed();
    runDetached(QStringLiteral("inspiration_detail_page.load"),
                load(QPointer<InspirationDetailPageModel>(this), request));
}

void InspirationDetailPageModel::back() {
    auto navigator = m_scope.read(appNavigatorProvider);
    // Falls back to "/" when pop() reports that it left nothing.
    if (!navigator->pop())
        navigator->go(QStringLiteral("/"));
}

QCoro::Task<> InspirationDetailPageModel::load(QPointer<InspirationDetailPageModel> self, int request) {
    auto loader = self->m_scope.read(inspirationDetailPageLoaderProvider);
    auto loading = loader(self->m_workId);
    Result<InspirationWork> result = co_await std::move(loading);
    // The page may be gone after the wait, so self is tested before its request number is read.
    if (!self || self->m_request != request)
        co_return;
    if (result.isSuccess()) {
        self->m_work = std::move(result).value();
        self->m_status = QStringLiteral("data");
    } else {
        self->m_error = result.failure().userMessage();
        self->m_status = QStringLiteral("error");
    }
    emit self->changed();
}

} // namespace mz
