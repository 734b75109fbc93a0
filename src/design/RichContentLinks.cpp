/*
 * Takes a tapped link from QML to the system. activate() answers a link isHttpsUrl() rejects with
 * a toast and refused(); any other goes to a detached coroutine that awaits the opener and ends in
 * finished().
 */
#include "RichContentLinks.h"

#include "AppToastQueue.h"
#include "LinkOpener.h"
#include "core/async/Detached.h"

namespace mz {

namespace {
// Parameters are taken by value so the coroutine frame owns them: activate() has returned by the
// time the opener answers.
QCoro::Task<> openAndReport(QPointer<RichContentLinks> self, std::shared_ptr<LinkOpener> opener, QUrl url) {
    const bool opened = co_await tryOpenLink(std::move(opener), std::move(url));
    if (!self)
        co_return; // the view went away meanwhile
    QPointer<QObject> context = self->context();
    if (!opened && context)
        showAppToast(context, {AppFeedbackTone::error, RichContentLinks::failedMessage()});
    emit self->finished(opened);
}
} // namespace

void RichContentLinks::setContext(QObject* context) {
    if (m_context == context)
        return;
    m_context = context;
    emit contextChanged();
}

void RichContentLinks::activate(const QString& href) {
    if (!isHttpsUrl(href)) {
        showAppToast(context(), {AppFeedbackTone::error, refusedMessage()});
        emit refused(href);
        return;
    }
    runDetached(QStringLiteral("RichContentLinks.activate"),
                openAndReport(QPointer<RichContentLinks>(this), appLinkOpener(), QUrl(href, QUrl::StrictMode)));
}

} // namespace mz
