// Memory for the nodes that ir::Box holds.
//
// Lowering a program makes tens of thousands of small boxed nodes and frees them all
// together after compiling. While a NodeArena is installed on the thread, every node is
// cut from the arena's current chunk (a pointer bump) instead of the general heap; a chunk
// goes back to the heap when its last node is released, from whatever thread. Outside an
// arena (hand-built IR, copies the compiler keeps, decoded snapshots) nodes come from the
// heap one by one, so a long-lived node never holds a chunk.
//
// Every node is preceded by one word: its chunk, or null for a node from the heap.
// Under AddressSanitizer every node comes from the heap, so that the sanitizer sees each
// node's lifetime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

namespace corvane::ir {

namespace arena_detail {
struct Chunk;
}

// Installs itself as the thread's arena for its lifetime (arenas nest: the one it replaced
// comes back when it ends). Nodes made under it may outlive it.
class NodeArena {
  public:
    NodeArena();
    ~NodeArena();
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    // Memory for a node of `size` bytes (alignment 8), and its release. A block that does
    // not fit in the current chunk's room and is larger than a quarter of the largest
    // chunk comes from the heap: a chunk of its own would leave that room unused. The
    // common case, a cut from room left in the current chunk, is
    // inline: lowering allocates once per boxed node and per list.
    static void* allocate(size_t size) {
        const size_t bytes = (kHeader + size + 7) & ~size_t{7};
        NodeArena* arena = t_current;
        if (arena != nullptr && arena->fits(bytes)) return arena->take(bytes);
        return allocate_slow(bytes);
    }
    static void release(void* node) noexcept;

    // Chunks taken from the heap by this arena so far, and chunks of every arena not yet
    // given back (tests). Both stay zero in a build that takes every node from the heap.
    size_t chunks_taken() const { return chunks_taken_; }
    static size_t chunks_held();

  private:
    static constexpr size_t kHeader = sizeof(arena_detail::Chunk*);
    // The thread's installed arena (null under AddressSanitizer: nodes come from the heap).
    static inline thread_local NodeArena* t_current = nullptr;

    static void* allocate_slow(size_t bytes);
    bool fits(size_t bytes) const { return bytes <= static_cast<size_t>(end_ - next_); }
    // A node of `bytes` (its header included) from the current chunk, which has the room.
    void* take(size_t bytes) {
        char* raw = next_;
        next_ += bytes;
        ++cut_count_;
        *reinterpret_cast<arena_detail::Chunk**>(raw) = chunk_;
        return raw + kHeader;
    }
    void* cut(size_t bytes);
    void refill(size_t bytes);
    void retire() noexcept;

    arena_detail::Chunk* chunk_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    int64_t cut_count_ = 0;  // nodes cut from chunk_
    size_t next_chunk_bytes_;
    size_t chunks_taken_ = 0;
    NodeArena* outer_;
};

// The allocator of the IR's lists: their element arrays come from NodeArena like the
// boxed nodes (cut from the installed arena's chunks, else from the heap), so that
// lowering a program does not take one heap block per list. Stateless: any two are equal,
// and a list may be moved, freed or grown on any thread.
template <class T>
struct ArenaAllocator {
    using value_type = T;
    using is_always_equal = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;

    ArenaAllocator() noexcept = default;
    template <class U>
    ArenaAllocator(const ArenaAllocator<U>&) noexcept {}  // NOLINT: implicit on purpose

    T* allocate(size_t n) {
        static_assert(alignof(T) <= 8, "NodeArena hands out memory aligned to 8");
        if (n > (size_t{1} << 48) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(NodeArena::allocate(n * sizeof(T)));
    }
    void deallocate(T* p, size_t) noexcept { NodeArena::release(p); }

    template <class U>
    friend bool operator==(const ArenaAllocator&, const ArenaAllocator<U>&) noexcept {
        return true;
    }
};

// A list inside the IR.
template <class T>
using Vec = std::vector<T, ArenaAllocator<T>>;

}  // namespace corvane::ir
