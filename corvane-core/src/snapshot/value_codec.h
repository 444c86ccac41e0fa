// Values in the snapshot byte format.
//
// A value is its variant index then its payload: 0 Undefined, 1 Null, 2 Bool, 3 Int (zigzag),
// 4 Float (8 bytes), 5 String (text), 6 Array (count, elements), 7 Object (count, then key
// text and value per entry), 8 Function (function index, then count and (name, value) per
// capture), 10 BuiltinMethod (its two texts). Generators (9) have no encoding.
//
// Shared cells are written once. Every String, Array, Object and Function written in full
// gets the next ordinal (0, 1, 2, ... in writing order, a container before its contents);
// reaching the same cell again writes variant 11 and that ordinal, and the reader hands out
// the value it read under that ordinal, so the sharing survives and a snapshot stays linear
// in the distinct live data. Without repeated cells the bytes use variants 0..8 only.
//
// Both directions walk nested values with an explicit stack, never native recursion, so any
// depth a program can build goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "snapshot/byte_reader.h"
#include "snapshot/byte_writer.h"
#include "snapshot/text_interner.h"
#include "value.h"

namespace corvane::codec {

enum ValueIndex : uint8_t {
    kUndefined = 0,
    kNull = 1,
    kBool = 2,
    kInt = 3,
    kFloat = 4,
    kString = 5,
    kArray = 6,
    kObject = 7,
    kFunction = 8,
    kGenerator = 9,
    kBuiltinMethod = 10,
    kBackReference = 11,
};

// Writes values; one writer serves a whole snapshot, so that ordinals run across all its
// values.
class ValueWriter {
  public:
    explicit ValueWriter(ByteWriter& out) : out_(out) {}

    // False for a value that holds a generator (see error()).
    bool write(const Value& value);
    std::string_view error() const { return error_; }

  private:
    enum class Kind : uint8_t { Array, Object, Closure };
    // A closure's frame counts parts in `next` and `size`, and entries of the part in `entry`;
    // its parts are walked by the innermost cursor of `cursors_` (one per closure frame).
    struct Frame {
        const void* container;
        size_t next;
        size_t size;
        Kind kind;
        size_t entry = 0;
    };

    // Writes one value's head; containers push a frame for their contents. `captured`: the
    // value is a closure's captured variable.
    bool head(const Value& v, bool captured = false);
    // True (and the back-reference written) when `cell` was written before; otherwise
    // registers it under the next ordinal.
    bool seen(const void* cell, uint32_t refs);

    ByteWriter& out_;
    uint64_t next_ordinal_ = 0;
    std::unordered_map<const void*, uint64_t> ordinals_;
    std::vector<Frame> stack_;
    std::vector<PartCursor> cursors_;
    std::string_view error_;
};

// Reads values; one reader serves a whole snapshot (the ordinal table spans all values).
class ValueReader {
  public:
    ValueReader(ByteReader& in, TextInterner& names) : in_(in), names_(names) {}

    bool read(Value& out);

  private:
    enum class Kind : uint8_t { Array, Object, Closure };
    // A container being filled: its cell exists from the start (with room for all its
    // elements) and is filled in place through `payload`, which stays valid because the
    // cell has no other holder until it is complete.
    struct Frame {
        Value container;
        void* payload;
        size_t ordinal;
        size_t left;  // elements still to read
        Str key;      // the key or capture name of the element being read
        Kind kind;
    };

    // Reads one value's head. A scalar, text or back-reference is complete (`done` true);
    // a non-empty container pushes a frame instead.
    bool head(Value& v, bool& done);
    bool begin_element(Frame& f);
    // Adds a finished element to the innermost frame; true when that frame is complete,
    // with its value in `v`.
    bool add_element(Value& v);
    size_t reserve_ordinal() {
        table_.emplace_back();
        return table_.size() - 1;
    }

    ByteReader& in_;
    TextInterner& names_;
    std::vector<Value> table_;  // by ordinal; Undefined while a container is being read
    std::vector<Frame> stack_;
};

}  // namespace corvane::codec
