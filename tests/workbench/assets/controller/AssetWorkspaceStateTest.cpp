/*
 * Checks the functions that edit and search the asset lists of a WorkbenchState, and those that
 * name and write an asset's image file. The state functions take a state and return a new one, so
 * a test builds a small state, applies one call and compares the result with the input it still
 * holds. The states hold numbered scenes and a scene count that is set separately, because list
 * and count may differ. The file tests compare suggested names from a table and write real bytes
 * into a temporary folder.
 */
#include "support/TestSupport.h"

#include "core/result/AppFailure.h"
#include "features/workbench/assets/controller/AssetImageFiles.h"
#include "features/workbench/assets/controller/AssetWorkspaceState.h"

#include <QFile>
#include <QTemporaryDir>

using namespace mz;

namespace {

// Copy 7 and version 3 match those of stateTestState, so an asset made here belongs to that state
// unless a test changes it. The same id and kind give an equal asset on each call.
WorkbenchV2Asset stateTestAsset(const QString& id, WorkbenchAssetKind kind = WorkbenchAssetKind::scene) {
    WorkbenchV2Asset asset;
    asset.id = id;
    asset.kind = kind;
    asset.name = QStringLiteral("素材") + id;
    asset.scriptCopyId = 7;
    asset.scriptVersion = 3;
    asset.assetVersion = 1;
    return asset;
}

// Lists scenes with the ids "1" up to `listed` and sets the count apart from them, so 10 and 12
// stand for a copy with two scenes that are counted but not listed.
WorkbenchState stateTestState(int listed, int count) {
    WorkbenchState state;
    state.projectId = 2;
    state.currentScriptCopyId = 7;
    state.scriptVersion = 3;
    for (int i = 1; i <= listed; ++i)
        state.scenes.append(stateTestAsset(QString::number(i)));
    state.sceneCount = count;
    return state;
}

} // namespace

class AssetWorkspaceStateTest : public QObject {
    Q_OBJECT

private slots:
    // A copy may count more assets than it lists: a new asset raises the count, a listed one keeps it.
    void upsertAndRemoveCount_data() {
        QTest::addColumn<int>("listed");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("upsertCount");
        QTest::addColumn<int>("removeCount");
        // Adding the unlisted "99" makes 12 into 13. Removing it makes 12 into 11 although it is
        // not in the list, since it may be one of the two that are counted only.
        QTest::newRow("12 counted, 10 listed, new") << 10 << 12 << QStringLiteral("99") << 13 << 11;
        // With list and count both at 12 there is no unlisted scene that "99" could be, so
        // removing it leaves 12.
        QTest::newRow("12 counted, 12 listed, new") << 12 << 12 << QStringLiteral("99") << 13 << 12;
        // Scene "4" is listed: updating it keeps 12, and removing it lowers the count to 11.
        QTest::newRow("listed id") << 10 << 12 << QStringLiteral("4") << 12 << 11;
        QTest::newRow("as many as counted, listed") << 5 << 5 << QStringLiteral("2") << 5 << 4;
    }
    void upsertAndRemoveCount() {
        QFETCH(int, listed);
        QFETCH(int, count);
        QFETCH(QString, id);
        QFETCH(int, upsertCount);
        QFETCH(int, removeCount);
        const WorkbenchState state = stateTestState(listed, count);
        WorkbenchV2Asset asset = stateTestAsset(id);
        // The new name makes the asset differ from the listed one of the same id, so finding it
        // afterwards shows that the list took the new content.
        asset.name = QStringLiteral("新名");
        const WorkbenchState upserted = upsertAsset(state, asset);
        QCOMPARE(upserted.sceneCount, upsertCount);
        QCOMPARE(upserted.scenes.count(asset), 1);
        QCOMPARE(removeAsset(state, asset).sceneCount, removeCount);
        QVERIFY(!removeAsset(state, asset).scenes.contains(asset));
        // The edited asset is a scene, so the character list has to come out as it was.
        QCOMPARE(upserted.characters, state.characters);
    }

    void replaceAndStamp() {
        WorkbenchState state = stateTestState(2, 2);
        state.props.append(stateTestAsset(QStringLiteral("p1"), WorkbenchAssetKind::prop));
        // Stands for an asset that is shown before its real id is known. Adding it raises the
        // scene count from 2 to 3.
        const WorkbenchV2Asset placeholder = stateTestAsset(QStringLiteral("pending-scene-1"));
        state = upsertAsset(state, placeholder);
        WorkbenchV2Asset created = stateTestAsset(QStringLiteral("40"));
        const WorkbenchState replaced = replaceAsset(state, placeholder, created);
        // The created asset takes the placeholder's place at the end, and the count stays at 3
        // because one asset is exchanged for another.
        QCOMPARE(replaced.scenes.last().id, QStringLiteral("40"));
        QCOMPARE(replaced.sceneCount, 3);
        // Where the asset to replace is not listed, the whole state comes back equal and the
        // created asset is not added.
        QCOMPARE(replaceAsset(state, stateTestAsset(QStringLiteral("none")), created), state);

        // The new version goes to the state and to its listed assets. Both a scene and a prop list
        // are filled, so stamping just one kind would be noticed.
        const WorkbenchState stamped = stampScriptVersion(replaced, 9);
        QCOMPARE(stamped.scriptVersion, std::optional<qint64>(9));
        for (const auto* list : {&stamped.scenes, &stamped.props})
            for (const WorkbenchV2Asset& asset : *list)
                QCOMPARE(asset.scriptVersion, std::optional<qint64>(9));
        // An absent version means nothing is to be stamped: the state keeps its 3 and is not
        // cleared.
        QCOMPARE(stampScriptVersion(replaced, std::nullopt), replaced);
    }

    void lookups() {
        const WorkbenchState state = stateTestState(3, 3);
        WorkbenchV2Asset second = state.scenes[1];
        QCOMPARE(findListedAsset(state, second), std::optional<WorkbenchV2Asset>(second));
        WorkbenchV2Asset otherCopy = second;
        // The id alone does not identify an asset: the same "2" in copy 8 is not found in a state
        // of copy 7.
        otherCopy.scriptCopyId = 8;
        QVERIFY(!findListedAsset(state, otherCopy));

        // Versions, status and the pending flag do not count as a change; a name does.
        WorkbenchV2Asset newer = second;
        newer.scriptVersion = 5;
        newer.assetVersion = 4;
        newer.generationStatus = QStringLiteral("generated");
        QVERIFY(isAssetUnchanged(state, newer));
        newer.name = QStringLiteral("改名");
        QVERIFY(!isAssetUnchanged(state, newer));

        // "2" is removed but still listed, "77" is removed and not listed; the three calls below
        // tell these cases from an id in neither place.
        const QSet<QString> removed{QStringLiteral("2"), QStringLiteral("77")};
        // The list wins over both the removed set and the argument: the state's own "2" comes
        // back, not the renamed one passed in.
        QCOMPARE(latestCopy(state, removed, newer), std::optional<WorkbenchV2Asset>(second));
        // Removed and not listed gives nothing, while "78", not listed but never removed, comes
        // back as it was passed.
        QVERIFY(!latestCopy(state, removed, stateTestAsset(QStringLiteral("77"))));
        QCOMPARE(latestCopy(state, removed, stateTestAsset(QStringLiteral("78"))),
                 std::optional<WorkbenchV2Asset>(stateTestAsset(QStringLiteral("78"))));
    }

    // Only the base name of the service's file name is suggested, without separators, ".." or control characters.
    void fileNames_data() {
        // "extension" belongs to the image's type and is used when the proposed name has no ending
        // that is kept.
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("suggested");
        QTest::newRow("plain") << QStringLiteral("林夏") << QStringLiteral("png") << QStringLiteral("林夏.png");
        // The ending is recognised regardless of case and stays as written, even where the type
        // says png.
        QTest::newRow("capital ending kept")
            << QStringLiteral("A.JPG") << QStringLiteral("png") << QStringLiteral("A.JPG");
        QTest::newRow("jpeg kept") << QStringLiteral("x.jpeg") << QStringLiteral("jpg") << QStringLiteral("x.jpeg");
        // Nothing is left after trimming, so the fixed name "image" steps in, as it does for "only
        // dots".
        QTest::newRow("blanks") << QStringLiteral("   ") << QStringLiteral("jpg") << QStringLiteral("image.jpg");
        QTest::newRow("trimmed") << QStringLiteral("  a b  ") << QStringLiteral("png") << QStringLiteral("a b.png");
        QTest::newRow("parent") << QStringLiteral("../a") << QStringLiteral("png") << QStringLiteral("a.png");
        QTest::newRow("folder") << QStringLiteral("a/b.png") << QStringLiteral("jpg") << QStringLiteral("b.png");
        // A backslash separates folders on every platform, not just where the system uses it.
        QTest::newRow("windows folder") << QStringLiteral("c:\\x\\y.png") << QStringLiteral("png")
                                        << QStringLiteral("y.png");
        QTest::newRow("control character")
            << QStringLiteral("a\u0001b\nc.png") << QStringLiteral("png") << QStringLiteral("abc.png");
        QTest::newRow("only dots") << QStringLiteral("..") << QStringLiteral("png") << QStringLiteral("image.png");
        QTest::newRow("dots inside") << QStringLiteral("a..b") << QStringLiteral("png") << QStringLiteral("ab.png");
        // The leading dot goes, so the suggestion is no hidden file on Unix-like systems.
        QTest::newRow("hidden") << QStringLiteral(".bashrc") << QStringLiteral("png") << QStringLiteral("bashrc.png");
        // An ending outside the kept ones counts as part of the name, and the type's ending
        // follows it.
        QTest::newRow("webp gets the type's")
            << QStringLiteral("a.webp") << QStringLiteral("png") << QStringLiteral("a.webp.png");
    }
    void fileNames() {
        QFETCH(QString, proposed);
        QFETCH(QString, extension);
        QFETCH(QString, suggested);
        QCOMPARE(assetImageFileName(proposed, extension), suggested);
    }

    void bytesAreWrittenWholeOrNotAtAll() {
        // Declared before the QFile, so the file is closed before the folder is deleted at the end
        // of the test.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.png"));
        test::await(writeBytesToFile(path, QByteArray("\x89PNG-1")));
        // The second write has to replace the first: appended bytes would make the read below
        // return both texts.
        test::await(writeBytesToFile(path, QByteArray("\x89PNG-2")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("\x89PNG-2"));
        try {
            // The folder "missing" does not exist, so the write has to fail with a storage
            // failure. QFAIL stops the test if the call returns instead.
            test::await(writeBytesToFile(dir.filePath(QStringLiteral("missing/a.png")), QByteArray("x")));
            QFAIL("written");
        } catch (const AppFailure& failure) {
            QCOMPARE(failure.kind(), AppFailureKind::storage);
            QVERIFY(!failure.message().isEmpty());
        }
        // The failed write may leave no file behind at the target path.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing/a.png"))));
    }
};

MZ_TEST(AssetWorkspaceStateTest)
#include "AssetWorkspaceStateTest.moc"
