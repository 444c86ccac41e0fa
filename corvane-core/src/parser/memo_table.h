// An open-addressing map from 64-bit keys to values kept in insertion order, for the
// parser's memo of attempts. The newest values can be dropped in one step (truncate):
// a slot that points past the end, or at a value stored under another key, no longer
// counts, and the next growth rebuilds the slots from the values alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace corvane::parser {

template <class V>
class MemoTable {
public:
    size_t size() const { return items_.size(); }

    V* find(uint64_t key) {
        if (slots_.empty()) return nullptr;
        const size_t mask = slots_.size() - 1;
        for (size_t s = mix(key) & mask;; s = (s + 1) & mask) {
            const uint32_t at = slots_[s];
            if (at == 0) return nullptr;
            if (at <= items_.size() && items_[at - 1].first == key) return &items_[at - 1].second;
        }
    }

    void insert_or_assign(uint64_t key, V value) {
        if (V* old = find(key)) {
            *old = std::move(value);
            return;
        }
        if ((used_ + 1) * 2 > slots_.size()) rebuild();
        items_.emplace_back(key, std::move(value));
        place(key, static_cast<uint32_t>(items_.size()));
    }

    // Forgets every value stored after the first n.
    void truncate(size_t n) {
        if (n < items_.size()) items_.resize(n);
    }

private:
    // Keys hold a text offset in their low 32 bits. Slots follow the offset so that the
    // attempts the parser looks up, which lie close together in the text, share cache
    // lines; the other bits (kind and context) only shift the position.
    static size_t mix(uint64_t k) {
        const uint64_t high = (k >> 32) * 0x9E3779B97F4A7C15ULL;
        return static_cast<size_t>((k & 0xFFFFFFFFu) + (high >> 40));
    }

    // Puts an item index (1-based) into the first empty or dropped slot on the key's path.
    void place(uint64_t key, uint32_t at) {
        const size_t mask = slots_.size() - 1;
        for (size_t s = mix(key) & mask;; s = (s + 1) & mask) {
            const uint32_t cur = slots_[s];
            if (cur == 0) {
                ++used_;
                slots_[s] = at;
                return;
            }
            if (cur > items_.size()) {  // left by truncate
                slots_[s] = at;
                return;
            }
        }
    }

    void rebuild() {
        size_t capacity = 64;
        while (capacity < (items_.size() + 1) * 4) capacity *= 2;
        slots_.assign(capacity, 0);
        used_ = 0;
        for (size_t i = 0; i < items_.size(); ++i) place(items_[i].first, static_cast<uint32_t>(i + 1));
    }

    std::vector<std::pair<uint64_t, V>> items_;
    std::vector<uint32_t> slots_;  // 1-based index into items_; 0 marks an empty slot
    size_t used_ = 0;              // slots that are not empty (live or stale)
};

}  // namespace corvane::parser
