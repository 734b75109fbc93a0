/*
 * Connects QML to the application's C++ side: QML obtains the one installed context through the
 * static factory, then asks it for page controllers by screen name, for workbench pages by
 * location, and for the shared router and detail host. What it builds draws its dependencies from
 * the same Scope, which is held by pointer and so has to outlive the context. Window resume and
 * foreground changes are passed on to the shell controller. A separate root controller starts
 * restoring the signed-in identity on the first frame.
 */
#include "AppContext.h"

#include "AppRouter.h"
#include "AppShellController.h"

#include "core/async/Detached.h"
#include "core/scope/PlatformProviders.h"
#include "features/account/profile/ProfilePageController.h"
#include "features/account/profile/ProfileRepo.h"
#include "features/account/session/AuthController.h"
#include "features/account/settings/SettingsPageController.h"
#include "features/account/signin/LoginPageController.h"
#include "features/home/HomePageController.h"
#include "features/home/ui/InspirationDetailHost.h"
#include "features/home/ui/InspirationDetailPageModel.h"
#include "features/home/ui/InspirationsGalleryModel.h"
#include "features/home/ui/MyDramasPageModel.h"
#include "features/workbench/core/api/WorkbenchRouteData.h"
#include "features/workbench/library/ui/AssetLibraryPageModel.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/page/WorkbenchPageMembers.h"

#include <QQmlEngine>

namespace mz {

namespace {
// The QPointer clears itself when the context is destroyed, so a later lookup yields null instead
// of a dangling pointer.
QPointer<AppContext>& installed() {
    static QPointer<AppContext> context;
    return context;
}
} // namespace

// The shell is built from m_router, so the router member must be initialised before it.
AppContext::AppContext(Scope& scope, QObject* parent)
    : QObject(parent), m_router(scope.read(routerProvider)),
      m_shell(std::make_unique<AppShellController>(scope, m_router, *scope.read(timerSourceProvider))),
      m_loginDialogHost(scope.read(loginDialogHostProvider)),
      m_inspirationDetailHost(scope.read(inspirationDetailHostProvider)), m_scope(&scope) {}

// Each call builds a new controller, so asking twice for "HomePage" gives two independent objects.
QObject* AppContext::createScreenController(const QString& screen, QObject* owner) {
    if (screen == QLatin1String("LoginPage"))
        return new LoginPageController(*m_scope, owner);
    if (screen == QLatin1String("SettingsPage"))
        return new SettingsPageController(*m_scope, owner);
    if (screen == QLatin1String("ProfilePage"))
        return new ProfilePageController(*m_scope, owner);
    if (screen == QLatin1String("HomePage"))
        return new HomePageController(*m_scope, owner);
    if (screen == QLatin1String("AssetLibraryPage"))
        return new AssetLibraryPageModel(*m_scope, owner);
    if (screen == QLatin1String("CommercialPage"))
        return new InspirationsGalleryModel(*m_scope, owner);
    if (screen == QLatin1String("MyDramasPage"))
        return new MyDramasPageModel(*m_scope, owner);
    // Unmatched names end here, including "InspirationDetailPage", which needs a location to find
    // its work id; callers must handle null.
    return nullptr;
}

// Only the detail page uses the location; "HomePage" with any location gives the same result as
// the plain lookup.
QObject* AppContext::createLocatedScreenController(const QString& screen, const QString& location, QObject* owner) {
    if (screen == QLatin1String("InspirationDetailPage"))
        return new InspirationDetailPageModel(*m_scope, InspirationDetailPageModel::workIdOf(location), owner);
    return createScreenController(screen, owner);
}

InspirationDetailHost* AppContext::inspirationDetailHost() const {
    return m_inspirationDetailHost.get();
}

QObject* AppContext::createWorkbenchPage(const QString& location, QObject* owner) {
    return new WorkbenchPage(*m_scope, WorkbenchRouteData::fromLocation(location).projectId,
                             workbenchPageServices(*m_scope), owner);
}

// An empty key means the location is not a workbench one.
QString AppContext::workbenchPageKey(const QString& location) const {
    if (!isWorkbenchLocation(location))
        return {};
    return WorkbenchRouteData::fromLocation(location).pageKey();
}

AppContext::~AppContext() = default;

// A second call replaces the detector, and destroying the old one drops its connections to the
// shell.
void AppContext::attachWindow(QWindow* window) {
    m_resume = std::make_unique<AppResumeDetector>(*m_scope->read(clockProvider));
    m_resume->attach(window);
    connect(m_resume.get(), &AppResumeDetector::resumed, m_shell.get(), &AppShellController::applicationResumed);
    connect(m_resume.get(), &AppResumeDetector::foregroundChanged, m_shell.get(),
            &AppShellController::applicationForegroundChanged);
}

AppRouter* AppContext::router() const {
    return m_router.get();
}

// Without the explicit C++ ownership the QML engine would delete the singleton it gets from here.
// The result is null until install has run.
AppContext* AppContext::create(QQmlEngine*, QJSEngine*) {
    AppContext* context = installed();
    if (context)
        QQmlEngine::setObjectOwnership(context, QQmlEngine::CppOwnership);
    return context;
}

void AppContext::install(AppContext* context) {
    installed() = context;
}

AppRootController::AppRootController(Scope& scope, QObject* parent) : QObject(parent), m_scope(scope) {
    // Kept for the whole run: it clears the previous account's cached profile on every identity change.
    m_scope.read(profileCacheInvalidatorProvider);
}

void AppRootController::onFrame() {
    if (m_started)
        return;
    // Set before the restore starts, so a frame arriving meanwhile cannot launch a second one.
    m_started = true;
    auto controller = m_scope.read(authControllerProvider);
    runDetached(QStringLiteral("app_root.restore_identity"), controller->restoreIdentity());
}

} // namespace mz
