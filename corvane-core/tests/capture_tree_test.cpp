// Captured lists as trees of shared nodes: lists built from many parts read as one flat
// list in every way, and closures made in a wide scope share everything but the runs
// written between them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "memory_meter.h"
#include "small_stack.h"
#include "source_run.h"
#include "value.h"

namespace corvane {
namespace {

// A name with a number (appended, which keeps GCC's overlap warning quiet).
std::string named(const char* prefix, int i) {
    std::string s(prefix);
    s += std::to_string(i);
    return s;
}

CapturePartRef single(const std::string& name, int64_t v) {
    CapturePart* part = CapturePart::make(1);
    part->entries.emplace_back(Str(name), Value::integer(v));
    return CapturePartRef::adopt(part);
}

TEST(CaptureTree, ManyPartsAndPairsReadAsOneFlatList) {
    CaptureList list;
    for (int i = 0; i < 3000; ++i) {
        if (i % 3 == 0) {
            list.append_part(single(named("p", i), i));
        } else {
            list.emplace_back(Str(named("e", i)), Value::integer(i));
        }
    }
    CaptureList copy = list;
    copy.emplace_back(Str("last"), Value::integer(3000));
    ASSERT_EQ(list.size(), 3000u);
    ASSERT_EQ(copy.size(), 3001u);
    int64_t expect = 0;
    for (const auto& [name, value] : list) EXPECT_EQ(value.as_int(), expect++);
    EXPECT_EQ(expect, 3000);
    for (size_t i : {0u, 1u, 2u, 999u, 2999u})
        EXPECT_EQ(list[i].second.as_int(), static_cast<int64_t>(i));
    EXPECT_EQ(copy[3000].first.view(), "last");
    size_t pairs = 0;
    for (size_t i = 0; i < list.parts().size(); ++i) pairs += list.parts()[i]->entries.size();
    EXPECT_EQ(pairs, 3000u);
}

// 3,000 variables: the two closures differ in the runs of v2500 and of fs only.
TEST(CaptureTree, WideScopesShareAllButTheWrittenRuns) {
    std::string src;
    for (int i = 0; i < 3000; ++i)
        src += "let v" + std::to_string(i) + " = " + std::to_string(i) + "; ";
    test::SourceRun r = test::run_program(
        src + "let fs: any[] = [0, 0]; fs[0] = () => v1; v2500 = -1; fs[1] = () => v2; 0");
    ASSERT_EQ(r.text, "0");
    const std::vector<Str>& names = r.vm->program.local_names;
    size_t fs_slot = 0;
    while (names.at(fs_slot).view() != "fs") ++fs_slot;
    const Array& fs = r.vm->frames.at(0).locals.at(fs_slot).as_array();
    const CaptureList& a = fs.at(0).as_closure().captures;
    const CaptureList& b = fs.at(1).as_closure().captures;
    ASSERT_EQ(a.parts().size(), b.parts().size());
    size_t renewed = 0;
    for (size_t i = 0; i < a.parts().size(); ++i)
        renewed += a.parts()[i].get() != b.parts()[i].get();
    EXPECT_EQ(renewed, 2u);
    EXPECT_EQ(a[2500].second.as_int(), 2500);
    EXPECT_EQ(b[2500].second.as_int(), -1);
    EXPECT_EQ(
        test::run_text(
            src + "const f = () => v2999; v2999 = 7; const g = () => v2999; [f(), g()].join()"),
        "2999,2999");
}

// Lists of many parts mixing plain values (numbers, texts) with containers, some parts and
// nodes shared with a longer-lived list: each dying list gives back exactly what it was
// charged, the shared ones keep their values, and a chain of 100,000 lists, each holding
// the one before in the middle of a part, dies without recursion.
TEST(CaptureTree, DyingListsOfMixedValuesGiveBackEverything) {
    MemoryMeter meter(size_t{1} << 34);
    test::run_on_small_stack([&meter] {
        MemoryMeter::Scope scope(meter);
        CaptureList kept;
        for (int i = 0; i < 100; ++i) kept.append_part(single(named("k", i), i));
        const size_t with_kept = meter.live();
        Value previous;
        for (int i = 0; i < 100'000; ++i) {
            CaptureList list = kept;  // shares every node and part of `kept`
            CapturePart* part = CapturePart::make(5);
            part->entries.emplace_back(Str("n"), Value::integer(i));
            part->entries.emplace_back(Str("s"), Value::string(named("text ", i)));
            part->entries.emplace_back(Str("prev"), std::move(previous));
            part->entries.emplace_back(Str("xs"), Value::array({Value::integer(i)}));
            part->entries.emplace_back(Str("m"), Value::integer(-i));
            list.append_part(CapturePartRef::adopt(part));
            previous = Value::function(Closure{0, std::move(list)});
        }
        const CaptureList& last = previous.as_closure().captures;
        EXPECT_EQ(last.size(), 105u);
        EXPECT_EQ(last[100].second.as_int(), 99'999);
        EXPECT_EQ(last[101].second.as_str_view(), "text 99999");
        previous = Value();
        EXPECT_EQ(meter.live(), with_kept);
        int64_t expect = 0;
        for (const auto& [name, value] : kept) EXPECT_EQ(value.as_int(), expect++);
        EXPECT_EQ(expect, 100);
    });
    EXPECT_EQ(meter.live(), 0u);
}

}  // namespace
}  // namespace corvane
