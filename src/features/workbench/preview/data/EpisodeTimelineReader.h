#pragma once

#include "core/result/JsonFwd.h"
#include "features/workbench/core/model/PreviewStepRecords.h"
#include "features/workbench/core/model/ScriptStepRecords.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace mz {

// Lenient field readers: each takes any JSON value and answers none (or an empty object) instead of failing.
// An integer as is, a finite real truncated toward zero, text parsed as an integer (blanks around allowed).
std::optional<qint64> readJsonInt(const Json& value);
// readJsonInt when at least 1.
std::optional<qint64> readJsonPositiveInt(const Json& value);
// A boolean; an integer (non-zero true); "true"/"false" in any case, "1"/"0" exactly (text not trimmed).
std::optional<bool> readJsonBool(const Json& value);
// Text whose trimmed form is not empty, trimmed.
std::optional<QString> readJsonText(const Json& value);
// A JSON object as it is; anything else an empty object.
Json readJsonObject(const Json& value);

// The timeline reply of one episode as the preview shows it: the context (episodes, header, latest task) and the
// lanes (a video track and, with dialogue lines, a dubbing and a subtitle track). Never fails on missing or
// malformed fields.
std::pair<PreviewContext, EpisodeTimeline> readEpisodeTimeline(const Json& data, const QString& aspectRatio,
                                                               const QList<WorkbenchV2ScriptEpisode>& scriptEpisodes,
                                                               qint64 projectId, const QString& title);

// The latest task of a timeline reply; none without a task id.
std::optional<PreviewTaskSummary> readTimelineTask(const Json& value);

} // namespace mz
