#pragma once

#include "features/workbench/core/session/AppLifecycleSource.h"

#include <QObject>

#include <memory>

namespace mz {

class AppForegroundState;
class WorkbenchPageFlushGate;
class WorkbenchQuitFlushes;

// The workbench page's lifecycle rule, for as long as the page is mounted (this object lives): every state moves
// the foreground flag; inactive, paused and detached also start the page flush without waiting for it (a failed
// flush is reported as the error of detached work, and the gate forgets it). The flush of detached (the quit) is
// handed to the quit flushes, which the app waits for before it tears down.
class WorkbenchLifecycleFlush : public QObject {
    Q_OBJECT
public:
    WorkbenchLifecycleFlush(AppLifecycleSource* source, std::shared_ptr<AppForegroundState> foreground,
                            std::shared_ptr<WorkbenchPageFlushGate> gate,
                            std::shared_ptr<WorkbenchQuitFlushes> quitFlushes = nullptr, QObject* parent = nullptr);

    void handle(AppLifecycleState state);

private:
    std::shared_ptr<AppForegroundState> m_foreground;
    std::shared_ptr<WorkbenchPageFlushGate> m_gate;
    std::shared_ptr<WorkbenchQuitFlushes> m_quitFlushes;
};

} // namespace mz
