#pragma once

#include "core/storage/KeyValueStore.h"
#include "features/workbench/core/model/StoryboardShotDraft.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace mz {

// The texts of a saved project that were typed but are not yet on the service: kept in the key-value store so that
// a restart or a new hydration gets them back. A text that is not unsaved is absent. Each text keeps beside it the
// value it was typed over (its base: what the service held then); a text comes back only while the service still
// holds that base, so a newer title, idea or script on the service always wins over an older local edit.
struct WorkbenchUnsavedTexts {
    qint64 projectId = 0;
    std::optional<QString> projectTitle;
    std::optional<QString> projectTitleBase;
    std::optional<QString> ideaText;
    std::optional<QString> ideaBase;
    // The assets the unsaved idea mentions (only beside ideaText): without them its chips would not come back.
    std::optional<QList<QVariantMap>> ideaReferences;
    std::optional<QString> scriptText;
    std::optional<QString> scriptBase;
    // The edited shot drafts by storyboard id; each comes back only while its shot still has the content version
    // the draft was made from.
    QMap<QString, StoryboardShotDraft> storyboardDrafts;

    bool isEmpty() const { return !projectTitle && !ideaText && !scriptText && storyboardDrafts.isEmpty(); }
    bool operator==(const WorkbenchUnsavedTexts&) const = default;
    // Lengths only: the texts are the user's.
    QString toString() const;
};

// Reads and writes the unsaved texts of one user's projects. A write answers once the file holds it.
class WorkbenchUnsavedTextStore {
public:
    explicit WorkbenchUnsavedTextStore(std::shared_ptr<KeyValueStore> store);

    // None when nothing readable is stored. A text whose field (or base) has the wrong type is left out, the others
    // are kept; a mention that is not an object is left out of the idea's references.
    std::optional<WorkbenchUnsavedTexts> read(const QString& userId, qint64 projectId) const;
    // Replaces the project's entry; empty texts remove it.
    KeyValueWrite write(const QString& userId, const WorkbenchUnsavedTexts& texts);
    KeyValueWrite clear(const QString& userId, qint64 projectId);

private:
    std::shared_ptr<KeyValueStore> m_store;
};

} // namespace mz
