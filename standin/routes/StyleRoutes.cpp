// Routes of the visual styles (bearer token required):
// - GET "/api/mobile/v2/workbench/styles": the preset catalog (one category "常用" of three presets, so that the
//   three reply forms describe the same gallery), the account's custom styles, "limit" {max, used} and two image
//   models, exactly one the default. The form is a setting (StandinStyleSettings).
// - POST "/api/mobile/v2/workbench/styles": {"name", "prompt" (non-blank texts), "referenceImageUrl" (optional
//   text), "generateReferenceImage" (bool) and, when generating, "imageModelId" (optional, a listed model),
//   "pointQuoteToken" of a "style_reference_gen" quote of the account and "clientMutationId"}. The token is spent
//   as the quote routes spend tokens (one submission each, before expiry, while enough); the same mutation id
//   answers its first reply again (the shared paid-request helper, route "style-creation"). A generated reference
//   starts a "style_reference_generation" task in the task engine; the style follows the task: its success sets the
//   generated image.
// - GET "/standin/styles/images/<name>.png" (no token, as image views send none): the generated picture of a
//   preset ("preset-<styleId>") or of a custom style's generated reference ("generated-<styleId>").
// - DELETE "/api/mobile/v2/workbench/styles/<styleId>": {"deleted": true, "styleId"}, or "deleted": false when the
//   setting says so (the style stays).
//
// Records: "style_settings" (one entry), "custom_styles".
#include "StyleRoutes.h"

#include "AuthRefreshRoutes.h"
#include "PricingRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinImages.h"
#include "StandinPaidRequests.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"

#include "StandinPricingKeys.h"

#include <QDateTime>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

// Shared by each preset's "categoryId" and by the category object of both category forms, so a
// client can match the two. Changing it in one place only would detach the presets from their
// category.
const qint64 styleRoutesCategoryId = 1;

// Keeps the settings as the single row of their table, created with defaults on first access. It
// returns a reference into the store, which is why standinSetStyleSettings can change the settings
// by assigning through it.
Json& styleRoutesSettings(StandinServer& server) {
    Json& table = server.store().table("style_settings");
    if (table.empty())
        table.push_back(Json{{"form", "categories"}, {"confirmDeletion", true}, {"max", 10}});
    return table[0];
}

// Business refusals travel with HTTP 200 and are told apart by the code in the body. Callers pass
// 400 for requests that are malformed.
StandinResponse styleRoutesRefused(const QString& code, const QString& message, int status = 200) {
    return StandinResponse::json(businessFailureBody(code, message), status);
}

// Gives an empty string for a missing member, a non-text value and a blank text alike, so a caller
// that must tell "absent" from "present but unusable" also has to ask body.contains.
QString styleRoutesText(const Json& body, const char* member) {
    // The order matters: operator[] on a const object requires the key to exist, so contains has
    // to be checked before the type is.
    if (!body.is_object() || !body.contains(member) || !body[member].is_string())
        return {};
    return QString::fromStdString(body[member].get<std::string>()).trimmed();
}

// A preset's position here is its styleId minus 100, and the image route uses the same arithmetic
// to find the label to draw. The loop bound and that route's range check both repeat the count 3
// and must change together with this list.
const char* const styleRoutesPresetNames[] = {"水墨", "赛博", "胶片"};

// Every picture of the catalog is served by the stand-in itself.
std::string styleRoutesImageUrl(const StandinServer& server, const std::string& name) {
    return server.baseUrl().toStdString() + "/standin/styles/images/" + name + ".png";
}

Json styleRoutesPresets(const StandinServer& server) {
    Json presets = Json::array();
    // For i = 1 this gives styleId 101, name "赛博", "preset prompt 2" and the picture
    // "preset-101.png".
    for (int i = 0; i < 3; ++i)
        presets.push_back(
            Json{{"kind", "preset"},
                 {"styleId", 100 + i},
                 {"name", styleRoutesPresetNames[i]},
                 {"prompt", std::string("preset prompt ") + std::to_string(i + 1)},
                 {"categoryId", styleRoutesCategoryId},
                 {"referenceImageUrl", styleRoutesImageUrl(server, "preset-" + std::to_string(100 + i))}});
    return presets;
}

// The ids offered here are checked as literals 1 and 2 in styleRoutesCreateOnce, so a model added
// here must be added there too.
Json styleRoutesModels() {
    return Json::array({Json{{"imageModelId", 1}, {"name", "墨影 图像"}, {"unitPoints", 5}, {"isDefault", true}},
                        Json{{"imageModelId", 2}, {"name", "墨影 图像 Pro"}, {"unitPoints", 9}, {"isDefault", false}}});
}

// The stored style with its reference task's current state folded in.
Json styleRoutesCustomJson(StandinServer& server, Json& style) {
    // The id is null for a style created without a generated reference. Such a style skips the
    // lookup and keeps the status "none".
    if (style["referenceTaskId"].is_number_integer()) {
        const auto task =
            StandinTaskEngine(server).peekTask(style["userId"].get<qint64>(), style["referenceTaskId"].get<qint64>());
        // A task the engine no longer finds counts as failed, so the style doesn't stay pending
        // forever.
        const std::string status = task ? (*task)["taskStatus"].get<std::string>() : std::string("failed");
        // The engine's "success" becomes "succeeded" on the wire. The results are written into the
        // stored record, not just the reply, and repeating this on a later read sets the same
        // values again.
        if (status == "success") {
            style["taskStatus"] = "succeeded";
            style["generatedImageUrl"] =
                styleRoutesImageUrl(server, "generated-" + std::to_string(style["styleId"].get<qint64>()));
        } else if (status == "failed" || status == "cancelled") {
            style["taskStatus"] = "failed";
        } else {
            // Any engine state not named above is reported as "running".
            style["taskStatus"] = status == "queued" ? "queued" : "running";
        }
    }
    // The reply is built member by member so that the internal "userId" and "referenceTaskId" stay
    // out of it.
    return Json{{"kind", "custom"},
                {"styleId", style["styleId"]},
                {"name", style["name"]},
                {"prompt", style["prompt"]},
                {"referenceImageUrl", style["referenceImageUrl"]},
                {"generatedImageUrl", style["generatedImageUrl"]},
                {"taskStatus", style["taskStatus"]},
                {"createdAt", style["createdAt"]},
                {"updatedAt", style["updatedAt"]}};
}

// Refreshes the account's custom styles from their tasks first, then arranges them with the
// presets in the configured form. Reading the catalog is therefore what moves a stored style on to
// its task's latest state.
Json styleRoutesCatalog(StandinServer& server, qint64 userId) {
    Json custom = Json::array();
    for (Json& style : standinCustomStyles(server)) {
        if (style["userId"] == userId)
            custom.push_back(styleRoutesCustomJson(server, style));
    }
    const Json& settings = styleRoutesSettings(server);
    const std::string form = settings["form"].get<std::string>();
    Json data = Json::object();
    const Json presets = styleRoutesPresets(server);
    if (form == "categories") {
        // In this form custom styles share the category's list, after the presets, and are told
        // apart by "kind". The other two forms send them separately under "customStyles".
        Json styles = presets;
        for (const Json& style : custom)
            styles.push_back(style);
        data["categories"] = Json::array({Json{{"categoryId", styleRoutesCategoryId},
                                               {"categoryName", "常用"},
                                               {"isDefault", true},
                                               {"sort", 1},
                                               {"styles", std::move(styles)}}});
    } else if (form == "presetCategories") {
        data["presetCategories"] = Json::array({Json{{"presets", presets},
                                                     {"categoryId", styleRoutesCategoryId},
                                                     {"categoryName", "常用"},
                                                     {"isDefault", true},
                                                     {"sort", 1}}});
        data["customStyles"] = custom;
    } else {
        data["presets"] = presets;
        data["customStyles"] = custom;
    }
    // "used" counts this account's styles only, the same number the creation limit is compared
    // with.
    data["limit"] = Json{{"max", settings["max"]}, {"used", custom.size()}};
    data["imageModelOptions"] = styleRoutesModels();
    return data;
}

// Works in a fixed order: check the body, check the limit, spend the quote, then submit the task
// and store the style. Each refusal returns before anything is stored, and the checks that need no
// quote come before the spending so that a bad request costs nothing.
StandinResponse styleRoutesCreateOnce(StandinServer& server, const StandinRequest& request, qint64 userId) {
    const Json body = request.json();
    const QString name = styleRoutesText(body, "name");
    const QString prompt = styleRoutesText(body, "prompt");
    // toUcs4 counts code points rather than UTF-16 units, so a character outside the basic plane
    // counts once towards the limits of 6 and 1000. A body that isn't an object also ends here,
    // because both texts come back empty; the lines below may rely on having an object.
    if (name.isEmpty() || prompt.isEmpty() || name.toUcs4().size() > 6 || prompt.toUcs4().size() > 1000)
        return styleRoutesRefused(QStringLiteral("invalid_style"), QStringLiteral("请填写风格名称和提示词"), 400);
    if (!body.contains("generateReferenceImage") || !body["generateReferenceImage"].is_boolean())
        return styleRoutesRefused(QStringLiteral("invalid_style"), QStringLiteral("缺少参考图选项"), 400);
    // Leaving the member out is fine, but sending it as null, blank or a non-text value is
    // refused.
    if (body.contains("referenceImageUrl") && styleRoutesText(body, "referenceImageUrl").isEmpty())
        return styleRoutesRefused(QStringLiteral("invalid_style"), QStringLiteral("参考图地址无效"), 400);
    const bool generate = body["generateReferenceImage"].get<bool>();
    const QString token = styleRoutesText(body, "pointQuoteToken");
    const QString mutationId = styleRoutesText(body, "clientMutationId");
    if (generate) {
        // The id's length is counted in UTF-16 units here. styleRoutesCreate uses the same limit
        // of 64 and sends longer ids straight to this function, so this check is what refuses
        // them.
        if (token.isEmpty() || mutationId.isEmpty() || mutationId.size() > 64)
            return styleRoutesRefused(QStringLiteral("invalid_style"), QStringLiteral("缺少报价凭证"), 400);
        if (body.contains("imageModelId")) {
            const Json& model = body["imageModelId"];
            if (!model.is_number_integer() || (model.get<qint64>() != 1 && model.get<qint64>() != 2))
                return styleRoutesRefused(QStringLiteral("invalid_style"), QStringLiteral("图像模型无效"), 400);
        }
    } else if (body.contains("pointQuoteToken") || body.contains("clientMutationId") || body.contains("imageModelId")) {
        // Presence alone is enough for the refusal; even a null value counts.
        return styleRoutesRefused(QStringLiteral("invalid_style"), QStringLiteral("未生成参考图时不接受报价凭证"), 400);
    }

    qint64 used = 0;
    for (const Json& style : standinCustomStyles(server))
        used += style["userId"] == userId ? 1 : 0;
    // With a maximum of 10, a creation at 9 used styles is accepted and the next, at 10, is
    // refused. A maximum lowered later doesn't remove existing styles, it only stops new ones.
    if (used >= styleRoutesSettings(server)["max"].get<qint64>())
        return styleRoutesRefused(QStringLiteral("style_limit_reached"), QStringLiteral("自定义风格已达上限"));

    qint64 quoted = 0;
    if (generate) {
        // The quote is inspected before it is spent: one issued for another kind of task must be
        // refused while still unspent, and its total is copied out here for the task and the
        // reply.
        const Json* quote = standinIssuedQuote(server, userId, token);
        if (!quote || (*quote)["pricingTaskKey"] != standinPricingKeys.styleReferenceGeneration)
            return styleRoutesRefused(QStringLiteral("POINT_QUOTE_STALE"), QStringLiteral("报价已失效，请重新报价"));
        quoted = (*quote)["totalPoints"].get<qint64>();
        // An empty result means the quote was spent. Otherwise the value is the refusal code,
        // passed on unchanged; only the message differs, with every code but POINTS_INSUFFICIENT
        // sharing the stale quote text.
        if (const std::optional<QString> refusal = standinSpendQuote(server, userId, token, mutationId))
            return styleRoutesRefused(*refusal, *refusal == QLatin1String("POINTS_INSUFFICIENT")
                                                    ? QStringLiteral("积分不足")
                                                    : QStringLiteral("报价已失效，请重新报价"));
    }

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 styleId = server.store().nextId();
    const QString reference = styleRoutesText(body, "referenceImageUrl");
    // A style without a generated reference is complete as stored here. With one,
    // "referenceTaskId" is filled in below and links the record to its task.
    Json stored{{"userId", userId},
                {"styleId", styleId},
                {"name", name.toStdString()},
                {"prompt", prompt.toStdString()},
                {"referenceImageUrl", reference.isEmpty() ? Json(nullptr) : Json(reference.toStdString())},
                {"generatedImageUrl", nullptr},
                {"taskStatus", generate ? "queued" : "none"},
                {"referenceTaskId", nullptr},
                {"createdAt", now},
                {"updatedAt", now}};
    Json referenceTask = nullptr;
    if (generate) {
        StandinTaskSubmission submission;
        submission.userId = userId;
        submission.taskType = QStringLiteral("style_reference_generation");
        submission.quotedCredits = quoted;
        const qint64 taskId = StandinTaskEngine(server).submit(submission);
        stored["referenceTaskId"] = taskId;
        // Describes the task as just submitted, hence the fixed "queued" status, with the whole
        // quoted amount shown as frozen.
        referenceTask = Json{{"taskType", "style_reference_generation"},
                             {"taskId", taskId},
                             {"taskStatus", "queued"},
                             {"styleId", styleId},
                             {"quotedCredits", quoted},
                             {"frozenCredits", quoted}};
    }
    standinCustomStyles(server).push_back(stored);
    // push_back stored a copy, so the reply must be built from the table's own element; otherwise
    // the task state folded in by styleRoutesCustomJson would be lost with the local value.
    Json& added = standinCustomStyles(server).back();
    Json reply{{"style", styleRoutesCustomJson(server, added)}, {"referenceTask", std::move(referenceTask)}};
    return StandinResponse::json(envelopeBody(std::move(reply)));
}

// A creation with a generated reference is a paid submission: its client mutation id answers its first reply
// again (nothing created or spent twice), the same id with another body is refused.
StandinResponse styleRoutesCreate(StandinServer& server, const StandinRequest& request, qint64 userId) {
    const Json body = request.json();
    const QString mutationId = styleRoutesText(body, "clientMutationId");
    // Creations without a generated reference, and those whose mutation id is blank or too long,
    // bypass the replay helper and are accepted or refused directly. is_object has to come first
    // because value() throws on anything but an object.
    if (!body.is_object() || body.value("generateReferenceImage", Json()) != Json(true) || mutationId.isEmpty() ||
        mutationId.size() > 64)
        return styleRoutesCreateOnce(server, request, userId);
    // The id is passed separately as the key, so the parameters hold only the rest of the body,
    // which is what a repeated id is compared on.
    Json parameters = body;
    parameters.erase("clientMutationId");
    return StandinPaidRequests(server.store(), QStringLiteral("style-creation"))
        .serve(userId, mutationId, parameters, [&] { return styleRoutesCreateOnce(server, request, userId); });
}

StandinResponse styleRoutesDelete(StandinServer& server, const StandinRequest& request, qint64 userId) {
    bool ok = false;
    const qint64 styleId = request.params.value(QStringLiteral("styleId")).toLongLong(&ok);
    Json& styles = standinCustomStyles(server);
    auto found = styles.end();
    // An id that isn't a number leaves "found" at the end and is answered like an unknown style.
    // So is another account's style, because both ids must match.
    for (auto it = styles.begin(); ok && it != styles.end(); ++it) {
        if ((*it)["userId"] == userId && (*it)["styleId"] == styleId)
            found = it;
    }
    if (found == styles.end())
        return styleRoutesRefused(QStringLiteral("style_not_found"), QStringLiteral("风格不存在"));
    // Checked after the lookup, so an unknown style is still reported as not found when deletions
    // are set to be unconfirmed.
    if (!styleRoutesSettings(server)["confirmDeletion"].get<bool>())
        return StandinResponse::json(envelopeBody(Json{{"deleted", false}, {"styleId", styleId}}));
    styles.erase(found);
    return StandinResponse::json(envelopeBody(Json{{"deleted", true}, {"styleId", styleId}}));
}

} // namespace

// Replaces all three values at once; nothing is merged with the earlier settings. The form is
// stored as the text that styleRoutesCatalog compares, so the spellings must agree in both places.
void standinSetStyleSettings(StandinServer& server, const StandinStyleSettings& settings) {
    Json& entry = styleRoutesSettings(server);
    switch (settings.form) {
    case StandinStyleCatalogForm::categories:
        entry["form"] = "categories";
        break;
    case StandinStyleCatalogForm::presetCategories:
        entry["form"] = "presetCategories";
        break;
    case StandinStyleCatalogForm::presets:
        entry["form"] = "presets";
        break;
    }
    entry["confirmDeletion"] = settings.confirmDeletion;
    entry["max"] = settings.maxCustomStyles;
}

// Holds the styles of every account in one table, in order of creation, so callers filter by
// "userId" themselves.
Json& standinCustomStyles(StandinServer& server) {
    return server.store().table("custom_styles");
}

void registerStyleRoutes(StandinServer& server) {
    // The handlers outlive this call, so they capture this pointer by value; the server must exist
    // for as long as its routes are served.
    StandinServer* srv = &server;
    const QString path = QStringLiteral("/api/mobile/v2/workbench/styles");
    // The account id comes from the session that the bearer check hands over, not from anything in
    // the request.
    server.router().get(path, standinRequireBearer(server, [srv](const StandinRequest&, const Json& session) {
                            return StandinResponse::json(
                                envelopeBody(styleRoutesCatalog(*srv, session["userId"].get<qint64>())));
                        }));
    server.router().post(path, standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                             return styleRoutesCreate(*srv, request, session["userId"].get<qint64>());
                         }));
    server.router().del(path + QStringLiteral("/:styleId"),
                        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                            return styleRoutesDelete(*srv, request, session["userId"].get<qint64>());
                        }));
    // The ":name" parameter still includes the ".png" ending, which is checked and cut off before
    // the name is read.
    server.router().get(QStringLiteral("/standin/styles/images/:name"), [srv](const StandinRequest& request) {
        QString name = request.params.value(QStringLiteral("name"));
        const auto missing = [] { return StandinResponse::json(Json{{"message", "图片不存在"}}, 404); };
        if (!name.endsWith(QLatin1String(".png")))
            return missing();
        name.chop(4);
        QString label;
        if (name.startsWith(QLatin1String("preset-"))) {
            // toInt gives 0 for text that isn't a number, so "preset-abc" becomes index -100 and
            // is refused, while "preset-102" becomes index 2, "胶片".
            const int index = name.mid(7).toInt() - 100;
            if (index < 0 || index >= 3)
                return missing();
            label = QString::fromUtf8(styleRoutesPresetNames[index]);
        } else if (name.startsWith(QLatin1String("generated-"))) {
            bool ok = false;
            const qint64 styleId = name.mid(10).toLongLong(&ok);
            // There is no session here, so the style is found by its id alone across the whole
            // table.
            for (const Json& style : standinCustomStyles(*srv))
                if (ok && style["styleId"] == styleId)
                    label = QString::fromStdString(style["name"].get<std::string>());
            // Creation refuses blank names, so an empty label means that no style matched or the
            // id wasn't a number.
            if (label.isEmpty())
                return missing();
        } else {
            return missing();
        }
        // The picture is drawn from the label on each request; no image file is kept.
        return StandinResponse::bytes(renderPlaceholderPng(label, 512, 512), "image/png");
    });
}

} // namespace mz
