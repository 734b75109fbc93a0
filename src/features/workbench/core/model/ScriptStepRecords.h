#pragma once

// Values of the script step that the workbench state holds; the script step owns their meaning.
#include "core/async/Clock.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace mz {

// Status of the running script generation or regeneration task.
enum class ScriptGenerationTaskStatus { pending, running };
QString toString(ScriptGenerationTaskStatus status);

// One entry of a project's script copy list.
struct WorkbenchV2ScriptCopySummary {
    qint64 scriptCopyId = 0;
    QString scriptCopyName;
    int copyNo = 0;
    qint64 scriptVersion = 0;
    // The script is locked or the storyboard generated.
    bool locked = false;
    bool storyboardGenerated = false;
    bool current = false;
    // Unix seconds.
    qint64 createdAt = 0;

    bool operator==(const WorkbenchV2ScriptCopySummary&) const = default;
    QString toString() const;
};

// One shot of an episode.
struct WorkbenchV2ScriptShot {
    qint64 shotId = 0;
    int shotNo = 0;
    std::optional<qint64> sceneId;
    QList<qint64> peopleIds;
    QList<qint64> propIds;
    QString composition;
    // Empty when the service sends null.
    QString camera;
    std::optional<qint64> cameraId;
    QString visual;
    QString voiceLanguage;
    QString voiceRole;
    std::optional<qint64> voicePersonId;
    QString dialogue;
    QString soundEffect;
    // Held as sent: an integer stays an integer (see durationIsInteger).
    double durationSeconds = 0;
    bool durationIsInteger = true;
    std::optional<qint64> contentVersion;
    // The locked flag of the copy the shot belongs to.
    bool locked = false;

    bool operator==(const WorkbenchV2ScriptShot&) const = default;
    QString toString() const;
};

// One episode of a script copy with its shots.
struct WorkbenchV2ScriptEpisode {
    qint64 episodeId = 0;
    int episodeNo = 1;
    QString title;
    QString summary;
    QList<WorkbenchV2ScriptShot> shots;

    bool operator==(const WorkbenchV2ScriptEpisode&) const = default;
    QString toString() const;
};

// One character, scene or prop as a copy detail sends it.
struct WorkbenchV2ScriptAsset {
    // "person", "scene" or "prop": the kind of the list it stands in.
    QString kind;
    qint64 assetId = 0;
    QString name;
    QString description;
    QString sourceType;
    std::optional<qint64> mainImageId;
    // Empty when there is no main image.
    QString mainImageUrl;
    QString thumbnailUrl;
    std::optional<qint64> selectedVideoReferenceImageId;
    QString generationStatus;
    qint64 assetVersion = 0;
    std::optional<qint64> voiceId;

    bool operator==(const WorkbenchV2ScriptAsset&) const = default;
    QString toString() const;
};

// The copy header of a copy detail.
struct WorkbenchV2ScriptCopy {
    qint64 scriptCopyId = 0;
    QString scriptCopyName;
    qint64 scriptVersion = 0;
    bool locked = false;
    bool storyboardGenerated = false;
    bool current = false;

    bool operator==(const WorkbenchV2ScriptCopy&) const = default;
    QString toString() const;
};

// The content of a copy.
struct WorkbenchV2ScriptData {
    QString brief;
    QString outline;
    qint64 sceneCount = 0;
    std::optional<QString> narratorVoiceDescription;
    QList<WorkbenchV2ScriptAsset> people;
    QList<WorkbenchV2ScriptAsset> scenes;
    QList<WorkbenchV2ScriptAsset> props;
    QList<WorkbenchV2ScriptEpisode> episodes;

    bool operator==(const WorkbenchV2ScriptData&) const = default;
    QString toString() const;
};

// One copy with its content, as the copy detail request returns it.
struct WorkbenchV2ScriptCopyDetail {
    qint64 projectId = 0;
    QString title;
    qint64 projectVersion = 0;
    WorkbenchV2ScriptCopy scriptCopy;
    WorkbenchV2ScriptData scriptData;

    bool operator==(const WorkbenchV2ScriptCopyDetail&) const = default;
    QString toString() const;
};

// One script regeneration request of this session.
struct WorkbenchScriptConversation {
    qint64 taskId = 0;
    qint64 sourceCopyId = 0;
    std::optional<qint64> pendingCopyId;
    std::optional<qint64> resultCopyId;
    QString prompt;
    QString replyText;
    QString status;
    // When the request was made (none for a record of unknown age).
    std::optional<TimePoint> createdAt;

    bool operator==(const WorkbenchScriptConversation&) const = default;
    QString toString() const;
};

} // namespace mz
