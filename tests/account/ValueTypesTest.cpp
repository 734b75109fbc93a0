/*
 * Builds a small QML object that declares one property of each of four account state types and
 * reads a field of each, which shows that the types can be named in QML and start with usable
 * defaults.
 */
#include "support/TestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>

using namespace mz;

// The account's state gadgets are QML value types: views can declare properties of them and read their fields.
class ValueTypesTest : public QObject {
    Q_OBJECT

private slots:
    void statesAreNamedValueTypes() {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQml\nimport Mozhou.Account\nQtObject {\n"
                          "    property authState auth\n"
                          "    property appSettings settings\n"
                          "    property smsLoginFormState form\n"
                          "    property accountCancellationState cancellation\n"
                          "    readonly property string read: auth.isSignedIn + ' ' + settings.language + ' ' +\n"
                          "        form.countdown + ' ' + cancellation.atCodeStep\n"
                          "}",
                          QUrl(QStringLiteral("qrc:/ValueTypesTest.qml")));
        // create() gives null when the source did not compile, for example when a type name is
        // unknown; the check below then prints the QML error.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        // Defaults in reading order: not signed in, language en, countdown 0, not at the code
        // step.
        QCOMPARE(object->property("read").toString(), QStringLiteral("false en 0 false"));
    }
};

MZ_TEST(ValueTypesTest)
#include "ValueTypesTest.moc"
