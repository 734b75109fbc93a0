/*
 * Follows a script file from the dialog to the step: the drama title made from its name, the check
 * of name and bytes, and the two ways of picking it. pickScriptFile hands the file back as a
 * coroutine result, while ScriptFilePicker turns the same outcomes into signals. Both run over a
 * FakeDialog, so no real dialog opens and the test decides whether a pick yields a path, bytes,
 * nothing or an exception.
 */
#include "support/TestSupport.h"

#include "features/account/api/AvatarPicker.h"
#include "features/workbench/script/controller/ScriptFileEntry.h"
#include "features/workbench/script/data/ScriptFilesApi.h"
#include "features/workbench/script/ui/ScriptFileDialog.h"
#include "features/workbench/script/ui/ScriptFilePicker.h"

#include "core/result/Exceptions.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace mz;

namespace {

// The dialog seam: answers what the test set, or throws as a dialog that cannot be made.
class FakeDialog final : public AvatarFilePicker {
public:
    // Holds a path or the bytes themselves, depending on the case; empty stands for a cancelled
    // dialog.
    std::optional<PickedFile> answer;
    bool unavailable = false;
    QStringList extensions;
    int opened = 0;

    // Being a coroutine, it delivers the exception through the returned task, so the caller meets
    // it when awaiting. The count and the extensions are recorded first and thus cover a failing
    // pick too.
    QCoro::Task<std::optional<PickedFile>> pickImage(QObject*, QStringList wanted) override {
        ++opened;
        extensions = wanted;
        if (unavailable)
            throw AvatarPickerUnavailable(QStringLiteral("no dialog"));
        co_return answer;
    }
};

} // namespace

class ScriptFilesTest : public QObject {
    Q_OBJECT

private slots:
    // The name is trimmed and loses what follows its last dot, so "my.story.md" becomes
    // "my.story".
    void titlesFromFileNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("two dots") << "my.story.md"
                                  << "my.story";
        // Cutting at a leading dot would leave an empty title, so the name is kept whole.
        QTest::newRow("only an extension") << ".md"
                                           << ".md";
        QTest::newRow("blanks around") << "  第一集.txt  "
                                       << "第一集";
        QTest::newRow("no dot") << "script"
                                << "script";
        // Nothing is left after trimming, and the default title steps in.
        QTest::newRow("blank") << "   "
                               << "未命名短剧";
    }
    void titlesFromFileNames() {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QCOMPARE(untitledDramaTitle(name), title);
    }

    void theFileCheck_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // The name the check returns, or empty where it must throw.
        QTest::addColumn<QString>("accepted");
        QTest::newRow("trimmed, any case") << " Scene.TXT " << QByteArray("x") << "Scene.TXT";
        // A bare extension is enough here: the check looks at how the name ends, not at what
        // stands before it.
        QTest::newRow("exactly .md") << ".md" << QByteArray("x") << ".md";
        QTest::newRow("docx") << "a.docx" << QByteArray("x") << "";
        QTest::newRow("empty bytes") << "a.md" << QByteArray() << "";
        QTest::newRow("extension only in the middle") << "a.md.pdf" << QByteArray("x") << "";
    }
    void theFileCheck() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, accepted);
        if (!accepted.isEmpty()) {
            // The returned name is trimmed but keeps its case: " Scene.TXT " gives "Scene.TXT".
            QCOMPARE(ScriptFilesApi::checkScriptFile(name, bytes), accepted);
            return;
        }
        // The three refused rows share one error, so empty bytes are reported under "filename" as
        // well. An exception of another type is not caught here and fails the test.
        try {
            ScriptFilesApi::checkScriptFile(name, bytes);
            QFAIL("accepted");
        } catch (const ArgumentError& error) {
            QCOMPARE(error.name(), QStringLiteral("filename"));
            QCOMPARE(error.message(), QStringLiteral("must name a non-empty MD or TXT file"));
        }
    }

    // The dialog asks for TXT and MD; a file on disk is read, handed-over bytes are taken as they are, and a
    // cancelled dialog or an empty file gives nothing.
    void pickingReadsTheChosenFile() {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("雨夜.md"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("第一场\n");
        // Closed before the pick, because QFile buffers writes and the reader could otherwise find
        // the file still empty.
        file.close();
        const QString emptyPath = folder.filePath(QStringLiteral("empty.txt"));
        QFile empty(emptyPath);
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();

        auto dialog = std::make_shared<FakeDialog>();
        dialog->answer = PickedFile{path, std::nullopt, QStringLiteral("雨夜.md")};
        const auto picked = test::await(pickScriptFile(dialog, nullptr));
        // The order of the extensions is compared too, txt before md.
        QCOMPARE(dialog->extensions, (QStringList{"txt", "md"}));
        QCOMPARE(picked, std::optional<PickedScriptFile>(PickedScriptFile{QStringLiteral("雨夜.md"), "第一场\n"}));

        // No path this time: the content has to come from the bytes.
        dialog->answer = PickedFile{std::nullopt, QByteArray("bytes"), QStringLiteral("b.txt")};
        QCOMPARE(test::await(pickScriptFile(dialog, nullptr))->content, QByteArray("bytes"));
        dialog->answer = PickedFile{emptyPath, std::nullopt, QStringLiteral("empty.txt")};
        QCOMPARE(test::await(pickScriptFile(dialog, nullptr)), std::nullopt);
        dialog->answer.reset();
        QCOMPARE(test::await(pickScriptFile(dialog, nullptr)), std::nullopt);
    }

    // The views' picker answers once per pick: the file, nothing for a cancelled dialog, or the failure text.
    void theViewsPickerAnswersThroughItsSignals() {
        auto dialog = std::make_shared<FakeDialog>();
        ScriptFilePicker picker;
        picker.setDialog(dialog);
        // The spies are connected before the first pick, so no signal can slip by.
        QSignalSpy picked(&picker, &ScriptFilePicker::picked);
        QSignalSpy failed(&picker, &ScriptFilePicker::failed);

        dialog->answer = PickedFile{std::nullopt, QByteArray("剧本"), QStringLiteral("a.md")};
        picker.pick();
        // The answer comes through a coroutine; the end of isPicking marks the pick as finished,
        // whichever signal it sent or did not send.
        QVERIFY(QTest::qWaitFor([&] { return !picker.isPicking(); }));
        QCOMPARE(picked.count(), 1);
        QCOMPARE(picked.at(0).at(0).toString(), QStringLiteral("a.md"));
        QCOMPARE(picked.at(0).at(1).toByteArray(), QByteArray("剧本"));

        dialog->answer.reset();
        picker.pick();
        QVERIFY(QTest::qWaitFor([&] { return !picker.isPicking(); }));
        // Still the one signal of the first pick: a cancelled dialog emits neither picked nor
        // failed.
        QCOMPARE(picked.count(), 1);
        QCOMPARE(failed.count(), 0);

        // FakeDialog looks at this flag before its answer, so the pick throws instead of counting
        // as cancelled.
        dialog->unavailable = true;
        picker.pick();
        QVERIFY(QTest::qWaitFor([&] { return !picker.isPicking(); }));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), ScriptFilePicker::unavailableMessage);
        QCOMPARE(dialog->opened, 3);
    }
};

MZ_TEST(ScriptFilesTest)

#include "ScriptFilesTest.moc"
