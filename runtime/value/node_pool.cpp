#include "runtime/value/node_pool.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define PELMO_NODE_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELMO_NODE_POOL 0
#endif
#endif
#ifndef PELMO_NODE_POOL
#define PELMO_NODE_POOL 1
#endif

namespace rt::detail {

namespace {

// Sized deallocation is off by default in some compilers (clang before 17); the plain form then.
void release(void* p, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__cpp_sized_deallocation)
    ::operator delete(p, bytes);
#else
    ::operator delete(p);
#endif
}

}  // namespace

#if PELMO_NODE_POOL

namespace {

constexpr std::size_t kGrain = 16;
constexpr std::size_t kClasses = 32;  // blocks up to 512 bytes; larger ones go straight to the allocator
constexpr std::size_t kKeepBytes = std::size_t(4) << 20;

struct FreeBlock {
    FreeBlock* next;
};

struct Pool {
    FreeBlock* free[kClasses] = {};
    std::size_t kept = 0;

    ~Pool();
};

// Trivially destructible, so it still answers while (and after) the thread's pool is destroyed: nodes
// released by later destructors then go straight back to the allocator.
thread_local bool t_poolGone = false;
thread_local Pool t_pool;

Pool::~Pool() {
    t_poolGone = true;
    for (std::size_t c = 0; c < kClasses; ++c)
        while (FreeBlock* b = free[c]) {
            free[c] = b->next;
            release(b, (c + 1) * kGrain);
        }
    kept = 0;
}

std::size_t classOf(std::size_t bytes) { return (bytes + kGrain - 1) / kGrain - 1; }

}  // namespace

// Small blocks are always made at their class's size, so that any thread can keep or free any of them.
void* nodeAllocate(std::size_t bytes) {
    const std::size_t c = classOf(bytes);
    if (c >= kClasses) return ::operator new(bytes);
    if (!t_poolGone) {
        Pool& pool = t_pool;
        if (FreeBlock* b = pool.free[c]) {
            pool.free[c] = b->next;
            pool.kept -= (c + 1) * kGrain;
            return b;
        }
    }
    return ::operator new((c + 1) * kGrain);
}

void nodeFree(void* p, std::size_t bytes) noexcept {
    const std::size_t c = classOf(bytes);
    if (c < kClasses) {
        const std::size_t size = (c + 1) * kGrain;
        if (!t_poolGone) {
            Pool& pool = t_pool;
            if (pool.kept + size <= kKeepBytes) {
                auto* b = static_cast<FreeBlock*>(p);
                b->next = pool.free[c];
                pool.free[c] = b;
                pool.kept += size;
                return;
            }
        }
        release(p, size);
        return;
    }
    release(p, bytes);
}

#else  // under AddressSanitizer every node is its own allocation, so a stale one is still caught

void* nodeAllocate(std::size_t bytes) { return ::operator new(bytes); }
void nodeFree(void* p, std::size_t bytes) noexcept { release(p, bytes); }

#endif

}  // namespace rt::detail
