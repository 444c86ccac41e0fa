// Async map/forEach continuations taken as the machine holds them (as a resumed snapshot
// would hand them over): a well-formed one finishes its iteration; one whose callback,
// frame or element indices do not fit ends the run with a clean error.
#include <gtest/gtest.h>

#include "vm_test_util.h"

namespace corvane {
namespace {

using namespace test;

// Runs `code` at top level with `continuation` already pending; function 0 returns its
// first argument times 10.
Machine run_with(Continuation continuation, Code code = {C(7)}) {
    CompiledProgram program;
    program.instructions = std::move(code);
    program.functions = {fn({ins::LoadLocal{0}, C(10), ins::Mul{}, ins::Return{}}, 2)};
    Machine m;
    m.vm = std::make_unique<Vm>(std::move(program), Limits{size_t{1} << 32, 10000, 512, 1000000},
                                std::unordered_set<std::string>{});
    register_globals(m.vm->globals);
    m.vm->start_clock();
    m.vm->push_top_frame();
    m.vm->continuations.push_back(std::move(continuation));
    m.outcome = m.vm->execute();
    return m;
}

Value callback() {
    return Value::function(Closure{0, {}});
}

Continuation map_of(Value cb, Array items, Array results, size_t index, size_t depth,
                    size_t frame) {
    return Continuation{Continuation::Map{std::move(cb), std::move(items), std::move(results),
                                          index, depth, frame}};
}

TEST(Continuations, AWellFormedMapFinishesWithTheValueThatArrives) {
    // The value 7 pushed by the top-level code stands for element 0's result.
    Machine m = run_with(map_of(callback(), {I(1), I(2), I(3)}, {}, 0, 1, 1));
    EXPECT_EQ(m.text(), "7,20,30");
    EXPECT_TRUE(m.vm->continuations.empty());
    m = run_with(Continuation{Continuation::ForEach{callback(), {I(1), I(2)}, 0, 1, 1}},
                 {C(7), ins::Pop{}});
    EXPECT_EQ(m.text(), "undefined");
    EXPECT_TRUE(m.vm->continuations.empty());
}

TEST(Continuations, FieldsThatDoNotFitEndTheRunCleanly) {
    const std::pair<const char*, Continuation> cases[] = {
        {"callback not a function", map_of(I(5), {I(1)}, {}, 0, 1, 1)},
        {"callback index past the function table",
         map_of(Value::function(Closure{99, {}}), {I(1)}, {}, 0, 1, 1)},
        {"frame depth above the frame count", map_of(callback(), {I(1)}, {}, 0, 5, 5)},
        {"callback frame not above its depth", map_of(callback(), {I(1)}, {}, 0, 1, 0)},
        {"callback frame far away", map_of(callback(), {I(1)}, {}, 0, 1, SIZE_MAX)},
        {"zero depth", map_of(callback(), {I(1)}, {}, 0, 0, 0)},
        {"index past the items", map_of(callback(), {I(1)}, {}, 3, 1, 1)},
        {"index at the largest word", map_of(callback(), {I(1)}, {}, SIZE_MAX, 1, 1)},
        {"results do not match the index", map_of(callback(), {I(1), I(2)}, {I(1), I(2)}, 0, 1, 1)},
        {"forEach index past the items",
         Continuation{Continuation::ForEach{callback(), {}, 0, 1, 1}}},
    };
    for (const auto& [name, continuation] : cases) {
        Machine m = run_with(continuation);
        EXPECT_EQ(m.error(), "runtime error: invalid continuation state") << name;
        EXPECT_TRUE(m.vm->continuations.empty()) << name;
    }
}

TEST(Continuations, EmptyStackWhenTheCallbackReturned) {
    Machine m = run_with(map_of(callback(), {I(1)}, {}, 0, 1, 1), {ins::DeclareLocal{}});
    EXPECT_EQ(m.error(), "runtime error: stack underflow");
}

}  // namespace
}  // namespace corvane
