#pragma once

#include "core/result/JsonFwd.h"
#include "core/scope/Scope.h"
#include "features/workbench/core/model/MentionCandidates.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

class ApiClient;

// The service's storyboard requests of a script copy.
class WorkbenchV2StoryboardRepository {
public:
    static constexpr int candidatePageLimit = 20;

    explicit WorkbenchV2StoryboardRepository(std::shared_ptr<ApiClient> api);

    // The assets a prompt of the copy may mention, one page per source. `source` is "all", "script_copy" or
    // "personal_library", `kind` "all", "person", "scene" or "prop". Argument errors (ArgumentError) are thrown
    // before anything is sent; a malformed reply throws FormatException.
    QCoro::Task<MentionCandidatePages> fetchPromptAssetCandidates(qint64 projectId, qint64 scriptCopyId, QString source,
                                                                  QString kind, QString keyword, qint64 cursorId) const;

    // ".../projects/<projectId>/script-copies/<scriptCopyId>"
    static QString scriptCopyPath(qint64 projectId, qint64 scriptCopyId);

private:
    std::shared_ptr<ApiClient> m_api;
};

// The "data" of a candidates reply read strictly: "scriptCopy" and "personalLibrary" pages.
MentionCandidatePages readPromptAssetCandidatePages(const Json& data);

// None without an API client.
extern const Provider<std::shared_ptr<WorkbenchV2StoryboardRepository>> storyboardRepositoryProvider;

// The candidates of one key; ids absent or below 1 give two empty pages without a request. Released once
// nothing reads it (the loaders keep their own pages).
extern const ProviderFamily<AsyncValue<MentionCandidatePages>, PromptAssetCandidatesKey> promptAssetCandidatesProvider;

} // namespace mz
