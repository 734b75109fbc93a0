/*
 * Runs exportFileName over a table of typed names: a name of nothing but whitespace falls back to
 * export.mp4, and any other gets .mp4 appended unless it already ends in it.
 */
#include "support/TestSupport.h"

#include "features/workbench/preview/model/ExportFileName.h"

using namespace mz;

class ExportFileNameTest : public QObject {
    Q_OBJECT

private slots:
    void fileName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("empty") << ""
                               << "export.mp4";
        QTest::newRow("blank") << " \t"
                               << "export.mp4";
        QTest::newRow("plain") << "第一集"
                               << "第一集.mp4";
        QTest::newRow("with the suffix") << "clip.mp4"
                                         << "clip.mp4";
        // The suffix is matched without regard to case, and the name's own spelling is kept.
        QTest::newRow("suffix in another case") << "clip.MP4"
                                                << "clip.MP4";
        // A foreign extension is not replaced.
        QTest::newRow("other suffix") << "clip.mov"
                                      << "clip.mov.mp4";
    }

    void fileName() {
        QFETCH(QString, name);
        QFETCH(QString, fileName);
        QCOMPARE(exportFileName(name), fileName);
    }
};

MZ_TEST(ExportFileNameTest)
#include "ExportFileNameTest.moc"
