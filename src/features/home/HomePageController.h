#pragma once

#include "core/scope/Scope.h"
#include "features/home/ui/HomeFeedViewModel.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace mz {

// The home page of "/": whether it offers the creation actions (the workbench capability), which layout a width
// takes, and the two actions, each behind the sign-in gate. The controller lives as long as its page: an action
// whose page went away (during the sign-in, the file dialog or a request) shows and opens nothing.
class HomePageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the \"/\" route")
    Q_PROPERTY(bool creationActionsShown READ creationActionsShown CONSTANT)
    // An action is running (from its tap until the workbench opens or it gives up); taps meanwhile are ignored.
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    // The banners, the inspiration cards and their taps.
    Q_PROPERTY(mz::HomeFeedViewModel* feed READ feed CONSTANT)

public:
    // Below this width the page takes its mobile layout.
    static constexpr qreal mobileBreakpoint = 600;

    explicit HomePageController(Scope& scope, QObject* parent = nullptr);
    ~HomePageController() override;

    bool creationActionsShown() const { return m_creationActionsShown; }
    bool isRunning() const { return m_running; }
    HomeFeedViewModel* feed() const { return m_feed; }

    Q_INVOKABLE bool isMobileLayout(qreal width) const { return width < mobileBreakpoint; }

    // "开始创作": a fresh draft in the workbench.
    Q_INVOKABLE void startCreation();
    // "上传剧本": a TXT or Markdown file imported into a new project. The file dialog opens over `dialogContext`,
    // the page's shown item (the dialog needs its window and QML engine).
    Q_INVOKABLE void uploadScript(QQuickItem* dialogContext);

signals:
    void runningChanged();

private:
    enum class Action { startCreation, uploadScript };
    void begin(Action action, QQuickItem* dialogContext = nullptr);
    static QCoro::Task<> run(QPointer<HomePageController> self, Scope* scope, Action action,
                             QPointer<QQuickItem> dialogContext);
    void setRunning(bool running);

    Scope& m_scope;
    bool m_creationActionsShown = false;
    bool m_running = false;
    HomeFeedViewModel* m_feed;
};

} // namespace mz
