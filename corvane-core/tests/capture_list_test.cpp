// Captured lists kept as shared parts: they read as one flat list, copy by sharing, are
// written to snapshots exactly as lists of their own would be, are charged once per part,
// are released without recursion, and the machine rebuilds only the runs of variables
// written between two closures.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "memory_meter.h"
#include "small_stack.h"
#include "snapshot/byte_writer.h"
#include "snapshot/value_codec.h"
#include "snapshot_test_util.h"
#include "source_run.h"
#include "value.h"
#include "vm/frame_captures.h"

namespace corvane {
namespace {

CapturePartRef part_of(std::vector<std::pair<std::string, Value>> entries) {
    CapturePart* part = CapturePart::make(entries.size());
    for (auto& [name, value] : entries) part->entries.emplace_back(Str(name), std::move(value));
    return CapturePartRef::adopt(part);
}

Value closure_of(std::initializer_list<CapturePartRef> parts) {
    Closure c;
    for (const CapturePartRef& p : parts) c.captures.append_part(p);
    return Value::function(std::move(c));
}

std::vector<std::string> names_of(const CaptureList& list) {
    std::vector<std::string> out;
    for (const auto& [name, value] : list) out.push_back(name.str());
    return out;
}

TEST(CaptureList, PartsReadAsOneFlatList) {
    CaptureList list;
    list.append_part(part_of({{"a", Value::integer(1)}, {"b", Value::integer(2)}}));
    list.append_part(part_of({}));  // an empty part adds nothing
    list.append_part(part_of({{"c", Value::integer(3)}}));
    list.emplace_back(Str("d"), Value::integer(4));
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"a", "b", "c", "d"}));
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].second.as_int(), static_cast<int64_t>(i + 1));
    EXPECT_TRUE(CaptureList().begin() == CaptureList().end());
}

TEST(CaptureList, CopiesShareTheirPartsAndAppendToTheirOwn) {
    CaptureList a;
    a.emplace_back(Str("x"), Value::integer(1));
    CaptureList b = a;
    ASSERT_EQ(b.parts().size(), 1u);
    EXPECT_EQ(a.parts()[0].get(), b.parts()[0].get());
    b.emplace_back(Str("y"), Value::integer(2));
    EXPECT_EQ(names_of(a), (std::vector<std::string>{"x"}));
    EXPECT_EQ(names_of(b), (std::vector<std::string>{"x", "y"}));
}

std::string encode(const Value& v) {
    codec::ByteWriter w;
    codec::ValueWriter values(w);
    EXPECT_TRUE(values.write(v));
    return w.take();
}

// Two closures sharing one part hold its array once (the array's cell has one holder); two
// closures with lists of their own hold it twice. Both are written alike: the array in
// full under the first closure, a back-reference under the second.
TEST(CaptureList, SharedPartsAreWrittenLikeListsOfTheirOwn) {
    CapturePartRef shared =
        part_of({{"xs", Value::array({Value::integer(7)})}, {"s", Value::string("t")}});
    ASSERT_EQ(shared->entries[0].second.ref_count(), 1u);
    Value sharing = Value::array({closure_of({shared}), closure_of({shared})});

    Value xs = Value::array({Value::integer(7)});
    Value s = Value::string("t");
    Value own = Value::array(
        {test::closure(0, {{"xs", xs}, {"s", s}}), test::closure(0, {{"xs", xs}, {"s", s}})});
    xs = Value();
    s = Value();
    EXPECT_EQ(test::hex(encode(sharing)), test::hex(encode(own)));
}

TEST(CaptureList, APartIsChargedOnceWhateverHoldsIt) {
    MemoryMeter meter(size_t{1} << 30);
    {
        MemoryMeter::Scope scope(meter);
        CapturePartRef part = part_of({{"a", Value::integer(1)}});
        const size_t with_part = meter.live();
        EXPECT_GE(with_part, CapturePartRef::bytes_of(*part.get()));
        Value f = closure_of({part});
        const size_t with_one = meter.live();
        Value g = closure_of({part});
        EXPECT_EQ(meter.live() - with_one, with_one - with_part);  // the closure cell only
        part = CapturePartRef();
        f = Value();
        g = Value();
        EXPECT_EQ(meter.live(), 0u);
    }
}

// Each level's two closures share one part holding both closures of the level below.
TEST(CaptureList, ReleasingSharedPartsDoesNotRecurse) {
    test::run_on_small_stack([] {
        Value a = closure_of({});
        Value b = a;
        for (int i = 0; i < 200'000; ++i) {
            CapturePartRef part = part_of({{"a", std::move(a)}, {"b", std::move(b)}});
            a = closure_of({part});
            b = closure_of({part});
        }
        a = Value();
        b = Value();
    });
    SUCCEED();
}

const Value& local(const Vm& vm, std::string_view name) {
    const std::vector<Str>& names = vm.program.local_names;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].view() == name) return vm.frames.at(0).locals.at(i);
    }
    throw std::out_of_range(std::string(name));
}

std::string wide_scope(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "let v" + std::to_string(i) + " = " + std::to_string(i) + "; ";
    return s;
}

// 100 variables in slots 0..99 (runs of kRun), then fs in slot 100; the last part holds
// the globals (here the one builtin namespace that is captured).
TEST(CaptureList, ClosuresShareTheRunsNotWrittenBetweenThem) {
    constexpr size_t kRun = FrameCaptures::kRun;
    static_assert(70 / kRun != 100 / kRun && 2 / kRun != 70 / kRun,
                  "v1, v2, v70 and fs lie in three different runs");
    test::SourceRun r =
        test::run_program(wide_scope(100) +
                          "let fs: any[] = [0, 0, 0]; fs[0] = () => v1; fs[1] = () => v2; "
                          "v70 = -1; fs[2] = () => v3; 0");
    ASSERT_EQ(r.text, "0");
    const Array& fs = local(*r.vm, "fs").as_array();
    const auto& f = fs.at(0).as_closure().captures.parts();
    const auto& g = fs.at(1).as_closure().captures.parts();
    const auto& h = fs.at(2).as_closure().captures.parts();
    const size_t runs = (101 + kRun - 1) / kRun;
    ASSERT_EQ(f.size(), runs + 1);
    ASSERT_EQ(g.size(), runs + 1);
    ASSERT_EQ(h.size(), runs + 1);
    const size_t v70 = 70 / kRun;
    const size_t with_fs = 100 / kRun;
    for (size_t i = 0; i < runs; ++i) {
        if (i == v70 || i == with_fs) continue;
        EXPECT_EQ(f[i].get(), g[i].get()) << i;
        EXPECT_EQ(f[i].get(), h[i].get()) << i;
    }
    EXPECT_EQ(f[v70].get(), g[v70].get());
    EXPECT_NE(g[v70].get(), h[v70].get());          // v70 was written
    EXPECT_NE(f[with_fs].get(), g[with_fs].get());  // fs was written
    EXPECT_EQ(f[runs].get(), h[runs].get());        // the globals
    EXPECT_EQ(h[v70]->entries[70 % kRun].second.as_int(), -1);
    EXPECT_EQ(g[v70]->entries[70 % kRun].second.as_int(), 70);
}

// A global written between two closures: only its run is made anew.
TEST(CaptureList, AWrittenGlobalRenewsOnlyItsRun) {
    std::string installs = "const install = () => v0";
    for (int i = 1; i < 100; ++i) installs += " + v" + std::to_string(i);
    test::SourceRun r = test::run_program(
        wide_scope(100) + installs +
        "; install(); let fs: any[] = [0, 0]; const w = () => { v5 = v5 + 1 }; w(); "
        "fs[0] = () => 1; w(); fs[1] = () => 2; 0");
    ASSERT_EQ(r.text, "0");
    const Array& fs = local(*r.vm, "fs").as_array();
    const auto& a = fs.at(0).as_closure().captures.parts();
    const auto& b = fs.at(1).as_closure().captures.parts();
    ASSERT_EQ(a.size(), b.size());
    // The locals v0..v99, install, fs and w fill the first runs; the globals follow.
    const size_t local_runs = (103 + FrameCaptures::kRun - 1) / FrameCaptures::kRun;
    size_t renewed = 0;
    for (size_t i = local_runs; i < a.size(); ++i) renewed += a[i].get() != b[i].get();
    EXPECT_EQ(renewed, 1u);
}

TEST(CaptureList, ClosuresCallAndCaptureAsTheScopeSays) {
    const test::SourceCase cases[] = {
        {"let a = 1; const f = () => a; a = 2; const g = () => a; [f(), g(), a].join()", "1,1,2"},
        {"let xs = [1]; const f = () => xs[0]; xs[0] = 5; const g = () => xs[0]; [g(), f()].join()",
         "5,5"},
        {"let xs = [1]; const f = () => xs; xs[0] = 5; f()[0] + xs[0]", "6"},
        {"function k(n: number) { const c = () => n; return n > 0 ? c() + k(n - 1) : c() } k(40)",
         "1640"},
    };
    for (const auto& c : cases) EXPECT_EQ(test::run_text(c.source), c.expected) << c.source;
    for (int n : {7, 8, 9, 31, 32, 33, 64, 65, 513, 2100}) {
        std::string src = wide_scope(n) + "const f = () => v0; v" + std::to_string(n - 1) +
                          " = -5; const g = () => v" + std::to_string(n - 1) + "; g()";
        EXPECT_EQ(test::run_text(src), "-5") << n;
        // The first closure still holds the value before the write, and installs it.
        std::string first = wide_scope(n) + "const f = () => v" + std::to_string(n - 1) + "; v" +
                            std::to_string(n - 1) + " = -5; const g = () => v" +
                            std::to_string(n - 1) + "; [f(), g()].join()";
        EXPECT_EQ(test::run_text(first), std::to_string(n - 1) + "," + std::to_string(n - 1)) << n;
    }
}

}  // namespace
}  // namespace corvane
