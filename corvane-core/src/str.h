// Shared immutable UTF-8 text with a non-atomic reference count and a cached hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

namespace detail {
// The common head of every reference-counted cell (texts and value payloads). It is one
// machine word: the count, and the bytes the cell was charged to its run's memory meter
// (memory_meter.h; 0 when made outside a run). Once a container cell's count has reached
// zero, the release of values (value.cpp) gives that charge back and then stores its link
// to the next dying cell in these bytes, so releasing never allocates.
struct CellHeader {
    uint32_t refs;
    uint32_t spare = 0;
};
static_assert(sizeof(CellHeader) == sizeof(void*), "a cell header holds one pointer");
}  // namespace detail

// 64-bit FNV-1a over the bytes (never 0): cheap for the short names that dominate lookups.
uint64_t hash_text(std::string_view text) noexcept;

class Str {
public:
    struct Cell : detail::CellHeader {
        size_t size;
        mutable uint64_t hash;  // 0 until computed
        size_t capacity = 0;    // bytes allocated for the text (0: just its size)
        const char* data() const { return reinterpret_cast<const char*>(this + 1); }
        char* data() { return reinterpret_cast<char*>(this + 1); }
    };

    Str() noexcept : cell_(nullptr) {}
    Str(std::string_view text);
    Str(const char* text) : Str(std::string_view(text)) {}
    Str(const std::string& text) : Str(std::string_view(text)) {}
    // The text `a` followed by `b`, built in one cell (the same cell `Str(a + b)` makes).
    static Str joined(std::string_view a, std::string_view b);
    Str(const Str& other) noexcept : cell_(other.cell_) {
        if (cell_) ++cell_->refs;
    }
    Str(Str&& other) noexcept : cell_(other.cell_) { other.cell_ = nullptr; }
    Str& operator=(const Str& other) noexcept {
        Str copy(other);
        std::swap(cell_, copy.cell_);
        return *this;
    }
    Str& operator=(Str&& other) noexcept {
        std::swap(cell_, other.cell_);
        return *this;
    }
    ~Str() { drop(cell_); }

    std::string_view view() const { return view_of(cell_); }
    operator std::string_view() const { return view(); }
    const char* data() const { return cell_ ? cell_->data() : ""; }
    size_t size() const { return cell_ ? cell_->size : 0; }
    bool empty() const { return size() == 0; }
    std::string str() const { return std::string(view()); }
    uint64_t hash() const { return hash_of(cell_); }
    // The hash of a cell's text, computed at its first use and kept in the cell.
    static uint64_t hash_of(const Cell* cell) {
        if (cell && cell->hash) return cell->hash;
        return compute_hash(cell);
    }
    uint32_t ref_count() const { return cell_ ? cell_->refs : 1; }

    friend bool operator==(const Str& a, const Str& b) {
        return a.cell_ == b.cell_ || a.view() == b.view();
    }
    friend bool operator==(const Str& a, std::string_view b) { return a.view() == b; }

    // Cell-level access for Value, which stores the cell pointer in its payload.
    static std::string_view view_of(const Cell* cell) {
        return cell ? std::string_view(cell->data(), cell->size) : std::string_view();
    }
    static Str share(Cell* cell) noexcept {
        if (cell) ++cell->refs;
        return Str(cell);
    }
    Cell* leak() noexcept {
        Cell* c = cell_;
        cell_ = nullptr;
        return c;
    }
    static void drop(Cell* cell) noexcept {
        if (cell && --cell->refs == 0) destroy(cell);
    }
    // Frees a cell whose count already reached zero.
    static void destroy(Cell* cell) noexcept;
    // Appends `tail` to the text of a cell that has exactly one holder (or to the empty
    // text, null), and returns the cell that now holds the result: the same one when its
    // spare room suffices, else a larger one with room to spare (the old cell is freed),
    // so repeated appends take amortised constant time per byte. `grown_bytes` tells what
    // the larger cell would take, so a caller can check it against a memory limit first.
    static Cell* append_unique(Cell* cell, std::string_view tail);
    // The bytes `append_unique` allocates for appending `tail` (0 when the text has room).
    static size_t grown_bytes(const Cell* cell, size_t tail);
    static void retain(Cell* cell) noexcept {
        if (cell) ++cell->refs;
    }

private:
    explicit Str(Cell* cell) noexcept : cell_(cell) {}
    static uint64_t compute_hash(const Cell* cell) noexcept;

    Cell* cell_;
};

}  // namespace corvane
