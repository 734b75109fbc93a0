#pragma once

#include "features/workbench/core/model/StoryboardPromptDocument.h"

#include "core/result/JsonFwd.h"

#include <QHash>
#include <QString>

namespace mz {

// The decimal texts of the script asset ids one read has met, so that the mentions of one asset across a list share
// one text instead of each making its own.
class ScriptAssetIdTexts {
public:
    QString text(qint64 id);

private:
    QHash<qint64, QString> m_texts;
};

// A storyboard's "promptSegments" as the service sends them. Anything but a non-empty list gives the empty
// document; element i becomes the mention id "remote:<storyboardId>:<i>" (ids the service sends are never used).
// Throws FormatException for a malformed element and the document's ArgumentError ("segments") for an invalid one.
StoryboardPromptDocument readPromptDocument(const Json& value, qint64 storyboardId);
// The same, the mentions' script asset ids taken from the read's texts.
StoryboardPromptDocument readPromptDocument(const Json& value, qint64 storyboardId, ScriptAssetIdTexts& ids);

} // namespace mz
