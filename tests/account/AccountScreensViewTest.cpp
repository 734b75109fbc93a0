#include "support/TestSupport.h"

#include "SignInTestSupport.h"

#include "features/account/settings/AccountCancellationController.h"
#include "features/account/settings/SettingsPageController.h"
#include "features/account/signin/LoginDialogHost.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Mozhou_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_AccountPlugin)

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
    void settle() {
        // Dialog transitions are at most 200 ms long.
        QTest::qWait(260);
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

} // namespace

class AccountScreensViewTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        AppToastQueue::instance().clear();
        AppToastQueue::instance().setAnimationsEnabled(false);
    }

    void theLoginDialogSignsInAndCloses() {
        AccountScreens s;
        s.agreements->queueBoth();
        auto host = s.scope->read(loginDialogHostProvider);
        Screen screen({1280, 720}, kLoginLayer, {{QStringLiteral("host"), QVariant::fromValue(host.get())}});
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
        AccountScreens s;
        s.agreements->queueBoth();
        auto host = s.scope->read(loginDialogHostProvider);
        Screen screen({1280, 720}, kLoginLayer, {{QStringLiteral("host"), QVariant::fromValue(host.get())}});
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
        AccountScreens s;
        auto host = s.scope->read(loginDialogHostProvider);
        Screen screen({599, 720}, kLoginLayer, {{QStringLiteral("host"), QVariant::fromValue(host.get())}});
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
        AccountScreens s;
        AgreementDocument document = agreementDocumentOf(AgreementCode::userAgreement);
        document.content = QStringLiteral(
            "<h2>一、服务说明</h2><p>欢迎使用墨舟。请仔细阅读本协议。</p><ul><li>不得转让账号；</li></ul>"
            "<p>详见<a href=\"https://example.com/points\">积分规则</a>。</p><img src=\"https://example.com/x.png\">");
        s.agreements->user.queued.push_back(document);
        s.agreements->privacy.queued.push_back(agreementDocumentOf(AgreementCode::privacyPolicy));
        auto host = s.scope->read(loginDialogHostProvider);
        Screen screen({1280, 720}, kLoginLayer, {{QStringLiteral("host"), QVariant::fromValue(host.get())}});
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
        AccountScreens s;
        s.signIn();
        SettingsPageController page(*s.scope);
        Screen screen({1280, 720}, R"(
SettingsPage {
    AppToastHost {}
})",
                      {{QStringLiteral("controller"), QVariant::fromValue(&page)}});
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
        AccountScreens s;
        s.signIn();
        SettingsPageController page(*s.scope);
        Screen screen({1280, 720}, R"(
SettingsPage {
    AppToastHost {}
})",
                      {{QStringLiteral("controller"), QVariant::fromValue(&page)}});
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
};

MZ_TEST(AccountScreensViewTest)
#include "AccountScreensViewTest.moc"
