#pragma once

// The heap allocations of the whole process so far (malloc, calloc and realloc, Qt's containers included); counted
// by the allocator wrappers of the publish benchmark. Always 0 in sanitizer builds.
long long benchHeapAllocations();
