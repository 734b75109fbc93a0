#include "PersonalAssetRemoteDataSource.h"

#include "core/network/ApiClient.h"
#include "core/network/FieldReaders.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "core/result/GuardedCall.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

const QString kSearchLabel = QStringLiteral("personal asset search");
const QString kItemLabel = QStringLiteral("personal asset list item");

QString fieldName(std::string_view field) {
    return QString::fromUtf8(field.data(), qsizetype(field.size()));
}

qint64 readId(const Json& object, std::string_view field, const QString& label) {
    const Json& value = jsonField(object, field);
    if (!value.is_number_integer() || value.get<qint64>() < 1)
        throw InvalidResponseFailure(label + QStringLiteral(" returned invalid id field ") + fieldName(field));
    return value.get<qint64>();
}

// An integer of at least 0.
qint64 readCount(const Json& object, std::string_view field, const QString& label) {
    const Json& value = jsonField(object, field);
    if (!value.is_number_integer() || value.get<qint64>() < 0)
        throw InvalidResponseFailure(label + QStringLiteral(" returned invalid field ") + fieldName(field));
    return value.get<qint64>();
}

bool readBool(const Json& object, std::string_view field, const QString& label) {
    const Json& value = jsonField(object, field);
    if (!value.is_boolean())
        throw InvalidResponseFailure(label + QStringLiteral(" returned invalid field ") + fieldName(field));
    return value.get<bool>();
}

// Optional text: absent or null is "".
QString readText(const Json& object, std::string_view field) {
    const Json& value = jsonField(object, field);
    if (value.is_null())
        return {};
    if (!value.is_string())
        throw InvalidResponseFailure(QStringLiteral("personal asset response returned invalid field ") +
                                     fieldName(field));
    return QString::fromStdString(value.get<std::string>());
}

QCoro::Task<PersonalAssetSearchResponse> searchTask(std::shared_ptr<ApiClient> api, QueryParams query) {
    auto request = [api, query]() { return api->get(personalAssetsPath(), query); };
    auto guarded = guardRequest(kSearchLabel, std::move(request));
    HttpResponse response = co_await std::move(guarded);
    const Json data = parsePersonalAssetEnvelope(std::move(response).takeJson(), kSearchLabel);
    co_return readPersonalAssetSearchResponse(data, kSearchLabel);
}

} // namespace

QString personalAssetsPath() {
    return QStringLiteral("/api/mobile/v2/workbench/personal-assets");
}

Json parsePersonalAssetEnvelope(const Json& body, const QString& label) {
    if (!body.is_object())
        throw InvalidResponseFailure(label + QStringLiteral(" returned a non-object envelope"));
    const Json& code = jsonField(body, "code");
    const Json& message = jsonField(body, "message");
    if (!code.is_number_integer() || !(message.is_string() || message.is_null()))
        throw InvalidResponseFailure(label + QStringLiteral(" returned invalid envelope fields"));
    const Json& data = jsonField(body, "data");
    const qint64 codeValue = code.get<qint64>();
    if (codeValue == 0) {
        if (!data.is_object())
            throw InvalidResponseFailure(label + QStringLiteral(" returned invalid data"));
        return data;
    }
    if (codeValue == 1) {
        const Json& businessCode = jsonField(data, "businessCode");
        if (businessCode.is_string() && !businessCode.get<std::string>().empty()) {
            const QString text = message.is_string() ? QString::fromStdString(message.get<std::string>()) : QString();
            throw BusinessFailure(QString::fromStdString(businessCode.get<std::string>()), text);
        }
        throw InvalidResponseFailure(label + QStringLiteral(" returned code=1 without a valid businessCode"));
    }
    throw InvalidResponseFailure(label + QStringLiteral(" returned invalid business failure"));
}

PersonalAsset readPersonalAsset(const Json& value) {
    if (!value.is_object())
        throw InvalidResponseFailure(QStringLiteral("personal asset list returned a non-object item"));
    PersonalAsset asset;
    asset.sourceAssetId = readId(value, "sourceAssetId", kItemLabel);
    asset.sourceRevision = readId(value, "sourceRevision", kItemLabel);
    const Json& kind = jsonField(value, "kind");
    const QString kindText = kind.is_string() ? QString::fromStdString(kind.get<std::string>()) : QString();
    const std::optional<AssetLibraryAssetType> type = assetLibraryTypeFromWireText(kindText);
    if (!type)
        throw InvalidResponseFailure(QStringLiteral("personal asset list item returned unsupported kind ") + kindText);
    asset.kind = *type;
    asset.name = readText(value, "name").trimmed();
    asset.description = readText(value, "description").trimmed();
    const Json& imageUrl = jsonField(value, "imageUrl");
    if (!imageUrl.is_null() && !imageUrl.is_string())
        throw InvalidResponseFailure(QStringLiteral("personal asset list item returned invalid imageUrl"));
    asset.imageUrl = imageUrl.is_string() ? QString::fromStdString(imageUrl.get<std::string>()) : QString();
    return asset;
}

PersonalAssetSearchResponse readPersonalAssetSearchResponse(const Json& data, const QString& label) {
    const Json& list = jsonField(data, "list");
    if (!list.is_array())
        throw InvalidResponseFailure(label + QStringLiteral(" returned invalid list field list"));
    PersonalAssetSearchResponse response;
    for (const Json& item : list)
        response.list.append(readPersonalAsset(item));
    response.hasMore = readBool(data, "hasMore", label);
    response.nextCursorId = readCount(data, "nextCursorId", label);
    const Json& total = jsonField(data, "total");
    if (!total.is_null()) {
        if (!total.is_number_integer() || total.get<qint64>() < 0)
            throw InvalidResponseFailure(QStringLiteral("personal asset search returned invalid field total"));
        response.total = total.get<qint64>();
    }
    return response;
}

PersonalAssetRemoteDataSource::PersonalAssetRemoteDataSource(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

QCoro::Task<PersonalAssetSearchResponse>
PersonalAssetRemoteDataSource::search(std::optional<AssetLibraryAssetType> kind, QString keyword, qint64 cursorId,
                                      int limit) const {
    if (keyword.size() > maxKeywordLength)
        throw ArgumentError(QStringLiteral("must not exceed 32 chars"), QStringLiteral("keyword"), keyword);
    if (limit < 1 || limit > 200)
        throw ArgumentError(QStringLiteral("must be between 1 and 200"), QStringLiteral("limit"), limit);
    if (cursorId < 0)
        throw ArgumentError(QStringLiteral("must not be negative"), QStringLiteral("cursorId"), cursorId);
    QueryParams query;
    if (kind)
        query.append({QStringLiteral("kind"), assetLibraryTypeWireText(*kind)});
    if (!keyword.isEmpty())
        query.append({QStringLiteral("keyword"), keyword});
    query.append({QStringLiteral("limit"), QString::number(limit)});
    query.append({QStringLiteral("cursorId"), QString::number(cursorId)});
    return searchTask(m_api, std::move(query));
}

} // namespace mz
