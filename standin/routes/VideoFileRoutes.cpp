// The video files the storyboard and preview replies point at: GET "/standin/videos/<name>.mp4" answers the one
// sample clip (5 s, 96 x 160, H.264) for any such name, with its length and "Accept-Ranges: none"; other names 404.
#include "StandinServer.h"

#include <QFile>

namespace mz {

namespace {
const QByteArray& videoFileRoutesClip() {
    static const QByteArray clip = [] {
        QFile file(QStringLiteral(":/standin/videos/clip-5s.mp4"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return clip;
}
} // namespace

void registerVideoFileRoutes(StandinServer& server) {
    server.router().get(QStringLiteral("/standin/videos/:name"), [](const StandinRequest& request) {
        const QString name = request.params.value(QStringLiteral("name"));
        if (!name.endsWith(QLatin1String(".mp4")) || videoFileRoutesClip().isEmpty())
            return StandinResponse::bytes("not found", "text/plain", 404);
        auto response = StandinResponse::bytes(videoFileRoutesClip(), "video/mp4");
        response.setHeader("Accept-Ranges", "none");
        return response;
    });
}

} // namespace mz
