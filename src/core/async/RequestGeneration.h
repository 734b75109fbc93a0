#pragma once

#include <optional>

namespace mz {

// Guards a change that must not run twice at once: begin() hands out a generation while nothing runs, finish()
// ends only the current one, invalidate() drops whatever runs (its finish then does nothing).
class RequestGeneration {
public:
    int generation() const { return m_generation; }
    bool isBusy() const { return m_busy; }

    std::optional<int> begin() {
        if (m_busy) return std::nullopt;
        m_busy = true;
        return ++m_generation;
    }
    void finish(int generation) {
        if (generation == m_generation) m_busy = false;
    }
    void invalidate() {
        ++m_generation;
        m_busy = false;
    }
    bool isCurrent(int generation) const { return generation == m_generation; }

private:
    int m_generation = 0;
    bool m_busy = false;
};

} // namespace mz
