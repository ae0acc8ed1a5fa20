// The replaceable global allocation functions, counting. Every form of
// operator new ends in CountedNew and every form of delete in
// CountedDelete (a null pointer is not counted: nothing was freed).
#include "bench/alloc_count.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace lp3::bench {
namespace {

std::atomic<uint64_t> gNews{0};
std::atomic<uint64_t> gDeletes{0};

void* CountedNew(std::size_t size, std::size_t alignment) {
    gNews.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) {
        size = 1;
    }
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else {
        // aligned_alloc wants a size that is a multiple of the alignment.
        p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void CountedDelete(void* p) noexcept {
    if (p != nullptr) {
        gDeletes.fetch_add(1, std::memory_order_relaxed);
        std::free(p);
    }
}

}  // namespace

AllocCounts CurrentAllocCounts() {
    return AllocCounts{gNews.load(std::memory_order_relaxed),
                       gDeletes.load(std::memory_order_relaxed)};
}

}  // namespace lp3::bench

using lp3::bench::CountedDelete;
using lp3::bench::CountedNew;

void* operator new(std::size_t size) {
    return CountedNew(size, 0);
}
void* operator new[](std::size_t size) {
    return CountedNew(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return CountedNew(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return CountedNew(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedNew(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedNew(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return CountedNew(size, static_cast<std::size_t>(alignment));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return CountedNew(size, static_cast<std::size_t>(alignment));
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* p) noexcept {
    CountedDelete(p);
}
void operator delete[](void* p) noexcept {
    CountedDelete(p);
}
void operator delete(void* p, std::size_t) noexcept {
    CountedDelete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    CountedDelete(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    CountedDelete(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    CountedDelete(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    CountedDelete(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    CountedDelete(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    CountedDelete(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    CountedDelete(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    CountedDelete(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    CountedDelete(p);
}
