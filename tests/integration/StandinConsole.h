#pragma once

#include <QRegularExpression>
#include <QStringList>

namespace mz::test {

// The SMS code in the stand-in's last console line ("... (login): 123456"), or empty when it holds none.
inline QString lastSmsCode(const QStringList& console) {
    static const QRegularExpression code(QStringLiteral(": (\\d{6})$"));
    const auto match = code.match(console.value(console.size() - 1));
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace mz::test
