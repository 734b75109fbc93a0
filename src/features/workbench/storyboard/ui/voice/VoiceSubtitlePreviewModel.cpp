/*
 * Runs the single inline video player behind the preview. A new playable URL releases the old
 * player and starts a detached coroutine, which creates a controller, waits for it to open and
 * installs it only if it is still wanted. The generation counter links these steps: loads and
 * releases raise it, so a load that resumes late sees an outdated number and disposes its own
 * controller. Views learn of new storyboards, failures and player state through the one `changed`
 * signal.
 */
#include "VoiceSubtitlePreviewModel.h"

#include "features/workbench/widgets/video/VideoController.h"
#include "features/workbench/widgets/video/VideoSources.h"

#include "core/async/Detached.h"
#include "core/logging/LogEvent.h"
#include "core/result/Exceptions.h"

namespace mz {

VoiceSubtitlePreviewModel::VoiceSubtitlePreviewModel(VideoControllerCreate create, QObject* parent)
    : QObject(parent), m_create(std::move(create)) {}

VoiceSubtitlePreviewModel::~VoiceSubtitlePreviewModel() {
    dispose();
}

bool VoiceSubtitlePreviewModel::showsSubtitle(const QString& subtitle, bool compact) {
    const QString trimmed = subtitle.trimmed();
    return !compact && !trimmed.isEmpty() && subtitle != QStringLiteral("无");
}

void VoiceSubtitlePreviewModel::setStoryboard(const WorkbenchV2Storyboard& storyboard) {
    if (m_disposed)
        return;
    // The first call loads whatever the URL, since `m_started` was still false. Later calls
    // compare URLs, which has to happen before `m_storyboard` is overwritten.
    const bool started = std::exchange(m_started, true);
    const bool urlChanged = started && storyboard.playableVideoUrl() != m_storyboard.playableVideoUrl();
    m_storyboard = storyboard;
    // Releasing first also covers a new URL that is empty: load() then returns early, but the
    // raised generation has already outdated a load in flight.
    if (urlChanged)
        release();
    if (!started || urlChanged)
        load();
    emit changed();
}

QString VoiceSubtitlePreviewModel::coverUrl() const {
    const QString cover = m_storyboard.coverUrl.trimmed();
    return cover.isEmpty() ? m_storyboard.thumbnailUrl.trimmed() : cover;
}

// The error test comes before the controller test because a failed load leaves no controller and
// would otherwise read as "loading".
QString VoiceSubtitlePreviewModel::status() const {
    if (!hasVideo())
        return QStringLiteral("none");
    if (m_loadError)
        return QStringLiteral("error");
    if (!m_controller || !m_controller->state().initialized)
        return QStringLiteral("loading");
    return QStringLiteral("ready");
}

QObject* VoiceSubtitlePreviewModel::controllerObject() const {
    return m_controller.get();
}

double VoiceSubtitlePreviewModel::aspectRatio() const {
    return m_controller ? m_controller->state().aspectRatio() : 1.0;
}

bool VoiceSubtitlePreviewModel::playing() const {
    return m_controller && m_controller->state().playing;
}

void VoiceSubtitlePreviewModel::load() {
    const QString url = m_storyboard.playableVideoUrl();
    if (url.isEmpty() || url == m_loadedUrl)
        return;
    const quint64 generation = ++m_generation;
    runDetached(QStringLiteral("voice-subtitle-preview.load"), loadInlineVideo(QPointer(this), url, generation));
}

QCoro::Task<void> VoiceSubtitlePreviewModel::loadInlineVideo(QPointer<VoiceSubtitlePreviewModel> self, QString url,
                                                             quint64 generation) {
    VideoControllerPtr controller;
    std::exception_ptr failure;
    try {
        // QCoro tasks start at once, so this part still runs inside load() with the model alive.
        // After the co_await the model may be gone, and `self` must be tested before use.
        if (!self->m_create)
            throw StateError(QStringLiteral("No video controllers"));
        controller = self->m_create(url);
        // Held by the model while it opens, so that a close or a switch lets it go at once: the player would
        // otherwise live on (and this load wait on it) until the video had opened.
        self->m_opening = controller;
        QCoro::Task<void> opening = controller->initialize();
        co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    // A newer load may have put its own player here meanwhile; the comparison keeps this one from
    // dropping it.
    if (self && self->m_opening == controller)
        self->m_opening.reset();
    // Say the first load has generation 1: a URL switch releases (2) and loads again (3), so the
    // first load resumes with 1 against 3 and is not current.
    const bool current =
        self && !self->m_disposed && self->m_generation == generation && self->m_storyboard.playableVideoUrl() == url;
    if (failure || !current) {
        if (controller)
            runDetached(QStringLiteral("voice-subtitle-preview.dispose"), controller->dispose());
        // An outdated load that fails is neither logged nor shown, as its error would be pinned on
        // the wrong video.
        if (failure && current) {
            logEvent(QStringLiteral("voice_subtitle.preview_failed"), {{QStringLiteral("url"), shortenUrlForLog(url)}});
            self->m_loadError = failure;
            emit self->changed();
        }
        co_return;
    }
    VoiceSubtitlePreviewModel* preview = self.data();
    preview->m_controller = controller;
    preview->m_loadedUrl = url;
    preview->m_loadError = nullptr;
    preview->m_listener =
        connect(controller.get(), &VideoController::stateChanged, preview, &VoiceSubtitlePreviewModel::changed);
    emit preview->changed();
}

void VoiceSubtitlePreviewModel::release() {
    ++m_generation;
    if (VideoControllerPtr opening = std::exchange(m_opening, nullptr))
        runDetached(QStringLiteral("voice-subtitle-preview.dispose"), opening->dispose());
    // The listener goes before the player is disposed, so the old player's last state changes no
    // longer reach the views.
    disconnect(std::exchange(m_listener, QMetaObject::Connection()));
    if (VideoControllerPtr controller = std::exchange(m_controller, nullptr))
        runDetached(QStringLiteral("voice-subtitle-preview.dispose"), controller->dispose());
    m_loadedUrl.clear();
    m_loadError = nullptr;
}

// A second call returns at once, so an explicit call followed by the destructor releases only
// once.
void VoiceSubtitlePreviewModel::dispose() {
    if (m_disposed)
        return;
    release();
    m_disposed = true;
}

void VoiceSubtitlePreviewModel::togglePlayback() {
    if (!m_controller || !m_controller->state().initialized)
        return;
    VideoControllerPtr controller = m_controller;
    if (controller->state().playing)
        runDetached(QStringLiteral("voice-subtitle-preview.pause"), controller->pause());
    else
        runDetached(QStringLiteral("voice-subtitle-preview.play"), controller->play());
}

} // namespace mz
