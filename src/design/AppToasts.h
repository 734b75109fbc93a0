#pragma once

#include "AppToastQueue.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace mz {

// QML's door to the process-wide toast queue: `AppToasts.show(this, "error", text)`; the host binds to
// `AppToasts.queue`. Every engine's instance forwards to the same queue.
class AppToasts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(mz::AppToastQueue* queue READ queue CONSTANT)

public:
    explicit AppToasts(QObject* parent = nullptr) : QObject(parent) {}

    AppToastQueue* queue() const { return &AppToastQueue::instance(); }

    // tone: "success", "info", "warning" or "error"; context: the requesting item.
    Q_INVOKABLE void show(QObject* context, const QString& tone, const QString& message) const {
        queue()->showToast(context, tone, message);
    }
    Q_INVOKABLE void close() const { queue()->dismiss(true); }
    Q_INVOKABLE void clear() const { queue()->clear(); }
};

} // namespace mz
