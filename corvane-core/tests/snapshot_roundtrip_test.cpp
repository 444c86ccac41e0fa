// Whole snapshots and compiled code through the codec and back.
#include <gtest/gtest.h>

#include "compiler/compiler.h"
#include "parser/front_end.h"
#include "snapshot/byte_reader.h"
#include "snapshot/byte_writer.h"
#include "snapshot/codec_messages.h"
#include "snapshot/program_codec.h"
#include "snapshot/state_codec.h"
#include "snapshot_test_util.h"

namespace corvane {
namespace {

using test::as_span;
using test::bytes;
using test::hex;

VmSnapshot round_trip(const VmSnapshot& s) {
    auto encoded = encode_vm_snapshot(s);
    EXPECT_TRUE(encoded.has_value()) << (encoded ? "" : encoded.error());
    if (!encoded) return {};
    auto decoded = decode_vm_snapshot(as_span(*encoded));
    EXPECT_TRUE(decoded.has_value()) << (decoded ? "" : decoded.error());
    if (!decoded) return {};
    return std::move(*decoded);
}

TEST(SnapshotRoundTrip, SampleStateComesBackEqualAndValid) {
    const VmSnapshot s = test::sample_snapshot();
    ASSERT_TRUE(validate_vm_snapshot(s).has_value()) << validate_vm_snapshot(s).error();
    const VmSnapshot back = round_trip(s);
    EXPECT_TRUE(test::same_snapshot(s, back));
    auto valid = validate_vm_snapshot(back);
    EXPECT_TRUE(valid.has_value()) << (valid ? "" : valid.error());
    // Encoding is deterministic: the decoded state encodes to the same bytes.
    EXPECT_EQ(*encode_vm_snapshot(s), *encode_vm_snapshot(back));
}

TEST(SnapshotRoundTrip, EmptyMachineHasTheBasicLayout) {
    VmSnapshot s;
    s.limits = Limits{1, 2, 3, 4};
    s.frames.emplace_back();
    // program (3 empty lists), stack, frame (absent func, ip 0, no locals, base 0, no this,
    // no source), globals, try stack, continuations, stdout, limits, externals.
    EXPECT_EQ(hex(*encode_vm_snapshot(s)),
              hex(bytes({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0})));
}

}  // namespace
}  // namespace corvane
