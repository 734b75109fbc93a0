#pragma once

#include "features/workbench/storyboard/model/StoryboardVideoRequest.h"
#include "features/workbench/storyboard/model/WorkbenchV2StoryboardList.h"

#include "features/workbench/core/model/MentionCandidates.h"

#include "core/result/JsonFwd.h"
#include "core/scope/Scope.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class ApiClient;
struct PricingSubmissionTrace;

// The arguments of a shot video generation, as they go on the wire.
struct StoryboardVideoGenerationArgs {
    qint64 projectId = 0;
    qint64 scriptCopyId = 0;
    qint64 storyboardId = 0;
    qint64 contentVersion = 0;
    qint64 promptVersion = 0;
    QString resolvedReferenceImagesHash;
    std::optional<StoryboardVideoDraft> draft;
    std::optional<QString> draftHash;
    bool videoConfigTouched = false;
    std::optional<qint64> storyboardVideoConfigVersion;
    QString clientMutationId;
    QString pointQuoteToken;
};

// The arguments of a storyboard generation of a copy; `taskMode` is "create" or "retry".
struct StoryboardGenerationArgs {
    qint64 projectId = 0;
    qint64 scriptCopyId = 0;
    QString taskMode;
    qint64 scriptVersion = 0;
    qint64 projectContextVersion = 0;
    QString clientMutationId;
    QString pointQuoteToken;
    // Not sent: the run whose authorization these came from learns through it that they went out.
    std::shared_ptr<PricingSubmissionTrace> submissionTrace;
};

// The service's storyboard requests of a script copy. Every failure is thrown: argument errors before anything is
// sent, request failures as the guarded call passes them (labelled), envelope and reply shape errors as their
// format errors. Callers (the gateway, the controller) catch what it throws.
class WorkbenchV2StoryboardRepository {
public:
    static constexpr int candidatePageLimit = 20;

    explicit WorkbenchV2StoryboardRepository(std::shared_ptr<ApiClient> api);

    // ".../projects/<projectId>/script-copies/<scriptCopyId>/storyboards"; ids must be positive ("id").
    static QString storyboardsPath(qint64 projectId, qint64 scriptCopyId);
    static QString storyboardPath(qint64 projectId, qint64 scriptCopyId, qint64 storyboardId);

    QCoro::Task<WorkbenchV2StoryboardList> fetchStoryboards(qint64 projectId, qint64 scriptCopyId) const;
    QCoro::Task<WorkbenchV2Storyboard> fetchStoryboardDetail(qint64 projectId, qint64 scriptCopyId,
                                                             qint64 storyboardId) const;
    // The history versions as sent, in reply order.
    QCoro::Task<QList<Json>> fetchStoryboardHistories(qint64 projectId, qint64 scriptCopyId, qint64 storyboardId) const;
    QCoro::Task<StoryboardTaskReply> generateStoryboardVideo(StoryboardVideoGenerationArgs args) const;
    QCoro::Task<StoryboardTaskReply> generateStoryboards(StoryboardGenerationArgs args) const;
    QCoro::Task<> deleteStoryboard(qint64 projectId, qint64 scriptCopyId, qint64 storyboardId) const;
    // The prompt asset candidates of the copy (see fetchPromptAssetCandidatePages).
    QCoro::Task<MentionCandidatePages> fetchPromptAssetCandidates(qint64 projectId, qint64 scriptCopyId, QString source,
                                                                  QString kind, QString keyword, qint64 cursorId) const;

    // The body of ".../video/generate" after the checks, keys in wire order.
    static Json videoGenerationBody(const StoryboardVideoGenerationArgs& args);
    // Throws the argument error of the first check that fails.
    static void checkVideoGeneration(const StoryboardVideoGenerationArgs& args);

private:
    std::shared_ptr<ApiClient> m_api;
};

// None without an API client.
extern const Provider<std::shared_ptr<WorkbenchV2StoryboardRepository>> storyboardRepositoryProvider;

} // namespace mz
