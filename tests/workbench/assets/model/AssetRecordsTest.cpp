/*
 * Exercises the records and rules behind workbench assets: kind and slot words, image state built
 * from replies, generated images merged into a list, grouping, argument checks and the JSON
 * readers. Helpers in the unnamed namespace build fixtures and turn a thrown failure into plain
 * text, so a table row can state success or failure as a string. Qt Test runs a slot ending in
 * _data first, then calls the slot of the same name once per row. The test class holds no fields,
 * so the tests do not depend on each other's order. They do depend on the fixture's numbers (asset
 * 41, copy 9, script version 6), which reappear as literals in the expectations.
 */
#include "support/TestSupport.h"

#include "core/result/AppFailure.h"
#include "core/result/JsonTape.h"
#include "features/workbench/assets/model/AssetImageState.h"
#include "features/workbench/core/model/AssetKinds.h"
#include "features/workbench/core/model/ScriptCopyAssetGroups.h"
#include "features/workbench/core/model/WorkbenchV2Assets.h"
#include "features/workbench/core/project/AssetArgumentRules.h"

#include <nlohmann/json.hpp>

using namespace mz;
using Json = nlohmann::ordered_json;

namespace {

// The kind argument decides the asset's kind, while source.kind stays "person" whatever is passed.
// Changing assetId or scriptVersion here means changing the 41 and 6 expected further down. The
// old image URL differs from the ones in the replies, so a test can tell a replaced image from one
// left alone.
WorkbenchV2Asset listedAsset(WorkbenchAssetKind kind = WorkbenchAssetKind::character) {
    WorkbenchV2ScriptAsset source;
    source.kind = QStringLiteral("person");
    source.assetId = 41;
    source.name = QStringLiteral("林舟");
    source.description = QStringLiteral("主角");
    source.mainImageUrl = QStringLiteral("https://img/old.png");
    source.assetVersion = 3;
    source.generationStatus = QStringLiteral("success");
    WorkbenchV2ScriptCopy copy;
    copy.scriptCopyId = 9;
    copy.scriptVersion = 6;
    return fromScriptAsset(source, kind, copy);
}

// Passing an empty optional for both id and url makes an empty slot, one that exists in the reply
// but has no image yet.
AssetImageSlot slot(const char* type, std::optional<qint64> imageId, std::optional<QString> url) {
    AssetImageSlot s;
    s.slotType = QLatin1String(type);
    s.imageId = imageId;
    s.url = std::move(url);
    return s;
}

// Both strings stay empty when nothing was thrown, so table rows write an accepted value as two
// empty strings.
struct ArgumentFailure {
    QString name;
    QString message;
};

// Catches ArgumentError only. Another exception type passes through to the test instead of looking
// like a refusal.
ArgumentFailure argumentFailureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const ArgumentError& error) {
        return {error.name(), error.message()};
    }
    return {};
}

// Success gives a visible marker instead of an empty string, so a failure whose message is empty
// cannot pass for success.
QString invalidResponseOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const InvalidResponseFailure& failure) {
        return failure.message();
    }
    return QStringLiteral("(no failure)");
}

// sceneCount is set apart from the number of scene entries, because the two groupings take their
// scene totals from different places. For example (5, 3, 2, 1) reports five scenes but lists
// three.
WorkbenchV2ScriptCopyDetail detailWith(qint64 sceneCount, int scenes, int people, int props) {
    WorkbenchV2ScriptCopyDetail detail;
    detail.projectId = 5;
    detail.scriptCopy.scriptCopyId = 9;
    detail.scriptCopy.scriptVersion = 6;
    detail.scriptData.sceneCount = sceneCount;
    // Ids run upwards from the base: two people with base 200 become 200 and 201. The bases lie
    // 100 apart, so ids of different kinds stay distinct while each list has at most 100 entries.
    auto fill = [](QList<WorkbenchV2ScriptAsset>& list, int count, const char* kind, qint64 base) {
        for (int i = 0; i < count; ++i) {
            WorkbenchV2ScriptAsset asset;
            asset.kind = QLatin1String(kind);
            asset.assetId = base + i;
            asset.assetVersion = 1;
            list.append(asset);
        }
    };
    fill(detail.scriptData.scenes, scenes, "scene", 100);
    fill(detail.scriptData.people, people, "person", 200);
    fill(detail.scriptData.props, props, "prop", 300);
    return detail;
}

} // namespace

// Lets a JSON value be a column type in replyReaders_data. The macro has to stand at global scope,
// which is why it follows the closed namespace, and before the first use of the column.
Q_DECLARE_METATYPE(Json)

class AssetRecordsTest : public QObject {
    Q_OBJECT

private slots:
    // The wire word is not the enum name for characters: the wire says "person". The position in
    // slotTypes carries meaning too, since entry n is the slot type of grid n + 1.
    void kindsAndSlots_data() {
        QTest::addColumn<WorkbenchAssetKind>("kind");
        QTest::addColumn<QString>("wire");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QStringList>("slotTypes");
        QTest::newRow("scene") << WorkbenchAssetKind::scene << "scene"
                               << "场景" << QStringList{"main", "long_shot", "medium_shot", "close_shot"};
        QTest::newRow("character") << WorkbenchAssetKind::character << "person"
                                   << "角色" << QStringList{"main", "three_view", "six_view", "nine_view"};
        QTest::newRow("prop") << WorkbenchAssetKind::prop << "prop"
                              << "道具" << QStringList{"main", "three_view", "six_view", "nine_view"};
    }
    void kindsAndSlots() {
        QFETCH(WorkbenchAssetKind, kind);
        QFETCH(QString, wire);
        QFETCH(QString, word);
        QFETCH(QStringList, slotTypes);
        QCOMPARE(assetKindWireText(kind), wire);
        QCOMPARE(assetKindFromWireText(wire), std::optional<WorkbenchAssetKind>(kind));
        QCOMPARE(assetKindDisplayWord(kind), word);
        // Grids count from 1 and the list from 0. For a scene, grid 3 reads slotTypes[2],
        // "medium_shot", and that word has to lead back to grid 3.
        for (int grid = 1; grid <= 4; ++grid) {
            QCOMPARE(slotTypeForGrid(kind, grid), slotTypes[grid - 1]);
            QCOMPARE(gridOfSlotType(kind, slotTypes[grid - 1]), grid);
        }
        // 0 and 5 are the nearest values outside the range 1 to 4, so an off-by-one at either end
        // shows up here.
        for (int grid : {0, 5}) {
            const auto failure = argumentFailureOf([&] { slotTypeForGrid(kind, grid); });
            QCOMPARE(failure.name, QStringLiteral("grid"));
            QCOMPARE(failure.message, QStringLiteral("is outside the V2 slot range"));
        }
    }

    // "three_view" is a proper slot type for characters and props but not for scenes, so the
    // refusal must come from comparing the slot with the asset's kind. The valid "main" slot comes
    // first, so checking only the first entry would not be enough.
    void aSceneSlotReplyWithAViewSlotIsRefused() {
        AssetImageSlots reply;
        reply.assetId = 41;
        reply.imageSlots = {slot("main", 1, QStringLiteral("m")), slot("three_view", 2, QStringLiteral("t"))};
        const WorkbenchV2Asset scene = listedAsset(WorkbenchAssetKind::scene);
        QCOMPARE(invalidResponseOf([&] { fromSlotsAndHistory(scene, reply, {}); }),
                 QStringLiteral("V2 素材返回了不支持的图位 three_view"));
    }

    // The cover id is looked up among the slots' image ids. 73 belongs to the six_view slot, hence
    // grid 3 and its image as main image. 99 matches neither 71 nor 73, so the result equals that
    // of having no cover: no grid, and the main slot's image.
    void slotsAndHistoryBecomeTheImageState_data() {
        QTest::addColumn<std::optional<qint64>>("cover");
        QTest::addColumn<std::optional<int>>("coverGrid");
        QTest::addColumn<QString>("mainImageUrl");
        QTest::addColumn<bool>("inGridOrder");
        QTest::newRow("no cover, empty slot")
            << std::optional<qint64>() << std::optional<int>() << "https://img/main.png" << false;
        QTest::newRow("cover in grid 3") << std::optional<qint64>(73) << std::optional<int>(3) << "https://img/six.png"
                                         << false;
        QTest::newRow("cover unknown") << std::optional<qint64>(99) << std::optional<int>() << "https://img/main.png"
                                       << false;
        QTest::newRow("in grid order, cover in grid 3")
            << std::optional<qint64>(73) << std::optional<int>(3) << "https://img/six.png" << true;
    }
    void slotsAndHistoryBecomeTheImageState() {
        QFETCH(std::optional<qint64>, cover);
        QFETCH(std::optional<int>, coverGrid);
        QFETCH(QString, mainImageUrl);
        QFETCH(bool, inGridOrder);
        AssetImageSlots reply;
        reply.assetId = 41;
        reply.selectedVideoReferenceImageId = cover;
        // Out of grid order unless the row says otherwise, with an empty slot.
        reply.imageSlots = {slot("six_view", 73, QStringLiteral("https://img/six.png")),
                            slot("main", 71, QStringLiteral("https://img/main.png")), slot("three_view", {}, {})};
        // The new list is built from copies before it replaces the old one, so reading from the
        // list being assigned is sound. Indexes 1, 2, 0 turn six, main, three into main, three,
        // six.
        if (inGridOrder)
            reply.imageSlots = {reply.imageSlots[1], reply.imageSlots[2], reply.imageSlots[0]};
        MainImageHistory history;
        history.assetId = 41;
        history.currentImageId = 71;
        // The current image comes first and older ones follow. The id also fills the last field of
        // each item, so the items differ in every value but the source type.
        for (qint64 id : {71, 70, 69})
            history.items.append({id, QStringLiteral("https://img/h%1.png").arg(id), QStringLiteral("generated"), id});

        const AssetImageState state = fromSlotsAndHistory(listedAsset(), reply, history);
        QCOMPARE(state.videoReferenceGrid, coverGrid);
        // The reference image stays the main slot's even in the rows where the cover points to
        // grid 3.
        QCOMPARE(state.referenceImageUrl, std::optional<QString>(QStringLiteral("https://img/main.png")));
        // Cells come out sorted by grid whichever order the reply used. The empty slot keeps its
        // cell with an empty URL; dropping it would shift six_view out of third place.
        QCOMPARE(state.cells.size(), 3);
        QCOMPARE(state.cells[0].grid, 1);
        QCOMPARE(state.cells[1].grid, 2);
        QCOMPARE(state.cells[1].imageUrl, QString());
        QCOMPARE(state.cells[2].grid, 3);
        QCOMPARE(state.history.size(), 3);
        // Ordinals count down from the history's size: with three items, index 0 gets 3 and index
        // 2 gets 1. The oldest image is therefore number 1.
        QCOMPARE(state.history[0].ordinal, 3);
        QCOMPARE(state.history[1].ordinal, 2);
        QCOMPARE(state.history[2].ordinal, 1);
        QCOMPARE(state.asset.mainImageUrl, mainImageUrl);
        // The id is 71 in each row, including those where mainImageUrl is the cover's image, so
        // URL and id need not describe the same picture.
        QCOMPARE(state.asset.mainImageId, std::optional<qint64>(71));
        // Positions in this list stand for grids, so the empty slot is held by an empty string.
        QCOMPARE(state.asset.slotImageUrls, (QStringList{"https://img/main.png", QString(), "https://img/six.png"}));
        QCOMPARE(state.scriptVersion, 6);

        // Writing the state back into an asset gives one thumbnail entry per cell, still empty
        // here, so the list lines up with slotImageUrls.
        const WorkbenchV2Asset applied = applyTo(state);
        QCOMPARE(applied.slotThumbnailUrls, (QStringList{QString(), QString(), QString()}));
        QCOMPARE(applied.historyImageUrls.size(), 3);
        QCOMPARE(applied.referenceImageUrl, QStringLiteral("https://img/main.png"));
    }

    // Follows a new image in two steps: the slot reply is applied to the pending asset, then the
    // outcome is merged into a freshly listed one. The reply has no history, so the main slot's
    // id, 88, also becomes the current image id.
    void aGeneratedMainImageLands() {
        AssetImageSlots reply;
        reply.assetId = 41;
        reply.imageSlots = {slot("main", 88, QStringLiteral("https://img/new.png"))};
        WorkbenchV2Asset pending = listedAsset();
        pending.isPending = true;
        const WorkbenchV2Asset generated = applyGeneratedSlots(pending, reply);
        QCOMPARE(generated.mainImageUrl, QStringLiteral("https://img/new.png"));
        QCOMPARE(generated.mainImageId, std::optional<qint64>(88));
        QCOMPARE(generated.currentImageId, std::optional<qint64>(88));
        QCOMPARE(generated.generationStatus, QStringLiteral("generated"));
        QVERIFY(!generated.isPending);

        // The listed asset was changed after generation began: new name, version 4 instead of 3.
        // Merging must keep those and take only the image from the generated asset. Both arguments
        // have the same type, so swapping them would compile and bring back the stale name and
        // version.
        WorkbenchV2Asset listed = listedAsset();
        listed.name = QStringLiteral("改名");
        listed.assetVersion = 4;
        const WorkbenchV2Asset merged = mergeGeneratedAsset(listed, generated);
        QCOMPARE(merged.name, QStringLiteral("改名"));
        QCOMPARE(merged.assetVersion, std::optional<qint64>(4));
        QCOMPARE(merged.mainImageUrl, QStringLiteral("https://img/new.png"));
    }

    // The refused rows vary one input at a time from the complete one, except the placeholder,
    // which has no script version from the start. The project id is tested as well, as it comes
    // from the caller and not from the asset.
    void theCopyIdentityIsRequired_data() {
        QTest::addColumn<WorkbenchV2Asset>("asset");
        QTest::addColumn<qint64>("projectId");
        QTest::addColumn<bool>("accepted");
        const WorkbenchV2Asset good = listedAsset();
        WorkbenchV2Asset noScriptVersion = good;
        noScriptVersion.scriptVersion.reset();
        WorkbenchV2Asset noAssetVersion = good;
        noAssetVersion.assetVersion.reset();
        QTest::newRow("complete") << good << qint64(5) << true;
        QTest::newRow("project 0") << good << qint64(0) << false;
        QTest::newRow("no script version") << noScriptVersion << qint64(5) << false;
        QTest::newRow("no asset version") << noAssetVersion << qint64(5) << false;
        QTest::newRow("placeholder") << placeholderAsset(WorkbenchAssetKind::prop, "伞", "", std::nullopt, {})
                                     << qint64(5) << false;
    }
    void theCopyIdentityIsRequired() {
        QFETCH(WorkbenchV2Asset, asset);
        QFETCH(qint64, projectId);
        QFETCH(bool, accepted);
        // Both outcomes are checked: a row to be refused fails at QVERIFY(accepted) if the call
        // returns, and a row to be accepted fails in the catch. Refusals share one message, so it
        // does not tell which part was missing.
        try {
            const AssetCopyIdentity identity = requireAssetCopyIdentity(projectId, asset);
            QVERIFY(accepted);
            QCOMPARE(identity.assetId, 41);
            QCOMPARE(identity.scriptVersion, 6);
        } catch (const ValidationFailure& failure) {
            QVERIFY(!accepted);
            QCOMPARE(failure.message(), QStringLiteral("V2 素材缺少有效的副本或并发版本"));
        }
    }

    // The id is built from the kind and the time in microseconds, down to the last digit. It uses
    // the word "character", not the wire word "person". The reference URL serves as main image
    // too, so there is a picture to show while the asset is pending.
    void aPlaceholderCarriesItsKindAndTime() {
        const TimePoint now{std::chrono::microseconds(1700000000123456)};
        const auto asset =
            placeholderAsset(WorkbenchAssetKind::character, "林舟", "长发", QStringLiteral("https://ref.png"), now);
        QCOMPARE(asset.id, QStringLiteral("pending-character-1700000000123456"));
        QCOMPARE(asset.mainImageUrl, QStringLiteral("https://ref.png"));
        QCOMPARE(asset.referenceImageUrl, QStringLiteral("https://ref.png"));
        QCOMPARE(asset.promptText, QStringLiteral("长发"));
        QVERIFY(asset.isPending);
        QVERIFY(!asset.scriptVersion);
    }

    // Fields not named in the changes are carried over, with location as the exception: "old"
    // comes back empty although the changes do not mention it.
    void copiesKeepTheIdentityAndEmptyTheLocation() {
        WorkbenchV2Asset asset = listedAsset();
        asset.location = QStringLiteral("old");
        asset.voiceId = 12;
        WorkbenchV2AssetChanges changes;
        changes.name = QStringLiteral("新名");
        const WorkbenchV2Asset renamed = copyWith(asset, changes);
        QCOMPARE(renamed.name, QStringLiteral("新名"));
        QCOMPARE(renamed.id, asset.id);
        QCOMPARE(renamed.kind, asset.kind);
        QCOMPARE(renamed.scriptCopyId, asset.scriptCopyId);
        QCOMPARE(renamed.location, QString());
        QCOMPARE(renamed.voiceId, std::optional<qint64>(12));

        // An untouched voiceId kept 12 above, while an empty optional assigned on purpose clears
        // it. The change record therefore has to tell "not set" from "set to nothing".
        WorkbenchV2AssetChanges clear;
        clear.voiceId = std::optional<qint64>();
        QVERIFY(!copyWith(asset, clear).voiceId);
    }

    void assetsCompareByEveryField() {
        const WorkbenchV2Asset a = listedAsset();
        WorkbenchV2Asset b = a;
        QCOMPARE(a, b);
        // A difference in this list alone must make two assets unequal, so comparing ids and
        // versions would not do.
        b.historyThumbnailUrls = {QStringLiteral("x")};
        QVERIFY(!(a == b));
    }

    // The state grouping takes its scene total from the count in the script data, the listing
    // grouping from the scene entries. The first row gives 5 against 3, the second 4 against 0.
    // People and props are counted from their entries in both.
    void groupingsCountAsTheirSourcesSay_data() {
        QTest::addColumn<qint64>("sceneCount");
        QTest::addColumn<int>("scenes");
        QTest::addColumn<int>("people");
        QTest::addColumn<int>("props");
        QTest::addColumn<qint64>("stateSceneCount");
        QTest::newRow("count 5, three scenes") << qint64(5) << 3 << 2 << 1 << qint64(5);
        QTest::newRow("no assets") << qint64(4) << 0 << 0 << 0 << qint64(4);
    }
    void groupingsCountAsTheirSourcesSay() {
        QFETCH(qint64, sceneCount);
        QFETCH(int, scenes);
        QFETCH(int, people);
        QFETCH(int, props);
        QFETCH(qint64, stateSceneCount);
        const auto detail = detailWith(sceneCount, scenes, people, props);
        const ScriptCopyAssetGroups forState = groupScriptCopyAssets(detail);
        const ScriptCopyAssetGroups listing = groupCopyDetailAssets(detail);
        QCOMPARE(forState.sceneCount(), stateSceneCount);
        QCOMPARE(listing.sceneCount(), qint64(scenes));
        QCOMPARE(forState.characterCount(), qint64(people));
        QCOMPARE(listing.characterCount(), qint64(people));
        QCOMPARE(forState.propCount(), qint64(props));
        QCOMPARE(listing.propCount(), qint64(props));
        QCOMPARE(forState.characters.size(), people);
        // The row without assets has an empty list, and indexing it would be out of bounds.
        if (people > 0) {
            QCOMPARE(forState.characters[0].kind, WorkbenchAssetKind::character);
            // The id is the numeric asset id as text, 200 being the first person from detailWith.
            // The script version comes from the script copy, since the entries set only their own
            // asset version.
            QCOMPARE(forState.characters[0].id, QStringLiteral("200"));
            QCOMPARE(forState.characters[0].scriptVersion, std::optional<qint64>(6));
        }
    }

    // Empty name and message mean the value is accepted.
    void argumentRules_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("64 characters") << "clientMutationId" << QString(64, QLatin1Char('a')) << QString() << QString();
        // Blanks around the id do not count towards the limit: the text is 67 characters long, but
        // 64 remain after trimming.
        QTest::newRow("64 characters in blanks")
            << "clientMutationId" << QStringLiteral("  ") + QString(64, QLatin1Char('a')) + QStringLiteral(" ")
            << QString() << QString();
        QTest::newRow("65 characters") << "clientMutationId" << QString(65, QLatin1Char('a')) << "clientMutationId"
                                       << "must not exceed 64 characters";
        // Characters, not UTF-16 units: a character outside the basic plane counts once.
        const QString clef = QString::fromUcs4(U"\U0001D11E");
        // The clef takes two UTF-16 units, so this string has a QString size of 128 and still
        // passes. A limit based on size() would refuse it from the 33rd clef on.
        QTest::newRow("64 characters outside the basic plane")
            << "clientMutationId" << clef.repeated(64) << QString() << QString();
        QTest::newRow("65 characters outside the basic plane")
            << "clientMutationId" << clef.repeated(65) << "clientMutationId"
            << "must not exceed 64 characters";
        QTest::newRow("blanks only") << "clientMutationId"
                                     << "   "
                                     << "clientMutationId"
                                     << "must not be blank";
        // The check is given no kind, so a scene slot type passes for whatever asset is meant.
        // Matching a slot to its kind happens separately, as in fromSlotsAndHistory.
        QTest::newRow("slot type of another kind") << "slotType"
                                                   << "long_shot" << QString() << QString();
        QTest::newRow("unknown slot type") << "slotType"
                                           << "side"
                                           << "slotType"
                                           << "is unsupported";
        // The kind rule takes the wire word; the enum's own name, "character", is refused in the
        // next row.
        QTest::newRow("kind person") << "kind"
                                     << "person" << QString() << QString();
        QTest::newRow("kind character") << "kind"
                                        << "character"
                                        << "kind"
                                        << "is unsupported";
    }
    void argumentRules() {
        QFETCH(QString, rule);
        QFETCH(QString, value);
        QFETCH(QString, name);
        QFETCH(QString, message);
        // A rule name other than the two compared here runs the kind check, so rows for a new rule
        // need a branch of their own.
        const auto failure = argumentFailureOf([&] {
            if (rule == QLatin1String("clientMutationId"))
                validateClientMutationId(value);
            else if (rule == QLatin1String("slotType"))
                validateSlotType(value);
            else
                validateAssetKindText(value);
        });
        QCOMPARE(failure.name, name);
        QCOMPARE(failure.message, message);
    }

    // The failure names the offending parameter. The asset id may be left out, which skips its
    // check, but an explicit 0 is refused like any other non-positive id.
    void copyScopeIdsMustBePositive() {
        QCOMPARE(argumentFailureOf([] { validateCopyScope(0, 1); }).name, QStringLiteral("projectId"));
        QCOMPARE(argumentFailureOf([] { validateCopyScope(1, -1); }).name, QStringLiteral("scriptCopyId"));
        QCOMPARE(argumentFailureOf([] { validateCopyScope(1, 1, 0); }).name, QStringLiteral("assetId"));
        QCOMPARE(argumentFailureOf([] { validateCopyScope(1, 1, 0); }).message, QStringLiteral("must be positive"));
        QCOMPARE(argumentFailureOf([] { validateCopyScope(1, 1); }).name, QString());
    }

    // Rows start from a valid reply and break parts of it. Some break two parts at once, and the
    // message then shows which check comes first.
    void replyReaders_data() {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<Json>("data");
        QTest::addColumn<QString>("message");
        const Json slotOk = {
            {"slotType", "main"}, {"imageId", 1}, {"url", nullptr}, {"sourceType", nullptr}, {"generatedCount", 0}};
        Json slotReply = {{"slots", {slotOk}},
                          {"assetId", 4},
                          {"selectedVideoReferenceImageId", nullptr},
                          {"generatedImageCount", 0},
                          {"totalImageSlots", 4}};
        QTest::newRow("slots ok") << "slots" << slotReply << QString();
        // Both slots and assetId are wrong, and the message names slots, so the list's type is
        // checked before the id.
        Json s1 = slotReply;
        s1["slots"] = "x";
        s1["assetId"] = 0;
        QTest::newRow("slots list first") << "slots" << s1 << "asset image slots returned invalid list field slots";
        // The second element is a number and totalImageSlots is 0. The field is reported first, so
        // the reply's own fields are read before the elements. Once the count is back to 4, the
        // element fails with its index, 1. Changing s2 between rows is fine because each row
        // stores its own copy.
        Json s2 = slotReply;
        s2["slots"] = Json{slotOk, 3};
        s2["totalImageSlots"] = 0;
        QTest::newRow("fields before elements")
            << "slots" << s2 << "asset image slots returned invalid positive integer field totalImageSlots";
        s2["totalImageSlots"] = 4;
        QTest::newRow("element not an object")
            << "slots" << s2 << "asset image slots[1] returned invalid object field slot";
        // A null url is valid, as slotOk shows, but a number is not. A fault inside a slot is
        // reported without the index that a non-object element gets.
        Json s3 = slotReply;
        s3["slots"][0]["url"] = 5;
        QTest::newRow("url a number") << "slots" << s3 << "asset image slot returned invalid string field url";
        // The second entry is the bare number 2, which makes this reply invalid. historyOk
        // replaces that entry with a full record.
        const Json history = {{"list", Json{{{"imageId", 1}, {"url", "u"}, {"sourceType", "g"}, {"createdAt", 1}}, 2}},
                              {"assetId", 4},
                              {"currentImageId", 1}};
        Json historyOk = history;
        historyOk["list"][1] = {{"imageId", 2}, {"url", "v"}, {"sourceType", "upload"}, {"createdAt", 2}};
        QTest::newRow("history ok") << "history" << historyOk << QString();
        QTest::newRow("history item") << "history" << history
                                      << "main image history[1] returned invalid object field item";
        // The opening words of the message come from the context the caller passes to the reader,
        // so the expected text has to match the argument used in replyReaders.
        QTest::newRow("mutation image cleared")
            << "mutation" << Json{{"scriptVersion", 3}, {"imageCleared", "yes"}}
            << "script copy asset deletion returned invalid boolean field imageCleared";
        QTest::newRow("mutation asset not an object")
            << "mutation" << Json{{"scriptVersion", 3}, {"asset", 1}}
            << "script copy asset deletion returned invalid object field asset";
    }
    void replyReaders() {
        QFETCH(QString, reader);
        QFETCH(Json, data);
        QFETCH(QString, message);
        const QString got = invalidResponseOf([&] {
            if (reader == QLatin1String("slots"))
                readAssetImageSlots(data);
            else if (reader == QLatin1String("history"))
                readMainImageHistory(data);
            else
                readAssetMutationResult(data, QStringLiteral("script copy asset deletion"));
        });
        QCOMPARE(got, message.isEmpty() ? QStringLiteral("(no failure)") : message);
        // Mutation replies are read from the parsed JSON only, so those rows end before the tape
        // comparison.
        if (reader == QLatin1String("mutation"))
            return;
        // Read on a tape of the same text: the same failure, or the same records.
        const std::string text = data.dump();
        const std::optional<json::Tape> tape = json::Tape::parse(text);
        QVERIFY(tape);
        const json::TapeValue onTape = tape->root();
        // Comparing with the first message, not merely checking for failure, makes both kinds of
        // input run their checks in the same order.
        QCOMPARE(invalidResponseOf([&] {
                     if (reader == QLatin1String("slots"))
                         readAssetImageSlots(onTape);
                     else
                         readMainImageHistory(onTape);
                 }),
                 got);
        // Failing rows have no records to compare, and reading them again outside the helper would
        // let the exception escape.
        if (!message.isEmpty())
            return;
        if (reader == QLatin1String("slots"))
            QVERIFY(readAssetImageSlots(onTape) == readAssetImageSlots(data));
        else
            QVERIFY(readMainImageHistory(onTape) == readMainImageHistory(data));
    }

    // Missing parts fall back to defaults: a count of 0 and no clearing. hasVoiceId separates an
    // absent voiceId from one sent as null. The second reply sends null, so the flag is true while
    // the value is empty, which a caller can read as "voice removed".
    void aMutationResultReadsItsOptionalParts() {
        const auto bare = readAssetMutationResult(Json{{"scriptVersion", 3}}, QStringLiteral("c"));
        QCOMPARE(bare.affectedShotCount, 0);
        QVERIFY(!bare.imageCleared);
        QVERIFY(!bare.assetId);
        QVERIFY(!bare.hasVoiceId);
        const auto full =
            readAssetMutationResult(Json{{"scriptVersion", 3},
                                         {"affectedShotCount", 2},
                                         {"asset", {{"assetId", 8}, {"assetVersion", 2}, {"voiceId", nullptr}}}},
                                    QStringLiteral("c"));
        QCOMPARE(full.assetId, std::optional<qint64>(8));
        QVERIFY(full.hasVoiceId);
        QVERIFY(!full.voiceId);
    }

    // The keys are compared as a list, so reordering them fails the test even when the same keys
    // are present. A placeholder has no copy identity, and its scope shrinks from six entries to
    // two.
    void thePricingScopeKeepsItsKeyOrder() {
        const auto scope = assetImagePricingScope(listedAsset(), QStringLiteral("main"));
        QStringList keys;
        for (const auto& [key, value] : scope)
            keys << key;
        QCOMPARE(keys, (QStringList{"type", "scriptCopyId", "scriptVersion", "assetId", "slotType", "assetVersion"}));
        const auto pending = assetImagePricingScope(
            placeholderAsset(WorkbenchAssetKind::scene, "街", "", std::nullopt, {}), QStringLiteral("main"));
        QCOMPARE(pending.size(), 2);
    }
};

// The class uses Q_OBJECT inside a source file, so the code moc generates for it has to be
// included here, after the class is complete.
MZ_TEST(AssetRecordsTest)
#include "AssetRecordsTest.moc"
