#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/session/WorkbenchOpenedProject.h"

#include <memory>
#include <optional>

namespace mz {

// The one slot through which an open hands the snapshot it loaded to the project's controller, so that the
// controller need not fetch it again. A new seed replaces the old one.
class WorkbenchHydrationHandoff {
public:
    void put(WorkbenchHydrationSeed seed) { m_seed = std::move(seed); }
    const std::optional<WorkbenchHydrationSeed>& peek() const { return m_seed; }
    // The seed of the project, removed from the slot; none when the slot holds another project's or nothing.
    std::optional<WorkbenchHydrationSeed> take(qint64 projectId) {
        if (!m_seed || m_seed->projectId != projectId)
            return std::nullopt;
        std::optional<WorkbenchHydrationSeed> seed = std::move(m_seed);
        m_seed.reset();
        return seed;
    }
    void clear() { m_seed.reset(); }

private:
    std::optional<WorkbenchHydrationSeed> m_seed;
};

extern const Provider<std::shared_ptr<WorkbenchHydrationHandoff>> workbenchHydrationHandoffProvider;

} // namespace mz
