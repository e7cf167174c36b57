// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench/heap_seam.h"

#include <cerrno>
#include <cstddef>

// glibc's own entry points, behind the public names.
extern "C" {
void* __libc_malloc(std::size_t bytes);
void* __libc_calloc(std::size_t count, std::size_t bytes);
void* __libc_realloc(void* block, std::size_t bytes);
void* __libc_memalign(std::size_t alignment, std::size_t bytes);
}

namespace {
// One thread allocates while it counts; the benchmark runs no others.
uint64_t allocations = 0;
}  // namespace

// Freeing does not lower the total; callers measure a stretch of work by subtracting two readings.
uint64_t bench::heap_seam::Allocations() { return allocations; }

// Forwards to the __libc_ name because calling malloc here would re-enter this function without
// end.
extern "C" void* malloc(std::size_t bytes) {
    ++allocations;
    return __libc_malloc(bytes);
}

extern "C" void* calloc(std::size_t count, std::size_t bytes) {
    ++allocations;
    return __libc_calloc(count, bytes);
}

// Each call adds one, even when the block is resized in place.
extern "C" void* realloc(void* block, std::size_t bytes) {
    ++allocations;
    return __libc_realloc(block, bytes);
}

extern "C" void* memalign(std::size_t alignment, std::size_t bytes) {
    ++allocations;
    return __libc_memalign(alignment, bytes);
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t bytes) {
    ++allocations;
    return __libc_memalign(alignment, bytes);
}

extern "C" int posix_memalign(void** block, std::size_t alignment, std::size_t bytes) {
    ++allocations;
    // The request is already counted, even if refused here. A power of two shares no bit with its
    // predecessor: 32 & 31 is 0 and passes, 24 & 23 is 16 and fails.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* result = __libc_memalign(alignment, bytes);
    // The error travels in the return value, and *block stays as the caller left it.
    if (result == nullptr) return ENOMEM;
    *block = result;
    return 0;
}
