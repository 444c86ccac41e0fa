// Texts that make the parser guess (type arguments after `<`, arrow heads after `(`,
// destructuring covers, patterns in function types), nested to any depth. Shared by the
// test that checks the parser's work stays linear and by the front-end shape benchmark.
#pragma once

#include <functional>
#include <string>

namespace corvane::test {

inline std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

inline std::string nest(const std::string& open, const std::string& middle, const std::string& close,
                 int n) {
    return repeat(open, n) + middle + repeat(close, n);
}

struct Shape {
    const char* name;
    std::function<std::string(int)> statement;  // one statement nested n levels deep
};

inline const Shape kAdversarialShapes[] = {
    {"s<i<( nesting", [](int n) { return "x=" + nest("s<i<(x=", "1", ")", n) + ";\n"; }},
    {"parenthesized assignments", [](int n) { return "x=" + nest("(a=", "0", ")", n) + ";\n"; }},
    {"arrows with default parameters",
     [](int n) { return "g=" + nest("(a=", "0", ")=>a", n) + ";\n"; }},
    {"arrows in parenthesized lists",
     [](int n) { return "g=" + nest("(a,(b)=>", "0", ",c)", n) + ";\n"; }},
    {"nested generic calls", [](int n) { return "x=" + nest("f<T>(", "0", ")", n) + ";\n"; }},
    {"comparison chains", [](int n) { return "x=s" + repeat("<i<s", n) + ";\n"; }},
    {"comparisons with type-like tails",
     [](int n) { return "x=" + nest("s<i>+(s<(i)|", "0", ")", n) + ";\n"; }},
    {"generic calls with arrow arguments",
     [](int n) { return "x=" + nest("f<(a:T)=>U>((a=", "0", ")=>a)", n) + ";\n"; }},
    {"destructuring covers", [](int n) { return "x=" + nest("([a=", "0", "]=[])", n) + ";\n"; }},
    {"async heads", [](int n) { return "x=" + nest("async(a=", "0", ")", n) + ";\n"; }},
    {"arrows with return types in conditionals",
     [](int n) { return "x=" + nest("c?(a):T=>", "0", ":0", n) + ";\n"; }},
    {"patterns in function types",
     [](int n) { return "let v: " + nest("([a,b]:", "T", ")=>U", n) + ";\n"; }},
    {"function types in type arguments",
     [](int n) { return "x=" + nest("f<([a,b]:T)=>", "U", ">", n) + "(0);\n"; }},
};

}  // namespace corvane::test
