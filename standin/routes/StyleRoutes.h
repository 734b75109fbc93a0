#pragma once

#include <nlohmann/json.hpp>

#include <QString>

namespace mz {

class StandinServer;

// Which of the service's three catalog forms GET "/api/mobile/v2/workbench/styles" answers with.
enum class StandinStyleCatalogForm { categories, presetCategories, presets };

// How the style routes answer; every member left as it is keeps the plain answer.
struct StandinStyleSettings {
    StandinStyleCatalogForm form = StandinStyleCatalogForm::categories;
    // False: DELETE answers {"deleted": false} and keeps the style.
    bool confirmDeletion = true;
    // The quota of custom styles per account.
    qint64 maxCustomStyles = 10;
};
void standinSetStyleSettings(StandinServer& server, const StandinStyleSettings& settings);

// The custom styles of every account, as stored: {"userId", "styleId", "name", "prompt", "referenceImageUrl",
// "generatedImageUrl", "taskStatus", "referenceTaskId", "createdAt", "updatedAt"}.
nlohmann::ordered_json& standinCustomStyles(StandinServer& server);

} // namespace mz
