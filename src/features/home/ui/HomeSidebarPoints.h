#pragma once

#include <QString>

#include <optional>

namespace mz {

// The points text of the sidebar's badge: the balance's digits grouped in threes with "," (the minus sign in front),
// or "--" when no balance is known.
QString homeSidebarPointsText(const std::optional<qint64>& points);

} // namespace mz
