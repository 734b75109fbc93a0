// Routes of the stand-in itself: generated images, downloadable files and an echo of what arrived.
#include "StandinEnvelopes.h"
#include "StandinImages.h"
#include "StandinServer.h"

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

// Collects what arrived into one JSON object for the echo route, so a test can compare it with
// what it sent. Names are keys of JSON objects here, so when a header or query name occurs twice,
// the value visited last replaces the earlier one.
Json echoOf(const StandinRequest& request) {
    Json headers = Json::object();
    // Lower-cased names let a reader look up "content-type" whatever case the client used.
    for (const auto& [name, value] : request.headers)
        headers[name.toLower().toStdString()] = value.toStdString();
    Json query = Json::object();
    for (const auto& [name, value] : request.query.queryItems(QUrl::FullyDecoded))
        query[name.toStdString()] = value.toStdString();
    Json parts = Json::array();
    for (const auto& part : request.parts()) {
        Json entry{{"name", part.name.toStdString()}, {"size", part.data.size()}};
        // A part without a file name counts as a plain form field and is echoed with its value. A
        // file is described by its name and type, with "size" standing in for its content.
        if (part.fileName.isEmpty()) {
            entry["value"] = part.data.toStdString();
        } else {
            entry["fileName"] = part.fileName.toStdString();
            entry["contentType"] = part.contentType.toStdString();
        }
        parts.push_back(entry);
    }
    return Json{{"method", request.method.toStdString()},
                {"path", request.path.toStdString()},
                {"query", query},
                {"headers", headers},
                {"json", request.json()},
                {"parts", parts}};
}

} // namespace

void registerCommonRoutes(StandinServer& server) {
    auto& router = server.router();

    router.get(QStringLiteral("/standin/ping"), [](const StandinRequest&) {
        return StandinResponse::json(apiResultBody(Json{{"pong", true}}));
    });

    // A generated PNG: /standin/images/<name>.png?w=<width>&h=<height>
    router.get(QStringLiteral("/standin/images/:name"), [](const StandinRequest& request) {
        // toInt gives 0 for a missing or malformed number, and the check below turns 0 and
        // negative values into 256, so "w=-5" and no "w" draw the same width.
        const int width = request.query.queryItemValue(QStringLiteral("w")).toInt();
        const int height = request.query.queryItemValue(QStringLiteral("h")).toInt();
        QString label = request.params.value(QStringLiteral("name"));
        if (label.endsWith(QLatin1String(".png")))
            label.chop(4);
        return StandinResponse::bytes(renderPlaceholderPng(label, width > 0 ? width : 256, height > 0 ? height : 256),
                                      "image/png");
    });

    // A file of `size` bytes (default 1024) whose byte i is i % 251: /standin/files/<name>?size=<bytes>
    router.get(QStringLiteral("/standin/files/:name"), [](const StandinRequest& request) {
        bool ok = false;
        qsizetype size = request.query.queryItemValue(QStringLiteral("size")).toLongLong(&ok);
        if (!ok || size < 0)
            size = 1024;
        // Larger requests are cut to 64 MiB (67108864 bytes) rather than refused. The buffer
        // starts uninitialized because the loop writes each byte.
        QByteArray data(qMin<qsizetype>(size, 64 * 1024 * 1024), Qt::Uninitialized);
        for (qsizetype i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i % 251);
        return StandinResponse::bytes(data, "application/octet-stream");
    });

    for (const QByteArray method : {"GET", "POST", "PUT", "DELETE"}) {
        router.add(method, QStringLiteral("/standin/echo"),
                   [](const StandinRequest& request) { return StandinResponse::json(apiResultBody(echoOf(request))); });
    }
}

} // namespace mz
