#pragma once

#include <QString>

namespace mz {

// Reduces service HTML to the subset the rich content view renders: text structure, emphasis, lists, tables and
// links (href only). Every other attribute goes, so do images, scripts, styles, frames and embedded objects
// (with their content); anything that is not a well-formed tag is shown as text.
QString sanitizeRichText(const QString& html);

} // namespace mz
