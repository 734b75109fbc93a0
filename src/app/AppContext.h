#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "AppResumeDetector.h"
#include "AppRouter.h"
#include "AppShellController.h"
#include "features/account/signin/LoginDialogHost.h"
#include "features/home/ui/InspirationDetailHost.h"

class QQmlEngine;
class QJSEngine;

namespace mz {

class Scope;

// What the app's views reach of the root scope: the router and the shell's controller. Made once by the app
// runner (or a test) and handed to QML as a singleton.
class AppContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(mz::AppRouter* router READ router CONSTANT)
    Q_PROPERTY(mz::AppShellController* shell READ shell CONSTANT)
    Q_PROPERTY(mz::LoginDialogHost* loginDialogHost READ loginDialogHost CONSTANT)
    Q_PROPERTY(mz::InspirationDetailHost* inspirationDetailHost READ inspirationDetailHost CONSTANT)

public:
    AppContext(Scope& scope, QObject* parent = nullptr);
    ~AppContext() override;

    AppRouter* router() const;
    AppShellController* shell() const { return m_shell.get(); }
    LoginDialogHost* loginDialogHost() const { return m_loginDialogHost.get(); }
    InspirationDetailHost* inspirationDetailHost() const;

    // The controller of a routed screen ("LoginPage", "SettingsPage", "ProfilePage", "HomePage"), owned by `owner`
    // (the page), or null for a screen without one.
    Q_INVOKABLE QObject* createScreenController(const QString& screen, QObject* owner);
    // The same for a screen that reads its location ("InspirationDetailPage" and its work id).
    Q_INVOKABLE QObject* createLocatedScreenController(const QString& screen, const QString& location, QObject* owner);
    // The workbench page model of a workbench location (its project, or the draft), owned by `owner`.
    Q_INVOKABLE QObject* createWorkbenchPage(const QString& location, QObject* owner);
    // The element key of a workbench location's page ("mv-maker-project-<id>" or "mv-maker-project-new"); empty for
    // any other location, so a page kept out of sight keeps its project.
    Q_INVOKABLE QString workbenchPageKey(const QString& location) const;

    // Follows the main window and the application for resumes (payment recovery).
    void attachWindow(QWindow* window);

    static AppContext* create(QQmlEngine*, QJSEngine*);
    static void install(AppContext* context);

private:
    std::shared_ptr<AppRouter> m_router;
    std::unique_ptr<AppShellController> m_shell;
    std::shared_ptr<LoginDialogHost> m_loginDialogHost;
    std::shared_ptr<InspirationDetailHost> m_inspirationDetailHost;
    Scope* m_scope;
    std::unique_ptr<AppResumeDetector> m_resume;
};

// Restores the signed-in identity once, after the first frame is on screen.
class AppRootController : public QObject {
    Q_OBJECT
public:
    explicit AppRootController(Scope& scope, QObject* parent = nullptr);
    bool started() const { return m_started; }
    // The end of a frame; only the first one does anything.
    void onFrame();

private:
    Scope& m_scope;
    bool m_started = false;
};

} // namespace mz
