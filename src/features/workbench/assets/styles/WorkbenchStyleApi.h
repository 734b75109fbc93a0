#pragma once

#include "WorkbenchStyleRecords.h"

#include "core/scope/Scope.h"
#include "features/workbench/operations/model/WorkbenchV2Quote.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class ApiClient;

// What createStyle sends. Blank optional texts count as absent.
struct WorkbenchStyleCreateInput {
    WorkbenchStyleCreateInput() {}
    QString name;
    QString prompt;
    std::optional<QString> referenceImageUrl;
    bool generateReferenceImage = false;
    std::optional<qint64> imageModelId;
    std::optional<QString> pointQuoteToken;
    std::optional<QString> clientMutationId;
};

// The style requests under "/api/mobile/v2/workbench/styles" and the reference image's quote. Argument checks
// throw ArgumentError before anything is sent; HTTP errors pass unchanged; reply defects are
// InvalidResponseFailures; a business refusal is a WorkbenchV2BusinessException.
class WorkbenchStyleApi {
public:
    explicit WorkbenchStyleApi(std::shared_ptr<ApiClient> api);
    virtual ~WorkbenchStyleApi();

    virtual QCoro::Task<WorkbenchStyleCatalog> loadStyles() const;
    virtual QCoro::Task<WorkbenchStyleCreation> createStyle(WorkbenchStyleCreateInput input) const;
    // The service's confirmation; a style id below 1 fails inside the guarded request.
    virtual QCoro::Task<WorkbenchStyleDeletion> deleteStyle(qint64 styleId) const;
    // The key is trimmed and must hold 1 to 64 characters.
    virtual QCoro::Task<StyleReferenceQuote> quoteStyleReference(QString idempotencyKey) const;

    // The JSON body createStyle posts (after its checks).
    static Json createBody(const WorkbenchStyleCreateInput& input);

private:
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<WorkbenchStyleApi>> workbenchStyleApiProvider;

} // namespace mz
