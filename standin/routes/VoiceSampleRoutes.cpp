// The spoken samples the voice catalog points at: GET "/standin/voices/<name>.mp3" answers the stand-in's one sample
// clip (5 s) for any such name, with its length; other names 404. Open to anyone, as the service's media files are.
#include "StandinServer.h"

#include <QFile>

namespace mz {

namespace {
const QByteArray& voiceSampleRoutesClip() {
    static const QByteArray clip = [] {
        QFile file(QStringLiteral(":/standin/videos/clip-5s.mp4"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return clip;
}
} // namespace

void registerVoiceSampleRoutes(StandinServer& server) {
    server.router().get(QStringLiteral("/standin/voices/:name"), [](const StandinRequest& request) {
        const QString name = request.params.value(QStringLiteral("name"));
        if (!name.endsWith(QLatin1String(".mp3")) || voiceSampleRoutesClip().isEmpty())
            return StandinResponse::bytes("not found", "text/plain", 404);
        return StandinResponse::bytes(voiceSampleRoutesClip(), "audio/mp4");
    });
}

} // namespace mz
