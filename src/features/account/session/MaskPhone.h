#pragma once

#include <QString>

namespace mz {

// A phone number as the screens show it and the local cache keeps it: the first three and the last four digits
// ("138****5678"); shorter texts become "***". Masking a masked number changes nothing.
QString maskPhoneNumber(const QString& phone);

} // namespace mz
