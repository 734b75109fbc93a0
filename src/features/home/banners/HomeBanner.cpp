/*
 * Turns one JSON banner element into an immutable shared HomeBanner and answers where a tap on it
 * can lead. readHomeBanner checks the members first and builds the banner only after the checks
 * pass, so a malformed element throws and yields no half-filled banner. The link type stays a
 * plain number: an unknown one is read without complaint and merely makes the banner not openable.
 */
#include "features/home/banners/HomeBanner.h"

#include "core/result/AppFailure.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

const Json* bannerMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool isInteger(const Json* value) {
    // A missing member arrives as null and counts as not an integer, and so does a number written
    // with a fraction, such as 3.0.
    return value && value->is_number_integer();
}

qint64 integerValue(const Json& value) {
    // The JSON parser stores non-negative integers as unsigned and negative ones as signed, so
    // each is fetched by its stored kind.
    return value.is_number_unsigned() ? static_cast<qint64>(value.get<quint64>()) : value.get<qint64>();
}

QString bannerString(const Json& value) {
    return QString::fromStdString(value.get<std::string>());
}

} // namespace

std::optional<QUrl> HomeBanner::externalUri() const {
    if (linkType != 2)
        return std::nullopt;
    const QString text = linkUrl.value_or(QString()).trimmed();
    const QUrl url(text, QUrl::TolerantMode);
    // Text without a scheme, such as "example/page", parses as a relative path with no host and
    // stops here.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

bool HomeBanner::isOpenable() const {
    if (linkType == 1)
        return publishId && *publishId > 0;
    // Type 3, say, ends here as not openable, because externalUri gives none for anything but type
    // 2.
    return externalUri().has_value();
}

HomeBannerPtr readHomeBanner(const Json& element) {
    if (!element.is_object())
        throw InvalidResponseFailure(QStringLiteral("Banner item must be an object"));
    const Json* link = bannerMember(element, "link_url");
    const Json* publish = bannerMember(element, "publish_id");
    // Absent and null both mean not given; a value of the wrong type fails the whole element.
    if ((link && !link->is_null() && !link->is_string()) || (publish && !publish->is_null() && !isInteger(publish)))
        throw InvalidResponseFailure(QStringLiteral("Banner optional fields are malformed"));
    const Json* id = bannerMember(element, "id");
    if (!isInteger(id))
        throw InvalidResponseFailure(QStringLiteral("Banner id must be an integer"));
    const Json* title = bannerMember(element, "title");
    if (!title || !title->is_string() || title->get<std::string>().empty())
        throw InvalidResponseFailure(QStringLiteral("Banner title must be a non-empty string"));
    const Json* image = bannerMember(element, "image_url");
    if (!image || !image->is_string())
        throw InvalidResponseFailure(QStringLiteral("Banner image_url must be a string"));
    const Json* type = bannerMember(element, "link_type");
    if (!isInteger(type))
        throw InvalidResponseFailure(QStringLiteral("Banner link_type must be an integer"));
    const Json* sort = bannerMember(element, "sort");
    if (!isInteger(sort))
        throw InvalidResponseFailure(QStringLiteral("Banner sort must be an integer"));
    auto banner = std::make_shared<HomeBanner>();
    banner->id = integerValue(*id);
    banner->title = bannerString(*title);
    banner->imageUrl = bannerString(*image);
    banner->linkType = integerValue(*type);
    if (link && link->is_string())
        banner->linkUrl = bannerString(*link);
    if (publish && !publish->is_null())
        banner->publishId = integerValue(*publish);
    banner->sort = integerValue(*sort);
    return banner;
}

} // namespace mz
