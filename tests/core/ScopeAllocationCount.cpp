/*
 * Replaces the global operator new and delete so that a test can count this thread's heap
 * allocations or make one of them fail. The replaced forms of new go through allocate or
 * allocateAligned, which spend the failure allowance first, then count, then take memory from the
 * C library; the delete forms give it back with free. The flag, the count and the allowance are
 * thread-local, so work on other threads neither counts nor fails. Under AddressSanitizer the
 * count comes from its malloc hook.
 */
#include "ScopeAllocationCount.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator hook (g++ 12 ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
#define MZ_COUNT_THROUGH_SANITIZER 1
#else
#define MZ_COUNT_THROUGH_SANITIZER 0
#endif

namespace {
thread_local bool counting = false;
thread_local int allocations = 0;
// Allocations left before the one that fails; negative while none is to fail.
thread_local int allowedAllocations = -1;

// With an allowance of 2, two calls pass and lower it to 0; the third throws, and the
// post-decrement leaves -1, which switches failing off again.
void failWhenOutOfAllowance() {
    if (allowedAllocations < 0)
        return;
    if (allowedAllocations-- == 0)
        throw std::bad_alloc();
}

#if MZ_COUNT_THROUGH_SANITIZER
// Every allocation of the sanitizer's allocator passes here, whatever function made it.
void onAllocation(const volatile void*, std::size_t) {
    if (counting)
        ++allocations;
}
// The installer takes both hooks as a pair; frees are not counted.
void onFree(const volatile void*) {}
// Installed on the first allocation, not by a static initialiser: other units allocate before this one's run.
bool hooksInstalled() {
    // The local static installs the pair once. Zero from the installer means it was refused, and
    // count() then adds by itself.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onAllocation, onFree) != 0;
    return installed;
}
#endif

void count() {
#if MZ_COUNT_THROUGH_SANITIZER
    if (hooksInstalled())
        return; // the malloc below is counted by the hook
#endif
    if (counting)
        ++allocations;
}

void* allocate(std::size_t size) {
    failWhenOutOfAllowance();
    count();
    // malloc(0) may return null, which would look like a failure, while operator new must return a
    // non-null pointer; hence at least one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    failWhenOutOfAllowance();
    count();
    // Size 100 with alignment 64 rounds to (100 + 63) / 64 * 64 = 128.
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = ((size ? size : 1) + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
// The nothrow forms turn bad_alloc into null, so an injected failure reaches their callers as null
// as well.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

// free takes memory from both malloc and aligned_alloc, so the sized, aligned and nothrow forms
// need nothing more.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace mz::test {

void startCountingAllocations() {
    allocations = 0;
    counting = true;
}

// The count stays readable after the stop, until the next start sets it to zero.
int stopCountingAllocations() {
    counting = false;
    return allocations;
}

void failAllocationAfter(int allowed) {
    allowedAllocations = allowed;
}

void stopFailingAllocations() {
    allowedAllocations = -1;
}

bool countsCAllocations() {
#if MZ_COUNT_THROUGH_SANITIZER
    return hooksInstalled();
#else
    return false;
#endif
}

} // namespace mz::test
