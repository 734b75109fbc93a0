#pragma once

#include "core/result/JsonFwd.h"
#include "features/workbench/library/model/PersonalAssets.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class ApiClient;
class HttpResponse;

// "/api/mobile/v2/workbench/personal-assets"
QString personalAssetsPath();

// The "data" of a personal-asset envelope {"code", "message", "data"}: code 0 gives the data; code 1 with a
// "businessCode" throws BusinessFailure; anything malformed throws InvalidResponseFailure naming `label`.
Json parsePersonalAssetEnvelope(const Json& body, const QString& label);

// Strict readers of the library's replies; InvalidResponseFailure names `label` and the field.
PersonalAsset readPersonalAsset(const Json& value);
PersonalAssetSearchResponse readPersonalAssetSearchResponse(const Json& data, const QString& label);

// The requests of the personal asset library. Arguments are checked before anything is sent (ArgumentError).
class PersonalAssetRemoteDataSource {
public:
    static constexpr int searchLimit = 20;
    static constexpr int maxKeywordLength = 32;

    explicit PersonalAssetRemoteDataSource(std::shared_ptr<ApiClient> api);

    // GET with "kind" only when given, "keyword" only when not empty, "limit" and "cursorId".
    QCoro::Task<PersonalAssetSearchResponse> search(std::optional<AssetLibraryAssetType> kind, QString keyword,
                                                    qint64 cursorId, int limit = searchLimit) const;

private:
    std::shared_ptr<ApiClient> m_api;
};

} // namespace mz
