/*
 * Gives QML access to the free functions sanitizeRichText() and mz::isHttpsUrl().
 */
#include "RichText.h"

#include "LinkOpener.h"
#include "RichTextSanitizer.h"

namespace mz {

QString RichText::sanitize(const QString& html) const {
    return sanitizeRichText(html);
}
bool RichText::isHttpsUrl(const QString& text) const {
    // Without mz:: the name would resolve to this member and recurse.
    return mz::isHttpsUrl(text);
}

} // namespace mz
