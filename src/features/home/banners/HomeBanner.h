#pragma once

#include "core/result/JsonFwd.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace mz {

// One promotional banner of the home as the service delivers it. Banners compare by identity: lists hold shared
// pointers and a reload always gives new ones, which the carousel takes as a change.
struct HomeBanner {
    qint64 id = 0;
    QString title;
    QString imageUrl;
    qint64 linkType = 0;
    std::optional<QString> linkUrl;
    std::optional<qint64> publishId;
    qint64 sort = 0;

    // The web page of a type-2 banner: http(s) with a host, or none.
    std::optional<QUrl> externalUri() const;
    // Type 1 with a positive publish id, or type 2 with an external address.
    bool isOpenable() const;
};

using HomeBannerPtr = std::shared_ptr<const HomeBanner>;
using HomeBanners = QList<HomeBannerPtr>;

// The strict reader of one element; failures throw InvalidResponseFailure with the check's fixed text.
HomeBannerPtr readHomeBanner(const Json& element);

} // namespace mz
