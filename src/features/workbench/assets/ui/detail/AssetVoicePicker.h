#pragma once

#include "features/workbench/core/model/CreationCatalogRecords.h"

#include "design/KeyedListModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace mz {

// The voice list the voice picker shows: one row per voice option; a tap passes that option to the selection
// callback and closes the picker.
class AssetVoicePicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by openVoicePicker")
    Q_PROPERTY(mz::KeyedListModel* voices READ voices CONSTANT)

public:
    AssetVoicePicker(QList<VoiceOption> options, std::function<void(const VoiceOption&)> chosen,
                     QObject* parent = nullptr);

    KeyedListModel* voices() const { return m_voices; }
    const QList<VoiceOption>& options() const { return m_options; }

    Q_INVOKABLE void choose(const QString& voiceId);
    Q_INVOKABLE void close();

signals:
    void closeRequested();

private:
    QList<VoiceOption> m_options;
    std::function<void(const VoiceOption&)> m_chosen;
    KeyedListModel* m_voices;
    bool m_closed = false;
};

} // namespace mz
