// The storyboard editors opened from a bare storyboard id (the preview's timeline): the voice editor's order of
// checks (the ids, then the regenerating refusal, then the load by id), its one failure toast, and its closing.
#include "support/TestSupport.h"

#include "StoryboardStepTestSupport.h"

#include "features/workbench/storyboard/ui/StoryboardEditorOpener.h"
#include "features/workbench/storyboard/ui/voice/VoiceSubtitleEditorModel.h"

using namespace mz;
using namespace mz::test;

namespace {

// The co_return after the throw is never reached, but it makes the function a coroutine. The
// exception is therefore held in the returned task and reaches whoever awaits it, as a failed
// request would, instead of leaving the call itself.
QCoro::Task<std::optional<StoryboardDetailWithHistory>> editorOpenerThrows() {
    throw std::runtime_error("offline");
    co_return std::nullopt;
}

} // namespace

class StoryboardEditorOpenerTest : public QObject {
    Q_OBJECT

private slots:
    void voiceEditorById_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("withProject");
        QTest::addColumn<QString>("regenerating");
        // "none", "detail" or "throws".
        QTest::addColumn<QString>("load");
        // The two flags differ where the detail is requested but gives nothing usable: in the rows
        // "no detail" and "load fails" the load is tried and no editor appears.
        QTest::addColumn<bool>("loads");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("toast");
        const QString failed = QStringLiteral("配音与字幕数据加载失败");
        const QString busy = QStringLiteral("该分镜正在生成，暂不可编辑");
        QTest::newRow("no number") << "clip-1" << true << ""
                                   << "detail" << false << false << failed;
        QTest::newRow("zero") << "0" << true << ""
                              << "detail" << false << false << failed;
        QTest::newRow("no project") << "11" << false << ""
                                    << "detail" << false << false << failed;
        // The ids are checked before the refusal: a bad id never says it is generating.
        QTest::newRow("bad id while regenerating") << "x" << true << "x"
                                                   << "detail" << false << false << failed;
        QTest::newRow("regenerating") << "11" << true << "11"
                                      << "detail" << false << false << busy;
        QTest::newRow("no detail") << "11" << true << ""
                                   << "none" << true << false << failed;
        QTest::newRow("load fails") << "11" << true << ""
                                    << "throws" << true << false << failed;
        QTest::newRow("opens") << "11" << true << ""
                               << "detail" << true << true << "";
    }
    void voiceEditorById() {
        QFETCH(QString, id);
        QFETCH(bool, withProject);
        QFETCH(QString, regenerating);
        QFETCH(QString, load);
        QFETCH(bool, loads);
        QFETCH(bool, opens);
        QFETCH(QString, toast);
        StepModelPage page;
        if (!regenerating.isEmpty())
            page.tasks = {stepModelQueued(regenerating)};
        if (load == QLatin1String("detail"))
            page.detail = StoryboardDetailWithHistory{stepModelStoryboard("11", 1, 1), {}};
        StoryboardStepPort port = page.port();
        // This replaces the page's own forwarder, so it has to write the log line itself: the
        // check below looks for "detail 11" in page.log to learn that a load was tried.
        if (load == QLatin1String("throws"))
            port.forwarders.loadDetail = [&page](qint64 storyboardId) {
                page.log << QStringLiteral("detail %1").arg(storyboardId);
                return editorOpenerThrows();
            };
        // The port already exists here, so the row without a project holds because the port looks
        // at page.state when it is asked, not when it is built.
        if (!withProject)
            page.state.projectId.reset();
        StoryboardEditorOpener opener;
        opener.setPort(std::move(port));
        opener.openVoiceSubtitleEditor(id);
        // The load is a coroutine, so its outcome, an editor or a toast, is checked after the
        // pending events have run.
        processEvents();
        QCOMPARE(page.log.contains(QStringLiteral("detail 11")), loads);
        QCOMPARE(opener.voiceEditor() != nullptr, opens);
        QCOMPARE(page.toasts.isEmpty(), toast.isEmpty());
        if (!toast.isEmpty()) {
            QCOMPARE(page.toasts.size(), 1);
            // The expected tone follows from the text: the busy message begins with 该分镜 and is
            // information, while the load failure does not and is an error.
            const AppFeedbackTone tone =
                toast.startsWith(QStringLiteral("该分镜")) ? AppFeedbackTone::info : AppFeedbackTone::error;
            QVERIFY(page.toasts[0] == std::pair(tone, toast));
        }
        // Rows that expect no editor stop here, because the lines below dereference it.
        if (!opens)
            return;
        // The editor's own close (its back button or Escape) releases it.
        emit opener.voiceEditor()->closeRequested();
        // No events are processed after the signal, so voiceEditor() has to be null as soon as the
        // emit returns.
        QVERIFY(!opener.voiceEditor());
    }
};

MZ_TEST(StoryboardEditorOpenerTest)
#include "StoryboardEditorOpenerTest.moc"
