#pragma once

// The text reads the asset detail panel's files share.

#include <QString>
#include <QStringList>

namespace mz {

inline QString assetDetailAt(const QStringList& list, int index) {
    return index >= 0 && index < list.size() ? list.at(index) : QString();
}

inline bool assetDetailBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

} // namespace mz
