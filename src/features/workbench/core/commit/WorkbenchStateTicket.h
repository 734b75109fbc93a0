#pragma once

#include <QString>

namespace mz {

// Taken before an asynchronous project command; a newer ticket makes older ones stale.
struct WorkbenchStateTicket {
    int sequence = 0;
    int sessionGeneration = 0;
    int revision = 0;

    bool operator==(const WorkbenchStateTicket&) const = default;
    QString toString() const;
};

} // namespace mz
