#pragma once

#include <chrono>

namespace mz {

// The fixed settings of task recovery; each default is the shipped value.
struct TaskRecoveryConfig {
    // Fetches of one followed task at most.
    int observationRounds = 5;
    // A followed task that has not ended by then stops as timed out.
    std::chrono::milliseconds observationTimeLimit = std::chrono::seconds(30);
    // Running tasks are followed only while their reference is younger than this.
    std::chrono::microseconds maximumReferenceAge = std::chrono::hours(24);
    // The longest wait between two fetches, before jitter.
    std::chrono::milliseconds maximumBackoffDelay = std::chrono::seconds(8);
    // The largest share of a wait added as jitter.
    double jitterFraction = 0.2;
};

} // namespace mz
