/*
 * Holds the one open dialog and a promise that stands for its closing. Each way out, be it a
 * close, a replacing show, the destructor or the provider's disposal, runs through close, which
 * settles the promise and lets the waiting show return.
 */
#include "features/home/ui/InspirationDetailHost.h"

#include "features/home/ui/InspirationDetailViewModel.h"

namespace mz {

InspirationDetailHost::InspirationDetailHost(QObject* parent) : QObject(parent) {}

InspirationDetailHost::~InspirationDetailHost() {
    close();
}

QCoro::Task<> InspirationDetailHost::show(InspirationDetailViewModel* view) {
    close();
    view->setParent(this);
    m_view = view;
    // The local copy is needed: a viewChanged handler or start may call close, which empties
    // m_closed.
    auto closed = std::make_shared<SharedPromise<void>>();
    m_closed = closed;
    emit viewChanged();
    view->start();
    const SharedFuture<void> future = closed->future();
    co_await future;
}

void InspirationDetailHost::close() {
    InspirationDetailViewModel* view = m_view;
    // Both fields are emptied before the signal, so a nested call finds no open dialog.
    auto closed = std::exchange(m_closed, nullptr);
    m_view = nullptr;
    if (view) {
        emit viewChanged();
        view->dispose();
        view->deleteLater();
    }
    if (closed && !closed->isDone())
        closed->complete();
}

void InspirationDetailHost::closeView(InspirationDetailViewModel* view) {
    if (view && view == m_view)
        close();
}

const Provider<std::shared_ptr<InspirationDetailHost>> inspirationDetailHostProvider{
    "inspirationDetailHostProvider", [](Ref& ref) {
        auto host = std::make_shared<InspirationDetailHost>();
        std::weak_ptr<InspirationDetailHost> weak = host;
        ref.onDispose([weak]() {
            if (auto h = weak.lock())
                h->close();
        });
        return host;
    }};

} // namespace mz
