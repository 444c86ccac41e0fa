// The closure benchmark's programs for instruction counts under callgrind: one row, a
// number of other top-level variables in scope and a number of iterations. The cost per
// closure is the difference between two iteration counts divided by their difference.
//
//   valgrind --tool=callgrind build/bench/bench/closure_scope_bench create 1000 2000
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>

#include "corvane_run.h"
#include "value_convert.h"

namespace {

struct Row {
    const char* name;
    const char* body;  // after the declarations; %d is the iteration count
};

constexpr Row kRows[] = {
    {"call", "const f = (x) => x + 1; let s = 0; for (let i = 0; i < %d; i++) { s = f(s) } s"},
    {"create",
     "let made = 0; for (let i = 0; i < %d; i++) { const f = (x) => x + i; made++ } made"},
    {"both", "let s = 0; for (let i = 0; i < %d; i++) { const f = (x) => x + 1; s = f(s) } s"},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: closure_scope_bench call|create|both VARIABLES ITERATIONS\n");
        return 2;
    }
    for (const Row& row : kRows) {
        if (std::strcmp(row.name, argv[1]) != 0) continue;
        const int vars = std::atoi(argv[2]);
        const int n = std::atoi(argv[3]);
        std::string code;
        for (int j = 0; j < vars; ++j)
            code += "let v" + std::to_string(j) + " = " + std::to_string(j) + "; ";
        char body[256];
        std::snprintf(body, sizeof body, row.body, n);
        code += body;
        corvane::CorvaneRun run;
        run.code = code;
        run.time_limit_ms = 600'000;
        run.max_allocations = 1'000'000'000'000;
        run.max_stack_depth = 10'000;
        run.memory_limit_bytes = size_t{1} << 36;
        auto result = run.run({});
        if (!result) {
            std::printf("error: %s\n", result.error().display().c_str());
            return 1;
        }
        if (auto* done = std::get_if<corvane::Complete>(&result->state)) {
            std::printf("%s\n", corvane::to_js_string(done->value).c_str());
        }
        return 0;
    }
    std::fprintf(stderr, "unknown row %s\n", argv[1]);
    return 2;
}
