// Suspension at host calls and resumption from snapshots, in memory and through bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane_run.h"
#include "snapshot/vm_snapshot.h"
#include "value_convert.h"
#include "vm_state.h"

namespace corvane {
namespace {

// Views the string's bytes in place, so the span is only good while `s` lives; in `drive` it is
// used while `bytes` is still in scope.
std::span<const uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The default externals make every `fetch` call in these programs stop the run with a Suspended
// state instead of running to the end.
CorvaneRun make_run(std::string code, std::vector<std::string> externals = {"fetch"}) {
    CorvaneRun run;
    run.code = std::move(code);
    run.external_functions = std::move(externals);
    return run;
}

// Text of an outcome: the result, "suspended: name(args)" or "error: display".
std::string describe(const VmState& state) {
    // Any state that is not Complete is taken to be Suspended, and std::get throws if it is
    // neither. Arguments are joined with commas and no spaces, and strings go in without quotes:
    // fetch("a", 2) becomes "suspended: fetch(a,2)".
    if (const auto* done = std::get_if<Complete>(&state)) return to_js_string(done->value);
    const auto& s = std::get<Suspended>(state);
    std::string text = "suspended: ";
    text += s.function_name;
    text += "(";
    for (size_t i = 0; i < s.args.size(); ++i) {
        if (i > 0) text += ",";
        text += to_js_string(s.args[i]);
    }
    text += ")";
    return text;
}

// Runs `code`, answering every call with `answer`; optionally through dump and load each
// time. Returns the final text and the concatenated console output.
struct Drive {
    std::string result;
    std::string stdout_text;
    // How many times the loop in `drive` resumed; the case table test requires at least one.
    size_t suspensions = 0;
};
// Each suspension is answered with the same `answer` until the state is no longer Suspended.
// Console output is gathered stretch by stretch.
Drive drive(const std::string& code, const Value& answer, bool through_bytes,
            size_t max_stack_depth = 512) {
    CorvaneRun run = make_run(code);
    run.max_stack_depth = max_stack_depth;
    auto first = run.run({});
    // A failed first run gives only the error text, with no output and a suspension count of zero.
    if (!first) return {"error: " + first.error().display(), "", 0};
    Drive d{"", first->stdout_text, 0};
    VmState state = std::move(first->state);
    while (auto* s = std::get_if<Suspended>(&state)) {
        ++d.suspensions;
        // The snapshot is moved out before `state` is replaced at the end of the loop, because `s`
        // points into `state`.
        CorvaneSnapshot snapshot = std::move(s->snapshot);
        // A dump followed by a load checks that the bytes alone carry everything the rest of the
        // run needs.
        if (through_bytes) {
            auto bytes = snapshot.dump();
            EXPECT_TRUE(bytes.has_value());
            auto loaded = CorvaneSnapshot::load(as_bytes(*bytes));
            EXPECT_TRUE(loaded.has_value());
            snapshot = std::move(*loaded);
        }
        // A failed resume ends the drive with its error text and keeps the output gathered up to
        // that point.
        auto resumed = snapshot.resume(answer);
        if (!resumed) {
            d.result = "error: " + resumed.error().display();
            return d;
        }
        // Each resume reports only its own stretch of output, so joining the stretches rebuilds
        // the whole console text.
        d.stdout_text += resumed->stdout_text;
        state = std::move(resumed->state);
    }
    d.result = describe(state);
    return d;
}

// The run stops at fetch("a", 2). The third child of the trace root records the called name and
// the argument count. Resuming with 40 makes r = 40, so the result is 41.
TEST(SnapshotResume, SuspendsAtTheCallAndContinuesWithTheAnswer) {
    auto r = make_run("const r = fetch(\"a\", 2); r + 1").run({});
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(describe(r->state), "suspended: fetch(a,2)");
    const auto& execute = r->trace.root.children.at(2);
    ASSERT_EQ(execute.attributes.size(), 2u);
    EXPECT_EQ(execute.attributes[0],
              (std::pair<std::string, std::string>{"corvane.suspended_on", "fetch"}));
    EXPECT_EQ(execute.attributes[1],
              (std::pair<std::string, std::string>{"corvane.args_count", "2"}));
    const CorvaneSnapshot& snapshot = std::get<Suspended>(r->state).snapshot;
    auto resumed = snapshot.resume(Value::integer(40));
    ASSERT_TRUE(resumed.has_value()) << resumed.error().display();
    EXPECT_EQ(describe(resumed->state), "41");
}

// Expected final text and console output for one program, when every host call is answered 7.
struct Case {
    const char* code;
    const char* result;
    const char* stdout_text;
};

// Programs whose host call sits where the machine keeps state beyond frames and stack:
// method values, receivers waiting for write-back, spread lists, running constructors.
const Case kCases[] = {
    {"console.log(fetch(\"Paris\")); 1", "1", "7\n"},
    {"let all = []; for (let i = 0; i < 3; i++) { all = all.concat(fetch(i)); } all", "7,7,7", ""},
    {"Math.max(fetch(1), fetch(2) + 1)", "8", ""},
    {"const max = Math.max; fetch(); max(1, 2)", "2", ""},
    {"const acc = { n: 1, add(x) { this.n = this.n + x; } }; acc.add(fetch()); acc.add(fetch()); "
     "acc.n",
     "15", ""},
    {"class S { constructor() { this.xs = []; } push(v) { this.xs = [...this.xs, v]; }"
     " fill(n) { for (let i = 0; i < n; i++) this.push(fetch(i) + i); } } const s = new S(); "
     "s.fill(3); s.xs",
     "7,8,9", ""},
    {"const xs = [1, 2]; [...xs, fetch(), ...xs]", "1,2,7,1,2", ""},
    {"function f(...a) { return a.length } const xs = [1]; f(...xs, fetch(), ...xs, ...xs)", "4",
     ""},
    {"const o = { a: 1 }; const r = { ...o, b: fetch(), ...{ c: 3 } }; [r.a, r.b, r.c]", "1,7,3",
     ""},
    {"class P { constructor(v) { this.v = v; } } class C extends P { constructor() { const x = "
     "fetch();"
     " super(x); this.w = fetch() + 1; } } class D extends P { constructor() { super(0) } }"
     " const c = new C(); [c.v, c.w, c.__class__]",
     "7,8,C", ""},
    {"let r = 0; try { r = fetch(); throw \"x\" } catch (e) { r = e + r } r", "runtime error: x7",
     ""},
    {"console.log(\"a\"); fetch(); console.log(\"b\"); fetch(); console.log(\"c\"); 0", "0",
     "a\nb\nc\n"},
};

// Each case runs twice, once resumed in memory and once through bytes. For example, the
// accumulator starts at n = 1 and adds 7 twice, giving 15. In the try case r = 7, the thrown "x"
// reaches the catch as "runtime error: x", and adding r gives "runtime error: x7".
TEST(SnapshotResume, ContinuesAsIfTheCallHadReturned) {
    for (bool through_bytes : {false, true}) {
        for (const Case& c : kCases) {
            Drive d = drive(c.code, Value::integer(7), through_bytes);
            EXPECT_EQ(d.result, c.result) << c.code << (through_bytes ? " (bytes)" : " (memory)");
            EXPECT_EQ(d.stdout_text, c.stdout_text) << c.code;
            EXPECT_GT(d.suspensions, 0u) << c.code;
        }
    }
}

// Both answers start from the same t = 10, giving 11 and then 12. The snapshot's data is compared
// before and after to show that resuming leaves it unchanged.
TEST(SnapshotResume, ResumingNeverChangesTheSnapshot) {
    auto r = make_run("let t = 10; t += fetch(); t").run({});
    ASSERT_TRUE(r.has_value());
    const CorvaneSnapshot snapshot = std::get<Suspended>(r->state).snapshot;
    const std::string before(*snapshot.data());
    EXPECT_EQ(describe(snapshot.resume(Value::integer(1))->state), "11");
    EXPECT_EQ(describe(snapshot.resume(Value::integer(2))->state), "12");
    EXPECT_EQ(*snapshot.data(), before);
}

// The first stretch printed "a\n". Each resume from the same snapshot prints only "b\n", never the
// "a\n" again, and repeating the resume gives the same text.
TEST(SnapshotResume, OutputOfEachStretchIsItsOwn) {
    auto r = make_run("console.log(\"a\"); fetch(); console.log(\"b\"); 1").run({});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->stdout_text, "a\n");
    const auto& snapshot = std::get<Suspended>(r->state).snapshot;
    for (int i = 0; i < 2; ++i) {
        auto resumed = snapshot.resume(Value());
        ASSERT_TRUE(resumed.has_value());
        EXPECT_EQ(resumed->stdout_text, "b\n");
    }
}

// Frames rebuilt from bytes count against max_stack_depth. A limit of 3 stops the recursion with
// "depth 4", while a limit of 10 in memory lets `down` reach n = 10.
TEST(SnapshotResume, DepthLimitCountsRestoredFrames) {
    const char* code = "function down(n) { fetch(); return n >= 10 ? n : down(n + 1) } down(1)";
    EXPECT_EQ(drive(code, Value(), true, 3).result, "error: stack overflow (depth 4)");
    EXPECT_EQ(drive(code, Value(), false, 10).result, "10");
}

// An empty buffer fails at load time. A single zero byte loads into a snapshot whose data is
// empty, so that failure only shows up when resume decodes the data.
TEST(SnapshotResume, LoadAndResumeFailures) {
    EXPECT_EQ(CorvaneSnapshot::load({}).error().display(),
              "snapshot error: load failed: Hit the end of buffer, expected more data");
    const uint8_t zero[] = {0};
    auto empty = CorvaneSnapshot::load(zero);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->data()->empty());
    EXPECT_EQ(empty->resume(Value()).error().display(),
              "snapshot error: resume decode failed: Hit the end of buffer, expected more data");
}

// A live generator object in the machine's state makes the capture at the host call fail, so the
// run returns an error instead of a Suspended state.
TEST(SnapshotResume, CaptureRefusesLiveGenerators) {
    auto r = make_run("function* g() { yield 1 } const it = g(); fetch(1)").run({});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display().rfind("snapshot error: capture failed: ", 0), 0u)
        << r.error().display();
}

}  // namespace
}  // namespace corvane
