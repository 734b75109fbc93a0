// Routes of the creation catalogs: GET "/api/mobile/voices" and GET "/api/mobile/emotions", the dubbing voices
// (with an avatar and a spoken sample) and the emotions of a shot's dialogue, in the older envelope with the list
// under "data". Needs a live bearer token. Tables "creation_voices" and "creation_emotions" hold the entries in
// the wire form, seeded on first use; a test may replace them (also with entries the client must refuse).
#include "AuthRefreshRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinServer.h"

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

Json& catalogRoutesVoices(StandinStore& store) {
    Json& table = store.table("creation_voices");
    if (table.empty()) {
        table.push_back(Json{{"id", 1},
                             {"name", "温柔女声"},
                             {"avatar_url", "/standin/workbench/images/voice-1.png"},
                             {"gender", 2},
                             {"age", "3"},
                             {"audio_url", "/standin/voices/1.mp3"},
                             {"sort", 0}});
        table.push_back(Json{{"id", 2},
                             {"name", "沉稳男声"},
                             {"avatar_url", ""},
                             {"gender", "1"},
                             {"age", 4},
                             {"audio_url", "/standin/voices/2.mp3"},
                             {"sort", 1}});
        table.push_back(Json{{"id", 3},
                             {"name", "旁白"},
                             {"avatar_url", ""},
                             {"gender", ""},
                             {"age", "5"},
                             {"audio_url", ""},
                             {"sort", 2}});
    }
    return table;
}

Json& catalogRoutesEmotions(StandinStore& store) {
    Json& table = store.table("creation_emotions");
    if (table.empty()) {
        table.push_back(Json{{"id", 1}, {"name", "平静"}, {"prompt", "语气平稳"}, {"sort", 0}});
        table.push_back(Json{{"id", 2}, {"name", "喜悦"}, {"prompt", "语调上扬，带着笑意"}, {"sort", 1}});
        table.push_back(Json{{"id", 3}, {"name", "悲伤"}, {"prompt", ""}, {"sort", 2}});
    }
    return table;
}

} // namespace

void registerCatalogRoutes(StandinServer& server) {
    StandinServer* srv = &server;
    server.router().get(QStringLiteral("/api/mobile/voices"),
                        standinRequireBearer(server, [srv](const StandinRequest&, const Json&) {
                            return StandinResponse::json(apiResultBody(catalogRoutesVoices(srv->store())));
                        }));
    server.router().get(QStringLiteral("/api/mobile/emotions"),
                        standinRequireBearer(server, [srv](const StandinRequest&, const Json&) {
                            return StandinResponse::json(apiResultBody(catalogRoutesEmotions(srv->store())));
                        }));
}

} // namespace mz
