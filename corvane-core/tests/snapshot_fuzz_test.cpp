// Damaged snapshots: truncated, bit-flipped, overwritten and spliced variants of real ones
// each end in a decoded, validated and executed machine or in a clean error, never a crash
// (this suite also runs under the sanitizers).
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "compiler/compiler.h"
#include "parser/front_end.h"
#include "parser/lower.h"
#include "snapshot/byte_reader.h"
#include "snapshot/byte_writer.h"
#include "snapshot/codec_messages.h"
#include "snapshot/ir_codec.h"
#include "snapshot/program_codec.h"
#include "snapshot_test_util.h"
#include "vm/builtins/globals.h"

namespace corvane {
namespace {

using test::as_span;

// A machine after running `source` to its end, as snapshot bytes.
std::string finished_run(const std::string& source) {
    // Parses the source and compiles it with "ext" as the only external name. It then runs the
    // machine to completion with generous limits and encodes the machine together with its encoded
    // program. Failures are soft EXPECTs; a parse or encode failure yields an empty string, which
    // the seed check in the test then reports as a non-running seed.
    auto parsed = front_end::parse(source);
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().display());
    if (!parsed) return {};
    auto compiled = compile_with_externals(*parsed, {"ext"});
    EXPECT_TRUE(compiled.has_value());
    Vm vm(std::move(*compiled), Limits{size_t{1} << 32, 10000, 512, 10000000}, {"ext"});
    register_globals(vm.globals);
    vm.start_clock();
    vm.push_top_frame();
    auto r = vm.execute();
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    auto data = encode_machine(vm, *encode_program(vm.program));
    EXPECT_TRUE(data.has_value());
    return data ? *data : std::string();
}

// The same program stopped at each instruction of its top-level code with an empty stack.
std::vector<std::string> stopped_at_every_instruction(const std::string& source) {
    auto parsed = front_end::parse(source);
    auto compiled = compile_with_externals(*parsed, {"ext"});
    // Builds the snapshot by hand instead of running: one frame whose locals match the program's
    // local names. Only the instruction pointer changes between encodings. The step is three and
    // the end is inclusive, so 9 or 10 instructions both give ip 0, 3, 6 and 9; with 9
    // instructions, 9 is one past the code.
    VmSnapshot s;
    s.program = std::move(*compiled);
    s.frames.emplace_back();
    s.frames[0].locals.resize(s.program.local_names.size());
    s.limits = Limits{size_t{1} << 32, 10000, 512, 10000000};
    s.external_functions = {"ext"};
    std::vector<std::string> out;
    for (size_t ip = 0; ip <= s.program.instructions.size(); ip += 3) {
        s.frames[0].ip = ip;
        out.push_back(*encode_vm_snapshot(s));
    }
    return out;
}

std::vector<std::string> seeds() {
    std::vector<std::string> out;
    // The seeds are the sample snapshot, a copy with its less common fields filled in, a finished
    // run of the program below, and that program stopped at many instruction pointers.
    out.push_back(*encode_vm_snapshot(test::sample_snapshot()));
    VmSnapshot ext = test::sample_snapshot();
    ext.spread_marks = {0, 2};
    ext.pending_receivers = {
        PendingReceiver{1, Value::string("r"), ReceiverSource{ReceiverSource::This{1}}}};
    ext.frames[1].home_class = test::obj({{"__class_name__", Value::string("A")}});
    Value a = test::arr({Value::string("leaf")});
    // Eight doublings give an array with 2^8 = 256 paths down to the one leaf array.
    for (int i = 0; i < 8; ++i) a = test::arr({a, a});
    ext.globals.emplace_back("doubling", a);
    out.push_back(*encode_vm_snapshot(ext));
    const char* program =
        "class A { constructor(x = 1) { this.x = x; } get() { return this.x; } }\n"
        "class B extends A { constructor() { super(2); } }\n"
        "function f1(a, {b, c = [1, 2]} = {}, ...rest) { return a + b + rest.length; }\n"
        "function f2() { return f1(1, {b: 2}) }\n"
        "const records = [1, 2, 3, 4].map(i => ({id: i, name: `user-${i}`, tags: ['a', 'b']}));\n"
        "let total = 0; for (const r of records) { try { total += r.id; if (r.id > 3) throw 'x'; }"
        " catch (e) { total -= 1; } }\n"
        "const b = new B(); const m = Math.max; let s = 'text'.toUpperCase();\n"
        "console.log(total, s, b.get(), f2());\n";
    out.push_back(finished_run(program));
    for (std::string& s : stopped_at_every_instruction(program)) out.push_back(std::move(s));
    return out;
}

// Decodes, validates and (when both succeed) runs the machine briefly. Returns how far it got.
enum class Reached { DecodeError, Invalid, Ran };

Reached exercise(std::string_view data) {
    // A decode error must carry text. A validation error must start with the "inconsistent
    // snapshot: " prefix; rfind at position 0 is a prefix test.
    auto decoded = decode_vm_snapshot(as_span(data));
    if (!decoded) {
        EXPECT_FALSE(decoded.error().empty());
        return Reached::DecodeError;
    }
    if (auto ok = validate_vm_snapshot(*decoded); !ok) {
        EXPECT_EQ(ok.error().rfind("inconsistent snapshot: ", 0), 0u);
        return Reached::Invalid;
    }
    VmSnapshot& s = *decoded;
    // Small limits keep every run short whatever the damaged bytes asked for.
    Vm vm(
        std::move(s.program), Limits{size_t{1} << 32, 5, 64, 20000},
        std::unordered_set<std::string>(s.external_functions.begin(), s.external_functions.end()));
    register_globals(vm.globals);
    for (auto& [name, value] : s.globals) vm.set_global(name, std::move(value));
    vm.stack = std::move(s.stack);
    vm.frames = std::move(s.frames);
    vm.try_stack = std::move(s.try_stack);
    vm.continuations = std::move(s.continuations);
    vm.stdout_text = std::move(s.stdout_text);
    vm.spread_marks = std::move(s.spread_marks);
    vm.pending_receivers = std::move(s.pending_receivers);
    // An extra string goes on top of the restored stack before running, whatever state the
    // snapshot left.
    vm.stack.push_back(Value::string("host answer"));
    vm.start_clock();
    auto r = vm.execute();
    // A runtime error still counts as Ran; it only has to carry display text.
    if (!r) {
        EXPECT_FALSE(r.error().display().empty());
    }
    return Reached::Ran;
}

TEST(SnapshotFuzz, DamagedSnapshotsEndCleanly) {
    // Every seed must run unchanged, so any later refusal comes from the damage and not from the
    // seed.
    const std::vector<std::string> all = seeds();
    for (const std::string& s : all)
        ASSERT_EQ(exercise(s), Reached::Ran) << "every seed is a runnable snapshot";
    // A fixed seed makes the 4000 variants the same on every run, so a failing one can be
    // reproduced.
    std::mt19937_64 rng(20240611);
    // pick(n) returns a value in [0, n) and returns 0 for n == 0, which avoids a modulo by zero on
    // empty data.
    auto pick = [&rng](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
    size_t counts[3] = {0, 0, 0};
    const int kVariants = 4000;
    for (int i = 0; i < kVariants; ++i) {
        std::string data = all[pick(all.size())];
        // i % 5 rotates through the five kinds of damage, 800 variants each.
        switch (i % 5) {
            case 0:  // truncated
                data.resize(pick(data.size()));
                break;
            case 1:  // one to three bits flipped
                for (size_t k = 0, n = 1 + pick(3); k < n && !data.empty(); ++k) {
                    data[pick(data.size())] ^= static_cast<char>(1u << pick(8));
                }
                break;
            case 2:  // a byte overwritten with a telling value
                if (!data.empty()) {
                    static const unsigned char kTelling[] = {0x00, 0x01, 0x02, 0x0B, 0x7F,
                                                             0x80, 0xFF, 0x09, 0x0A};
                    data[pick(data.size())] = static_cast<char>(kTelling[pick(sizeof kTelling)]);
                }
                break;
            case 3: {  // spliced: the head of one snapshot, the tail of another
                const std::string& other = all[pick(all.size())];
                // pick(size + 1) lets the head be the whole snapshot and the tail be empty. For
                // example, a head cut at 4 can be joined to another snapshot's bytes from 7 on.
                data = data.substr(0, pick(data.size() + 1)) + other.substr(pick(other.size() + 1));
                break;
            }
            case 4: {  // bytes inserted or removed in the middle
                size_t at = pick(data.size() + 1);
                if (rng() & 1) {
                    // An insert repeats one random byte 1 to 4 times. An erase at the end is
                    // skipped, and std::string::erase clamps a count that runs past the end.
                    data.insert(at, std::string(1 + pick(4), static_cast<char>(rng())));
                } else if (at < data.size()) {
                    data.erase(at, 1 + pick(4));
                }
                break;
            }
        }
        // The enum's order doubles as the index: DecodeError 0, Invalid 1, Ran 2.
        counts[static_cast<int>(exercise(data))]++;
    }
    std::printf("[ snapshot fuzz ] %d variants: %zu decode errors, %zu refused, %zu ran\n",
                kVariants, counts[0], counts[1], counts[2]);
    // The variants reach every stage.
    EXPECT_GT(counts[0], 0u);
    EXPECT_GT(counts[1], 0u);
    EXPECT_GT(counts[2], 0u);
}

// ---- nesting bounds of the IR reader and writer ----

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kStackScale = 8;
#else
// Sanitizer builds use much larger stack frames, so the buffer grows eightfold there. The
// stack-use bound is checked only in plain builds.
constexpr size_t kStackScale = 1;
#endif

// This is the pthread entry point; it calls the std::function passed by address. The caller keeps
// that function alive until pthread_join returns.
void* run_thunk(void* arg) {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
}

// Runs fn on a thread with a 512 KiB stack; returns the bytes of stack the call touched.
size_t run_on_small_stack(std::function<void()> fn) {
    // The buffer is filled with 0xA5 and used as the thread's stack. After the join, the run of
    // untouched 0xA5 bytes from the lowest address measures what the call never reached, which
    // assumes the stack grows down from the buffer's top. For example, 512 KiB is 524288 bytes, so
    // using 300000 bytes leaves 224288 untouched.
    std::vector<unsigned char> stack(512 * 1024 * kStackScale);
    std::memset(stack.data(), 0xA5, stack.size());
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack.data(), stack.size());
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attr, run_thunk, &fn), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    size_t untouched = 0;
    while (untouched < stack.size() && stack[untouched] == 0xA5) ++untouched;
    return stack.size() - untouched;
}

// An expression nested `depth` levels deep, as bytes: each level one alternative whose
// child follows directly (so the bytes are cheap to make at any depth).
std::string nested_expression_bytes(size_t depth, unsigned char level_bytes_kind) {
    // Depth counts nodes: depth − 1 wrapper levels plus one Null (0x03) leaf. Binary and Object
    // put their remaining fields after the child, so those tails are appended at the end in one
    // run. Depth 3 of kind 1 is 0B 00 0B 00 03 03 03, that is Add(Add(Null, Null), Null). Kind 2
    // writes count 1, property kind 0 and a 0x00 byte before its child.
    std::string out;
    for (size_t i = 1; i < depth; ++i) {
        switch (level_bytes_kind) {
            case 0:
                out += '\x0C', out += '\x01';
                break;  // Unary Not
            case 1:
                out += '\x0B', out += '\x00';
                break;  // Binary Add, left child
            default:
                out += '\x09', out += '\x01', out += '\x00', out += '\x00';
                break;  // Object
        }
    }
    out += '\x03';  // Null
    // What follows each child: Binary's right operand, Object's `computed` flag.
    if (level_bytes_kind == 1) out.append(depth - 1, '\x03');
    if (level_bytes_kind == 2) out.append(depth - 1, '\x00');
    return out;
}

TEST(SnapshotNesting, IrReaderStopsAtItsBoundOnASmallStack) {
    size_t used_max = 0;
    for (unsigned char kind : {0, 1, 2}) {
        // kMaxIrDepth nodes must still read. One more node, or 100000, must stop with kTooDeep,
        // and must stop on the small stack without overflowing it.
        for (size_t depth : {codec::kMaxIrDepth, codec::kMaxIrDepth + 1, size_t{100000}}) {
            const std::string data = nested_expression_bytes(depth, kind);
            bool ok = false;
            std::string error;
            // ok and error are captured by reference and read only after the thread has been
            // joined.
            const size_t used = run_on_small_stack([&] {
                codec::ByteReader r(as_span(data));
                ir::Expr e;
                ok = codec::read_expr(r, e);
                error = std::string(r.error());
                if (ok) {
                    // Writing it back and destroying it fit the same stack.
                    codec::ByteWriter w;
                    ok = codec::write_expr(w, e) && w.written() == data;
                }
            });
            used_max = std::max(used_max, used);
            if (kStackScale == 1) {
                EXPECT_LT(used, 400 * 1024u) << int(kind) << " " << depth;
            }
            if (depth <= codec::kMaxIrDepth) {
                EXPECT_TRUE(ok) << int(kind) << " " << depth << ": " << error;
            } else {
                EXPECT_FALSE(ok);
                EXPECT_EQ(error, codec::kTooDeep) << int(kind) << " " << depth;
            }
        }
    }
    std::printf("[ ir nesting ] deepest stack use: %zu bytes\n", used_max);
}

// The deepest default-value expressions the front end accepts fit the bound.
TEST(SnapshotNesting, DeepestFrontEndTreesRoundTrip) {
    std::string chain = "1";
    // The loop runs while i + 8 is below the bound. A bound of 100 therefore gives "1" followed by
    // 92 " + 1" terms.
    for (uint32_t i = 0; i + 8 < front_end::kMaxLoweringDepth; ++i) chain += " + 1";
    std::string nested;
    // This nests 120 object-in-array levels, {a: [{a: [ ... 1 ... ]}]}.
    for (int i = 0; i < 120; ++i) nested += "{a: [";
    nested += "1";
    for (int i = 0; i < 120; ++i) nested += "]}";
    for (const std::string& e : {chain, nested}) {
        auto parsed = front_end::parse("function f(x = " + e + ") { return x } f()");
        ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
        auto compiled = compile_with_externals(*parsed, {});
        ASSERT_TRUE(compiled.has_value());
        auto bytes = encode_program(*compiled);
        ASSERT_TRUE(bytes.has_value()) << bytes.error();
        codec::ByteReader r(as_span(*bytes));
        codec::TextInterner names;
        CompiledProgram back;
        EXPECT_TRUE(codec::read_compiled_program(r, names, back)) << r.error();
        // The decoded default-value trees are compared through the first function's parameter
        // patterns.
        EXPECT_EQ(*back.functions[0].params.patterns(), *compiled->functions[0].params.patterns());
    }
}

TEST(SnapshotNesting, IrWriterRefusesTreesTheReaderWouldRefuse) {
    // nested_expression_bytes(depth) holds depth nodes. This tree has kMaxIrDepth Not levels over
    // a Null, so it is kMaxIrDepth + 1 nodes deep, exactly the depth the reader refuses.
    ir::Expr e = ir::Expr::Null{};
    for (size_t i = 1; i <= codec::kMaxIrDepth; ++i)
        e = ir::Expr::Unary{ir::UnaryOp::Not, std::move(e)};
    codec::ByteWriter w;
    EXPECT_FALSE(codec::write_expr(w, e));
    CompiledProgram p;
    CompiledFunction f;
    ir::Vec<ir::ParamPattern> params;
    params.emplace_back(
        ir::ParamPattern::Default{ir::ParamPattern(ir::ParamPattern::Ident{"x"}), std::move(e)});
    f.params = ParamList::from(params);
    p.functions.push_back(std::move(f));
    // Using the same tree as a parameter default makes encoding a whole program fail, with
    // kWriteTooDeep as its message.
    auto r = encode_program(p);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), codec::kWriteTooDeep);
}

}  // namespace
}  // namespace corvane
