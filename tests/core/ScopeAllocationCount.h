#pragma once

namespace mz::test {

// Counts the heap allocations made by this thread between start and stop. Every form of operator new (plain, array,
// aligned, nothrow) is replaced in the test executable and counted. In a build under AddressSanitizer the count comes
// from the sanitizer's allocator hook instead, which also sees malloc, calloc, realloc and the aligned C
// allocations; without the sanitizer, C allocations that bypass operator new are not counted
// (countsCAllocations() says which build this is).
void startCountingAllocations();
int stopCountingAllocations();
bool countsCAllocations();

// Makes operator new on this thread throw std::bad_alloc once, for the allocation after `allowed` more (unless
// stopFailingAllocations() comes first): the way to reach what a failed allocation does at each allocation of a piece
// of work. Only one fails, since the library's values allocate while they are destroyed.
void failAllocationAfter(int allowed);
void stopFailingAllocations();

} // namespace mz::test
