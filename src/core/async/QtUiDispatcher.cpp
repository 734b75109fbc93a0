#include "QtUiDispatcher.h"

#include <QMetaObject>

namespace mz {

UiDispatcher::~UiDispatcher() = default;

UiDispatcher& UiDispatcher::system() {
    return QtUiDispatcher::process();
}

QtUiDispatcher& QtUiDispatcher::process() {
    static QtUiDispatcher dispatcher;
    return dispatcher;
}

void QtUiDispatcher::post(Callback callback) {
    QMetaObject::invokeMethod(&m_context, std::move(callback), Qt::QueuedConnection);
}

void QtUiDispatcher::afterFrame(Callback callback) {
    m_afterFrame.push_back(std::move(callback));
}

void QtUiDispatcher::frameSwapped() {
    // Posted: the frame signal may still be on the stack of the render loop.
    for (auto& callback : std::exchange(m_afterFrame, {}))
        post(std::move(callback));
}

} // namespace mz
