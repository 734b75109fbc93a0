/*
 * Keeps a navigation stack in memory and logs each request as text, including a pop that is
 * refused.
 */
#include "AppNavigator.h"

namespace mz {

AppNavigator::~AppNavigator() = default;

void RecordingNavigator::go(const QString& location) {
    history << QStringLiteral("go ") + location;
    m_stack = {location};
}

void RecordingNavigator::push(const QString& location) {
    history << QStringLiteral("push ") + location;
    m_stack << location;
}

bool RecordingNavigator::pop() {
    history << QStringLiteral("pop");
    // The last location stays: the stack starts with "/" and go leaves one entry, so
    // currentLocation always has an element to return.
    if (m_stack.size() < 2) return false;
    m_stack.removeLast();
    return true;
}

QString RecordingNavigator::currentLocation() const { return m_stack.last(); }

const Provider<std::shared_ptr<AppNavigator>> appNavigatorProvider{
    "appNavigatorProvider", [](Ref&) -> std::shared_ptr<AppNavigator> { return std::make_shared<RecordingNavigator>(); }};

} // namespace mz
