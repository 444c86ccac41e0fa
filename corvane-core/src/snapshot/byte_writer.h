// Appending the primitives of the snapshot byte format to a growing buffer.
//
// Unsigned integers are variable-length: 7 bits per byte, least significant group first, the
// high bit set on every byte but the last. Signed integers are zigzag-mapped first. Doubles
// are their 8 IEEE-754 bytes, least significant first. Texts are their byte length followed
// by the bytes. The buffer grows geometrically; `take` trims it to what was written.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace corvane::codec {

class ByteWriter {
  public:
    ByteWriter() = default;
    explicit ByteWriter(size_t capacity_hint) { buf_.resize(capacity_hint); }

    size_t size() const { return len_; }
    std::string_view written() const { return {buf_.data(), len_}; }
    // The written bytes; the writer is empty afterwards.
    std::string take() {
        buf_.resize(len_);
        len_ = 0;
        return std::move(buf_);
    }

    void byte(uint8_t b) {
        reserve(1);
        buf_[len_++] = static_cast<char>(b);
    }
    void boolean(bool b) { byte(b ? 1 : 0); }
    void uvarint(uint64_t v) {
        reserve(10);
        char* p = buf_.data() + len_;
        while (v >= 0x80) {
            *p++ = static_cast<char>((v & 0x7F) | 0x80);
            v >>= 7;
        }
        *p++ = static_cast<char>(v);
        len_ = static_cast<size_t>(p - buf_.data());
    }
    // Variant indices and source offsets use the same scheme (at most 5 bytes).
    void u32(uint32_t v) { uvarint(v); }
    void svarint(int64_t v) {
        uvarint((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
    }
    void f64(double d) {
        reserve(8);
        uint64_t bits = std::bit_cast<uint64_t>(d);
        if constexpr (std::endian::native != std::endian::little) bits = std::byteswap(bits);
        std::memcpy(buf_.data() + len_, &bits, 8);
        len_ += 8;
    }
    void text(std::string_view s) {
        uvarint(s.size());
        raw(s);
    }
    void raw(std::string_view s) {
        const size_t n = s.size();
        reserve(n);
        char* dst = buf_.data() + len_;
        const char* src = s.data();
        // Short texts (names, keys) dominate: copy them with fixed-size moves, not a call.
        if (n >= 8 && n <= 16) {
            std::memcpy(dst, src, 8);
            std::memcpy(dst + n - 8, src + n - 8, 8);
        } else if (n >= 4 && n < 8) {
            std::memcpy(dst, src, 4);
            std::memcpy(dst + n - 4, src + n - 4, 4);
        } else if (n > 0 && n < 4) {
            dst[0] = src[0];
            dst[n / 2] = src[n / 2];
            dst[n - 1] = src[n - 1];
        } else if (n > 16) {
            std::memcpy(dst, src, n);
        }
        len_ += n;
    }
    // The tag of an optional value: 0 absent, 1 present (the value follows).
    void present(bool has) { byte(has ? 1 : 0); }

  private:
    void reserve(size_t n) {
        if (buf_.size() - len_ < n) grow(n);
    }
    void grow(size_t n) {
        size_t want = buf_.size() * 2;
        if (want < len_ + n) want = len_ + n;
        if (want < 256) want = 256;
        buf_.resize(want);
    }

    std::string buf_;
    size_t len_ = 0;
};

}  // namespace corvane::codec
