/*
 * Fetches a project's script copies, checks the reply field by field and picks a default among
 * them. listScriptCopies sends the request through guardRequest, unwraps the envelope and hands
 * the data to readScriptCopyList, which reads each entry with readScriptCopyListEntry. Nothing
 * here catches a failed check, so one bad entry ends the whole read. defaultScriptCopyIdOf works
 * on the finished list and needs no network.
 */
#include "ScriptCopyList.h"

#include "WorkbenchV2ProjectApi.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/FieldReaders.h"
#include "core/result/GuardedCall.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace mz {

namespace {
const QString listLabel = QStringLiteral("script copy list");
const QString summaryContext = QStringLiteral("script copy summary");
} // namespace

WorkbenchV2ScriptCopySummary readScriptCopyListEntry(const Json& object) {
    WorkbenchV2ScriptCopySummary summary;
    summary.scriptCopyId = requirePositiveIntField(object, "scriptCopyId", summaryContext);
    summary.scriptCopyName = requireStringField(object, "scriptCopyName", summaryContext);
    // Copy numbers are clamped to the int range before the cast: 3000000000 becomes 2147483647
    // instead of wrapping.
    summary.copyNo = int(
        std::min<qint64>(requirePositiveIntField(object, "copyNo", summaryContext), std::numeric_limits<int>::max()));
    summary.scriptVersion = requirePositiveIntField(object, "scriptVersion", summaryContext);
    const bool scriptLocked = requireBoolField(object, "isScriptLocked", summaryContext);
    summary.storyboardGenerated = requireBoolField(object, "isStoryboardGenerated", summaryContext);
    // A generated storyboard locks the copy as well, even when the service reports the script as
    // not locked.
    summary.locked = scriptLocked || summary.storyboardGenerated;
    summary.current = requireBoolField(object, "isCurrent", summaryContext);
    summary.createdAt = requireNonNegativeIntField(object, "createdAt", summaryContext);
    return summary;
}

QList<WorkbenchV2ScriptCopySummary> readScriptCopyList(const Json& data) {
    const Json list = requireListField(data, "list", listLabel);
    QList<WorkbenchV2ScriptCopySummary> copies;
    int index = 0;
    for (const Json& entry : list) {
        // The index counts from 0, so the second entry is reported as "script copy list[1]".
        const QString context = listLabel + QStringLiteral("[%1]").arg(index++);
        copies.append(readScriptCopyListEntry(
            requireJsonObject(entry, context + QStringLiteral(" returned invalid object field value"))));
    }
    return copies;
}

QCoro::Task<QList<WorkbenchV2ScriptCopySummary>> listScriptCopies(std::shared_ptr<ApiClient> api, qint64 projectId) {
    requirePositiveId(projectId, QStringLiteral("projectId"));
    const QString path = workbenchProjectPath(projectId) + QStringLiteral("/script-copies");
    // The lambda owns its copies of the client and the path, so guardRequest can start the request
    // without relying on this function's variables.
    auto request = [api, path]() { return api->get(path); };
    auto guarded = guardRequest(listLabel, std::move(request));
    HttpResponse response = co_await std::move(guarded);
    co_return readScriptCopyList(unwrapApiEnvelope(std::move(response).takeJson(), listLabel));
}

ScriptCopyLister scriptCopyListerOver(std::shared_ptr<ApiClient> api) {
    return [api](qint64 projectId) { return listScriptCopies(api, projectId); };
}

std::optional<qint64> defaultScriptCopyIdOf(const QList<WorkbenchV2ScriptCopySummary>& copies) {
    if (copies.isEmpty())
        return std::nullopt;
    QList<WorkbenchV2ScriptCopySummary> candidates;
    for (const auto& copy : copies)
        if (copy.current)
            candidates.append(copy);
    if (candidates.isEmpty())
        candidates = copies;
    // The comparator puts the larger number first, so min_element yields the highest: copies 2
    // (created 100), 3 (created 50) and 3 (created 80) give the last one. On a complete tie the
    // earlier entry stays.
    const auto best = std::min_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        if (a.copyNo != b.copyNo)
            return a.copyNo > b.copyNo;
        return a.createdAt > b.createdAt;
    });
    return best->scriptCopyId;
}

} // namespace mz
