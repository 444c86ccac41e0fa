// Front-end cost of adversarial shapes: texts that make a parser guess (type arguments
// after `<`, arrow-function heads after `(`, destructuring covers), nested as deep as
// typical model-written code never is. Each shape is one statement of a fixed nesting
// depth, repeated until the text reaches 1 KB, 10 KB, 100 KB and 1 MB. Prints the time per
// byte of parsing alone and of the whole front end plus compilation; a flat column means
// the work is linear in the text. Two ordinary statements (arrow callbacks, a generic
// call, comparisons) repeated the same way are the yardstick.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "parser/ast.h"
#include "front_end_shapes.h"
#include "parser/front_end.h"

namespace {

using corvane::test::kAdversarialShapes;
using corvane::test::Shape;

const Shape kOrdinary = {
    "ordinary statements", [](int) {
        return "const r = items.map((x: number, i) => ({ x, i })).filter((p) => p.x > 1);\n"
               "if (r.length < limit && ok) { total += f<number>(r[0].x) ?? 0; }\n";
    }};

const char* const kPrelude = "let x: any, g: any, s = 0, i = 1, a = 0, c = 0, f: any, total = 0;\n"
                             "let items: any = [], limit = 0, ok = true, T: any, U: any;\n";

double seconds_of(const std::function<void()>& run, int rounds) {
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        run();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

void measure(const Shape& shape, int depth, size_t size) {
    std::string text = kPrelude;
    const std::string statement = shape.statement(depth);
    while (text.size() < size) text += statement;
    const int rounds = size <= 100'000 ? 5 : 2;
    bool parsed = false;
    bool compiled = false;
    const double parse_s = seconds_of(
        [&] { parsed = corvane::parser::parse_typescript(text).ok(); }, rounds);
    const double whole_s = seconds_of(
        [&] {
            auto program = corvane::front_end::parse(text);
            compiled = program && corvane::compile_with_externals(*program, {}).has_value();
        },
        rounds);
    const double bytes = static_cast<double>(text.size());
    std::printf("  %8zu B  parse %7.1f ns/B  front end + compile %7.1f ns/B  %s\n", text.size(),
                parse_s * 1e9 / bytes, whole_s * 1e9 / bytes,
                compiled ? "compiled" : parsed ? "parsed, refused later" : "syntax error");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t max_size = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1'000'000;
    for (int depth : {14, 60}) {
        std::vector<const Shape*> shapes = {&kOrdinary};
        for (const Shape& shape : kAdversarialShapes) shapes.push_back(&shape);
        for (const Shape* shape : shapes) {
            std::printf("%s, depth %d\n", shape->name, depth);
            std::fflush(stdout);
            for (size_t size = 1000; size <= max_size; size *= 10) measure(*shape, depth, size);
        }
    }
    return 0;
}
