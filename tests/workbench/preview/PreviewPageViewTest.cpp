// The preview step's page as shipped (PreviewPage.qml over the real page model and the scope's playback state):
// its layouts by its own width, the failure view and "重试", the export button's rule, the episode selector with its
// fallback entry, the first clip chosen after a frame, Space toggling once while held, and the Tab order, with
// screenshots wide and narrow.
#include "support/TestSupport.h"

#include "account/ViewTestSupport.h"
#include "core/async/ManualUiDispatcher.h"
#include "core/scope/PlatformProviders.h"
#include "design/KeyedListModel.h"
#include "features/workbench/preview/controller/PreviewPlaybackController.h"
#include "features/workbench/preview/controller/PreviewViewSettingsController.h"
#include "features/workbench/preview/ui/PreviewClipPlayerModel.h"
#include "features/workbench/preview/ui/PreviewPageModel.h"
#include "features/workbench/preview/ui/PreviewTimelineModel.h"
#include "features/workbench/widgets/video/VideoPlayback.h"
#include "workbench/widgets/FakeVideoController.h"

#include <QImage>
#include <QKeyEvent>
#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace mz;

namespace {

QCoro::Task<QString> pageTestResolve(QString url) {
    co_return url;
}

QQuickItem* pageItemNamed(QQuickItem* item, const QString& name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = pageItemNamed(child, name))
            return found;
    return nullptr;
}

WorkbenchV2Storyboard storyboardOf(const QString& id, qint64 episodeId, qint64 shotNo, const QString& url = {},
                                   qint64 durationMs = 0) {
    WorkbenchV2Storyboard storyboard;
    storyboard.id = id;
    storyboard.episodeId = episodeId;
    storyboard.shotNo = shotNo;
    storyboard.videoUrl = url;
    storyboard.durationMs = durationMs;
    return storyboard;
}

PreviewClip clipOf(const QString& id, int index, qint64 durationMs) {
    PreviewClip clip;
    clip.id = id;
    clip.index = index;
    clip.durationMs = durationMs;
    clip.videoUrl = QStringLiteral("https://cdn.example/") + id + QStringLiteral(".mp4");
    return clip;
}

PreviewEpisode episodeOf(qint64 id, int no, const QString& title) {
    PreviewEpisode episode;
    episode.episodeId = id;
    episode.episodeNo = no;
    episode.title = title;
    return episode;
}

ExportEpisodeOption optionOf(qint64 id, int no) {
    ExportEpisodeOption option;
    option.episodeId = id;
    option.episodeNo = no;
    option.title = QStringLiteral("第") + QString::number(no) + QStringLiteral("集");
    return option;
}

// A loaded episode: two episodes, three clips of the first, its storyboards, both export options.
PreviewStepViewData loadedData() {
    PreviewStepViewData data;
    data.projectId = 41;
    data.currentScriptCopyId = 7;
    data.storyboards = {storyboardOf(QStringLiteral("101"), 31, 1), storyboardOf(QStringLiteral("102"), 31, 2),
                        storyboardOf(QStringLiteral("103"), 31, 3), storyboardOf(QStringLiteral("201"), 32, 1)};
    data.previewState.projectId = 41;
    data.previewState.scriptCopyId = 7;
    data.previewState.contentVersion = 5;
    data.previewState.status = WorkbenchPreviewLoadStatus::success;
    data.previewState.clips = {clipOf(QStringLiteral("101"), 0, 3000), clipOf(QStringLiteral("102"), 1, 2000),
                               clipOf(QStringLiteral("103"), 2, 4000)};
    data.previewState.episodes = {episodeOf(31, 1, QStringLiteral("相遇")), episodeOf(32, 2, QStringLiteral("回信"))};
    data.previewState.selectedEpisodeId = 31;
    data.episodes = {optionOf(31, 1), optionOf(32, 2)};
    data.episodes[0].selected = true;
    return data;
}

// A touch screen known to the window system, as touch input needs one; made once, it lives as long as the app.
QPointingDevice* pageTouchScreen() {
    static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    return device;
}

} // namespace

class PreviewPageViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::WarningCatcher> m_warnings;
    std::unique_ptr<ManualUiDispatcher> m_dispatcher;
    std::unique_ptr<FakeVideoControllerFactory> m_videos;
    std::unique_ptr<Scope> m_scope;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<PreviewPageModel> m_model;
    QQuickItem* m_root = nullptr;
    QList<QList<WorkbenchV2Storyboard>> m_retries;
    QList<qint64> m_loads;
    QStringList m_opened;

    QQuickItem* item(const QString& name) const { return pageItemNamed(m_window->contentItem(), name); }
    void settle() {
        for (int i = 0; i < 6; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Positioners place their children on the window's polish, which a loaded machine's render loop may not
        // have reached yet: a grab polishes and renders at once.
        if (m_window) {
            m_window->grabWindow();
            QCoreApplication::processEvents();
        }
    }
    void frame() {
        m_dispatcher->presentFrame();
        m_dispatcher->runPosted();
        settle();
    }
    PreviewPageActions actions() {
        PreviewPageActions actions;
        actions.retryPreview = [this](const QList<WorkbenchV2Storyboard>& storyboards) {
            m_retries.append(storyboards);
        };
        actions.selectEpisode = [this](qint64 episodeId) { m_loads.append(episodeId); };
        actions.openStoryboardDetail = [this](const QString& id) { m_opened << QStringLiteral("detail ") + id; };
        actions.openVoiceSubtitleEditor = [this](const QString& id) { m_opened << QStringLiteral("voice ") + id; };
        return actions;
    }
    void feed(const PreviewStepViewData& data) {
        m_model->setInputs(data, {}, actions());
        settle();
    }
    void show(QSize size, const PreviewStepViewData& data) {
        m_window->resize(size);
        // Clicks near the foot of a taller window are lost until the platform has resized it.
        QVERIFY(test::waitFor([&] { return m_window->size() == size; }));
        m_model->setScope(m_scope.get());
        feed(data);
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport Mozhou.Workbench.Preview\n"
                          "PreviewPage { }\n",
                          QUrl(QStringLiteral("qrc:/tests/preview/Page.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QObject* object = component.createWithInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(m_model.get()))}});
        QVERIFY2(object, qPrintable(component.errorString()));
        m_root = qobject_cast<QQuickItem*>(object);
        m_root->setParentItem(m_window->contentItem());
        m_root->setSize(QSizeF(size));
        settle();
    }
    void resize(QSize size) {
        m_window->resize(size);
        m_root->setSize(QSizeF(size));
        settle();
    }
    void shoot(const QString& name) {
        settle();
        const QImage image = m_window->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(test::outputDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    // At `at` inside the target, its centre when not given.
    void click(QQuickItem* target, std::optional<QPointF> at = std::nullopt) {
        QVERIFY(target);
        const QPointF point = target->mapToScene(at.value_or(QPointF(target->width() / 2, target->height() / 2)));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, point.toPoint());
        settle();
    }
    void sendKey(QEvent::Type type, Qt::Key key, bool autoRepeat) {
        QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString(), autoRepeat);
        QCoreApplication::sendEvent(m_window.get(), &event);
        settle();
    }
    std::shared_ptr<PreviewPlaybackController> playback(qint64 projectId = 41) {
        return m_scope->read(previewPlaybackProvider(projectId));
    }
    QStringList entryLabels() const {
        QStringList labels;
        const KeyedListModel* list = m_model->episodes();
        for (const KeyedListModel::Row& row : list->rows())
            labels << row.values[1].toString() + (row.values[2].toBool() ? QStringLiteral("*") : QString());
        return labels;
    }
    // The enabled flag of an action button's control in this layout.
    // Where playback stands on the episode's timeline: the clips before the current one and the position in it.
    qint64 episodeMs() {
        const PreviewPlaybackState state = playback()->state();
        const QList<PreviewClip> clips = m_model->timelineClips();
        qint64 ms = state.positionMs;
        for (int i = 0; i < state.currentIndex.value_or(0) && i < clips.size(); ++i)
            ms += clips[i].durationMs;
        return ms;
    }
    // The episode time under a point of the window, as the timeline maps it.
    qint64 timeUnder(QPoint at) const {
        QQuickItem* content = item(QStringLiteral("preview-timeline-content"));
        return m_model->timeline()->layout().timeMsAtX(content->mapFromScene(QPointF(at)).x());
    }
    QPoint centreOf(const QString& name) const {
        QQuickItem* found = item(name);
        return found ? found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint() : QPoint();
    }
    // After a touch step: the test process delivers touches as they come (no compression until the next frame), so
    // what the step changed is in once its events and the window's polish have run.
    void drawFrame() { settle(); }
    double timelineOffset() const {
        return item(QStringLiteral("preview-timeline-scroll-view"))->property("contentX").toDouble();
    }
    bool actionEnabled(const QString& key) const {
        QQuickItem* button = item(key);
        if (!button)
            return false;
        QQuickItem* control = qvariant_cast<QQuickItem*>(button->property("control"));
        return control && control->isEnabled();
    }

private slots:
    void init() {
        m_warnings = std::make_unique<test::WarningCatcher>();
        m_dispatcher = std::make_unique<ManualUiDispatcher>();
        // The stage plays through fake players over addresses resolved as they are: nothing is downloaded.
        m_videos = std::make_unique<FakeVideoControllerFactory>();
        FakeVideoControllerFactory* videos = m_videos.get();
        m_scope = std::make_unique<Scope>(
            std::vector<Override>{uiDispatcherProvider.overrideWithValue(m_dispatcher.get()),
                                  videoControllerFactoryProvider.overrideWithValue(VideoControllerCreate(
                                      [videos](const QString& url) { return videos->create(url); })),
                                  cachedVideoPathProvider.overrideWithValue(VideoPathResolver(&pageTestResolve))});
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_model = std::make_unique<PreviewPageModel>();
        m_window = std::make_unique<QQuickWindow>();
        m_window->setColor(QColor(QStringLiteral("#171512")));
        m_window->resize(1280, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_retries.clear();
        m_loads.clear();
        m_opened.clear();
    }
    void cleanup() {
        delete m_root;
        m_root = nullptr;
        settle();
        m_window.reset();
        m_engine.reset();
        m_model.reset();
        // The stage's loads end on the dispatcher: what the page's end cancelled resumes there.
        m_dispatcher->runPosted();
        m_scope->dispose();
        m_scope.reset();
        m_videos.reset();
        m_dispatcher.reset();
        settle();
        const QStringList warnings = m_warnings->take();
        m_warnings.reset();
        QCOMPARE(warnings, QStringList());
    }

    // 599 is narrow (the scrolling list over the footer), 600 wide (the action bar over the body); the page's own
    // width decides, whatever the window's.
    void layoutByThePagesOwnWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("narrow");
        QTest::newRow("599") << 599 << true;
        QTest::newRow("600") << 600 << false;
    }
    void layoutByThePagesOwnWidth() {
        QFETCH(int, width);
        QFETCH(bool, narrow);
        show(QSize(900, 700), loadedData());
        m_root->setWidth(width);
        settle();
        QCOMPARE(m_model->narrow(), narrow);
        QCOMPARE(item(QStringLiteral("preview-mobile-actions-footer")) != nullptr, narrow);
        QCOMPARE(item(QStringLiteral("preview-mobile-layout")) != nullptr, narrow);
        QCOMPARE(item(QStringLiteral("preview-action-bar")) != nullptr, !narrow);
        QVERIFY(item(QStringLiteral("preview-stage-slot")));
        QVERIFY(item(QStringLiteral("preview-timeline-slot")));
        QCOMPARE(m_model->timelineLabelWidth(), narrow ? 38.0 : 56.0);
        QCOMPARE(m_model->timelineShowsToolbar(), !narrow);
        if (!narrow) {
            QCOMPARE(item(QStringLiteral("preview-action-bar"))->height(), 56.0);
            QCOMPARE(item(QStringLiteral("preview-episode-column"))->width(), 126.0);
            QCOMPARE(item(QStringLiteral("preview-timeline-slot"))->height(), 190.0);
        } else {
            QCOMPARE(item(QStringLiteral("preview-mobile-timeline-card"))->height(), 218.0);
            QQuickItem* player = item(QStringLiteral("preview-mobile-player-stage"));
            QCOMPARE(player->height(), player->width() * 9 / 16);
        }
    }

    // The sizes a user sees, looked at as screenshots: wide from 1440 down to 800, narrow at 390 x 844.
    void wideAndNarrowScreens_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1440x900") << QSize(1440, 900);
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("1024x768") << QSize(1024, 768);
        QTest::newRow("800x600") << QSize(800, 600);
        QTest::newRow("390x844") << QSize(390, 844);
    }
    void wideAndNarrowScreens() {
        QFETCH(QSize, size);
        show(size, loadedData());
        const bool narrow = size.width() < 600;
        QCOMPARE(m_model->narrow(), narrow);
        QQuickItem* stage = item(QStringLiteral("preview-stage-slot"));
        QQuickItem* timeline = item(QStringLiteral("preview-timeline-slot"));
        QVERIFY(stage && timeline);
        QVERIFY(stage->width() > 200 && stage->height() > 100);
        QVERIFY(timeline->mapToScene(QPointF()).y() >= stage->mapToScene(QPointF(0, stage->height())).y());
        if (narrow) {
            QVERIFY(item(QStringLiteral("preview-mobile-stage-header")));
            QVERIFY(item(QStringLiteral("preview-mobile-episode-strip")));
            QVERIFY(item(QStringLiteral("preview-mobile-primary-export")));
            QVERIFY(item(QStringLiteral("preview-mobile-primary-download")));
            // The two compact buttons share the footer equally.
            QCOMPARE(item(QStringLiteral("workbench-export-video"))->width(),
                     item(QStringLiteral("workbench-download-export"))->width());
            QCOMPARE(item(QStringLiteral("workbench-export-video"))->height(), 44.0);
        } else {
            // Right-aligned in the bar, export before download.
            QQuickItem* exportButton = item(QStringLiteral("workbench-export-video"));
            QQuickItem* download = item(QStringLiteral("workbench-download-export"));
            QVERIFY(exportButton->mapToScene(QPointF()).x() < download->mapToScene(QPointF()).x());
            QVERIFY(download->mapToScene(QPointF(download->width(), 0)).x() > size.width() - 40);
        }
        // After the first frame: clip 1 chosen, its video on the stage.
        frame();
        QVERIFY(test::waitFor([&] {
            m_dispatcher->runPosted();
            return m_model->stage()->surfaceCase() == QLatin1String("video");
        }));
        shoot(QStringLiteral("preview-page-") + QString::number(size.width()));
    }

    // A load that failed and left no clips shows "时间轴加载失败"; "重试" sends the storyboards. With clips, or while
    // loading, the body shows.
    void theFailureViewAndRetry_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("clips");
        QTest::addColumn<bool>("failure");
        QTest::addColumn<QSize>("size");
        QTest::newRow("error without clips")
            << int(WorkbenchPreviewLoadStatus::error) << false << true << QSize(1280, 800);
        QTest::newRow("error without clips, narrow")
            << int(WorkbenchPreviewLoadStatus::error) << false << true << QSize(390, 844);
        QTest::newRow("partial failure without clips")
            << int(WorkbenchPreviewLoadStatus::partialFailure) << false << true << QSize(1280, 800);
        QTest::newRow("partial failure with three clips")
            << int(WorkbenchPreviewLoadStatus::partialFailure) << true << false << QSize(1280, 800);
        QTest::newRow("loading without clips")
            << int(WorkbenchPreviewLoadStatus::loading) << false << false << QSize(1280, 800);
        QTest::newRow("stale without clips")
            << int(WorkbenchPreviewLoadStatus::stale) << false << false << QSize(1280, 800);
    }
    void theFailureViewAndRetry() {
        QFETCH(int, status);
        QFETCH(bool, clips);
        QFETCH(bool, failure);
        QFETCH(QSize, size);
        PreviewStepViewData data = loadedData();
        data.previewState.status = WorkbenchPreviewLoadStatus(status);
        if (!clips)
            data.previewState.clips.clear();
        show(size, data);
        QCOMPARE(m_model->showsFailure(), failure);
        QCOMPARE(item(QStringLiteral("preview-load-failure")) != nullptr, failure);
        QCOMPARE(item(QStringLiteral("preview-stage-slot")) != nullptr, !failure);
        // The actions stay around the failure view.
        QVERIFY(item(QStringLiteral("workbench-download-export")));
        if (!failure)
            return;
        QQuickItem* retry = item(QStringLiteral("preview-load-retry"));
        QVERIFY(retry);
        QCOMPARE(retry->property("label").toString(), QStringLiteral("重试"));
        if (size.width() >= 600)
            shoot(QStringLiteral("preview-page-failure"));
        click(retry);
        QCOMPARE(m_retries.size(), 1);
        QCOMPARE(m_retries.first(), data.storyboards);
    }

    // Export opens only with an option of a positive episode id; download always.
    void theExportButtonsRule_data() {
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QSize>("size");
        QTest::newRow("no options") << QList<qint64>{} << false << QSize(1280, 800);
        QTest::newRow("only 0 and -1") << QList<qint64>{0, -1} << false << QSize(1280, 800);
        QTest::newRow("only 0, narrow") << QList<qint64>{0} << false << QSize(390, 844);
        QTest::newRow("one positive") << QList<qint64>{0, 32} << true << QSize(1280, 800);
        QTest::newRow("one positive, narrow") << QList<qint64>{32} << true << QSize(390, 844);
    }
    void theExportButtonsRule() {
        QFETCH(QList<qint64>, ids);
        QFETCH(bool, enabled);
        QFETCH(QSize, size);
        PreviewStepViewData data = loadedData();
        data.episodes.clear();
        for (qint64 id : ids)
            data.episodes.append(optionOf(id, 1));
        show(size, data);
        QCOMPARE(m_model->canExport(), enabled);
        QCOMPARE(actionEnabled(QStringLiteral("workbench-export-video")), enabled);
        QVERIFY(actionEnabled(QStringLiteral("workbench-download-export")));
        if (size.width() < 600)
            QCOMPARE(item(QStringLiteral("preview-mobile-primary-export"))->opacity(), enabled ? 1.0 : 0.5);
        QSignalSpy exports(m_model.get(), &PreviewPageModel::exportRequested);
        QSignalSpy downloads(m_model.get(), &PreviewPageModel::downloadsRequested);
        click(item(QStringLiteral("workbench-export-video")));
        click(item(QStringLiteral("workbench-download-export")));
        QCOMPARE(exports.size(), enabled ? 1 : 0);
        QCOMPARE(downloads.size(), 1);
        if (enabled)
            QCOMPARE(m_model->exportOptions(), data.episodes);
    }

    // The preview's episodes in order, the selected one marked; a press asks for its load after going back to the
    // first clip, also on the selected entry. Narrow entries carry their keys, wide ones none.
    void theEpisodeSelector_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1280, 800);
        QTest::newRow("narrow") << QSize(390, 844);
    }
    void theEpisodeSelector() {
        QFETCH(QSize, size);
        show(size, loadedData());
        QCOMPARE(entryLabels(), (QStringList{QStringLiteral("相遇*"), QStringLiteral("回信")}));
        const bool narrow = size.width() < 600;
        QCOMPARE(item(QStringLiteral("preview-mobile-episode-32")) != nullptr, narrow);
        playback()->jumpToClip(2, 3, 500);
        playback()->setPosition(900);
        click(item(narrow ? QStringLiteral("preview-mobile-episode-32") : QStringLiteral("preview-episode-32")));
        QCOMPARE(m_loads, QList<qint64>{32});
        QCOMPARE(playback()->state().currentIndex, std::optional<int>(0));
        QCOMPARE(playback()->state().positionMs, qint64(0));
        // The jump's seek to 0, still pending or already carried out by the stage.
        QCOMPARE(playback()->state().pendingSeekMs.value_or(0), qint64(0));
        // The selected entry too.
        m_model->chooseEpisode(31);
        QCOMPARE(m_loads, (QList<qint64>{32, 31}));
    }

    // Without the preview's episodes: one entry for the current clip's episode, by its id and numbered; none with
    // no clips is entry 1. Nothing loaded yet: the press only asks for the load.
    void theFallbackEntry() {
        PreviewStepViewData data = loadedData();
        data.previewState.episodes.clear();
        data.previewState.selectedEpisodeId.reset();
        data.episodes.clear();
        // The clips are of the third of the storyboards' episodes.
        data.storyboards = {storyboardOf(QStringLiteral("101"), 31, 1), storyboardOf(QStringLiteral("201"), 32, 1),
                            storyboardOf(QStringLiteral("301"), 33, 1), storyboardOf(QStringLiteral("302"), 33, 2)};
        data.previewState.clips = {clipOf(QStringLiteral("301"), 0, 3000), clipOf(QStringLiteral("302"), 1, 2000)};
        show(QSize(390, 844), data);
        QCOMPARE(entryLabels(), QStringList{QStringLiteral("第3集*")});
        QCOMPARE(m_model->episodeEntries().first().episodeId, qint64(33));
        click(item(QStringLiteral("preview-mobile-episode-33")));
        QCOMPARE(m_loads, QList<qint64>{33});
        // An export option names the episode's number.
        data.episodes = {optionOf(33, 5)};
        feed(data);
        QCOMPARE(entryLabels(), QStringList{QStringLiteral("第5集*")});

        data.previewState.clips.clear();
        feed(data);
        QCOMPARE(entryLabels(), QStringList{QStringLiteral("第1集*")});
        QCOMPARE(m_model->episodeEntries().first().episodeId, qint64(1));
        const PreviewPlaybackState before = playback()->state();
        // The strip makes its new entry in the next frame.
        QVERIFY(test::waitFor([&] { return item(QStringLiteral("preview-mobile-episode-1")) != nullptr; }));
        click(item(QStringLiteral("preview-mobile-episode-1")));
        QCOMPARE(m_loads, (QList<qint64>{33, 1}));
        QCOMPARE(playback()->state(), before);
    }

    // Without a project the episode handler does nothing.
    void noProjectNoLoad() {
        PreviewStepViewData data = loadedData();
        data.projectId.reset();
        show(QSize(1280, 800), data);
        QCOMPARE(m_root->findChild<QQuickItem*>(QStringLiteral("workbench-preview-0")) != nullptr, true);
        m_model->chooseEpisode(32);
        QVERIFY(m_loads.isEmpty());
    }

    // The timeline shows the preview's clips, or while it has none and names no episode, the playable storyboards
    // of their first episode; a seek then moves nothing.
    void timelineClipsAndTheFallback() {
        PreviewStepViewData data = loadedData();
        show(QSize(1280, 800), data);
        QCOMPARE(m_model->timelineClips(), data.previewState.clips);
        data.previewState = WorkbenchPreviewState::stale(41, 7, 5);
        data.storyboards = {storyboardOf(QStringLiteral("202"), 32, 2, QStringLiteral("u202"), 1000),
                            storyboardOf(QStringLiteral("102"), 31, 2, QStringLiteral("u102"), 2000),
                            storyboardOf(QStringLiteral("101"), 31, 1, QStringLiteral("u101"), 1500),
                            storyboardOf(QStringLiteral("100"), 31, 0, QString(), 1500),
                            storyboardOf(QStringLiteral("103"), 31, 3, QStringLiteral("u103"), 0)};
        feed(data);
        const QList<PreviewClip> fallback = m_model->timelineClips();
        QCOMPARE(fallback.size(), 2);
        QCOMPARE(fallback[0].id, QStringLiteral("101"));
        QCOMPARE(fallback[0].index, 0);
        QCOMPARE(fallback[0].durationMs, qint64(1500));
        QCOMPARE(fallback[1].id, QStringLiteral("102"));
        QCOMPARE(fallback[1].index, 1);
        QCOMPARE(fallback[1].videoUrl, QStringLiteral("u102"));
        const PreviewPlaybackState before = playback()->state();
        m_model->seekToTimelineMs(2000);
        QCOMPARE(playback()->state(), before);
        // A load that names its episode but has no clips yet shows an empty timeline.
        data.previewState.selectedEpisodeId = 32;
        data.previewState.status = WorkbenchPreviewLoadStatus::loading;
        feed(data);
        QVERIFY(m_model->timelineClips().isEmpty());
        QVERIFY(fallbackPreviewClips({}).isEmpty());
    }

    // Clips appearing choose clip 0, paused at 0, after the frame; a choice already made stays.
    void theFirstClipAfterTheFrame() {
        PreviewStepViewData data = loadedData();
        const QList<PreviewClip> clips = data.previewState.clips;
        data.previewState.clips.clear();
        show(QSize(1280, 800), data);
        frame();
        QCOMPARE(playback()->state().currentIndex, std::optional<int>());
        data.previewState.clips = clips;
        feed(data);
        QCOMPARE(playback()->state().currentIndex, std::optional<int>());
        QCOMPARE(m_dispatcher->waitingForFrame(), 1);
        frame();
        QCOMPARE(playback()->state(), (PreviewPlaybackState{0, 0, false, std::nullopt, false}));
        // The same data again schedules nothing.
        feed(data);
        QCOMPARE(m_dispatcher->waitingForFrame(), 0);
        playback()->jumpToClip(2, 3);
        data.storyboards.removeLast();
        feed(data);
        frame();
        QCOMPARE(playback()->state().currentIndex, std::optional<int>(2));
    }

    // A page gone before its frame leaves the playback state alone.
    void aPageGoneBeforeItsFrameSelectsNothing() {
        show(QSize(1280, 800), loadedData());
        QVERIFY(m_model->shown());
        QCOMPARE(m_dispatcher->waitingForFrame(), 1);
        delete m_root;
        m_root = nullptr;
        settle();
        QVERIFY(!m_model->shown());
        frame();
        QCOMPARE(playback()->state().currentIndex, std::optional<int>());
    }

    // After a click on the page Space toggles playback on key-down only: held, it toggles once.
    void spaceTogglesOnceWhenHeld_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1280, 800);
        QTest::newRow("narrow") << QSize(390, 844);
    }
    void spaceTogglesOnceWhenHeld() {
        QFETCH(QSize, size);
        show(size, loadedData());
        frame();
        // A press anywhere gives the page its focus; on the stage it also toggles, so press beside it.
        click(item(size.width() < 600 ? QStringLiteral("preview-mobile-stage-header")
                                      : QStringLiteral("preview-action-bar")),
              QPointF(8, 8));
        QVERIFY(m_root->hasActiveFocus());
        QCOMPARE(m_window->activeFocusItem(), m_root);
        sendKey(QEvent::KeyPress, Qt::Key_Space, false);
        QVERIFY(playback()->state().isPlaying);
        for (int i = 0; i < 5; ++i)
            sendKey(QEvent::KeyPress, Qt::Key_Space, true);
        sendKey(QEvent::KeyRelease, Qt::Key_Space, false);
        QVERIFY(playback()->state().isPlaying);
        QVERIFY(m_model->playing());
        sendKey(QEvent::KeyPress, Qt::Key_Space, false);
        QVERIFY(!playback()->state().isPlaying);
        // Other keys are left to others.
        QVERIFY(!m_model->handleKey(Qt::Key_Return, true, false));
        QVERIFY(!m_model->handleKey(Qt::Key_Space, false, false));
    }

    // A click on one of the page's controls does what it does and leaves the keyboard with the page: Space then
    // plays rather than pressing the control again.
    void spaceTogglesAfterAClickOnAControl_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("control");
        QTest::newRow("an episode") << QSize(1280, 800) << QString();
        QTest::newRow("an episode, narrow") << QSize(390, 844) << QStringLiteral("preview-mobile-episode-32");
        QTest::newRow("zoom in") << QSize(1280, 800) << QStringLiteral("preview-timeline-zoom-in");
        QTest::newRow("volume") << QSize(1280, 800) << QStringLiteral("preview-player-volume-button");
    }
    void spaceTogglesAfterAClickOnAControl() {
        QFETCH(QSize, size);
        QFETCH(QString, control);
        show(size, loadedData());
        frame();
        if (control.isEmpty()) {
            QQuickItem* column = item(QStringLiteral("preview-episode-column"));
            QVERIFY(column);
            click(column, QPointF(column->width() / 2, 30 + 4 + 15));
        } else {
            click(item(control));
        }
        const QList<qint64> loads = m_loads;
        const double zoom = m_model->zoomPxPerSecond();
        const bool panel = m_model->stage()->volumeSliderShown();
        QVERIFY(!playback()->state().isPlaying);
        sendKey(QEvent::KeyPress, Qt::Key_Space, false);
        sendKey(QEvent::KeyRelease, Qt::Key_Space, false);
        QVERIFY(playback()->state().isPlaying);
        QCOMPARE(m_loads, loads);
        QCOMPARE(m_model->zoomPxPerSecond(), zoom);
        QCOMPARE(m_model->stage()->volumeSliderShown(), panel);
    }

    // Tab walks the visual order: the actions, the stage and its volume, then the episodes, each with its ring.
    void tabFollowsTheVisualOrder() {
        show(QSize(1280, 800), loadedData());
        frame();
        click(item(QStringLiteral("preview-action-bar")), QPointF(8, 8));
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        settle();
        QCOMPARE(test::focusedKey(*m_window), QStringLiteral("workbench-export-video"));
        QQuickItem* ring =
            pageItemNamed(item(QStringLiteral("workbench-export-video")), QStringLiteral("app-focus-ring"));
        QVERIFY(ring && ring->isVisible());
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        settle();
        QCOMPARE(test::focusedKey(*m_window), QStringLiteral("workbench-download-export"));
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        settle();
        QCOMPARE(test::focusedKey(*m_window), QStringLiteral("preview-player-stage"));
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        settle();
        QCOMPARE(test::focusedKey(*m_window), QStringLiteral("preview-player-volume-button"));
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        settle();
        QQuickItem* focused = m_window->activeFocusItem();
        QVERIFY(focused);
        QCOMPARE(focused->property("semanticLabel").toString(), QStringLiteral("选择相遇"));
        QQuickItem* column = item(QStringLiteral("preview-episode-column"));
        QVERIFY(column->isAncestorOf(focused));
        shoot(QStringLiteral("preview-page-episode-focus"));
        // Enter on the entry chooses it.
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        settle();
        QCOMPARE(m_loads, QList<qint64>{31});
    }

    // Narrow, Tab walks the episode strip, then the footer's actions; an entry below the fold scrolls into view.
    void narrowTabOrderScrollsTheList() {
        show(QSize(390, 360), loadedData());
        frame();
        click(item(QStringLiteral("preview-mobile-stage-header")), QPointF(8, 8));
        QQuickItem* list = item(QStringLiteral("preview-mobile-layout"));
        QCOMPARE(list->property("contentY").toReal(), 0.0);
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        settle();
        QCOMPARE(test::focusedKey(*m_window), QStringLiteral("preview-player-stage"));
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        settle();
        QCOMPARE(test::focusedKey(*m_window), QStringLiteral("preview-player-volume-button"));
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        settle();
        QCOMPARE(test::focusedKey(*m_window), QStringLiteral("preview-mobile-episode-31"));
        QVERIFY(list->property("contentY").toReal() > 0);
        QQuickItem* entry = item(QStringLiteral("preview-mobile-episode-31"));
        const qreal bottom = entry->mapToItem(list, QPointF(0, entry->height())).y();
        QVERIFY(bottom <= list->height());
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        settle();
        QCOMPARE(test::focusedKey(*m_window), QStringLiteral("preview-mobile-episode-32"));
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        settle();
        QCOMPARE(test::focusedKey(*m_window), QStringLiteral("preview-timeline-body"));
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        settle();
        QCOMPARE(test::focusedKey(*m_window), QStringLiteral("preview-mobile-primary-export"));
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        settle();
        QCOMPARE(test::focusedKey(*m_window), QStringLiteral("preview-mobile-primary-download"));
        shoot(QStringLiteral("preview-page-narrow-focus"));
        // Space on a focused action presses it rather than toggling playback.
        QSignalSpy downloads(m_model.get(), &PreviewPageModel::downloadsRequested);
        QTest::keyClick(m_window.get(), Qt::Key_Space);
        settle();
        QCOMPARE(downloads.size(), 1);
        QVERIFY(!playback()->state().isPlaying);
    }

    // A finger on the lanes seeks to the time under it and keeps seeking while it drags, the playback state
    // following; lifted over another item it selects nothing. Narrow, dragged past the right edge it scrolls the
    // lanes at each move. A tap on an item seeks and opens its editor.
    void touchDragSeeks_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1280, 800);
        QTest::newRow("narrow") << QSize(390, 844);
    }
    void touchDragSeeks() {
        QFETCH(QSize, size);
        show(size, loadedData());
        frame();
        const QPoint start = centreOf(QStringLiteral("preview-timeline-voice-101")) - QPoint(60, 0);
        QVERIFY(start.y() > 0 && start.y() < size.height());
        QTest::QTouchEventSequence fingers = QTest::touchEvent(m_window.get(), pageTouchScreen(), false);
        fingers.press(0, start).commit();
        drawFrame();
        QCOMPARE(episodeMs(), timeUnder(start));
        QVERIFY(item(QStringLiteral("preview-timeline-body"))->hasActiveFocus());
        qint64 last = episodeMs();
        for (int dx = 30; dx <= 240; dx += 30) {
            fingers.move(0, start + QPoint(dx, 0)).commit();
            drawFrame();
            QCOMPARE(episodeMs(), timeUnder(start + QPoint(dx, 0)));
            QVERIFY(episodeMs() > last);
            last = episodeMs();
        }
        QCOMPARE(playback()->state().currentIndex, std::optional<int>(2));
        QCOMPARE(timelineOffset(), 0.0);
        QQuickItem* viewport = item(QStringLiteral("preview-timeline-viewport"));
        const QPoint end = size.width() < 600
                               ? QPoint(int(viewport->mapToScene(QPointF(viewport->width() - 5, 0)).x()), start.y())
                               : start + QPoint(240, 0);
        if (size.width() < 600) {
            // 5 px from the viewport's right edge: 45 px into the 50 px zone.
            fingers.move(0, end).commit();
            drawFrame();
            QCOMPARE(timelineOffset(), 45 * 0.3);
            // Each move seeks to the time under the finger, then scrolls.
            const qint64 under = timeUnder(end);
            fingers.move(0, end + QPoint(0, 1)).commit();
            drawFrame();
            QCOMPARE(timelineOffset(), 2 * 45 * 0.3);
            QCOMPARE(episodeMs(), under);
        }
        fingers.release(0, end).commit();
        drawFrame();
        QCOMPARE(m_opened, QStringList());
        QCOMPARE(item(QStringLiteral("preview-timeline-playhead"))->x() + 9, m_model->timeline()->playheadX());
        QCOMPARE(m_model->timeline()->playheadX(), m_model->timeline()->layout().xForTimeMs(episodeMs()));

        // A tap seeks and, lifted, opens the item's editor.
        const QPoint tap = centreOf(QStringLiteral("preview-timeline-video-102"));
        fingers.press(1, tap).commit();
        drawFrame();
        fingers.release(1, tap).commit();
        drawFrame();
        QCOMPARE(episodeMs(), timeUnder(tap));
        QCOMPARE(m_opened, QStringList{QStringLiteral("detail 102")});
        // A drag that ends on the item it began on is a scrub: it opens nothing.
        const QPoint inside = centreOf(QStringLiteral("preview-timeline-subtitle-103")) - QPoint(30, 0);
        fingers.press(2, inside).commit();
        drawFrame();
        const qint64 under = timeUnder(inside + QPoint(40, 0));
        fingers.move(2, inside + QPoint(40, 0)).commit();
        drawFrame();
        fingers.release(2, inside + QPoint(40, 0)).commit();
        drawFrame();
        QCOMPARE(episodeMs(), under);
        QCOMPARE(m_opened, QStringList{QStringLiteral("detail 102")});
    }

    // Two fingers on the lanes pinch the zoom: 4 % apart does nothing, 6 % zooms in one step and becomes the
    // reference, 6 % together zooms out; the second finger stops the seeking, which the first takes up again only
    // with a new press.
    void touchPinchZooms_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1280, 800);
        QTest::newRow("narrow") << QSize(390, 844);
    }
    void touchPinchZooms() {
        QFETCH(QSize, size);
        show(size, loadedData());
        frame();
        const int y = centreOf(QStringLiteral("preview-timeline-subtitle-101")).y();
        QQuickItem* viewport = item(QStringLiteral("preview-timeline-viewport"));
        const int left = int(viewport->mapToScene(QPointF()).x()) + 40;
        const QPoint a(left, y);
        const QPoint b(left + 200, y);
        QTest::QTouchEventSequence fingers = QTest::touchEvent(m_window.get(), pageTouchScreen(), false);
        fingers.press(0, a).commit();
        drawFrame();
        const qint64 seekedTo = episodeMs();
        QCOMPARE(seekedTo, timeUnder(a));
        fingers.stationary(0).press(1, b).commit();
        drawFrame();
        fingers.stationary(0).move(1, b + QPoint(8, 0)).commit();
        drawFrame();
        QCOMPARE(m_model->zoomPxPerSecond(), 50.0);
        fingers.stationary(0).move(1, b + QPoint(12, 0)).commit();
        drawFrame();
        QCOMPARE(m_model->zoomPxPerSecond(), 60.0);
        QCOMPARE(m_scope->read(previewViewSettingsProvider)->settings().zoomPxPerSecond, 60.0);
        // 212 is the reference now: 6 % less is 199.
        fingers.stationary(0).move(1, b - QPoint(1, 0)).commit();
        drawFrame();
        QCOMPARE(m_model->zoomPxPerSecond(), 50.0);
        QCOMPARE(episodeMs(), seekedTo);
        // One finger lifted: the other's moves seek nothing until it is pressed again.
        fingers.stationary(0).release(1, b - QPoint(1, 0)).commit();
        drawFrame();
        fingers.move(0, a + QPoint(60, 0)).commit();
        drawFrame();
        QCOMPARE(episodeMs(), seekedTo);
        fingers.release(0, a + QPoint(60, 0)).commit();
        drawFrame();
        QCOMPARE(m_opened, QStringList());
        fingers.press(0, a + QPoint(60, 0)).commit();
        drawFrame();
        QCOMPARE(episodeMs(), timeUnder(a + QPoint(60, 0)));
        fingers.release(0, a + QPoint(60, 0)).commit();
        drawFrame();
    }

    // The timeline's callbacks reach the playback state and the zoom.
    void timelineCallbacks() {
        show(QSize(1280, 800), loadedData());
        m_model->seekToTimelineMs(3001);
        // The seek is pending until the stage has carried it out.
        QCOMPARE(playback()->state().currentIndex, std::optional<int>(1));
        QCOMPARE(playback()->state().positionMs, qint64(1));
        QVERIFY(!playback()->state().isPlaying);
        QCOMPARE(playback()->state().pendingSeekMs.value_or(1), qint64(1));
        QSignalSpy timeline(m_model.get(), &PreviewPageModel::timelineInputsChanged);
        m_model->zoomIn();
        QCOMPARE(m_model->zoomPxPerSecond(), 60.0);
        QCOMPARE(m_scope->read(previewViewSettingsProvider)->settings().zoomPxPerSecond, 60.0);
        m_model->zoomOut();
        m_model->zoomOut();
        QCOMPARE(m_model->zoomPxPerSecond(), 40.0);
        QCOMPARE(timeline.size(), 3);
        m_model->reportPosition(1, 700);
        QCOMPARE(playback()->state().positionMs, qint64(700));
        m_model->clearPendingSeek();
        QCOMPARE(playback()->state().pendingSeekMs, std::optional<qint64>());
        m_model->togglePlayback();
        m_model->completeCurrentClip();
        QCOMPARE(playback()->state().currentIndex, std::optional<int>(2));
        m_model->completeCurrentClip();
        QVERIFY(playback()->state().isEnded);
    }
};

MZ_TEST(PreviewPageViewTest)
#include "PreviewPageViewTest.moc"
