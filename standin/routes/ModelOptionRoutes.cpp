// The model catalogue of the workbench: GET "/api/mobile/v2/workbench/model-options" in the current envelope, the
// same fixed catalogue for every signed-in account. Points are keyed by what they price ("perCall", "perImage",
// "perSecond"); the defaults name offered models and the first preset of the style catalogue.
#include "AuthRefreshRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinServer.h"

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

// Holds the three fields that text, image and video models share; the other two builders append
// theirs afterwards. ordered_json keeps insertion order, so these come first in the answer.
Json model(int id, const char* name, Json points) {
    return Json{{"modelId", id}, {"name", name}, {"points", std::move(points)}};
}

// The lists are taken by value and moved in, so a caller can pass temporaries without a second
// copy of them.
Json imageModel(int id, const char* name, int perImage, Json ratios, Json qualities) {
    Json entry = model(id, name, Json{{"perImage", perImage}});
    entry["aspectRatios"] = std::move(ratios);
    entry["qualities"] = std::move(qualities);
    return entry;
}

// Nothing here checks defaultDuration against `durations`, so the caller must pass a member of the
// list, as with 5 in {5, 10} or 8 in {5, 8, 10}.
Json videoModel(int id, const char* name, int perSecond, Json ratios, Json qualities, Json durations,
                int defaultDuration) {
    Json entry = model(id, name, Json{{"perSecond", perSecond}});
    entry["aspectRatios"] = std::move(ratios);
    entry["qualities"] = std::move(qualities);
    entry["durations"] = std::move(durations);
    entry["defaultDuration"] = defaultDuration;
    return entry;
}

Json catalogue() {
    Json data = Json::object();
    // These values must stay in step with the lists below: 9:16, 720p and 5 seconds are all
    // offered by video model 31, whereas model 32 has only 16:9 and 1080p, so changing the default
    // video model means changing them too.
    data["defaults"] =
        Json{{"textModelId", 11},         {"imageModelId", 21}, {"videoModelId", 31}, {"videoRatio", "9:16"},
             {"videoResolution", "720p"}, {"videoDuration", 5}, {"styleId", 100}};
    data["textModels"] = Json::array(
        {model(11, "墨舟文本标准版", Json{{"perCall", 2}}), model(12, "墨舟文本长篇版", Json{{"perCall", 5}})});
    data["imageModels"] = Json::array(
        {imageModel(21, "墨舟绘图", 4, Json::array({"9:16", "16:9", "1:1"}), Json::array({"standard", "hd"})),
         imageModel(22, "墨舟绘图精绘", 8, Json::array({"9:16", "16:9"}), Json::array({"hd"}))});
    data["videoModels"] = Json::array({videoModel(31, "墨舟影像", 6, Json::array({"9:16", "16:9"}),
                                                  Json::array({"720p", "1080p"}), Json::array({5, 10}), 5),
                                       videoModel(32, "墨舟影像高清", 12, Json::array({"16:9"}), Json::array({"1080p"}),
                                                  Json::array({5, 8, 10}), 8)});
    return data;
}

} // namespace

void registerModelOptionRoutes(StandinServer& server) {
    server.router().get(QStringLiteral("/api/mobile/v2/workbench/model-options"),
                        standinRequireBearer(server, [](const StandinRequest&, const Json&) {
                            // The catalogue is rebuilt for each request and reads neither the
                            // request nor the session, which is why the handler captures nothing.
                            return StandinResponse::json(envelopeBody(catalogue()));
                        }));
}

} // namespace mz
