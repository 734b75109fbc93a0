/*
 * Starts the whole app in a temporary folder with in-memory secrets, breaks the home screen by
 * pointing its loader at a missing QML file, and checks the fallback that takes its place. The
 * helpers search the visual item tree by object name and treat a missing item as not shown, so
 * they can be polled while screens come and go. A click on the retry button must then bring the
 * home page back.
 */
#include "support/TestSupport.h"

#include "app/Startup.h"
#include "core/network/ImageDiskCache.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "design/Palette.h"

#include <QDir>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace mz;

namespace {

// Depth-first search that includes `root` itself, which must not be null; the first match wins,
// and null means there is none.
QQuickItem* appErrorViewFindItem(QQuickItem* root, const QString& name) {
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = appErrorViewFindItem(child, name))
            return found;
    }
    return nullptr;
}

// Accepts null so that a search result can be passed straight in. An item without width or height
// counts as not shown even if it is visible.
bool shown(QQuickItem* item) {
    return item && item->isVisible() && item->width() > 0 && item->height() > 0;
}

// Every text shown under `root`.
QStringList textsUnder(QQuickItem* root) {
    QStringList texts;
    // A hidden item ends the descent, so nothing beneath it is collected.
    if (root->isVisible()) {
        const QVariant text = root->property("text");
        if (text.isValid() && !text.toString().isEmpty())
            texts << text.toString();
        for (QQuickItem* child : root->childItems())
            texts << textsUnder(child);
    }
    return texts;
}

StartupEnvironment environmentIn(const QString& folder) {
    StartupEnvironment environment = StartupEnvironment::fromBuild();
    environment.keyValueDirectory = folder;
    // The pictures the views keep on disk stay in the test's folder.
    ImageCacheSettings pictures;
    pictures.directory = QDir(folder).filePath(QStringLiteral("image-cache"));
    environment.extraRootOverrides.push_back(imageCacheSettingsProvider.overrideWithValue(pictures));
    // Each call makes a new, empty backend, so no secrets carry over from another run.
    environment.makeSecureStorage = [](std::shared_ptr<KeyValueStore>, const AppPlatformCapabilities&) {
        return std::make_shared<SecureStorage>(std::make_shared<InMemorySecureStorageBackend>(),
                                               [](const QString&) { return true; });
    };
    return environment;
}

} // namespace

// The shipped app's fallback for a screen that fails to build, offscreen: the user's language on the app's dark page,
// and a retry that builds the screen again.
class AppErrorViewTest : public QObject {
    Q_OBJECT

private slots:
    void aFailedScreenShowsTheFallbackAndRetryBuildsItAgain_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("desktop") << 1280;
        QTest::newRow("narrowest window") << 800;
    }
    void aFailedScreenShowsTheFallbackAndRetryBuildsItAgain() {
        QFETCH(int, width);
        QTemporaryDir dir;
        // Declared after the folder, so the app is torn down before its files are deleted.
        AppStartup startup(environmentIn(dir.path()));
        test::await(startup.run());
        QQuickView* window = startup.window();
        window->resize(width, 720);
        QQuickItem* root = window->rootObject();
        QQuickItem* screen = appErrorViewFindItem(root, QStringLiteral("shell-page-HomePage"));
        QVERIFY(screen);
        // The page has to be up before it is broken, so that the failure comes from the source
        // written below.
        QVERIFY(test::waitFor([&] { return shown(appErrorViewFindItem(root, QStringLiteral("home-page"))); }));

        // The home screen's build fails.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("NoSuchScreen")));
        // The warning was announced beforehand because loading the missing file prints it; the
        // test also fails if that warning never comes.
        QVERIFY(QQmlProperty::write(screen, QStringLiteral("source"), QUrl(QStringLiteral("qrc:/NoSuchScreen.qml"))));
        QQuickItem* fallback = nullptr;
        // The search is repeated on each poll, since the fallback may not exist yet; once shown,
        // the pointer is kept for the checks below.
        QVERIFY(test::waitFor([&] {
            fallback = appErrorViewFindItem(root, QStringLiteral("app-error-view"));
            return shown(fallback);
        }));
        QCOMPARE(fallback->size(), screen->size());
        QCOMPARE(fallback->property("color").value<QColor>(), QColor::fromRgba(palette::ink));
        const QStringList texts = textsUnder(fallback);
        QVERIFY2(texts.contains(QStringLiteral("页面加载失败")), qPrintable(texts.join(u'|')));
        QVERIFY2(texts.contains(QStringLiteral("请点击重试；如果仍无法打开，请重启应用")),
                 qPrintable(texts.join(u'|')));
        QVERIFY2(texts.contains(QStringLiteral("重试")), qPrintable(texts.join(u'|')));
        // Nothing of it is left in English.
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
        // The separator is no Latin letter, so joining the texts cannot trip the pattern.
        QVERIFY2(!texts.join(u'|').contains(latin), qPrintable(texts.join(u'|')));
        auto* title = appErrorViewFindItem(fallback, QStringLiteral("app-status-title"));
        QVERIFY(title);
        QCOMPARE(title->property("color").value<QColor>(), QColor::fromRgba(palette::text));
        window->update();
        test::processEvents();
        // The width in the name keeps the rows apart: app-error-view-1280.png and
        // app-error-view-800.png.
        window->grabWindow().save(test::outputDir() + QStringLiteral("/app-error-view-%1.png").arg(width));

        QQuickItem* retry = appErrorViewFindItem(fallback, QStringLiteral("app-status-action"));
        QVERIFY(shown(retry));
        // The click takes window coordinates, so the button's centre is mapped out of its own.
        const QPointF centre = retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        QVERIFY(test::waitFor([&] { return shown(appErrorViewFindItem(root, QStringLiteral("home-page"))); }));
        // Retry must restore the page's own source, not load the missing file again.
        QCOMPARE(screen->property("source").toUrl(), QUrl(QStringLiteral("qrc:/Mozhou/Home/HomePage.qml")));
        // Passes whether the fallback was removed or merely hidden.
        QVERIFY(!shown(appErrorViewFindItem(root, QStringLiteral("app-error-view"))));
    }
};

MZ_TEST(AppErrorViewTest)
#include "AppErrorViewTest.moc"
