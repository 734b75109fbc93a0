#pragma once

#include "features/workbench/core/model/CreationCatalogRecords.h"
#include "features/workbench/widgets/video/VideoPlaybackHolder.h"

#include "core/async/TimerSource.h"
#include "design/KeyedListModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>

namespace mz {

class Scope;

// The voice picker "音色选择": the voices in list order, the highlighted one (the first at the start; reported
// only by 确定), one sample at a time through its own playback holder, and the halo pulse of the playing voice,
// which repeats while a sample plays and stops when none does. Closing stops the sample.
class VoicePickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the voice and subtitle editor")
    // Rows keyed by voice id: voiceId, name, label, avatarUrl, selected, playing, accessibleName.
    Q_PROPERTY(mz::KeyedListModel* voices READ voices CONSTANT)
    Q_PROPERTY(bool empty READ empty CONSTANT)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)
    Q_PROPERTY(QString playingId READ playingId NOTIFY changed)
    Q_PROPERTY(double pulse READ pulse NOTIFY pulseChanged)
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY layoutChanged)
    Q_PROPERTY(int columns READ columns NOTIFY layoutChanged)
    Q_PROPERTY(bool compact READ compact NOTIFY layoutChanged)

public:
    struct Settings {
        Settings() {}
        std::chrono::milliseconds pulsePeriod{1100};
        // One pulse frame.
        std::chrono::milliseconds pulseTick{16};
    };

    VoicePickerModel(QList<VoiceOption> voices, std::function<void(const VoiceOption&)> chosen,
                     VideoPlaybackHolder::AdapterFactory samples, TimerSource& timers, Settings settings = {},
                     QObject* parent = nullptr);
    // Samples through the scope's controller factory, the pulse on its timers.
    static VoicePickerModel* overScope(Scope& scope, QList<VoiceOption> voices,
                                       std::function<void(const VoiceOption&)> chosen, QObject* parent = nullptr);
    ~VoicePickerModel() override;

    // 3 columns from 600 on (or while the width is not known yet), else 1.
    static int columnsFor(qreal width);

    KeyedListModel* voices() const { return m_rows; }
    bool empty() const { return m_voices.isEmpty(); }
    QString selectedId() const { return m_selectedId; }
    int selectedIndex() const;
    bool canConfirm() const { return !m_closed && selectedIndex() >= 0; }
    QString playingId() const { return m_holder->playingKeyText(); }
    double pulse() const;
    bool pulsing() const { return m_pulseTimer.isActive(); }
    qreal width() const { return m_width; }
    void setWidth(qreal width);
    int columns() const { return columnsFor(m_width); }
    bool compact() const { return m_width > 0 && m_width < 600; }
    VideoPlaybackHolder* samples() const { return m_holder; }
    const QList<VoiceOption>& options() const { return m_voices; }

    Q_INVOKABLE void select(const QString& voiceId);
    // Moves the highlight through the grid: a step to the side is one voice, a step up or down one row.
    Q_INVOKABLE void moveSelection(int columnsAcross, int rowsDown);
    // Starts the voice's sample, stops it when it plays; a voice without a sample changes nothing.
    Q_INVOKABLE void toggleSample(const QString& voiceId);
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();
    // Stops listening, releases the holder (which stops any sample), then the pulse.
    void dispose();

signals:
    void changed();
    void pulseChanged();
    void layoutChanged();
    void closeRequested();

private:
    void rebuild();
    void followPlayback();
    void tick();

    QList<VoiceOption> m_voices;
    std::function<void(const VoiceOption&)> m_chosen;
    VideoPlaybackHolder* m_holder;
    ScopedTimer m_pulseTimer;
    Settings m_settings;
    KeyedListModel* m_rows;
    QString m_selectedId;
    qint64 m_pulseElapsedMs = 0;
    qreal m_width = 0;
    bool m_closed = false;
};

} // namespace mz
