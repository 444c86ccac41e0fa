// Shared cells written once, deep values, and the extension section after the basic layout.
#include <gtest/gtest.h>

#include "snapshot/byte_reader.h"
#include "snapshot/byte_writer.h"
#include "snapshot/codec_messages.h"
#include "snapshot/state_codec.h"
#include "snapshot/value_codec.h"
#include "snapshot_test_util.h"

namespace corvane {
namespace {

using test::arr;
using test::as_span;
using test::bytes;
using test::closure;
using test::hex;

// Each call uses a fresh writer, so the numbering of cells in the output starts at the value
// passed in.
std::string encode_value(const Value& v) {
    codec::ByteWriter w;
    codec::ValueWriter values(w);
    EXPECT_TRUE(values.write(v));
    return w.take();
}

// Decoding failure is reported with the reader's error text, and the default Value is returned.
Value decode_value(std::string_view data) {
    codec::ByteReader r(as_span(data));
    codec::TextInterner names;
    codec::ValueReader values(r, names);
    Value out;
    EXPECT_TRUE(values.read(out)) << r.error();
    return out;
}

// Appends without operator+ (which trips a false GCC 12 warning here).
std::string join(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out.append(p);
    return out;
}

// The limits are zero so that the byte counts below measure the values only.
VmSnapshot minimal_snapshot() {
    // One default frame with zero limits, which the tests below add values to.
    VmSnapshot s;
    s.limits = Limits{0, 0, 0, 0};
    s.frames.emplace_back();
    return s;
}

// The two Value::string("x") calls make two separate cells, so the text x is written twice rather
// than referred back. `inner` has only one holder inside `outer`.
TEST(SnapshotSharing, ValuesWithoutRepeatedCellsUseTheBasicVariants) {
    // `inner` has two holders, but the walk reaches it once.
    Value inner = arr({Value::string("x")});
    Value outer = arr({inner, test::obj({{"k", Value::string("x")}})});
    EXPECT_EQ(hex(encode_value(outer)), hex(bytes({0x06, 0x02, 0x06, 0x01, 0x05, 0x01, 'x', 0x07,
                                                   0x01, 0x01, 'k', 0x05, 0x01, 'x'})));
}

TEST(SnapshotSharing, ARepeatedCellIsWrittenOnceAndReferredBack) {
    Value s = Value::string("hi");
    Value a = arr({Value::integer(1)});
    // Ordinals in writing order: outer array 0, "hi" 1, inner array 2.
    const std::string encoded = encode_value(arr({s, a, s, a}));
    // The second `s` and the second `a` are each written as a back-reference to their ordinal
    // instead of their contents.
    EXPECT_EQ(hex(encoded), hex(bytes({0x06, 0x04, 0x05, 0x02, 'h', 'i', 0x06, 0x01, 0x03, 0x02,
                                       0x0B, 0x01, 0x0B, 0x02})));
    // Decoding rebuilds the sharing: positions 0 and 2 hold one cell, and so do positions 1 and 3,
    // not equal copies.
    Value back = decode_value(encoded);
    const Array& items = back.as_array();
    EXPECT_TRUE(items[0].same_cell(items[2]));
    EXPECT_TRUE(items[1].same_cell(items[3]));
    EXPECT_EQ(items[2].as_str_view(), "hi");
    EXPECT_EQ(items[3].as_array()[0].as_int(), 1);
}

// Each level holds the same cell twice. The 240-byte bound (30 × 8) allows only a few bytes per
// level, far below the size of the full tree.
TEST(SnapshotSharing, DoublingArrayStaysLinear) {
    // a = [a, a], thirty times: 2^30 leaves when written out in full.
    Value a = arr({});
    for (int i = 0; i < 30; ++i) a = arr({a, a});
    const std::string encoded = encode_value(a);
    EXPECT_LT(encoded.size(), 30u * 8);
    Value back = decode_value(encoded);
    // Walk down the left spine: every level shares its two halves.
    const Value* level = &back;
    for (int i = 0; i < 30; ++i) {
        const Array& pair = level->as_array();
        ASSERT_EQ(pair.size(), 2u);
        EXPECT_TRUE(pair[0].same_cell(pair[1]));
        level = &pair[0];
    }
    EXPECT_TRUE(level->as_array().empty());
    // Encoding the decoded value again gives the same bytes, which shows that the sharing survived
    // the trip.
    EXPECT_EQ(encode_value(back), encoded);
}

// Function f_i captures f_0 through f_(i-1), which is 780 captures in all. The bound of 12,800
// bytes holds only if each captured function is referred back instead of written again.
TEST(SnapshotSharing, ClosuresCapturingEachOtherStayLinear) {
    // Forty top-level functions, each capturing all the functions made before it.
    std::vector<std::pair<std::string, Value>> scope;
    for (size_t i = 0; i < 40; ++i) {
        Value f = closure(i, scope);
        std::string name = "f";
        name += std::to_string(i);
        scope.emplace_back(std::move(name), f);
    }
    VmSnapshot s = minimal_snapshot();
    for (auto& [name, value] : scope) s.globals.emplace_back(name, value);
    const std::string encoded = *encode_vm_snapshot(s);
    EXPECT_LT(encoded.size(), 40u * 40 * 8);
    auto back = decode_vm_snapshot(as_span(encoded));
    ASSERT_TRUE(back.has_value()) << back.error();
    // f39's captures are the very cells held by the globals f0..f38.
    const Closure& last = back->globals[39].second.as_closure();
    ASSERT_EQ(last.captures.size(), 39u);
    for (size_t i = 0; i < 39; ++i) {
        EXPECT_TRUE(last.captures[i].second.same_cell(back->globals[i].second)) << i;
    }
    EXPECT_EQ(*encode_vm_snapshot(*back), encoded);
}

// One object holding a 100-character string is placed in the stack, a local, a global and a
// frame's home_class. The 150-byte bound leaves room for that string only once, so a single
// numbering of cells spans the basic layout and the extension section.
TEST(SnapshotSharing, OrdinalsRunAcrossTheWholeSnapshot) {
    Value shared = test::obj({{"big", Value::string(std::string(100, 'z'))}});
    VmSnapshot s = minimal_snapshot();
    s.stack = {shared};
    s.frames[0].locals = {shared};
    s.globals = {{"g", shared}};
    s.frames[0].home_class = shared;  // in the extension section
    const std::string encoded = *encode_vm_snapshot(s);
    EXPECT_LT(encoded.size(), 150u);
    auto back = decode_vm_snapshot(as_span(encoded));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_TRUE(back->stack[0].same_cell(back->frames[0].locals[0]));
    EXPECT_TRUE(back->stack[0].same_cell(back->globals[0].second));
    EXPECT_TRUE(back->stack[0].same_cell(*back->frames[0].home_class));
}

// The values are nested 300,000 arrays deep, chained 100,000 objects long, and chained 50,000
// closures deep. A walk that recursed once per level would need that many native calls, so encode
// and decode must both iterate.
TEST(SnapshotSharing, DeepValuesGoThroughWithoutRecursion) {
    Value deep = arr({});
    for (int i = 0; i < 300000; ++i) deep = arr({deep});
    Value list = Value::null();
    for (int i = 0; i < 100000; ++i) {
        list = test::obj({{"value", Value::integer(i)}, {"next", list}});
    }
    Value chain = closure(0, {});
    for (int i = 0; i < 50000; ++i) chain = closure(0, {{"f", chain}});
    for (const Value* v : {&deep, &list, &chain}) {
        const std::string encoded = encode_value(*v);
        Value back = decode_value(encoded);
        EXPECT_TRUE(test::same_value(back, *v));
    }
}

// ---- the extension section ----

VmSnapshot snapshot_with_extension() {
    // Adds spread marks, pending receivers with a Global source, a This source and no source, a
    // receiver source on frame 2, and a home class on frame 1. The sample snapshot alone has none
    // of these, so only this state makes the extension section appear.
    VmSnapshot s = test::sample_snapshot();
    s.spread_marks = {0, 2};
    s.pending_receivers = {
        PendingReceiver{1, Value::string("recv"), ReceiverSource{ReceiverSource::Global{Str("g")}}},
        PendingReceiver{2, test::arr({}), ReceiverSource{ReceiverSource::This{1}}},
        PendingReceiver{3, Value(), std::nullopt},
    };
    s.frames[2].receiver_source = ReceiverSource{ReceiverSource::This{1}};
    s.frames[1].home_class = test::obj({{"__class_name__", Value::string("A")}});
    return s;
}

TEST(SnapshotExtension, StateBeyondTheBasicLayoutRoundTrips) {
    const VmSnapshot s = snapshot_with_extension();
    const std::string encoded = *encode_vm_snapshot(s);
    EXPECT_NE(encoded.find(codec::kExtensionMarker), std::string::npos);
    auto back = decode_vm_snapshot(as_span(encoded));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_TRUE(test::same_snapshot(s, *back));
    // Only frame 1 was given a home class, so after decoding frames 0 and 2 have none rather than
    // an empty value.
    EXPECT_FALSE(back->frames[0].home_class.has_value());
    EXPECT_TRUE(back->frames[1].home_class.has_value());
    EXPECT_FALSE(back->frames[2].home_class.has_value());
}

TEST(SnapshotExtension, AbsentWithoutSuchState) {
    const std::string encoded = *encode_vm_snapshot(test::sample_snapshot());
    EXPECT_EQ(encoded.find(codec::kExtensionMarker), std::string::npos);
}

// Cutting at the marker leaves the basic layout, which decodes to the state without spread marks,
// pending receivers or home classes. Frame 2's receiver source stays in `expected`, so that source
// travels in the basic part.
TEST(SnapshotExtension, ABasicReaderSeesTheSameStateBeforeIt) {
    const VmSnapshot s = snapshot_with_extension();
    const std::string encoded = *encode_vm_snapshot(s);
    const std::string basic = encoded.substr(0, encoded.find(codec::kExtensionMarker));
    auto back = decode_vm_snapshot(as_span(basic));
    ASSERT_TRUE(back.has_value()) << back.error();
    VmSnapshot expected = s;
    expected.spread_marks.clear();
    expected.pending_receivers.clear();
    for (CallFrame& f : expected.frames) f.home_class.reset();
    EXPECT_TRUE(test::same_snapshot(expected, *back));
}

// Bytes after the basic layout that do not begin with the full marker are skipped. This includes a
// seven-byte prefix of the marker and tails that only look like a marker, and each still decodes
// to the sample state.
TEST(SnapshotExtension, TrailingBytesThatAreNotOursAreIgnored) {
    const VmSnapshot s = test::sample_snapshot();
    const std::string encoded = *encode_vm_snapshot(s);
    const std::string tails[] = {
        "x",
        std::string(1, '\0'),
        "\xF0",
        std::string(codec::kExtensionMarker.substr(0, 7)),
        "\xF0"
        "CVXEXT\x02"
        "garbage",
        "anything at all, of any length",
    };
    for (const std::string& tail : tails) {
        auto back = decode_vm_snapshot(as_span(join({encoded, tail})));
        ASSERT_TRUE(back.has_value()) << hex(tail) << ": " << back.error();
        EXPECT_TRUE(test::same_snapshot(s, *back)) << hex(tail);
    }
}

// Once the whole marker is present, the section after it must parse. Each broken section has to
// give its own codec message, not just any failure.
TEST(SnapshotExtension, AMalformedSectionIsRefused) {
    const std::string basic = *encode_vm_snapshot(test::sample_snapshot());
    const std::string marker(codec::kExtensionMarker);
    struct Case {
        const char* what;
        std::string section;
        std::string_view message;
    };
    const Case cases[] = {
        {"nothing after the marker", "", codec::kEndOfBuffer},
        {"cut receiver list", bytes({0x00, 0x01, 0x00}), codec::kEndOfBuffer},
        {"source tag 2", bytes({0x00, 0x01, 0x00, 0x00, 0x02, 0x00}), codec::kBadOptionalTag},
        {"source kind 3", bytes({0x00, 0x01, 0x00, 0x00, 0x01, 0x03, 0x00}), codec::kMismatch},
        {"class of a missing frame", bytes({0x00, 0x00, 0x01, 0x03, 0x00}), codec::kMismatch},
        {"classes out of order", bytes({0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00}),
         codec::kMismatch},
        {"the same frame twice", bytes({0x00, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00}),
         codec::kMismatch},
    };
    for (const Case& c : cases) {
        auto back = decode_vm_snapshot(as_span(join({basic, marker, c.section})));
        ASSERT_FALSE(back.has_value()) << c.what;
        EXPECT_EQ(back.error(), c.message) << c.what;
    }
}

// Method values bound to a builtin owner, both Math and the string methods, come back equal
// whether they sit on the stack or in a global.
TEST(SnapshotExtension, BuiltinMethodsAndThisReceiversTravel) {
    VmSnapshot s = minimal_snapshot();
    s.stack = {Value::builtin_method("Math", "max"),
               Value::builtin_method("__string__", "toUpperCase")};
    s.globals = {{"max", Value::builtin_method("Math", "max")}};
    auto back = decode_vm_snapshot(as_span(*encode_vm_snapshot(s)));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_TRUE(test::same_snapshot(s, *back));
}

// A generator placed on the stack, inside an array local, in a global, inside the frame's `this`
// object, or as a pending receiver makes every encoding fail with the same unencodable message.
TEST(SnapshotExtension, GeneratorsAnywhereFailTheEncoding) {
    GeneratorObject g;
    g.id = 0;
    const Value gen = Value::generator(g);
    std::vector<VmSnapshot> cases(5, minimal_snapshot());
    cases[0].stack = {gen};
    cases[1].frames[0].locals = {arr({gen})};
    cases[2].globals = {{"__gen_0", gen}};
    cases[3].frames[0].this_value = test::obj({{"g", gen}});
    cases[4].pending_receivers = {PendingReceiver{0, gen, std::nullopt}};
    cases[4].stack = {Value()};
    for (const VmSnapshot& s : cases) {
        auto r = encode_vm_snapshot(s);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), codec::kUnencodable);
    }
}

}  // namespace
}  // namespace corvane
