// Consistency checks of decoded snapshots, the reuse of encoded programs, and encoding a
// machine directly.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "compiler/compiler.h"
#include "parser/front_end.h"
#include "snapshot_test_util.h"
#include "vm/builtins/globals.h"

namespace corvane {
namespace {

using test::as_span;

// One deliberately broken rule: a label for failure output, a change applied to a fresh sample
// snapshot, and text that the validation error must contain.
struct Corruption {
    const char* what;
    std::function<void(VmSnapshot&)> apply;
    const char* message;  // a part of the expected message
};

// Each entry changes one part of the sample, and its message names the consistency check expected
// to refuse the result.
const Corruption kCorruptions[] = {
    // The program's own code.
    {"jump past the code",
     [](VmSnapshot& s) { s.program.functions[1].instructions[2] = ins::JumpIfFalse{5}; },
     "a jump leads past the end of its code in function 1"},
    {"handler past the code",
     [](VmSnapshot& s) {
         // Handler 11 lies past the ten top-level instructions, which have indices 0 to 9.
         s.program.instructions[2] = ins::TryStart{11, std::nullopt};
     },
     "a handler starts past the end of its code in the top-level code"},
    {"finally past the code",
     [](VmSnapshot& s) {
         // The first operand stays at 9, but 99 lies past the code, and the error must still
         // contain the handler message.
         s.program.instructions[2] = ins::TryStart{9, 99};
     },
     "a handler starts past the end of its code"},
    {"closure of a missing function",
     [](VmSnapshot& s) { s.program.instructions[0] = ins::MakeClosure{2}; },
     "a closure names a missing function in the top-level code"},
    {"slot beyond the locals",
     [](VmSnapshot& s) { s.program.instructions[1] = ins::StoreLocal{SIZE_MAX}; },
     "a local slot is out of range"},
    {"load beyond the locals",
     [](VmSnapshot& s) { s.program.functions[0].instructions[0] = ins::LoadLocal{2}; },
     "a local slot is out of range in function 0"},
    {"huge object count",
     [](VmSnapshot& s) { s.program.instructions[9] = ins::MakeObject{SIZE_MAX / 2}; },
     "an operand count exceeds its code"},
    {"huge destructuring count",
     [](VmSnapshot& s) { s.program.instructions[9] = ins::DestructureArray{1000}; },
     "an operand count exceeds its code"},
    {"huge argument count", [](VmSnapshot& s) { s.program.instructions[7] = ins::Call{11}; },
     "an argument count exceeds its code"},
    {"huge class",
     [](VmSnapshot& s) {
         // A class claiming fifty members is placed at index 9, the last instruction, with nothing
         // after it.
         s.program.instructions[9] = ins::MakeClass{Str("A"), 0, 50, false};
     },
     "a class member count exceeds its code"},
    {"local count unlike the names",
     [](VmSnapshot& s) { s.program.functions[0].local_count = 1u << 30; },
     "function 0 has a wrong local count"},
    // Frames.
    {"no frame",
     [](VmSnapshot& s) { s.frames.clear(), s.continuations.clear(), s.try_stack.clear(); },
     "no frame to continue"},
    {"bottom frame in a function", [](VmSnapshot& s) { s.frames[0].func_id = 0; },
     "the bottom frame is not the top-level code"},
    {"frame without function", [](VmSnapshot& s) { s.frames[1].func_id.reset(); },
     "frame 1 names a missing function"},
    {"frame of a missing function", [](VmSnapshot& s) { s.frames[1].func_id = 7; },
     "frame 1 names a missing function"},
    {"ip past the code", [](VmSnapshot& s) { s.frames[0].ip = 11; },
     "frame 0 resumes past the end of its code"},
    {"stack base above the stack", [](VmSnapshot& s) { s.frames[2].stack_base = 4; },
     "frame 2 has a stack base out of order"},
    {"stack bases out of order",
     [](VmSnapshot& s) { s.frames[1].stack_base = 0, s.frames[0].stack_base = 1; },
     "frame 1 has a stack base out of order"},
    {"receiver in the frame itself",
     [](VmSnapshot& s) {
         // A receiver must come from a frame below its own, so frame 1 naming frame 1 is refused.
         s.frames[1].receiver_source = ReceiverSource{ReceiverSource::Local{1, 0}};
     },
     "a receiver names a missing frame"},
    {"receiver slot far away",
     [](VmSnapshot& s) {
         // Slot 2^40 is far beyond frame 0's two locals; the check must refuse the index rather
         // than use it.
         s.frames[1].receiver_source = ReceiverSource{ReceiverSource::Local{0, size_t{1} << 40}};
     },
     "a receiver names a missing local slot"},
    {"this of a frame without this",
     [](VmSnapshot& s) { s.frames[2].receiver_source = ReceiverSource{ReceiverSource::This{0}}; },
     "a receiver names a frame without this"},
    // Try blocks.
    {"try block of no frame", [](VmSnapshot& s) { s.try_stack[0].frame_depth = 0; },
     "a try block names a missing frame"},
    {"try block above the frames", [](VmSnapshot& s) { s.try_stack[0].frame_depth = 4; },
     "a try block names a missing frame"},
    {"try blocks out of order",
     [](VmSnapshot& s) {
         // Frame depths may not fall from one try block to the next, and here 2 is followed by 1.
         s.try_stack = {TryInfo{0, 2, 1}, TryInfo{0, 1, 1}};
     },
     "a try block names a missing frame"},
    {"handler past its frame's code",
     [](VmSnapshot& s) {
         // Depth 2 is within range, but handler 5 lies past the four instructions found in either
         // function.
         s.try_stack = {TryInfo{0, 1, 1}, TryInfo{5, 2, 2}};
     },
     "a try handler starts past the end of its code"},
    {"try block above the stack", [](VmSnapshot& s) { s.try_stack[0].stack_depth = 4; },
     "a try block is above the stack"},
    // Continuations.
    {"callback not a function",
     [](VmSnapshot& s) {
         // An integer takes the place of the callback closure.
         std::get<Continuation::Map>(s.continuations[0].node).callback = Value::integer(1);
     },
     "a pending callback is not a function"},
    {"callback of a missing function",
     [](VmSnapshot& s) {
         // Function 9 does not exist among the two functions, and this gives the same message as a
         // non-function.
         std::get<Continuation::Map>(s.continuations[0].node).callback = test::closure(9, {});
     },
     "a pending callback is not a function"},
    {"callback frame missing",
     [](VmSnapshot& s) {
         auto& m = std::get<Continuation::Map>(s.continuations[0].node);
         // There is no frame 3 among the three frames, even though callback_frame and frame_depth
         // agree.
         m.callback_frame = m.frame_depth = 3;
     },
     "a pending callback names a missing frame"},
    {"callback frame unlike the depth",
     [](VmSnapshot& s) { std::get<Continuation::Map>(s.continuations[0].node).frame_depth = 1; },
     "a pending callback names a missing frame"},
    {"callback frame runs another function",
     [](VmSnapshot& s) {
         auto& m = std::get<Continuation::Map>(s.continuations[0].node);
         // Frame 1 exists but runs function 1, not function 0, which the callback closure names.
         m.callback_frame = m.frame_depth = 1;
     },
     "a pending callback names a missing frame"},
    {"two continuations on one frame",
     [](VmSnapshot& s) { s.continuations.push_back(s.continuations[0]); },
     "a pending callback names a missing frame"},
    {"index past the items",
     [](VmSnapshot& s) { std::get<Continuation::Map>(s.continuations[0].node).index = 3; },
     "a pending callback is past its items"},
    {"results unlike the index",
     [](VmSnapshot& s) { std::get<Continuation::Map>(s.continuations[0].node).results.clear(); },
     "a pending map has the wrong number of results"},
    // Operand-stack positions.
    {"spread mark above the stack", [](VmSnapshot& s) { s.spread_marks = {3}; },
     "a spread mark is out of order"},
    {"spread marks out of order",
     [](VmSnapshot& s) {
         // Spread marks must strictly rise, so a repeated 1 is refused. The single mark 3 above
         // also fails, because the stack holds three values.
         s.spread_marks = {1, 1};
     },
     "a spread mark is out of order"},
    {"receiver above the stack",
     [](VmSnapshot& s) {
         // Position 3 equals the stack's size of three, so it is refused.
         s.pending_receivers = {PendingReceiver{3, Value(), std::nullopt}};
     },
     "a pending receiver is out of order"},
    {"receivers out of order",
     [](VmSnapshot& s) {
         // Positions must rise, so 2 followed by 1 is refused.
         s.pending_receivers = {PendingReceiver{2, Value(), std::nullopt},
                                PendingReceiver{1, Value(), std::nullopt}};
     },
     "a pending receiver is out of order"},
    {"pending receiver of a missing frame",
     [](VmSnapshot& s) {
         // The receiver source names frame 3, but there are only three frames.
         s.pending_receivers = {
             PendingReceiver{2, Value(), ReceiverSource{ReceiverSource::Local{3, 0}}}};
     },
     "a receiver names a missing frame"},
    // Closures anywhere in the values.
    {"closure in a global",
     [](VmSnapshot& s) {
         // The bad closure sits two levels deep, inside an object inside an array, so validation
         // has to walk into global values.
         s.globals.emplace_back("h", test::arr({test::obj({{"f", test::closure(2, {})}})}));
     },
     "a closure names a missing function"},
    {"closure inside a capture",
     [](VmSnapshot& s) {
         // Function 5 is named only by a capture of an otherwise valid closure of function 0.
         s.frames[0].locals[1] = test::closure(0, {{"inner", test::closure(5, {})}});
     },
     "a closure names a missing function"},
    {"closure as a frame's class",
     [](VmSnapshot& s) { s.frames[1].home_class = test::closure(2, {}); },
     "a closure names a missing function"},
    {"closure in a pending receiver",
     [](VmSnapshot& s) {
         // Here the receiver's value holds the bad closure, not its source.
         s.pending_receivers = {PendingReceiver{0, test::closure(2, {}), std::nullopt}};
     },
     "a closure names a missing function"},
};

// Encoding and decoding must both succeed for every corrupted snapshot. Only the validation that
// follows may refuse it, with an error that begins with "inconsistent snapshot: " and contains the
// expected text.
TEST(SnapshotValidate, EachInconsistencyIsRefusedAfterARoundTrip) {
    // The unchanged sample passes, so any refusal below comes from the corruption itself.
    ASSERT_TRUE(validate_vm_snapshot(test::sample_snapshot()).has_value());
    for (const Corruption& c : kCorruptions) {
        VmSnapshot s = test::sample_snapshot();
        c.apply(s);
        // The codec itself carries any indices; the check after decoding refuses them.
        auto encoded = encode_vm_snapshot(s);
        ASSERT_TRUE(encoded.has_value()) << c.what;
        auto decoded = decode_vm_snapshot(as_span(*encoded));
        ASSERT_TRUE(decoded.has_value()) << c.what << ": " << decoded.error();
        auto r = validate_vm_snapshot(*decoded);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_NE(r.error().find(c.message), std::string::npos) << c.what << ": " << r.error();
        // rfind starting at 0 can match only at position 0, so this checks that the error begins
        // with the prefix.
        EXPECT_EQ(r.error().rfind("inconsistent snapshot: ", 0), 0u) << r.error();
    }
}

TEST(SnapshotValidate, SharedCellsAreCheckedOnce) {
    VmSnapshot s = test::sample_snapshot();
    Value a = test::arr({test::closure(1, {})});
    // Sixty rounds of doubling build an array tree with 2^60 paths to the innermost closure.
    // Validation finishes only if each shared cell is checked once, not once per path.
    for (int i = 0; i < 60; ++i) a = test::arr({a, a});
    s.globals.emplace_back("doubling", a);
    // The closure names function 1, which exists, so the state is consistent.
    EXPECT_TRUE(validate_vm_snapshot(s).has_value());
}

// ---- encoding the program once ----

TEST(SnapshotProgramReuse, PreEncodedProgramGivesTheSameBytes) {
    const VmSnapshot s = test::sample_snapshot();
    // The program alone encodes to bytes that can later be supplied in place of a snapshot's
    // program.
    auto program = encode_program(s.program);
    ASSERT_TRUE(program.has_value());
    VmSnapshot without_program = s;
    without_program.program = CompiledProgram{};
    // When pre-encoded program bytes are given, the snapshot's own (here empty) program is
    // ignored, and the output matches a full encoding byte for byte.
    EXPECT_EQ(*encode_vm_snapshot(without_program, *program), *encode_vm_snapshot(s));
}

TEST(SnapshotProgramReuse, KnownProgramBytesAreSkippedOnDecode) {
    const VmSnapshot s = test::sample_snapshot();
    const std::string program = *encode_program(s.program);
    const std::string data = *encode_vm_snapshot(s);

    bool reused = false;
    // When the program bytes in the data match the known ones, decoding skips them, sets reused
    // and leaves the program empty.
    auto same = decode_vm_snapshot(as_span(data), program, reused);
    ASSERT_TRUE(same.has_value()) << same.error();
    EXPECT_TRUE(reused);
    EXPECT_TRUE(same->program.functions.empty());
    EXPECT_TRUE(same->program.instructions.empty());
    // validate_vm_state checks the decoded state against the program supplied separately.
    EXPECT_TRUE(validate_vm_state(*same, s.program).has_value());
    // With the program restored, the decoded snapshot matches the original in every part.
    same->program = s.program;
    EXPECT_TRUE(test::same_snapshot(s, *same));

    // Another program, or none, is decoded as usual.
    VmSnapshot other = s;
    other.program.instructions.push_back(ins::Pop{});
    const std::string other_data = *encode_vm_snapshot(other);
    // One extra Pop changes the program bytes, so they are decoded in full and reused goes back to
    // false.
    auto decoded = decode_vm_snapshot(as_span(other_data), program, reused);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_FALSE(reused);
    EXPECT_TRUE(test::same_snapshot(other, *decoded));
    // An empty known program never matches.
    auto plain = decode_vm_snapshot(as_span(data), {}, reused);
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(reused);
    // Data shorter than the known program is not mistaken for it.
    auto cut = decode_vm_snapshot(as_span(std::string_view(data).substr(0, program.size() - 1)),
                                  program, reused);
    // Data cut to one byte short of the program's length must fail to decode and must leave reused
    // false.
    EXPECT_FALSE(cut.has_value());
    EXPECT_FALSE(reused);
}

// ---- encoding a machine directly ----

std::unique_ptr<Vm> run_program(const std::string& source) {
    // Parses the source, compiles it with ext as the only external, and builds a machine with a
    // 10000 ms time limit. It then registers the built-in globals and an input global and runs the
    // top-level code to its end.
    auto parsed = front_end::parse(source);
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().display());
    auto compiled = compile_with_externals(*parsed, {"ext"});
    EXPECT_TRUE(compiled.has_value());
    auto vm = std::make_unique<Vm>(std::move(*compiled), Limits{size_t{1} << 32, 10000, 512, 10000000},
                                   std::unordered_set<std::string>{"ext"});
    // Globals are registered and input is set before the clock starts and the top frame is pushed,
    // so execution sees both.
    register_globals(vm->globals);
    vm->set_global("input", Value::string("given"));
    vm->start_clock();
    vm->push_top_frame();
    auto r = vm->execute();
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    // The machine is returned even when a step has failed, because EXPECT records the failure
    // without stopping the test.
    return vm;
}

TEST(SnapshotMachine, EncodesTheMachineWithoutItsNamespaces) {
    // The program defines functions, maps over an array with an arrow callback, prints done and
    // ends with a call, leaving output and globals to encode.
    auto vm = run_program(
        "let Math = 5; function f() { return 1 } function g() { return f() } "
        "const records = [1, 2, 3].map(i => ({id: i, name: 'n' + i})); console.log('done'); g()");
    const std::string program = *encode_program(vm->program);
    // encode_machine reads the machine directly and reuses the program bytes that were encoded
    // beforehand.
    auto data = encode_machine(*vm, program);
    ASSERT_TRUE(data.has_value()) << data.error();
    auto s = decode_vm_snapshot(as_span(*data));
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_TRUE(validate_vm_snapshot(*s).has_value());
    EXPECT_EQ(s->stdout_text, "done\n");
    EXPECT_EQ(s->external_functions, std::vector<std::string>{"ext"});
    EXPECT_EQ(s->limits.time_limit_ms, 10000u);
    std::set<std::string> names;
    for (const auto& g : s->globals) names.insert(g.first);
    // No name from kNamespaceNames may appear among the encoded globals, while the input global
    // set before running must appear.
    for (std::string_view ns : kNamespaceNames) EXPECT_FALSE(names.contains(std::string(ns))) << ns;
    EXPECT_TRUE(names.contains("input"));
    // The machine's state and a snapshot copied from it encode alike.
    VmSnapshot copy;
    copy.program = vm->program;
    copy.stack = vm->stack;
    copy.frames = vm->frames;
    // The loop follows the machine's own globals order, which the encoding must share for the
    // bytes to match.
    for (const auto& [name, value] : vm->globals) {
        if (!names.contains(name.str())) continue;
        copy.globals.emplace_back(name.str(), value);
    }
    copy.stdout_text = vm->stdout_text;
    copy.limits = vm->limits;
    copy.external_functions.assign(vm->external_functions.begin(), vm->external_functions.end());
    EXPECT_EQ(*encode_vm_snapshot(copy), *data);
}

}  // namespace
}  // namespace corvane
