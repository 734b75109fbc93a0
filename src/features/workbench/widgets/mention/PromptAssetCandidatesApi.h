#pragma once

#include "core/result/JsonFwd.h"
#include "core/scope/Scope.h"
#include "features/workbench/core/model/MentionCandidates.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

class ApiClient;

// ".../projects/<projectId>/script-copies/<scriptCopyId>": the base of every storyboard request of a copy.
QString storyboardScriptCopyPath(qint64 projectId, qint64 scriptCopyId);

inline constexpr int promptAssetCandidatePageLimit = 20;

// The assets a prompt of the copy may mention, one page per source (the storyboard repository's candidate request;
// the mention field reaches it without the storyboard step). `source` is "all", "script_copy" or
// "personal_library", `kind` "all", "person", "scene" or "prop". Argument errors (ArgumentError) are thrown before
// anything is sent; a malformed reply throws FormatException.
QCoro::Task<MentionCandidatePages> fetchPromptAssetCandidatePages(std::shared_ptr<ApiClient> api, qint64 projectId,
                                                                  qint64 scriptCopyId, QString source, QString kind,
                                                                  QString keyword, qint64 cursorId);

// The "data" of a candidates reply read strictly: "scriptCopy" and "personalLibrary" pages.
MentionCandidatePages readPromptAssetCandidatePages(const Json& data);

// The candidates of one key; ids absent or below 1 give two empty pages without a request. Released once
// nothing reads it (the loaders keep their own pages).
extern const ProviderFamily<AsyncValue<MentionCandidatePages>, PromptAssetCandidatesKey> promptAssetCandidatesProvider;

} // namespace mz
