#pragma once

#include "core/scope/Scope.h"

#include <QString>

#include <memory>

namespace mz {

// Navigation as other screens ask for it. The app's router implements it.
class AppNavigator {
public:
    virtual ~AppNavigator();
    // Replaces the current location; for a location of the shell this switches the tab.
    virtual void go(const QString& location) = 0;
    // Opens a location on top of the current one, so that going back returns.
    virtual void push(const QString& location) = 0;
    // Goes back one page; false when there is nothing to go back to.
    virtual bool pop() = 0;
    virtual QString currentLocation() const = 0;
};

// Remembers what was asked, without showing anything: the default until the root scope installs the router, and
// the double that tests read.
class RecordingNavigator final : public AppNavigator {
public:
    void go(const QString& location) override;
    void push(const QString& location) override;
    bool pop() override;
    QString currentLocation() const override;

    QStringList history; // "go /x", "push /y", "pop"

private:
    QStringList m_stack{QStringLiteral("/")};
};

extern const Provider<std::shared_ptr<AppNavigator>> appNavigatorProvider;

} // namespace mz
