#include "support/TestSupport.h"

#include "core/result/GuardedCall.h"

using namespace mz;

class ResultTest : public QObject {
    Q_OBJECT
private slots:
    void placeholder() { QVERIFY(true); }
};

MZ_TEST(ResultTest)
#include "ResultTest.moc"
