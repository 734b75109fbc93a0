// The OpenGL drivers that rasterise on the CPU, for which start-up chooses the software scene graph.
#include "app/SceneGraphBackend.h"

#include "support/TestSupport.h"

#include <QtTest>

using namespace mz;

class SceneGraphBackendTest : public QObject {
    Q_OBJECT

private slots:
    // Pairs renderer strings, as OpenGL drivers report them, with the expected answer. The names
    // come with versions and bit widths, so a comparison with the whole string would miss
    // llvmpipe.
    void softwareRasterizers_data() {
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<bool>("software");
        QTest::newRow("llvmpipe") << QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
        QTest::newRow("softpipe") << QStringLiteral("softpipe") << true;
        // The row is named after the driver, but the string it reports does not contain that name,
        // so it needs a match of its own.
        QTest::newRow("swrast") << QStringLiteral("Software Rasterizer") << true;
        QTest::newRow("SwiftShader") << QStringLiteral("SwiftShader Device (Subzero)") << true;
        // A GPU driver built on LLVM names it too.
        QTest::newRow("radeonsi") << QStringLiteral("AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49)")
                                  << false;
        QTest::newRow("intel") << QStringLiteral("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << false;
        QTest::newRow("nvidia") << QStringLiteral("NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2") << false;
        // Without a renderer name the answer is no: an unknown driver does not count as a software
        // one.
        QTest::newRow("none") << QString() << false;
    }
    void softwareRasterizers() {
        QFETCH(QString, renderer);
        QFETCH(bool, software);
        QCOMPARE(isSoftwareRasterizer(renderer), software);
    }
};

MZ_TEST(SceneGraphBackendTest)
#include "SceneGraphBackendTest.moc"
