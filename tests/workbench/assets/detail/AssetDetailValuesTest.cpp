/*
 * Checks the value functions behind the asset detail view: text blocks composed from an asset and
 * read back, edits and late results merged into it, and slots, grids, prices and tile actions
 * derived from it. Most tests are table driven: a function ending in _data declares typed columns
 * and rows, and the slot of the same name runs once per row and fetches the columns by name. The
 * small builders at the top supply assets and task records with only the basics set, so each test
 * shows the fields it depends on. Tests share no state and can run in any order.
 */
#include "support/TestSupport.h"

#include "features/workbench/assets/ui/detail/AssetDescriptionBlock.h"
#include "features/workbench/assets/ui/detail/AssetDetailValues.h"

#include "AssetDetailTestValues.h"

using namespace mz;

// Lets QTest carry the enum through QVariant in addColumn and QFETCH. The macro specialises a Qt
// template, so it has to stand at global scope and ahead of the first use, which is why it sits
// outside the unnamed namespace.
Q_DECLARE_METATYPE(mz::WorkbenchAssetKind)

namespace {

// The default id is numeric text on purpose: the grid tests match it against a task's target "41",
// and the quote key test expects it back as the number 41. Fields not set here keep their defaults
// until a test assigns them.
WorkbenchV2Asset valuesAsset(WorkbenchAssetKind kind, const QString& id = QStringLiteral("41")) {
    WorkbenchV2Asset asset;
    asset.id = id;
    asset.kind = kind;
    asset.name = QStringLiteral("灯笼");
    return asset;
}

// Grid and script copy are optional so that a row can describe a task that lacks them. Records
// built here share one id and one project, so a row tells its tasks apart by status, grid, target,
// copy and type alone.
WorkbenchAiTaskRecord valuesTask(WorkbenchAiTaskStatus status, std::optional<int> grid, const QString& target,
                                 std::optional<qint64> copy,
                                 WorkbenchAiTaskType type = WorkbenchAiTaskType::assetGridRegeneration) {
    WorkbenchAiTaskRecord task;
    task.id = QStringLiteral("ai-task-1");
    task.projectId = 7;
    task.taskType = type;
    task.status = status;
    task.grid = grid;
    task.targetId = target;
    task.scriptCopyId = copy;
    return task;
}

// QSet iterates in an unspecified order, so the grids are put in ascending order before they are
// compared with a literal list. Without this the comparison could fail on equal sets.
QList<int> sorted(const QSet<int>& set) {
    QList<int> list(set.begin(), set.end());
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

// QTest finds the tests through the meta-object, so a new test must be a private slot. A slot
// ending in _data is not run as a test itself; it must match the name of its test exactly, or the
// test finds no columns to fetch.
class AssetDetailValuesTest : public QObject {
    Q_OBJECT

private slots:
    // Expected blocks hold one labelled line per value, joined by line breaks and with values
    // trimmed. The first row passes an atmosphere for a prop, and the character row passes both a
    // category and an atmosphere; none of these may appear, since which lines exist depends on the
    // kind.
    void composesTheBlock_data() {
        QTest::addColumn<WorkbenchAssetKind>("kind");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("atmosphere");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("block");
        QTest::newRow("prop, all three") << WorkbenchAssetKind::prop << "41"
                                         << " 红灯笼 "
                                         << "道具"
                                         << "x"
                                         << " 暖光 "
                                         << "道具描述：红灯笼\n道具分类：道具\n提示词：暖光";
        // A category of two spaces counts as blank and removes its whole line, label included,
        // instead of leaving an empty label behind.
        QTest::newRow("prop, blank category left out") << WorkbenchAssetKind::prop << "41"
                                                       << "红灯笼"
                                                       << "  "
                                                       << ""
                                                       << "暖光"
                                                       << "道具描述：红灯笼\n提示词：暖光";
        QTest::newRow("character") << WorkbenchAssetKind::character << "41"
                                   << "少年"
                                   << "c"
                                   << "a"
                                   << "侠客"
                                   << "角色描述：少年\n提示词：侠客";
        QTest::newRow("scene with atmosphere, no location") << WorkbenchAssetKind::scene << "41"
                                                            << "古镇"
                                                            << ""
                                                            << "雨夜"
                                                            << "街道"
                                                            << "场景描述：古镇\n场景氛围：雨夜\n提示词：街道";
        // The prompt already carries its label twice. Both are stripped before the block adds its
        // own, so the result has one label and not three.
        QTest::newRow("scene prompt doubly nested") << WorkbenchAssetKind::scene << "41"
                                                    << "古镇"
                                                    << ""
                                                    << ""
                                                    << "提示词：提示词：青石板路"
                                                    << "场景描述：古镇\n提示词：青石板路";
        QTest::newRow("nothing at all gives the prompt alone") << WorkbenchAssetKind::character << "41"
                                                               << ""
                                                               << ""
                                                               << ""
                                                               << ""
                                                               << "";
        // Ids starting with "pending-" mark placeholders in these rows. With neither description
        // nor category, such a prop yields the bare prompt, without the label it would get inside
        // a block.
        QTest::newRow("placeholder prop without description and category")
            << WorkbenchAssetKind::prop << "pending-prop-1"
            << ""
            << ""
            << ""
            << "宝剑"
            << "宝剑";
        // For a placeholder scene the blank atmosphere decides: the description 古镇 is dropped
        // although it is filled, and the prompt loses the label it came with.
        QTest::newRow("placeholder scene without atmosphere, whatever its description")
            << WorkbenchAssetKind::scene << "pending-scene-1"
            << "古镇"
            << ""
            << ""
            << "提示词：长街"
            << "长街";
        // Here the description is filled, so the placeholder character is composed like an
        // ordinary asset, with labels.
        QTest::newRow("placeholder character with description")
            << WorkbenchAssetKind::character << "pending-character-1"
            << "少年"
            << ""
            << ""
            << "侠客"
            << "角色描述：少年\n提示词：侠客";
    }
    // QFETCH declares a local variable named after its column, and the type must match the one
    // given to addColumn.
    void composesTheBlock() {
        QFETCH(WorkbenchAssetKind, kind);
        QFETCH(QString, id);
        WorkbenchV2Asset asset = valuesAsset(kind, id);
        QFETCH(QString, description);
        QFETCH(QString, category);
        QFETCH(QString, atmosphere);
        QFETCH(QString, prompt);
        asset.description = description;
        asset.category = category;
        asset.atmosphere = atmosphere;
        asset.promptText = prompt;
        // Set for each row and absent from each expected block, so the whole table also checks
        // that the location does not leak into the text.
        asset.location = QStringLiteral("不显示");
        QFETCH(QString, block);
        QCOMPARE(composeAssetDescriptionBlock(asset), block);
    }

    // The reader looks for a line that starts with the label and a full-width colon. Indentation
    // before the label and spaces around the value are ignored, and the first matching line wins:
    // of 一 and 二 the result is 一.
    void readsLabelledLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("present");
        QTest::newRow("full-width colon") << "道具描述：红灯笼"
                                          << "道具描述"
                                          << "红灯笼" << true;
        QTest::newRow("indented line, value trimmed") << "x\n   提示词：  暖光 \n"
                                                      << "提示词"
                                                      << "暖光" << true;
        QTest::newRow("first of two") << "提示词：一\n提示词：二"
                                      << "提示词"
                                      << "一" << true;
        QTest::newRow("ASCII colon not recognised") << "道具描述:红灯笼"
                                                    << "道具描述"
                                                    << "" << false;
        // A label followed only by spaces reads the same as a missing line, so a caller sees one
        // "no value" case and never an empty string.
        QTest::newRow("blank value absent") << "提示词：   "
                                            << "提示词"
                                            << "" << false;
        QTest::newRow("missing") << "别的"
                                 << "提示词"
                                 << "" << false;
    }
    void readsLabelledLines() {
        QFETCH(QString, text);
        QFETCH(QString, label);
        QFETCH(QString, value);
        QFETCH(bool, present);
        const std::optional<QString> read = readAssetDescriptionLine(text, label);
        QCOMPARE(read.has_value(), present);
        // Dereferencing an empty optional is undefined, so the value is looked at only when one is
        // expected. QCOMPARE returns from the test on a mismatch, which means the presence check
        // above also guards this line.
        if (present)
            QCOMPARE(*read, value);
    }

    // Stripping accepts both the ASCII and the full-width colon, unlike the line reader, which
    // takes only the full-width one.
    void stripsNestedPromptLabels_data() {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("none") << " 长街 "
                              << "长街";
        QTest::newRow("once, ASCII colon") << "提示词:长街"
                                           << "长街";
        QTest::newRow("twice") << "提示词：提示词：长街"
                               << "长街";
        // The label need not open the text. What precedes it is dropped, and everything after it
        // is kept, later lines included: 前言 goes, 雨 stays.
        QTest::newRow("after a line break, to the end") << "前言\n提示词：长街\n雨"
                                                        << "长街\n雨";
        // Removing the label here would leave nothing, so the round is not applied. Only the outer
        // trim takes effect, which removes the two spaces and keeps the label.
        QTest::newRow("blank value stops") << "提示词：  "
                                           << "提示词：";
        // Six labels go in and five rounds remove one each, so the sixth is still there in the
        // expected text.
        QTest::newRow("at most five rounds") << "提示词：提示词：提示词：提示词：提示词：提示词：长街"
                                             << "提示词：长街";
    }
    void stripsNestedPromptLabels() {
        QFETCH(QString, prompt);
        QFETCH(QString, stripped);
        QCOMPARE(stripNestedPromptLabels(prompt), stripped);
    }

    // Values starting with 旧 are the ones the test puts into the working asset beforehand. Finding
    // one in a want column means the text had no usable line for that field and the old value must
    // survive. In the same way, 灯笼 as the wanted name means a blank input keeps the current name,
    // while " 新名 " is taken over trimmed.
    void buildsTheEditedAsset_data() {
        QTest::addColumn<WorkbenchAssetKind>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("wantName");
        QTest::addColumn<QString>("wantDescription");
        QTest::addColumn<QString>("wantCategory");
        QTest::addColumn<QString>("wantAtmosphere");
        QTest::addColumn<QString>("wantPrompt");
        QTest::newRow("prop, three lines") << WorkbenchAssetKind::prop << " 新名 "
                                           << "道具描述：红灯笼\n道具分类：灯具\n提示词：暖光"
                                           << "新名"
                                           << "红灯笼"
                                           << "灯具"
                                           << "旧氛围"
                                           << "暖光";
        // No line is recognised because the colons are ASCII, so the description and category stay
        // old and the entire text becomes the prompt. It is kept as typed, labels included, which
        // differs from the free text of a scene below.
        QTest::newRow("prop, ASCII colons become the prompt") << WorkbenchAssetKind::prop << ""
                                                              << "道具描述:红灯笼\n提示词:暖光"
                                                              << "灯笼"
                                                              << "旧描述"
                                                              << "旧分类"
                                                              << "旧氛围"
                                                              << "道具描述:红灯笼\n提示词:暖光";
        QTest::newRow("scene, atmosphere line") << WorkbenchAssetKind::scene << "  "
                                                << "场景描述：古镇\n场景氛围：雨夜\n提示词：长街"
                                                << "灯笼"
                                                << "古镇"
                                                << "旧分类"
                                                << "雨夜"
                                                << "长街";
        // With no full-width label to read, the free text of a scene is the prompt, but it goes
        // through label stripping first: two ASCII labels and the outer spaces disappear, leaving
        // 长街.
        QTest::newRow("scene, free text stripped") << WorkbenchAssetKind::scene << ""
                                                   << " 提示词:提示词:长街 "
                                                   << "灯笼"
                                                   << "旧描述"
                                                   << "旧分类"
                                                   << "旧氛围"
                                                   << "长街";
        // A character reads neither the category nor the atmosphere line. As there is no prompt
        // line either, the full text becomes the prompt, even though its first line was also read
        // as the description.
        QTest::newRow("character keeps category and atmosphere") << WorkbenchAssetKind::character << "侠"
                                                                 << "角色描述：少年\n道具分类：无\n场景氛围：无"
                                                                 << "侠"
                                                                 << "少年"
                                                                 << "旧分类"
                                                                 << "旧氛围"
                                                                 << "角色描述：少年\n道具分类：无\n场景氛围：无";
    }
    void buildsTheEditedAsset() {
        QFETCH(WorkbenchAssetKind, kind);
        WorkbenchV2Asset working = valuesAsset(kind);
        working.description = QStringLiteral("旧描述");
        working.category = QStringLiteral("旧分类");
        working.atmosphere = QStringLiteral("旧氛围");
        // Slot images and thumbnails correspond by position, while the asset's own thumbnail has a
        // third, distinct URL. The checks below can therefore tell which source a thumbnail came
        // from.
        working.slotImageUrls = {QStringLiteral("https://i/1.png"), QStringLiteral("https://i/2.png")};
        working.slotThumbnailUrls = {QStringLiteral("https://t/1.png"), QStringLiteral("https://t/2.png")};
        working.thumbnailUrl = QStringLiteral("https://t/own.png");
        working.assetVersion = 4;
        AssetDetailInputs inputs;
        QFETCH(QString, name);
        QFETCH(QString, text);
        inputs.name = name;
        inputs.description = text;
        inputs.voiceName = QStringLiteral("清风");
        inputs.voiceId = 7;
        inputs.referenceImageUrl = QStringLiteral("https://ref/1.png");
        const WorkbenchV2Asset edited = assetDetailEditedAsset(working, inputs, QStringLiteral(" https://i/2.png "));
        QTEST(edited.name, "wantName");
        QTEST(edited.description, "wantDescription");
        QTEST(edited.category, "wantCategory");
        QTEST(edited.atmosphere, "wantAtmosphere");
        QTEST(edited.promptText, "wantPrompt");
        QCOMPARE(edited.mainImageUrl, QStringLiteral(" https://i/2.png "));
        QCOMPARE(edited.thumbnailUrl, QStringLiteral("https://t/2.png"));
        QCOMPARE(edited.voiceName, QStringLiteral("清风"));
        QCOMPARE(edited.voiceId, std::optional<qint64>(7));
        QCOMPARE(edited.referenceImageUrl, QStringLiteral("https://ref/1.png"));
        QCOMPARE(edited.assetVersion, std::optional<qint64>(4));
        // A URL that is not a slot keeps the asset's own thumbnail.
        QCOMPARE(assetDetailEditedAsset(working, inputs, QStringLiteral("https://x")).thumbnailUrl,
                 QStringLiteral("https://t/own.png"));
    }

    // An asset with no slots and no main image shows nine blank slots; with a main image alone it
    // shows that single one. Position -1 stands for no selection.
    void derivesSlotsAndSelection_data() {
        QTest::addColumn<QStringList>("slotList");
        QTest::addColumn<QString>("main");
        QTest::addColumn<QStringList>("slotUrls");
        QTest::addColumn<int>("selected");
        // Parentheses select the constructor that takes a count and a fill value, giving nine
        // empty strings.
        const QStringList nine(9, QString());
        QTest::newRow("nine blanks, nothing selected") << QStringList() << "" << nine << -1;
        QTest::newRow("main image alone, position 0") << QStringList() << "https://m" << QStringList{"https://m"} << 0;
        QTest::newRow("match after trimming")
            << QStringList{"https://a", " https://b "} << "https://b " << QStringList{"https://a", " https://b "} << 1;
        QTest::newRow("no match") << QStringList{"https://a"} << "https://z" << QStringList{"https://a"} << -1;
        // A blank main image selects nothing and does not alter a slot list that already has
        // entries.
        QTest::newRow("blank main") << QStringList{"https://a"} << "  " << QStringList{"https://a"} << -1;
    }
    void derivesSlotsAndSelection() {
        WorkbenchV2Asset asset = valuesAsset(WorkbenchAssetKind::prop);
        QFETCH(QStringList, slotList);
        QFETCH(QString, main);
        asset.slotImageUrls = slotList;
        asset.mainImageUrl = main;
        QTEST(assetDetailSlotUrls(asset), "slotUrls");
        QTEST(assetDetailSelectedPosition(asset), "selected");
    }

    // A reference is shown only if it is not one of the asset's own pictures. Each URL that must
    // be hidden occurs in a different place of the asset built by the test, so a skipped source
    // makes exactly its own row fail.
    void derivesTheReferenceImage_data() {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("shown");
        QTest::newRow("own reference, trimmed") << " https://ref "
                                                << "https://ref";
        QTest::newRow("blank") << "  "
                               << "";
        QTest::newRow("the main image") << "https://main"
                                        << "";
        QTest::newRow("a slot") << "https://slot2 "
                                << "";
        QTest::newRow("a history URL") << "https://hist"
                                       << "";
        QTest::newRow("a history entry URL") << "https://entry"
                                             << "";
    }
    void derivesTheReferenceImage() {
        WorkbenchV2Asset asset = valuesAsset(WorkbenchAssetKind::scene);
        asset.mainImageUrl = QStringLiteral("https://main");
        // The second slot has a leading space and the row's reference a trailing one, so they are
        // equal only if both are trimmed.
        asset.slotImageUrls = {QStringLiteral("https://main"), QStringLiteral(" https://slot2")};
        asset.historyImageUrls = {QStringLiteral("https://hist")};
        // This URL is missing from historyImageUrls, so the last row passes only if the entries
        // are searched as well as the flat list.
        AssetHistoryEntry entry;
        entry.imageId = 3;
        entry.imageUrls = {QStringLiteral("https://entry")};
        asset.historyEntries = {entry};
        QFETCH(QString, reference);
        asset.referenceImageUrl = reference;
        QTEST(assetDetailReferenceUrl(asset), "shown");
    }

    // Position 0 is the main image, and the names of later positions depend on the kind: position
    // 1 is long_shot for a scene but three_view for a prop. Two slots cover positions 0 and 1, so
    // position 2 is outside. With no slots the main image still provides position 0.
    void namesSlotTypes_data() {
        QTest::addColumn<WorkbenchAssetKind>("kind");
        QTest::addColumn<int>("slotCount");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("type");
        QTest::newRow("scene main") << WorkbenchAssetKind::scene << 4 << 0 << "main";
        QTest::newRow("scene 1") << WorkbenchAssetKind::scene << 4 << 1 << "long_shot";
        QTest::newRow("scene 2") << WorkbenchAssetKind::scene << 4 << 2 << "medium_shot";
        QTest::newRow("scene 3") << WorkbenchAssetKind::scene << 4 << 3 << "close_shot";
        QTest::newRow("prop 1") << WorkbenchAssetKind::prop << 4 << 1 << "three_view";
        QTest::newRow("character 2") << WorkbenchAssetKind::character << 4 << 2 << "six_view";
        QTest::newRow("character 3") << WorkbenchAssetKind::character << 4 << 3 << "nine_view";
        QTest::newRow("outside") << WorkbenchAssetKind::prop << 2 << 2 << "";
        QTest::newRow("no selection") << WorkbenchAssetKind::prop << 4 << -1 << "";
        QTest::newRow("main image only") << WorkbenchAssetKind::prop << 0 << 0 << "main";
    }
    void namesSlotTypes() {
        QFETCH(WorkbenchAssetKind, kind);
        QFETCH(int, slotCount);
        QFETCH(int, position);
        QFETCH(QString, type);
        WorkbenchV2Asset asset = valuesAsset(kind);
        asset.mainImageUrl = QStringLiteral("https://m");
        for (int i = 0; i < slotCount; ++i)
            asset.slotImageUrls << QStringLiteral("https://s/%1").arg(i);
        const std::optional<QString> slotType = assetDetailSlotType(asset, position);
        // A missing type is folded into an empty string, which is how the rows write "no type".
        QCOMPARE(slotType.value_or(QString()), type);
    }

    // Queued grids are those still waiting; regenerating grids add the running ones and those the
    // caller already knows about. The test passes grid 4 as already known, so 4 appears in each
    // regenerating list, even with no tasks.
    void derivesGridsFromTaskRecords_data() {
        QTest::addColumn<QList<WorkbenchAiTaskRecord>>("tasks");
        QTest::addColumn<QList<int>>("queued");
        QTest::addColumn<QList<int>>("regenerating");
        // The default for the type is repeated because a lambda does not take over the defaults of
        // the function it calls.
        const auto t = [](WorkbenchAiTaskStatus status, std::optional<int> grid, const char* target,
                          std::optional<qint64> copy,
                          WorkbenchAiTaskType type = WorkbenchAiTaskType::assetGridRegeneration) {
            return valuesTask(status, grid, QString::fromUtf8(target), copy, type);
        };
        using S = WorkbenchAiTaskStatus;
        QTest::newRow("none") << QList<WorkbenchAiTaskRecord>() << QList<int>() << QList<int>{4};
        // Grid 2 is queued and so counts in both lists; grid 3 is running and counts in the second
        // only. The running task names no script copy and is still accepted, so an absent copy
        // does not exclude a task.
        QTest::newRow("queued counts for both, running for one")
            << QList<WorkbenchAiTaskRecord>{t(S::queued, 2, "41", 9), t(S::running, 3, "41", std::nullopt)}
            << QList<int>{2} << QList<int>{2, 3, 4};
        // Each task breaks a single condition and meets the others: status, target, script copy
        // (10 instead of 9), grid, then type. If one filter were lost, its task's grid would show
        // up in the results; a lost type filter, for example, would add grid 1.
        QTest::newRow("ended, other asset, other copy, no grid, other type are left out")
            << QList<WorkbenchAiTaskRecord>{t(S::completed, 2, "41", 9), t(S::queued, 2, "42", 9),
                                            t(S::queued, 3, "41", 10), t(S::queued, std::nullopt, "41", 9),
                                            t(S::queued, 1, "41", 9, WorkbenchAiTaskType::assetImageGeneration)}
            << QList<int>() << QList<int>{4};
    }
    void derivesGridsFromTaskRecords() {
        QFETCH(QList<WorkbenchAiTaskRecord>, tasks);
        QFETCH(QList<int>, queued);
        QFETCH(QList<int>, regenerating);
        const WorkbenchV2Asset asset = valuesAsset(WorkbenchAssetKind::prop);
        QCOMPARE(sorted(assetDetailQueuedGrids(tasks, asset, 9)), queued);
        QCOMPARE(sorted(assetDetailRegeneratingGrids({4}, tasks, asset, 9)), regenerating);
    }

    // The working asset takes the place of the listed one with the same id, at index 1 here, so
    // unsaved edits are visible without changing the order. An id not in the list is put in front,
    // giving three assets.
    void listsTheSameKind() {
        WorkbenchV2Asset a = valuesAsset(WorkbenchAssetKind::prop, QStringLiteral("1"));
        WorkbenchV2Asset b = valuesAsset(WorkbenchAssetKind::prop, QStringLiteral("2"));
        WorkbenchV2Asset working = b;
        working.name = QStringLiteral("编辑中");
        const QList<WorkbenchV2Asset> replaced = assetDetailSameKindAssets({a, b}, working);
        QCOMPARE(replaced.size(), 2);
        QCOMPARE(replaced.at(1).name, QStringLiteral("编辑中"));
        WorkbenchV2Asset stranger = valuesAsset(WorkbenchAssetKind::prop, QStringLiteral("pending-prop-1"));
        const QList<WorkbenchV2Asset> prepended = assetDetailSameKindAssets({a, b}, stranger);
        QCOMPARE(prepended.size(), 3);
        QCOMPARE(prepended.first().id, QStringLiteral("pending-prop-1"));
    }

    // The result differs from the working asset in id, kind, version and status, so a field copied
    // by mistake shows. Content such as name, slots, history, voice and atmosphere comes from the
    // result. Identity, versions, the chosen image ids and the generation state stay with the
    // working asset.
    void mergesALateRegeneration() {
        WorkbenchV2Asset working = valuesAsset(WorkbenchAssetKind::scene);
        working.scriptCopyId = 9;
        working.scriptVersion = 3;
        working.assetVersion = 5;
        working.mainImageId = 11;
        working.selectedVideoReferenceImageId = 12;
        working.generationStatus = QStringLiteral("success");
        WorkbenchV2Asset result = valuesAsset(WorkbenchAssetKind::prop, QStringLiteral("99"));
        result.name = QStringLiteral("新");
        result.slotImageUrls = {QStringLiteral("https://n/1")};
        result.historyImageUrls = {QStringLiteral("https://h/1")};
        result.currentImageId = 77;
        result.voiceId = 3;
        result.atmosphere = QStringLiteral("晴");
        result.location = QStringLiteral("城门");
        result.assetVersion = 6;
        result.generationStatus = QStringLiteral("running");
        result.isPending = true;
        const WorkbenchV2Asset merged = mergeAssetRegeneration(working, result);
        QCOMPARE(merged.id, QStringLiteral("41"));
        QCOMPARE(merged.kind, WorkbenchAssetKind::scene);
        QCOMPARE(merged.name, QStringLiteral("新"));
        QCOMPARE(merged.slotImageUrls, result.slotImageUrls);
        QCOMPARE(merged.historyImageUrls, result.historyImageUrls);
        QCOMPARE(merged.currentImageId, std::optional<qint64>(77));
        QCOMPARE(merged.voiceId, std::optional<qint64>(3));
        QCOMPARE(merged.atmosphere, QStringLiteral("晴"));
        // The working asset has no location, and the 城门 of the result must not fill it in.
        QCOMPARE(merged.location, QString());
        // The working version 5 stays although the result carries 6, so merging does not advance
        // the version.
        QCOMPARE(merged.assetVersion, std::optional<qint64>(5));
        QCOMPARE(merged.mainImageId, std::optional<qint64>(11));
        QCOMPARE(merged.selectedVideoReferenceImageId, std::optional<qint64>(12));
        QCOMPARE(merged.generationStatus, QStringLiteral("success"));
        QCOMPARE(merged.isPending, false);
        QCOMPARE(merged.scriptVersion, std::optional<qint64>(3));
    }

    // Points are shown only when the action is priced and a session has non-blank points. A
    // session outranks the loading flag, so a refresh keeps "消耗5积分" on the button; the loading
    // text appears only without a session. A failed quote falls back to the plain label.
    void labelsTheRegenerationPrice_data() {
        QTest::addColumn<bool>("priced");
        QTest::addColumn<bool>("withSession");
        QTest::addColumn<QString>("points");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("label");
        QTest::newRow("unpriced") << false << true << "5" << false << false << "重新生成";
        QTest::newRow("points") << true << true << "5" << false << false << "重新生成 消耗5积分";
        QTest::newRow("refreshing keeps the points") << true << true << "5" << true << false << "重新生成 消耗5积分";
        QTest::newRow("blank points") << true << true << " " << false << false << "重新生成";
        QTest::newRow("loading") << true << false << "" << true << false << "重新生成 价格加载中";
        QTest::newRow("failed") << true << false << "" << false << true << "重新生成";
    }
    void labelsTheRegenerationPrice() {
        QFETCH(bool, priced);
        QFETCH(bool, withSession);
        QFETCH(QString, points);
        QFETCH(bool, loading);
        QFETCH(bool, failed);
        QuoteProviderState quote;
        quote.loading = loading;
        quote.failed = failed;
        // Left unset otherwise, which keeps "no quote yet" distinct from a quote whose points text
        // is blank.
        if (withSession)
            quote.session = test::assetDetailSession(points);
        QTEST(assetDetailRegenerateLabel(priced, quote), "label");
    }

    // No key is produced when the second argument is missing or zero, or when the slot type is
    // missing. Otherwise the textual id "41" is converted to the number 41, and the slot type and
    // asset version are carried over.
    void keysTheQuote() {
        WorkbenchV2Asset asset = valuesAsset(WorkbenchAssetKind::character);
        asset.scriptCopyId = 9;
        asset.scriptVersion = 2;
        asset.assetVersion = 4;
        QVERIFY(!assetDetailQuoteKey(asset, std::nullopt, QStringLiteral("main")));
        QVERIFY(!assetDetailQuoteKey(asset, 0, QStringLiteral("main")));
        QVERIFY(!assetDetailQuoteKey(asset, 7, std::nullopt));
        const std::optional<AssetImageQuoteKey> key = assetDetailQuoteKey(asset, 7, QStringLiteral("six_view"));
        // Has to come before the lines that dereference the key, since QVERIFY leaves the test
        // when there is none.
        QVERIFY(key);
        QCOMPARE(key->assetId, std::optional<qint64>(41));
        QCOMPARE(key->slotType, std::optional<QString>(QStringLiteral("six_view")));
        QCOMPARE(key->assetVersion, std::optional<qint64>(4));
        QCOMPARE(key->batch, false);
    }

    // A regenerating tile blocks select, regenerate and upload, and loses its highlight even when
    // selected. Download depends on there being an image and stays available meanwhile. Cancel is
    // offered for a queued tile only, not for one already running.
    void tableOfSlotTileActions_data() {
        QTest::addColumn<bool>("hasImage");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("regenerating");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QList<bool>>("want"); // select, highlighted, regenerate, upload, download, cancel
        QTest::newRow("empty main") << false << false << false << false << true
                                    << QList<bool>{false, false, true, true, false, false};
        // Differs from the row above only in the allowed flag, which turns off regenerate and
        // leaves upload enabled.
        QTest::newRow("empty grid without main")
            << false << false << false << false << false << QList<bool>{false, false, false, true, false, false};
        QTest::newRow("filled, selected")
            << true << true << false << false << true << QList<bool>{true, true, true, true, true, false};
        QTest::newRow("queued (also regenerating)")
            << true << true << true << true << true << QList<bool>{false, false, false, false, true, true};
        QTest::newRow("regenerating, not queued")
            << true << false << true << false << true << QList<bool>{false, false, false, false, true, false};
    }
    void tableOfSlotTileActions() {
        QFETCH(bool, hasImage);
        QFETCH(bool, selected);
        QFETCH(bool, regenerating);
        QFETCH(bool, queued);
        QFETCH(bool, allowed);
        QFETCH(QList<bool>, want);
        const AssetSlotTileActionStates s =
            assetSlotTileActionStates(hasImage, selected, regenerating, queued, allowed);
        // The inner parentheses are needed because QCOMPARE is a macro: commas inside braces would
        // otherwise split the list into separate arguments. The order must match the want column.
        QCOMPARE((QList<bool>{s.selectEnabled, s.selectHighlighted, s.regenerateEnabled, s.uploadEnabled,
                              s.downloadEnabled, s.cancelShown}),
                 want);
    }

    // Labels count slots from 1, whereas slot types count positions from 0. Scene slot 2 is 远景 and
    // corresponds to position 1, long_shot; mixing the two schemes shifts each name by one.
    void namesSlotsByKind() {
        QCOMPARE(assetDetailSlotLabel(WorkbenchAssetKind::scene, 2), QStringLiteral("远景"));
        QCOMPARE(assetDetailSlotLabel(WorkbenchAssetKind::scene, 4), QStringLiteral("近景"));
        QCOMPARE(assetDetailSlotLabel(WorkbenchAssetKind::prop, 3), QStringLiteral("六视图"));
        QCOMPARE(assetDetailSlotLabel(WorkbenchAssetKind::character, 1), QStringLiteral("主视图"));
        QCOMPARE(assetDetailTitle(WorkbenchAssetKind::prop), QStringLiteral("道具详情"));
    }
};

// The class with Q_OBJECT is defined in a source file, so the generated moc code is included at
// the end, after the full class definition it needs.
MZ_TEST(AssetDetailValuesTest)
#include "AssetDetailValuesTest.moc"
