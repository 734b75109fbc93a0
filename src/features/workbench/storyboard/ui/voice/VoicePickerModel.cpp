/*
 * Keeps the row model in step with the voice list, the selected id and the key the playback holder
 * reports. Selection changes and playingKeyChanged both end in rebuild, which works out the rows
 * anew from those three. followPlayback also runs the pulse timer, whose ticks advance a counter
 * and leave the rows alone. confirm hands the voice to the callback and, like cancel, leaves the
 * closing to the owner through closeRequested. After dispose, selecting, sampling and confirming
 * do nothing.
 */
#include "VoicePickerModel.h"

#include "core/async/Detached.h"
#include "core/scope/PlatformProviders.h"
#include "core/scope/Scope.h"

namespace mz {

VoicePickerModel::VoicePickerModel(QList<VoiceOption> voices, std::function<void(const VoiceOption&)> chosen,
                                   VideoPlaybackHolder::AdapterFactory samples, TimerSource& timers, Settings settings,
                                   QObject* parent)
    : QObject(parent), m_voices(std::move(voices)), m_chosen(std::move(chosen)),
      m_holder(new VideoPlaybackHolder(std::move(samples), this)), m_pulseTimer(timers), m_settings(settings),
      m_rows(new KeyedListModel({"voiceId", "name", "label", "avatarUrl", "selected", "playing", "accessibleName"},
                                this)) {
    // With a first voice selected, confirm works at once. An empty list leaves selectedIndex at
    // -1, so canConfirm stays false.
    if (!m_voices.isEmpty())
        m_selectedId = m_voices.first().id;
    connect(m_holder, &VideoPlaybackHolder::playingKeyChanged, this, &VoicePickerModel::followPlayback);
    rebuild();
}

VoicePickerModel* VoicePickerModel::overScope(Scope& scope, QList<VoiceOption> voices,
                                              std::function<void(const VoiceOption&)> chosen, QObject* parent) {
    return new VoicePickerModel(std::move(voices), std::move(chosen),
                                VideoPlaybackHolder::adapterFactoryOver(scope.read(videoControllerFactoryProvider)),
                                *scope.read(timerSourceProvider), Settings(), parent);
}

VoicePickerModel::~VoicePickerModel() {
    dispose();
}

int VoicePickerModel::columnsFor(qreal width) {
    return width <= 0 || width >= 600 ? 3 : 1;
}

int VoicePickerModel::selectedIndex() const {
    for (int i = 0; i < m_voices.size(); ++i) {
        if (m_voices.at(i).id == m_selectedId)
            return i;
    }
    return -1;
}

double VoicePickerModel::pulse() const {
    // The floor of 1 keeps a zero period from dividing by zero. With 1100 ms, an elapsed 1650 ms
    // gives 550 / 1100 = 0.5.
    const qint64 period = std::max<qint64>(1, m_settings.pulsePeriod.count());
    return double(m_pulseElapsedMs % period) / double(period);
}

void VoicePickerModel::setWidth(qreal width) {
    // qFuzzyCompare is no use when one side is 0, the starting width, so both sides are shifted by
    // 1.
    if (qFuzzyCompare(width + 1, m_width + 1))
        return;
    m_width = width;
    emit layoutChanged();
}

void VoicePickerModel::rebuild() {
    const QString playing = playingId();
    QList<KeyedListModel::Row> rows;
    rows.reserve(m_voices.size());
    for (const VoiceOption& voice : m_voices) {
        rows.append({voice.id,
                     {voice.id, voice.name, voice.label, voice.avatarUrl.trimmed(), voice.id == m_selectedId,
                      !playing.isEmpty() && voice.id == playing, QStringLiteral("选择音色 ") + voice.name}});
    }
    m_rows->apply(std::move(rows));
    emit changed();
}

void VoicePickerModel::followPlayback() {
    if (m_closed)
        return;
    if (m_holder->playingKey()) {
        // Going straight from one sample to another finds the timer active, so the pulse keeps its
        // phase.
        if (!m_pulseTimer.isActive()) {
            m_pulseElapsedMs = 0;
            m_pulseTimer.start(m_settings.pulseTick, [this] { tick(); });
        }
    } else {
        m_pulseTimer.stop();
        m_pulseElapsedMs = 0;
    }
    emit pulseChanged();
    rebuild();
}

void VoicePickerModel::tick() {
    m_pulseElapsedMs += m_settings.pulseTick.count();
    m_pulseTimer.start(m_settings.pulseTick, [this] { tick(); });
    emit pulseChanged();
}

void VoicePickerModel::select(const QString& voiceId) {
    if (m_closed || voiceId == m_selectedId)
        return;
    for (const VoiceOption& voice : m_voices) {
        if (voice.id == voiceId) {
            m_selectedId = voiceId;
            rebuild();
            return;
        }
    }
}

void VoicePickerModel::moveSelection(int columnsAcross, int rowsDown) {
    if (m_voices.isEmpty())
        return;
    // With 3 columns and 7 voices, one row down from index 5 gives 8, clamped to 6. A missing
    // selection (-1) counts as index 0.
    const int from = std::max(0, selectedIndex());
    const int to = std::clamp(from + columnsAcross + rowsDown * columns(), 0, int(m_voices.size()) - 1);
    select(m_voices.at(to).id);
}

void VoicePickerModel::toggleSample(const QString& voiceId) {
    if (m_closed)
        return;
    for (const VoiceOption& voice : m_voices) {
        if (voice.id != voiceId)
            continue;
        if (voice.audioUrl.trimmed().isEmpty())
            return;
        runDetached(QStringLiteral("voice-picker.sample"), m_holder->play(voice.id, voice.audioUrl));
        return;
    }
}

void VoicePickerModel::confirm() {
    const int index = selectedIndex();
    if (m_closed || index < 0)
        return;
    // The choice is reported before closeRequested, because the owner may dispose of the picker in
    // answer to that signal.
    const VoiceOption chosen = m_voices.at(index);
    if (m_chosen)
        m_chosen(chosen);
    emit closeRequested();
}

void VoicePickerModel::cancel() {
    if (m_closed)
        return;
    emit closeRequested();
}

void VoicePickerModel::dispose() {
    if (m_closed)
        return;
    // The flag makes a second call, such as the destructor's, a no-op. Disconnecting comes before
    // the holder's dispose so that its last key change cannot reach followPlayback.
    m_closed = true;
    disconnect(m_holder, nullptr, this, nullptr);
    m_holder->dispose();
    m_pulseTimer.stop();
}

} // namespace mz
