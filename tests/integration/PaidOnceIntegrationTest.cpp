// Paid once on every road that spends or applies: an export, a fork, a purchase and an invoice request, each
// pressed through the shipped dialogs and pages against the stand-in, with the same faults: a reply lost after the
// service took the request, a readable reply missing its id, a follow-up read that fails, a wait or run limit
// reached, Enter or a double press, and a late payment. Each row checks that the stand-in holds one creation,
// project, order or charge per intention, that the user is told the right text, and that a second press buys
// nothing more.
#include "ExportApp.h"
#include "GalleryApp.h"
#include "OrdersApp.h"
#include "PurchaseApp.h"

#include "StandinWorkbench.h"

#include <QSet>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

// The reads of the project's batches (not of its active batch).
int batchReads(ExportApp& app) {
    int reads = 0;
    const QString prefix = app.exportsPath() + QLatin1Char('/');
    for (const StandinRequest& request : app.server.requestLog().entries())
        reads += request.method == "GET" && request.path.startsWith(prefix) &&
                         !request.path.endsWith(QLatin1String("/active"))
                     ? 1
                     : 0;
    return reads;
}

// The fork projects the stand-in holds.
int forksOf(SignedInApp& app) {
    int forks = 0;
    for (const auto& project : StandinWorkbench(app.server.store()).projects())
        forks += project.value("createSource", std::string()) == "inspiration_fork";
    return forks;
}

void exportOnce(const QString& fault) {
    const QString running = QStringLiteral("导出仍在处理中，请稍后返回查看");
    const QString reused = QStringLiteral("复用已有成片，无需消耗积分");
    // What the first press tells ("" when it ends as "导出成功"), the quote line of the dialog opened again
    // before its confirm, and whether that confirm is offered.
    QString told = QStringLiteral("info:") + running;
    QString reopened = running;
    bool confirmAgain = fault != QLatin1String("runLimit") && fault != QLatin1String("readsRunOut");
    if (fault == QLatin1String("unnamed")) {
        told.clear();
        reopened = reused;
    } else if (fault == QLatin1String("followUp")) {
        told = QStringLiteral("warning:部分分集导出完成，失败分集可重试：第2集导出失败");
        reopened = reused;
    }
    ExportApp app;
    StandinExportSettings settings;
    settings.readsToFinish = 2;
    if (fault == QLatin1String("runLimit") || fault == QLatin1String("readsRunOut"))
        settings.script = QStringLiteral("stuck");
    standinSetExportSettings(app.server, settings);
    QVERIFY(app.openOnPreview());
    const qint64 before = app.balance();
    const QString active = app.exportsPath() + QStringLiteral("/active");
    const bool lost =
        fault == QLatin1String("lost") || fault == QLatin1String("double") || fault == QLatin1String("keptReadFails");
    if (lost) {
        StandinFault dropped;
        dropped.dropReply = true;
        app.server.faults().push("POST", app.exportsPath(), dropped, 30);
        StandinFault unreadable;
        unreadable.status = 503;
        app.server.faults().push("GET", active, unreadable, 30);
    }
    if (fault == QLatin1String("unnamed")) {
        StandinFault unnamed;
        unnamed.jsonBody = R"({"code":0,"message":"ok","data":{"status":"processing"}})";
        app.server.faults().push("POST", app.exportsPath(), unnamed);
    }
    QVERIFY(app.openDialog());
    if (fault == QLatin1String("followUp")) {
        app.click(app.item(QStringLiteral("workbench-export-select-all")));
        QVERIFY(app.drive([&] {
            const QList<ExportEpisodeOption> options = app.state().previewEpisodes;
            return std::all_of(options.begin(), options.end(), [](const ExportEpisodeOption& o) { return o.selected; });
        }));
        QVERIFY(app.drive([&] { return app.confirmEnabled(); }));
    }
    QVERIFY(app.confirm());
    if (fault == QLatin1String("followUp")) {
        QVERIFY(app.drive([&] { return int(standinExportCreations(app.server).size()) == 1; }));
        // The batch will end partly: its second episode fails.
        for (auto& batch : app.server.store().table("export_batches"))
            batch["script"] = "partial";
        app.restart();
        StandinFault late;
        late.delay = 5s;
        app.server.faults().push("GET", active, late);
        const int reads = app.count("GET", active);
        app.open(app.projectId);
        QVERIFY(app.drive([&] { return app.count("GET", active) > reads; }, 100ms));
        StandinFault refused;
        refused.status = 503;
        app.server.faults().push("GET", projectPath(app.projectId), refused, 6);
        // The active read answers only once the project reads are refused.
        app.serverClock.advance(5s);
        QVERIFY(app.drive([&] { return app.state().exporting; }));
        QVERIFY(app.finished());
        app.server.faults().clear();
    } else if (fault == QLatin1String("runLimit")) {
        QVERIFY(app.drive([&] { return app.tonedToasts.contains(told); }, 30s, 400));
    } else if (fault == QLatin1String("readsRunOut")) {
        // Past the run limit the batch is read on until the last of its 120 reads, which still finds it running.
        QVERIFY(app.drive([&] { return batchReads(app) >= 120 && app.idle(); }, 30s, 400));
        QVERIFY(!app.state().exporting);
        QVERIFY(app.drive([&] { return app.tonedToasts.contains(told); }));
    } else {
        QVERIFY(app.pressSettled());
    }
    if (!told.isEmpty())
        QVERIFY2(app.drive([&] { return app.tonedToasts.contains(told); }),
                 qPrintable(app.tonedToasts.join(QLatin1Char('|'))));
    else if (fault != QLatin1String("followUp"))
        QVERIFY(app.drive([&] { return app.finishedTitle() == QStringLiteral("导出成功"); }));
    if (!app.finishedTitle().isEmpty()) {
        app.click(app.item(QStringLiteral("workbench-export-finished-close")));
        QVERIFY(app.drive([&] { return app.finishedTitle().isEmpty(); }));
    }
    app.server.faults().clear();
    // The dialog again, on the same episodes.
    QVERIFY2(app.openDialogUntil([&] { return app.quoteLine().startsWith(reopened); }), qPrintable(app.quoteLine()));
    QCOMPARE(app.confirmEnabled(), confirmAgain);
    if (fault == QLatin1String("keptReadFails")) {
        // The kept creation's next press cannot read the project: still unknown, said so, nothing bought.
        StandinFault refused;
        refused.status = 503;
        app.server.faults().push("GET", projectPath(app.projectId), refused, 30);
        app.tonedToasts.clear();
        const int sent = app.creations();
        QVERIFY(app.confirm());
        QVERIFY(app.pressSettled());
        QVERIFY2(app.drive([&] { return app.tonedToasts.contains(told); }),
                 qPrintable(app.tonedToasts.join(QLatin1Char('|'))));
        QCOMPARE(app.creations(), sent);
        app.server.faults().clear();
        QVERIFY2(app.openDialogUntil([&] { return app.quoteLine().startsWith(reopened); }),
                 qPrintable(app.quoteLine()));
    }
    if (confirmAgain) {
        QVERIFY(app.confirm());
        if (fault == QLatin1String("double"))
            app.press();
        QVERIFY(app.pressSettled());
        QVERIFY2(app.drive([&] { return app.finishedTitle() == QStringLiteral("导出成功"); }),
                 qPrintable(app.tonedToasts.join(QLatin1Char('|'))));
    } else {
        app.click(app.item(QStringLiteral("workbench-export-cancel")));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("workbench-export-confirm")) == nullptr; }));
    }
    if (fault == QLatin1String("runLimit") || fault == QLatin1String("readsRunOut")) {
        // The page's export of the same episodes while the batch is watched is refused with the reason.
        const int before = app.creations();
        app.press();
        QVERIFY(app.drive([&] { return app.state().notice == QStringLiteral("导出仍在处理中，请稍后返回查看"); }));
        QVERIFY(app.pressSettled());
        QCOMPARE(app.creations(), before);
        // The watched batch ends: its end is shown once.
        for (auto& batch : app.server.store().table("export_batches"))
            batch["script"] = "all";
        if (fault == QLatin1String("runLimit"))
            QVERIFY(app.drive([&] { return app.finishedTitle() == QStringLiteral("导出成功"); }, 30s));
        if (fault == QLatin1String("readsRunOut")) {
            // Read on at a slow pace while the project stays open: the ended batch frees its episodes, the dialog
            // prices them again and its confirm exports them.
            QVERIFY2(app.openDialogUntil([&] { return app.quoteLine().startsWith(reused) && app.confirmEnabled(); }),
                     qPrintable(app.quoteLine()));
            QVERIFY(app.confirm());
            QVERIFY(app.pressSettled());
            QVERIFY(app.drive([&] { return app.finishedTitle() == QStringLiteral("导出成功"); }));
        }
    }
    const QStringList keys = app.keysOf(app.exportsPath());
    QVERIFY(!keys.isEmpty());
    QCOMPARE(keys, QStringList(keys.size(), keys[0]));
    QCOMPARE(int(standinExportCreations(app.server).size()), 1);
    QCOMPARE(app.balance(), before - standinExportCreations(app.server)[0]["charged"].get<qint64>());
    QVERIFY2(!app.toasts.join(QLatin1Char('|')).contains(QStringLiteral("失败，")),
             qPrintable(app.toasts.join(QLatin1Char('|'))));
}

void forkOnce(const QString& fault) {
    GalleryApp app;
    InspirationDetailViewModel* view = app.openFirstWork();
    QVERIFY(view);
    app.recordToasts();
    QStringList toned;
    QObject recording;
    AppToastQueue* queue = &AppToastQueue::instance();
    QObject::connect(queue, &AppToastQueue::changed, &recording, [&] {
        if (queue->isShown())
            toned << queue->toneName() + QLatin1Char(':') + queue->message();
    });
    const QString forkPath = forkPathOf(view->work());
    const auto opened = [&] { return app.router()->currentLocation().startsWith(QLatin1String("/mv-maker")); };
    const auto keys = [&] {
        QStringList sent;
        for (const StandinRequest& request : app.server.requestLog().matching("POST", forkPath))
            sent.append(QString::fromUtf8(request.header("X-Idempotency-Key")));
        return sent;
    };
    QQuickItem* fork = app.overlayItem(QStringLiteral("inspiration-detail-fork"));
    QVERIFY(fork);
    if (fault == QLatin1String("double")) {
        // The click, the button's own press again and Enter on it: one fork, one key.
        app.click(fork);
        QMetaObject::invokeMethod(fork, "clicked");
        fork->forceActiveFocus();
        QTest::keyClick(app.window(), Qt::Key_Return);
        QVERIFY(app.drive(opened));
        QVERIFY(app.drive([&] { return app.idle(); }));
        QCOMPARE(keys().size(), 1);
        QCOMPARE(forksOf(app), 1);
        QVERIFY2(toned.isEmpty(), qPrintable(toned.join('|')));
        return;
    }
    StandinFault lost;
    if (fault == QLatin1String("lost") || fault == QLatin1String("other account")) {
        lost.dropReply = true;
    } else {
        // {"code":0,"data":{}}: the service made the project but the answer names none.
        lost.jsonBody = QByteArrayLiteral("{\"code\":0,\"message\":\"ok\",\"data\":{}}");
        lost.routeFirst = true;
    }
    app.server.faults().push("POST", forkPath, lost, 30);
    app.click(fork);
    QVERIFY(app.drive([&] { return !app.toasts.isEmpty() && !view->forking(); }));
    QCOMPARE(toned, QStringList{QStringLiteral("info:复刻结果确认中，稍后再点复刻工程即可打开")});
    QCOMPARE(forksOf(app), 1);
    app.server.faults().clear();
    const QString firstKey = keys().value(0);
    QVERIFY(!firstKey.isEmpty());
    if (fault == QLatin1String("other account")) {
        // Another account forks the same work: its own fork under its own key, never the first account's.
        auto signingOut = startRunning(app.scope().read(authControllerProvider)->logout().then([] { return true; }));
        QVERIFY(app.drive([&] { return signingOut->done; }, 0ms));
        app.signIn(QStringLiteral("13800000613"));
        view = app.openFirstWork();
        QVERIFY(view);
        const int before = keys().size();
        app.click(app.overlayItem(QStringLiteral("inspiration-detail-fork")));
        QVERIFY(app.drive(opened));
        const QStringList sent = keys().mid(before);
        QVERIFY(!sent.isEmpty());
        for (const QString& key : sent)
            QVERIFY(key != firstKey);
        QCOMPARE(forksOf(app), 2);
        return;
    }
    // The next press on the work settles it by the same key: the project it made opens, no second one is made.
    app.click(app.overlayItem(QStringLiteral("inspiration-detail-fork")));
    QVERIFY(app.drive(opened));
    const QStringList sent = keys();
    QCOMPARE(QSet<QString>(sent.begin(), sent.end()).size(), 1);
    QCOMPARE(forksOf(app), 1);
    QVERIFY2(!toned.join(QLatin1Char('|')).contains(QStringLiteral("error:")), qPrintable(toned.join('|')));
}

void invoiceOnce(const QString& road) {
    OrdersApp app;
    const qint64 paid = standinAddOrder(app.server, app.user(), 1, true);
    QVERIFY(app.fillInvoiceFor(paid, QStringLiteral("李雨桐")));
    const QString invoicePath = QStringLiteral("/api/mobile/user/orders/%1/invoice").arg(paid);
    const QString detailPath = QStringLiteral("/api/mobile/user/orders/%1").arg(paid);
    StandinFault fault;
    if (road == QLatin1String("reply lost") || road == QLatin1String("read fails")) {
        fault.dropReply = true;
    } else if (road == QLatin1String("server failed")) {
        fault.status = 502;
        fault.routeFirst = true;
    }
    if (road == QLatin1String("reply lost") || road == QLatin1String("read fails") ||
        road == QLatin1String("server failed"))
        app.server.faults().push("POST", invoicePath, fault);
    const bool otherTitle = road == QLatin1String("applied elsewhere, other title");
    if (road == QLatin1String("applied elsewhere") || otherTitle) {
        // Another device asked for this invoice after the form opened: the service answers a real 409.
        for (auto& order : app.server.store().table("addonOrders"))
            if (order["id"] == paid)
                order["invoice"] = nlohmann::ordered_json{{"id", 9001},
                                                          {"apply_no", "INV00009001"},
                                                          {"invoice_type", 1},
                                                          {"invoice_type_text", "个人"},
                                                          {"title", otherTitle ? "周明" : "李雨桐"},
                                                          {"tax_no", ""},
                                                          {"invoice_form", 1},
                                                          {"status", 1},
                                                          {"status_text", "已提交"},
                                                          {"remark", ""},
                                                          {"created_at", QDateTime::currentSecsSinceEpoch()},
                                                          {"invoiced_at", nullptr}};
    }
    if (road == QLatin1String("read fails")) {
        StandinFault down;
        down.status = 503;
        app.server.faults().push("GET", detailPath, down, 20);
    }
    app.recordToasts();
    QStringList toned;
    QObject recording;
    AppToastQueue* queue = &AppToastQueue::instance();
    QObject::connect(queue, &AppToastQueue::changed, &recording, [&] {
        const QString shown = queue->toneName() + QLatin1Char(':') + queue->message();
        if (queue->isShown() && (toned.isEmpty() || toned.last() != shown))
            toned << shown;
    });
    QQuickItem* submit = app.item(QStringLiteral("invoice-submit"));
    app.click(submit);
    if (road == QLatin1String("double press")) {
        QMetaObject::invokeMethod(submit, "clicked");
        QTest::keyClick(app.window(), Qt::Key_Return);
    }
    QVERIFY(app.drive([&app] { return app.idle() && !app.toasts.isEmpty(); }));
    if (road == QLatin1String("read fails")) {
        // Not known yet: said so, never as a failure; the form stays, and its next press settles it.
        QCOMPARE(toned, QStringList{QStringLiteral("info:发票申请结果确认中，请稍后刷新订单查看")});
        QVERIFY(app.item(QStringLiteral("invoice-title-input")));
        QCOMPARE(app.profile()->ordersView(), QStringLiteral("data"));
        app.server.faults().clear();
        app.toasts.clear();
        toned.clear();
        app.click(app.item(QStringLiteral("invoice-submit")));
        QVERIFY(app.drive([&app] { return app.idle() && !app.toasts.isEmpty(); }));
    }
    if (otherTitle) {
        // Not this request's invoice: the service's conflict, shown as a failure; the form stays.
        QCOMPARE(toned, QStringList{QStringLiteral("error:内容已更新，请刷新后重试")});
        QVERIFY(app.item(QStringLiteral("invoice-title-input")));
        QCOMPARE(app.server.requestLog().matching("POST", invoicePath).size(), 1);
        return;
    }
    QCOMPARE(toned, QStringList{QStringLiteral("success:发票申请已提交，请等待审核开票")});
    // Every request the service took was for this one intention; a re-send is the same request.
    const QList<StandinRequest> sent = app.server.requestLog().matching("POST", invoicePath);
    QVERIFY(!sent.isEmpty());
    if (road == QLatin1String("applied elsewhere"))
        QCOMPARE(sent.size(), 1);
    for (const StandinRequest& request : sent)
        QCOMPARE(request.body, sent[0].body);
    QVERIFY(app.drive([&app] { return !app.item(QStringLiteral("invoice-title-input")); }, 0ms));
    QCOMPARE(app.profile()->ordersView(), QStringLiteral("data"));
    QVERIFY(app.drive([&] { return textsIn(app.card(paid)).contains(QStringLiteral("已提交")); }));
    const auto* order = standinOrder(app.server, paid);
    QCOMPARE(QString::fromStdString((*order)["invoice"]["title"].get<std::string>()), QStringLiteral("李雨桐"));
    // The list, the detail and the toast name the state the same way.
    QVERIFY(app.openDetail(paid));
    QCOMPARE(valueOfRow(app.item(QStringLiteral("profile-order-detail-row-发票状态"))), QStringLiteral("已提交"));
    QCOMPARE(app.item(QStringLiteral("profile-invoice-action-note"))->property("text").toString(),
             QStringLiteral("已提交"));
}

} // namespace

class PaidOnceIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void aPaidPressBuysOncePerIntention_data() {
        QTest::addColumn<QString>("road");
        // What the row does on that road.
        QTest::addColumn<QString>("fault");
        // Export: the creation's every answer lost and the active batch unreadable; the key and token are kept and
        // the next press sends the same creation.
        QTest::newRow("export, reply lost after acceptance") << "export"
                                                             << "lost";
        // {"code":0,"data":{"status":"processing"}}: the service took it, so the same creation names the batch.
        QTest::newRow("export, readable reply missing its id") << "export"
                                                               << "unnamed";
        // A restart while the batch runs, the project read failing after the active read: the wait goes on in the
        // context the active read found, and a partial end names its failed episode.
        QTest::newRow("export, follow-up read fails") << "export"
                                                      << "followUp";
        // The run's 20-minute limit ends while the batch runs: it is watched on, the dialog offers no new price.
        QTest::newRow("export, run limit reached") << "export"
                                                   << "runLimit";
        // The watch runs out its 120 reads with the batch still running: the episodes stay guarded until a slow
        // re-read finds the batch ended.
        QTest::newRow("export, wait limit reached") << "export"
                                                    << "readsRunOut";
        // The kept creation's next press finds the project unreadable: still being processed, not failed.
        QTest::newRow("export, reply lost, next press's project read fails") << "export"
                                                                             << "keptReadFails";
        // The dialog's confirm and the page's action at once after a lost answer: one creation key.
        QTest::newRow("export, Enter or double press") << "export"
                                                       << "double";
        // Export, late payment: an export is paid from the balance at its creation, there is nothing to pay later.

        QTest::newRow("fork, reply lost after acceptance") << "fork"
                                                           << "lost";
        QTest::newRow("fork, readable reply missing its id") << "fork"
                                                             << "unnamed";
        QTest::newRow("fork, Enter or double press") << "fork"
                                                     << "double";
        // After a lost answer another account's press is its own fork, not a repeat of the first account's key.
        QTest::newRow("fork, reply lost, another account") << "fork"
                                                           << "other account";
        // Fork, follow-up read fails / wait limit reached / late payment: a fork has no follow-up read or wait (its
        // key's repeat is the settlement, covered above) and nothing is paid for it.

        QTest::newRow("purchase, reply lost after acceptance") << "purchase"
                                                               << "reply lost";
        QTest::newRow("purchase, Enter or double press") << "purchase"
                                                         << "double press";
        QTest::newRow("purchase, Enter after success") << "purchase"
                                                       << "enter after success";
        QTest::newRow("purchase, wait limit reached, late payment") << "purchase"
                                                                    << "late payment";
        // Purchase, readable reply missing its id: a prepay without its order shows no code, so nothing can be paid
        // for it. Follow-up read fails: PurchasePageIntegrationTest's lost paid-query table.

        QTest::newRow("invoice, reply lost after acceptance") << "invoice"
                                                              << "reply lost";
        QTest::newRow("invoice, answer failed after acceptance") << "invoice"
                                                                 << "server failed";
        QTest::newRow("invoice, already applied (409)") << "invoice"
                                                        << "applied elsewhere";
        // Another device applied with another title: that invoice is not this request's.
        QTest::newRow("invoice, already applied with another title (409)") << "invoice"
                                                                           << "applied elsewhere, other title";
        QTest::newRow("invoice, follow-up read fails") << "invoice"
                                                       << "read fails";
        QTest::newRow("invoice, Enter or double press") << "invoice"
                                                        << "double press";
        // Invoice, readable reply missing its id / wait limit reached / late payment: its answer carries no id, it
        // is not waited for and nothing is paid.
    }
    void aPaidPressBuysOncePerIntention() {
        QFETCH(QString, road);
        QFETCH(QString, fault);
        if (road == QLatin1String("export"))
            exportOnce(fault);
        else if (road == QLatin1String("fork"))
            forkOnce(fault);
        else if (road == QLatin1String("purchase"))
            buyOncePerIntention(fault);
        else
            invoiceOnce(fault);
    }
};

MZ_TEST(PaidOnceIntegrationTest)
#include "PaidOnceIntegrationTest.moc"
