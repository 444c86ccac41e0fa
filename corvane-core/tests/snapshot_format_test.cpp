// The byte layout of snapshots: primitives, values and the reader's messages.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "snapshot/byte_reader.h"
#include "snapshot/byte_writer.h"
#include "snapshot/codec_messages.h"
#include "snapshot/value_codec.h"
#include "snapshot_test_util.h"

namespace corvane {
namespace {

using test::as_span;
using test::bytes;
using test::hex;

// Writes one value with a ValueWriter over a fresh ByteWriter and returns the taken bytes. A
// failed write is recorded by EXPECT_TRUE, but the caller still gets whatever bytes were produced.
std::string encode_value(const Value& v) {
    codec::ByteWriter w;
    codec::ValueWriter values(w);
    EXPECT_TRUE(values.write(v));
    return w.take();
}

// Decodes one value; returns the error text, or "" with the value in `out`.
std::string decode_value(std::string_view data, Value& out) {
    codec::ByteReader r(as_span(data));
    codec::TextInterner names;
    codec::ValueReader values(r, names);
    // The message comes from the ByteReader, not the ValueReader, so the malformed-value cases
    // compare against the byte reader's error text. Each call builds its own TextInterner.
    if (!values.read(out)) return std::string(r.error());
    return "";
}

TEST(SnapshotFormat, PrimitivesHaveTheirDeclaredBytes) {
    struct Case {
        const char* what;
        std::function<void(codec::ByteWriter&)> write;
        std::string expected;
    };
    // Varints carry seven bits per byte, low group first, with 0x80 marking that more follow. 300
    // is 0b10_0101100, so the first byte is 0x2C|0x80 = 0xAC and the second is 300>>7 = 2.
    // UINT64_MAX needs ten groups, the tenth holding the single remaining bit. Signed values are
    // zigzag mapped (-1→1, 1→2, -2→3, 2→4). Texts are a length then bytes. Doubles are their eight
    // IEEE bytes little-endian, so 1.5 ends in F8 3F.
    const Case cases[] = {
        {"unsigned 300", [](auto& w) { w.uvarint(300); }, bytes({0xAC, 0x02})},
        {"unsigned 0", [](auto& w) { w.uvarint(0); }, bytes({0x00})},
        {"unsigned 127", [](auto& w) { w.uvarint(127); }, bytes({0x7F})},
        {"unsigned 128", [](auto& w) { w.uvarint(128); }, bytes({0x80, 0x01})},
        {"unsigned max", [](auto& w) { w.uvarint(UINT64_MAX); },
         bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
        {"signed -1", [](auto& w) { w.svarint(-1); }, bytes({0x01})},
        {"signed 1", [](auto& w) { w.svarint(1); }, bytes({0x02})},
        {"signed -2", [](auto& w) { w.svarint(-2); }, bytes({0x03})},
        {"signed 2", [](auto& w) { w.svarint(2); }, bytes({0x04})},
        {"true", [](auto& w) { w.boolean(true); }, bytes({0x01})},
        {"false", [](auto& w) { w.boolean(false); }, bytes({0x00})},
        {"text hi", [](auto& w) { w.text("hi"); }, bytes({0x02, 0x68, 0x69})},
        {"absent optional", [](auto& w) { w.present(false); }, bytes({0x00})},
        {"empty list", [](auto& w) { w.uvarint(0); }, bytes({0x00})},
        {"double 1.5", [](auto& w) { w.f64(1.5); },
         bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F})},
    };
    // Comparing hex strings makes a mismatch print readable bytes, and the case name labels the
    // failure.
    for (const Case& c : cases) {
        codec::ByteWriter w;
        c.write(w);
        EXPECT_EQ(hex(w.take()), hex(c.expected)) << c.what;
    }
}

TEST(SnapshotFormat, ValuesHaveTheirDeclaredBytes) {
    struct Case {
        const char* what;
        Value value;
        std::string expected;
    };
    // The first byte is the variant index, from 0x00 for undefined through 0x0A for BuiltinMethod;
    // 0x09 and 0x0B appear only in the refusal cases below. Int 5 zigzags to 0x0A, and Int min
    // zigzags to UINT64_MAX, hence ten bytes. The Array is count 2, then Int 1 as 03 02, then null
    // as 01. The Object is count 1, key length 1, 'a', then false as 02 00.
    const Case cases[] = {
        {"undefined", Value(), bytes({0x00})},
        {"null", Value::null(), bytes({0x01})},
        {"true", Value::boolean(true), bytes({0x02, 0x01})},
        {"Int 5", Value::integer(5), bytes({0x03, 0x0A})},
        {"Int min", Value::integer(std::numeric_limits<int64_t>::min()),
         bytes({0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
        {"Float 1.5", Value::number(1.5),
         bytes({0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F})},
        {"Float -0", Value::number(-0.0),
         bytes({0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80})},
        {"String hi", Value::string("hi"), bytes({0x05, 0x02, 0x68, 0x69})},
        {"empty String", Value::string(""), bytes({0x05, 0x00})},
        {"Array", test::arr({Value::integer(1), Value::null()}),
         bytes({0x06, 0x02, 0x03, 0x02, 0x01})},
        {"Object", test::obj({{"a", Value::boolean(false)}}),
         bytes({0x07, 0x01, 0x01, 0x61, 0x02, 0x00})},
        {"Function", test::closure(3, {{"x", Value()}}),
         bytes({0x08, 0x03, 0x01, 0x01, 0x78, 0x00})},
        {"BuiltinMethod", Value::builtin_method("Math", "max"),
         bytes({0x0A, 0x04, 'M', 'a', 't', 'h', 0x03, 'm', 'a', 'x'})},
    };
    // Each case is checked twice: first the exact bytes, then a decode of those bytes compared
    // with same_value. A writer and reader that drift apart therefore fail here.
    for (const Case& c : cases) {
        const std::string encoded = encode_value(c.value);
        EXPECT_EQ(hex(encoded), hex(c.expected)) << c.what;
        Value back;
        EXPECT_EQ(decode_value(encoded, back), "") << c.what;
        EXPECT_TRUE(test::same_value(back, c.value)) << c.what;
    }
}

TEST(SnapshotFormat, NanPayloadsAndInfinitiesSurvive) {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::bit_cast<double>(uint64_t{0x7FF0000000000123}),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::denorm_min(), -0.0};
    // NaN never equals itself and 0.0 == -0.0, so the check compares bit patterns. That also
    // proves a NaN payload and the sign of zero come back unchanged.
    for (double d : values) {
        Value back;
        ASSERT_EQ(decode_value(encode_value(Value::number(d)), back), "");
        EXPECT_EQ(std::bit_cast<uint64_t>(back.as_float()), std::bit_cast<uint64_t>(d));
    }
}

TEST(SnapshotFormat, ReaderAcceptsLongerIntegerForms) {
    struct Case {
        std::string data;
        int64_t expected;
    };
    // The reader does not insist on the shortest form. 0x8A 0x00 is 0x0A followed by an empty
    // extra group, which is still zigzag 5. 0x83 0x00 is variant index 3 (Int) spread over two
    // bytes. Five index bytes are accepted here, while the refusal cases reject six.
    const Case cases[] = {
        {bytes({0x03, 0x8A, 0x00}), 5},
        {bytes({0x03, 0x8A, 0x80, 0x80, 0x00}), 5},
        {bytes({0x83, 0x00, 0x0A}), 5},  // the variant index in two bytes
        {bytes({0x83, 0x80, 0x80, 0x80, 0x00, 0x0A}), 5},
    };
    for (const Case& c : cases) {
        Value v;
        ASSERT_EQ(decode_value(c.data, v), "") << hex(c.data);
        EXPECT_EQ(v.as_int(), c.expected);
    }
}

TEST(SnapshotFormat, MalformedValuesGiveTheReadersMessages) {
    struct Case {
        const char* what;
        std::string data;
        std::string_view message;
    };
    // Integers stop at ten bytes, and the tenth may only be 0 or 1 since it carries bit 63 alone.
    // The variant index stops at five bytes, and a fifth byte of 0x10 is already refused, which
    // fits a 32-bit bound (4×7 + 4 bits). The UTF-8 cases cover a lone continuation byte, overlong
    // forms, a code point above U+10FFFF, the never-valid byte F5, and a sequence cut off by its
    // declared length.
    const Case cases[] = {
        {"empty input", "", codec::kEndOfBuffer},
        {"int cut short", bytes({0x03, 0x80}), codec::kEndOfBuffer},
        {"float cut short", bytes({0x04, 0x00, 0x00}), codec::kEndOfBuffer},
        {"text shorter than its length", bytes({0x05, 0x05, 'a', 'b'}), codec::kEndOfBuffer},
        {"array shorter than its count", bytes({0x06, 0x03, 0x00, 0x00}), codec::kEndOfBuffer},
        {"huge array count", bytes({0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), codec::kEndOfBuffer},
        {"object without value", bytes({0x07, 0x01, 0x01, 'a'}), codec::kEndOfBuffer},
        {"eleven-byte integer",
         bytes({0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x00}),
         codec::kBadVarint},
        {"tenth byte above 1",
         bytes({0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}),
         codec::kBadVarint},
        {"six-byte variant index", bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), codec::kBadVarint},
        {"fifth index byte above 0x0F", bytes({0x80, 0x80, 0x80, 0x80, 0x10}), codec::kBadVarint},
        {"bool 2", bytes({0x02, 0x02}), codec::kBadBool},
        {"lone continuation byte", bytes({0x05, 0x01, 0x80}), codec::kBadUtf8},
        {"overlong slash", bytes({0x05, 0x02, 0xC0, 0xAF}), codec::kBadUtf8},
        {"overlong three-byte", bytes({0x05, 0x03, 0xE0, 0x80, 0xAF}), codec::kBadUtf8},
        {"above U+10FFFF", bytes({0x05, 0x04, 0xF4, 0x90, 0x80, 0x80}), codec::kBadUtf8},
        {"byte F5", bytes({0x05, 0x01, 0xF5}), codec::kBadUtf8},
        {"truncated sequence", bytes({0x05, 0x02, 0xE2, 0x82}), codec::kBadUtf8},
        {"invalid key", bytes({0x07, 0x01, 0x01, 0xFF, 0x00}), codec::kBadUtf8},
        {"generator index", bytes({0x09}), codec::kMismatch},
        {"index 12", bytes({0x0C}), codec::kMismatch},
        {"large index", bytes({0xFF, 0x01}), codec::kMismatch},
        {"reference to nothing", bytes({0x0B, 0x00}), codec::kMismatch},
        {"reference to the enclosing array", bytes({0x06, 0x01, 0x0B, 0x00}), codec::kMismatch},
        {"reference past the table", bytes({0x06, 0x02, 0x05, 0x00, 0x0B, 0x02}), codec::kMismatch},
    };
    for (const Case& c : cases) {
        Value v;
        EXPECT_EQ(decode_value(c.data, v), c.message) << c.what;
    }
}

// Besides the surrogate forms, the cases hit the edges of each UTF-8 length, from U+0080 up to
// U+10FFFF. The NUL case needs the explicit length of 10, since a plain literal would end at the
// NUL. The last entry is two adjacent literals joined into one ASCII run ending in a three-byte
// character.
TEST(SnapshotFormat, TextsKeepLoneSurrogatesAndEveryScalar) {
    // The engine keeps lone surrogates from string escapes in their three-byte form.
    const std::string texts[] = {
        "",
        "plain",
        "\xED\xA0\x80",
        "a\xED\xBF\xBFz",
        "\xF0\x9F\x98\x80",
        "\xF4\x8F\xBF\xBF",
        "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF",
        std::string("nul\0inside", 10),
        "eight-by"
        "te-aligned ascii then \xE2\x9C\x93",
    };
    for (const std::string& t : texts) {
        Value back;
        ASSERT_EQ(decode_value(encode_value(Value::string(t)), back), "") << hex(t);
        EXPECT_EQ(back.as_str_view(), t);
    }
}

TEST(SnapshotFormat, RepeatedObjectKeyKeepsFirstPositionAndLastValue) {
    // The input holds three entries a=1, b=2, a=3, with the Ints as zigzag bytes 02, 04, 06. The
    // second a replaces the first one's value in place, so the result has two entries in order a,
    // b, with a holding 3.
    Value v;
    ASSERT_EQ(decode_value(bytes({0x07, 0x03, 0x01, 'a', 0x03, 0x02, 0x01, 'b', 0x03, 0x04, 0x01,
                                  'a', 0x03, 0x06}),
                           v),
              "");
    const auto& entries = v.as_object().entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key.view(), "a");
    EXPECT_EQ(entries[0].value.as_int(), 3);
    EXPECT_EQ(entries[1].key.view(), "b");
}

TEST(SnapshotFormat, GeneratorsHaveNoEncoding) {
    GeneratorObject gen;
    gen.id = 1;
    // A generator is refused in all three positions: at top level, inside an array and inside a
    // closure's captures. Each time write returns false and the error is kUnencodable.
    const Value values[] = {Value::generator(gen),
                            test::arr({Value::integer(1), Value::generator(gen)}),
                            test::closure(0, {{"g", Value::generator(gen)}})};
    for (const Value& v : values) {
        codec::ByteWriter w;
        codec::ValueWriter writer(w);
        EXPECT_FALSE(writer.write(v));
        EXPECT_EQ(writer.error(), codec::kUnencodable);
    }
}

TEST(SnapshotFormat, ExternalFormIsLengthThenData) {
    const std::string data(200, 'x');
    // The external form is a uvarint length followed by the raw bytes. 200 = 0x48 + 128, so it
    // starts C8 01 and totals 202 bytes. Bytes past the stated length are ignored on decode, as
    // the appended trailing text shows.
    const std::string external = encode_external_form(data);
    EXPECT_EQ(hex(external.substr(0, 2)), "C8 01");
    EXPECT_EQ(external.size(), 202u);
    auto back = decode_external_form(as_span(external + "trailing"));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, data);

    auto empty = decode_external_form(as_span(bytes({0x00})));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, "");

    struct Bad {
        std::string input;
        std::string_view message;
    };
    // A bare 0x80 promises another length byte that never comes. Nine 0xFF then 0x7F puts a tenth
    // varint byte above 1, which is a bad varint.
    const Bad bad[] = {
        {"", codec::kEndOfBuffer},
        {bytes({0x05, 'a', 'b'}), codec::kEndOfBuffer},
        {bytes({0x80}), codec::kEndOfBuffer},
        {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), codec::kBadVarint},
    };
    for (const Bad& b : bad) {
        auto r = decode_external_form(as_span(b.input));
        ASSERT_FALSE(r.has_value()) << hex(b.input);
        EXPECT_EQ(r.error(), b.message) << hex(b.input);
    }
}

TEST(SnapshotFormat, EmptyDataDoesNotDecodeAsASnapshot) {
    // An empty span fails before anything else is read. The message is pinned as literal text
    // rather than through a constant.
    auto r = decode_vm_snapshot(std::span<const uint8_t>());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Hit the end of buffer, expected more data");
}

}  // namespace
}  // namespace corvane
