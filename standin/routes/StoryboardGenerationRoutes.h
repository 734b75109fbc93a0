#pragma once

#include "StandinHttp.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace mz {

class StandinServer;

// What POST ".../storyboards/generate" enforces before it submits: "taskMode" "create" or "retry", positive
// "scriptVersion" and "projectContextVersion", and the key and token of a "storyboard_gen" quote of the account
// for the project, spent once. The refusal to answer, or none.
std::optional<StandinResponse> standinCheckStoryboardGeneration(StandinServer& server, qint64 userId, qint64 projectId,
                                                                const nlohmann::ordered_json& body);
// Remembers a submitted generation task of a copy (table "storyboard_generation_tasks").
void standinTrackStoryboardGeneration(StandinServer& server, qint64 userId, qint64 projectId, qint64 copyId,
                                      qint64 taskId);
// Ends the copy's finished generation tasks; true when one of them succeeded since the last call.
bool standinSettleStoryboardGenerations(StandinServer& server, qint64 userId, qint64 copyId);

} // namespace mz
