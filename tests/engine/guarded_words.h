// Caller words in pages of their own, for checking what a scan touches: the
// words end where their pages end, so a touch past them faults, and the
// whole extent can be locked so that any touch at all faults. A huge extent
// is only reserved, never backed, while it stays locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace lp3::test {

class GuardedWords {
public:
    // Starts locked.
    explicit GuardedWords(size_t bytes) : bytes_(bytes) {
        const size_t page = PageSize();
        span_ = (bytes + page - 1) / page * page;
        // One page beyond the words stays locked for good.
#if defined(_WIN32)
        base_ =
            static_cast<uint8_t*>(VirtualAlloc(nullptr, span_ + page, MEM_RESERVE, PAGE_NOACCESS));
#else
        void* at = mmap(nullptr, span_ + page, PROT_NONE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        base_ = at == MAP_FAILED ? nullptr : static_cast<uint8_t*>(at);
#endif
    }
    ~GuardedWords() {
        if (base_ == nullptr) {
            return;
        }
#if defined(_WIN32)
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, span_ + PageSize());
#endif
    }
    GuardedWords(const GuardedWords&) = delete;
    GuardedWords& operator=(const GuardedWords&) = delete;

    bool Usable() const {
        return base_ != nullptr;
    }
    // The first word; the last byte of the extent is the last accessible one.
    void* data() const {
        return base_ + (span_ - bytes_);
    }
    size_t size() const {
        return bytes_;
    }

    // Readable and writable, filled with `fill`.
    bool Unlock(uint8_t fill) {
#if defined(_WIN32)
        if (VirtualAlloc(base_, span_, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
            return false;
        }
#else
        if (mprotect(base_, span_, PROT_READ | PROT_WRITE) != 0) {
            return false;
        }
#endif
        std::memset(data(), fill, bytes_);
        return true;
    }
    // Every byte still `fill`.
    bool AllAre(uint8_t fill) const {
        const uint8_t* p = static_cast<const uint8_t*>(data());
        for (size_t i = 0; i < bytes_; ++i) {
            if (p[i] != fill) {
                return false;
            }
        }
        return true;
    }

private:
    static size_t PageSize() {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize;
#else
        return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
    }

    size_t bytes_;
    size_t span_ = 0;
    uint8_t* base_ = nullptr;
};

}  // namespace lp3::test
