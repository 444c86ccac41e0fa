// Runs one of a few everyday programs through the whole pipeline and prints its result: a
// fixed workload for instruction counts under callgrind, which do not depend on machine
// load (the machine's own costs, such as memory accounting, show up there exactly).
//
//   valgrind --tool=callgrind build/native/bench/vm_programs_bench fib
#include <cstdio>
#include <cstring>
#include <string>

#include "run_program.h"

namespace {

// The name is compared exactly with the first argument. The code is a whole program, and
// run_and_print prints the value of its final expression.
struct Program {
    const char* name;
    const char* code;
};

// Each workload ends in an expression whose value is printed, so a wrong result shows next to the
// count. Moduli such as % 1000003 keep running values below the modulus however many iterations
// run.
constexpr Program kPrograms[] = {
    {"fib", "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) } fib(25)"},
    {"loop", "let s = 0; for (let i = 0; i < 1000000; i++) { s = (s + i * 3) % 1000003 } s"},
    {"callbacks",
     "let xs = []; for (let i = 0; i < 100000; i++) xs[i] = i; "
     "xs.map(x => x * 2).filter(x => x % 3 == 0).reduce((a, b) => a + b, 0)"},
    {"objects",
     "let total = 0; for (let i = 0; i < 100000; i++) "
     "{ const o = { a: i, b: i + 1, c: [i, i] }; total += o.a + o.b + o.c[1] } total"},
    {"table",
     "let table = {}; for (let i = 0; i < 10000; i++) "
     "{ table['key' + i] = { id: i, score: (i * 7) % 1000 } } "
     "for (let i = 0; i < 10000; i += 3) "
     "{ const old = table['key' + i]; table['key' + i] = { id: old.id, score: old.score + 1 } } "
     "const keys = Object.keys(table); let sum = 0; "
     "for (let i = 0; i < keys.length; i++) { sum += table[keys[i]].score * (i % 5) } "
     "`${keys.length}:${keys[9999]}:${sum}`"},
    {"strings", "let s = ''; for (let i = 0; i < 100000; i++) { s += 'x' } s.length"},
    {"numeric",
     "let acc = 0; let odd = 0; for (let i = 0; i < 1000000; i++) "
     "{ acc = (acc * 31 + (i % 1000)) % 1000003; if ((i & 1) === 1) { odd += 1 } } "
     "acc * 10000000 + odd"},
    {"sort",
     "const values = 'x'.repeat(2000).split('').map((c, i) => (i * i * 7919 + i * 104729 + 13) % 1000003); "
     "const sorted = values.slice().sort((a, b) => a - b); "
     "let check = 0; for (let i = 0; i < sorted.length; i++) { check = (check + sorted[i] * (i + 1)) % 1000000007 } "
     "check"},
    {"methods",
     "class Counter { constructor() { this.n = 0 } add(k) { this.n = (this.n + k) % 1000003 } } "
     "let c = new Counter(); for (let i = 0; i < 100000; i++) { c.add(i) } c.n"},
    {"arrows",
     "const fs = [x => x + 1, x => x * 2, x => x - 3]; let t = 0; "
     "for (let i = 0; i < 100000; i++) { t = fs[i % 3](t) % 1000003 } t"},
    {"bag",
     "class Bag { constructor() { this.items = [] } add(v) { this.items[this.items.length] = v } } "
     "const b = new Bag(); for (let i = 0; i < 20000; i++) { b.add(i) } b.items.length"},
};

}  // namespace

int main(int argc, char** argv) {
    // A missing name and an unknown name both exit with 2, apart from run_and_print's 0 for a
    // finished run and 1 for a failed one.
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: vm_programs_bench "
                     "fib|loop|callbacks|objects|table|strings|numeric|sort|methods|arrows|bag\n");
        return 2;
    }
    // The first program whose name matches is run. Names are distinct, so at most one matches.
    for (const Program& p : kPrograms) {
        if (std::strcmp(p.name, argv[1]) != 0) continue;
        // The allocation cap is 10^9. The memory limit is run_and_print's default.
        return corvane::bench::run_and_print(p.code, 1'000'000'000);
    }
    std::fprintf(stderr, "unknown program %s\n", argv[1]);
    return 2;
}
