/*
 * Checks the pure text rules that requests depend on: route names for grouping, thumbnail
 * addresses for object storage, encoding of ids placed in a path, and the joining of base URL,
 * path and query. Most tests are tables of an input and its expected text, with a marker character
 * where no value or a refusal is expected. The connectivity test at the end feeds the service a
 * made-up probe result and looks at the online flag it derives. No row sends a request, so the
 * host names in them are only text.
 */
#include "support/TestSupport.h"

#include "core/network/ApiRouteKey.h"
#include "core/network/ConnectivityService.h"
#include "core/network/HttpRequest.h"
#include "core/network/ObjectStorageUrl.h"
#include "core/network/PathSegment.h"
#include "core/result/Exceptions.h"

using namespace mz;

Q_DECLARE_METATYPE(mz::ConnectivityService::Reachability)

class NetworkUrlTest : public QObject {
    Q_OBJECT
private slots:
    void routeKey_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // A route key joins the method and the path with ids replaced, so requests for different
        // projects share one key. The method is given in lower case here and must come out in
        // upper case.
        QTest::newRow("script copy of project 42, copy 7")
            << QByteArray("get") << "/api/mobile/v2/workbench/projects/42/script-copies/7"
            << "GET /api/mobile/v2/workbench/projects/{id}/script-copies/{id}";
        QTest::newRow("uuid, either case")
            << QByteArray("POST") << "/api/mobile/v2/workbench/ai-tasks/3F2504E0-4F89-11D3-9A0C-0305e82c3301"
            << "POST /api/mobile/v2/workbench/ai-tasks/{id}";
        // Only a segment made entirely of digits is an id: v2 and 42a both contain digits and both
        // stay.
        QTest::newRow("v2 and digits with a letter stay") << QByteArray("GET") << "/api/mobile/v2/items/42a"
                                                          << "GET /api/mobile/v2/items/42a";
        QTest::newRow("query dropped") << QByteArray("GET") << "/api/mobile/voices?page=2&token=abc"
                                       << "GET /api/mobile/voices";
        // Scheme, host and query all drop out, so a full URL and a bare path lead to the same key.
        QTest::newRow("full URL keeps the path only")
            << QByteArray("DELETE") << "https://api.example.com/api/mobile/user/orders/9?x=1"
            << "DELETE /api/mobile/user/orders/{id}";
        // An empty path still yields a slash, and so does a text that holds nothing but a query.
        QTest::newRow("empty path") << QByteArray("GET") << ""
                                    << "GET /";
        QTest::newRow("query only") << QByteArray("GET") << "?a=1"
                                    << "GET /";
        // The segment is decoded before it is judged: %34%32 reads as 42 and so counts as an id.
        QTest::newRow("encoded digits count as an id") << QByteArray("GET") << "/a/%34%32"
                                                       << "GET /a/{id}";
        // Decoding serves the id check only. A segment that is no id is written back in its
        // encoded form, so %20 does not turn into a blank.
        QTest::newRow("other segments stay encoded") << QByteArray("GET") << "/a/b%20c"
                                                     << "GET /a/b%20c";
        QTest::newRow("trailing slash kept") << QByteArray("PUT") << "/api/mobile/user/profile/"
                                             << "PUT /api/mobile/user/profile/";
        // These are the same 32 hex digits a UUID has, but without the dashes the segment is not
        // taken for an id.
        QTest::newRow("uuid without dashes stays") << QByteArray("GET") << "/t/3f2504e04f8911d39a0c0305e82c3301"
                                                   << "GET /t/3f2504e04f8911d39a0c0305e82c3301";
    }
    void routeKey() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(apiRouteKey(method, path), expected);
    }

    void thumbnailUrl_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected"); // "-" for none
        // The processing value is the same for both kinds of storage. Only the name of the query
        // parameter in front of it differs, x-tos-process for the first kind and x-oss-process for
        // the second.
        const QString resize = QStringLiteral("=image/resize,m_lfit,w_400,q_80");
        QTest::newRow("empty") << ""
                               << "-";
        QTest::newRow("blank") << "   "
                               << "-";
        QTest::newRow("no host") << "/images/a.png"
                                 << "-";
        QTest::newRow("second kind, no query")
            << "https://bucket.oss-cn-hangzhou.aliyuncs.com/a.png"
            << "https://bucket.oss-cn-hangzhou.aliyuncs.com/a.png?x-oss-process" + resize;
        QTest::newRow("second kind by domain") << "https://cdn.aliyuncs.com/a.png"
                                               << "https://cdn.aliyuncs.com/a.png?x-oss-process" + resize;
        // Blanks around the URL are trimmed, and because a query already exists the parameter is
        // added with & instead of a question mark.
        QTest::newRow("first kind with a query")
            << " https://bucket.tos-cn-beijing.volces.com/a.png?v=2 "
            << "https://bucket.tos-cn-beijing.volces.com/a.png?v=2&x-tos-process" + resize;
        QTest::newRow("first kind by domain suffix") << "https://img.volces.com/a.png"
                                                     << "https://img.volces.com/a.png?x-tos-process" + resize;
        // This host matches the patterns of both kinds, so the order of the checks matters: the
        // first kind has to be tried first.
        QTest::newRow("first kind wins over second") << "https://tos.oss-x.example.com/a.png"
                                                     << "https://tos.oss-x.example.com/a.png?x-tos-process" + resize;
        // The host is compared without regard to case, but the returned URL keeps the spelling it
        // came with.
        QTest::newRow("upper-case host") << "https://BUCKET.OSS-CN.EXAMPLE.COM/a.png"
                                         << "https://BUCKET.OSS-CN.EXAMPLE.COM/a.png?x-oss-process" + resize;
        // A signature covers the query, so adding a parameter would make the storage reject the
        // URL. It is returned as it is, which differs from returning none, and the parameter name
        // is recognised in any case.
        QTest::newRow("signed, any case, unchanged") << "https://b.tos-cn.volces.com/a.png?X-Tos-Signature=abc"
                                                     << "https://b.tos-cn.volces.com/a.png?X-Tos-Signature=abc";
        // A URL that already asks for processing is not given a second instruction.
        QTest::newRow("already processed") << "https://b.oss-cn.aliyuncs.com/a.png?x-oss-process=image/resize"
                                           << "https://b.oss-cn.aliyuncs.com/a.png?x-oss-process=image/resize";
        QTest::newRow("algorithm marks a signed URL") << "https://b.tos-cn.volces.com/a.png?x-tos-algorithm=x"
                                                      << "https://b.tos-cn.volces.com/a.png?x-tos-algorithm=x";
        QTest::newRow("other host") << "https://images.example.com/a.png"
                                    << "-";
    }
    void thumbnailUrl() {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        // The two domains are passed in so that this table does not depend on how the program was
        // configured. The test below leaves them out and covers the defaults.
        const auto result =
            objectStorageThumbnailUrl(url, QStringLiteral("volces.com"), QStringLiteral("aliyuncs.com"));
        // An empty result is turned into a dash, so it can be told apart from a URL in the same
        // column.
        QCOMPARE(result.value_or(QStringLiteral("-")), expected);
    }

    void thumbnailUrlUsesTheBuildDomains() {
        QVERIFY(objectStorageThumbnailUrl(QStringLiteral("https://x.volces.com/a.png")).has_value());
        QVERIFY(objectStorageThumbnailUrl(QStringLiteral("https://x.aliyuncs.com/a.png")).has_value());
    }

    // An id has to stay one single path segment whatever it contains, so reserved characters are
    // percent-encoded and ids that cannot form a segment are refused.
    void pathSegmentEncoding_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected"); // "!" + message for a refusal
        QTest::newRow("digits") << "42"
                                << "42";
        QTest::newRow("blanks around") << "  12 "
                                       << "12";
        QTest::newRow("unreserved kept") << "a-B_c.d~9"
                                         << "a-B_c.d~9";
        // Encoding the slashes keeps the whole id in one segment. The dots may stay, because
        // between encoded slashes they no longer form segments of their own.
        QTest::newRow("slash") << "1/../../admin"
                               << "1%2F..%2F..%2Fadmin";
        QTest::newRow("query and fragment") << "7?x=1#y"
                                            << "7%3Fx%3D1%23y";
        // The percent sign is encoded too; otherwise an id such as a%2Fb would be decoded to a
        // slash by the receiver.
        QTest::newRow("percent") << "50%"
                                 << "50%25";
        QTest::newRow("inner blank") << "a b"
                                     << "a%20b";
        QTest::newRow("backslash") << "a\\b"
                                   << "a%5Cb";
        // Each UTF-8 byte is encoded separately, so two characters of three bytes each become six
        // escapes.
        QTest::newRow("non-ASCII") << "剧本"
                                   << "%E5%89%A7%E6%9C%AC";
        QTest::newRow("blank") << "   "
                               << "!must not be blank";
        QTest::newRow("empty") << ""
                               << "!must not be blank";
        // Trimming comes before the dot check, so blanks around the dot do not hide it. Dot
        // segments are refused rather than encoded, because URL handling resolves them even when
        // the dots are written as %2E.
        QTest::newRow("dot") << " . "
                             << "!must not be a dot segment";
        QTest::newRow("dot dot") << ".."
                                 << "!must not be a dot segment";
    }
    void pathSegmentEncoding() {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        try {
            // One comparison serves both outcomes. If an id that should be refused is accepted,
            // its encoded text cannot equal an expected value that starts with an exclamation
            // mark, so the row fails.
            QCOMPARE(pathSegment(id), expected);
        } catch (const ArgumentError& error) {
            QCOMPARE(QStringLiteral("!") + error.message(), expected);
            QCOMPARE(error.name(), QStringLiteral("segment"));
            // The exception reports the id as the caller gave it, before trimming, so the blanks
            // around the dot are still there.
            QCOMPARE(error.invalidValue().toString(), id);
        }
    }

    // This helper checks and trims but does not encode: a/b comes back with its slash, so the
    // result must not be put into a path as it is.
    void requireNonBlankSegmentOnlyTrims() {
        QCOMPARE(requireNonBlankSegment(QStringLiteral(" 12 ")), QStringLiteral("12"));
        QCOMPARE(requireNonBlankSegment(QStringLiteral("a/b")), QStringLiteral("a/b"));
        try {
            requireNonBlankSegment(QStringLiteral("\t "));
            // Reached only if the blank text was accepted, since the exception would have left the
            // block before this line.
            QFAIL("expected ArgumentError");
        } catch (const ArgumentError& error) {
            QCOMPARE(error.message(), QStringLiteral("must not be blank"));
            QCOMPARE(error.name(), QStringLiteral("segment"));
        }
    }

    void requestUrl_data() {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("base and path") << "http://127.0.0.1:18480"
                                       << "/api/mobile/voices"
                                       << "http://127.0.0.1:18480/api/mobile/voices?q=a%20b%26c%2B1";
        // A slash at the end of the base and one at the start of the path become a single one. The
        // next row has neither, and one is added.
        QTest::newRow("base with slash") << "http://h/"
                                         << "/x"
                                         << "http://h/x?q=a%20b%26c%2B1";
        QTest::newRow("path without slash") << "http://h/api"
                                            << "x"
                                            << "http://h/api/x?q=a%20b%26c%2B1";
        // A path that is a full URL replaces the base completely. Its own query is kept and the
        // request's parameters are added after it.
        QTest::newRow("absolute URL ignores the base") << "http://h"
                                                       << "https://cdn.example.com/v.mp4?s=1"
                                                       << "https://cdn.example.com/v.mp4?s=1&q=a%20b%26c%2B1";
    }
    void requestUrl() {
        QFETCH(QString, baseUrl);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        HttpRequest request;
        request.baseUrl = baseUrl;
        request.path = path;
        // The value holds the characters that matter in a query: a raw & would start a new
        // parameter, and a raw + is read as a blank by many servers. They must arrive as %26 and
        // %2B, with the blank as %20.
        request.query = {{QStringLiteral("q"), QStringLiteral("a b&c+1")}};
        QCOMPARE(QString::fromUtf8(request.url().toEncoded()), expected);
    }

    // Only a clear sign of being offline counts as offline. Not knowing is treated as online, so a
    // platform without a connectivity back end can still send requests, whereas a probe that
    // throws counts as offline.
    void connectivity_data() {
        QTest::addColumn<int>("probe"); // -1: the probe throws
        QTest::addColumn<bool>("online");
        QTest::newRow("no back end: unknown") << int(ConnectivityService::Reachability::unknown) << true;
        QTest::newRow("connected") << int(ConnectivityService::Reachability::connected) << true;
        QTest::newRow("disconnected") << int(ConnectivityService::Reachability::disconnected) << false;
        QTest::newRow("check fails") << -1 << false;
    }
    void connectivity() {
        QFETCH(int, probe);
        QFETCH(bool, online);
        // The probe is injected as a function, which lets a row choose its answer. A value below
        // zero makes it throw, and the service has to turn that exception into a plain false
        // instead of passing it on.
        ConnectivityService service([probe]() {
            if (probe < 0)
                throw StateError(QStringLiteral("no answer"));
            return static_cast<ConnectivityService::Reachability>(probe);
        });
        QCOMPARE(service.isOnline(), online);
    }
};

MZ_TEST(NetworkUrlTest)
#include "NetworkUrlTest.moc"
