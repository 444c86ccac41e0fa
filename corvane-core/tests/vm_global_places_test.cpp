// The execution form's global entries keep the place of each global they found in the
// machine's global map. Every program here must behave exactly as when the machine runs
// the declared instructions alone: the same result, error and allocation count, also with
// globals added, removed (finished generators) and shadowed between two accesses, at every
// allocation maximum near the count a run needs, and across a suspension.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <string>
#include <vector>

#include "corvane_run.h"
#include "source_run.h"
#include "vm/dense_code.h"
#include "vm_test_util.h"

namespace corvane::test {
namespace {

CompiledProgram compile_program(const std::string& source) {
    auto parsed = front_end::parse(source);
    EXPECT_TRUE(parsed.has_value()) << source;
    auto compiled = compile_with_externals(*parsed, {});
    EXPECT_TRUE(compiled.has_value()) << source;
    return std::move(*compiled);
}

struct Outcome {
    std::string text;
    size_t allocations = 0;
    size_t globals = 0;
    bool operator==(const Outcome&) const = default;
};

Outcome run_program(const CompiledProgram& program, size_t max_allocations, bool declared_only) {
    Vm vm(program, Limits{size_t{1} << 32, 10000, 512, max_allocations}, {});
    if (declared_only) vm.run_declared_instructions_only();
    register_globals(vm.globals);
    vm.start_clock();
    vm.push_top_frame();
    auto r = vm.execute();
    Outcome out;
    out.allocations = vm.allocation_count;
    out.globals = vm.globals.size();
    if (!r) {
        out.text = "error: " + r.error().display();
    } else if (auto* done = std::get_if<VmComplete>(&*r)) {
        out.text = to_js_string(done->value);
    } else {
        out.text = "suspended";
    }
    return out;
}

void expect_same_as_declared(const std::string& source, const char* expected) {
    const CompiledProgram program = compile_program(source);
    const Outcome fast = run_program(program, 100000000, false);
    EXPECT_EQ(fast.text, expected) << source;
    EXPECT_EQ(fast, run_program(program, 100000000, true)) << source;
    const size_t needed = fast.allocations;
    for (size_t limit = needed > 10 ? needed - 10 : 0; limit <= needed; ++limit) {
        EXPECT_EQ(run_program(program, limit, false), run_program(program, limit, true))
            << source << " at maximum " << limit;
    }
}

TEST(GlobalPlaces, GlobalEntriesBehaveAsTheDeclaredInstructions) {
    const SourceCase cases[] = {
        // Reads and writes of a global in a function called in a loop.
        {"let total = 0; function add(k) { total = total + k; return total }\n"
         "let last = 0; for (let i = 0; i < 50; i++) { last = add(i) } last",
         "1225"},
        // A recursive function finds itself through the globals.
        {"function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) } fib(15)", "610"},
        // A global read before it exists, then made by a write.
        {"function read() { return typeof later } function make() { later = 5 }\n"
         "let seen = []; for (let i = 0; i < 3; i++) { seen[i] = read(); if (i == 1) make() }\n"
         "seen.join(',')",
         "undefined,undefined,number"},
        // Generators are globals while they run, removed when they finish: the global map
        // loses entries between two reads of the same entries.
        {"function* count(n) { for (let i = 0; i < n; i++) yield i }\n"
         "let base = 100; function plus(x) { return base + x }\n"
         "let sum = 0;\n"
         "for (let k = 0; k < 6; k++) {\n"
         "  const g = count(k);\n"
         "  let r = g.next();\n"
         "  while (!r.done) { sum = sum + plus(r.value); r = g.next() }\n"
         "}\n"
         "sum",
         "1520"},
        // A parameter and a local shadow the global of the same name.
        {"let x = 7; function f(x) { return x * 2 } function g() { let x = 3; return x } "
         "function h() { return x }\n"
         "let out = 0; for (let i = 0; i < 4; i++) { out = out + f(i) + g() + h() } out",
         "52"},
        // Namespaces loaded through global entries make method values.
        {"function floorOf(v) { return Math.floor(v) + Math.max(1, 2) }\n"
         "let t = 0; for (let i = 0; i < 5; i++) { t = t + floorOf(i + 0.5) } t",
         "20"},
        // Method calls on a global receiver write `this` back to the global.
        {"class C { constructor() { this.n = 0 } inc() { this.n = this.n + 1 } }\n"
         "let c = new C(); function bump() { c.inc(); return c.n }\n"
         "let r = 0; for (let i = 0; i < 4; i++) { r = bump() } r",
         "4"},
        // Writes into a global's array in place.
        {"let xs = []; function put(i) { xs[i] = i * i; return xs.length }\n"
         "function get(i) { return xs[i] }\n"
         "let n = 0; for (let i = 0; i < 30; i++) { n = put(i) } n + ':' + get(29)",
         "30:841"},
        // An error thrown while a global is read, caught, and the loop goes on.
        {"let o = undefined; function get() { return o.x }\n"
         "let caught = 0; for (let i = 0; i < 3; i++) { try { get() } catch (e) { caught++ } "
         "} caught",
         "3"},
    };
    for (const SourceCase& c : cases) expect_same_as_declared(c.source, c.expected);
}

TEST(GlobalPlaces, GlobalInstructionsHaveEntriesWithAPlaceEach) {
    const Code code = {ins::LoadGlobal{Str("a")}, ins::StoreGlobal{Str("a")},
                       ins::LoadGlobal{Str("b")}};
    const std::vector<DenseOp> form = build_dense_code(code);
    ASSERT_EQ(form.size(), 4u);
    EXPECT_EQ(form[0].kind, DenseKind::LoadGlobal);
    EXPECT_EQ(form[0].events, 1);
    EXPECT_EQ(form[1].kind, DenseKind::StoreGlobal);
    EXPECT_EQ(form[1].events, 0);
    EXPECT_EQ(form[2].kind, DenseKind::LoadGlobal);
    EXPECT_EQ(form[0].b.text->view(), "a");
    EXPECT_EQ(form[2].b.text->view(), "b");
}

TEST(GlobalPlaces, AGlobalRemovedAndMadeAgainIsFoundAgain) {
    // The machine runs a function that reads `g`; between two runs of that function the
    // global is removed (as a finished generator's is) and made again in a new place.
    const CompiledProgram program = compile_program("function read() { return g } read()");
    Vm vm(program, Limits{size_t{1} << 32, 10000, 512, 100000}, {});
    register_globals(vm.globals);
    vm.set_global("g", Value::integer(1));
    vm.start_clock();
    const Value read = [&] {
        vm.push_top_frame();
        auto r = vm.execute();
        EXPECT_TRUE(r.has_value());
        EXPECT_EQ(to_js_string(std::get<VmComplete>(*r).value), "1");
        return vm.globals.at(Str("read"));
    }();
    for (int round = 2; round < 6; ++round) {
        vm.globals.erase(Str("g"));
        vm.note_global_erased();
        // Other globals made in between move the map's buckets around.
        for (int k = 0; k < 50; ++k) {
            vm.set_global("filler" + std::to_string(round) + "_" + std::to_string(k),
                          Value::integer(k));
        }
        vm.set_global("g", Value::integer(round));
        auto r = vm.call_function_internal(read, std::vector<Value>{});
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_EQ(to_js_string(*r), std::to_string(round));
    }
}

TEST(GlobalPlaces, RunsResumedFromSnapshotsReadAndWriteTheirOwnGlobals) {
    CorvaneRun run;
    run.code =
        "let s = 0; function step(i) { s = s * 2 + i; if (i % 3 == 2) s = s + fetch(i); return s "
        "}\n"
        "let last = 0; for (let i = 0; i < 6; i++) { last = step(i) } last";
    run.external_functions = {"fetch"};
    // The same snapshot resumed twice: each machine keeps its own places.
    const ResumedRun r = run_resumed_through_bytes(run, Value::integer(100), 2);
    EXPECT_EQ(r.suspensions, 2);
    // i=0: 0, i=1: 1, i=2: 4 + 100, i=3: 211, i=4: 426, i=5: 857 + 100.
    EXPECT_EQ(r.text, "957");
}

}  // namespace
}  // namespace corvane::test
