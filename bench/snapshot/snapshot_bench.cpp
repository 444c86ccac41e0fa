// Times the snapshot codec on realistic machine states and prints the median of several
// runs: encoding and decoding a snapshot that holds about 2 MB of records with strings,
// validating it, decoding with and without a known program, and the sizes of snapshots of
// programs whose closures and arrays share cells. Times are processor time of the
// benchmark thread.
//
//   corvane_snapshot_bench [runs]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "parser/front_end.h"
#include "snapshot/vm_snapshot.h"
#include "trace.h"
#include "vm/builtins/globals.h"

namespace {

using namespace corvane;

// Only figures whose name contains this text are measured (all when empty).
std::string g_filter;

// Processor time of this thread: on a machine shared with other work, wall-clock figures
// mostly measure the other work.
int64_t thread_cpu_ns() {
    // Seconds are scaled to nanoseconds before the nanosecond part is added, so subtracting two
    // readings gives the processor time spent by this thread between them.
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Each run is timed on its own in milliseconds. After sorting, index size/2 is the middle value
// for an odd count and the upper of the two middle values for an even count; the default of 9 runs
// reads index 4. runs must be at least 1 for that index to exist.
double median_ms(int runs, const std::function<void()>& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const int64_t start = thread_cpu_ns();
        body();
        times.push_back(static_cast<double>(thread_cpu_ns() - start) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// An empty g_filter is found at position 0 of every name, so with no filter every figure is
// measured.
bool wanted(const char* name) {
    return std::string(name).find(g_filter) != std::string::npos;
}

void report(const char* name, double ms, size_t bytes) {
    std::printf("%-52s %9.3f ms", name, ms);
    // The rate is megabytes divided by seconds: 2,000,000 bytes in 4 ms prints 500 MB/s. A byte
    // count of 0 prints the time alone.
    if (bytes > 0) std::printf("  %8.1f MB/s", static_cast<double>(bytes) / 1e6 / (ms / 1000.0));
    std::printf("\n");
}

// Measures and reports one figure when it is wanted.
void figure(const char* name, int runs, size_t bytes, const std::function<void()>& body) {
    if (wanted(name)) report(name, median_ms(runs, body), bytes);
}

// Views the string's bytes without copying them, so the span is usable only while that string
// lives unchanged.
std::span<const uint8_t> as_span(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Any failure ends the process with status 1, so callers always get a compiled program. Front-end
// errors are printed first, compile errors are not. "fetch" is the only external function.
CompiledProgram compile(const std::string& source) {
    auto parsed = front_end::parse(source);
    if (!parsed) {
        std::fprintf(stderr, "%s\n", parsed.error().display().c_str());
        std::exit(1);
    }
    auto compiled = compile_with_externals(*parsed, {"fetch"});
    if (!compiled) std::exit(1);
    return std::move(*compiled);
}

// An agent-style program of about 100 lines with ten helper functions.
std::string agent_program() {
    // Each helper takes a destructured options object with defaults. The main loop calls fetch
    // twenty times, which gives the program real external calls.
    std::string src;
    for (int i = 0; i < 10; ++i) {
        src +=
            "function helper" + std::to_string(i) + "(items, {limit = 10, prefix = 'p'} = {}) {\n" +
            "  const out = [];\n  for (const item of items) {\n" +
            "    if (out.length >= limit) break;\n    out.push(`${prefix}-${item.name}`);\n  }\n" +
            "  return out.join(', ');\n}\n";
    }
    src +=
        "let total = 0;\nfor (let i = 0; i < 20; i++) {\n  const page = fetch(i);\n"
        "  total += helper3([page], {limit: 2});\n}\nconsole.log(total);\n";
    return src;
}

// Records shaped like typical API output; keys are shared texts as the compiler's constants
// are.
Value make_records(size_t count) {
    // The key texts are built once and reused by every record, so records share their keys rather
    // than each holding copies.
    const Str id("id"), name("name"), email("email"), active("active"), score("score"),
        tags("tags"), address("address"), city("city"), zip("zip");
    Array records;
    records.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        ObjectMap addr;
        addr.set(city, Value::string("Springfield"));
        // The zip differs per record (10000, 10001, …), so no two address objects are equal.
        addr.set(zip, Value::string(std::to_string(10000 + i)));
        ObjectMap r;
        r.set(id, Value::integer(static_cast<int64_t>(i)));
        r.set(name, Value::string("user " + std::to_string(i)));
        r.set(email, Value::string("user" + std::to_string(i) + "@example.com"));
        // Every third record, those with i divisible by 3, is inactive.
        r.set(active, Value::boolean(i % 3 != 0));
        r.set(score, Value::number(static_cast<double>(i) + 0.5));
        r.set(tags, Value::array({Value::string("alpha"), Value::string("beta")}));
        r.set(address, Value::object(std::move(addr)));
        records.push_back(Value::object(std::move(r)));
    }
    return Value::array(std::move(records));
}

// Articles: fewer, longer texts per record (titles, bodies, authors).
Value make_articles(size_t count) {
    const Str id("id"), title("title"), body("body"), author("author");
    const std::string sentence =
        "The quick brown fox jumps over the lazy dog near the river bank. ";
    Array articles;
    articles.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        ObjectMap a;
        a.set(id, Value::integer(static_cast<int64_t>(i)));
        a.set(title,
              Value::string("Article number " + std::to_string(i) + " about foxes and dogs"));
        std::string text;
        // Six copies of the sentence plus the index make each body distinct and several hundred
        // bytes long.
        for (int k = 0; k < 6; ++k) text += sentence;
        a.set(body, Value::string(text + std::to_string(i)));
        // Authors repeat with a period of 97.
        a.set(author, Value::string("author" + std::to_string(i % 97)));
        articles.push_back(Value::object(std::move(a)));
    }
    return Value::array(std::move(articles));
}

// Builds one snapshot holding the generated data as the global "records", with a single frame
// whose locals match the program's local names. The program is encoded once first, and each encode
// reuses those bytes, so the figures measure the data part.
void throughput(int runs, const char* what, size_t count, Value (*make)(size_t)) {
    VmSnapshot s;
    s.program = compile(agent_program());
    s.frames.emplace_back();
    s.frames[0].ip = 5;
    s.frames[0].locals.resize(s.program.local_names.size());
    s.globals.emplace_back("records", make(count));
    s.limits = Limits{size_t{1} << 32, 5000, 512, 1000000};
    s.external_functions = {"fetch"};
    const std::string program = *encode_program(s.program);
    const std::string data = *encode_vm_snapshot(s, program);
    std::printf("== %zu %s: snapshot of %zu bytes (program part %zu bytes)\n", count, what,
                data.size(), program.size());

    // The snapshot size is passed as the byte count so that this baseline's rate can be compared
    // with the codec's.
    figure("baseline: build the records natively and free them", runs, data.size(),
           [&] { (void)make(count); });
    figure("encode (program bytes reused)", runs, data.size(),
           [&] { (void)encode_vm_snapshot(s, program); });
    // Decoded snapshots are moved into keep, so "decode" excludes their destruction. The reserve
    // prevents reallocation during timing.
    std::vector<VmSnapshot> keep;
    keep.reserve(static_cast<size_t>(runs));
    figure("decode", runs, data.size(),
           [&] { keep.push_back(std::move(*decode_vm_snapshot(as_span(data)))); });
    // Decoded once outside the clock, so "validate" times validation alone.
    const VmSnapshot decoded = std::move(*decode_vm_snapshot(as_span(data)));
    figure("validate", runs, data.size(), [&] { (void)validate_vm_snapshot(decoded); });
    // Freed before the next figure, where each decoded result is destroyed inside the timed body.
    keep.clear();
    figure("decode + destroy", runs, data.size(), [&] { (void)decode_vm_snapshot(as_span(data)); });
}

void program_reuse(int runs) {
    VmSnapshot s;
    s.program = compile(agent_program());
    s.frames.emplace_back();
    s.frames[0].locals.resize(s.program.local_names.size());
    s.globals.emplace_back("total", Value::integer(7));
    const std::string program = *encode_program(s.program);
    const std::string data = *encode_vm_snapshot(s, program);
    std::printf("agent-loop snapshot: %zu bytes, of which program %zu\n", data.size(),
                program.size());
    // This snapshot is small, so twenty times the runs give measurable medians. The byte count of
    // 0 suppresses the rate.
    const int n = runs * 20;
    figure("  encode with the program", n, 0, [&] { (void)encode_vm_snapshot(s); });
    figure("  encode reusing program bytes", n, 0, [&] { (void)encode_vm_snapshot(s, program); });
    bool reused = false;
    figure("  decode with the program", n, 0, [&] { (void)decode_vm_snapshot(as_span(data)); });
    figure("  decode skipping the known program", n, 0,
           [&] { (void)decode_vm_snapshot(as_span(data), program, reused); });
    figure("  validate the program", n, 0, [&] { (void)validate_program(s.program); });
}

// Runs a program to its end and reports the size of a snapshot of the finished machine.
void shared_cells(const char* what, const std::string& source) {
    // The machine is set up in order: globals registered, clock started and top frame pushed
    // before execute. A failed run prints its error and reports no size.
    Vm vm(compile(source), Limits{size_t{1} << 32, 60000, 512, 100000000}, {"fetch"});
    register_globals(vm.globals);
    vm.start_clock();
    vm.push_top_frame();
    if (auto r = vm.execute(); !r) {
        std::printf("%s: %s\n", what, r.error().display().c_str());
        return;
    }
    const std::string program = *encode_program(vm.program);
    // Uses monotonic wall-clock time, unlike figure, and runs once with no median.
    const int64_t start = monotonic_now_ns();
    auto data = encode_machine(vm, program);
    const double ms = static_cast<double>(monotonic_now_ns() - start) / 1e6;
    // A failed encode returns without printing anything.
    if (!data) return;
    const int64_t d0 = monotonic_now_ns();
    auto back = decode_vm_snapshot(as_span(*data));
    const double dms = static_cast<double>(monotonic_now_ns() - d0) / 1e6;
    std::printf("%-40s %8zu bytes  (encode %.3f ms, decode %.3f ms%s)\n", what, data->size(), ms,
                dms, back ? "" : ", decode FAILED");
}

}  // namespace

// The first argument sets the run count (default 9), the second sets the name filter. The filter
// affects only figure calls; the section headers and shared-cell lines always print.
int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 9;
    if (argc > 2) g_filter = argv[2];
    throughput(runs, "records of short fields (9 heap cells each)", 17000, make_records);
    throughput(runs, "articles with long texts", 4300, make_articles);
    program_reuse(runs);
    // Forty top-level functions plus one call, so the finished machine holds all forty in its
    // snapshot.
    std::string forty;
    for (int i = 0; i < 40; ++i) {
        forty +=
            "function f" + std::to_string(i) + "(x) { return x + " + std::to_string(i) + "; }\n";
    }
    forty += "const r = f39(1);\n";
    shared_cells("40 functions capturing each other", forty);
    // Each step builds an array holding the previous one twice. Only 31 arrays exist, yet
    // unfolding the shared references would give 2^30 paths, so the snapshot size shows how shared
    // cells are encoded.
    shared_cells("a = [a, a] thirty times",
                 "let a = []; for (let i = 0; i < 30; i++) { a = [a, a]; }");
    return 0;
}
