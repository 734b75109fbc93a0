// "按集下载" as the page shows it: the rows of a list (ticked, disabled with their reasons), the count line, the
// download of the ticked rows with its progress and cancel, and the keyboard (Tab, Space, Enter, Escape), wide and
// narrow.
#include "support/TestSupport.h"

#include "account/ViewTestSupport.h"
#include "features/workbench/preview/ui/EpisodeDownloadDialogModel.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <qcoro/qcorosignal.h>

using namespace mz;

// Holds the scripted download until the test lets it end (or the dialog cancels it).
class DownloadGate : public QObject {
    Q_OBJECT
signals:
    // Ends the wait for both a normal finish and a cancel. It carries no value, so the waiting
    // coroutine asks its cancel token which of the two it was.
    void released();
};

namespace {

// Walks the visual tree depth first and returns the first item of that name. Non-visual objects
// such as the dialog itself are not reachable this way; open() uses findChild for it.
QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

EpisodeDownloadEntry entryOf(qint64 id, qint64 no, const QString& name, bool downloadable,
                             std::optional<QString> reason = std::nullopt) {
    EpisodeDownloadEntry entry;
    entry.episodeId = id;
    entry.episodeNo = no;
    entry.displayName = name;
    // The expected status line "95s" comes from this default; statusLines overwrites it with its
    // own seconds.
    entry.durationSeconds = 95;
    entry.downloadable = downloadable;
    // Only a downloadable entry gets an export: episode 1 has export 101, while episode 3 of
    // threeEntries() has none.
    if (downloadable)
        entry.exportId = id + 100;
    entry.disabledReason = reason;
    return entry;
}

// An exception thrown in a coroutine is kept in its task and rethrown to whoever awaits it, so the
// dialog's model meets the failure while loading and not at the call. The list is taken by value
// so that it lives in the coroutine's frame.
QCoro::Task<EpisodeDownloadList> scriptedList(EpisodeDownloadList list, bool fails) {
    if (fails)
        throw std::runtime_error("list failed");
    co_return list;
}

// The parameters are by value because the coroutine outlives the call that started it; a reference
// would dangle once it is suspended at the gate.
QCoro::Task<EpisodeDownloadSummary> scriptedDownload(DownloadGate* gate, int count,
                                                     std::function<void(EpisodeDownloadProgress)> onProgress,
                                                     CancelToken cancellation) {
    // Reported before the first suspension, so progress is there as soon as the download starts.
    // With two ticked rows it says episode 1 of 2.
    onProgress(EpisodeDownloadProgress{1, count, 50, 200});
    // Must be in place before the wait below, and stays registered until the coroutine ends.
    // Cancelling only emits the signal; the coroutine then leaves through its normal return.
    const CancelRegistration onCancel(cancellation, [gate] { emit gate->released(); });
    co_await qCoro(gate, &DownloadGate::released);
    // With two ticked rows the first number is 0 after a cancel and 2 when the test lets the gate
    // go.
    co_return EpisodeDownloadSummary{cancellation.isCancelled() ? 0 : count, 0, 0, false};
}

} // namespace

class EpisodeDownloadDialogViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::WarningCatcher> m_warnings;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<EpisodeDownloadDialogModel> m_model;
    std::unique_ptr<DownloadGate> m_gate;
    // Owned by the test: a visual parent does not delete its child items, so cleanup() does it.
    // m_dialog lives inside this object and goes with it.
    QQuickItem* m_root = nullptr;
    QObject* m_dialog = nullptr;
    // One element for each download started, holding the entries it was started with, so both the
    // number of starts and the selection can be checked.
    QList<QList<EpisodeDownloadEntry>> m_downloads;

    // Starts at the window's content item and not at m_root, because an open popup shows its items
    // in the window's overlay, outside the item it was declared in.
    QQuickItem* item(const QString& name) const { return findItem(m_window->contentItem(), name); }
    // One event may post further ones, hence several rounds. Deferred deletes are sent explicitly
    // because processEvents() does not deliver them when no event loop is running.
    void settle() {
        for (int i = 0; i < 6; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // A missing item reads as empty text, so a comparison with a real line fails instead of
    // crashing.
    QString text(const QString& name) const {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    // Also the stem for the parts of a row: row(1) with "-title" or "-status" names the two text
    // lines of episode 1.
    QString row(qint64 id) const { return QStringLiteral("workbench-download-episode-") + QString::number(id); }
    // False for a row that does not exist as well, so a negated check says something only when the
    // row is known to be there.
    bool ticked(qint64 id) const {
        QQuickItem* found = item(row(id));
        return found && found->property("selected").toBool();
    }
    bool rowEnabled(qint64 id) const {
        QQuickItem* found = item(row(id));
        return found && found->property("rowEnabled").toBool();
    }
    // Settles after the press and release, so focus, ticks and labels can be checked on the next
    // line.
    void key(Qt::Key key) {
        QTest::keyClick(m_window.get(), key);
        settle();
    }
    // A failed check in a helper marks the test as failed but returns from the helper only; the
    // caller carries on.
    void shoot(const QString& name) {
        settle();
        const QImage image = m_window->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(test::outputDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    void open(QSize size, EpisodeDownloadList list, bool fails = false) {
        m_window->resize(size);
        // The actions are set before the dialog is made and opened, so its first load already
        // meets the scripted list. The list is captured by value, as this lambda may be run after
        // open() has returned.
        m_model->setActions([list, fails] { return scriptedList(list, fails); },
                            [this](QList<EpisodeDownloadEntry> entries,
                                   std::function<void(EpisodeDownloadProgress)> onProgress, CancelToken cancellation) {
                                m_downloads.append(entries);
                                return scriptedDownload(m_gate.get(), int(entries.size()), std::move(onProgress),
                                                        std::move(cancellation));
                            });
        // The dialog needs an item to live in, so a small wrapper is compiled from text. Its
        // required property makes creation fail with an error when the model is not passed.
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport Mozhou.Workbench.Preview\n"
                          "Item { id: root; required property EpisodeDownloadDialogModel downloads\n"
                          "  EpisodeDownloadDialog { model: root.downloads } }\n",
                          QUrl(QStringLiteral("qrc:/tests/preview/Downloads.qml")));
        QObject* object = component.createWithInitialProperties(
            {{QStringLiteral("downloads"), QVariant::fromValue(static_cast<QObject*>(m_model.get()))}});
        QVERIFY2(object, qPrintable(component.errorString()));
        m_root = qobject_cast<QQuickItem*>(object);
        m_root->setParentItem(m_window->contentItem());
        m_root->setSize(QSizeF(size));
        // Found through the QObject tree: a popup is not an item itself, so the visual search
        // would miss it.
        m_dialog = m_root->findChild<QObject*>(QStringLiteral("workbench-download-dialog"));
        QVERIFY(m_dialog);
        QMetaObject::invokeMethod(m_dialog, "open");
        // A popup reports "opened" only after its enter transition has finished, so keys and
        // pictures do not meet a half shown dialog.
        QVERIFY(test::waitFor([&] { return m_dialog->property("opened").toBool(); }));
        // The list's rows are made in the frames after it arrived.
        if (!list.entries.isEmpty() && !fails)
            QVERIFY(test::waitFor([&] { return item(row(list.entries.first().episodeId)); }));
        settle();
    }
    // Two downloadable episodes and one without an export, the smallest list where the count line
    // (2) differs from the number of rows (3).
    static EpisodeDownloadList threeEntries() {
        EpisodeDownloadList list;
        list.scriptCopyId = 9;
        list.entries = {entryOf(1, 1, QStringLiteral("相遇"), true), entryOf(2, 2, QStringLiteral("回信"), true),
                        entryOf(3, 3, QStringLiteral("重逢"), false, QStringLiteral("not_exported"))};
        return list;
    }

private slots:
    // The catcher comes first so that warnings from the engine, the window and every later step
    // are counted against the test.
    void init() {
        m_warnings = std::make_unique<test::WarningCatcher>();
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_model = std::make_unique<EpisodeDownloadDialogModel>();
        m_gate = std::make_unique<DownloadGate>();
        m_window = std::make_unique<QQuickWindow>();
        m_window->setColor(QColor(QStringLiteral("#171512")));
        m_window->resize(1280, 800);
        m_window->show();
        // Rows are made as frames are rendered, which needs an exposed window.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_downloads.clear();
    }
    // Runs after failed tests too, so it must cope with a download that is still waiting and with
    // a root that was never made; deleting a null root does nothing.
    void cleanup() {
        // Lets a suspended download run to its end while the model and the gate still exist. With
        // nobody waiting the signal has no effect.
        emit m_gate->released();
        settle();
        // The items go before the engine they were made by and the model they bind to, so no
        // binding is evaluated against a deleted object.
        delete m_root;
        m_root = nullptr;
        m_window.reset();
        m_engine.reset();
        m_model.reset();
        m_gate.reset();
        settle();
        // Read after the last settle(), so warnings from the teardown count as well. The
        // comparison stands last because a failing one returns at once, and by then everything is
        // released.
        const QStringList warnings = m_warnings->take();
        m_warnings.reset();
        QCOMPARE(warnings, QStringList());
    }

    // Two of three ticked at first, the count line, the third disabled with its reason; unticking every row
    // disables the download, ticking one again enables it.
    void rowsStartTickedWithTheirReasons_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1280, 800);
        QTest::newRow("narrow") << QSize(390, 844);
    }
    void rowsStartTickedWithTheirReasons() {
        QFETCH(QSize, size);
        open(size, threeEntries());
        QVERIFY(ticked(1));
        QVERIFY(ticked(2));
        QVERIFY(!ticked(3));
        QVERIFY(!rowEnabled(3));
        QCOMPARE(text(QStringLiteral("workbench-download-count")), QStringLiteral("已选择 2 集"));
        QCOMPARE(text(row(1) + QStringLiteral("-title")), QStringLiteral("第 1 集 · 相遇"));
        QCOMPARE(text(row(1) + QStringLiteral("-status")), QStringLiteral("自动画质 · 95s"));
        QCOMPARE(text(row(3) + QStringLiteral("-status")), QStringLiteral("尚未导出"));
        QVERIFY(item(QStringLiteral("workbench-download-confirm"))->property("hasAction").toBool());
        // The width in the name keeps the pictures of the two data rows apart: 1280 and 390.
        shoot(QStringLiteral("episode-download-dialog-") + QString::number(size.width()));
        // Toggles through the model, so this part checks that the view follows it; the keyboard
        // test covers the way from the row to the model.
        m_model->toggle(1);
        m_model->toggle(2);
        settle();
        QCOMPARE(text(QStringLiteral("workbench-download-count")), QStringLiteral("已选择 0 集"));
        QVERIFY(!item(QStringLiteral("workbench-download-confirm"))->property("hasAction").toBool());
        // A disabled row cannot be ticked.
        m_model->toggle(3);
        settle();
        QVERIFY(!ticked(3));
        m_model->toggle(2);
        settle();
        QVERIFY(ticked(2));
        QVERIFY(item(QStringLiteral("workbench-download-confirm"))->property("hasAction").toBool());
    }

    // Tab reaches the rows in order, Space ticks the focused one, Enter downloads the ticked ones; while it runs the
    // rows are disabled, the progress shows and Escape cancels; afterwards the ticks are back and Escape closes.
    void keyboardRunsTheDownload() {
        open(QSize(1280, 800), threeEntries());
        QQuickItem* first = item(row(1));
        QQuickItem* second = item(row(2));
        QVERIFY(first && second);
        // How many stops come before the first row is left open, but the limit of eight keeps a
        // broken focus chain from looping forever; the check after it then fails.
        for (int i = 0; i < 8 && !first->hasActiveFocus(); ++i)
            key(Qt::Key_Tab);
        QVERIFY(first->hasActiveFocus());
        key(Qt::Key_Tab);
        QVERIFY(second->hasActiveFocus());
        key(Qt::Key_Space);
        QVERIFY(!ticked(2));
        QCOMPARE(text(QStringLiteral("workbench-download-count")), QStringLiteral("已选择 1 集"));
        // The second Space restores the tick, so the download below starts with both episodes.
        key(Qt::Key_Space);
        QVERIFY(ticked(2));
        key(Qt::Key_Return);
        QCOMPARE(m_downloads.size(), 1);
        // Two entries, not three: the disabled episode is not passed on.
        QCOMPARE(m_downloads[0].size(), 2);
        QVERIFY(m_model->downloading());
        QCOMPARE(item(QStringLiteral("workbench-download-confirm"))->property("label").toString(),
                 QStringLiteral("下载中…"));
        QVERIFY(!rowEnabled(1));
        // During the download the rows show no tick, yet the count line still says 2: the
        // selection is kept and only its display changes, which is why both ticks can come back
        // after the cancel.
        QVERIFY(!ticked(1));
        QCOMPARE(text(QStringLiteral("workbench-download-count")), QStringLiteral("已选择 2 集"));
        QCOMPARE(text(QStringLiteral("workbench-download-progress-text")), QStringLiteral("第 1 / 2 集"));
        QCOMPARE(item(QStringLiteral("workbench-download-close"))->property("label").toString(),
                 QStringLiteral("取消下载"));
        shoot(QStringLiteral("episode-download-dialog-downloading"));
        // Escape cancels the token, which releases the gate and ends the scripted download.
        // Nothing else releases it before cleanup(), so the wait below succeeds only if the cancel
        // got through.
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !m_model->downloading(); }));
        settle();
        QVERIFY(m_dialog->property("opened").toBool());
        QVERIFY(ticked(1));
        QVERIFY(ticked(2));
        key(Qt::Key_Escape);
        // Waits on "visible" and not on "opened", since a popup stops being opened as soon as its
        // exit transition begins.
        QVERIFY(test::waitFor([&] { return !m_dialog->property("visible").toBool(); }));
    }

    // The row's second line: the quality and length of a downloadable episode, else the export's progress, else
    // why it cannot be downloaded; a downloadable row without its export is shown but never enabled.
    void statusLines_data() {
        // In these columns an empty quality or reason and a progress of -1 mean that the entry
        // leaves the field unset.
        QTest::addColumn<bool>("downloadable");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("progress");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("withExport");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("auto quality") << true << QString() << 95 << -1 << QString() << true << "自动画质 · 95s" << true;
        QTest::newRow("named quality") << true << "1080p" << 0 << -1 << QString() << true << "1080p · 0s" << true;
        // Shows that the text and the enabled state are decided separately: the line still reads
        // "720p · 12s" although the row cannot be ticked.
        QTest::newRow("downloadable without export")
            << true << "720p" << 12 << -1 << QString() << false << "720p · 12s" << false;
        QTest::newRow("progress wins over the reason")
            << false << QString() << 0 << 40 << "expired" << false << "导出处理中 40%" << false;
        QTest::newRow("not exported") << false << QString() << 0 << -1 << "not_exported" << false << "尚未导出"
                                      << false;
        QTest::newRow("invalidated") << false << QString() << 0 << -1 << "export_invalidated" << false
                                     << "内容已发生变化，需要重新导出" << false;
        QTest::newRow("processing") << false << QString() << 0 << -1 << "export_processing" << false << "导出处理中"
                                    << false;
        QTest::newRow("failed") << false << QString() << 0 << -1 << "export_failed" << false << "导出失败" << false;
        QTest::newRow("expired") << false << QString() << 0 << -1 << "expired" << false << "成片已过期" << false;
        // A reason the dialog has no text for and no reason at all end in the same general line.
        QTest::newRow("unlisted reason") << false << QString() << 0 << -1 << "quota" << false << "当前不可下载"
                                         << false;
        QTest::newRow("no reason") << false << QString() << 0 << -1 << QString() << false << "当前不可下载" << false;
    }
    void statusLines() {
        QFETCH(bool, downloadable);
        QFETCH(QString, quality);
        QFETCH(int, seconds);
        QFETCH(int, progress);
        QFETCH(QString, reason);
        QFETCH(bool, withExport);
        QFETCH(QString, line);
        QFETCH(bool, enabled);
        EpisodeDownloadEntry entry = entryOf(4, 4, QStringLiteral("雨夜"), downloadable,
                                             reason.isEmpty() ? std::nullopt : std::optional<QString>(reason));
        if (!quality.isEmpty())
            entry.currentDownloadableQuality = quality;
        entry.durationSeconds = seconds;
        // Zero would count as a real progress value, so only negative numbers leave the field
        // unset.
        if (progress >= 0)
            entry.progress = progress;
        // entryOf has given a downloadable entry export 104; clearing it makes the case of a
        // downloadable row without an export.
        if (!withExport)
            entry.exportId.reset();
        EpisodeDownloadList list;
        list.scriptCopyId = 9;
        list.entries = {entry};
        open(QSize(1280, 800), list);
        QCOMPARE(text(row(4) + QStringLiteral("-status")), line);
        // With a single row in the list, one expected value covers the row, its initial tick and
        // the download button.
        QCOMPARE(rowEnabled(4), enabled);
        QCOMPARE(ticked(4), enabled);
        QCOMPARE(item(QStringLiteral("workbench-download-confirm"))->property("hasAction").toBool(), enabled);
    }

    void anEmptyOrFailedListOffersNoDownload_data() {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << false << QStringLiteral("workbench-download-empty");
        QTest::newRow("failed") << true << QStringLiteral("workbench-download-error");
    }
    void anEmptyOrFailedListOffersNoDownload() {
        QFETCH(bool, fails);
        QFETCH(QString, shown);
        EpisodeDownloadList empty;
        empty.scriptCopyId = 9;
        // The list has no entries in either case, so open() skips its wait for a first row; with
        // fails set the load throws before the list is used.
        open(QSize(1280, 800), empty, fails);
        // Visibility is checked besides existence, since a message item may be present but hidden.
        QVERIFY(item(shown) && item(shown)->isVisible());
        QVERIFY(!item(QStringLiteral("workbench-download-confirm"))->property("hasAction").toBool());
    }
};

MZ_TEST(EpisodeDownloadDialogViewTest)
#include "EpisodeDownloadDialogViewTest.moc"
