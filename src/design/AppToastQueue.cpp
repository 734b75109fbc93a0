/*
 * Decides which toast is on screen, which ones wait and which are dropped. A request enters
 * through show(), which either hands it to present() or appends it to m_queue. present() stores it
 * in m_current, starts the timer and arms m_onDismissed; a dismissal with notify runs that
 * callback, and finish() then frees m_current and lets showNext() pick a waiting request.
 * m_current is the request that holds the slot, while m_shownHost and m_shownMessage are what the
 * properties expose. Hosts and bars are held as QPointers, so destroyed items turn null and are
 * skipped.
 */
#include "AppToastQueue.h"

#include "Theme.h"

#include "core/scope/PlatformProviders.h"

#include <QJSEngine>
#include <QQuickWindow>

#include <algorithm>

namespace mz {

AppToastQueue::AppToastQueue(TimerSource& timers, Settings settings, QObject* parent)
    : QObject(parent), m_timers(&timers), m_settings(settings) {}

AppToastQueue::AppToastQueue(std::nullptr_t) : m_timers(nullptr) {}

// Members are destroyed in reverse order of declaration, so without the explicit reset
// m_onDismissed and m_hosts would go before the timer whose callback uses them.
AppToastQueue::~AppToastQueue() {
    m_suspended = true;
    m_timer.reset();
}

AppToastQueue& AppToastQueue::instance() {
    static AppToastQueue* queue = [] {
        // Process-wide (a QML singleton that may be made before any scope): a scope lends it its timer source
        // through appToastTimersProvider.
        auto* q = new AppToastQueue(nullptr); // engines only borrow it
        QJSEngine::setObjectOwnership(q, QJSEngine::CppOwnership);
        return q;
    }();
    return *queue;
}

// clear() comes first because the running timer was started on the old source.
void AppToastQueue::setTimerSource(TimerSource* timers) {
    clear();
    m_timers = timers;
}

std::chrono::milliseconds AppToastQueue::durationOf(AppFeedbackTone tone) const {
    switch (tone) {
    case AppFeedbackTone::success:
        return m_settings.success;
    case AppFeedbackTone::info:
        return m_settings.info;
    case AppFeedbackTone::warning:
        return m_settings.warning;
    case AppFeedbackTone::error:
        return m_settings.error;
    }
    // Reached only by a value that matches none of the cases.
    return m_settings.info;
}

QString AppToastQueue::iconFor(AppFeedbackTone tone) {
    switch (tone) {
    case AppFeedbackTone::success:
        return QStringLiteral("check_circle");
    case AppFeedbackTone::info:
        return QStringLiteral("info");
    case AppFeedbackTone::warning:
        return QStringLiteral("warning");
    case AppFeedbackTone::error:
        return QStringLiteral("error");
    }
    return {};
}

QColor AppToastQueue::accentFor(AppFeedbackTone tone) {
    const Theme& theme = Theme::instance();
    switch (tone) {
    case AppFeedbackTone::success:
        return theme.primary();
    case AppFeedbackTone::info:
        return theme.secondary();
    case AppFeedbackTone::warning:
        return theme.tertiary();
    case AppFeedbackTone::error:
        return theme.danger();
    }
    return theme.primary();
}

// hasContext tells a request made without a context from one whose context has since been
// destroyed, as the QPointer is null in both cases. An item must also still be in a window;
// another kind of object only has to be alive.
bool AppToastQueue::isMounted(const AppToastRequest& request) const {
    if (!request.hasContext)
        return true;
    if (!request.context)
        return false;
    if (auto* item = qobject_cast<QQuickItem*>(request.context.data()))
        return item->window() != nullptr;
    return true;
}

// With host A attached in window 1 and host B in window 2, an item in window 2 gets B, while a
// request without a context gets A, the first attached. A context that is neither an item nor a
// window also takes the first host that has a window.
QQuickItem* AppToastQueue::hostFor(const AppToastRequest& request) const {
    QQuickWindow* window = nullptr;
    if (request.hasContext && request.context) {
        if (auto* item = qobject_cast<QQuickItem*>(request.context.data())) {
            window = item->window();
            if (!window)
                return nullptr;
        } else {
            window = qobject_cast<QQuickWindow*>(request.context.data());
        }
    }
    for (const auto& host : m_hosts) {
        if (!host || !host->window())
            continue;
        if (!window || host->window() == window)
            return host;
    }
    return nullptr;
}

void AppToastQueue::show(QObject* context, const AppToastMessage& message) {
    if (message.message.trimmed().isEmpty())
        return;
    // The current toast lost its context or host. Dismissing with notify may bring up a waiting
    // toast, so m_current can be set again when the new message is compared with it below.
    if (m_current && !isPresentable(*m_current)) {
        m_current.reset();
        dismiss(true);
    }
    AppToastRequest request{context, context != nullptr, message};
    const bool waits = message.tone == AppFeedbackTone::warning || message.tone == AppFeedbackTone::error;
    // Only a warning or error that differs from the current toast waits. A repeat of the current
    // one goes to present(), which restarts its time on screen.
    if (m_current && m_current->message.key() != message.key() && waits) {
        const bool duplicate = std::any_of(m_queue.begin(), m_queue.end(), [&](const AppToastRequest& queued) {
            return queued.message.key() == message.key();
        });
        // With A shown and maxQueued at 2, errors B and C wait, a second B is dropped as a
        // duplicate and D is dropped because the queue is full.
        if (!duplicate && int(m_queue.size()) < m_settings.maxQueued) {
            m_queue.push_back(std::move(request));
            emit changed();
        }
        return;
    }
    present(request);
}

void AppToastQueue::present(const AppToastRequest& request) {
    // The request is dropped, and showNext() does nothing if another toast still holds the slot.
    if (!isPresentable(request)) {
        showNext();
        return;
    }
    m_current = request;
    QQuickItem* host = hostFor(request);
    if (!host)
        return;
    // Takes the old toast down without its callback: finish() would reset the m_current just set
    // and pull in a queued toast. The queue itself is kept, so waiting errors follow after an info
    // toast that cut in.
    dismiss(false);
    m_shownHost = host;
    m_shownMessage = request.message;
    ++m_presentation;
    if (m_timers) {
        m_timer.emplace(*m_timers);
        m_timer->start(durationOf(request.message.tone), [this] { dismiss(true); });
    }
    // Must come after dismiss(false), which empties m_onDismissed.
    m_onDismissed = [this] { finish(); };
    emit changed();
    emit presentationChanged();
}

void AppToastQueue::dismiss(bool notify) {
    m_timer.reset();
    // A destroyed host leaves m_shownHost null while the message is still set, so either one
    // counts as shown.
    const bool wasShown = m_shownHost || m_shownMessage;
    m_shownHost = nullptr;
    m_shownMessage.reset();
    // Taken out before it runs, because the callback can present the next toast, which arms
    // m_onDismissed again.
    auto callback = std::exchange(m_onDismissed, {});
    if (wasShown)
        emit changed();
    if (notify && callback)
        callback();
}

void AppToastQueue::finish() {
    m_current.reset();
    // clear() raises m_suspended so that ending the current toast starts no other.
    if (!m_suspended)
        showNext();
    emit changed();
}

void AppToastQueue::showNext() {
    if (m_current)
        return;
    // Each entry leaves the queue before it is checked, so one whose context is gone or that has
    // no host is discarded, not retried later.
    while (!m_queue.empty()) {
        AppToastRequest next = std::move(m_queue.front());
        m_queue.pop_front();
        if (!isMounted(next))
            continue;
        if (hostFor(next)) {
            present(next);
            return;
        }
    }
}

void AppToastQueue::clear() {
    m_suspended = true;
    m_queue.clear();
    m_current.reset();
    dismiss(true);
    m_suspended = false;
    emit changed();
}

void AppToastQueue::showToast(QObject* context, const QString& tone, const QString& message) {
    show(context, {parseEnumOr(tone, AppFeedbackTone::info), message});
}

void AppToastQueue::attachHost(QQuickItem* host) {
    if (!host)
        return;
    // Removes dead entries and any earlier entry for this host, so it is listed once and moves to
    // the end of the search order.
    m_hosts.erase(std::remove_if(m_hosts.begin(), m_hosts.end(), [host](const auto& h) { return !h || h == host; }),
                  m_hosts.end());
    m_hosts.push_back(host);
}

void AppToastQueue::detachHost(QQuickItem* host) {
    m_hosts.erase(std::remove_if(m_hosts.begin(), m_hosts.end(), [host](const auto& h) { return !h || h == host; }),
                  m_hosts.end());
    // The host is already out of m_hosts here, so the toast that follows cannot be placed on it.
    if (m_shownHost == host) {
        // Its toast is gone with it; the next one may still show elsewhere.
        dismiss(true);
    }
}

void AppToastQueue::attachClearance(QQuickItem* bar) {
    if (!bar)
        return;
    detachClearance(bar);
    m_clearances.push_back(bar);
}

void AppToastQueue::detachClearance(QQuickItem* bar) {
    m_clearances.erase(
        std::remove_if(m_clearances.begin(), m_clearances.end(), [bar](const auto& b) { return !b || b == bar; }),
        m_clearances.end());
}

qreal AppToastQueue::clearanceBottom(QQuickItem* host) const {
    if (!host || !host->window())
        return 0;
    qreal bottom = 0;
    for (const auto& bar : m_clearances) {
        if (!bar || bar->window() != host->window() || !bar->isVisible() || bar->height() <= 0)
            continue;
        // Bars whose bottom edges lie at 48 and 88 in the scene give 88. Starting from 0 means a
        // bar scrolled above the top edge adds nothing.
        bottom = std::max(bottom, bar->mapToScene(QPointF(0, bar->height())).y());
    }
    return bottom;
}

// Reads m_current, the request in the slot, whereas message(), toneName(), iconName() and accent()
// read m_shownMessage.
std::optional<AppToastMessage> AppToastQueue::current() const {
    if (!m_current)
        return std::nullopt;
    return m_current->message;
}

std::vector<AppToastMessage> AppToastQueue::queued() const {
    std::vector<AppToastMessage> out;
    for (const auto& request : m_queue)
        out.push_back(request.message);
    return out;
}

QString AppToastQueue::message() const {
    return m_shownMessage ? m_shownMessage->message : QString();
}
QString AppToastQueue::toneName() const {
    return m_shownMessage ? memberName(m_shownMessage->tone) : QString();
}
QString AppToastQueue::iconName() const {
    return m_shownMessage ? iconFor(m_shownMessage->tone) : QString();
}
QColor AppToastQueue::accent() const {
    return m_shownMessage ? accentFor(m_shownMessage->tone) : Theme::instance().primary();
}

void AppToastQueue::setAnimationsEnabled(bool enabled) {
    if (enabled == m_animationsEnabled)
        return;
    m_animationsEnabled = enabled;
    emit animationsEnabledChanged();
}

const Provider<TimerSource*> appToastTimersProvider{"appToastTimersProvider", [](Ref& ref) {
                                                        TimerSource* timers = ref.watch(timerSourceProvider);
                                                        QPointer<AppToastQueue> queue = &AppToastQueue::instance();
                                                        queue->setTimerSource(timers);
                                                        ref.onDispose([queue, timers] {
                                                            // A later scope may have bound the queue to its own timers
                                                            // meanwhile; those stay.
                                                            if (queue && queue->timerSource() == timers)
                                                                queue->setTimerSource(nullptr);
                                                        });
                                                        return timers;
                                                    }};

void showAppToast(QObject* context, const AppToastMessage& message) {
    AppToastQueue::instance().show(context, message);
}
void showErrorMessageToast(QObject* context, const QString& text) {
    showAppToast(context, {AppFeedbackTone::error, text});
}
void showWarningToast(QObject* context, const QString& text) {
    showAppToast(context, {AppFeedbackTone::warning, text});
}
void showErrorToast(QObject* screen, const QString& text) {
    showAppToast(screen, {AppFeedbackTone::error, text});
}
void dismissAppToast(bool notify) {
    AppToastQueue::instance().dismiss(notify);
}
void clearAppToasts() {
    AppToastQueue::instance().clear();
}

} // namespace mz
