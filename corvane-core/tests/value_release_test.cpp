// Releasing a value frees everything it holds without recursing once per level, however
// deep the value and however its cells are shared: by one parent twice (`a = [a, a]`), by
// many parents, through closure captures and through paused generator frames. Every case
// runs on a 512 KiB stack.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "small_stack.h"
#include "value.h"

namespace corvane {
namespace {

using test::run_on_small_stack;

constexpr int kDepth = 200'000;

Value pair_array(const Value& a, const Value& b) {
    return Value::array(Array{a, b});
}

Value pair_object(const Value& a, const Value& b) {
    ObjectMap m;
    m.set("x", a);
    m.set("y", b);
    return Value::object(std::move(m));
}

Value pair_closure(const Value& a, const Value& b) {
    Closure c;
    c.captures.emplace_back("g", a);
    c.captures.emplace_back("h", b);
    return Value::function(std::move(c));
}

// A paused generator whose captures, receiver, locals, saved operand stack and saved
// method receivers all hold the child.
Value pair_generator(const Value& a, const Value& b) {
    GeneratorObject g;
    g.captures.emplace_back("c", a);
    g.this_value = b;
    g.suspended = SuspendedFrame{{a, b}, {b, Value::string("s")}, 3, {}, {}, {}};
    g.suspended->receivers.push_back(SuspendedReceiver{0, a, std::nullopt, std::nullopt, false});
    return Value::generator(std::move(g));
}

// Each step wraps the previous level; the kinds alternate in the "mixed" case.
struct Shape {
    const char* name;
    std::function<Value(const Value&, int)> wrap;
};

const Shape kShapes[] = {
    {"array holding its child twice", [](const Value& v, int) { return pair_array(v, v); }},
    {"object holding its child twice", [](const Value& v, int) { return pair_object(v, v); }},
    {"closure capturing its child twice", [](const Value& v, int) { return pair_closure(v, v); }},
    {"generator frame holding its child", [](const Value& v, int) { return pair_generator(v, v); }},
    {"single-child array", [](const Value& v, int) { return Value::array(Array{v}); }},
    {"mixed kinds",
     [](const Value& v, int i) {
         switch (i % 4) {
             case 0:
                 return pair_array(v, Value::string("t"));
             case 1:
                 return pair_object(Value::integer(i), v);
             case 2:
                 return pair_closure(v, v);
             default:
                 return pair_generator(v, Value());
         }
     }},
};

TEST(ValueRelease, DeepSharedValuesAreFreedOnASmallStack) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        bool finished = false;
        run_on_small_stack([&] {
            Value v = Value::array({});
            for (int i = 0; i < kDepth; ++i) v = shape.wrap(v, i);
            v = Value();
            finished = true;
        });
        EXPECT_TRUE(finished);
    }
}

// Level i is held by three parents at level i + 1, and all three by one root.
TEST(ValueRelease, ChildHeldByManyParents) {
    bool finished = false;
    run_on_small_stack([&] {
        Value v = Value::string("leaf");
        for (int i = 0; i < kDepth; ++i) {
            Value a = pair_array(v, v);
            Value o = pair_object(v, a);
            Value f = pair_closure(o, v);
            v = Value::array(Array{a, o, f});
        }
        v = Value();
        finished = true;
    });
    EXPECT_TRUE(finished);
}

// Walks the first element of nested single-child or pair arrays; returns the depth.
int array_depth(const Value& v) {
    int depth = 0;
    const Value* at = &v;
    while (at->is_array() && !at->as_array().empty()) {
        at = &at->as_array()[0];
        ++depth;
    }
    return depth;
}

// Releasing one holder leaves every part that is still held by someone else intact.
TEST(ValueRelease, SharedPartsOutliveTheirReleasedParent) {
    run_on_small_stack([&] {
        Value inner = Value::array({});
        for (int i = 0; i < 1000; ++i) inner = pair_array(inner, Value::string("x"));
        Value kept = inner;  // a second holder of the inner chain
        Value outer = inner;
        for (int i = 0; i < kDepth; ++i) outer = pair_array(outer, inner);
        inner = Value();
        outer = Value();
        EXPECT_EQ(kept.ref_count(), 1u);
        EXPECT_EQ(array_depth(kept), 1000);
        EXPECT_EQ(kept.as_array()[1].as_str_view(), "x");
    });
}

// A copy made before a mutation keeps the old contents; releasing the mutated copy and
// then the original frees both without touching the other.
TEST(ValueRelease, CopiesAndMutationsReleaseIndependently) {
    Value a = pair_array(Value::string("p"), pair_object(Value::integer(1), Value::integer(2)));
    Value b = a;
    b.array_mut()[0] = Value::string("q");
    a = Value();
    ASSERT_TRUE(b.is_array());
    EXPECT_EQ(b.as_array()[0].as_str_view(), "q");
    EXPECT_EQ(b.as_array()[1].as_object().find("y")->as_int(), 2);
}

}  // namespace
}  // namespace corvane
