#pragma once

#include "StandinHttp.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace mz {

class StandinServer;

// How the storyboard routes answer; every member left unset keeps the plain answer.
struct StandinStoryboardSettings {
    // The list's storyboards under "storyboards" instead of "list".
    bool listUnderStoryboards = false;
    // The detail as the storyboard object itself instead of {"storyboard": ...}.
    bool detailUnwrapped = false;
    // The shot video reply names this project instead of the request's.
    std::optional<qint64> videoReplyProjectId;
    // The shot video reply, and the storyboard generation reply, without "taskId".
    bool videoReplyWithoutTask = false;
    bool generationReplyWithoutTask = false;
};

void standinSetStoryboardSettings(StandinServer& server, const StandinStoryboardSettings& settings);

// The storyboards of a copy (table "workbench_storyboards"), made from its shots on first use when the copy has
// its storyboard; each record holds the wire fields the list sends plus "_projectId", "_copyId", "_histories" and
// "_videoTaskId". Null when there is no such storyboard.
nlohmann::ordered_json* standinStoryboard(StandinServer& server, qint64 projectId, qint64 copyId, qint64 storyboardId);
// The storyboards of a request's copy (":projectId", ":copyId"), made and settled as the list route does, in the
// list's order; a refusal (404) when the project is not the session's or the copy is missing.
struct StandinCopyStoryboards {
    qint64 userId = 0;
    qint64 projectId = 0;
    qint64 copyId = 0;
    nlohmann::ordered_json* copy = nullptr;
    std::vector<nlohmann::ordered_json*> storyboards;
    std::optional<StandinResponse> refusal;
};
StandinCopyStoryboards standinCopyStoryboards(StandinServer& server, const StandinRequest& request,
                                              const nlohmann::ordered_json& session);
// A storyboard record as the routes send it: internal fields dropped, media paths made absolute for `host`.
nlohmann::ordered_json standinStoryboardWire(const nlohmann::ordered_json& record, const QByteArray& host);

// Every storyboard generation request as received: {"userId", "projectId", "scriptCopyId", "body"}.
const nlohmann::ordered_json& standinStoryboardGenerations(StandinServer& server);
// Every accepted shot video request: {"userId", "projectId", "scriptCopyId", "storyboardId", "body", "taskId"}.
const nlohmann::ordered_json& standinShotVideoRequests(StandinServer& server);

} // namespace mz
