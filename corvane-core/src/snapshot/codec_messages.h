// The fixed texts of the snapshot reader and writer. Callers prefix them with what was being
// done ("load failed: ", "resume decode failed: ", "capture failed: ", "dump failed: ").
#pragma once

#include <string_view>

namespace corvane::codec {

// The input ends inside a record (also: a text or list shorter than its declared length).
inline constexpr std::string_view kEndOfBuffer = "Hit the end of buffer, expected more data";
// A variable-length integer longer than its type allows, or whose last byte is too large.
inline constexpr std::string_view kBadVarint = "Variable-length integer overflows its type";
inline constexpr std::string_view kBadBool = "Found a bool that wasn't 0 or 1";
inline constexpr std::string_view kBadOptionalTag = "Found an optional tag that wasn't 0 or 1";
inline constexpr std::string_view kBadUtf8 = "Tried to parse invalid utf-8";
// Bytes that do not form the expected record: an unknown variant index, a back-reference to
// a value not read yet, a malformed extension section.
inline constexpr std::string_view kMismatch =
    "Deserialization error: bytes do not match the snapshot format";
// Records nested deeper than the reader accepts.
inline constexpr std::string_view kTooDeep = "Deserialization error: nesting too deep";
// A value without an encoding (a generator).
inline constexpr std::string_view kUnencodable =
    "Serialization error: a generator cannot be saved in a snapshot";
// An IR tree deeper than the reader would accept back (never produced by the front end).
inline constexpr std::string_view kWriteTooDeep = "Serialization error: nesting too deep";

}  // namespace corvane::codec
