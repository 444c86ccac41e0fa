/*
 * Builds and frees the heap cells behind Str: a Cell header directly followed by the text bytes
 * and a NUL, charged to the memory meter. Appends reuse a cell's spare capacity or move the text
 * to a larger cell. Hashes are cached lazily, with 0 meaning not yet computed.
 */
#include "str.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "memory_meter.h"

namespace corvane {

uint64_t hash_text(std::string_view text) noexcept {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h ? h : 1;  // 0 marks "not computed" in a cell
}

Str::Str(std::string_view text) : Str(joined(text, {})) {}

Str Str::joined(std::string_view a, std::string_view b) {
    const size_t size = a.size() + b.size();
    // The empty text is a null cell, so nothing is allocated or charged.
    if (size == 0) return Str();
    void* memory = ::operator new(sizeof(Cell) + size + 1);
    // Capacity 0 leaves no spare room, so the first non-empty append to a joined cell always
    // allocates a new cell.
    Cell* cell = new (memory) Cell{{1}, size, 0, 0};
    detail::charge_cell(cell, sizeof(Cell) + size + 1);
    if (!a.empty()) std::memcpy(cell->data(), a.data(), a.size());
    if (!b.empty()) std::memcpy(cell->data() + a.size(), b.data(), b.size());
    cell->data()[size] = '\0';
    return Str(cell);
}

uint64_t Str::compute_hash(const Cell* cell) noexcept {
    if (!cell) return hash_text({});
    cell->hash = hash_text(view_of(cell));
    return cell->hash;
}

namespace {
// Room for the text of a grown cell: twice the size, within what a text may hold.
size_t grown_capacity(size_t size) { return std::max<size_t>(size * 2, 32); }
}  // namespace

size_t Str::grown_bytes(const Cell* cell, size_t tail) {
    const size_t size = (cell ? cell->size : 0) + tail;
    if (cell && size <= cell->capacity) return 0;
    return sizeof(Cell) + grown_capacity(size) + 1;
}

Str::Cell* Str::append_unique(Cell* cell, std::string_view tail) {
    if (tail.empty()) return cell;
    const size_t old_size = cell ? cell->size : 0;
    const size_t size = old_size + tail.size();
    if (cell && size <= cell->capacity) {
        std::memcpy(cell->data() + old_size, tail.data(), tail.size());
        cell->size = size;
        cell->data()[size] = '\0';
        // The text changed, so the cached hash is cleared and hash_of recomputes it on next use.
        cell->hash = 0;
        return cell;
    }
    // Example: appending 10 bytes to a 20-byte text gives size 30 and capacity max(60, 32) = 60,
    // allocating sizeof(Cell) + 61 bytes.
    const size_t capacity = grown_capacity(size);
    void* memory = ::operator new(sizeof(Cell) + capacity + 1);
    Cell* grown = new (memory) Cell{{1}, size, 0, capacity};
    detail::charge_cell(grown, sizeof(Cell) + capacity + 1);
    if (old_size) std::memcpy(grown->data(), cell->data(), old_size);
    std::memcpy(grown->data() + old_size, tail.data(), tail.size());
    grown->data()[size] = '\0';
    // The old cell is freed outright, so the caller must hold its only reference.
    if (cell) destroy(cell);
    return grown;
}

void Str::destroy(Cell* cell) noexcept {
    // The meter is credited while the header still holds the charge.
    detail::credit_cell(cell);
    cell->~Cell();
    ::operator delete(cell);
}

}  // namespace corvane
