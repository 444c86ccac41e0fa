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

    // Memory for a node of `size` bytes (alignment 8), and its release.
    static void* allocate(size_t size);
    static void release(void* node) noexcept;

    // Chunks taken from the heap by this arena so far, and chunks of every arena not yet
    // given back (tests). Both stay zero in a build that takes every node from the heap.
    size_t chunks_taken() const { return chunks_taken_; }
    static size_t chunks_held();

  private:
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

}  // namespace corvane::ir
