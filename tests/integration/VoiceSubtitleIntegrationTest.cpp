// The voice and subtitle editor in the shipped app against the stand-in: opened from the board (one detail and one
// history read), it shows the empty line panel while the service offers no dialogue data, its regeneration
// disabled under the quote's label; with dialogue data (a source the test supplies) two quick presses run one
// regeneration through the storyboard controller, which answers with its notice and sends nothing (no quote spent,
// no task). A row's voice comes from the catalog's picker, whose sample plays through the holder over libmpv from
// the stand-in. Wide and narrow, with screenshots.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinWorkbench.h"
#include "StoryboardBoardApp.h"
#include "app/AppRouter.h"
#include "features/workbench/core/api/WorkbenchRouteData.h"
#include "features/workbench/core/api/WorkbenchStoryboardData.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/storyboard/controller/StoryboardController.h"
#include "features/workbench/storyboard/controller/StoryboardDeletion.h"
#include "features/workbench/storyboard/ui/StoryboardStepViewModel.h"
#include "features/workbench/storyboard/ui/voice/VoicePickerModel.h"
#include "features/workbench/storyboard/ui/voice/VoiceSubtitleEditorModel.h"
#include "features/workbench/storyboard/ui/voice/VoiceSubtitlePreviewModel.h"
#include "routes/BalanceRoutes.h"
#include "routes/PricingRoutes.h"
#include "support/DecodedPicture.h"

#include "core/async/Detached.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QUrlQuery>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;

QCoro::Task<std::optional<StoryboardDialogueDetail>> voiceIntegrationDialogue(qint64, qint64 storyboardId) {
    co_return StoryboardDialogueDetail{QString::number(storyboardId),
                                       {{QStringLiteral("a"), QStringLiteral("花开了，你看见了吗？")},
                                        {QStringLiteral("b"), QStringLiteral("看见了。")}}};
}

// The demo account, whose "旧城花事" resumes at the storyboard step with four storyboards.
struct VoiceSubtitleApp : StoryboardBoardApp {
    explicit VoiceSubtitleApp(bool withDialogue) : StoryboardBoardApp(options(withDialogue)) {}
    static Options options(bool withDialogue) {
        Options options;
        options.phone = StandinWorkbench::demoMobile();
        options.windowSize = QSize(1280, 800);
        if (withDialogue)
            options.overrides.push_back(storyboardDialogueSourceProvider.overrideWithValue(
                StoryboardDialogueSource(&voiceIntegrationDialogue)));
        return options;
    }

    VoiceSubtitleEditorModel* editor() { return model() ? model()->voiceEditor() : nullptr; }
    bool openEditor(const WorkbenchV2Storyboard& storyboard) {
        runDetached(QStringLiteral("test.voice"), model()->actions().openVoiceSubtitleEditor(storyboard));
        return drive([&] { return editor() && editor()->dataState() != QLatin1String("loading"); }, 50ms);
    }
    // Dialogs open in the window's overlay, beside the content.
    QQuickItem* shown(const QString& name) const {
        QQuickItem* root =
            window()->contentItem()->parentItem() ? window()->contentItem()->parentItem() : window()->contentItem();
        return findIn(root, name);
    }
    int requests(const QByteArray& method, const QString& path) { return count(method, path); }
};

} // namespace

class VoiceSubtitleIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void theEditorOpensWithoutDialogueData() {
        VoiceSubtitleApp app(false);
        QVERIFY(app.openOnBoard());
        const WorkbenchV2Storyboard target = app.controller()->state().storyboards.at(0);
        const QString detailPath = app.base() + QLatin1Char('/') + target.id;
        const int details = app.requests("GET", detailPath);
        const int histories = app.requests("GET", detailPath + QStringLiteral("/histories"));
        const int quotes = app.requests("POST", QStringLiteral("/api/mobile/v2/pricing/quote"));
        QVERIFY(app.openEditor(target));
        QCOMPARE(app.requests("GET", detailPath + QStringLiteral("/histories")), histories + 1);
        QVERIFY(app.requests("GET", detailPath) <= details + 1);
        VoiceSubtitleEditorModel* editor = app.editor();
        QCOMPARE(editor->dataState(), QStringLiteral("loaded"));
        QVERIFY(!editor->hasRows());
        QVERIFY(app.drive([&] { return app.shown(QStringLiteral("dialogue-lines-empty")) != nullptr; }, 50ms));
        QQuickItem* regenerate = app.shown(QStringLiteral("voice-subtitle-regenerate"));
        QVERIFY(regenerate);
        QVERIFY(!regenerate->property("hasAction").toBool());
        // Priced as the shot's own video, whose quote the board already holds: no second quote.
        QVERIFY(app.drive([&] { return editor->quote().session.has_value(); }, 50ms));
        QVERIFY(app.requests("POST", QStringLiteral("/api/mobile/v2/pricing/quote")) <= quotes + 1);
        // The history column: the cover and the loaded history covers. An earlier version is offered for restoring,
        // which the service does not do: its press says so in the step notice and sends nothing.
        QVERIFY(app.shown(QStringLiteral("voice-subtitle-history-thumbnail-0")));
        QVERIFY(!app.shown(QStringLiteral("voice-subtitle-history-thumbnail-0"))->property("hasAction").toBool());
        QQuickItem* earlier = app.shown(QStringLiteral("voice-subtitle-history-thumbnail-1"));
        QVERIFY(earlier);
        app.recordToasts();
        const auto writes = [&] {
            int n = 0;
            for (const auto& entry : app.server.requestLog().entries())
                n += entry.method == "GET" ? 0 : 1;
            return n;
        };
        const int sentBefore = writes();
        // The dialog's press handler, as the detail's tests press theirs.
        QVERIFY(QMetaObject::invokeMethod(earlier, "clicked"));
        QVERIFY(app.drive([&] { return app.toasts.contains(storyboardDeletionMessages::restoreUnavailable); }, 50ms));
        QCOMPARE(writes(), sentBefore);
        QVERIFY(app.model()->voiceEditor());
        // The shot's video opens inline (over libmpv, through the URL rules).
        QVERIFY(editor->preview()->hasVideo());
        QVERIFY(waitFor([&] { return editor->preview()->status() == QLatin1String("ready"); }));
        QVERIFY(app.shown(QStringLiteral("voice-subtitle-video-surface")));
        app.shot(QStringLiteral("voice-app-wide.png"));

        // Escape closes it.
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QVERIFY(app.drive([&] { return !app.model()->voiceEditor(); }, 50ms));
        QVERIFY(!app.shown(QStringLiteral("voice-subtitle-desktop-layout")));

        // Narrow: the focused card's voice button opens the mobile layout.
        app.window()->resize(390, 844);
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("storyboard-mobile-voice")) != nullptr; }, 50ms));
        app.click(app.item(QStringLiteral("storyboard-mobile-voice")));
        QVERIFY(app.drive([&] { return app.shown(QStringLiteral("voice-subtitle-mobile-layout")) != nullptr; }, 50ms));
        QVERIFY(app.shown(QStringLiteral("voice-subtitle-mobile-header")));
        QVERIFY(!app.shown(QStringLiteral("voice-subtitle-mobile-note")));
        app.shot(QStringLiteral("voice-app-narrow.png"));
        app.click(app.shown(QStringLiteral("voice-subtitle-mobile-close")));
        QVERIFY(app.drive([&] { return !app.model()->voiceEditor(); }, 50ms));
    }

    // The history's version thumbnails and the shot's cover are decoded at the size the editor shows them, not at the
    // stand-in's 360x640 (the size its picture addresses carry).
    void theEditorsPicturesAreDecodedAtTheirShownSize_data() {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QSize>("window");
        QTest::newRow("version thumbnail") << "voice-subtitle-history-thumbnail-0" << QSize(1280, 800);
        // On a lower window, where the cover is shown smaller than its own size.
        QTest::newRow("shot cover") << "voice-subtitle-preview-image" << QSize(1280, 600);
    }
    void theEditorsPicturesAreDecodedAtTheirShownSize() {
        QFETCH(QString, holder);
        QFETCH(QSize, window);
        VoiceSubtitleApp app(false);
        app.window()->resize(window);
        QVERIFY(waitFor([&] { return app.window()->size() == window; }));
        QVERIFY(app.openOnBoard());
        QVERIFY(app.openEditor(app.controller()->state().storyboards.at(0)));
        QVERIFY(app.drive([&] { return app.shown(holder) != nullptr; }, 50ms));
        QQuickItem* picture = findIn(app.shown(holder), QStringLiteral("app-image-picture"), false);
        QVERIFY(picture);
        QVERIFY(app.drive([&] { return picture->property("status").toInt() == 1; }, 50ms));
        const QUrlQuery served(picture->property("source").toUrl());
        const QSize own(served.queryItemValue(QStringLiteral("w")).toInt(),
                        served.queryItemValue(QStringLiteral("h")).toInt());
        QCOMPARE(own, QSize(360, 640));
        const qreal ratio = app.window()->devicePixelRatio();
        QVERIFY2(app.drive([&] { return decodedAtShownSize(picture, own, ratio).isEmpty(); }, 50ms),
                 qPrintable(decodedAtShownSize(picture, own, ratio)));
    }

    void theRegenerationShowsTheShotsQuote_data() {
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<int>("quoteStatus");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("priced");
        QTest::newRow("enough") << qint64(1000) << 0 << QStringLiteral("重新生成  消耗%1积分") << true;
        QTest::newRow("short balance") << qint64(0) << 0 << QStringLiteral("重新生成  积分不足") << true;
        QTest::newRow("quote refused") << qint64(1000) << 400 << QStringLiteral("报价失败，点击重试") << false;
    }

    // The button's label follows the service's quote of the shot (the one its card prices), short balance and
    // refused quote included; the editor asks for no quote the board has not already asked for.
    void theRegenerationShowsTheShotsQuote() {
        QFETCH(qint64, balance);
        QFETCH(int, quoteStatus);
        QFETCH(QString, label);
        QFETCH(bool, priced);
        VoiceSubtitleApp app(false);
        fundAndPriceOn(app.server, app.userId.toLongLong(), app.clock);
        standinSetBalance(app.server, app.userId.toLongLong(), balance);
        if (quoteStatus) {
            StandinFault refused;
            refused.status = quoteStatus;
            app.server.faults().push("POST", QStringLiteral("/api/mobile/v2/pricing/quote"), refused, 100);
        }
        QVERIFY(app.openOnBoard());
        const WorkbenchV2Storyboard target = app.controller()->state().storyboards.at(0);
        QVERIFY(app.openEditor(target));
        VoiceSubtitleEditorModel* editor = app.editor();
        QVERIFY2(app.drive([&] { return !editor->quote().loading; }, 50ms), qPrintable(editor->regenerateLabel()));
        QCOMPARE(editor->quote().session.has_value(), priced);
        QCOMPARE(editor->quote().failed, !priced);
        if (priced) {
            // The service's own reply: the shot's video quote for the board's copy and versions.
            const std::optional<ShotVideoQuoteKey> key = storyboardVideoOperation(editor->quote().session->request());
            QVERIFY(key);
            QCOMPARE(key->storyboardId, target.numericId().value_or(-1));
            QCOMPARE(key->scriptCopyId, app.copyId);
            QCOMPARE(editor->quote().session->quote().enough, balance > 0);
        }
        const QString expected =
            label.contains(QLatin1String("%1")) ? label.arg(editor->quote().session->quote().payablePointsText) : label;
        QCOMPARE(editor->regenerateLabel(), expected);
        QQuickItem* regenerate = app.shown(QStringLiteral("voice-subtitle-regenerate"));
        QVERIFY(regenerate);
        QVERIFY(app.drive([&] { return regenerate->property("label").toString() == expected; }, 50ms));
        // Still no dialogue rows: nothing to regenerate.
        QVERIFY(!regenerate->property("hasAction").toBool());
    }

    void aRegenerationRunsOnceAndAVoiceIsChosen() {
        VoiceSubtitleApp app(true);
        standinSetBalance(app.server, app.userId.toLongLong(), 1000);
        // Four voices, each with a sample the stand-in serves.
        Json& voices = app.server.store().table("creation_voices");
        voices = Json::array();
        for (int i = 1; i <= 4; ++i)
            voices.push_back(Json{
                {"id", i},
                {"name", (QStringLiteral("音色%1").arg(i)).toStdString()},
                {"avatar_url", ""},
                {"gender", i % 2 ? 2 : 1},
                {"age", "3"},
                {"audio_url", (app.server.baseUrl() + QStringLiteral("/standin/voices/%1.mp3").arg(i)).toStdString()},
                {"sort", i}});
        QVERIFY(app.openOnBoard());
        const WorkbenchV2Storyboard target = app.controller()->state().storyboards.at(0);
        QVERIFY(app.openEditor(target));
        VoiceSubtitleEditorModel* editor = app.editor();
        QCOMPARE(editor->rows()->count(), 2);
        // The inline video plays through libmpv; Space on the focused player toggles it.
        QVERIFY(waitFor([&] { return editor->preview()->status() == QLatin1String("ready"); }));
        QQuickItem* video = app.shown(QStringLiteral("voice-subtitle-preview-video"));
        QVERIFY(video);
        video->forceActiveFocus();
        QTest::keyClick(app.window(), Qt::Key_Space);
        QVERIFY(waitFor([&] {
            return editor->preview()->playing() &&
                   editor->preview()->controller()->state().position > std::chrono::milliseconds(300);
        }));
        QTest::keyClick(app.window(), Qt::Key_Space);
        QVERIFY(waitFor([&] { return !editor->preview()->playing(); }));
        QVERIFY(editor->regenerateEnabled());
        QVERIFY(app.drive(
            [&] {
                return app.shown(QStringLiteral("storyboard-%1-line-b").arg(editor->detail()->storyboardId)) != nullptr;
            },
            50ms));
        app.shot(QStringLiteral("voice-app-rows.png"));

        // Two quick presses: one regeneration, which the controller refuses with its notice; nothing is sent.
        int notices = 0;
        QObject::connect(app.controller().get(), &WorkbenchController::projectionPublished, editor,
                         [&notices](WorkbenchProjectionPtr previous, WorkbenchProjectionPtr current) {
                             const QString& unavailable = storyboardMessages::dialogueUnavailable;
                             if (current && current->state.notice == unavailable &&
                                 (!previous || previous->state.notice != unavailable))
                                 ++notices;
                         });
        const int before = app.server.requestLog().count();
        editor->setLineText(1, QStringLiteral("看见了，真好看。"));
        editor->submit();
        editor->submit();
        QVERIFY(app.drive([&] { return !editor->submitting(); }, 50ms));
        QCOMPARE(notices, 1);
        QCOMPARE(editor->errorText(), storyboardMessages::dialogueUnavailable);
        QVERIFY(!editor->isClosed());
        int sent = 0;
        for (int i = before; i < app.server.requestLog().count(); ++i) {
            const QString path = app.server.requestLog().entries().at(i).path;
            sent += path.contains(QLatin1String("/pricing/quote")) || path.contains(QLatin1String("/tasks")) ? 1 : 0;
        }
        QCOMPARE(sent, 0);
        int spent = 0;
        for (const Json& quote : app.server.store().table("pricing_quotes"))
            spent += quote["usedBy"].is_string() ? 1 : 0;
        QCOMPARE(spent, 0);
        QVERIFY(app.drive([&] { return app.shown(QStringLiteral("voice-subtitle-error")) != nullptr; }, 50ms));
        app.shot(QStringLiteral("voice-app-refused.png"));

        // A row's voice: the catalog's picker, a sample through libmpv, then 确定.
        const int catalog = app.requests("GET", QStringLiteral("/api/mobile/voices"));
        editor->pickVoice(1);
        QVERIFY(app.drive([&] { return editor->voicePicker() != nullptr; }, 50ms));
        VoicePickerModel* picker = editor->voicePicker();
        QCOMPARE(picker->options().size(), 4);
        QVERIFY(app.requests("GET", QStringLiteral("/api/mobile/voices")) <= catalog + 1);
        QVERIFY(app.drive([&] { return app.shown(QStringLiteral("voice-option-2-sample")) != nullptr; }, 50ms));
        // The grid lays its tiles out on the next frames.
        for (int i = 0; i < 5; ++i) {
            processEvents();
            app.window()->grabWindow();
        }
        app.click(app.shown(QStringLiteral("voice-option-2-sample")));
        QVERIFY(waitFor([&] {
            const auto& adapter = picker->samples()->adapter();
            return picker->playingId() == QLatin1String("2") && adapter && adapter->controller() &&
                   adapter->controller()->state().playing &&
                   adapter->controller()->state().position > std::chrono::milliseconds(200);
        }));
        app.shot(QStringLiteral("voice-app-picker.png"));
        app.click(app.shown(QStringLiteral("voice-option-2")));
        app.click(app.shown(QStringLiteral("workbench-picker-dialog-confirm")));
        QVERIFY(app.drive([&] { return editor->voicePicker() == nullptr; }, 50ms));
        QCOMPARE(editor->rows()->rows().at(1).values.at(2).toString(), QStringLiteral("音色2"));
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QVERIFY(app.drive([&] { return !app.model()->voiceEditor(); }, 50ms));
    }
};

MZ_TEST(VoiceSubtitleIntegrationTest)
#include "VoiceSubtitleIntegrationTest.moc"
