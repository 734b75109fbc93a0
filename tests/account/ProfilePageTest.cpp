/*
 * Drives the profile page's controller and, in the window tests, the QML page on top of it, with
 * fakes for the service, the file picker, the lists and the real-name repository. A Page builds
 * the stack for account 42 and records what leaves it: toasts, opened projects and calls. A
 * PageWindow shows that Page's controller and is declared after it, so that it is destroyed first.
 * Tests set the fake answers before the step that starts a load, then wait for the state to
 * follow. Around each test, init and cleanup collect QML warnings, and a single one fails it.
 */
#include "support/TestSupport.h"

#include <limits>

#include "ProfileTestSupport.h"
#include "ViewTestSupport.h"

#include "core/network/NetworkProviders.h"
#include "core/result/Exceptions.h"
#include "features/account/api/AccountProjectOpener.h"
#include "features/account/api/AvatarPicker.h"
#include "features/account/profile/ProfilePageController.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

using namespace mz;
using namespace mz::test;

namespace {

// A project of the list at a step (none: no step known).
MyDramaProject drama(qint64 id, const QString& name, std::optional<int> step) {
    MyDramaProject project;
    project.projectId = id;
    project.name = name;
    // The tests count steps from 1 and the enum value is one less, so step 2 is stored as value 1.
    // Without a step the progress keeps its default.
    if (step)
        project.progress.workflowStep = static_cast<DramaWorkflowStep>(*step - 1);
    return project;
}

// An idle, empty first page whatever is asked of it; only the number of refreshes changes, which
// is what the orders tab is judged by.
class CountingOrders final : public OrdersNotifier {
public:
    int refreshes = 0;
    LoadState<Orders> state() const override { return LoadState<Orders>::data({}); }
    int pageNumber() const override { return 1; }
    int totalCount() const override { return 0; }
    bool isLoadingMore() const override { return false; }
    bool isBusy() const override { return false; }
    QCoro::Task<> refresh() override {
        ++refreshes;
        co_return;
    }
    QCoro::Task<> loadMore() override { co_return; }
    QCoro::Task<Result<OrderDetail>> loadOrderDetail(qint64) override {
        co_return Result<OrderDetail>(NotFoundFailure(QStringLiteral("none")));
    }
    QCoro::Task<std::optional<bool>> submitInvoice(InvoiceRequest) override { co_return false; }
};

// Plays each way a pick can end: a file, no file, a general exception, or a picker that cannot be
// made. If both flags are set, unavailable wins.
class FakePicker final : public AvatarFilePicker {
public:
    std::optional<PickedFile> answer;
    bool throws = false;
    bool unavailable = false;
    int calls = 0;
    QStringList extensions;
    // Being a coroutine, it stores what it throws in the task, so the controller meets the
    // exception where it awaits the pick and not at the call itself.
    QCoro::Task<std::optional<PickedFile>> pickImage(QObject*, QStringList wanted) override {
        ++calls;
        extensions = wanted;
        if (unavailable)
            throw AvatarPickerUnavailable(QStringLiteral("The file dialog cannot be made: no module"));
        if (throws)
            throw Exception(QStringLiteral("picker failed"));
        // Returned as const, so the answer is copied out and stays set for another call.
        co_return std::as_const(answer);
    }
};

// Page uses this by default both as the cached copy and as the service's answer, so a reload
// changes nothing unless a test changes one of them. The creation time has no offset and is read
// as local time, which keeps the expected texts the same in any time zone.
UserProfile sampleProfile() {
    UserProfile profile = profileOf(QStringLiteral("42"), QStringLiteral("墨舟创作者"));
    profile.phone = QStringLiteral("138****0001");
    profile.userNo = QStringLiteral("MZ000042");
    profile.createdAt = QStringLiteral("2025-03-07T10:00:00");
    profile.realNameStatus = statusOf(0);
    return profile;
}

// The fakes are declared before the scope and the controller that use them, so they are built
// earlier and destroyed later.
struct Page {
    ProfileStorage storage;
    SessionDriver session;
    ToastLog toasts;
    std::shared_ptr<ScriptedDramas> dramas = std::make_shared<ScriptedDramas>();
    std::shared_ptr<CountingOrders> orders = std::make_shared<CountingOrders>();
    std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
    std::shared_ptr<FakeRealNameAuthRepo> realName = std::make_shared<FakeRealNameAuthRepo>();
    std::vector<std::pair<qint64, int>> opened;
    std::unique_ptr<Scope> scope;
    std::unique_ptr<ProfilePageController> controller;

    // Passing std::nullopt leaves the cache empty and sends the first load to the service. prepare
    // runs after the default answer is set and before the scope exists, so it can change what even
    // that first load receives.
    explicit Page(std::optional<UserProfile> cached = sampleProfile(),
                  std::function<void(FakeProfileRemoteDataSource&)> prepare = {}) {
        session.signIn(QStringLiteral("42"), 1);
        storage.remote->get.value = sampleProfile();
        if (prepare)
            prepare(*storage.remote);
        if (cached)
            storage.cache->write(QStringLiteral("42"), *cached);
        auto overrides = session.overrides();
        overrides.push_back(profileRepoProvider.overrideWithValue(storage.repo));
        overrides.push_back(myDramasControllerProvider.overrideWithValue(dramas));
        overrides.push_back(ordersNotifierProvider.overrideWithValue(orders));
        overrides.push_back(avatarFilePickerProvider.overrideWithValue(picker));
        overrides.push_back(realNameAuthRepoProvider.overrideWithValue(realName));
        overrides.push_back(toasts.override());
        // A load error waits for the service's return through the API client; this one never sends.
        overrides.push_back(apiClientProvider.overrideWithValue(
            std::make_shared<ApiClient>(HttpClient::create(apiHttpClientOptions({}, TimerSource::system())))));
        // The lambda keeps this, so a Page has to stay where it was built; its unique_ptr members
        // and its own destructor already rule out copying and moving. The step is recorded at the
        // call, before the returned task is awaited.
        overrides.push_back(accountProjectOpenerProvider.overrideWithValue(
            [this](QObject*, QString, qint64 projectId, int step, bool) -> QCoro::Task<> {
                opened.emplace_back(projectId, step);
                return noop();
            }));
        scope = std::make_unique<Scope>(overrides);
        controller = std::make_unique<ProfilePageController>(*scope);
        // No view stands behind the controller. The fake picker and the opener above ignore the
        // object they are handed, so null is enough.
        controller->attachView(nullptr);
    }
    ~Page() {
        // Held calls are ended while the controller and the scope still exist, so that coroutines
        // waiting on them can run out with their owners alive. The controller then goes before the
        // scope it was built on.
        realName->endHeldCalls();
        storage.remote->endHeldCalls();
        controller.reset();
        scope.reset();
    }
    // A finished task for the opener to return. The lambda is an ordinary function that calls
    // this; as a coroutine it would read its captures from the closure, not from its own frame.
    static QCoro::Task<> noop() { co_return; }
    std::shared_ptr<ProfileNotifier> notifier() { return scope->read(userProfileNotifierProvider); }
};

// A window showing the page, for looking at it.
struct PageWindow {
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* root = nullptr;

    // A page that cannot be loaded leaves root null and prints the reason. Each test therefore
    // checks root right after building the window, before it looks for any item.
    PageWindow(ProfilePageController* controller, QSize size) {
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(size);
        window.setColor(QColor::fromRgba(0xFF171512));
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the page window was never exposed");
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Mozhou/Account/ProfilePage.qml")));
        // Qt 6.4 crashes creating a component that is not ready.
        if (!component.isReady()) {
            qWarning().noquote() << component.status() << component.errorString();
            return;
        }
        // The controller goes in as an initial property, so it is set before the page's bindings
        // are first evaluated. Set afterwards, they would first run without a controller, and the
        // warnings from that would fail the test in cleanup.
        QObject* object =
            component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(controller)}});
        if (!object)
            qWarning().noquote() << component.errorString();
        root = qobject_cast<QQuickItem*>(object);
        if (root) {
            root->setParentItem(window.contentItem());
            root->setSize(size);
        }
    }
    // setParentItem gave the page a visual parent, which does not own it, so it is deleted here.
    // The destructor body runs before the members go, so the page is gone before its window and
    // its engine. Deleting a null root does nothing.
    ~PageWindow() { delete root; }

    QQuickItem* find(const QString& name) const { return findIn(root, name); }
    // Searches depth first, the item itself before its children, and returns the first match. It
    // follows visual children, and finds hidden items too, so a test that needs an item to be seen
    // also asks isVisible(). A null start gives null.
    static QQuickItem* findIn(QQuickItem* item, const QString& name) {
        if (!item)
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems())
            if (auto* found = findIn(child, name))
                return found;
        return nullptr;
    }
    // Scene coordinates let a test compare items that have different parents, such as the save
    // button and the panel around it. A name that is not found gives a null rectangle.
    QRectF rectOf(const QString& name) const {
        QQuickItem* item = find(name);
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    }
    // Waits until every popup of the page is shut or fully open.
    void settle() {
        processEvents();
        QVERIFY(waitFor([this] { return popupsSettled({root, window.contentItem()}); }));
    }
    QImage grab(const QString& fileName) {
        // Gives running transitions time to end before the picture is taken. The picture is saved
        // for looking at; no test compares it.
        QTest::qWait(250);
        const QImage image = window.grabWindow();
        image.save(outputDir() + QLatin1Char('/') + fileName);
        return image;
    }
};

} // namespace

class ProfilePageTest : public QObject {
    Q_OBJECT

private slots:
    void init() { m_warnings = std::make_unique<WarningCatcher>(); }
    // The page, its tabs and the real-name dialog run without a single QML warning.
    void cleanup() {
        // The warnings are taken and the catcher dropped before the check, because a failing
        // QVERIFY2 returns at once and would skip whatever follows it.
        const QStringList warnings = m_warnings->take();
        m_warnings.reset();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    // The field follows the loaded name only when it changes: what the user typed survives reloads.
    void theNameFieldKeepsWhatTheUserTyped() {
        Page p;
        QCOMPARE(p.controller->nameController()->text(), QStringLiteral("墨舟创作者"));
        p.controller->nameController()->setText(QStringLiteral("正在输入"));
        // Only the avatar differs, so the reload brings a new profile with the same name. The
        // avatar check shows that the new profile did arrive; without it, an untouched field would
        // prove nothing.
        UserProfile same = sampleProfile();
        same.avatar = QStringLiteral("https://cdn.example/a.png");
        p.storage.remote->get.value = same;
        await(p.notifier()->reload());
        QCOMPARE(p.controller->avatarUrl(), QStringLiteral("https://cdn.example/a.png"));
        QCOMPARE(p.controller->nameController()->text(), QStringLiteral("正在输入"));
        p.controller->selectTab(QStringLiteral("works"));
        p.controller->selectTab(QStringLiteral("info"));
        QCOMPARE(p.controller->nameController()->text(), QStringLiteral("正在输入"));

        // Now the name itself differs from the one loaded before, and it replaces what was typed.
        same.nickname = QStringLiteral("服务端改名");
        p.storage.remote->get.value = same;
        await(p.notifier()->reload());
        QCOMPARE(p.controller->nameController()->text(), QStringLiteral("服务端改名"));
    }

    void registrationDateAndJoinLine_data() {
        QTest::addColumn<QString>("createdAt");
        // Tells an empty text from no value at all, which a QString column cannot express; the
        // test turns false into std::nullopt.
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("joinLine");
        QTest::addColumn<QString>("registered");
        // One date and one date-time form across the app, in local time.
        QTest::newRow("date-time") << "2025-03-07T10:00:00" << true << QStringLiteral("2025-03-07 加入墨舟")
                                   << QStringLiteral("2025-03-07 10:00");
        QTest::newRow("service form") << "2025-03-07 10:00:09" << true << QStringLiteral("2025-03-07 加入墨舟")
                                      << QStringLiteral("2025-03-07 10:00");
        // Computed instead of written out because it depends on the machine's time zone. 23:30 at
        // -08:00 is 07:30 UTC on the next day, so even the date and the year can differ from those
        // in the text.
        const QDateTime offset =
            QDateTime::fromString(QStringLiteral("2025-12-31T23:30:00-08:00"), Qt::ISODate).toLocalTime();
        QTest::newRow("offset converted to local time")
            << "2025-12-31T23:30:00-08:00" << true
            << offset.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 加入墨舟")
            << offset.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        QTest::newRow("date only") << "2024-01-05" << true << QStringLiteral("2024-01-05 加入墨舟")
                                   << QStringLiteral("2024-01-05");
        // Text that is no date is shown as it came, and without the joining words. Empty and
        // missing behave alike: no join line, and "--" for the registration.
        QTest::newRow("not a date") << "昨天" << true << QStringLiteral("昨天") << QStringLiteral("昨天");
        QTest::newRow("empty") << "" << true << QString() << QStringLiteral("--");
        QTest::newRow("missing") << "" << false << QString() << QStringLiteral("--");
    }
    void registrationDateAndJoinLine() {
        QFETCH(QString, createdAt);
        QFETCH(bool, present);
        QFETCH(QString, joinLine);
        QFETCH(QString, registered);
        UserProfile profile = sampleProfile();
        profile.createdAt = present ? std::optional<QString>(createdAt) : std::nullopt;
        Page p(profile);
        QCOMPARE(p.controller->joinLine(), joinLine);
        QCOMPARE(p.controller->registeredText(), registered);
    }

    void cardAndBadge() {
        // Takes away what the card would prefer to show. Without a user number it falls back to
        // the id, which gives UID:42; with a status name of blanks only, the badge uses its own
        // wording for a rejection.
        UserProfile profile = sampleProfile();
        profile.userNo.reset();
        profile.realNameStatus = statusOf(2, QStringLiteral("   "));
        // Straight from the service (a cached copy would read back with the default name "驳回").
        Page p(std::nullopt, [&](FakeProfileRemoteDataSource& remote) { remote.get.value = profile; });
        QVERIFY(waitFor([&] { return p.controller->body() == QLatin1String("content"); }));
        QCOMPARE(p.controller->uidText(), QStringLiteral("UID:42"));
        // The centre's status is still loading without a value: the profile's copy decides.
        QCOMPARE(p.controller->badgeLabel(), QStringLiteral("认证驳回"));
        QCOMPARE(p.controller->badgeTone(), QStringLiteral("danger"));
        QCOMPARE(p.controller->badgeAccessibleLabel(), QStringLiteral("认证驳回，查看实名认证状态"));
        // The caller owns the dialog controller it gets. Its mode depends on the status when it is
        // created: a rejected user gets the form, a verified one the read-only view further down.
        std::unique_ptr<RealNameAuthDialogController> dialog(p.controller->createRealNameDialog());
        QCOMPARE(dialog->mode(), RealNameAuthDialogMode::submit);

        // Queued before firstFrameShown(), which starts the status load. Once the answer is in, it
        // takes over from the profile's copy: that copy still says rejected, but the badge turns
        // to verified.
        p.realName->status.queued.push_back(statusOf(1));
        p.controller->firstFrameShown();
        QVERIFY(waitFor([&] { return p.controller->badgeLabel() == QStringLiteral("已认证"); }));
        QCOMPARE(p.controller->badgeTone(), QStringLiteral("success"));
        dialog.reset(p.controller->createRealNameDialog());
        QCOMPARE(dialog->mode(), RealNameAuthDialogMode::readonly);
    }

    void theFirstFrameReloadsOnce() {
        Page p;
        p.storage.remote->get.value = sampleProfile();
        p.realName->status.queued.push_back(statusOf(0));
        // The second call must start nothing. The cached copy needed no service call, so the
        // single get counted below is the first frame's reload, and the status is asked for once
        // as well.
        p.controller->firstFrameShown();
        p.controller->firstFrameShown();
        QVERIFY(waitFor([&] { return p.controller->body() == QLatin1String("content"); }));
        QCOMPARE(p.storage.remote->get.calls, 1);
        QCOMPARE(p.realName->status.calls, 1);
    }

    void savingTheName_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("toast");
        // The outcome column picks the set-up in the test: "ok" and "network" prepare the
        // service's answer, "busy" occupies the notifier first, and "none" prepares nothing
        // because a blank name is stopped before the service.
        QTest::newRow("blank") << "   "
                               << "none" << int(AppFeedbackTone::warning) << QStringLiteral("用户名不能为空");
        QTest::newRow("saved") << " 新名字 "
                               << "ok" << int(AppFeedbackTone::success) << QStringLiteral("保存成功");
        QTest::newRow("failed") << "新名字"
                                << "network" << int(AppFeedbackTone::error)
                                << QStringLiteral("网络连接失败，请检查网络后重试");
        QTest::newRow("refused while another change runs")
            << "新名字"
            << "busy" << int(AppFeedbackTone::error) << QStringLiteral("保存失败，请稍后重试");
    }
    void savingTheName() {
        QFETCH(QString, typed);
        QFETCH(QString, outcome);
        QFETCH(int, tone);
        QFETCH(QString, toast);
        Page p;
        if (outcome == QLatin1String("ok"))
            p.storage.remote->update.value = profileOf(QStringLiteral("42"), QStringLiteral("新名字"));
        if (outcome == QLatin1String("network"))
            p.storage.remote->update.failure = NetworkFailure(QStringLiteral("offline"));
        std::shared_ptr<Running<bool>> running;
        // A held upload keeps the notifier busy, and it takes one change at a time. The save is
        // refused without a service call, and the toast is the general text, where the network row
        // shows the failure's own message.
        if (outcome == QLatin1String("busy")) {
            p.storage.remote->upload.hold = true;
            running = startRunning(
                p.notifier()->uploadAvatar(AvatarFile{std::nullopt, QByteArray("x"), QStringLiteral("a.png")}));
            QVERIFY(p.controller->isSaving());
        }
        p.controller->nameController()->setText(typed);
        await(p.controller->saveNow());
        QCOMPARE(p.toasts.last(), std::optional<AppToastMessage>(AppToastMessage{AppFeedbackTone(tone), toast}));
        // The name was typed with a space at each end and has to reach the service without them.
        if (outcome == QLatin1String("ok"))
            QCOMPARE(p.storage.remote->lastName, std::optional<QString>(QStringLiteral("新名字")));
        if (outcome == QLatin1String("none") || outcome == QLatin1String("busy"))
            QCOMPARE(p.storage.remote->update.calls, 0);
        // The upload is let go only after the toast has been checked, so its own end cannot
        // disturb that check. It ends in a failure because no upload value was prepared, and the
        // test waits so that nothing is left running.
        if (running) {
            p.storage.remote->upload.failure = NetworkFailure(QStringLiteral("x"));
            p.storage.remote->upload.releaseOne();
            QVERIFY(waitFor([&] { return running->done; }));
        }
    }

    void changingTheAvatar_data() {
        QTest::addColumn<QString>("pick");
        QTest::addColumn<bool>("uploads");
        QTest::addColumn<QString>("toast");
        // An empty toast column means that nothing may be shown: a cancelled pick, or one with
        // neither bytes nor path, ends silently.
        QTest::newRow("cancelled") << "cancel" << false << QString();
        QTest::newRow("neither bytes nor path") << "empty" << false << QString();
        QTest::newRow("a file on disk") << "path" << true << QStringLiteral("头像更新成功");
        QTest::newRow("bytes with a data URL") << "data" << true << QStringLiteral("头像更新成功");
        QTest::newRow("upload failed") << "fail" << true << QStringLiteral("头像上传失败，请重试");
        QTest::newRow("picker threw") << "throw" << false << QStringLiteral("头像上传失败，请稍后重试");
        QTest::newRow("picker cannot be made")
            << "unavailable" << false << QStringLiteral("无法打开图片选择窗口，请稍后重试");
        // Refused before the upload: a text file named .png, bytes that are no picture.
        QTest::newRow("a file that is no image")
            << "text" << false << QStringLiteral("所选文件不是有效的图片，请重新选择");
        QTest::newRow("bytes that are no image")
            << "junk" << false << QStringLiteral("所选文件不是有效的图片，请重新选择");
    }
    void changingTheAvatar() {
        QFETCH(QString, pick);
        QFETCH(bool, uploads);
        QFETCH(QString, toast);
        QTemporaryDir dir;
        // The suffix is in capitals here and the file is still accepted. The text file below has a
        // proper .png name and is refused, so the content decides and not the name.
        const QString png = dir.filePath(QStringLiteral("me.PNG"));
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::darkYellow);
        QVERIFY(picture.save(png, "PNG"));
        QByteArray pngBytes;
        QBuffer buffer(&pngBytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        const QString text = dir.filePath(QStringLiteral("notes.png"));
        QFile notes(text);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not a picture\n");
        notes.close();
        Page p;
        // Each row fills the pick differently. "data" has both a path and bytes, "junk" has bytes
        // that do not decode, and "empty" has neither. "cancel", "throw" and "unavailable" leave
        // the answer unset, and the two flags below tell them apart.
        if (pick == QLatin1String("path") || pick == QLatin1String("fail"))
            p.picker->answer = PickedFile{png, std::nullopt, QStringLiteral("me.PNG")};
        else if (pick == QLatin1String("text"))
            p.picker->answer = PickedFile{text, std::nullopt, QStringLiteral("notes.png")};
        else if (pick == QLatin1String("data"))
            p.picker->answer =
                PickedFile{QStringLiteral("data:image/png;base64,AA"), pngBytes, QStringLiteral("me.png")};
        else if (pick == QLatin1String("junk"))
            p.picker->answer = PickedFile{std::nullopt, QByteArray("png"), QStringLiteral("me.png")};
        else if (pick == QLatin1String("empty"))
            p.picker->answer = PickedFile{std::nullopt, std::nullopt, QStringLiteral("me.png")};
        p.picker->throws = pick == QLatin1String("throw");
        p.picker->unavailable = pick == QLatin1String("unavailable");
        if (pick == QLatin1String("fail"))
            p.storage.remote->upload.failure = ValidationFailure(QStringLiteral("bad"));
        else
            p.storage.remote->upload.value = sampleProfile();

        await(p.controller->changeAvatarNow());
        QCOMPARE(p.picker->calls, 1);
        QCOMPARE(p.picker->extensions, (QStringList{"jpg", "jpeg", "png", "webp"}));
        // Counted apart from the toast: a failed upload did reach the service, while a file
        // refused as no picture must not.
        QCOMPARE(p.storage.remote->upload.calls, uploads ? 1 : 0);
        if (toast.isEmpty()) {
            QVERIFY(p.toasts.shown.empty());
        } else {
            QCOMPARE(p.toasts.last()->message, toast);
        }
        // The path of this pick is a data URL, which names no file on disk. With bytes at hand the
        // upload takes those unchanged and carries no path.
        if (pick == QLatin1String("data")) {
            QCOMPARE(p.storage.remote->lastFile->path, std::optional<QString>());
            QCOMPARE(p.storage.remote->lastFile->bytes, std::optional<QByteArray>(pngBytes));
        }
        if (pick == QLatin1String("path"))
            QCOMPARE(p.storage.remote->lastFile->path, std::optional<QString>(png));
    }

    void tabsLoadTheirListsAndPageOnScroll() {
        Page p;
        // Selecting the works twice in a row makes one reload. It is put off to the event loop,
        // hence 0 right after the calls and 1 once the loop has run; the extra processEvents()
        // gives a second reload the chance to show itself.
        p.controller->selectTab(QStringLiteral("works"));
        p.controller->selectTab(QStringLiteral("works"));
        QCOMPARE(p.dramas->reloads, 0);
        QVERIFY(waitFor([&] { return p.dramas->reloads == 1; }));
        processEvents();
        QCOMPARE(p.dramas->reloads, 1);
        // Orders are not merged this way: each selection refreshes, so two selections count 2.
        p.controller->selectTab(QStringLiteral("orders"));
        p.controller->selectTab(QStringLiteral("orders"));
        processEvents();
        QCOMPARE(p.orders->refreshes, 2);

        p.controller->selectTab(QStringLiteral("works"));
        MyDramaProjects works{drama(1, QStringLiteral("第一部"), 2), drama(2, QStringLiteral("第二部"), std::nullopt)};
        // The second argument says whether another page is left; with false neither a scroll nor a
        // shown frame would have anything to ask for.
        p.dramas->set(LoadState<MyDramaProjects>::data(works), true);
        QCOMPARE(p.controller->worksView(), QStringLiteral("data"));
        QCOMPARE(p.controller->worksModel()->rowCount(), 2);
        // The limit is exclusive: 360 asks for nothing, 359 asks for the next page.
        p.controller->scrolled(360);
        QCOMPARE(p.dramas->loadMores, 0);
        p.controller->scrolled(359);
        QCOMPARE(p.dramas->loadMores, 1);
        // While a page is on its way, neither a scroll well inside the limit nor a shown frame may
        // ask for another, so the count stays at 1.
        p.dramas->loadingMore = true;
        p.dramas->set(p.dramas->current, true);
        p.controller->scrolled(10);
        p.controller->worksFrameShown(false);
        QCOMPARE(p.dramas->loadMores, 1);
        p.dramas->loadingMore = false;
        p.dramas->set(p.dramas->current, true);
        // With nothing loading and a page left, the argument decides: true asks for nothing, false
        // asks for the next page and takes the count from 1 to 2.
        p.controller->worksFrameShown(true);
        QCOMPARE(p.dramas->loadMores, 1);
        p.controller->worksFrameShown(false);
        QCOMPARE(p.dramas->loadMores, 2);

        // The argument is a position in the list, counted from 0, and not a project id: 1 is the
        // second work, whose id is 2. That work has no known step, so it opens at step 1.
        p.controller->openWork(1);
        processEvents();
        QCOMPARE(p.opened, (std::vector<std::pair<qint64, int>>{{2, 1}}));
    }

    // The service's profile and the cached one show the same masked number.
    void thePhoneShowsMaskedFreshOrCached_data() {
        QTest::addColumn<bool>("cached");
        QTest::newRow("fresh from the service") << false;
        QTest::newRow("from the cache") << true;
    }
    void thePhoneShowsMaskedFreshOrCached() {
        QFETCH(bool, cached);
        UserProfile full = sampleProfile();
        // A full number of eleven digits. The first three and the last four stay and the middle is
        // starred, so 13800000001 becomes 138****0001 whether it was stored first or came straight
        // from the service.
        full.phone = QStringLiteral("13800000001");
        Page p(cached ? std::optional<UserProfile>(full) : std::nullopt,
               [&](FakeProfileRemoteDataSource& remote) { remote.get.value = full; });
        QVERIFY(waitFor([&] { return p.controller->body() == QLatin1String("content"); }));
        QCOMPARE(p.controller->phoneText(), QStringLiteral("138****0001"));
    }

    void theBodyFollowsTheProfileState() {
        // With no cached copy the failed load leaves nothing to show, so the body is the error and
        // not the content.
        Page p(std::nullopt, [](FakeProfileRemoteDataSource& remote) {
            remote.get.failure = NetworkFailure(QStringLiteral("offline"));
        });
        QVERIFY(waitFor([&] { return p.controller->body() == QLatin1String("error"); }));
        QCOMPARE(p.controller->errorMessage(), QStringLiteral("网络连接失败，请检查网络后重试"));
        // The failure is taken away before retry(), so that the second load finds a profile.
        p.storage.remote->get.failure.reset();
        p.storage.remote->get.value = sampleProfile();
        p.controller->retry();
        QVERIFY(waitFor([&] { return p.controller->body() == QLatin1String("content"); }));
    }

    // The fill check seen through the page: a window taller than the works loads the next page, a short one
    // (whose page scrolls) waits for the scroll.
    void aTallWindowLoadsWorksUntilItIsFull_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("loadsMore");
        // The widths lie on either side of 600, where the page changes to its narrow layout; 599
        // is the widest narrow page. The heights decide whether three works fill the window.
        QTest::newRow("wide, tall") << QSize(1280, 1400) << true;
        QTest::newRow("narrow, tall") << QSize(599, 1400) << true;
        QTest::newRow("wide, short") << QSize(1280, 600) << false;
    }
    void aTallWindowLoadsWorksUntilItIsFull() {
        QFETCH(QSize, size);
        QFETCH(bool, loadsMore);
        Page p;
        p.realName->status.queued.push_back(statusOf(0));
        MyDramaProjects works;
        for (int i = 1; i <= 3; ++i)
            works.append(drama(i, QStringLiteral("雨夜来信 第%1部").arg(i), 2));
        p.dramas->set(LoadState<MyDramaProjects>::data(works), true);
        PageWindow w(p.controller.get(), size);
        QVERIFY(w.root);
        p.controller->selectTab(QStringLiteral("works"));
        if (loadsMore) {
            QVERIFY(waitFor([&] { return p.dramas->loadMores >= 1; }));
            // One request per change of the list: the next page arriving checks again.
            const int before = p.dramas->loadMores;
            works.append(drama(4, QStringLiteral("雨夜来信 第4部"), 2));
            p.dramas->set(LoadState<MyDramaProjects>::data(works), true);
            QVERIFY(waitFor([&] { return p.dramas->loadMores > before; }));
            // No page left: nothing more.
            p.dramas->set(LoadState<MyDramaProjects>::data(works), false);
            // Lets requests already under way arrive before the count is read. From then on it
            // must not move, which the wait of 50 ms gives it time to do.
            processEvents();
            const int last = p.dramas->loadMores;
            QTest::qWait(50);
            QCOMPARE(p.dramas->loadMores, last);
        } else {
            // There is no event to wait for when nothing should happen, so a fixed wait gives an
            // unwanted request the time to show.
            QTest::qWait(100);
            QCOMPARE(p.dramas->loadMores, 0);
        }
    }

    void thePageWorksByKeyboard() {
        Page p;
        p.realName->status.queued.push_back(statusOf(0));
        PageWindow w(p.controller.get(), QSize(1280, 900));
        QVERIFY(w.root);
        QVERIFY(waitFor([&] { return p.controller->badgeLabel() == QStringLiteral("未认证"); }));
        // Tab walks the page in the order it reads.
        QCOMPARE(
            tabOrder(w.window, 8),
            (QStringList{"profile-top-card-badge", "profile-tab-info", "profile-tab-works", "profile-tab-orders",
                         "profile-change-avatar", "profile-name-input", "profile-info-badge", "profile-desktop-save"}));
        QVERIFY(showsFocusRing(w.find(QStringLiteral("profile-desktop-save"))));
        // Two steps back from the save button: first the details badge, then the name field.
        QTest::keyClick(&w.window, Qt::Key_Backtab);
        QTest::keyClick(&w.window, Qt::Key_Backtab);
        QCOMPARE(focusedKey(w.window), QStringLiteral("profile-name-input"));
        // Enter in the name field saves.
        p.controller->nameController()->setText(QStringLiteral("雨夜导演"));
        UserProfile renamed = sampleProfile();
        renamed.nickname = QStringLiteral("雨夜导演");
        p.storage.remote->update.value = renamed;
        QTest::keyClick(&w.window, Qt::Key_Return);
        // The key press only starts the save, so both the name sent and the toast are waited for.
        QVERIFY(waitFor([&] { return p.storage.remote->lastName.has_value(); }));
        QCOMPARE(*p.storage.remote->lastName, QStringLiteral("雨夜导演"));
        QVERIFY(waitFor([&] { return !p.toasts.shown.empty(); }));
        QCOMPARE(p.toasts.last()->message, QStringLiteral("保存成功"));
        w.grab(QStringLiteral("profile-page-focus-ring.png"));

        // Back the way it came, as the page reads (the name field, "更换头像", the last tab), to a tab button under
        // the keyboard: Space selects it.
        QCOMPARE(focusedKey(w.window), QStringLiteral("profile-name-input"));
        QCOMPARE(tabOrder(w.window, 2, Qt::Key_Backtab), (QStringList{"profile-change-avatar", "profile-tab-orders"}));
        QVERIFY(showsFocusRing(w.find(QStringLiteral("profile-tab-orders"))));
        QTest::keyClick(&w.window, Qt::Key_Space);
        QCOMPARE(p.controller->selectedTab(), QStringLiteral("orders"));
    }

    void theCompactSaveLabelReads() {
        Page p;
        p.realName->status.queued.push_back(statusOf(0));
        // One pixel under the 600 limit, so the page shows the mobile save button.
        PageWindow w(p.controller.get(), QSize(599, 900));
        QVERIFY(w.root);
        QQuickItem* label = w.find(QStringLiteral("profile-mobile-save-label"));
        QVERIFY(label);
        // The primary button's dark label on the light gold gradient.
        QCOMPARE(label->property("color").value<QColor>(), QColor::fromRgba(0xFF171512));
    }

    void theRealNameDialogWorksByKeyboard_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1280, 720);
        QTest::newRow("narrow") << QSize(420, 760);
    }
    void theRealNameDialogWorksByKeyboard() {
        QFETCH(QSize, size);
        Page p;
        p.realName->status.queued.push_back(statusOf(0));
        PageWindow w(p.controller.get(), size);
        QVERIFY(w.root);
        QVERIFY(waitFor([&] { return p.controller->badgeLabel() == QStringLiteral("未认证"); }));
        QQuickItem* badge = w.find(QStringLiteral("profile-info-badge"));
        QVERIFY(badge);
        // Focus arrives as if by Tab, so the Space that follows acts on the badge as it would for
        // someone using the keyboard.
        badge->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&w.window, Qt::Key_Space);
        w.settle();
        // Opened on the form with its first field focused.
        QVERIFY(waitFor([&] { return focusedKey(w.window) == QLatin1String("real-name-name-input"); }));
        // Searched from the window's content item, not through find(): an open popup lies in the
        // window's overlay, outside the page's own item tree.
        QQuickItem* content = PageWindow::findIn(w.window.contentItem(), QStringLiteral("real-name-dialog-content"));
        QVERIFY(content);
        // At 420 wide the form measures 420 - 48 = 372; in the wide window it stays at 360 however
        // much room there is.
        if (size.width() < 600) {
            // Edge to edge: the form is as wide as the sheet less its padding, not a 360 column.
            QCOMPARE(content->width(), size.width() - 48.0);
        } else {
            QCOMPARE(content->width(), 360.0);
        }
        // Typed key by key, so the text passes through the field's own input handling. Both texts
        // are plain ASCII, so toLatin1() loses nothing.
        for (const QChar c : QStringLiteral("Li Lei"))
            QTest::keyClick(&w.window, c.toLatin1());
        QTest::keyClick(&w.window, Qt::Key_Tab);
        QCOMPARE(focusedKey(w.window), QStringLiteral("real-name-id-input"));
        for (const QChar c : QStringLiteral("11010519491231002X"))
            QTest::keyClick(&w.window, c.toLatin1());
        w.grab(QStringLiteral("real-name-dialog-%1x%2.png").arg(size.width()).arg(size.height()));
        // Enter submits.
        p.realName->submitted.queued.push_back(statusOf(1));
        QTest::keyClick(&w.window, Qt::Key_Return);
        // The submitted data shows that Enter went through. The dialog then closes by itself,
        // which the test recognizes by its content no longer being found in the window.
        QVERIFY(waitFor([&] { return p.realName->lastIdCard == QLatin1String("11010519491231002X"); }));
        QCOMPARE(p.realName->lastName, QStringLiteral("Li Lei"));
        QVERIFY(waitFor(
            [&] { return !PageWindow::findIn(w.window.contentItem(), QStringLiteral("real-name-dialog-content")); }));

        // Opened again (verified now), Escape closes it.
        badge = w.find(QStringLiteral("profile-info-badge"));
        badge->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&w.window, Qt::Key_Space);
        // The submitted status has reached the page by now, so the same badge opens the verified
        // view and not the form.
        QVERIFY(waitFor([&] {
            QQuickItem* verified = PageWindow::findIn(w.window.contentItem(), QStringLiteral("real-name-verified"));
            return verified && verified->isVisible();
        }));
        // Escape is sent only once the popup is fully open, so that it is not pressed in the
        // middle of the opening.
        w.settle();
        QTest::keyClick(&w.window, Qt::Key_Escape);
        QVERIFY(waitFor(
            [&] { return !PageWindow::findIn(w.window.contentItem(), QStringLiteral("real-name-dialog-content")); }));
    }

    void looksRightWideAndNarrow_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("file");
        QTest::newRow("wide info") << QSize(1280, 720) << "info"
                                   << "profile-page-1280x720.png";
        QTest::newRow("narrow info") << QSize(599, 720) << "info"
                                     << "profile-page-599x720.png";
        QTest::newRow("wide works") << QSize(1280, 720) << "works"
                                    << "profile-page-works-1280x720.png";
        QTest::newRow("narrow works") << QSize(599, 720) << "works"
                                      << "profile-page-works-599x720.png";
    }
    void looksRightWideAndNarrow() {
        QFETCH(QSize, size);
        QFETCH(QString, tab);
        QFETCH(QString, file);
        Page p;
        p.realName->status.queued.push_back(statusOf(1));
        p.storage.remote->get.value = sampleProfile();
        MyDramaProjects works;
        for (int i = 1; i <= 5; ++i)
            works.append(drama(i, QStringLiteral("雨夜来信 第%1部").arg(i), 2));
        // No further page is left, so the fill check asks for nothing while the layout is
        // measured.
        p.dramas->set(LoadState<MyDramaProjects>::data(works), false);
        PageWindow w(p.controller.get(), size);
        QVERIFY(w.root);
        // The status loads on the first frame of the details tab; the works are reached from there.
        QVERIFY(waitFor([&] { return p.controller->badgeLabel() == QStringLiteral("已认证"); }));
        if (tab != QLatin1String("info"))
            p.controller->selectTab(tab);
        w.grab(file);

        const QRectF card = w.rectOf(QStringLiteral("profile-top-card"));
        const QRectF panel = w.rectOf(QStringLiteral("profile-tab-panel"));
        const QRectF bar = w.rectOf(QStringLiteral("profile-tab-bar"));
        // The card stays within the window's width, and the card, the tab bar and the panel follow
        // one another downwards without overlapping.
        QVERIFY(card.left() >= 0 && card.right() <= size.width());
        QVERIFY(bar.top() >= card.bottom());
        QVERIFY(panel.top() >= bar.bottom());
        // The narrow card may grow with its content from 112 upwards; the wide one has a fixed
        // height.
        if (size.width() < 600)
            QVERIFY(card.height() >= 112);
        else
            QCOMPARE(card.height(), 140.0);
        // The panel has this name at both widths, so the check stands outside the width branches.
        QVERIFY(w.find(QStringLiteral("profile-desktop-panel-") + tab));
        if (tab == QLatin1String("info")) {
            const QRectF save = w.rectOf(size.width() < 600 ? QStringLiteral("profile-mobile-save")
                                                            : QStringLiteral("profile-desktop-save"));
            // Compares layout positions, so it holds even if the button lies below the visible
            // part of the page.
            QVERIFY(panel.contains(save));
            QCOMPARE(save.size(), QSizeF(128, 42));
            QVERIFY(w.find(QStringLiteral("profile-top-card-badge"))->isVisible());
            QCOMPARE(bool(w.find(QStringLiteral("profile-info-mobile-scroll"))), size.width() < 600);
            // The end of the page, with the save button.
            QQuickItem* scroll = w.find(QStringLiteral("profile-scroll"));
            // The content height less the visible height is the furthest the page can scroll, so
            // this shows its end. The second picture has its own name, for example
            // profile-page-599x720-end.png; replace() works on a copy because it changes the
            // string it is called on.
            scroll->setProperty("contentY", scroll->property("contentHeight").toDouble() - scroll->height());
            w.grab(QString(file).replace(QStringLiteral(".png"), QStringLiteral("-end.png")));
        } else {
            // The card's badge belongs to the details tab and is hidden here. Work cards are
            // numbered from 0, so card 4 is the last of the five.
            QVERIFY(!w.find(QStringLiteral("profile-top-card-badge"))->isVisible());
            QVERIFY(w.find(QStringLiteral("profile-work-card-4")));
        }
    }

    // A drama's update time beyond the calendar (8.64e12 s either side of the epoch) shows as missing.
    void aDramaUpdateTimeBeyondTheCalendarShowsAsMissing_data() {
        QTest::addColumn<qint64>("updatedAt");
        QTest::addColumn<bool>("shown");
        QTest::newRow("a time") << qint64(1741309500) << true;
        // Zero counts as no time, not as the epoch itself.
        QTest::newRow("none") << qint64(0) << false;
        // One second past the bound, the smallest value on that side that has to be refused.
        QTest::newRow("past the bound") << qint64(8640000000001) << false;
        // In milliseconds this would be 1e20, beyond the roughly 9.2e18 a qint64 can hold, so the
        // bound has to be applied to the seconds. The largest qint64 in the next row puts the same
        // rule to its extreme.
        QTest::newRow("1e17 s") << qint64(100000000000000000) << false;
        QTest::newRow("9.2e18 s") << std::numeric_limits<qint64>::max() << false;
    }
    void aDramaUpdateTimeBeyondTheCalendarShowsAsMissing() {
        QFETCH(qint64, updatedAt);
        QFETCH(bool, shown);
        // Asks only whether a time is shown, not which one, so the result does not depend on the
        // time zone.
        QCOMPARE(dramaUpdatedText(updatedAt) != QLatin1String("--"), shown);
    }

private:
    // Made in init() and dropped in cleanup(), so each data row starts without the warnings of the
    // one before.
    std::unique_ptr<WarningCatcher> m_warnings;
};

MZ_TEST(ProfilePageTest)
#include "ProfilePageTest.moc"
