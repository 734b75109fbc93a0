#pragma once

#include "features/workbench/core/model/StoryboardPromptDocument.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace mz {

// The groups of a shot draft that an edit can change; the four video settings form one group (videoConfig).
enum class StoryboardDraftField {
    title,
    scene,
    characters,
    props,
    duration,
    linkedAssets,
    promptDocument,
    videoConfig
};
QString toString(StoryboardDraftField field);
inline size_t qHash(StoryboardDraftField field, size_t seed = 0) {
    return ::qHash(static_cast<int>(field), seed);
}

// A parameter that can be left out (outer none) or set to absent explicitly (inner none).
template <class T> using Settable = std::optional<std::optional<T>>;
template <class T> Settable<T> cleared() {
    return Settable<T>(std::in_place);
}

// Every field of a shot draft, in declaration order; the draft's constructor validates them.
struct StoryboardShotDraftFields {
    QString title;
    // Id of the one scene asset of the shot.
    std::optional<QString> scene;
    QStringList characters;
    QStringList props;
    QString camera;
    QString visualDescription;
    QString dialogue;
    qint64 durationMs = 0;
    // The shot's video settings; an absent one means the project's setting applies.
    std::optional<qint64> videoModelId;
    std::optional<QString> videoRatio;
    std::optional<QString> videoResolution;
    // Whole seconds.
    std::optional<qint64> videoDuration;
    StoryboardPromptDocument promptDocument;
    QSet<QString> linkedAssetIds;
    qint64 baseStoryboardContentVersion = 0;
    QSet<StoryboardDraftField> changedFields;
    qint64 draftRevision = 0;

    bool operator==(const StoryboardShotDraftFields&) const = default;
};

// The arguments of StoryboardShotDraft::copyWith; a field not given keeps its value.
struct StoryboardShotDraftChanges {
    std::optional<QString> title;
    Settable<QString> scene;
    std::optional<QStringList> characters;
    std::optional<QStringList> props;
    Settable<qint64> videoModelId;
    Settable<QString> videoRatio;
    Settable<QString> videoResolution;
    Settable<qint64> videoDuration;
    std::optional<StoryboardPromptDocument> promptDocument;
    std::optional<QSet<QString>> linkedAssetIds;
};

// The local, unsaved edit of one storyboard, from which its shot video is priced and generated. Immutable;
// compared by all fields.
class StoryboardShotDraft {
public:
    StoryboardShotDraft() = default;
    // ArgumentError ("must not be negative") for a negative durationMs, baseStoryboardContentVersion or
    // draftRevision, checked in that order.
    explicit StoryboardShotDraft(StoryboardShotDraftFields fields);

    const QString& title() const { return m_fields.title; }
    const std::optional<QString>& scene() const { return m_fields.scene; }
    const QStringList& characters() const { return m_fields.characters; }
    const QStringList& props() const { return m_fields.props; }
    const QString& camera() const { return m_fields.camera; }
    const QString& visualDescription() const { return m_fields.visualDescription; }
    const QString& dialogue() const { return m_fields.dialogue; }
    qint64 durationMs() const { return m_fields.durationMs; }
    const std::optional<qint64>& videoModelId() const { return m_fields.videoModelId; }
    const std::optional<QString>& videoRatio() const { return m_fields.videoRatio; }
    const std::optional<QString>& videoResolution() const { return m_fields.videoResolution; }
    const std::optional<qint64>& videoDuration() const { return m_fields.videoDuration; }
    const StoryboardPromptDocument& promptDocument() const { return m_fields.promptDocument; }
    const QSet<QString>& linkedAssetIds() const { return m_fields.linkedAssetIds; }
    qint64 baseStoryboardContentVersion() const { return m_fields.baseStoryboardContentVersion; }
    const QSet<StoryboardDraftField>& changedFields() const { return m_fields.changedFields; }
    qint64 draftRevision() const { return m_fields.draftRevision; }
    const StoryboardShotDraftFields& fields() const { return m_fields; }

    // The given values, the groups they changed added to changedFields and the revision raised by one; the draft
    // itself when nothing changed (its revision stays). Never records duration: camera, description, dialogue,
    // durationMs and the base content version are not changed here.
    StoryboardShotDraft copyWith(const StoryboardShotDraftChanges& changes) const;

    bool operator==(const StoryboardShotDraft&) const = default;
    QString toString() const;

private:
    StoryboardShotDraftFields m_fields;
};

} // namespace mz
