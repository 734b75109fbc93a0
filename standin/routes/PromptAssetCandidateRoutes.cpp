// The prompt-asset candidates of a script copy: GET "/api/mobile/v2/workbench/projects/<projectId>/script-copies/
// <copyId>/prompt-asset-candidates" with "source" ("all", "script_copy", "personal_library"), "kind" ("all",
// "person", "scene", "prop"), the optional "keyword", "limit" (1 to 200) and "cursorId" (ids above it). The answer's
// data holds two pages, "scriptCopy" (the copy's people, scenes and props) and "personalLibrary" (the account's
// personal assets); the page of a source that was not asked is empty. Needs a live bearer token; a project of
// another account answers 404 like a missing one.
//
// Rules the client relies on:
// - each page is cursored on its own by asset id: "hasMore" exactly when "nextCursorId" (the last id listed) is
//   not 0, "total" counts what matches;
// - an unknown source or kind, a keyword over 32 characters, a bad limit or a negative cursor answer HTTP 400.
#include "PersonalAssetRoutes.h"

#include "AuthRefreshRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"

#include <algorithm>
#include <optional>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

// The names after the colons are the keys under which the handler reads the two ids from the
// request's params.
const QString route =
    QStringLiteral("/api/mobile/v2/workbench/projects/:projectId/script-copies/:copyId/prompt-asset-candidates");

StandinResponse promptAssetCandidateHttpError(int status, const QString& message) {
    return StandinResponse::json(Json{{"code", status}, {"message", message.toStdString()}, {"data", Json::object()}},
                                 status);
}

// Blanks around the number are dropped before it is read, so " 7 " gives 7; "0", "-7", "abc" and
// "+7" give none.
std::optional<qint64> promptAssetCandidatePositiveId(const QString& segment) {
    bool ok = false;
    const qint64 id = segment.trimmed().toLongLong(&ok);
    if (!ok || id < 1 || segment.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return id;
}

// The mobile number for the demo seeding, or an empty string when no account with this id holds
// one as text.
QString promptAssetCandidateMobileOf(StandinServer& server, qint64 userId) {
    for (const auto& user : server.store().table("auth_users"))
        if (user["id"].get<qint64>() == userId && user["mobile"].is_string())
            return QString::fromStdString(user["mobile"].get<std::string>());
    return {};
}

// Shapes one asset of the copy for the list. It is handed to standinCursorPage as a function
// pointer, so its parameters must stay the same as those of standinPersonalAssetItem. The asset
// must hold "assetId", "kind", "name" and "description", which are read without a check; the image
// members may be missing.
Json scriptCopyItem(const Json& asset, const QByteArray& host) {
    std::string imageUrl;
    // The conditional yields a temporary, and binding it to a const reference keeps it alive to
    // the end of the function.
    const Json& image = asset.contains("mainImage") ? asset["mainImage"] : Json();
    if (image.is_object() && image.contains("url") && image["url"].is_string()) {
        imageUrl = image["url"].get<std::string>();
        // Searching backwards from position 0 tests the first character only. A path that starts
        // with a slash gets the scheme and the host of the request in front; any other URL goes
        // out unchanged.
        if (imageUrl.rfind('/', 0) == 0)
            imageUrl = "http://" + host.toStdString() + imageUrl;
    }
    const Json& mainImageId = asset.contains("mainImageId") ? asset["mainImageId"] : Json();
    return Json{{"assetId", asset["assetId"]},
                {"kind", asset["kind"]},
                {"name", asset["name"]},
                {"description", asset["description"]},
                {"imageUrl", imageUrl.empty() ? Json() : Json(imageUrl)},
                {"referenceImageId", mainImageId.is_number_integer() ? mainImageId : Json()}};
}

// Has the members the client reads from a filled page, with the values that mean nothing follows.
Json emptyPage() {
    return Json{{"list", Json::array()}, {"hasMore", false}, {"nextCursorId", 0}, {"total", 0}};
}

} // namespace

void registerPromptAssetCandidateRoutes(StandinServer& server) {
    StandinServer* srv = &server;
    server.router().get(
        route, standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
            StandinWorkbench workbench(srv->store());
            const qint64 userId = session["userId"].get<qint64>();
            workbench.seedDemoProjectsFor(userId, promptAssetCandidateMobileOf(*srv, userId));
            const auto projectId = promptAssetCandidatePositiveId(request.params.value(QStringLiteral("projectId")));
            // The project is settled before the copy, since the copy lookup below uses *projectId,
            // which holds a value only once this check has passed.
            Json* project = projectId ? workbench.ownedProject(userId, *projectId) : nullptr;
            if (!project)
                return promptAssetCandidateHttpError(404, QStringLiteral("项目不存在"));
            const auto copyId = promptAssetCandidatePositiveId(request.params.value(QStringLiteral("copyId")));
            Json* copy = copyId ? workbench.copy(*projectId, *copyId) : nullptr;
            if (!copy)
                return promptAssetCandidateHttpError(404, QStringLiteral("剧本副本不存在"));

            const QString source = request.query.queryItemValue(QStringLiteral("source"));
            const QString kind = request.query.queryItemValue(QStringLiteral("kind"));
            // Full decoding turns each percent sequence back into its character, which the default
            // decoding does not promise. The blanks go before the length check and so do not count
            // towards the 32.
            const QString keyword =
                request.query.queryItemValue(QStringLiteral("keyword"), QUrl::FullyDecoded).trimmed();
            // An absent "source" is an empty string and is refused, so the client has to send it;
            // the same goes for "kind" below.
            if (source != QLatin1String("all") && source != QLatin1String("script_copy") &&
                source != QLatin1String("personal_library"))
                return promptAssetCandidateHttpError(400, QStringLiteral("source 无效"));
            if (kind != QLatin1String("all") && kind != QLatin1String("person") && kind != QLatin1String("scene") &&
                kind != QLatin1String("prop"))
                return promptAssetCandidateHttpError(400, QStringLiteral("kind 无效"));
            if (keyword.size() > 32)
                return promptAssetCandidateHttpError(400, QStringLiteral("keyword 过长"));
            // Shared by both conversions and touched only when a text is given: an empty "limit"
            // gives 20 and an empty "cursorId" gives 0, both with valid still true. "abc" sets it
            // to false and is refused.
            bool valid = true;
            const QString limitText = request.query.queryItemValue(QStringLiteral("limit"));
            const int limit = limitText.isEmpty() ? 20 : limitText.toInt(&valid);
            if (!valid || limit < 1 || limit > 200)
                return promptAssetCandidateHttpError(400, QStringLiteral("limit 无效"));
            const QString cursorText = request.query.queryItemValue(QStringLiteral("cursorId"));
            const qint64 cursorId = cursorText.isEmpty() ? 0 : cursorText.toLongLong(&valid);
            if (!valid || cursorId < 0)
                return promptAssetCandidateHttpError(400, QStringLiteral("cursorId 无效"));
            // "all" becomes an empty filter for standinCursorPage; the other kinds are passed on
            // as they are.
            const QString kindFilter = kind == QLatin1String("all") ? QString() : kind;
            const QByteArray host = request.header("Host");

            // Both pages start out empty, so the reply has both members even when only one source
            // is asked.
            Json data = Json{{"scriptCopy", emptyPage()}, {"personalLibrary", emptyPage()}};
            if (source != QLatin1String("personal_library")) {
                Json assets = Json::array();
                const Json& scriptData = (*copy)["scriptData"];
                for (const char* list : {"people", "scenes", "props"}) {
                    // A list that is missing or no array is passed over, so a copy without script
                    // data simply adds no assets.
                    if (scriptData.is_object() && scriptData.contains(list) && scriptData[list].is_array())
                        for (const Json& asset : scriptData[list])
                            assets.push_back(asset);
                }
                // The three lists are joined one after the other, but the cursor runs by asset id.
                // With people 5 and 9, scene 7 and a limit of 2, the sorted order lists 5 and 7
                // and goes on after 7; unsorted, the page would end at 9 and 7 would never be
                // listed.
                std::sort(assets.begin(), assets.end(), [](const Json& a, const Json& b) {
                    return a["assetId"].get<qint64>() < b["assetId"].get<qint64>();
                });
                data["scriptCopy"] =
                    standinCursorPage(assets, kindFilter, keyword, cursorId, limit, &scriptCopyItem, host);
            }
            if (source != QLatin1String("script_copy")) {
                Json mine = Json::array();
                // Keeps only the records that carry this account's id, so that neither the list
                // nor its total takes in those of another.
                for (const Json& asset : standinPersonalAssetsOf(*srv, userId))
                    if (asset["userId"].get<qint64>() == userId)
                        mine.push_back(asset);
                data["personalLibrary"] =
                    standinCursorPage(mine, kindFilter, keyword, cursorId, limit, &standinPersonalAssetItem, host);
            }
            return StandinResponse::json(envelopeBody(std::move(data)));
        }));
}

} // namespace mz
