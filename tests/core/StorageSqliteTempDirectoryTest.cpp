#include "support/TestSupport.h"

#include "core/storage/SqliteTempDirectory.h"

#include <QDir>
#include <QTemporaryDir>

using namespace mz;

class StorageSqliteTempDirectoryTest : public QObject {
    Q_OBJECT

private slots:
    void setOncePerRun() {
        // SQLite keeps using the directory for the rest of the run, so it must outlive the test.
        const QString first = QDir::tempPath();
        QTemporaryDir second;
        int asked = 0;
        ensureSqliteTempDirectory([&] {
            ++asked;
            return first;
        });
        QCOMPARE(sqliteTempDirectory(), first);
        ensureSqliteTempDirectory([&] {
            ++asked;
            return second.path();
        });
        QCOMPARE(asked, 1);
        QCOMPARE(sqliteTempDirectory(), first);
    }
};

MZ_TEST(StorageSqliteTempDirectoryTest)
#include "StorageSqliteTempDirectoryTest.moc"
