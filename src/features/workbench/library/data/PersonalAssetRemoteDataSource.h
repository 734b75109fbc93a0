#pragma once

#include "core/result/JsonFwd.h"
#include "features/workbench/library/model/PersonalAssets.h"

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class ApiClient;

// "/api/mobile/v2/workbench/personal-assets"
QString personalAssetsPath();

// The "data" object of a personal-asset envelope {"code", "message", "data"}: code 0 gives the data; code 1 with a
// "businessCode" inside the data throws BusinessFailure; anything malformed throws InvalidResponseFailure naming
// `label`.
Json parsePersonalAssetEnvelope(const Json& body, const QString& label);

// Strict readers of the library's replies; an InvalidResponseFailure names the context and the field.
PersonalAsset readPersonalAsset(const Json& value);
PersonalAssetState readPersonalAssetState(const Json& data);
PersonalAssetSearchResponse readPersonalAssetSearchResponse(const Json& data, const QString& label);
QList<PersonalAsset> readPersonalAssetList(const Json& data, const QString& label);
PersonalAssetDeleteImpact readPersonalAssetDeleteImpact(const Json& data);
QList<PersonalAssetImageModelOption> readPersonalAssetImageModelOptions(const Json& data);
PersonalAssetImageQuote readPersonalAssetImageQuote(const Json& data);
PersonalAssetImageTask readPersonalAssetImageTask(const Json& data);
PersonalAssetImageTaskProgress readPersonalAssetImageTaskProgress(const Json& data);
// The reply's "sourceAssetId" must be `requested`.
void checkPersonalAssetIdentity(const Json& data, qint64 requested, const QString& label);

// The requests of the personal asset library, one per operation, each under its own plain-phrase label. Arguments
// are checked before anything is sent (ArgumentError; ValidationFailure for an unusable image file). Keeps no
// state.
class PersonalAssetRemoteDataSource {
public:
    static constexpr int searchLimit = 20;
    static constexpr int maxKeywordLength = 32;
    static constexpr int maxClientIdLength = 64;

    explicit PersonalAssetRemoteDataSource(std::shared_ptr<ApiClient> api);

    // GET with "kind" only when given, "keyword" only when not empty, "limit" and "cursorId".
    QCoro::Task<PersonalAssetSearchResponse> search(std::optional<AssetLibraryAssetType> kind, QString keyword,
                                                    qint64 cursorId, int limit = searchLimit) const;
    // GET with "kind" only when a type is given, otherwise no query.
    QCoro::Task<QList<PersonalAsset>> list(std::optional<AssetLibraryAssetType> type) const;
    QCoro::Task<PersonalAsset> create(PersonalAssetForm form) const;
    QCoro::Task<PersonalAssetState> fetchState(qint64 sourceAssetId) const;
    // The kind is not sent; the returned entry must be the asked asset.
    QCoro::Task<PersonalAsset> update(PersonalAssetForm form, qint64 expectedSourceRevision,
                                      qint64 sourceAssetId) const;
    QCoro::Task<PersonalAssetState> uploadReferenceImage(QByteArray bytes, QString fileName,
                                                         qint64 sourceAssetId) const;
    QCoro::Task<PersonalAssetState> deleteReferenceImage(qint64 sourceAssetId) const;
    QCoro::Task<PersonalAssetDeleteImpact> fetchDeleteImpact(qint64 sourceAssetId) const;
    // Completes only when the service confirms the deletion.
    QCoro::Task<void> deleteAsset(qint64 expectedSourceRevision, qint64 sourceAssetId) const;
    // In the service's order, neither sorted nor filtered.
    QCoro::Task<QList<PersonalAssetImageModelOption>> fetchImageModelOptions(QString slotCode,
                                                                             qint64 sourceAssetId) const;
    QCoro::Task<PersonalAssetImageQuote> quoteImage(QString clientMutationId, qint64 imageModelId,
                                                    qint64 referenceImageVersion, QString slotCode,
                                                    qint64 sourceAssetId, qint64 sourceRevision) const;
    QCoro::Task<PersonalAssetImageTask> createImageGeneration(QString idempotencyKey, QString quoteHash, qint64 quoteId,
                                                              qint64 sourceAssetId) const;
    // The reply must be the asked task (and the asked asset when it names one).
    QCoro::Task<PersonalAssetImageTaskProgress> reloadImageTask(qint64 sourceAssetId, qint64 taskId) const;

private:
    std::shared_ptr<ApiClient> m_api;
};

} // namespace mz
