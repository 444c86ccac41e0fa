// Shares the texts a decoder reads again and again (object keys, capture names, instruction
// names) so that each distinct short text is allocated, and checked as UTF-8, once per
// decode. A small direct-mapped cache: a miss replaces the slot, so memory stays fixed
// whatever the input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "str.h"

namespace corvane::codec {

class TextInterner {
  public:
    // The shared text equal to `text` when one was interned and is still cached.
    const Str* find(std::string_view text) {
        if (text.size() > kMaxInternedBytes) return nullptr;
        Set& set = sets_[set_of(text)];
        for (uint8_t way = 0; way < 2; ++way) {
            if (set.used[way] && set.text[way].view() == text) {
                set.recent = way;
                return &set.text[way];
            }
        }
        return nullptr;
    }
    // Interns `text` (already known to be valid) and returns the shared copy.
    Str add(std::string_view text) {
        if (text.size() > kMaxInternedBytes) return Str(text);
        Set& set = sets_[set_of(text)];
        const uint8_t way = set.recent ^ 1;  // replace the less recently used way
        set.text[way] = Str(text);
        set.used[way] = true;
        set.recent = way;
        return set.text[way];
    }
    Str get(std::string_view text) {
        if (const Str* s = find(text)) return *s;
        return add(text);
    }

  private:
    static constexpr size_t kSets = 512;
    static constexpr size_t kMaxInternedBytes = 64;
    // Two ways per set, so two texts that hash alike do not evict each other in turn.
    struct Set {
        Str text[2];
        bool used[2] = {false, false};
        uint8_t recent = 0;
    };
    static uint64_t load8(const char* p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    static uint64_t load4(const char* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    // A cheap hash of the length and up to sixteen bytes from both ends (overlapping
    // fixed-size loads, no byte loop): a collision only costs a cache miss.
    static size_t set_of(std::string_view s) {
        const size_t n = s.size();
        const char* p = s.data();
        uint64_t a = 0, b = 0;
        if (n >= 8) {
            a = load8(p);
            b = load8(p + n - 8);
        } else if (n >= 4) {
            a = load4(p) | (load4(p + n - 4) << 32);
        } else if (n > 0) {
            const auto* u = reinterpret_cast<const unsigned char*>(p);
            a = u[0] | (uint64_t{u[n / 2]} << 8) | (uint64_t{u[n - 1]} << 16);
        }
        uint64_t h = (a ^ (b * 0xC2B2AE3D27D4EB4Full) ^ n) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
        return static_cast<size_t>(h) & (kSets - 1);
    }
    std::array<Set, kSets> sets_{};
};

}  // namespace corvane::codec
