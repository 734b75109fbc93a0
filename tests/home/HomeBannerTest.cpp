// The banner reader's seven checks in order and which banners lead anywhere.
#include "support/TestSupport.h"

#include "core/result/AppFailure.h"
#include "features/home/banners/HomeBanner.h"

#include <nlohmann/json.hpp>

#include <QTest>

using namespace mz;

namespace {

// Gives back the message of the InvalidResponseFailure the reader throws, or a null string when it
// accepts the banner. A null QString equals "", which is how the valid row passes. Other
// exceptions, such as a JSON parse error, are not caught here.
QString readFailure(const QString& text) {
    try {
        readHomeBanner(Json::parse(text.toStdString()));
    } catch (const InvalidResponseFailure& failure) {
        return failure.message();
    }
    return {};
}

// Leaves out link_url and publish_id, so reading it also shows that both may be absent.
const char* const validBanner = R"({"id": 1, "title": "t", "image_url": "", "link_type": 2, "sort": 1})";

} // namespace

// Qt Test runs each _data slot before the slot of the same name and then calls that slot once per
// row, so the two must be renamed together.
class HomeBannerTest : public QObject {
    Q_OBJECT

private slots:
    void validation_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("message");
        QTest::newRow("not an object") << "[]"
                                       << "Banner item must be an object";
        // Two checks would fail here, and the message tells which runs first: the optional fields
        // come before the id. The following failing rows also leave out later fields, so they pin
        // the order too.
        QTest::newRow("link_url 5 before a missing id") << R"({"link_url": 5, "title": "t"})"
                                                        << "Banner optional fields are malformed";
        // 2.0 is a whole number but a JSON float, and the reader does not convert it.
        QTest::newRow("publish_id float") << R"({"id": 1, "publish_id": 2.0})"
                                          << "Banner optional fields are malformed";
        QTest::newRow("id 3.0") << R"({"id": 3.0, "title": "t"})"
                                << "Banner id must be an integer";
        QTest::newRow("title empty") << R"({"id": 3, "title": ""})"
                                     << "Banner title must be a non-empty string";
        // A single blank passes as a title, since the text is not trimmed before the emptiness
        // check; the failure therefore comes from image_url.
        QTest::newRow("image_url missing") << R"({"id": 3, "title": " "})"
                                           << "Banner image_url must be a string";
        // The empty image_url is accepted, so the check moves on to link_type, where a number in
        // quotes is refused.
        QTest::newRow("link_type text") << R"({"id": 3, "title": "t", "image_url": "", "link_type": "1"})"
                                        << "Banner link_type must be an integer";
        QTest::newRow("sort missing") << R"({"id": 3, "title": "t", "image_url": "", "link_type": 1})"
                                      << "Banner sort must be an integer";
        QTest::newRow("valid, nulls allowed")
            << R"({"id": 3, "title": "  ", "image_url": "", "link_type": 1, "link_url": null, "publish_id": null,
                   "sort": 9})"
            << "";
    }
    void validation() {
        QFETCH(QString, json);
        QFETCH(QString, message);
        QCOMPARE(readFailure(json), message);
    }

    void openable_data() {
        QTest::addColumn<int>("linkType");
        QTest::addColumn<QString>("linkUrl");
        QTest::addColumn<qint64>("publishId");
        QTest::addColumn<bool>("openable");
        QTest::addColumn<bool>("external");
        QTest::newRow("type 1 with an id") << 1 << "" << qint64(5) << true << false;
        // The link type alone picks the target: a usable web address does not help a type 1 banner
        // that lacks an id.
        QTest::newRow("type 1 id 0, even with a web link") << 1 << "https://a.cn" << qint64(0) << false << false;
        QTest::newRow("type 1 negative id") << 1 << "" << qint64(-3) << false << false;
        QTest::newRow("type 2 https, blanks around") << 2 << "  https://a.cn/x  " << qint64(0) << true << true;
        QTest::newRow("type 2 upper-case scheme") << 2 << "HTTP://a.cn" << qint64(0) << true << true;
        QTest::newRow("type 2 and an id opens the web link") << 2 << "https://a.cn" << qint64(7) << true << true;
        QTest::newRow("type 2 no scheme") << 2 << "a.cn/x" << qint64(0) << false << false;
        QTest::newRow("type 2 no host") << 2 << "https://" << qint64(0) << false << false;
        QTest::newRow("type 2 other scheme") << 2 << "ftp://a.cn" << qint64(0) << false << false;
        // Both targets are filled in, yet an unlisted type uses neither.
        QTest::newRow("type 3") << 3 << "https://a.cn" << qint64(7) << false << false;
    }
    void openable() {
        QFETCH(int, linkType);
        QFETCH(QString, linkUrl);
        QFETCH(qint64, publishId);
        QFETCH(bool, openable);
        QFETCH(bool, external);
        HomeBanner banner;
        banner.linkType = linkType;
        if (!linkUrl.isEmpty())
            banner.linkUrl = linkUrl;
        // Zero leaves the field at its default, so the rows with id 0 test a banner whose id was
        // never set.
        if (publishId != 0)
            banner.publishId = publishId;
        // A type 1 banner can be openable without an external address, hence the two separate
        // expectations.
        QCOMPARE(banner.isOpenable(), openable);
        QCOMPARE(banner.externalUri().has_value(), external);
    }

    void identityEquality() {
        const HomeBannerPtr a = readHomeBanner(Json::parse(validBanner));
        const HomeBannerPtr b = readHomeBanner(Json::parse(validBanner));
        QVERIFY(a != b);
        QCOMPARE(HomeBanners{a}, HomeBanners{a});
        // The list compares its shared pointers, not the banners' fields, so reading the same JSON
        // again yields a different list.
        QVERIFY(HomeBanners{a} != HomeBanners{b});
    }
};

MZ_TEST(HomeBannerTest)
#include "HomeBannerTest.moc"
