// Memory for the value layer's small shared nodes: texts, lists, records and their reference counts.
// Reading one page message makes thousands of them and dropping it frees them all; the general
// allocator's bookkeeping for that churn cost more than the reading itself. Freed blocks are kept per
// thread, by size, and handed out again; a thread keeps a bounded amount, and gives the rest back.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

namespace rt::detail {

void* nodeAllocate(std::size_t bytes);
void nodeFree(void* p, std::size_t bytes) noexcept;

template <class T>
struct NodeAllocator {
    using value_type = T;
    NodeAllocator() = default;
    template <class U>
    NodeAllocator(const NodeAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(nodeAllocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { nodeFree(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const NodeAllocator<U>&) const noexcept {
        return true;
    }
};

// std::make_shared on the node pool: one block for the node and its count, as make_shared gives.
template <class T, class... Args>
std::shared_ptr<T> makeNode(Args&&... args) {
    return std::allocate_shared<T>(NodeAllocator<T>(), std::forward<Args>(args)...);
}

}  // namespace rt::detail
