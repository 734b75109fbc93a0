/*
 * Gives the storyboard tests their JSON and text from a named fixture file, a JSON literal or
 * UTF-8 bytes. A fixture that cannot be opened ends the program through qFatal, while malformed
 * JSON throws.
 */
#pragma once

#include "core/result/JsonFwd.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QString>
#include <QTest>

namespace mz::test {

// A JSON file of tests/workbench/storyboard/fixtures.
inline Json storyboardFixture(const QString& name) {
    QFile file(QStringLiteral(MZ_STORYBOARD_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return Json::parse(file.readAll().toStdString());
}

inline Json json(const char* text) {
    return Json::parse(text);
}

inline QString utf8(const QByteArray& bytes) {
    return QString::fromUtf8(bytes);
}

} // namespace mz::test
