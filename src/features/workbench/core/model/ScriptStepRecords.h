#pragma once

// Values of the script step that the workbench state holds; the script step owns their meaning.
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace mz {

// Status of the running script generation or regeneration task.
enum class ScriptGenerationTaskStatus { pending, running };
QString toString(ScriptGenerationTaskStatus status);

// One script copy of a project.
struct WorkbenchV2ScriptCopySummary {
    qint64 scriptCopyId = 0;
    QString scriptCopyName;
    int copyNo = 0;
    qint64 scriptVersion = 0;
    bool isScriptLocked = false;
    bool isStoryboardGenerated = false;
    bool isCurrent = false;
    // Unix seconds.
    qint64 createdAt = 0;

    bool operator==(const WorkbenchV2ScriptCopySummary&) const = default;
    QString toString() const;
};

// One episode of a script copy with its shots (the shots' fields are the script step's).
struct WorkbenchV2ScriptEpisode {
    qint64 episodeId = 0;
    int episodeNo = 1;
    QString title;
    QString summary;
    QList<QVariantMap> shots;

    bool operator==(const WorkbenchV2ScriptEpisode&) const = default;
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

    bool operator==(const WorkbenchScriptConversation&) const = default;
    QString toString() const;
};

} // namespace mz
