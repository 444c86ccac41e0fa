// Start-up cost: the engine's whole run of a tiny program (`1 + 2` by default, or the text
// of the file named by the first argument), as a host pays it for every program: parse,
// lower, compile, build the machine with its builtin globals, execute, and free it all.
// Times `CorvaneRun::run` (with fresh builtin namespaces, and with one shared set as the
// Python module runs it) and, apart, its stages; prints the median and the best time per
// run in microseconds over many runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

#include "compiler/compiler.h"
#include "corvane_run.h"
#include "parser/front_end.h"
#include "vm/builtins/globals.h"
#include "vm/vm.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double median_us;
    double best_us;
};

// Runs `body` `batches` times `per_batch` times over and reports the time per call.
template <class F>
Figures time_per_call(int batches, int per_batch, F&& body) {
    std::vector<double> times;
    times.reserve(static_cast<size_t>(batches));
    for (int b = 0; b < batches; ++b) {
        const auto t0 = Clock::now();
        for (int i = 0; i < per_batch; ++i) body();
        const auto t1 = Clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / per_batch);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front()};
}

void print(const char* what, Figures f) {
    std::printf("%-34s median %7.2f us   best %7.2f us\n", what, f.median_us, f.best_us);
}

}  // namespace

int main(int argc, char** argv) {
    std::string code = "1 + 2";
    if (argc > 1) {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 1;
        }
        code.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const char* env_batches = std::getenv("STARTUP_BENCH_BATCHES");
    const int batches = env_batches != nullptr ? std::max(1, std::atoi(env_batches)) : 50;
    const int per_batch = 200;

    corvane::CorvaneRun run;
    run.code = code;
    const auto first_start = Clock::now();
    auto check = run.run({});
    const auto first_end = Clock::now();
    if (!check) {
        std::fprintf(stderr, "the program fails: %s\n", check.error().display().c_str());
        return 1;
    }

    std::printf("program: %zu bytes, %d x %d runs\n", code.size(), batches, per_batch);
    std::printf("first run of the process (cold)    %7.2f us\n",
                std::chrono::duration<double, std::micro>(first_end - first_start).count());
    print("whole run (CorvaneRun::run)", time_per_call(batches, per_batch, [&] {
              auto result = run.run({});
              if (!result) std::abort();
          }));
    // As the Python module runs programs: one set of builtin namespaces for every run.
    const corvane::BuiltinNamespaces namespaces = corvane::BuiltinNamespaces::make();
    print("whole run, shared namespaces", time_per_call(batches, per_batch, [&] {
              auto result = run.run({}, &namespaces);
              if (!result) std::abort();
          }));
    print("front end (parse + lower)", time_per_call(batches, per_batch, [&] {
              auto program = corvane::front_end::parse(code);
              if (!program) std::abort();
          }));
    auto program = corvane::front_end::parse(code);
    const std::unordered_set<std::string> externals;
    print("compile (IR ready)", time_per_call(batches, per_batch, [&] {
              auto compiled = corvane::compile_with_externals(*program, externals);
              if (!compiled) std::abort();
          }));
    auto compiled = corvane::compile_with_externals(*program, externals);
    print("machine + globals + execute", time_per_call(batches, per_batch, [&] {
              corvane::Vm vm(*compiled,
                             corvane::Limits{run.memory_limit_bytes, run.time_limit_ms,
                                             run.max_stack_depth, run.max_allocations},
                             {});
              corvane::register_globals(vm.globals);
              vm.start_clock();
              vm.push_top_frame();
              auto outcome = vm.execute();
              if (!outcome) std::abort();
          }));
    return 0;
}
