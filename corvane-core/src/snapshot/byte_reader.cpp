/*
 * Checks texts against the engine's UTF-8 form and decodes the longer variable-length integers for
 * ByteReader, whose inline paths handle only one-byte values. The check skips eight ASCII bytes at
 * a time and otherwise validates one sequence by its lead byte.
 */
#include "snapshot/byte_reader.h"

namespace corvane::codec {

namespace {

// True when the 8 bytes at p are all below 0x80.
bool ascii8(const unsigned char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    // One unaligned 64-bit load and a mask test all eight high bits at once.
    return (w & 0x8080808080808080ull) == 0;
}

bool continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Length of the valid sequence starting at s[i] (lead byte >= 0x80), or 0 when invalid.
size_t multibyte_length(const unsigned char* s, size_t i, size_t n) {
    const unsigned char c = s[i];
    // C0 and C1 are left out because they could only start overlong two-byte forms.
    if (c >= 0xC2 && c <= 0xDF) {
        return i + 1 < n && continuation(s[i + 1]) ? 2 : 0;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        // i + 2 >= n means fewer than three bytes remain: with n = 5 and i = 3 only s[3] and s[4]
        // exist.
        if (i + 2 >= n || !continuation(s[i + 1]) || !continuation(s[i + 2])) return 0;
        // E0 needs A0..BF (no overlong forms); ED A0..BF (surrogates) is allowed here.
        if (c == 0xE0 && s[i + 1] < 0xA0) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (i + 3 >= n || !continuation(s[i + 1]) || !continuation(s[i + 2]) ||
            !continuation(s[i + 3])) {
            return 0;
        }
        if (c == 0xF0 && s[i + 1] < 0x90) return 0;  // overlong
        if (c == 0xF4 && s[i + 1] > 0x8F) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

}  // namespace

bool is_engine_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        if (i + 8 <= n && ascii8(s + i)) {
            i += 8;
            continue;
        }
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const size_t len = multibyte_length(s, i, n);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// The last permitted byte keeps all its bits and may not exceed max_last, which also forbids its
// continuation bit. For 64 bits, nine bytes give 63 bits and a tenth of 0 or 1 supplies bit 63.
// For u32, four bytes give 28 bits and a fifth of at most 0x0F supplies bits 28 to 31.
bool ByteReader::uvarint_slow(uint64_t& out, int max_bytes, uint8_t max_last) {
    uint64_t v = 0;
    for (int i = 0; i < max_bytes; ++i) {
        if (p_ == end_) return fail(kEndOfBuffer);
        const uint8_t b = *p_++;
        if (i == max_bytes - 1) {
            if (b > max_last) return fail(kBadVarint);
            v |= static_cast<uint64_t>(b) << (7 * i);
            out = v;
            return true;
        }
        v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
        if (b < 0x80) {
            out = v;
            return true;
        }
    }
    return fail(kBadVarint);
}

}  // namespace corvane::codec
