// The closure benchmark's programs for instruction counts under callgrind: one row, a
// number of other top-level variables in scope and a number of iterations. The cost per
// closure is the difference between two iteration counts divided by their difference.
//
//   valgrind --tool=callgrind build/bench/bench/closure_scope_bench create 1000 2000
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "run_program.h"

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
        return corvane::bench::run_and_print(code, 1'000'000'000'000, size_t{1} << 36);
    }
    std::fprintf(stderr, "unknown row %s\n", argv[1]);
    return 2;
}
