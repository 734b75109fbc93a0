#include "support/TestSupport.h"

#include "SignInTestSupport.h"
#include "ViewTestSupport.h"

#include "features/account/api/AvatarPicker.h"
#include "features/account/settings/AccountCancellationController.h"
#include "features/account/settings/SettingsPageController.h"
#include "features/account/signin/LoginDialogHost.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

QQuickItem* findItem(QObject* object, const QString& name) {
    if (!object)
        return nullptr;
    if (auto* item = qobject_cast<QQuickItem*>(object); item && item->objectName() == name && item->isVisible())
        return item;
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) {
            if (auto* found = findItem(child, name))
                return found;
        }
    }
    for (QObject* child : object->children()) {
        if (auto* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The visible text item showing exactly `text`, anywhere under `item` (popups included: they live in the window's
// overlay, under its content item).
// The file dialog opened over `context`: the last one made, or null.
QObject* fileDialogOf(QObject* context) {
    QObject* dialog = nullptr;
    for (QObject* child : context->children()) {
        if (child->inherits("QQuickAbstractDialog"))
            dialog = child;
    }
    return dialog;
}

QQuickItem* findText(QQuickItem* item, const QString& text) {
    if (!item || !item->isVisible())
        return nullptr;
    if (item->property("text").toString() == text && item->metaObject()->indexOfProperty("color") >= 0)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (auto* found = findText(child, text))
            return found;
    }
    return nullptr;
}

// The first visible item of `className` (whose "source" holds `source`, when given) at or under `item`.
QQuickItem* findInheriting(QQuickItem* item, const char* className, const QString& source = {}) {
    if (!item || !item->isVisible())
        return nullptr;
    if (item->inherits(className) && item->property("source").toString().contains(source))
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (auto* found = findInheriting(child, className, source))
            return found;
    }
    return nullptr;
}

// One window holding a QML snippet that imports the account module, built with initial properties (the screens'
// controllers), with a toast host above it.
class Screen {
public:
    Screen(QSize size, const QByteArray& body, const QVariantMap& properties) {
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        m_window.resize(size);
        m_window.setColor(QColor::fromRgba(0xFF171512));
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport Mozhou.Design\nimport Mozhou.Account\n" + body,
                          QUrl(QStringLiteral("qrc:/tests/account/Screen.qml")));
        QVERIFY2(!component.isError(), qPrintable(component.errorString()));
        QObject* object = component.createWithInitialProperties(properties);
        QVERIFY2(object, qPrintable(component.errorString()));
        m_root.reset(qobject_cast<QQuickItem*>(object));
        QVERIFY(m_root);
        m_root->setParentItem(m_window.contentItem());
        m_root->setSize(size);
        settle();
    }
    ~Screen() {
        m_root.reset();
        processEvents();
    }

    QQuickItem* find(const QString& name) const { return findItem(m_window.contentItem(), name); }
    // Waits until every popup of the screen is shut or fully open.
    void settle() {
        processEvents();
        QVERIFY(waitFor([this] { return popupsSettled({m_root.get(), m_window.contentItem()}); }));
    }
    void click(const QString& name) {
        QQuickItem* item = find(name);
        QVERIFY2(item, qPrintable(name));
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(&m_window, Qt::LeftButton, {}, centre);
        processEvents();
    }
    void clickAt(QPoint point) {
        QTest::mouseClick(&m_window, Qt::LeftButton, {}, point);
        processEvents();
    }
    void type(const QString& name, const QString& text) {
        click(name);
        for (const QChar c : text)
            QTest::keyClick(&m_window, c.toLatin1());
        processEvents();
    }
    // Saves the window as <name>.png in the test output folder.
    void shoot(const QString& name) {
        settle();
        const QImage image = m_window.grabWindow();
        QVERIFY(!image.isNull());
        QDir().mkpath(outputDir());
        QVERIFY(image.save(QDir(outputDir()).filePath(name + QStringLiteral(".png"))));
    }
    QQuickWindow& window() { return m_window; }

private:
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
};

const QByteArray kLoginLayer = R"(
Item {
    id: root
    required property LoginDialogHost host
    AppToastHost {}
    LoginDialogLayer { host: root.host }
})";

// The login dialog's layer over the scope's host, in a window of the given size. `prepare` runs before the
// window is made (the agreements the dialog will show, say).
struct LoginScreen {
    explicit LoginScreen(QSize size = {1280, 720}, const std::function<void(AccountScreens&)>& prepare = {})
        : host(hostOf(s, prepare)),
          screen(size, kLoginLayer, {{QStringLiteral("host"), QVariant::fromValue(host.get())}}) {}

    AccountScreens s;
    std::shared_ptr<LoginDialogHost> host;
    Screen screen;

private:
    static std::shared_ptr<LoginDialogHost> hostOf(AccountScreens& s,
                                                   const std::function<void(AccountScreens&)>& prepare) {
        if (prepare)
            prepare(s);
        return s.scope->read(loginDialogHostProvider);
    }
};

void bothAgreementsReady(AccountScreens& s) {
    s.agreements->queueBoth();
}

// The settings page of a signed-in account, with its toast host.
struct SettingsScreen {
    explicit SettingsScreen(QSize size = {1280, 720})
        : page(signedIn(s)), screen(size, R"(
SettingsPage {
    AppToastHost {}
})",
                                    {{QStringLiteral("controller"), QVariant::fromValue(&page)}}) {}

    AccountScreens s;
    SettingsPageController page;
    Screen screen;

private:
    static Scope& signedIn(AccountScreens& s) {
        s.signIn();
        return *s.scope;
    }
};

} // namespace

class AccountScreensViewTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        AppToastQueue::instance().clear();
        AppToastQueue::instance().setAnimationsEnabled(false);
        m_warnings = std::make_unique<WarningCatcher>();
    }
    // Every screen here runs without a single warning: a missing QML module or type, a TypeError or a read of a
    // property of null fails the test that caused it.
    void cleanup() {
        const QStringList warnings = m_warnings->take();
        m_warnings.reset();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    void theLoginDialogWorksByKeyboard() {
        LoginScreen login({1280, 720}, bothAgreementsReady);
        auto& [s, host, screen] = login;
        auto gate = host->show();
        screen.settle();
        QQuickWindow& window = screen.window();
        // Opened with the phone field focused (once the window has it); Tab follows the form as it is drawn, top to
        // bottom and left to right: the sign-in button before the consent row under it.
        QTRY_COMPARE(focusedKey(window), QStringLiteral("login-phone"));
        QCOMPARE(tabOrder(window, 9), (QStringList{"login-code", "login-send-code", "login-invite", "login-submit",
                                                   "agreement-consent-checkbox", "agreement-link-user_agreement",
                                                   "agreement-link-privacy_policy", "login-close", "login-phone"}));
        QCOMPARE(tabOrder(window, 5, Qt::Key_Backtab),
                 (QStringList{"login-close", "agreement-link-privacy_policy", "agreement-link-user_agreement",
                              "agreement-consent-checkbox", "login-submit"}));
        QVERIFY(showsFocusRing(screen.find(QStringLiteral("login-submit"))));
        QTest::keyClick(&window, Qt::Key_Tab);
        QCOMPARE(focusedKey(window), QStringLiteral("agreement-consent-checkbox"));
        QVERIFY(showsFocusRing(screen.find(QStringLiteral("agreement-consent-checkbox"))));
        screen.shoot(QStringLiteral("login-dialog-focus-ring"));
        // Space and Enter toggle the focused box (Enter does not sign in from there).
        QTest::keyClick(&window, Qt::Key_Space);
        QVERIFY(host->form()->state().consentAccepted);
        QTest::keyClick(&window, Qt::Key_Return);
        QVERIFY(!host->form()->state().consentAccepted);
        QTest::keyClick(&window, Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(host->form()->state().consentAccepted);
        QCOMPARE(s.fakeRepo->login.calls, 0);

        // A press of the mouse focuses without the ring.
        screen.click(QStringLiteral("login-phone"));
        QVERIFY(!showsFocusRing(screen.find(QStringLiteral("agreement-consent-checkbox"))));
        for (const QChar c : QStringLiteral("13800000001"))
            QTest::keyClick(&window, c.toLatin1());
        // Enter with the code missing: the message under it, and the focus there.
        QTest::keyClick(&window, Qt::Key_Return);
        QVERIFY(waitFor([&] { return !host->form()->state().codeError().isEmpty(); }));
        QCOMPARE(focusedKey(window), QStringLiteral("login-code"));

        // Tab to the send button beside it, Space: once the code is sent the code field has the focus.
        QTest::keyClick(&window, Qt::Key_Tab);
        QCOMPARE(focusedKey(window), QStringLiteral("login-send-code"));
        s.fakeRepo->sendCode.queued.push_back(Result<void>());
        QTest::keyClick(&window, Qt::Key_Space);
        QVERIFY(waitFor([&] { return host->form()->state().countdown == 60; }));
        QCOMPARE(focusedKey(window), QStringLiteral("login-code"));
        // While the countdown runs the button says why it cannot be pressed, and Tab goes past it both ways.
        QCOMPARE(screen.find(QStringLiteral("login-send-code"))->property("label").toString(), QStringLiteral("60s"));
        QCOMPARE(tabOrder(window, 2), (QStringList{"login-invite", "login-submit"}));
        QCOMPARE(tabOrder(window, 2, Qt::Key_Backtab), (QStringList{"login-invite", "login-code"}));
        for (const QChar c : QStringLiteral("123456"))
            QTest::keyClick(&window, c.toLatin1());
        // Enter on the focused sign-in button signs in.
        QTest::keyClick(&window, Qt::Key_Tab);
        QTest::keyClick(&window, Qt::Key_Tab);
        QCOMPARE(focusedKey(window), QStringLiteral("login-submit"));
        s.fakeRepo->login.queued.push_back(SmsLoginResult{identityOf(QStringLiteral("7")), false, {}, {}});
        QTest::keyClick(&window, Qt::Key_Return);
        QCOMPARE(await(std::move(gate)), true);

        // Escape closes a new dialog without signing in.
        auto again = host->show();
        screen.settle();
        QTest::keyClick(&screen.window(), Qt::Key_Escape);
        QCOMPARE(await(std::move(again)), false);
    }

    void aConfirmDialogAnswersEnterAndEscape() {
        SettingsScreen settings;
        auto& [s, page, screen] = settings;
        QQuickWindow& window = screen.window();
        // The rows are reached by Tab, with the ring.
        QTest::keyClick(&window, Qt::Key_Tab);
        QCOMPARE(focusedKey(window), QStringLiteral("settings-profile"));
        QVERIFY(showsFocusRing(screen.find(QStringLiteral("settings-profile"))));
        screen.shoot(QStringLiteral("settings-focus-ring"));

        screen.click(QStringLiteral("settings-logout"));
        screen.settle();
        QCOMPARE(page.confirmation(), QStringLiteral("signOut"));
        QTest::keyClick(&window, Qt::Key_Escape);
        screen.settle();
        QCOMPARE(page.confirmation(), QString());
        QVERIFY(s.controller()->state().isSignedIn());

        screen.click(QStringLiteral("settings-logout"));
        screen.settle();
        QCOMPARE(page.confirmation(), QStringLiteral("signOut"));
        // Tab reaches both buttons of the question and no further.
        QCOMPARE(tabOrder(window, 3), (QStringList{"app-confirm-cancel", "app-confirm-ok", "app-confirm-cancel"}));
        s.fakeRepo->logoutReplies.queued.push_back(Result<void>());
        QTest::keyClick(&window, Qt::Key_Backtab);
        QCOMPARE(focusedKey(window), QStringLiteral("app-confirm-ok"));
        QTest::keyClick(&window, Qt::Key_Return);
        QVERIFY(waitFor([&] { return !s.controller()->state().isSignedIn(); }));
        QCOMPARE(page.confirmation(), QString());
    }

    void theNarrowAgreementSheetHasACloseButton_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("closeButton");
        QTest::newRow("narrow") << QSize(400, 760) << true;
        QTest::newRow("wide") << QSize(1280, 720) << true;
    }
    void theNarrowAgreementSheetHasACloseButton() {
        QFETCH(QSize, size);
        QFETCH(bool, closeButton);
        SettingsScreen settings(size);
        auto& [s, page, screen] = settings;
        s.agreements->queueBoth();
        screen.click(QStringLiteral("settings-user-agreement"));
        screen.settle();
        QVERIFY(screen.find(QStringLiteral("agreement-detail-dialog")));
        QCOMPARE(bool(screen.find(QStringLiteral("app-dialog-close"))), closeButton);
        screen.shoot(QStringLiteral("agreement-sheet-%1x%2").arg(size.width()).arg(size.height()));
        screen.click(QStringLiteral("app-dialog-close"));
        screen.settle();
        QVERIFY(!screen.find(QStringLiteral("agreement-detail-dialog")));
    }

    // A download's save dialog is the same dialog as the pickers: its labels in Chinese, the app's dark colours, the
    // suggested name in the chosen folder; its answer is the chosen path.
    void theSaveDialogIsTheAppsOwn() {
        QTemporaryDir folder;
        Screen screen({1280, 720}, "Item { objectName: \"save-context\" }", {});
        QQuickItem* context = screen.find(QStringLiteral("save-context"));
        QVERIFY(context);
        auto choosing = chooseSaveFile(context, QStringLiteral("保存文件"), {QStringLiteral("MP4 视频 (*.mp4)")},
                                       QUrl::fromLocalFile(folder.path()), QStringLiteral("第1集.mp4"));
        screen.settle();
        QObject* dialog = fileDialogOf(context);
        QVERIFY(dialog);
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("保存文件"));
        for (const QString& label : {QStringLiteral("文件名"), QStringLiteral("类型"), QStringLiteral("保存"),
                                     QStringLiteral("取消"), QStringLiteral("MP4 视频 (*.mp4)")}) {
            // The dialog builds its rows and buttons as it opens, which a loaded run may not have finished.
            QVERIFY2(waitFor([&] { return findText(screen.window().contentItem(), label) != nullptr; }),
                     qPrintable(label));
        }
        for (const QString& english : {QStringLiteral("File name"), QStringLiteral("Filter"), QStringLiteral("Save"),
                                       QStringLiteral("Cancel"), QStringLiteral("Open"), QStringLiteral("打开")})
            QVERIFY2(!findText(screen.window().contentItem(), english), qPrintable(english));
        QObject* palette = screen.window().property("palette").value<QObject*>();
        QVERIFY(palette);
        QCOMPARE(palette->property("window").value<QColor>(), QColor::fromRgba(0xFF211F1B));
        screen.shoot(QStringLiteral("save-file-dialog"));
        QMetaObject::invokeMethod(dialog, "accept");
        const std::optional<QString> chosen = await(std::move(choosing));
        QVERIFY(chosen);
        QCOMPARE(QFileInfo(*chosen).fileName(), QStringLiteral("第1集.mp4"));
        QCOMPARE(QFileInfo(*chosen).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    }

    // The file dialog of "更换头像" is made with every module it needs, in the app's colours and words, opens in the
    // pictures folder and then where the last pick was made.
    void theAvatarFileDialogOpensWithoutAWarning() {
        QTemporaryDir pictures;
        QVERIFY(QDir(pictures.path()).mkpath(QStringLiteral("trip")));
        // Phones name their pictures in capitals: the dialog lists them whatever the case of the extension.
        for (const QString& name :
             {QStringLiteral("IMG_1.JPG"), QStringLiteral("b.png"), QStringLiteral("notes.txt")}) {
            QFile file(QDir(pictures.path()).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(name == QLatin1String("b.png") ? QByteArray("png") : QByteArray(2048, 'x'));
        }
        QTemporaryDir config;
        QFile dirs(config.filePath(QStringLiteral("user-dirs.dirs")));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_PICTURES_DIR=\"" + pictures.path().toUtf8() + "\"\n");
        dirs.close();
        const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        Screen screen({1280, 720}, "Item { objectName: \"picker-context\" }", {});
        QuickFileDialogPicker picker;
        QCOMPARE(picker.startFolder(), QUrl::fromLocalFile(pictures.path()));
        QQuickItem* context = screen.find(QStringLiteral("picker-context"));
        QVERIFY(context);
        auto picking = picker.pickImage(context, {QStringLiteral("png"), QStringLiteral("jpg")});
        screen.settle();
        QObject* dialog = fileDialogOf(context);
        QVERIFY(dialog);
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("选择头像"));
        QCOMPARE(dialog->property("acceptLabel").toString(), QStringLiteral("打开"));
        QCOMPARE(dialog->property("rejectLabel").toString(), QStringLiteral("取消"));
        QCOMPARE(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(pictures.path()));
        // The dialog's own labels in Chinese, drawn in the dark palette's light text.
        for (const QString& label : {QStringLiteral("类型"), QStringLiteral("打开"), QStringLiteral("取消")}) {
            QQuickItem* text = findText(screen.window().contentItem(), label);
            QVERIFY2(text, qPrintable(label));
            QCOMPARE(text->property("color").value<QColor>(), QColor::fromRgba(0xFFF4F0E6));
        }
        // The folder is listed on the model's own thread, once per change of its filter: on a loaded machine an
        // earlier listing can still be shown when the rows first come. The last listing holds both pictures only.
        QTRY_VERIFY_WITH_TIMEOUT(findText(screen.window().contentItem(), QStringLiteral("IMG_1.JPG")) &&
                                     !findText(screen.window().contentItem(), QStringLiteral("notes.txt")),
                                 MZ_TRY_TIMEOUT_MS);
        QVERIFY(findText(screen.window().contentItem(), QStringLiteral("b.png")));
        for (const QString& english : {QStringLiteral("Filter"), QStringLiteral("Open"), QStringLiteral("Cancel")})
            QVERIFY2(!findText(screen.window().contentItem(), english), qPrintable(english));
        // The filter reads as a name and its extensions, not as the globs that match them in any case.
        QVERIFY(findText(screen.window().contentItem(), QStringLiteral("图片 (*.png *.jpg)")));
        // Sizes and dates in Chinese.
        QVERIFY(findText(screen.window().contentItem(), QStringLiteral("3 字节")));
        QVERIFY(!findText(screen.window().contentItem(), QStringLiteral("3 bytes")));
        const QDateTime modified = QFileInfo(QDir(pictures.path()).filePath(QStringLiteral("b.png"))).lastModified();
        const QString chineseDate = QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat);
        QVERIFY2(findText(screen.window().contentItem(), chineseDate), qPrintable(chineseDate));
        QVERIFY(!findText(screen.window().contentItem(),
                          QLocale(QLocale::English).toString(modified, QLocale::ShortFormat)));
        QObject* palette = screen.window().property("palette").value<QObject*>();
        QVERIFY(palette);
        QCOMPARE(palette->property("window").value<QColor>(), QColor::fromRgba(0xFF211F1B));
        QCOMPARE(palette->property("base").value<QColor>(), QColor::fromRgba(0xFF171512));
        QCOMPARE(palette->property("text").value<QColor>(), QColor::fromRgba(0xFFF4F0E6));
        screen.shoot(QStringLiteral("avatar-file-dialog"));
        // The folder path bar: light folder names on a dark ground, the arrows between them apart from it.
        QQuickItem* pathBar = findInheriting(screen.window().contentItem(), "QQuickFolderBreadcrumbBar");
        QVERIFY(pathBar);
        QQuickItem* crumb = findText(pathBar, QFileInfo(pictures.path()).fileName());
        QVERIFY(crumb);
        const QColor crumbText = crumb->property("color").value<QColor>();
        QCOMPARE(crumbText, QColor::fromRgba(0xFFF4F0E6));
        const QImage shot = screen.window().grabWindow();
        const QRectF bar = pathBar->mapRectToScene(QRectF(0, 0, pathBar->width(), pathBar->height()));
        // Right of the last folder name: only the bar's own ground is drawn there.
        const QColor ground = shot.pixelColor(QPointF(bar.right() - 6, bar.center().y()).toPoint());
        QVERIFY2(ground.lightnessF() < 0.2, qPrintable(ground.name()));
        QVERIFY2(crumbText.lightnessF() - ground.lightnessF() > 0.6, qPrintable(ground.name()));
        QQuickItem* arrow = findInheriting(pathBar, "QQuickIconImage", QStringLiteral("crumb-separator"));
        QVERIFY(arrow);
        const QColor arrowColour = arrow->property("color").value<QColor>();
        QVERIFY2(arrowColour.lightnessF() - ground.lightnessF() > 0.25, qPrintable(arrowColour.name()));
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(pictures.path() + QStringLiteral("/trip")));
        QMetaObject::invokeMethod(dialog, "reject");
        QVERIFY(!await(std::move(picking)).has_value());
        QCOMPARE(picker.startFolder(), QUrl::fromLocalFile(pictures.path() + QStringLiteral("/trip")));
        if (configHome.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", configHome);
    }

    void theLoginDialogSignsInAndCloses() {
        LoginScreen login({1280, 720}, bothAgreementsReady);
        auto& [s, host, screen] = login;
        auto gate = host->show();
        screen.settle();
        QVERIFY(screen.find(QStringLiteral("login-form")));
        QVERIFY(screen.find(QStringLiteral("agreement-consent-checkbox")));

        // Invalid input: messages under the fields, the first field focused.
        screen.type(QStringLiteral("login-phone"), QStringLiteral("1380000"));
        screen.click(QStringLiteral("agreement-consent-checkbox"));
        QVERIFY(host->form()->state().consentAccepted);
        screen.click(QStringLiteral("login-submit"));
        QVERIFY(screen.find(QStringLiteral("login-phone-error")));
        QVERIFY(screen.find(QStringLiteral("login-phone"))->hasActiveFocus());
        screen.shoot(QStringLiteral("login-dialog-wide-errors"));

        // Typed digits reach the controller; a code, then a sign-in.
        screen.type(QStringLiteral("login-phone"), QStringLiteral("0001"));
        QCOMPARE(host->form()->phone()->text(), QStringLiteral("13800000001"));
        s.fakeRepo->sendCode.queued.push_back(Result<void>());
        screen.click(QStringLiteral("login-send-code"));
        QVERIFY(waitFor([&] { return host->form()->state().countdown == 60; }));
        QVERIFY(!screen.find(QStringLiteral("login-send-code"))->isEnabled());
        screen.type(QStringLiteral("login-code"), QStringLiteral("123456"));
        screen.shoot(QStringLiteral("login-dialog-wide"));
        s.fakeRepo->login.queued.push_back(SmsLoginResult{identityOf(QStringLiteral("7")), false, {}, {}});
        screen.click(QStringLiteral("login-submit"));
        QCOMPARE(await(std::move(gate)), true);
        screen.settle();
        QVERIFY(!screen.find(QStringLiteral("login-form")));
        QCOMPARE(s.toastTexts().last(), QStringLiteral("success:登录成功"));
    }

    void theBarrierAndTheCloseButtonAnswerFalse() {
        LoginScreen login({1280, 720}, bothAgreementsReady);
        auto& [s, host, screen] = login;
        auto viaBarrier = host->show();
        screen.settle();
        screen.clickAt({20, 20});
        QCOMPARE(await(std::move(viaBarrier)), false);
        screen.settle();

        auto viaButton = host->show();
        screen.settle();
        screen.click(QStringLiteral("login-close"));
        QCOMPARE(await(std::move(viaButton)), false);
    }

    void theNarrowLoginDialogFitsTheWindow() {
        LoginScreen login({599, 720});
        auto& [s, host, screen] = login;
        auto gate = host->show();
        screen.settle();
        QQuickItem* form = screen.find(QStringLiteral("login-form"));
        QVERIFY(form);
        QCOMPARE(form->width(), 440.0);
        // The agreements are still loading.
        QVERIFY(screen.find(QStringLiteral("agreement-consent-loading")));
        screen.shoot(QStringLiteral("login-dialog-599-loading"));
        s.agreements->user.answer(agreementDocumentOf(AgreementCode::userAgreement));
        s.agreements->privacy.answer(agreementDocumentOf(AgreementCode::privacyPolicy));
        QVERIFY(waitFor([&] { return screen.find(QStringLiteral("agreement-consent-checkbox")) != nullptr; }));
        screen.shoot(QStringLiteral("login-dialog-599"));
        screen.window().resize(400, 720);
        screen.settle();
        QCOMPARE(screen.find(QStringLiteral("login-form"))->width(), 368.0);
        screen.shoot(QStringLiteral("login-dialog-400"));
        host->dismiss();
        QCOMPARE(await(std::move(gate)), false);
    }

    void theAgreementDialogShowsTheDocument() {
        AgreementDocument document = agreementDocumentOf(AgreementCode::userAgreement);
        document.content = QStringLiteral(
            "<h2>一、服务说明</h2><p>欢迎使用墨舟。请仔细阅读本协议。</p><ul><li>不得转让账号；</li></ul>"
            "<p>详见<a href=\"https://example.com/points\">积分规则</a>。</p><img src=\"https://example.com/x.png\">");
        LoginScreen login({1280, 720}, [&](AccountScreens& s) {
            s.agreements->user.queued.push_back(document);
            s.agreements->privacy.queued.push_back(agreementDocumentOf(AgreementCode::privacyPolicy));
        });
        auto& [s, host, screen] = login;
        auto gate = host->show();
        screen.settle();
        screen.click(QStringLiteral("agreement-link-user_agreement"));
        screen.settle();
        QVERIFY(screen.find(QStringLiteral("agreement-detail-dialog")));
        QQuickItem* body = screen.find(QStringLiteral("rich-content-body"));
        QVERIFY(body);
        const QString shown = body->property("text").toString();
        QVERIFY(shown.contains(QStringLiteral("积分规则")));
        QVERIFY(!shown.contains(QStringLiteral("<img")));
        screen.shoot(QStringLiteral("agreement-dialog"));
        host->dismiss();
        await(std::move(gate));
    }

    void theSettingsPageShowsItsSections() {
        SettingsScreen settings;
        auto& [s, page, screen] = settings;
        QVERIFY(screen.find(QStringLiteral("settings-profile")));
        QVERIFY(screen.find(QStringLiteral("settings-cancel-account")));
        QCOMPARE(screen.find(QStringLiteral("settings-version-subtitle"))->property("text").toString(),
                 QStringLiteral("1.4.2"));
        screen.shoot(QStringLiteral("settings-page"));

        // Sign-out asks first.
        screen.click(QStringLiteral("settings-logout"));
        screen.settle();
        QCOMPARE(page.confirmation(), QStringLiteral("signOut"));
        screen.shoot(QStringLiteral("settings-sign-out-confirm"));
        screen.click(QStringLiteral("app-confirm-cancel"));
        screen.settle();
        QCOMPARE(page.confirmation(), QString());
        QVERIFY(s.navigator->history.isEmpty());
    }

    void theCancellationDialogWalksThroughItsSteps() {
        SettingsScreen settings;
        auto& [s, page, screen] = settings;
        screen.click(QStringLiteral("settings-cancel-account"));
        screen.settle();
        AccountCancellationController* dialog = page.cancellationDialog();
        QVERIFY(dialog);
        QVERIFY(!screen.find(QStringLiteral("account-cancel-continue"))->isEnabled());
        screen.click(QStringLiteral("account-cancel-acknowledge"));
        QVERIFY(dialog->state().acknowledged);
        QVERIFY(screen.find(QStringLiteral("account-cancel-continue"))->isEnabled());
        screen.shoot(QStringLiteral("account-cancellation"));

        s.fakeRepo->cancellationPhone.queued.push_back(QStringLiteral("13800000001"));
        screen.click(QStringLiteral("account-cancel-continue"));
        QVERIFY(waitFor([&] { return dialog->state().atCodeStep; }));
        screen.settle();
        QVERIFY(screen.find(QStringLiteral("account-cancel-phone")));
        screen.type(QStringLiteral("account-cancel-code"), QStringLiteral("12a3 4567"));
        QCOMPARE(dialog->code()->text(), QStringLiteral("123456"));
        s.fakeRepo->sendCancelCode.queued.push_back(Result<void>());
        screen.click(QStringLiteral("account-cancel-send"));
        QVERIFY(waitFor([&] { return dialog->state().countdown == 60; }));
        s.clock.advance(3s);
        screen.shoot(QStringLiteral("account-cancellation-code"));

        // While submitting neither Escape nor the buttons close it.
        screen.click(QStringLiteral("account-cancel-confirm"));
        QVERIFY(dialog->state().submitting);
        QTest::keyClick(&screen.window(), Qt::Key_Escape);
        screen.click(QStringLiteral("account-cancel-dismiss"));
        QVERIFY(!dialog->isClosed());
        s.fakeRepo->cancel.answer(Result<void>());
        QVERIFY(waitFor([&] { return page.cancellationDialog() == nullptr; }));
        QCOMPARE(s.navigator->history, QStringList{QStringLiteral("go /")});
        QVERIFY(!s.controller()->state().isSignedIn());
    }

private:
    std::unique_ptr<WarningCatcher> m_warnings;
};

MZ_TEST(AccountScreensViewTest)
#include "AccountScreensViewTest.moc"
