#pragma once

namespace mz::test {

// Counts the heap allocations of this thread between start and stop (the test executable replaces operator new).
void startCountingAllocations();
int stopCountingAllocations();

} // namespace mz::test
