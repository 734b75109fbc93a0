#pragma once

#include <QByteArray>
#include <QString>

namespace mz {

// A PNG placeholder picture for `label`: a colour of its own and, where fonts are available, the label drawn on it.
QByteArray renderPlaceholderPng(const QString& label, int width, int height);

} // namespace mz
