#pragma once

#include "core/scope/Scope.h"

#include <memory>
#include <vector>

class QQuickView;

namespace mz {

class AppContext;
class AppRootController;
class ImageNetworkAccessManagerFactory;

// The app runner: the root scope with its overrides, then the root view attached to the window. Tears down in the
// reverse order: the view and its engine first, the scope last.
class AppRunner {
public:
    // Creates the root scope; nothing is read from it yet.
    explicit AppRunner(std::vector<Override> overrides);
    ~AppRunner();
    AppRunner(const AppRunner&) = delete;
    AppRunner& operator=(const AppRunner&) = delete;

    // Builds what the views reach of the scope and loads the root view into `window` (a plain window is made and
    // shown when none is given, as off the desktop); the view's pictures load over the scope's picture cache. The
    // identity is restored after the view's first frame.
    // Throws StateError when the root view does not load.
    void attachRootView(std::unique_ptr<QQuickView> window);

    Scope& scope() const { return *m_scope; }
    AppContext* context() const { return m_context.get(); }
    AppRootController* root() const { return m_root.get(); }
    QQuickView* window() const { return m_window.get(); }

private:
    std::unique_ptr<Scope> m_scope;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<AppRootController> m_root;
    // The engine only borrows it: it goes after the view.
    std::unique_ptr<ImageNetworkAccessManagerFactory> m_networkFactory;
    std::unique_ptr<QQuickView> m_window;
};

} // namespace mz
