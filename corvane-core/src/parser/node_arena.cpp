#include "parser/node_arena.h"

#include <algorithm>
#include <atomic>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_NODES_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_NODES_FROM_HEAP 1
#endif
#endif

namespace corvane::ir {

namespace arena_detail {

// A chunk's count of live nodes starts at kHeld while its arena still cuts from it; each
// release takes one off. Retiring the chunk adds the number of nodes cut minus kHeld, so
// the count reaches zero exactly when the last node is gone and the arena has let go.
inline constexpr int64_t kHeld = int64_t{1} << 40;

struct alignas(16) Chunk {
    std::atomic<int64_t> live{kHeld};
};

}  // namespace arena_detail

namespace {

using arena_detail::Chunk;
using arena_detail::kHeld;

constexpr size_t kFirstChunkBytes = size_t{4} << 10;
constexpr size_t kLargestChunkBytes = size_t{64} << 10;
constexpr size_t kLargestCut = kLargestChunkBytes / 4;

std::atomic<size_t> g_chunks_held{0};

void free_chunk(Chunk* chunk) noexcept {
    g_chunks_held.fetch_sub(1, std::memory_order_relaxed);
    chunk->~Chunk();
    ::operator delete(static_cast<void*>(chunk));
}

}  // namespace

NodeArena::NodeArena() : next_chunk_bytes_(kFirstChunkBytes), outer_(t_current) {
#if !defined(CORVANE_NODES_FROM_HEAP)
    t_current = this;
#endif
}

NodeArena::~NodeArena() {
#if !defined(CORVANE_NODES_FROM_HEAP)
    t_current = outer_;
#endif
    retire();
}

void NodeArena::retire() noexcept {
    if (chunk_ == nullptr) return;
    const int64_t add = cut_count_ - kHeld;
    if (chunk_->live.fetch_add(add, std::memory_order_acq_rel) + add == 0) free_chunk(chunk_);
    chunk_ = nullptr;
    next_ = end_ = nullptr;
    cut_count_ = 0;
}

void NodeArena::refill(size_t bytes) {
    retire();
    const size_t size = std::max(next_chunk_bytes_, bytes + sizeof(Chunk));
    next_chunk_bytes_ = std::min(next_chunk_bytes_ * 2, kLargestChunkBytes);
    char* raw = static_cast<char*>(::operator new(size));
    chunk_ = ::new (raw) Chunk;
    next_ = raw + sizeof(Chunk);
    end_ = raw + size;
    ++chunks_taken_;
    g_chunks_held.fetch_add(1, std::memory_order_relaxed);
}

size_t NodeArena::chunks_held() {
    return g_chunks_held.load(std::memory_order_relaxed);
}

void* NodeArena::cut(size_t bytes) {
    if (!fits(bytes)) refill(bytes);
    return take(bytes);
}

void* NodeArena::allocate_slow(size_t bytes) {
    if (NodeArena* arena = t_current; arena != nullptr && bytes <= kLargestCut) {
        return arena->cut(bytes);
    }
    char* raw = static_cast<char*>(::operator new(bytes));
    *reinterpret_cast<Chunk**>(raw) = nullptr;
    return raw + kHeader;
}

void NodeArena::release(void* node) noexcept {
    char* raw = static_cast<char*>(node) - kHeader;
    Chunk* chunk = *reinterpret_cast<Chunk**>(raw);
    if (chunk == nullptr) {
        ::operator delete(static_cast<void*>(raw));
        return;
    }
    if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1) free_chunk(chunk);
}

}  // namespace corvane::ir
