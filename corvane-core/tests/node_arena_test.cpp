// Boxed IR nodes cut from a NodeArena: they outlive the arena, copy and compare like heap
// nodes, and every chunk goes back once its last node is released, on any thread.
#include "parser/node_arena.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ir_builders.h"
#include "parser/front_end.h"
#include "parser/ir.h"

using namespace corvane::ir;
using namespace corvane::ir::build;

namespace {

// True when this build cuts nodes from chunks (a sanitizer build takes each from the heap).
bool arenas_cut_chunks() {
    NodeArena arena;
    Box<Expr> probe(num(1));
    return arena.chunks_taken() > 0;
}

// A left-leaning sum 0 + 1 + ... + (n - 1) with a long name at every leaf.
Expr sum_of(int n) {
    Expr e = id("leaf_with_a_name_longer_than_small_strings_0");
    for (int i = 1; i < n; ++i) {
        e = bin(BinOp::Add, std::move(e),
                id("leaf_with_a_name_longer_than_small_strings_" + std::to_string(i)));
    }
    return e;
}

TEST(NodeArena, NodesOutliveTheArenaAndMatchHeapNodes) {
    const size_t held_before = NodeArena::chunks_held();
    std::optional<Expr> from_arena;
    {
        NodeArena arena;
        from_arena = sum_of(3000);
        if (arenas_cut_chunks()) {
            EXPECT_GT(arena.chunks_taken(), 1u);
        }
    }
    const Expr from_heap = sum_of(3000);
    EXPECT_EQ(*from_arena, from_heap);
    Expr copy = *from_arena;  // a copy outside any arena comes from the heap
    from_arena.reset();
    EXPECT_EQ(copy, from_heap);
    EXPECT_EQ(NodeArena::chunks_held(), held_before);
}

TEST(NodeArena, ChunksReturnWhenTheLastNodeGoesWhateverTheOrder) {
    const size_t held_before = NodeArena::chunks_held();
    std::vector<Box<Expr>> nodes;
    {
        NodeArena arena;
        for (int i = 0; i < 5000; ++i) nodes.emplace_back(num(i));
        // Released while the arena still cuts: its chunks stay until it ends.
        for (size_t i = 0; i < nodes.size(); i += 2) nodes[i] = Box<Expr>(str("x"));
        if (arenas_cut_chunks()) {
            EXPECT_GT(NodeArena::chunks_held(), held_before);
        }
    }
    EXPECT_EQ(nodes[1]->as<Expr::Number>().value, 1.0);
    EXPECT_EQ(nodes[0]->as<Expr::String>().value, "x");
    while (!nodes.empty()) {  // from the back, after the arena ended
        nodes.pop_back();
    }
    EXPECT_EQ(NodeArena::chunks_held(), held_before);
}

TEST(NodeArena, NodesReleasedOnOtherThreads) {
    const size_t held_before = NodeArena::chunks_held();
    std::vector<Expr> halves[2];
    {
        NodeArena arena;
        for (int i = 0; i < 400; ++i) halves[i % 2].push_back(sum_of(8));
    }
    std::thread a([&] { halves[0].clear(); });
    std::thread b([&] { halves[1].clear(); });
    a.join();
    b.join();
    EXPECT_EQ(NodeArena::chunks_held(), held_before);
}

TEST(NodeArena, ArenasNestAndEachThreadHasItsOwn) {
    const size_t held_before = NodeArena::chunks_held();
    std::optional<Expr> outer_node;
    std::optional<Expr> inner_node;
    std::optional<Expr> thread_node;
    {
        NodeArena outer;
        {
            NodeArena inner;
            inner_node = sum_of(50);
            std::thread t([&] { thread_node = sum_of(50); });  // no arena there: heap
            t.join();
        }
        outer_node = sum_of(50);
        if (arenas_cut_chunks()) {
            EXPECT_GT(outer.chunks_taken(), 0u);
        }
    }
    EXPECT_EQ(*outer_node, *inner_node);
    EXPECT_EQ(*thread_node, *inner_node);
    outer_node.reset();
    inner_node.reset();
    thread_node.reset();
    EXPECT_EQ(NodeArena::chunks_held(), held_before);
}

// The IR's lists take their element arrays from the arena too: they outlive it, grow,
// copy and compare like heap lists, and are given back from any thread.
TEST(NodeArena, ListsOutliveTheArenaAndReleaseOnOtherThreads) {
    const size_t held_before = NodeArena::chunks_held();
    Vec<Expr> lists[2];
    {
        NodeArena arena;
        for (int i = 0; i < 300; ++i) lists[i % 2].push_back(sum_of(3));  // grows 9 times
        if (arenas_cut_chunks()) {
            EXPECT_GT(arena.chunks_taken(), 0u);
        }
    }
    Vec<Expr> heap_copy = lists[0];  // outside any arena: from the heap
    EXPECT_EQ(heap_copy, lists[0]);
    EXPECT_EQ(lists[1].size(), 150u);
    EXPECT_EQ(lists[1][149], sum_of(3));
    std::thread a([&] { Vec<Expr>().swap(lists[0]); });
    std::thread b([&] { Vec<Expr>().swap(lists[1]); });
    a.join();
    b.join();
    EXPECT_EQ(NodeArena::chunks_held(), held_before);
    EXPECT_EQ(heap_copy.size(), 150u);
}

// A list array larger than a quarter of a chunk comes from the heap instead of leaving
// the rest of the current chunk unused.
TEST(NodeArena, LargeListsComeFromTheHeap) {
    const size_t held_before = NodeArena::chunks_held();
    {
        NodeArena arena;
        Vec<Expr> big;
        big.reserve(4000);
        EXPECT_EQ(arena.chunks_taken(), 0u);
        Vec<Expr> small;
        small.reserve(4);
        if (arenas_cut_chunks()) {
            EXPECT_EQ(arena.chunks_taken(), 1u);
        }
    }
    EXPECT_EQ(NodeArena::chunks_held(), held_before);
}

TEST(NodeArena, LoweredProgramsFreeTheirChunks) {
    const size_t held_before = NodeArena::chunks_held();
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += "function f" + std::to_string(i) +
                "(a = 1, { b, c: [d] } = {}) { return a + b * d ?? g(a, b)?.h; }\n";
    }
    auto first = corvane::front_end::parse(text);
    ASSERT_TRUE(first.has_value());
    auto second = corvane::front_end::parse(text);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*first, *second);
    Program copy = *first;
    first = corvane::front_end::parse("syntax error (");
    EXPECT_FALSE(first.has_value());
    EXPECT_EQ(copy, *second);
    second = corvane::front_end::parse("1 + 2");
    copy = Program{};
    second = corvane::front_end::parse("");
    EXPECT_EQ(NodeArena::chunks_held(), held_before);
}

}  // namespace
