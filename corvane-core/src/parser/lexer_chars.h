// Byte classes shared by the lexer's sources: identifier bytes by table, hex digits.
#pragma once

#include <array>
#include <cstdint>

namespace corvane::parser::lexer_chars {

// Byte classes for identifiers: one table load per byte in the scanning loop.
inline constexpr uint8_t kIdentStart = 1;
inline constexpr uint8_t kIdentPart = 2;
inline constexpr std::array<uint8_t, 256> kIdentClass = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        const bool digit = c >= '0' && c <= '9';
        t[static_cast<size_t>(c)] = static_cast<uint8_t>((letter ? kIdentStart | kIdentPart : 0) |
                                                         (digit ? kIdentPart : 0));
    }
    return t;
}();

// Byte classes for the white space and comments before a token: one table load decides
// most bytes.
enum TriviaClass : uint8_t { kTokenByte, kSpaceByte, kLineByte, kSlashByte, kHighByte };
inline constexpr std::array<uint8_t, 256> kTriviaClass = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        uint8_t k = kTokenByte;
        if (c == ' ' || c == '\t' || c == '\v' || c == '\f') k = kSpaceByte;
        if (c == '\n' || c == '\r') k = kLineByte;
        if (c == '/') k = kSlashByte;
        if (c >= 0x80) k = kHighByte;
        t[static_cast<size_t>(c)] = k;
    }
    return t;
}();

inline bool is_ascii_ident_start(unsigned char c) { return (kIdentClass[c] & kIdentStart) != 0; }
inline bool is_ascii_ident_part(unsigned char c) { return (kIdentClass[c] & kIdentPart) != 0; }
inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace corvane::parser::lexer_chars
