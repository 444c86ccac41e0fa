// A text read first inside a failed guess and then again for real gives the same tree as
// the same text read only once: remembered results are handed out unchanged, and
// destructuring patterns never alter the expressions they were built from.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "parser/ast.h"

namespace corvane::parser {
namespace {

// The tree of `y = E` (the right-hand side only), or the diagnostics.
std::string tree_of_assigned(const std::string& text) {
    ParseResult r = parse_typescript(text);
    if (!r.ok()) return "error: " + r.diagnostics.front();
    // function f() { ... y = E ... }: find the last assignment to `y` anywhere.
    std::string found = "<none>";
    for (NodeId id = 0; id < r.ast.nodes.size(); ++id) {
        const Node& n = r.ast[id];
        if (n.kind != NodeKind::Assign || n.a == kNoNode) continue;
        const Node& left = r.ast[n.a];
        if (left.kind == NodeKind::Identifier && r.ast.str(left.str) == "y") {
            found = dump_node(r.ast, n.b);
        }
    }
    return found;
}

// Expressions long enough to be remembered, each with parts that are guessed at.
const char* const kExpressions[] = {
    "[{ alpha = 1 }, beta] = zeta",
    "({ alpha, beta: [gamma = 1, ...rest] } = object)",
    "(first, second) => first + second * 2",
    "(first = (second = 1)) => first",
    "async (value) => await value + 1",
    "compute<Type>(argument, other) + more",
    "small < index > (argument + other)",
    "cond ? (alpha) : (beta) => beta + 1",
    "cond ? (alpha): Type => alpha : other",
    "[alpha, [beta, { gamma }]] = [1, [2, { gamma: 3 }]]",
    "fn<(x: Type) => Other>((value = 1) => value)",
};

TEST(ParserMemo, TextReadInsideAFailedGuessGivesTheSameTree) {
    for (const char* e : kExpressions) {
        SCOPED_TRACE(e);
        const std::string direct = tree_of_assigned(std::string("function f() { y = ") + e + "; }");
        ASSERT_EQ(direct.rfind("error", 0), std::string::npos) << direct;
        // `(q = E, r)` is first tried as an arrow head whose default is E, in the same
        // context as the expression: the second reading of E is the remembered one.
        const std::string contexts[] = {
            std::string("function f() { z = (q = (y = ") + e + "), r); }",
            std::string("function f() { z = (q = [(y = ") + e + ")], r); }",
            std::string("function f() { z = (q = (y = ") + e + "), r) < 1; }",
            std::string("function f() { z = s < t < (q = (y = ") + e + "), r); }",
        };
        for (const std::string& text : contexts) {
            SCOPED_TRACE(text);
            EXPECT_EQ(tree_of_assigned(text), direct);
        }
    }
}

// A shorthand with a default (`{ a = 1 }`) is only valid as a pattern; the error must
// survive being remembered and handed out again.
TEST(ParserMemo, ShorthandDefaultsOutsidePatternsStayErrors) {
    const char* const texts[] = {
        "function f() { z = (q = (y = [{ alpha = 1 }, beta]), r); }",
        "function f() { z = (q = (y = { alpha = 1, beta: 2 }), r); }",
    };
    for (const char* text : texts) {
        ParseResult r = parse_typescript(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.diagnostics.front().rfind("Invalid shorthand property initializer", 0), 0u)
            << r.diagnostics.front();
    }
}

// The depth of a tree, walked without recursion.
size_t tree_depth(const Ast& ast, NodeId root) {
    size_t deepest = 0;
    std::vector<std::pair<NodeId, size_t>> todo{{root, 1}};
    while (!todo.empty()) {
        auto [id, depth] = todo.back();
        todo.pop_back();
        if (id == kNoNode) continue;
        deepest = std::max(deepest, depth);
        const Node& n = ast[id];
        for (NodeId child : {n.a, n.b, n.c, n.d}) todo.emplace_back(child, depth + 1);
        for (NodeId child : ast.list(n.list)) todo.emplace_back(child, depth + 1);
        if (uses_list2(n.kind)) {
            for (NodeId child : ast.list(n.list2)) todo.emplace_back(child, depth + 1);
        }
    }
    return deepest;
}

// Remembered trees count toward the nesting limit where they are used again: a tree first
// read shallowly inside a guess is refused when it would end up deeper than the limit.
TEST(ParserMemo, RememberedTreesStillMeetTheNestingLimit) {
    size_t accepted = 0;
    for (int levels = 40; levels <= 140; ++levels) {
        std::string deep;
        for (int i = 0; i < levels; ++i) deep += "(a=";
        deep += "0";
        for (int i = 0; i < levels; ++i) deep += ")";
        for (const std::string& text : {"z = (q = " + deep + ", r);", "z = [[[[(q = " + deep + ", r)]]]];",
                                         "z = s < t < (q = " + deep + ", r);"}) {
            ParseResult r = parse_typescript(text);
            if (!r.ok()) {
                EXPECT_NE(r.diagnostics.front().find("Nesting too deep"), std::string::npos) << text;
                continue;
            }
            ++accepted;
            for (NodeId s : r.statements()) EXPECT_LE(tree_depth(r.ast, s), kMaxNestingDepth) << text;
        }
    }
    EXPECT_GT(accepted, 0u);
}

}  // namespace
}  // namespace corvane::parser
