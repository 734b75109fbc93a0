#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/model/ScriptStepRecords.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace mz {

struct WorkbenchPreviewContextSeed;

// The preview step's context of one project, as the workbench hands it over before a preview load.
struct WorkbenchPreviewContext {
    qint64 projectId = 0;
    qint64 scriptCopyId = 0;
    QString title;
    QString aspectRatio;
    QList<WorkbenchV2ScriptEpisode> episodes;

    bool operator==(const WorkbenchPreviewContext&) const = default;
};

// What a seed primes: nothing for a copy id below 1; else its ids, title and trimmed ratio ("9:16" when blank) and
// its episodes of id 1 and above. When none is left, one placeholder per distinct positive id of the seed's
// episode ids, ascending and numbered 1, 2, 3 … with empty texts; with no such id either, nothing.
std::optional<WorkbenchPreviewContext> primedPreviewContextFor(const WorkbenchPreviewContextSeed& seed);

// The primed context slot (nothing at first); the controller's hand-off replaces it.
class WorkbenchPrimedPreviewContextSlot {
public:
    const std::optional<WorkbenchPreviewContext>& value() const { return m_value; }
    void replace(std::optional<WorkbenchPreviewContext> value) { m_value = std::move(value); }

private:
    std::optional<WorkbenchPreviewContext> m_value;
};

extern const Provider<std::shared_ptr<WorkbenchPrimedPreviewContextSlot>> primedPreviewContextProvider;

} // namespace mz
