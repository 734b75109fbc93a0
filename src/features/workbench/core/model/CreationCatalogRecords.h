#pragma once

// The voice and emotion catalogs of the service (dubbing a shot, a character's voice) and what pickers show of a
// voice. Read strictly: each defect is an InvalidResponseFailure "<Voice|Emotion> <key> <what is wrong>".
#include "core/result/JsonFwd.h"

#include <QList>
#include <QString>

namespace mz {

struct Voice {
    qint64 id = 0;
    QString name;
    QString avatarUrl;
    // Codes as the service sends them, as text ("1", "2", or a word).
    QString gender;
    QString age;
    // The spoken sample.
    QString audioUrl;
    qint64 sort = 0;

    bool operator==(const Voice&) const = default;
};

struct Emotion {
    qint64 id = 0;
    QString name;
    QString prompt;
    qint64 sort = 0;

    bool operator==(const Emotion&) const = default;
};

// A voice as the pickers show it.
struct VoiceOption {
    // The voice id as decimal text.
    QString id;
    QString name;
    // Gender and age band joined by "/", an empty part left out ("女/成年").
    QString label;
    QString avatarUrl;
    QString audioUrl;

    bool operator==(const VoiceOption&) const = default;
};

Voice readVoice(const Json& value);
Emotion readEmotion(const Json& value);
// Every element read in the service's order; one bad element fails the list.
QList<Voice> readVoices(const Json& list);
QList<Emotion> readEmotions(const Json& list);

// "男" for "1", "女" for "2", any other text unchanged.
QString voiceGenderText(const QString& gender);
// "少年", "青年", "成年", "中年", "老年" for "1" to "5", any other text unchanged.
QString voiceAgeBand(const QString& age);
VoiceOption voiceOptionOf(const Voice& voice);

} // namespace mz
