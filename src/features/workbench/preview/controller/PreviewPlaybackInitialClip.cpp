/*
 * Decides when the first clip is to be selected, in two calls. `update` takes the page's data and
 * hands out a signature when a step is due; `runStep` comes later and acts only if `m_signature`
 * still holds that same text, so a step scheduled for older data does nothing.
 */
#include "PreviewPlaybackInitialClip.h"

#include "features/workbench/preview/controller/PreviewPlaybackController.h"

namespace mz {

QString PreviewPlaybackInitialClip::signatureOf(qint64 projectId, const QList<PreviewClip>& clips) {
    // Unit and record separators cannot occur in ids and URLs, so two different lists never share a text.
    QString signature = QString::number(projectId);
    // Project 7 with one clip a, URL u and 5000 ms gives 7, 0x1e, a, 0x1f, u, 0x1f, 5000.
    for (const PreviewClip& clip : clips) {
        signature += QChar(0x1e);
        signature += clip.id + QChar(0x1f) + clip.videoUrl + QChar(0x1f) + QString::number(clip.durationMs);
    }
    return signature;
}

std::optional<QString> PreviewPlaybackInitialClip::update(qint64 projectId,
                                                          const QList<WorkbenchV2Storyboard>& storyboards,
                                                          const QList<PreviewClip>& clips) {
    // The reset matters where the text stays equal: if only the storyboards changed, the same
    // signature is handed out again instead of none.
    if (m_previous &&
        (m_previous->projectId != projectId || m_previous->storyboards != storyboards || m_previous->clips != clips))
        m_signature.reset();
    m_previous = Data{projectId, storyboards, clips};
    if (clips.isEmpty())
        return std::nullopt;
    QString signature = signatureOf(projectId, clips);
    if (m_signature == signature)
        return std::nullopt;
    m_signature = signature;
    return signature;
}

void PreviewPlaybackInitialClip::runStep(const QString& signature, PreviewPlaybackController& playback,
                                         int count) const {
    if (m_signature != signature || playback.state().currentIndex)
        return;
    playback.jumpToClip(0, count);
}

} // namespace mz
