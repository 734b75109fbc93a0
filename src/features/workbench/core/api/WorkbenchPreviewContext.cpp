/*
 * Turns a hand-off seed into the context a preview load can start from, preferring the seed's own
 * episodes and falling back to numbered placeholders. A returned context has a copy id of at least
 * 1 and at least one episode; otherwise nothing is returned. The slot that carries it starts out
 * empty.
 */
#include "WorkbenchPreviewContext.h"

#include "features/workbench/core/controller/WorkbenchStepPorts.h"

#include <set>

namespace mz {

std::optional<WorkbenchPreviewContext> primedPreviewContextFor(const WorkbenchPreviewContextSeed& seed) {
    if (seed.scriptCopyId < 1)
        return std::nullopt;
    WorkbenchPreviewContext context;
    context.projectId = seed.projectId;
    context.scriptCopyId = seed.scriptCopyId;
    context.title = seed.title;
    context.aspectRatio = seed.aspectRatio.trimmed();
    if (context.aspectRatio.isEmpty())
        context.aspectRatio = QStringLiteral("9:16");
    for (const WorkbenchV2ScriptEpisode& episode : seed.episodes) {
        if (episode.episodeId >= 1)
            context.episodes.append(episode);
    }
    if (context.episodes.isEmpty()) {
        // The ordered set drops duplicates and sorts in one go: ids 7, 3, 7, 0 give placeholders 3
        // (number 1) and 7 (number 2).
        std::set<qint64> ids;
        for (qint64 id : seed.episodeIds) {
            if (id > 0)
                ids.insert(id);
        }
        if (ids.empty())
            return std::nullopt;
        int number = 0;
        for (qint64 id : ids) {
            WorkbenchV2ScriptEpisode placeholder;
            placeholder.episodeId = id;
            placeholder.episodeNo = ++number;
            context.episodes.append(placeholder);
        }
    }
    return context;
}

const Provider<std::shared_ptr<WorkbenchPrimedPreviewContextSlot>> primedPreviewContextProvider{
    "primedPreviewContextProvider", [](Ref&) { return std::make_shared<WorkbenchPrimedPreviewContextSlot>(); }};

} // namespace mz
