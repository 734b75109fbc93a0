#pragma once

#include <QString>

namespace mz {

// A name from the service made safe to suggest in a save dialog: path separators and control characters become
// "_", runs of dots shrink to one, leading dots and spaces and trailing dots and spaces go, a reserved device name
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, whatever the case or extension) gets a leading "_", and it is cut to 120
// characters (keeping its extension); what is left empty gives `fallback`.
QString cleanSuggestedFileName(const QString& name, const QString& fallback);

} // namespace mz
