/*
 * Turns a list of voice options into rows for the view, with later duplicates of an id left out,
 * and hands the option behind a chosen id to a callback once.
 */
#include "AssetVoicePicker.h"

#include <QSet>

namespace mz {

AssetVoicePicker::AssetVoicePicker(QList<VoiceOption> options, std::function<void(const VoiceOption&)> chosen,
                                   QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_chosen(std::move(chosen)),
      m_voices(new KeyedListModel({"voiceId", "name", "label", "avatarUrl"}, this)) {
    QList<KeyedListModel::Row> rows;
    QSet<QString> seen;
    for (const VoiceOption& option : m_options) {
        // The first option of an id is the one a tap passes on.
        if (seen.contains(option.id))
            continue;
        seen.insert(option.id);
        rows << KeyedListModel::Row{option.id, {option.id, option.name, option.label, option.avatarUrl}};
    }
    m_voices->apply(std::move(rows));
}

void AssetVoicePicker::choose(const QString& voiceId) {
    if (m_closed)
        return;
    // Searches in list order, so a repeated id gives the same option as its row shows. An id that
    // matches nothing leaves the picker open and calls nothing.
    for (const VoiceOption& option : m_options)
        if (option.id == voiceId) {
            const std::function<void(const VoiceOption&)> chosen = m_chosen;
            // Closing comes first: m_closed is then set before the callback runs, so a further
            // choose, even from inside it, returns at once.
            close();
            if (chosen)
                chosen(option);
            return;
        }
}

void AssetVoicePicker::close() {
    if (m_closed)
        return;
    m_closed = true;
    emit closeRequested();
}

} // namespace mz
