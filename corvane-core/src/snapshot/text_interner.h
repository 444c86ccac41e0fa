// Shares the texts a decoder reads again and again (object keys, capture names, instruction
// names) so that each distinct short text is allocated once per decode. A small direct-mapped
// cache: a miss replaces the slot, so memory stays fixed whatever the input.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "str.h"

namespace corvane::codec {

class TextInterner {
public:
    Str get(std::string_view text) {
        if (text.size() > kMaxInternedBytes) return Str(text);
        Slot& slot = slots_[hash(text) & (kSlots - 1)];
        if (slot.used && slot.text.view() == text) return slot.text;
        slot.text = Str(text);
        slot.used = true;
        return slot.text;
    }

private:
    static constexpr size_t kSlots = 1024;
    static constexpr size_t kMaxInternedBytes = 64;
    struct Slot {
        Str text;
        bool used = false;
    };
    static size_t hash(std::string_view s) {
        size_t h = 1469598103934665603ull;
        for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
        return h ^ (h >> 29);
    }
    std::array<Slot, kSlots> slots_{};
};

}  // namespace corvane::codec
