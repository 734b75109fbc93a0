#pragma once

#include "AppToastMessage.h"
#include "core/async/TimerSource.h"
#include "core/scope/Scope.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace mz {

// A pending toast: where it was asked for (nullptr: no UI context, the first window with a host) and what.
struct AppToastRequest {
    QPointer<QObject> context;
    bool hasContext = false;
    AppToastMessage message;
};

// How long each tone stays and how many warnings and errors may wait.
struct AppToastSettings {
    std::chrono::milliseconds success{3000};
    std::chrono::milliseconds info{3000};
    std::chrono::milliseconds warning{4000};
    std::chrono::milliseconds error{6000};
    int maxQueued = 2;
};

// The process-wide toast machinery: at most one toast on screen; success and info replace whatever is shown;
// a different warning or error that arrives while one is shown waits in a queue of at most 2. Toasts appear in
// a window that holds an AppToastHost (QML). QML reaches it through the `AppToasts` singleton.
class AppToastQueue : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

    Q_PROPERTY(bool shown READ isShown NOTIFY changed)
    Q_PROPERTY(QQuickItem* host READ host NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString tone READ toneName NOTIFY changed)
    Q_PROPERTY(QString iconName READ iconName NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    // Grows by one each time a toast is put on screen (the entrance animation restarts on it).
    Q_PROPERTY(int presentation READ presentation NOTIFY presentationChanged)
    Q_PROPERTY(int queuedCount READ queuedCount NOTIFY changed)
    Q_PROPERTY(bool animationsEnabled READ animationsEnabled WRITE setAnimationsEnabled NOTIFY animationsEnabledChanged)

public:
    using Settings = AppToastSettings;

    explicit AppToastQueue(TimerSource& timers, Settings settings = {}, QObject* parent = nullptr);
    ~AppToastQueue() override;

    static AppToastQueue& instance();

    // Requests a toast from `context` (an item, a window, or nullptr outside the UI tree).
    void show(QObject* context, const AppToastMessage& message);
    // Removes the toast on screen at once; with notify the next queued toast follows.
    void dismiss(bool notify = true);
    // Forgets every pending and shown toast without showing anything next.
    void clear();

    // Replaces the timers (anything pending is cleared first). The process-wide queue has none while no scope
    // holds appToastTimersProvider; a toast then stays until it is dismissed.
    void setTimerSource(TimerSource* timers);
    void setTimerSource(TimerSource& timers) { setTimerSource(&timers); }
    TimerSource* timerSource() const { return m_timers; }

    Q_INVOKABLE void showToast(QObject* context, const QString& tone, const QString& message);
    Q_INVOKABLE void close() { dismiss(true); }
    Q_INVOKABLE void clearAll() { clear(); }
    Q_INVOKABLE void attachHost(QQuickItem* host);
    Q_INVOKABLE void detachHost(QQuickItem* host);
    // Bars whose controls a toast must not cover (a page's header with its step tabs): an AppToastClearance
    // registers its bar.
    Q_INVOKABLE void attachClearance(QQuickItem* bar);
    Q_INVOKABLE void detachClearance(QQuickItem* bar);
    // The lowest bottom edge, in scene coordinates, of the visible bars in `host`'s window (0: none).
    Q_INVOKABLE qreal clearanceBottom(QQuickItem* host) const;

    std::optional<AppToastMessage> current() const;
    std::vector<AppToastMessage> queued() const;
    std::chrono::milliseconds durationOf(AppFeedbackTone tone) const;

    bool isShown() const { return m_shownHost != nullptr; }
    QQuickItem* host() const { return m_shownHost; }
    QString message() const;
    QString toneName() const;
    QString iconName() const;
    QColor accent() const;
    int presentation() const { return m_presentation; }
    int queuedCount() const { return int(m_queue.size()); }
    bool animationsEnabled() const { return m_animationsEnabled; }
    void setAnimationsEnabled(bool enabled);

    static QString iconFor(AppFeedbackTone tone);
    static QColor accentFor(AppFeedbackTone tone);

signals:
    void changed();
    void presentationChanged();
    void animationsEnabledChanged();

private:
    explicit AppToastQueue(std::nullptr_t);

    bool isMounted(const AppToastRequest& request) const;
    QQuickItem* hostFor(const AppToastRequest& request) const;
    bool isPresentable(const AppToastRequest& request) const { return isMounted(request) && hostFor(request); }
    void present(const AppToastRequest& request);
    void showNext();
    void finish();

    TimerSource* m_timers;
    Settings m_settings;
    std::optional<AppToastRequest> m_current;
    std::deque<AppToastRequest> m_queue;
    QPointer<QQuickItem> m_shownHost;
    std::optional<AppToastMessage> m_shownMessage;
    std::optional<ScopedTimer> m_timer;
    std::function<void()> m_onDismissed;
    bool m_suspended = false;
    int m_presentation = 0;
    bool m_animationsEnabled = true;
    std::vector<QPointer<QQuickItem>> m_hosts;
    std::vector<QPointer<QQuickItem>> m_clearances;
};

void showAppToast(QObject* context, const AppToastMessage& message);
void showErrorMessageToast(QObject* context, const QString& text);
void showWarningToast(QObject* context, const QString& text);
// For a screen's own state object: an error toast in that screen's context.
void showErrorToast(QObject* screen, const QString& text);
void dismissAppToast(bool notify = true);
void clearAppToasts();

// The timers of the process-wide toasts, lent by a scope's timer source for as long as that scope holds this value:
// reading it binds the queue to the scope's timer source, and disposing it (with the scope) clears what is shown and
// unbinds the queue, so no toast timer outlives the timer source it runs on. The root scope reads it at start.
extern const Provider<TimerSource*> appToastTimersProvider;

// What code outside the UI tree calls to show a toast; the root scope may replace it.
using AppToastPresenter = std::function<void(QObject* context, const AppToastMessage& message)>;
inline const Provider<AppToastPresenter> appToastPresenterProvider{
    "appToastPresenterProvider", [](Ref&) -> AppToastPresenter { return &showAppToast; }};

} // namespace mz
