// Reading the primitives of the snapshot byte format from untrusted input.
//
// The reader consumes bytes front to back and stops at the first error: every read returns
// false once an error was recorded, and `error()` gives the fixed message of the first one.
// Counts of lists are checked against the remaining input before anything is allocated
// (every element takes at least one byte).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "snapshot/codec_messages.h"
#include "snapshot/text_interner.h"

namespace corvane::codec {

// Whether `s` is UTF-8 in the generalized form the engine produces: well-formed sequences of
// scalar values, plus surrogate code points in their three-byte form (string escapes such as
// "\uD800" keep lone surrogates that way). Overlong forms, values above U+10FFFF, stray
// continuation bytes and truncated sequences are refused.
bool is_engine_utf8(std::string_view s);

class ByteReader {
  public:
    explicit ByteReader(std::span<const uint8_t> bytes)
        : p_(bytes.data()), begin_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    bool ok() const { return error_.empty(); }
    std::string_view error() const { return error_; }
    // Records the first error; always returns false so callers can `return r.fail(...)`.
    bool fail(std::string_view message) {
        if (error_.empty()) error_ = message;
        p_ = end_;
        return false;
    }
    size_t remaining() const { return static_cast<size_t>(end_ - p_); }
    size_t offset() const { return static_cast<size_t>(p_ - begin_); }
    const uint8_t* position() const { return p_; }
    // Moves past `n` bytes known to be present.
    void skip(size_t n) { p_ += n; }

    bool byte(uint8_t& out) {
        if (p_ == end_) return fail(kEndOfBuffer);
        out = *p_++;
        return true;
    }
    bool boolean(bool& out) {
        uint8_t b;
        if (!byte(b)) return false;
        if (b > 1) return fail(kBadBool);
        out = b == 1;
        return true;
    }
    // The tag of an optional value.
    bool present(bool& out) {
        uint8_t b;
        if (!byte(b)) return false;
        if (b > 1) return fail(kBadOptionalTag);
        out = b == 1;
        return true;
    }
    bool uvarint(uint64_t& out) {
        if (p_ != end_ && *p_ < 0x80) {
            out = *p_++;
            return true;
        }
        return uvarint_slow(out, 10, 0x01);
    }
    bool size(size_t& out) {
        uint64_t v;
        if (!uvarint(v)) return false;
        out = static_cast<size_t>(v);
        return true;
    }
    // Variant indices and source offsets: at most 5 bytes, the 5th at most 0x0F.
    bool u32(uint32_t& out) {
        uint64_t v;
        if (p_ != end_ && *p_ < 0x80) {
            out = *p_++;
            return true;
        }
        if (!uvarint_slow(v, 5, 0x0F)) return false;
        out = static_cast<uint32_t>(v);
        return true;
    }
    bool svarint(int64_t& out) {
        uint64_t v;
        if (!uvarint(v)) return false;
        out = static_cast<int64_t>((v >> 1) ^ (~(v & 1) + 1));
        return true;
    }
    bool f64(double& out) {
        if (remaining() < 8) return fail(kEndOfBuffer);
        uint64_t bits;
        std::memcpy(&bits, p_, 8);
        if constexpr (std::endian::native != std::endian::little) bits = std::byteswap(bits);
        out = std::bit_cast<double>(bits);
        p_ += 8;
        return true;
    }
    // A list's element count, refused when the remaining input cannot hold that many
    // elements of at least `min_element_bytes` bytes each.
    bool count(size_t& out, size_t min_element_bytes = 1) {
        if (!size(out)) return false;
        if (out > remaining() / min_element_bytes) return fail(kEndOfBuffer);
        return true;
    }
    // A text: the view points into the input and is valid while the input lives.
    bool text(std::string_view& out) { return unchecked_text(out) && checked(out); }
    // A text whose UTF-8 is not checked yet: `checked` must follow unless the same bytes
    // were checked before.
    bool unchecked_text(std::string_view& out) {
        size_t n;
        if (!size(n)) return false;
        if (n > remaining()) return fail(kEndOfBuffer);
        out = std::string_view(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return true;
    }
    bool checked(std::string_view text) { return is_engine_utf8(text) || fail(kBadUtf8); }
    // A text shared through `names` (interned texts were checked when first read).
    bool shared_text(TextInterner& names, Str& out) {
        std::string_view t;
        if (!unchecked_text(t)) return false;
        if (const Str* known = names.find(t)) {
            out = *known;
            return true;
        }
        if (!checked(t)) return false;
        out = names.add(t);
        return true;
    }

  private:
    bool uvarint_slow(uint64_t& out, int max_bytes, uint8_t max_last);

    const uint8_t* p_;
    const uint8_t* begin_;
    const uint8_t* end_;
    std::string_view error_;
};

}  // namespace corvane::codec
