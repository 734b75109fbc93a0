#include "AppRunner.h"

#include "AppContext.h"
#include "ImageNetworkAccessManagerFactory.h"
#include "RootScope.h"

#include "core/async/QtUiDispatcher.h"
#include "core/network/ApiClient.h"
#include "core/network/HttpClient.h"
#include "core/network/NetworkProviders.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"
#include "design/AppToastQueue.h"
#include "design/LinkOpener.h"
#include "features/workbench/core/session/WorkbenchQuitFlushes.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickView>

namespace mz {

AppRunner::AppRunner(std::vector<Override> overrides) : m_scope(createRootScope(std::move(overrides))) {}

AppRunner::~AppRunner() {
    // What the quit's page flushes still write (a rename, the unsaved texts, the active session) ends first: Qt
    // announces the quit after its loop, so nothing else waits for them.
    if (m_scope && !m_scope->isDisposed())
        m_scope->read(workbenchQuitFlushesProvider)->waitForAll();
    // Requests still out at the end (a first load over a dead network, waiting between attempts) end here: the
    // forced close aborts them. A rebuilt client only closes gently, letting its requests finish.
    if (m_scope && !m_scope->isDisposed()) {
        try {
            m_scope->read(apiClientProvider)->http()->close(true);
        } catch (...) {
        }
    }
    // The view's items read the context; they go first.
    m_window.reset();
    // What the forced close and the views' own ends cancelled (aborted transfers, a player's load) resumes on
    // posted events: sent now, so no frame outlives the scope.
    QCoreApplication::sendPostedEvents();
    AppContext::install(nullptr);
    m_context.reset();
    m_root.reset();
    m_scope.reset();
    // The scope's disposal cancels what still waited (a checkout between its queries, a card's video load); their
    // frames resume on posted events, here, while what they hold on to still exists.
    QCoreApplication::sendPostedEvents();
}

void AppRunner::attachRootView(std::unique_ptr<QQuickView> window) {
    if (m_window)
        throw StateError(QStringLiteral("The root view is already attached"));
    installAppLinkOpener(m_scope->read(linkOpenerProvider));
    // The process-wide toasts run on the root timers until the scope goes.
    m_scope->read(appToastTimersProvider);
    m_context = std::make_unique<AppContext>(*m_scope);
    AppContext::install(m_context.get());
    m_root = std::make_unique<AppRootController>(*m_scope);
    const bool made = !window;
    m_window = made ? std::make_unique<QQuickView>() : std::move(window);
    // Before anything loads: the engine asks the factory for each thread's manager on that thread's first request.
    m_networkFactory = std::make_unique<ImageNetworkAccessManagerFactory>(m_scope->read(imageCacheSettingsProvider));
    m_window->engine()->setNetworkAccessManagerFactory(m_networkFactory.get());
    m_window->engine()->addImportPath(QStringLiteral("qrc:/"));
    m_window->setResizeMode(QQuickView::SizeRootObjectToView);
    m_window->setSource(QUrl(QStringLiteral("qrc:/Mozhou/App/Main.qml")));
    if (m_window->status() != QQuickView::Ready || !m_window->rootObject()) {
        QStringList errors;
        for (const auto& error : m_window->errors())
            errors << error.toString();
        throw StateError(QStringLiteral("The root view failed to load: %1").arg(errors.join(QStringLiteral("; "))));
    }
    QObject::connect(m_window.get(), &QQuickWindow::frameSwapped, m_root.get(), &AppRootController::onFrame,
                     Qt::SingleShotConnection);
    // Work waiting for "after the frame" runs once the window has presented one.
    QObject::connect(m_window.get(), &QQuickWindow::frameSwapped, m_window.get(),
                     [] { QtUiDispatcher::process().frameSwapped(); });
    m_context->attachWindow(m_window.get());
    if (made)
        m_window->show();
}

} // namespace mz
