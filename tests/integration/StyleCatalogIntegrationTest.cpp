// The visual styles through the real client stack against the stand-in: the three catalog forms, custom style
// creation with and without a generated reference (its quote, its task, the refusals), deletion, and the
// catalog's invalidation. The task supervisor's waits run on the manual clock.
#include "IntegrationSupport.h"
#include "StandinFaults.h"
#include "StandinPaidRequests.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"
#include "core/async/ManualClock.h"
#include "core/network/ApiClient.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/NetworkProviders.h"
#include "core/network/ReachabilityReload.h"
#include "core/result/AppFailure.h"
#include "core/scope/PlatformProviders.h"
#include "features/workbench/assets/api/WorkbenchStyleHooks.h"
#include "features/workbench/assets/styles/WorkbenchStyleController.h"
#include "features/workbench/assets/ui/StyleGalleryModel.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/operations/tasks/ActiveTaskRegistry.h"
#include "features/workbench/operations/tasks/WorkbenchAiTasksApi.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSupervisor.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/page/WorkbenchPageActions.h"
#include "features/workbench/page/WorkbenchPageDialogs.h"
#include "features/workbench/page/WorkbenchPageMembers.h"
#include "routes/PricingRoutes.h"
#include "routes/StyleRoutes.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <nlohmann/json.hpp>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

const QString kStylesPath = QStringLiteral("/api/mobile/v2/workbench/styles");
const QString kStyleCatalogQuotePath = QStringLiteral("/api/mobile/v2/pricing/quote");

template <class T> QCoro::Task<T> styleIntegrationAwait(SharedFuture<T> future) {
    co_return co_await future;
}

// The style gallery's request, kept as the page opens it.
struct StyleGalleryDialogs final : WorkbenchPageDialogs {
    std::optional<WorkbenchStylePickerRequest> request;

    QCoro::Task<std::optional<QString>> chooseSavePath(QObject*, QString, QList<WorkbenchSaveFileType>) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<qint64>> pickImageModel(QObject*, QString, QList<WorkbenchImageModelRow>) override {
        co_return std::nullopt;
    }
    void openStylePicker(QObject*, WorkbenchStylePickerRequest opened) override { request = std::move(opened); }
};

// The shipped app on a new draft, with the style gallery the page opens: its custom style form submits through
// `request->createCustomStyle` as the form's "保存" does.
struct StyleApp : SignedInApp {
    std::shared_ptr<StyleGalleryDialogs> dialogs;
    std::unique_ptr<QObject> watch = std::make_unique<QObject>();

    static Options with(std::shared_ptr<StyleGalleryDialogs> dialogs) {
        Options options;
        options.overrides.push_back(
            workbenchPageDialogsProvider.overrideWithValue(std::shared_ptr<WorkbenchPageDialogs>(dialogs)));
        return options;
    }
    StyleApp() : StyleApp(std::make_shared<StyleGalleryDialogs>()) {}
    explicit StyleApp(std::shared_ptr<StyleGalleryDialogs> shared) : SignedInApp(with(shared)), dialogs(shared) {
        recordToasts();
    }
    // Opens a draft and its style gallery.
    bool openGallery() {
        open(std::nullopt);
        if (!drive([&] { return page() && page()->controller(); }))
            return false;
        WorkbenchPageActions(page()->actionInputs(nullptr)).openStylePicker(nullptr);
        return dialogs->request.has_value();
    }
    int styles() {
        int made = 0;
        for (const Json& style : standinCustomStyles(server))
            made += style["userId"] == userId.toLongLong() ? 1 : 0;
        return made;
    }
    int spentQuotes() {
        int spent = 0;
        for (const Json& quote : server.store().table("pricing_quotes"))
            if (quote["userId"] == userId.toLongLong() && !quote["usedBy"].is_null())
                ++spent;
        return spent;
    }
    // The next poll of any task answers with `fault`.
    void faultNextPoll(const StandinFault& fault) { faultNextTaskPoll(server, watch.get(), fault); }
};

// The shipped app on a draft with its style gallery open: creations go through the gallery's form submit and
// deletions through its delete, as the dialogs call them, over the page's style member.
struct StyleStack : StyleApp {
    WorkbenchStylePickerRequest request;

    StyleStack() {
        if (openGallery())
            request = *dialogs->request;
        else
            qWarning("the style gallery did not open");
    }

    WorkbenchStyleCatalog catalog() { return await(styleIntegrationAwait(scope().read(workbenchStylesProvider))); }
    QList<StyleCategory> sections() { return await(styleIntegrationAwait(scope().read(styleGallerySectionsProvider))); }
    // Runs the creation to its end, moving the clock while the reference task is polled.
    bool create(const QString& name, const QString& prompt, bool generate, std::optional<qint64> model = std::nullopt,
                std::optional<QString> url = std::nullopt) {
        toasts.clear();
        auto pending = startPending(request.createCustomStyle(name, prompt, url, generate, model));
        if (!drive([&] { return pending->done && idle(); }, 30s, 60) || pending->error)
            throw StateError(QStringLiteral("the creation did not end"));
        return *pending->value;
    }
    bool deleteStyle(qint64 styleId) {
        toasts.clear();
        auto pending = startPending(request.deleteStyle(QString::number(styleId)));
        if (!drive([&] { return pending->done && idle(); }) || pending->error)
            throw StateError(QStringLiteral("the deletion did not end"));
        return *pending->value;
    }
    // What the page told of the last creation or deletion (its notice, shown as a toast).
    QString notice() const { return toasts.isEmpty() ? QString() : toasts.last(); }
    QList<SelectedStyle> customStyles() { return page()->controller()->state().customStyles; }
    QList<StandinRequest> requests(const QByteArray& method, const QString& path) {
        return server.requestLog().matching(method, path);
    }
    static Json bodyOf(const StandinRequest& request) { return Json::parse(request.body.toStdString()); }
};

} // namespace

class StyleCatalogIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // The three reply forms describe the same gallery; exactly one image model is the default.
    void theThreeFormsGiveEqualSections() {
        StyleStack s;
        QVERIFY(s.create(QStringLiteral("我的风格"), QStringLiteral("冷色调"), false));
        const int loads = s.count("GET", kStylesPath);
        QList<QList<StyleCategory>> seen;
        for (const auto form : {StandinStyleCatalogForm::categories, StandinStyleCatalogForm::presetCategories,
                                StandinStyleCatalogForm::presets}) {
            StandinStyleSettings settings;
            settings.form = form;
            standinSetStyleSettings(s.server, settings);
            invalidateWorkbenchStyles(s.scope());
            seen << s.sections();
            const WorkbenchStyleCatalog catalog = s.catalog();
            QCOMPARE(catalog.limit, (WorkbenchStyleLimit{10, 1}));
            QCOMPARE(std::count_if(catalog.imageModelOptions.begin(), catalog.imageModelOptions.end(),
                                   [](const ImageModelOption& o) { return o.isDefault; }),
                     1);
        }
        QCOMPARE(seen[1], seen[0]);
        QCOMPARE(seen[2], seen[0]);
        QCOMPARE(seen[0].size(), 2);
        QCOMPARE(seen[0][0].title, QStringLiteral("常用"));
        QCOMPARE(seen[0][0].items.size(), 3);
        QCOMPARE(seen[0][1].items.first().name, QStringLiteral("我的风格"));
        QCOMPARE(s.count("GET", kStylesPath), loads + 3);
    }

    // Name and prompt limits count characters after trimming; a refused form sends nothing.
    void theFormLimits_data() {
        QTest::addColumn<int>("nameLength");
        QTest::addColumn<int>("promptLength");
        QTest::addColumn<bool>("saved");
        QTest::newRow("6 and 1000") << 6 << 1000 << true;
        QTest::newRow("7 characters of name") << 7 << 1000 << false;
        QTest::newRow("1001 characters of prompt") << 6 << 1001 << false;
        QTest::newRow("blank name") << 0 << 10 << false;
    }
    void theFormLimits() {
        QFETCH(int, nameLength);
        QFETCH(int, promptLength);
        QFETCH(bool, saved);
        StyleStack s;
        const QString name = QStringLiteral("  ") + QString(nameLength, QChar(0x58A8)) + QStringLiteral(" ");
        const QString prompt = QString(promptLength, QChar(0x96E8));
        QCOMPARE(s.create(name, prompt, false), saved);
        QCOMPARE(s.count("POST", kStylesPath), saved ? 1 : 0);
        QCOMPARE(s.notice(), saved ? QString() : QStringLiteral("请填写风格名称和提示词"));
        if (saved)
            QCOMPARE(s.customStyles().last().name, QString(6, QChar(0x58A8)));
    }

    // Without a generated reference: no quote, and only the four plain keys (a blank URL left out).
    void withoutAGeneratedReferenceNothingIsQuoted() {
        StyleStack s;
        QVERIFY(s.create(QStringLiteral("雾"), QStringLiteral(" 薄雾 "), false, 2, QStringLiteral("  ")));
        QCOMPARE(s.count("POST", kStyleCatalogQuotePath), 0);
        const Json body = StyleStack::bodyOf(s.requests("POST", kStylesPath).last());
        QCOMPARE(QString::fromStdString(body.dump()),
                 QStringLiteral(R"({"name":"雾","prompt":"薄雾","generateReferenceImage":false})"));
        const SelectedStyle added = s.customStyles().last();
        QCOMPARE(added.categoryName, QStringLiteral("自定义"));
        QCOMPARE(added.imageUrl, QString());
    }

    // The quote and the creation share one UUID; the reference task is followed to its end and the catalog
    // reloaded shows the generated image.
    void aGeneratedReferenceIsQuotedCreatedAndFollowed() {
        StyleStack s;
        StandinTaskEngine(s.server).queueScript(StandinTaskScript::success(1));
        const int loadsBefore = s.count("GET", kStylesPath);
        s.catalog();
        QVERIFY(s.create(QStringLiteral("霓虹"), QStringLiteral("霓虹灯下"), true, 2,
                         QStringLiteral("https://r.example/ref.png")));
        const Json quote = StyleStack::bodyOf(s.requests("POST", kStyleCatalogQuotePath).last());
        const Json body = StyleStack::bodyOf(s.requests("POST", kStylesPath).last());
        QVERIFY(quote["pricingTaskKey"] == "style_reference_gen");
        QVERIFY(quote["scope"] == Json({{"type", "style_reference"}}));
        QVERIFY(!quote.contains("projectId"));
        QVERIFY(body["clientMutationId"] == quote["idempotencyKey"]);
        QCOMPARE(QUuid::fromString(QString::fromStdString(body["clientMutationId"].get<std::string>())).version(),
                 QUuid::Random);
        QVERIFY(body["imageModelId"] == 2);
        QVERIFY(body["referenceImageUrl"] == "https://r.example/ref.png");
        QVERIFY(body["pointQuoteToken"].is_string());
        QVERIFY(s.count("GET", QStringLiteral("/api/mobile/v2/workbench/ai-tasks/%1")
                                   .arg(standinCustomStyles(s.server).back()["referenceTaskId"].get<qint64>())) >= 1);
        QCOMPARE(s.customStyles().last().imageUrl, QStringLiteral("https://r.example/ref.png"));
        // Created: the catalog loads again, with the generated image.
        const WorkbenchStyleCatalog after = s.catalog();
        QCOMPARE(s.count("GET", kStylesPath), loadsBefore + 2);
        QCOMPARE(after.customStyles.last().taskStatus, WorkbenchStyleTaskStatus::succeeded);
        QVERIFY(after.customStyles.last().generatedImageUrl.has_value());
    }

    // Every picture of the catalog (the presets' and a generated reference) is an image the stand-in serves.
    void everyPictureIsServedByTheStandin() {
        StyleStack s;
        StandinTaskEngine(s.server).queueScript(StandinTaskScript::success(1));
        QVERIFY(s.create(QStringLiteral("霓虹"), QStringLiteral("霓虹灯下"), true, 2));
        const WorkbenchStyleCatalog catalog = s.catalog();
        QStringList urls;
        for (const WorkbenchPresetStyle& preset : catalog.presets)
            urls << preset.referenceImageUrl.value_or(QString());
        QVERIFY(!catalog.customStyles.isEmpty());
        urls << catalog.customStyles.last().generatedImageUrl.value_or(QString());
        QCOMPARE(urls.size(), 4);
        QNetworkAccessManager network;
        for (const QString& url : urls) {
            QVERIFY2(url.startsWith(s.server.baseUrl() + QLatin1Char('/')), qPrintable(url));
            QNetworkReply* reply = network.get(QNetworkRequest(QUrl(url)));
            QVERIFY(s.drive([&] { return reply->isFinished(); }));
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QVERIFY2(!QImage::fromData(reply->readAll()).isNull(), qPrintable(url));
            reply->deleteLater();
        }
    }

    // The catalog cannot be had (its route drops every connection): the gallery shows its error; once the service
    // answers again it loads by itself, no retry pressed.
    void aLoadErrorReloadsOnceTheServiceAnswers() {
        StyleApp app;
        QVERIFY(app.openGallery());
        StandinFault dropped;
        dropped.dropConnection = true;
        app.server.faults().push("GET", kStylesPath, dropped, 1000);
        invalidateWorkbenchStyles(app.scope());
        StyleGalleryModel gallery(StyleGalleryRequest{});
        gallery.followSections(&app.scope());
        QVERIFY(app.drive([&] { return gallery.status() == QLatin1String("error") && app.idle(); }));
        app.server.faults().clear();
        app.clock.advance(2 * ReachabilityReload::longestGap);
        const HttpResponse answered =
            await(app.scope().read(apiClientProvider)->get(QStringLiteral("/api/mobile/user/balance")));
        QVERIFY(answered.statusCode > 0);
        QVERIFY(app.drive([&] { return gallery.status() == QLatin1String("ready"); }));
    }

    // A quote that cannot be submitted is refused by its business code's text, and nothing is created.
    void anUnsubmittableQuoteIsRefused_data() {
        QTest::addColumn<bool>("enough");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("notice");
        QTest::newRow("enough points") << true << "formal_quote_required"
                                       << "参考图生成暂不可用";
        QTest::newRow("not enough") << false << "insufficient_credits"
                                    << "积分不足";
    }
    void anUnsubmittableQuoteIsRefused() {
        QFETCH(bool, enough);
        QFETCH(QString, code);
        QFETCH(QString, notice);
        StyleStack s;
        StandinPricingSettings pricing;
        pricing.enough = enough;
        pricing.canSubmit = false;
        standinSetPricing(s.server, pricing);
        QVERIFY(!s.create(QStringLiteral("雾"), QStringLiteral("薄雾"), true));
        QCOMPARE(s.notice(), notice);
        QCOMPARE(s.count("POST", kStyleCatalogQuotePath), 1);
        QCOMPARE(s.count("POST", kStylesPath), 0);
        try {
            WorkbenchStyleCreateArgs args;
            args.name = QStringLiteral("雾");
            args.prompt = QStringLiteral("薄雾");
            args.generateReferenceImage = true;
            await(s.scope().read(createWorkbenchStyleProvider)(args));
            QFAIL("an unsubmittable quote passed");
        } catch (const WorkbenchBusinessFailure& failure) {
            QCOMPARE(failure.code(), code);
            QCOMPARE(failure.styleId(), std::optional<qint64>());
        }
    }

    // A reference task that fails: the style was saved (listed, counted as saved), the catalog reloads and shows
    // it; the function's failure names the task's status, the notice says the reference failed in the task's words.
    void aFailedReferenceTaskStillShowsTheStyle() {
        StyleStack s;
        StandinTaskEngine(s.server).queueScript(StandinTaskScript::failure());
        s.catalog();
        const int loads = s.count("GET", kStylesPath);
        QVERIFY(s.create(QStringLiteral("暗夜"), QStringLiteral("深蓝夜色"), true));
        QCOMPARE(s.notice(), QStringLiteral("风格已保存，生成失败：生成失败"));
        QCOMPARE(s.customStyles().size(), 1);
        QCOMPARE(s.customStyles().first().name, QStringLiteral("暗夜"));
        const WorkbenchStyleCatalog after = s.catalog();
        QCOMPARE(s.count("GET", kStylesPath), loads + 1);
        QCOMPARE(after.customStyles.last().name, QStringLiteral("暗夜"));
        QCOMPARE(after.customStyles.last().taskStatus, WorkbenchStyleTaskStatus::failed);

        StandinTaskEngine(s.server).queueScript(StandinTaskScript::failure());
        WorkbenchStyleCreateArgs args;
        args.name = QStringLiteral("暗夜二");
        args.prompt = QStringLiteral("深蓝夜色");
        args.generateReferenceImage = true;
        auto pending = startPending(s.scope().read(createWorkbenchStyleProvider)(args));
        QVERIFY(s.drive([&] { return pending->done; }, 30s, 20));
        QVERIFY(pending->error);
        try {
            std::rethrow_exception(pending->error);
        } catch (const UnavailableFailure& failure) {
            QCOMPARE(
                failure.message(),
                QStringLiteral("Mobile workbench style reference generation did not finish successfully: failure"));
        }
    }

    // The stand-in spends a reference quote once, before its expiry, and only while the points cover it.
    void aReferenceQuoteIsSpentOnce() {
        StyleStack s;
        const auto api = s.scope().read(workbenchStyleApiProvider);
        const StyleReferenceQuote quote = await(api->quoteStyleReference(QStringLiteral("key-1")));
        QVERIFY(quote.canSubmit && quote.pointQuoteToken);
        WorkbenchStyleCreateInput input;
        input.name = QStringLiteral("雾");
        input.prompt = QStringLiteral("薄雾");
        input.generateReferenceImage = true;
        input.pointQuoteToken = quote.pointQuoteToken;
        input.clientMutationId = QStringLiteral("key-1");
        const WorkbenchStyleCreation first = await(api->createStyle(input));
        QVERIFY(first.referenceTask.has_value());
        QCOMPARE(await(api->createStyle(input)), first);
        input.clientMutationId = QStringLiteral("key-2");
        QString code;
        try {
            await(api->createStyle(input));
        } catch (const WorkbenchV2BusinessException& refusal) {
            code = refusal.businessCode();
        }
        QCOMPARE(code, QStringLiteral("POINT_QUOTE_STALE"));

        StandinPricingSettings expired;
        expired.expiresAt = 100;
        standinSetPricing(s.server, expired);
        const StyleReferenceQuote old = await(api->quoteStyleReference(QStringLiteral("key-3")));
        input.pointQuoteToken = old.pointQuoteToken;
        input.clientMutationId = QStringLiteral("key-3");
        code.clear();
        try {
            await(api->createStyle(input));
        } catch (const WorkbenchV2BusinessException& refusal) {
            code = refusal.businessCode();
        }
        QCOMPARE(code, QStringLiteral("POINT_QUOTE_STALE"));
    }

    // Deletion: refused unless confirmed; a deleted style leaves the custom styles (others keep their order) and
    // the catalog reloads.
    void deletion() {
        StyleStack s;
        QVERIFY(s.create(QStringLiteral("一"), QStringLiteral("p"), false));
        QVERIFY(s.create(QStringLiteral("二"), QStringLiteral("p"), false));
        QVERIFY(s.create(QStringLiteral("三"), QStringLiteral("p"), false));
        const QList<SelectedStyle> before = s.customStyles();
        const qint64 middle = before[1].styleId.toLongLong();

        StandinStyleSettings refusing;
        refusing.confirmDeletion = false;
        standinSetStyleSettings(s.server, refusing);
        QVERIFY(!(s.deleteStyle(middle)));
        QCOMPARE(s.notice(), QStringLiteral("发生异常，请稍后重试"));
        QCOMPARE(s.customStyles(), before);

        standinSetStyleSettings(s.server, StandinStyleSettings());
        s.catalog();
        const int loads = s.count("GET", kStylesPath);
        QVERIFY((s.deleteStyle(middle)));
        QCOMPARE(s.notice(), QStringLiteral("风格已删除"));
        QCOMPARE(s.customStyles(), (QList<SelectedStyle>{before[0], before[2]}));
        QCOMPARE(s.catalog().customStyles.size(), 2);
        QCOMPARE(s.count("GET", kStylesPath), loads + 1);
        QCOMPARE(s.requests("DELETE", kStylesPath + QLatin1Char('/') + QString::number(middle)).size(), 2);

        // A style the service does not know: its business message.
        QVERIFY(!(s.deleteStyle(middle)));
        QCOMPARE(s.notice(), QStringLiteral("风格不存在"));
        const int deletes = s.server.requestLog().count();
        QVERIFY(!(s.deleteStyle(0)));
        QCOMPARE(s.server.requestLog().count(), deletes);
    }

    // A custom style with a generated reference through the gallery's form, under every fault its paid creation can
    // meet: one style and one spent quote per press, the outcome told in its own words (never the network text), a
    // style whose reference task failed or may still run counted as saved and listed, and a press after a lost answer
    // asking again under the same key instead of buying a second style.
    void aCustomStyleSurvivesEachFault_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<int>("styles");
        QTest::addColumn<int>("stylesAfterSecondPress");
        QTest::newRow("reply lost after acceptance") << "dropReply" << QString() << true << 1 << 2;
        QTest::newRow("every answer lost") << "allLost"
                                           << "风格正在提交中，请稍后查看" << false << 1 << 1;
        QTest::newRow("malformed reply") << "malformedReply" << QString() << true << 1 << 2;
        // A gateway lost the service's answer after the service took the style: asked again under the key.
        QTest::newRow("bad gateway after acceptance") << "gateway502" << QString() << true << 1 << 2;
        QTest::newRow("malformed poll") << "malformedPoll"
                                        << "风格已保存，参考图仍在生成中，请稍后查看" << true << 1 << 2;
        QTest::newRow("poll time-out") << "timeout"
                                       << "风格已保存，参考图仍在生成中，请稍后查看" << true << 1 << 2;
        QTest::newRow("task failed then pressed again") << "taskFailed"
                                                        << "风格已保存，生成失败：参考图生成失败" << true << 1 << 2;
        // The reference task succeeded and the open gallery's read of the catalog fails: the style stays saved
        // with no failure told, and the gallery's next load shows it.
        QTest::newRow("read after success fails") << "readFails" << QString() << true << 1 << 2;
        QTest::newRow("quote not enough") << "notEnough"
                                          << "积分不足" << false << 0 << 1;
    }
    void aCustomStyleSurvivesEachFault() {
        QFETCH(QString, fault);
        QFETCH(QString, notice);
        QFETCH(bool, saved);
        QFETCH(int, styles);
        QFETCH(int, stylesAfterSecondPress);
        StyleApp app;
        QVERIFY(app.openGallery());
        const WorkbenchStylePickerRequest request = *app.dialogs->request;
        // The gallery stays open under the form and reads the catalog again once a style was made.
        StyleGalleryModel gallery(StyleGalleryRequest{});
        gallery.followSections(&app.scope());
        QVERIFY(app.drive([&] { return gallery.status() == QLatin1String("ready"); }));
        StandinFault injected;
        std::chrono::milliseconds step = 1s;
        StandinTaskEngine engine(app.server);
        if (fault == QLatin1String("dropReply")) {
            injected.dropReply = true;
            // The transport sends a POST again once when the connection closes before any byte of the answer.
            app.server.faults().push("POST", kStylesPath, injected, 2);
        } else if (fault == QLatin1String("allLost")) {
            injected.dropReply = true;
            app.server.faults().push("POST", kStylesPath, injected, 6);
        } else if (fault == QLatin1String("malformedReply")) {
            injected.malformedBody = true;
            app.server.faults().push("POST", kStylesPath, injected);
        } else if (fault == QLatin1String("gateway502")) {
            injected.status = 502;
            injected.routeFirst = true;
            app.server.faults().push("POST", kStylesPath, injected);
        } else if (fault == QLatin1String("malformedPoll")) {
            injected.malformedBody = true;
            app.faultNextPoll(injected);
        } else if (fault == QLatin1String("timeout")) {
            engine.queueScript(StandinTaskScript::stuckRunning());
            step = 30s;
        } else if (fault == QLatin1String("taskFailed")) {
            engine.queueScript(
                StandinTaskScript::failure(QStringLiteral("generation_failed"), QStringLiteral("参考图生成失败")));
        } else if (fault == QLatin1String("readFails")) {
            injected.status = 500;
            // More than the client's retries of a read.
            app.server.faults().push("GET", kStylesPath, injected, 4);
        } else if (fault == QLatin1String("notEnough")) {
            StandinPricingSettings pricing;
            pricing.enough = false;
            pricing.canSubmit = false;
            standinSetPricing(app.server, pricing);
        }
        if (fault != QLatin1String("timeout") && fault != QLatin1String("taskFailed"))
            engine.queueScript(StandinTaskScript::success(1));
        const auto press = [&] {
            return startPending(request.createCustomStyle(QStringLiteral("胶片"), QStringLiteral("暖色胶片颗粒"),
                                                          std::nullopt, true, std::nullopt));
        };
        const auto first = press();
        QVERIFY(app.drive([&] { return first->done && app.idle(); }, step, 60));
        QVERIFY(!first->error);
        QCOMPARE(*first->value, saved);
        QCOMPARE(app.styles(), styles);
        QCOMPARE(app.spentQuotes(), styles);
        QCOMPARE(
            StandinPaidRequests(app.server.store(), QStringLiteral("style-creation")).accepted(app.userId.toLongLong()),
            styles);
        if (!notice.isEmpty())
            QVERIFY2(app.drive([&] { return app.toasts.contains(notice); }), qPrintable(app.toasts.join(u'|')));
        QVERIFY(!app.toasts.contains(QStringLiteral("网络连接失败，请检查网络后重试")));
        const WorkbenchState state = app.page()->controller()->state();
        QCOMPARE(state.customStyles.size(), saved ? 1 : 0);
        if (fault == QLatin1String("readFails")) {
            QVERIFY2(app.toasts.isEmpty(), qPrintable(app.toasts.join(u'|')));
            QVERIFY2(app.drive([&] { return gallery.status() == QLatin1String("error"); }),
                     qPrintable(gallery.status()));
            QVERIFY2(app.toasts.isEmpty(), qPrintable(app.toasts.join(u'|')));
            QCOMPARE(state.customStyles.first().name, QStringLiteral("胶片"));
            // The gallery's retry loads the catalog again, the style in it.
            gallery.retry();
            QVERIFY(app.drive([&] { return gallery.status() == QLatin1String("ready"); }));
            const WorkbenchStyleCatalog catalog =
                await(styleIntegrationAwait(app.scope().read(workbenchStylesProvider)));
            QCOMPARE(catalog.customStyles.size(), 1);
            QCOMPARE(catalog.customStyles.first().name, QStringLiteral("胶片"));
        }

        // The next press of the same form, the faults gone.
        app.server.faults().clear();
        standinSetPricing(app.server, StandinPricingSettings());
        engine.queueScript(StandinTaskScript::success(1));
        const auto again = press();
        QVERIFY(app.drive([&] { return again->done && app.idle(); }, 1s, 60));
        QVERIFY(!again->error);
        QVERIFY(*again->value);
        QCOMPARE(app.styles(), stylesAfterSecondPress);
        QCOMPARE(app.spentQuotes(), stylesAfterSecondPress);
    }

    // Every answer to a custom style's paid creation is lost and the app is started again: the press of the same
    // form after the restart asks under the kept key and token, and the service answers the style it made (one style,
    // one spent quote).
    void anUnsettledStyleOutlivesARestart() {
        StyleApp app;
        QVERIFY(app.openGallery());
        StandinTaskEngine engine(app.server);
        StandinFault dropped;
        dropped.dropReply = true;
        app.server.faults().push("POST", kStylesPath, dropped, 6);
        engine.queueScript(StandinTaskScript::success(1));
        const auto press = [&] {
            return startPending(app.dialogs->request->createCustomStyle(
                QStringLiteral("胶片"), QStringLiteral("暖色胶片颗粒"), std::nullopt, true, std::nullopt));
        };
        const auto first = press();
        QVERIFY(app.drive([&] { return first->done && app.idle(); }, 1s, 60));
        QVERIFY(!first->error);
        QVERIFY(!*first->value);
        QVERIFY2(app.drive([&] { return app.toasts.contains(QStringLiteral("风格正在提交中，请稍后查看")); }),
                 qPrintable(app.toasts.join(u'|')));
        QCOMPARE(app.styles(), 1);

        app.server.faults().clear();
        app.restart();
        app.recordToasts();
        app.dialogs->request.reset();
        QVERIFY(app.openGallery());
        engine.queueScript(StandinTaskScript::success(1));
        const auto again = press();
        QVERIFY(app.drive([&] { return again->done && app.idle(); }, 1s, 60));
        QVERIFY(!again->error);
        QVERIFY(*again->value);
        QCOMPARE(app.styles(), 1);
        QCOMPARE(app.spentQuotes(), 1);
        QSet<QString> keys;
        for (const StandinRequest& request : app.server.requestLog().matching("POST", kStylesPath))
            keys.insert(
                QString::fromStdString(Json::parse(request.body.toStdString())["clientMutationId"].get<std::string>()));
        QCOMPARE(keys.size(), 1);
    }

    // A custom style whose reference is still being generated when the app quits: the next start follows the
    // reference task without any press, and the catalog read after its end shows the generated image.
    void aReferenceRunningAtTheQuitIsFollowedByTheNextStart() {
        StyleApp app;
        QVERIFY(app.openGallery());
        StandinTaskEngine engine(app.server);
        engine.queueScript(StandinTaskScript::success(3));
        const auto created = startPending(app.dialogs->request->createCustomStyle(
            QStringLiteral("胶片"), QStringLiteral("暖色胶片颗粒"), std::nullopt, true, std::nullopt));
        const QString kept = styleReferenceTaskKeeperKey(app.userId);
        QVERIFY(app.drive([&] { return app.styles() == 1 && app.keyValue->contains(kept); }, 100ms));
        QVERIFY(!created->done);
        const qint64 user = app.userId.toLongLong();
        const qint64 taskId = standinCustomStyles(app.server).back()["referenceTaskId"].get<qint64>();
        const auto status = [&] {
            const std::optional<Json> task = engine.peekTask(user, taskId);
            return task ? QString::fromStdString((*task)["taskStatus"].get<std::string>()) : QString();
        };
        QVERIFY(status() != QLatin1String("success"));

        app.restart();
        const auto generatedImage = [&] {
            const WorkbenchStyleCatalog catalog =
                await(styleIntegrationAwait(app.scope().read(workbenchStylesProvider)));
            return !catalog.customStyles.isEmpty() && catalog.customStyles.first().generatedImageUrl.has_value();
        };
        // Read while the reference still runs: the catalog held from here shows none.
        QVERIFY(!generatedImage());
        QVERIFY(
            app.drive([&] { return status() == QLatin1String("success") && !app.keyValue->contains(kept); }, 30s, 20));
        QVERIFY(app.drive([&] { return app.idle(); }));
        QVERIFY(generatedImage());
        QCOMPARE(app.styles(), 1);
        QCOMPARE(app.spentQuotes(), 1);
    }

    // The account change (the shell's style hooks) drops the catalog: the next read loads it again, not before.
    void anAccountChangeDropsTheCatalog() {
        StyleStack s;
        s.sections();
        s.catalog();
        // The page has built what it shows (a loaded run may not have yet): its own reads come before the count.
        s.settle([] { return false; });
        const int loads = s.count("GET", kStylesPath);
        s.scope().read(workbenchStyleHooksProvider)->invalidateStyles();
        processEvents();
        QCOMPARE(s.count("GET", kStylesPath), loads);
        s.sections();
        QCOMPARE(s.count("GET", kStylesPath), loads + 1);
    }
    // The gallery's delete goes through the page's style member and the style controller: true when deleted (the
    // notice says so), false otherwise with the notice saying why; an id that is not a number sends nothing.
    void thePagesStyleMemberDeletes() {
        StyleStack s;
        QVERIFY(s.create(QStringLiteral("一"), QStringLiteral("p"), false));
        const QString id = s.customStyles().first().styleId;
        const int before = s.count("DELETE", kStylesPath + QLatin1Char('/') + id);
        auto refused = startPending(s.request.deleteStyle(QStringLiteral("abc")));
        QVERIFY(s.drive([&] { return refused->done; }));
        QVERIFY(!*refused->value);
        QCOMPARE(s.count("DELETE", kStylesPath + QStringLiteral("/abc")), 0);
        QVERIFY(s.deleteStyle(id.toLongLong()));
        QCOMPARE(s.notice(), QStringLiteral("风格已删除"));
        QVERIFY(s.customStyles().isEmpty());
        QVERIFY(!s.deleteStyle(id.toLongLong()));
        QCOMPARE(s.notice(), QStringLiteral("风格不存在"));
        QCOMPARE(s.count("DELETE", kStylesPath + QLatin1Char('/') + id), before + 2);
    }
};

MZ_TEST(StyleCatalogIntegrationTest)
#include "StyleCatalogIntegrationTest.moc"
