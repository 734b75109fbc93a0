#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace mz::test {

// Local time in a zone eight hours east of UTC while it lives, so that local and UTC texts differ on any machine.
class FixedTimeZone {
public:
    FixedTimeZone() : m_previous(qgetenv("TZ")), m_hadPrevious(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", "Asia/Shanghai");
        tzset();
    }
    ~FixedTimeZone() {
        if (m_hadPrevious)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    FixedTimeZone(const FixedTimeZone&) = delete;
    FixedTimeZone& operator=(const FixedTimeZone&) = delete;

private:
    QByteArray m_previous;
    bool m_hadPrevious;
};

} // namespace mz::test
