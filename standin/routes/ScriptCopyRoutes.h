#pragma once

#include <QString>

#include <optional>

namespace mz {

class StandinServer;

// How the next script generation requests are answered; every member left unset keeps the plain answer.
struct StandinScriptGenerationSettings {
    // A business code the next request is answered with, once: "POINT_QUOTE_STALE", "task_running" (a task of
    // the same request is said to be running already: one is started silently and its id answered), or any other
    // code (a refusal that spends nothing).
    std::optional<QString> nextBusinessCode;
    // How the tasks end: "success" (default), "failure" or "cancelled", after `runningPolls` running polls.
    QString outcome = QStringLiteral("success");
    int runningPolls = 2;
    QString failureMessage = QStringLiteral("剧本生成失败");
};

void standinSetScriptGeneration(StandinServer& server, const StandinScriptGenerationSettings& settings);

} // namespace mz
