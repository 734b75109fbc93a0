// The pricing task keys as the client sends them and as the stand-in prices them: each side spells them on its
// own, so a key one side misspells fails here instead of passing on both.
#include "StandinPricingKeys.h"
#include "features/workbench/operations/model/PricingTaskKey.h"
#include "support/TestSupport.h"

#include <QSet>

using namespace mz;

class PricingKeysIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void clientKeyIsTheStandinsKey_data() {
        QTest::addColumn<int>("keyIndex");
        QTest::addColumn<QString>("standin");
        const StandinPricingKeys& s = standinPricingKeys;
        using K = WorkbenchV2PricingTaskKey;
        QTest::newRow("script") << int(K::scriptGeneration) << QString::fromLatin1(s.scriptGeneration);
        QTest::newRow("script-again") << int(K::scriptRegeneration) << QString::fromLatin1(s.scriptRegeneration);
        QTest::newRow("style-reference") << int(K::styleReferenceGeneration)
                                         << QString::fromLatin1(s.styleReferenceGeneration);
        QTest::newRow("role") << int(K::roleGeneration) << QString::fromLatin1(s.roleGeneration);
        QTest::newRow("scene") << int(K::sceneGeneration) << QString::fromLatin1(s.sceneGeneration);
        QTest::newRow("prop") << int(K::propGeneration) << QString::fromLatin1(s.propGeneration);
        QTest::newRow("storyboard") << int(K::storyboardGeneration) << QString::fromLatin1(s.storyboardGeneration);
        QTest::newRow("storyboard-video") << int(K::storyboardVideo) << QString::fromLatin1(s.storyboardVideo);
    }

    // What the client sends for a key is what the stand-in prices for it, and the client reads it back as the key.
    void clientKeyIsTheStandinsKey() {
        QFETCH(int, keyIndex);
        QFETCH(QString, standin);
        const auto key = WorkbenchV2PricingTaskKey(keyIndex);
        QCOMPARE(wireKey(key), standin);
        QCOMPARE(pricingTaskKeyFromWire(standin), std::optional<WorkbenchV2PricingTaskKey>(key));
    }

    // Every key the stand-in prices is one the client knows, each once.
    void everyPricedKeyIsTheClients() {
        QSet<int> matched;
        for (const char* priced : standinPricedKeys) {
            const std::optional<WorkbenchV2PricingTaskKey> key = pricingTaskKeyFromWire(QString::fromLatin1(priced));
            QVERIFY2(key.has_value(), priced);
            QVERIFY2(!matched.contains(int(*key)), priced);
            matched.insert(int(*key));
        }
        QCOMPARE(matched.size(), 8);
    }
};

MZ_TEST(PricingKeysIntegrationTest)
#include "PricingKeysIntegrationTest.moc"
