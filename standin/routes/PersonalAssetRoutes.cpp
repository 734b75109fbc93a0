// Routes of the personal asset library under "/api/mobile/v2/workbench/personal-assets": the list and search
// (GET with the optional "kind" ("person", "scene", "prop"), "keyword" (name or description contains it), "limit"
// (1 to 200, default 20) and "cursorId" (ids above it; 0 or absent: the first page)). Every route needs a live
// bearer token; the answer is the personal-asset envelope {"code": 0, "message", "data"}.
//
// Rules the client relies on:
// - a page lists assets in id order; "hasMore" is true exactly when "nextCursorId" (the last id listed) is not 0;
// - "total" counts every asset that matches kind and keyword;
// - a keyword of more than 32 characters, an unknown kind, a limit outside 1..200 or a negative cursor answer
//   HTTP 400.
//
// Table "personal_assets": {"userId", "sourceAssetId", "sourceRevision", "kind", "name", "description",
// "imagePath"}; each account gets the demo set on its first request.
#include "PersonalAssetRoutes.h"

#include "AuthRefreshRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinServer.h"

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

const QString personalAssetBase = QStringLiteral("/api/mobile/v2/workbench/personal-assets");

struct DemoAsset {
    const char* kind;
    const char* name;
    const char* description;
};

// Enough of them that the first page (20) does not hold them all.
const DemoAsset kDemoAssets[] = {
    {"person", "林夏", "年轻的记者，短发，总背着相机"},
    {"person", "周屿", "旧邮局的邮差，沉默寡言"},
    {"person", "沈青", "花店老板，笑起来很温柔"},
    {"person", "陆川", "退休的钟表匠"},
    {"person", "苏禾", "大学新生，好奇心旺盛"},
    {"person", "顾言", "深夜电台主持人"},
    {"person", "白露", "画廊里的修复师"},
    {"person", "程野", "骑摩托的外卖员"},
    {"person", "许念", "写信给未来的小女孩"},
    {"scene", "雨夜老街", "湿漉漉的石板路和昏黄路灯"},
    {"scene", "旧邮局", "木质柜台和成排的信箱"},
    {"scene", "天台花园", "城市夜景下的小花园"},
    {"scene", "海边车站", "只有一条铁轨的小站"},
    {"scene", "深夜电台", "亮着红灯的录音间"},
    {"scene", "钟表铺", "墙上挂满走动的钟"},
    {"scene", "画廊", "白墙和安静的灯光"},
    {"scene", "旧书店", "堆到天花板的书架"},
    {"prop", "旧信", "泛黄的信封，邮戳模糊"},
    {"prop", "钢笔", "笔帽刻着名字缩写"},
    {"prop", "怀表", "停在三点十五分"},
    {"prop", "胶片相机", "机身有一道划痕"},
    {"prop", "红伞", "伞骨断了一根"},
    {"prop", "明信片", "印着海边车站"},
    {"prop", "钥匙", "挂着一枚铜铃"},
    {"prop", "收音机", "只能收到一个频道"},
};

StandinResponse personalAssetOk(Json data) {
    return StandinResponse::json(envelopeBody(std::move(data)));
}

StandinResponse personalAssetBadRequest(const QString& message) {
    return StandinResponse::json(Json{{"code", 400}, {"message", message.toStdString()}, {"data", Json::object()}},
                                 400);
}

bool matches(const Json& asset, const QString& kind, const QString& keyword) {
    if (!kind.isEmpty() && asset["kind"].get<std::string>() != kind.toStdString())
        return false;
    if (keyword.isEmpty())
        return true;
    const QString name = QString::fromStdString(asset["name"].get<std::string>());
    const QString description = QString::fromStdString(asset["description"].get<std::string>());
    return name.contains(keyword, Qt::CaseInsensitive) || description.contains(keyword, Qt::CaseInsensitive);
}

} // namespace

Json& standinPersonalAssetsOf(StandinServer& server, qint64 userId) {
    Json& table = server.store().table("personal_assets");
    Json& seeded = server.store().table("personal_assets_seeded");
    bool done = false;
    for (const Json& entry : seeded)
        done = done || entry.get<qint64>() == userId;
    if (!done) {
        seeded.push_back(userId);
        for (const DemoAsset& demo : kDemoAssets) {
            const qint64 id = server.store().nextId();
            table.push_back(Json{{"userId", userId},
                                 {"sourceAssetId", id},
                                 {"sourceRevision", 1},
                                 {"kind", demo.kind},
                                 {"name", demo.name},
                                 {"description", demo.description},
                                 {"imagePath", "/standin/images/personal-" + std::to_string(id) + ".png?w=256&h=256"}});
        }
    }
    return table;
}

Json standinPersonalAssetItem(const Json& asset, const QByteArray& host) {
    return Json{{"sourceAssetId", asset["sourceAssetId"]},
                {"sourceRevision", asset["sourceRevision"]},
                {"kind", asset["kind"]},
                {"name", asset["name"]},
                {"description", asset["description"]},
                {"imageUrl", "http://" + host.toStdString() + asset["imagePath"].get<std::string>()}};
}

Json standinCursorPage(const Json& assets, const QString& kind, const QString& keyword, qint64 cursorId, int limit,
                       Json (*item)(const Json& asset, const QByteArray& host), const QByteArray& host) {
    Json list = Json::array();
    qint64 total = 0;
    qint64 lastId = 0;
    bool more = false;
    for (const Json& asset : assets) {
        if (!matches(asset, kind, keyword))
            continue;
        ++total;
        const qint64 id =
            asset.contains("sourceAssetId") ? asset["sourceAssetId"].get<qint64>() : asset["assetId"].get<qint64>();
        if (id <= cursorId)
            continue;
        if (qint64(list.size()) >= limit) {
            more = true;
            continue;
        }
        list.push_back(item(asset, host));
        lastId = id;
    }
    return Json{{"list", std::move(list)}, {"hasMore", more}, {"nextCursorId", more ? lastId : 0}, {"total", total}};
}

void registerPersonalAssetRoutes(StandinServer& server) {
    StandinServer* srv = &server;
    server.router().get(
        personalAssetBase, standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
            const qint64 userId = session["userId"].get<qint64>();
            const QString kind = request.query.queryItemValue(QStringLiteral("kind"));
            const QString keyword =
                request.query.queryItemValue(QStringLiteral("keyword"), QUrl::FullyDecoded).trimmed();
            const QString limitText = request.query.queryItemValue(QStringLiteral("limit"));
            const QString cursorText = request.query.queryItemValue(QStringLiteral("cursorId"));
            if (!kind.isEmpty() && kind != QLatin1String("person") && kind != QLatin1String("scene") &&
                kind != QLatin1String("prop"))
                return personalAssetBadRequest(QStringLiteral("kind 无效"));
            if (keyword.size() > 32)
                return personalAssetBadRequest(QStringLiteral("keyword 过长"));
            bool valid = true;
            const int limit = limitText.isEmpty() ? 20 : limitText.toInt(&valid);
            if (!valid || limit < 1 || limit > 200)
                return personalAssetBadRequest(QStringLiteral("limit 无效"));
            const qint64 cursorId = cursorText.isEmpty() ? 0 : cursorText.toLongLong(&valid);
            if (!valid || cursorId < 0)
                return personalAssetBadRequest(QStringLiteral("cursorId 无效"));

            Json mine = Json::array();
            for (const Json& asset : standinPersonalAssetsOf(*srv, userId))
                if (asset["userId"].get<qint64>() == userId)
                    mine.push_back(asset);
            return personalAssetOk(standinCursorPage(mine, kind, keyword, cursorId, limit, &standinPersonalAssetItem,
                                                     request.header("Host")));
        }));
}

} // namespace mz
