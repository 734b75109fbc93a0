// The card board's rules: the status chip table, the client's regenerations laid over the storyboards, the queued
// task map, episode ordinals and grouping, the pending placeholders, the queue label, grid columns, the desktop
// panel width table, the media URL filter and the card prompt text.
#include "support/TestSupport.h"

#include "features/workbench/storyboard/ui/StoryboardBoardRules.h"
#include "features/workbench/storyboard/ui/StoryboardCardPromptText.h"

#include <cmath>
#include <limits>

using namespace mz;

namespace {

// Checks the free functions behind the storyboard board by passing values in and comparing what
// comes back; no scope, controller or clock takes part. Small builders make the tasks, storyboards
// and assets, leaving unset fields at their defaults. Slots paired with a _data table run once per
// row and cover lookups and width steps, while the others follow one set of values through several
// functions, such as placeholders that are then grouped. The builders' defaults matter to the
// results: a task belongs to project 7 and a storyboard is done unless a test says otherwise.
WorkbenchAiTaskRecord boardRulesTask(QString id, std::optional<qint64> copy, WorkbenchAiTaskStatus status,
                                     QString target, qint64 project = 7) {
    WorkbenchAiTaskRecord task;
    task.id = std::move(id);
    task.projectId = project;
    task.scriptCopyId = copy;
    task.taskType = WorkbenchAiTaskType::storyboardRegeneration;
    task.targetType = WorkbenchAiTaskTargetType::storyboard;
    task.targetId = std::move(target);
    task.status = status;
    return task;
}

// Done is the default status, so in regenerationsOverlay an entry that is still done is one the
// overlay left alone.
WorkbenchV2Storyboard boardRulesStoryboard(QString id, qint64 episode,
                                           StoryboardStatus status = StoryboardStatus::done) {
    WorkbenchV2Storyboard s;
    s.id = std::move(id);
    s.episodeId = episode;
    s.status = status;
    return s;
}

// The kind is fixed, so these tests do not show whether the rules treat other kinds differently.
// The thumbnail stays empty unless given, which is the case where a mention has to find its image
// elsewhere or show none.
WorkbenchV2Asset boardRulesAsset(QString id, QString name, QString thumbnail = {}) {
    WorkbenchV2Asset asset;
    asset.id = std::move(id);
    asset.name = std::move(name);
    asset.kind = WorkbenchAssetKind::character;
    asset.thumbnailUrl = std::move(thumbnail);
    return asset;
}

// Reduces a list to its ids in list order, so one comparison checks membership and order together.
QStringList boardRulesIds(const QList<WorkbenchV2Storyboard>& list) {
    QStringList ids;
    for (const WorkbenchV2Storyboard& s : list)
        ids << s.id;
    return ids;
}

} // namespace

class StoryboardBoardRulesTest : public QObject {
    Q_OBJECT

private slots:
    void statusChips_data() {
        // The status travels as an int, so the enum needs no metatype declaration here; the test
        // casts it back before the lookup.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QColor>("colour");
        // Shared by pending, done and paused; generating and failed have colours of their own.
        const QColor muted(0xB9, 0xB1, 0xA3);
        QTest::newRow("pending") << int(StoryboardStatus::pending) << "待生成"
                                 << "neutral"
                                 << "image" << muted;
        QTest::newRow("generating") << int(StoryboardStatus::generating) << "生成中"
                                    << "info"
                                    << "auto_awesome" << QColor(0x21, 0x96, 0xF3);
        QTest::newRow("done") << int(StoryboardStatus::done) << "已完成"
                              << "success"
                              << "image" << muted;
        // Paused equals pending in label, tone, icon and colour, so the chip alone cannot tell the
        // two apart.
        QTest::newRow("paused") << int(StoryboardStatus::paused) << "待生成"
                                << "neutral"
                                << "image" << muted;
        QTest::newRow("failed") << int(StoryboardStatus::failed) << "生成失败"
                                << "danger"
                                << "error_outline" << QColor(0xE5, 0x39, 0x35);
    }
    void statusChips() {
        QFETCH(int, status);
        QFETCH(QString, label);
        QFETCH(QString, tone);
        QFETCH(QString, icon);
        QFETCH(QColor, colour);
        const StoryboardStatusChip chip = storyboardStatusChip(StoryboardStatus(status));
        QCOMPARE(chip.label, label);
        QCOMPARE(chip.tone, tone);
        QCOMPARE(chip.icon, icon);
        QCOMPARE(chip.colour, colour);
    }

    // Running wins over queued; another copy's records are ignored, records without a copy count; no project
    // leaves the list as it is.
    void regenerationsOverlay() {
        const QList<WorkbenchV2Storyboard> list{boardRulesStoryboard("1", 1), boardRulesStoryboard("2", 1),
                                                boardRulesStoryboard("3", 1), boardRulesStoryboard("4", 1)};
        // Shot 1 has a running and a queued task, shot 2 a queued one without a copy, shot 3 a
        // running one of copy 4, and shot 4 a completed one plus a queued one of project 8. The
        // calls below ask for project 7 and copy 3, so only the first three records have an
        // effect.
        const QList<WorkbenchAiTaskRecord> tasks{
            boardRulesTask("ai-task-1", 3, WorkbenchAiTaskStatus::running, "1"),
            boardRulesTask("ai-task-2", 3, WorkbenchAiTaskStatus::queued, "1"),
            boardRulesTask("ai-task-3", std::nullopt, WorkbenchAiTaskStatus::queued, "2"),
            boardRulesTask("ai-task-4", 4, WorkbenchAiTaskStatus::running, "3"),
            boardRulesTask("ai-task-5", 3, WorkbenchAiTaskStatus::completed, "4"),
            boardRulesTask("ai-task-6", 3, WorkbenchAiTaskStatus::queued, "4", 8),
        };
        const QList<WorkbenchV2Storyboard> out = applyActiveRegenerationStatus(7, 3, list, tasks);
        QCOMPARE(out[0].status, StoryboardStatus::generating);
        // A queued task turns the shot back to pending, although the storyboard itself says done.
        QCOMPARE(out[1].status, StoryboardStatus::pending);
        QCOMPARE(out[2].status, StoryboardStatus::done);
        // Shot 4 stays done for two separate reasons: its task in this project is completed, and
        // its queued task belongs to another project.
        QCOMPARE(out[3].status, StoryboardStatus::done);
        QCOMPARE(applyActiveRegenerationStatus(std::nullopt, 3, list, tasks), list);

        const QHash<QString, QString> queued = queuedRegenerationTaskIds(7, 3, tasks);
        // Shot 1 is in this map through its queued task although its running task decides the
        // status above. The map therefore lists every shot with a matching queued task, not just
        // those shown as pending.
        QCOMPARE(queued.size(), 2);
        QCOMPARE(queued.value("1"), QStringLiteral("ai-task-2"));
        QCOMPARE(queued.value("2"), QStringLiteral("ai-task-3"));
        QVERIFY(queuedRegenerationTaskIds(std::nullopt, 3, tasks).isEmpty());
    }

    void placeholdersAndGroups() {
        // Ids and titles count from 1. The first placeholder is shown as being generated and the
        // last as waiting, so the row reads as work that proceeds in order.
        const auto three = pendingStoryboardPlaceholders(WorkbenchBusy::storyboard, {}, 3);
        QCOMPARE(boardRulesIds(three),
                 (QStringList{"storyboard-pending-1", "storyboard-pending-2", "storyboard-pending-3"}));
        QCOMPARE(three[0].title, QStringLiteral("分镜01"));
        QCOMPARE(three[0].status, StoryboardStatus::generating);
        QCOMPARE(three[0].visualDescription, QStringLiteral("AI 正在拆分分镜…"));
        QCOMPARE(three[2].status, StoryboardStatus::pending);
        QCOMPARE(three[2].visualDescription, QStringLiteral("等待生成…"));
        QCOMPARE(three[2].episodeId, qint64(1));
        // The number is padded to two digits: index 0 gives 01 and index 9 gives 10, with no
        // further zero in front.
        QCOMPARE(pendingStoryboardPlaceholders(WorkbenchBusy::storyboard, {}, 10)[9].title, QStringLiteral("分镜10"));
        // Three conditions each suppress the placeholders: an unknown count, a busy state other
        // than storyboard, and a storyboard that is already there.
        QVERIFY(pendingStoryboardPlaceholders(WorkbenchBusy::storyboard, {}, std::nullopt).isEmpty());
        QVERIFY(pendingStoryboardPlaceholders(WorkbenchBusy::none, {}, 3).isEmpty());
        QVERIFY(pendingStoryboardPlaceholders(WorkbenchBusy::storyboard, {boardRulesStoryboard("1", 1)}, 3).isEmpty());

        // Wide, busy, nothing yet: the placeholders' group (all active), then the empty group of episode 1.
        const auto wide = storyboardBoardGroups({}, three, {}, true);
        QCOMPARE(wide.size(), 2);
        QCOMPARE(wide[0].storyboards.size(), 3);
        // The third placeholder is pending by status and the set of active ids passed in is empty,
        // yet it is active in its group. Placeholder activity follows neither of the two.
        QVERIFY(wide[0].activeIds.contains("storyboard-pending-3"));
        QCOMPARE(wide[1].episodeNo, 1);
        QVERIFY(wide[1].storyboards.isEmpty());
        // The narrow board with no storyboards and no placeholders gets no group at all, not even
        // the empty one of episode 1.
        QVERIFY(storyboardBoardGroups({}, {}, {}, false).isEmpty());

        // Episodes 7 and 3: order of appearance, labelled by ordinal, on both boards.
        const QList<WorkbenchV2Storyboard> list{boardRulesStoryboard("a", 7), boardRulesStoryboard("b", 3),
                                                boardRulesStoryboard("c", 7)};
        // Ordinals rank the episode ids by value, not by appearance: 3 becomes 1 and 7 becomes 2,
        // although 7 comes first in the list.
        QCOMPARE(episodeOrdinals(list), (QMap<qint64, int>{{3, 1}, {7, 2}}));
        for (const bool isWide : {true, false}) {
            const auto groups = storyboardBoardGroups(list, {}, {"b"}, isWide);
            QCOMPARE(groups.size(), 2);
            // Group 0 holds episode 7, because shot a opens the list, and is numbered 2 from the
            // ordinals above. Shot c joins it even though b lies between them.
            QCOMPARE(groups[0].episodeNo, 2);
            QCOMPARE(boardRulesIds(groups[0].storyboards), (QStringList{"a", "c"}));
            QCOMPARE(groups[1].episodeNo, 1);
            QVERIFY(groups[1].activeIds.contains("b"));
        }
    }

    void queueLabels_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("cover");
        QTest::addColumn<QString>("label");
        QTest::newRow("queued") << "5" << int(StoryboardStatus::pending) << ""
                                << "分镜排队中";
        // Both id forms, pending-2 and storyboard-pending-1, count as placeholders. Their status
        // and empty cover match the regenerating row, so the id alone decides the text.
        QTest::newRow("placeholder") << "pending-2" << int(StoryboardStatus::generating) << ""
                                     << "正在生成分镜";
        QTest::newRow("board placeholder") << "storyboard-pending-1" << int(StoryboardStatus::generating) << ""
                                           << "正在生成分镜";
        // The cover separates the two texts for a generating shot with an ordinary id: with a
        // cover the label speaks of the video, without one of regenerating the shot.
        QTest::newRow("video") << "5" << int(StoryboardStatus::generating) << "https://x/c.png"
                               << "正在生成分镜视频";
        QTest::newRow("regenerating") << "5" << int(StoryboardStatus::generating) << ""
                                      << "正在重新生成分镜";
    }
    void queueLabels() {
        QFETCH(QString, id);
        QFETCH(int, status);
        QFETCH(QString, cover);
        QFETCH(QString, label);
        WorkbenchV2Storyboard s = boardRulesStoryboard(id, 1, StoryboardStatus(status));
        s.coverUrl = cover;
        QCOMPARE(storyboardQueueLabel(s), label);
    }

    void gridColumns_data() {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("columns");
        // Neighbouring rows pin the steps: 1180 gives five columns and 1179 four, 680 three and
        // 679 two, 440 two and 439 one. The row for 900 has no neighbour just below it, so it
        // shows only that four columns apply there.
        QTest::newRow("1180") << 1180.0 << false << 5;
        QTest::newRow("1179") << 1179.0 << false << 4;
        QTest::newRow("900") << 900.0 << false << 4;
        QTest::newRow("680") << 680.0 << false << 3;
        QTest::newRow("679") << 679.0 << false << 2;
        QTest::newRow("440") << 440.0 << false << 2;
        QTest::newRow("439") << 439.0 << false << 1;
        // Compact boards have their own steps. At 600 they already get four columns, while a
        // normal board has two at both 440 and 679.
        QTest::newRow("compact 600") << 600.0 << true << 4;
        QTest::newRow("compact 599") << 599.0 << true << 2;
    }
    void gridColumns() {
        QFETCH(qreal, width);
        QFETCH(bool, compact);
        QFETCH(int, columns);
        QCOMPARE(storyboardGridColumns(width, compact), columns);
    }

    void panelWidths_data() {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("panel");
        QTest::addColumn<qreal>("gap");
        // The fraction matters: 719.9 still gives 220, where rounding to 720 first would give 280.
        QTest::newRow("719.9") << 719.9 << 220.0 << 18.0;
        QTest::newRow("720") << 720.0 << 280.0 << 18.0;
        QTest::newRow("900") << 900.0 << 320.0 << 18.0;
        // The gap and the panel change at different widths. From 1023.9 to 1024 the gap goes from
        // 18 to 24 while the panel stays at 320; the panel reaches 440 only in the 1100 row.
        QTest::newRow("1023.9") << 1023.9 << 320.0 << 18.0;
        QTest::newRow("1024") << 1024.0 << 320.0 << 24.0;
        QTest::newRow("1100") << 1100.0 << 440.0 << 24.0;
        QTest::newRow("1920") << 1920.0 << 440.0 << 24.0;
    }
    void panelWidths() {
        QFETCH(qreal, width);
        QFETCH(qreal, panel);
        QFETCH(qreal, gap);
        QCOMPARE(storyboardPromptPanelWidth(width), panel);
        QCOMPARE(storyboardPaneGap(width), gap);
        // Every width in the table is above 600, so each row also has to count as wide; the limit
        // itself is checked in wideFrom600.
        QVERIFY(isStoryboardWideWidth(width));
    }
    void wideFrom600() {
        QVERIFY(isStoryboardWideWidth(600));
        QVERIFY(!isStoryboardWideWidth(599));
        // NaN counts as wide. Every ordered comparison with NaN is false, so a rule written as
        // width >= 600 would answer the opposite, whereas one that rules out width < 600 gives
        // this result.
        QVERIFY(isStoryboardWideWidth(std::numeric_limits<qreal>::quiet_NaN()));
    }

    void mediaUrls_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        // The blanks around the address are removed from the result, not merely tolerated.
        QTest::newRow("https") << " https://cdn.example/a.png "
                               << "https://cdn.example/a.png";
        QTest::newRow("http") << "http://127.0.0.1:9/a.mp4"
                              << "http://127.0.0.1:9/a.mp4";
        // A refused scheme gives an empty string instead of the input, so callers can treat it
        // like a missing image. In this table only http and https get through.
        QTest::newRow("file") << "file:///etc/passwd"
                              << "";
        QTest::newRow("javascript") << "javascript:alert(1)"
                                    << "";
        QTest::newRow("data") << "data:image/png;base64,AAAA"
                              << "";
        // A path without a scheme is refused as well, so a media address has to be absolute to be
        // shown.
        QTest::newRow("relative") << "/local/a.png"
                                  << "";
        QTest::newRow("qrc") << "qrc:/x.png"
                             << "";
        QTest::newRow("blank") << "   "
                               << "";
    }
    void mediaUrls() {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        QCOMPARE(storyboardMediaUrl(url), shown);
    }

    void promptSplit() {
        // A is a prefix of AB and comes first in the list, so trying names in list order would cut
        // "@AB走" after the A and leave a stray B. The third name is only blanks and must not match
        // anything.
        const QList<WorkbenchV2Asset> assets{boardRulesAsset("1", "A"), boardRulesAsset("2", "AB"),
                                             boardRulesAsset("3", "  ")};
        const auto runs = splitPromptByAssetNames(QStringLiteral("@AB走"), assets);
        QCOMPARE(runs.size(), 3);
        QCOMPARE(runs[0].text, QStringLiteral("@"));
        // The longer name wins, so the run belongs to asset 2. The "@" stays outside it, in the
        // plain run before.
        QCOMPARE(runs[1].assetId, QStringLiteral("2"));
        QCOMPARE(runs[2].text, QStringLiteral("走"));
        // Empty text gives one empty run, not an empty list, so a caller finds at least one run to
        // work with.
        QCOMPARE(splitPromptByAssetNames({}, assets), (QList<StoryboardPromptRun>{StoryboardPromptRun{}}));
    }

    void mentionChipUrl_data() {
        QTest::addColumn<QString>("mainImage");
        QTest::addColumn<QString>("thumbnail");
        QTest::addColumn<QString>("chip");
        QTest::newRow("the service's thumbnail") << "https://img.example/a.png"
                                                 << "https://img.example/a.png?thumb=1"
                                                 << "https://img.example/a.png?thumb=1";
        // Neither this row nor the next has a thumbnail; they differ in the host of the main
        // image. This one gets a resize query appended, the other host gets no chip address at
        // all.
        QTest::newRow("the object-storage resize of the main image")
            << "https://bucket.tos-cn.example.com/a.png"
            << ""
            << "https://bucket.tos-cn.example.com/a.png?x-tos-process=image/resize,m_lfit,w_400,q_80";
        QTest::newRow("no full main image") << "https://img.example/a.png"
                                            << ""
                                            << "";
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "";
    }
    // A 16 px chip loads a thumbnail, never the full main image: without one it shows its empty slot.
    void mentionChipUrl() {
        QFETCH(QString, mainImage);
        QFETCH(QString, thumbnail);
        QFETCH(QString, chip);
        WorkbenchV2Asset asset = boardRulesAsset("9", "林", thumbnail);
        asset.mainImageUrl = mainImage;
        QCOMPARE(storyboardMentionChipUrl(asset), chip);
        // The same asset goes through the card prompt as well, so the chip rule is checked where
        // it is used: an image tag appears exactly when the chip address is not empty.
        const StoryboardCardPrompt prompt = storyboardCardPrompt(QStringLiteral("@林走"), {}, {}, {asset});
        QCOMPARE(prompt.text.count(QStringLiteral("<img")), chip.isEmpty() ? 0 : 1);
        // The search includes the closing quote, so a resized address that merely begins with the
        // main image's address is not mistaken for it. Rows without a main image are let through,
        // as there is no address to look for.
        QVERIFY(!prompt.text.contains(QStringLiteral("src=\"") + mainImage + QLatin1Char('"')) || mainImage.isEmpty());
    }

    void cardPromptText() {
        // The first name contains angle brackets, so missing escaping would show up in the checks
        // below. The second asset's thumbnail is a file address, which the media filter turns into
        // an empty string.
        const QList<WorkbenchV2Asset> assets{boardRulesAsset("9", "林<b>", "https://cdn.example/lin.png"),
                                             boardRulesAsset("8", "港口", "file:///tmp/x.png")};
        // Plain text: only the name right after "@" is a mention; the second stays plain.
        const StoryboardCardPrompt plain =
            storyboardCardPrompt(QStringLiteral("@林<b>走向港口，林<b>回头"), {}, {}, assets);
        QVERIFY(plain.rich);
        // The key ends in the asset's id, 9. The harbour name and the repeated first name have no
        // "@" in front, so they add no key.
        QCOMPARE(plain.imageKeys, QStringList{"storyboard-card-inline-asset-image-9"});
        QCOMPARE(plain.text.count(QStringLiteral("<img")), 1);
        QVERIFY(plain.text.contains(QStringLiteral("src=\"https://cdn.example/lin.png\"")));
        // Covers both occurrences, the mention and the plain repeat. In rich text a raw bracketed
        // b would be read as a tag and vanish from the visible name.
        QVERIFY(!plain.text.contains(QStringLiteral("林<b>")));
        QVERIFY(plain.text.contains(QStringLiteral("林&lt;b&gt;")));
        // No "@" before a name: plain text, unchanged.
        const StoryboardCardPrompt none = storyboardCardPrompt(QStringLiteral("林<b>走"), {}, {}, assets);
        QVERIFY(!none.rich);
        // A text that is not rich keeps its brackets unescaped; displayed as plain text, escaped
        // ones would appear literally as entities.
        QCOMPARE(none.text, QStringLiteral("林<b>走"));
        // An empty final prompt falls back to the visual description.
        QCOMPARE(storyboardCardPrompt({}, QStringLiteral("夜色"), {}, assets).text, QStringLiteral("夜色"));

        // Document: a text, a mention of a known asset (its name, its thumbnail), one of a gone asset (its
        // fallback and an empty slot), one whose image is not http(s) (an empty slot).
        MentionSegment known;
        known.mentionId = QStringLiteral("m1");
        known.scriptAssetId = QStringLiteral("9");
        // This differs from asset 9's present name, so the checks below can tell which of the two
        // was used: the live name for a known asset, the snapshot for one that is gone.
        known.nameSnapshot = QStringLiteral("旧名");
        MentionSegment gone = known;
        gone.mentionId = QStringLiteral("m2");
        // No asset in the list has this id, which leaves the copied snapshot as the only name to
        // show.
        gone.scriptAssetId = QStringLiteral("404");
        MentionSegment local = known;
        local.mentionId = QStringLiteral("m3");
        local.scriptAssetId = QStringLiteral("8");
        const StoryboardPromptDocument document(
            QList<PromptSegment>{TextSegment{QStringLiteral("T ")}, known, gone, local});
        // A final prompt and a document are both passed; the checks below look for the document's
        // segments in the result.
        const StoryboardCardPrompt rich = storyboardCardPrompt(QStringLiteral("ignored"), {}, document, assets);
        QVERIFY(rich.rich);
        // Here the keys end in the mention id, not the asset id as for plain text. There is one
        // for each mention, including the two whose slot stays empty.
        QCOMPARE(rich.imageKeys,
                 (QStringList{"storyboard-card-inline-mention-image-m1", "storyboard-card-inline-mention-image-m2",
                              "storyboard-card-inline-mention-image-m3"}));
        QVERIFY(rich.text.contains(QStringLiteral("@林&lt;b&gt;")));
        QVERIFY(rich.text.contains(QStringLiteral("@旧名")));
        QVERIFY(rich.text.contains(QStringLiteral("@港口")));
        // Three mentions give one image: asset 404 does not exist and asset 8 has no usable
        // address. Both still show their names.
        QCOMPARE(rich.text.count(QStringLiteral("<img")), 1);
        QVERIFY(!rich.text.contains(QStringLiteral("file:")));
        // The segments keep their order, so the leading text comes before the first mention.
        QVERIFY(rich.text.indexOf(QStringLiteral("T ")) < rich.text.indexOf(QStringLiteral("@林")));
    }
};

MZ_TEST(StoryboardBoardRulesTest)
#include "StoryboardBoardRulesTest.moc"
