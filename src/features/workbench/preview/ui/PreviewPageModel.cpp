/*
 * Ties the preview page's QML to a project's playback controller and to the view settings, both
 * read from a scope. Step data arrives through setInputs and is kept in m_data, while playback
 * state stays in its controller and is read afresh when needed. Changes are announced by
 * stageInputsChanged and timelineInputsChanged, which the model also connects to itself, so an
 * emission hands a full snapshot to the stage or the timeline. Requests travel the other way:
 * signals of those child models reach slots here, which call the controllers, whose change signals
 * bring the new state back. Until setScope supplies a live scope there is no stage, and playback
 * and zoom requests do nothing.
 */
#include "PreviewPageModel.h"

#include "features/workbench/preview/controller/PreviewPlaybackController.h"
#include "features/workbench/preview/controller/PreviewViewSettingsController.h"
#include "features/workbench/preview/ui/PreviewClipPlayerModel.h"
#include "features/workbench/preview/ui/PreviewTimelineModel.h"

#include "core/async/UiDispatcher.h"
#include "core/scope/PlatformProviders.h"
#include "design/KeyedListModel.h"
#include "features/workbench/core/model/StoryboardRegenerationTargets.h"

#include <algorithm>
#include <map>

namespace mz {

namespace {

// A partial failure that still delivered clips does not count, so the page keeps its body and
// shows what arrived.
bool failedOutright(const WorkbenchPreviewState& state) {
    return (state.status == WorkbenchPreviewLoadStatus::error ||
            state.status == WorkbenchPreviewLoadStatus::partialFailure) &&
           state.clips.isEmpty();
}

QString episodeLabel(int number) {
    return QStringLiteral("第") + QString::number(number) + QStringLiteral("集");
}

// The number of a storyboard's episode: the export option of that episode's, else its place among the storyboards'
// distinct episodes in ascending order (as the preview's own context numbers them when the script has none).
int episodeNumberOf(qint64 episodeId, const QList<WorkbenchV2Storyboard>& storyboards,
                    const QList<ExportEpisodeOption>& options) {
    // An export option's number wins even where it differs from the episode's rank among the
    // storyboards.
    for (const ExportEpisodeOption& option : options)
        if (option.episodeId == episodeId)
            return option.episodeNo;
    QList<qint64> ids;
    for (const WorkbenchV2Storyboard& storyboard : storyboards)
        if (storyboard.episodeId > 0 && !ids.contains(storyboard.episodeId))
            ids.append(storyboard.episodeId);
    // The rank is the number: storyboards of episodes 40, 12, 40 and 25 give the ids 12, 25, 40,
    // so episode 40 is number 3. An id found nowhere counts as 1.
    std::sort(ids.begin(), ids.end());
    const qsizetype at = ids.indexOf(episodeId);
    return at < 0 ? 1 : int(at) + 1;
}

} // namespace

// Filters, sorts, then cuts the list to a single episode. The clips take their storyboards' ids,
// so what is selected on the timeline can be passed on as a storyboard id.
QList<PreviewClip> fallbackPreviewClips(const QList<WorkbenchV2Storyboard>& storyboards) {
    QList<WorkbenchV2Storyboard> playable;
    for (const WorkbenchV2Storyboard& storyboard : storyboards)
        if (!storyboard.videoUrl.isEmpty() && storyboard.durationMs > 0)
            playable.append(storyboard);
    // Storyboards name their episode by id; episodes are numbered in the order of their ids.
    std::stable_sort(playable.begin(), playable.end(),
                     [](const WorkbenchV2Storyboard& a, const WorkbenchV2Storyboard& b) {
                         // Shots with the same episode and number keep their incoming order,
                         // because the sort is stable.
                         return a.episodeId != b.episodeId ? a.episodeId < b.episodeId : a.shotNo < b.shotNo;
                     });
    QList<PreviewClip> clips;
    if (playable.isEmpty())
        return clips;
    // The sort put the lowest episode id in front, so playable shots of episodes 7, 3 and 7 yield
    // just the one of episode 3. An episode without playable shots is passed over.
    const qint64 episode = playable.first().episodeId;
    for (const WorkbenchV2Storyboard& storyboard : playable) {
        if (storyboard.episodeId != episode)
            continue;
        PreviewClip clip;
        clip.id = storyboard.id;
        clip.videoUrl = storyboard.videoUrl;
        // Counted from the clips gathered so far, so indices run 0, 1, 2 without gaps even where
        // shot numbers skip.
        clip.index = int(clips.size());
        clip.durationMs = storyboard.durationMs;
        clips.append(clip);
    }
    return clips;
}

// The result holds at least one entry, which publishEpisodes relies on when it takes the first one
// without a check.
QList<PreviewEpisodeEntry> previewEpisodeEntries(const WorkbenchPreviewState& state, qint64 fallbackId,
                                                 int fallbackNumber) {
    QList<PreviewEpisodeEntry> entries;
    for (const PreviewEpisode& episode : state.episodes)
        entries.append({episode.episodeId, episode.title});
    if (entries.isEmpty())
        entries.append({fallbackId, episodeLabel(fallbackNumber)});
    return entries;
}

// The selector starts with the fallback entry, id 1 labelled "第1集", before there is any data. The
// timeline exists from here on, whereas the stage has to wait for a scope.
PreviewPageModel::PreviewPageModel(QObject* parent)
    : QObject(parent), m_episodes(new KeyedListModel({"episodeId", "label", "selected", "accessibleName"}, this)) {
    publishEpisodes();
    connect(this, &PreviewPageModel::stageInputsChanged, this, &PreviewPageModel::pushStageInputs);
    m_timeline = new PreviewTimelineModel(this);
    connect(m_timeline, &PreviewTimelineModel::seekRequested, this, &PreviewPageModel::seekToTimelineMs);
    connect(m_timeline, &PreviewTimelineModel::zoomInRequested, this, &PreviewPageModel::zoomIn);
    connect(m_timeline, &PreviewTimelineModel::zoomOutRequested, this, &PreviewPageModel::zoomOut);
    connect(m_timeline, &PreviewTimelineModel::videoItemSelected, this, &PreviewPageModel::openStoryboardDetail);
    connect(m_timeline, &PreviewTimelineModel::dialogueItemSelected, this, &PreviewPageModel::openVoiceSubtitleEditor);
    // The playhead moves with the playback state, the lanes with the data and the zoom.
    connect(this, &PreviewPageModel::stageInputsChanged, this, &PreviewPageModel::pushTimelineInputs);
    connect(this, &PreviewPageModel::timelineInputsChanged, this, &PreviewPageModel::pushTimelineInputs);
}

// Runs for both input signals, so one setInputs call with changed data pushes twice. Each push
// carries the complete inputs, which makes the repetition harmless to the result.
void PreviewPageModel::pushTimelineInputs() {
    const PreviewPlaybackState playback = playbackState();
    PreviewTimelineInputs inputs;
    inputs.clips = timelineClips();
    inputs.storyboards = storyboards();
    inputs.currentIndex = playback.currentIndex;
    inputs.positionMs = playback.positionMs;
    inputs.zoomPxPerSecond = zoomPxPerSecond();
    inputs.regeneratingStoryboardIds = regeneratingStoryboardIds();
    m_timeline->setInputs(inputs);
}

// The stage is a child object, deleted by QObject's destructor after this class's members are
// gone. Disposing it here lets it shut down while the controllers are still held.
PreviewPageModel::~PreviewPageModel() {
    if (m_stage)
        m_stage->dispose();
}

// Replaces the stage instead of moving it to another scope, since a stage is tied to the scope it
// was made over. The new one starts without inputs, so the caller must emit stageInputsChanged
// afterwards, as setScope does.
void PreviewPageModel::makeStage() {
    if (m_stage) {
        m_stage->dispose();
        // Deletion waits for the event loop, so the old stage still exists while stageChanged
        // tells its users to let go of it.
        m_stage->deleteLater();
        m_stage = nullptr;
    }
    if (m_scope) {
        m_stage = PreviewClipPlayerModel::overScope(*m_scope, this);
        connect(m_stage, &PreviewClipPlayerModel::toggleRequested, this, &PreviewPageModel::togglePlayback);
        connect(m_stage, &PreviewClipPlayerModel::pauseRequested, this, [this]() {
            // Pausing goes through a toggle, so the state is checked first: a pause request that
            // arrives while nothing plays would otherwise start playback.
            if (m_playback && m_playback->state().isPlaying && !m_playback->state().isEnded)
                m_playback->togglePlayback();
        });
        connect(m_stage, &PreviewClipPlayerModel::clipEnded, this, &PreviewPageModel::completeCurrentClip);
        connect(m_stage, &PreviewClipPlayerModel::positionReported, this, &PreviewPageModel::reportPosition);
        connect(m_stage, &PreviewClipPlayerModel::seekDone, this, &PreviewPageModel::clearPendingSeek);
    }
    emit stageChanged();
}

// Sends the preview's own clips, not the timeline's fallback ones, so the stage stays without
// clips while the timeline already shows storyboards.
void PreviewPageModel::pushStageInputs() {
    if (!m_stage)
        return;
    const PreviewPlaybackState playback = playbackState();
    PreviewStageInputs inputs;
    inputs.clips = clips();
    inputs.contentVersion = contentVersion();
    inputs.currentIndex = playback.currentIndex;
    inputs.isPlaying = playback.isPlaying;
    inputs.pendingSeekMs = playback.pendingSeekMs;
    m_stage->setInputs(inputs);
}

// The order matters: the old controllers are disconnected and released, the new ones read, the
// stage rebuilt, and the inputs announced last so that the new stage receives them. The scope is
// not owned.
void PreviewPageModel::setScope(Scope* scope) {
    if (m_scope == scope)
        return;
    // The controllers are shared and may live on elsewhere. Naming this object as the receiver
    // also removes the lambda connections that use it as their context.
    if (m_playback)
        disconnect(m_playback.get(), nullptr, this, nullptr);
    if (m_settings)
        disconnect(m_settings.get(), nullptr, this, nullptr);
    m_playback.reset();
    m_playbackProject = -1;
    m_settings.reset();
    // A scope that is already disposed is treated as none, since nothing may be read from it any
    // more.
    m_scope = scope && !scope->isDisposed() ? scope : nullptr;
    if (m_scope) {
        m_settings = m_scope->read(previewViewSettingsProvider);
        connect(m_settings.get(), &PreviewViewSettingsController::settingsChanged, this,
                &PreviewPageModel::timelineInputsChanged);
    }
    followPlayback();
    makeStage();
    emit stageInputsChanged();
    emit timelineInputsChanged();
}

// Playback state is kept per project, so the controller is exchanged when the project id changes.
// Calling this again for the same project leaves the connection alone, which keeps the handler
// from being connected twice. Without a project the id is 0.
void PreviewPageModel::followPlayback() {
    const qint64 project = projectId();
    if (!m_scope || (m_playback && m_playbackProject == project))
        return;
    if (m_playback)
        disconnect(m_playback.get(), nullptr, this, nullptr);
    m_playback = m_scope->read(previewPlaybackProvider(project));
    m_playbackProject = project;
    connect(m_playback.get(), &PreviewPlaybackController::stateChanged, this, [this]() {
        // The fallback entry follows the current clip's storyboard.
        if (m_data.previewState.episodes.isEmpty())
            publishEpisodes();
        emit stageInputsChanged();
        emit timelineInputsChanged();
    });
}

void PreviewPageModel::setInputs(const PreviewStepViewData& data, const QList<WorkbenchAiTaskRecord>& tasks,
                                 PreviewPageActions actions) {
    m_actions = std::move(actions);
    // Compared before m_data is overwritten. The tasks and actions are not part of this
    // comparison, which is why both are taken over on every call.
    const bool same = data == m_data;
    m_data = data;
    m_regenerating = data.projectId
                         ? activeStoryboardRegenerationTargets(tasks, *data.projectId, data.currentScriptCopyId)
                         : QSet<QString>{};
    // Comes before publishEpisodes, whose fallback entry depends on the current clip of the
    // project just set.
    followPlayback();
    publishEpisodes();
    if (m_shown)
        ensureInitialClip();
    if (!same) {
        emit changed();
        emit stageInputsChanged();
    }
    // The regenerating set may change alone.
    emit timelineInputsChanged();
}

void PreviewPageModel::setWidth(qreal width) {
    // qFuzzyCompare cannot usefully compare against zero, and the width starts at 0, so both sides
    // are shifted by 1.
    if (qFuzzyCompare(width + 1, m_width + 1))
        return;
    m_width = width;
    emit layoutChanged();
}

void PreviewPageModel::setShown(bool shown) {
    if (m_shown == shown)
        return;
    m_shown = shown;
    // A page shown again starts without a signature, as a page made afresh.
    m_initial = {};
    emit shownChanged();
    if (shown)
        ensureInitialClip();
}

// Does its work in two stages: the tracker in m_initial says whether a step is due for this
// project, these storyboards and clips, and the step itself runs after the frame. By then the page
// may be destroyed, hidden or without a controller, so all three are checked again.
void PreviewPageModel::ensureInitialClip() {
    const std::optional<QString> signature = m_initial.update(projectId(), m_data.storyboards, clips());
    if (!signature || !m_scope)
        return;
    QPointer<PreviewPageModel> self(this);
    const QString scheduled = *signature;
    m_scope->read(uiDispatcherProvider)->afterFrame([self, scheduled]() {
        if (!self || !self->m_shown || !self->m_playback)
            return;
        // The clip count is read now, not when the step was scheduled, because new data may have
        // arrived in between. The signature still names the state it was scheduled for.
        self->m_initial.runStep(scheduled, *self->m_playback, int(self->clips().size()));
    });
}

QString PreviewPageModel::pageKey() const {
    return QStringLiteral("workbench-preview-") + QString::number(projectId());
}

bool PreviewPageModel::showsFailure() const {
    return failedOutright(m_data.previewState);
}

bool PreviewPageModel::canExport() const {
    // One option with a real, positive episode id is enough; an empty list gives false.
    return std::any_of(m_data.episodes.begin(), m_data.episodes.end(),
                       [](const ExportEpisodeOption& option) { return option.episodeId > 0; });
}

PreviewPlaybackState PreviewPageModel::playbackState() const {
    return m_playback ? m_playback->state() : PreviewPlaybackState{};
}

// Without a scope the zoom is the default of a fresh settings value, so the timeline can be laid
// out before setScope.
double PreviewPageModel::zoomPxPerSecond() const {
    return m_settings ? m_settings->settings().zoomPxPerSecond : PreviewViewSettings{}.zoomPxPerSecond;
}

QList<PreviewClip> PreviewPageModel::timelineClips() const {
    const WorkbenchPreviewState& state = m_data.previewState;
    // A selected episode without clips yields an empty timeline. Falling back to storyboards there
    // could show the shots of a different episode.
    if (!state.clips.isEmpty() || state.selectedEpisodeId)
        return state.clips;
    return fallbackPreviewClips(m_data.storyboards);
}

std::optional<WorkbenchV2Storyboard> PreviewPageModel::currentStoryboard() const {
    const QList<PreviewClip>& list = clips();
    if (list.isEmpty())
        return std::nullopt;
    // The index can outlive the list it was made for, so it is clamped: index 7 with 3 clips means
    // clip 2, a negative one clip 0.
    const int index = std::clamp(playbackState().currentIndex.value_or(0), 0, int(list.size()) - 1);
    const QString& id = list[index].id;
    for (const WorkbenchV2Storyboard& storyboard : m_data.storyboards)
        if (storyboard.id == id)
            return storyboard;
    return std::nullopt;
}

std::optional<qint64> PreviewPageModel::selectedEpisodeId() const {
    if (m_data.previewState.selectedEpisodeId)
        return m_data.previewState.selectedEpisodeId;
    if (!m_entries.isEmpty())
        return m_entries.first().episodeId;
    return std::nullopt;
}

// Rebuilds the selector from the data and, when the preview names no episodes, from the current
// clip's storyboard. If that storyboard belongs to episode id 88 and the export options number it
// 3, the entry is id 88 with the label "第3集".
void PreviewPageModel::publishEpisodes() {
    const std::optional<WorkbenchV2Storyboard> current = currentStoryboard();
    int number = 1;
    qint64 fallbackId = 1;
    if (current && current->episodeId > 0) {
        number = episodeNumberOf(current->episodeId, m_data.storyboards, m_data.episodes);
        // The load asks for an episode id: the storyboard's own, not its number.
        fallbackId = current->episodeId;
    } else {
        fallbackId = number;
    }
    m_entries = previewEpisodeEntries(m_data.previewState, fallbackId, number);
    const std::optional<qint64> selected = m_data.previewState.selectedEpisodeId
                                               ? m_data.previewState.selectedEpisodeId
                                               : std::optional<qint64>(m_entries.first().episodeId);
    QList<KeyedListModel::Row> rows;
    QSet<qint64> seen;
    for (const PreviewEpisodeEntry& entry : m_entries) {
        // The rows are keyed by episode id, so a repeated id is dropped and its first entry kept.
        // m_entries itself still holds the repeats.
        if (seen.contains(entry.episodeId))
            continue;
        seen.insert(entry.episodeId);
        rows.append(
            {QString::number(entry.episodeId),
             {entry.episodeId, entry.label, selected == entry.episodeId, QStringLiteral("选择") + entry.label}});
    }
    m_episodes->apply(std::move(rows));
}

void PreviewPageModel::retry() {
    if (m_actions.retryPreview)
        m_actions.retryPreview(m_data.storyboards);
}

void PreviewPageModel::chooseEpisode(qint64 episodeId) {
    if (!m_data.projectId)
        return;
    // Playback is rewound before the load is requested, so the clip index and position of the old
    // episode are not carried into the new one. The count passed is still that of the old clips.
    if (m_playback)
        m_playback->jumpToClip(0, int(clips().size()), 0);
    if (m_actions.selectEpisode)
        m_actions.selectEpisode(episodeId);
}

bool PreviewPageModel::handleKey(int key, bool pressed, bool autoRepeat) {
    // Ignoring auto-repeat keeps a held Space from switching between play and pause. False leaves
    // the event to other handlers.
    if (key != Qt::Key_Space || !pressed || autoRepeat)
        return false;
    togglePlayback();
    return true;
}

void PreviewPageModel::openExport() {
    if (canExport())
        emit exportRequested();
}

QString PreviewPageModel::compactButtonKey(const QString& label) const {
    QString suffix = label;
    if (label == QStringLiteral("导出视频"))
        suffix = QStringLiteral("export");
    else if (label == QStringLiteral("下载"))
        suffix = QStringLiteral("download");
    return QStringLiteral("preview-mobile-primary-") + suffix;
}

void PreviewPageModel::openDownloads() {
    emit downloadsRequested();
}

void PreviewPageModel::togglePlayback() {
    if (m_playback)
        m_playback->togglePlayback();
}

// The clip count goes along because the clips live in this model's data, not in the playback
// state.
void PreviewPageModel::completeCurrentClip() {
    if (m_playback)
        m_playback->completeCurrentClip(int(clips().size()));
}

void PreviewPageModel::reportPosition(int clipIndex, qint64 positionMs) {
    if (m_playback)
        m_playback->reportPosition(clipIndex, positionMs);
}

void PreviewPageModel::clearPendingSeek() {
    if (m_playback)
        m_playback->clearPendingSeek();
}

void PreviewPageModel::seekToTimelineMs(qint64 timeMs) {
    // Over the preview's clips: while the timeline shows the fallback clips nothing moves.
    if (m_playback)
        m_playback->seekToTimelineMs(clips(), timeMs);
}

// The new zoom returns through settingsChanged, which emits timelineInputsChanged and so pushes it
// to the timeline.
void PreviewPageModel::zoomIn() {
    if (m_settings)
        m_settings->zoomIn();
}

void PreviewPageModel::zoomOut() {
    if (m_settings)
        m_settings->zoomOut();
}

// Actions are optional callbacks; calling an empty std::function would throw, hence the test here
// and in the other action calls.
void PreviewPageModel::openStoryboardDetail(const QString& storyboardId) {
    if (m_actions.openStoryboardDetail)
        m_actions.openStoryboardDetail(storyboardId);
}

void PreviewPageModel::openVoiceSubtitleEditor(const QString& storyboardId) {
    if (m_actions.openVoiceSubtitleEditor)
        m_actions.openVoiceSubtitleEditor(storyboardId);
}

} // namespace mz
