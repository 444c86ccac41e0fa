// The memory meter: cells are charged when made, cloned and grown, credited when freed,
// and walks that would expand shared cells stop at the limit.
#include "memory_meter.h"

#include <gtest/gtest.h>

#include <string>

#include "value.h"
#include "value_convert.h"

namespace corvane {
namespace {

// Each call charges at least n bytes for its text, so text(1000) lifts live() by 1000 or more.
Value text(size_t n) { return Value::string(std::string(n, 'x')); }

TEST(MemoryMeter, CellsAreChargedWhenMadeAndCreditedWhenFreed) {
    // The limit, size_t{1} << 30 bytes, is far above what these tests charge, so only the counting
    // is checked.
    MemoryMeter meter(size_t{1} << 30);
    MemoryMeter::Scope scope(meter);
    {
        Value s = text(1000);
        EXPECT_GE(meter.live(), 1000u);
        const size_t with_text = meter.live();
        // The bound asks only for the 100 slots, not 100 more texts, so the copies of s are not
        // charged again per element.
        Value a = Value::array(Array(100, s));
        EXPECT_GE(meter.live(), with_text + 100 * sizeof(Value));
        ObjectMap map;
        map.set(Str("k"), a);
        Value o = Value::object(std::move(map));
        Closure c;
        c.captures.emplace_back(Str("o"), o);
        Value f = Value::function(std::move(c));
        Value m = Value::builtin_method(Str("Math"), Str("max"));
        // This holds only if the object, closure or builtin method adds some charge on top of the
        // array.
        EXPECT_GT(meter.live(), with_text + 100 * sizeof(Value));
    }
    EXPECT_EQ(meter.live(), 0u);
}

TEST(MemoryMeter, ClonesAndGrowthAreCharged) {
    MemoryMeter meter(size_t{1} << 30);
    MemoryMeter::Scope scope(meter);
    {
        Value a = Value::array(Array(1000, Value::integer(1)));
        const size_t one = meter.live();
        Value b = a;  // shares the cell
        EXPECT_EQ(meter.live(), one);
        // Mutating b while a still shares the cell clones it, charging a second array of the same
        // size.
        b.array_mut().push_back(Value::integer(2));  // clones
        EXPECT_GE(meter.live(), 2 * one);
        const size_t two = meter.live();
        for (int i = 0; i < 10000; ++i) b.array_mut().push_back(Value::integer(i));
        // Asking for 9000 slots rather than 10000 leaves slack for growth that is not charged yet.
        EXPECT_GE(meter.live(), two + 9000 * sizeof(Value));  // counted at the next access
    }
    EXPECT_EQ(meter.live(), 0u);
}

TEST(MemoryMeter, DeepAndSharedStructuresGiveEverythingBack) {
    MemoryMeter meter(size_t{1} << 30);
    MemoryMeter::Scope scope(meter);
    {
        Value deep = Value::array({});
        for (int i = 0; i < 100000; ++i) deep = Value::array({deep, text(3)});
        Value shared = Value::array({});
        // Each level holds the previous one twice, so 1000 levels are 1000 cells, though expanding
        // the sharing would give 2^1000 leaves.
        for (int i = 0; i < 1000; ++i) shared = Value::array({shared, shared});
        // 100000 levels of two-slot arrays give a floor of 100000 * 2 * sizeof(Value).
        EXPECT_GT(meter.live(), 100000 * 2 * sizeof(Value));
    }
    EXPECT_EQ(meter.live(), 0u);
}

TEST(MemoryMeter, CellsMadeOutsideARunGiveNothingBack) {
    Value outside = Value::array(Array(1000, text(10)));
    MemoryMeter meter(size_t{1} << 30);
    {
        MemoryMeter::Scope scope(meter);
        Value inside = text(100);
        const size_t charged = meter.live();
        outside = Value();  // freed inside the run, charged to none
        // Freeing the outside array credits nothing, so live() still shows only the inside text.
        EXPECT_EQ(meter.live(), charged);
    }
    EXPECT_EQ(MemoryMeter::active(), nullptr);
}

TEST(MemoryMeter, AnOuterCellMutatedInsideIsChargedThen) {
    Value outside = Value::array(Array(1000, Value::integer(0)));
    MemoryMeter meter(size_t{1} << 30);
    MemoryMeter::Scope scope(meter);
    // A cell made before the run is charged whole when it is first mutated inside it, so 1000
    // slots give at least 1000 * sizeof(Value).
    outside.array_mut()[0] = Value::integer(1);
    EXPECT_GE(meter.live(), 1000 * sizeof(Value));
    outside = Value();
    EXPECT_EQ(meter.live(), 0u);
}

TEST(MemoryMeter, LimitsAndRefusal) {
    MemoryMeter meter(1000);
    EXPECT_TRUE(meter.fits(1000));
    EXPECT_FALSE(meter.fits(1001));
    // Trace: 600 of 1000 leaves 400, so fits(401) fails; 401 more makes 1001, which is over the
    // limit, and remaining() clamps to 0.
    meter.add(600);
    EXPECT_EQ(meter.remaining(), 400u);
    EXPECT_FALSE(meter.fits(401));
    EXPECT_FALSE(meter.over_limit());
    meter.add(401);
    EXPECT_TRUE(meter.over_limit());
    EXPECT_EQ(meter.remaining(), 0u);
    meter.remove(5000);  // never below zero
    EXPECT_EQ(meter.live(), 0u);
    EXPECT_FALSE(meter.over_limit());
    // refuse() marks the meter over its limit whatever the live count, so even fits(0) fails.
    meter.refuse();
    EXPECT_TRUE(meter.over_limit());
    EXPECT_FALSE(meter.fits(0));
}

TEST(MemoryMeter, TextOfAHugelySharedArrayIsRefusedInsideARun) {
    Value a = Value::array({Value::integer(1)});
    // Sixty doublings give 2^60 leaves, far past the 1 << 20 byte limit, so the text comes back
    // empty.
    for (int i = 0; i < 60; ++i) a = Value::array({a, a});
    MemoryMeter meter(1 << 20);
    MemoryMeter::Scope scope(meter);
    EXPECT_EQ(to_js_string(a), "");
    EXPECT_TRUE(meter.over_limit());
}

TEST(MemoryMeter, TextWithinTheLimitIsWhole) {
    Value a = Value::array({Value::integer(1)});
    // Three doublings give 8 leaves, so the text is eight 1s joined by commas, 15 characters.
    for (int i = 0; i < 3; ++i) a = Value::array({a, a});
    MemoryMeter meter(1 << 20);
    MemoryMeter::Scope scope(meter);
    EXPECT_EQ(to_js_string(a), "1,1,1,1,1,1,1,1");
    EXPECT_FALSE(meter.over_limit());
}

}  // namespace
}  // namespace corvane
