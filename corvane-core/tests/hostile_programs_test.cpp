// Short programs that build deeply nested or heavily shared values run to their result or
// to a clean error on a thread with a 512 KiB stack, including the release of everything
// they built once the run is over.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "corvane_run.h"
#include "small_stack.h"
#include "value_convert.h"

namespace corvane {
namespace {

// finished is set only after the run's result has been destroyed inside the small-stack thread, so
// it stays false if that thread never reaches the end of its work.
struct Outcome {
    bool finished = false;              // the run returned and its machine was destroyed
    std::optional<std::string> result;  // to_js_string of the completed value
    std::string error;                  // the error's display text
};

// The default memory limit of 1 GiB leaves the allocation count as the usual bound; callers that
// pass kDefaultMemoryLimitBytes make memory the bound instead.
Outcome run_program(const std::string& code, size_t max_allocations,
                    size_t memory_limit_bytes = size_t{1} << 30) {
    Outcome out;
    test::run_on_small_stack([&] {
        CorvaneRun run;
        run.code = code;
        run.max_allocations = max_allocations;
        run.memory_limit_bytes = memory_limit_bytes;
        run.time_limit_ms = 60'000;
        {
            auto r = run.run({});
            if (r) {
                if (auto* done = std::get_if<Complete>(&r->state))
                    out.result = to_js_string(done->value);
            } else {
                out.error = r.error().display();
            }
        }
        out.finished = true;
    });
    return out;
}

// A null result means only finished and an empty error are checked.
struct Case {
    const char* name;
    std::string code;
    const char* result;  // nullptr: the final statement is a loop
};

// loops("a ", 3, "{}", " 1") gives "a for (let i = 0; i < 3; i++) {} 1".
std::string loops(const char* before, int n, const char* body, const char* after) {
    return std::string(before) + "for (let i = 0; i < " + std::to_string(n) + "; i++) " + body +
           after;
}

// n copies of open, then middle, then n copies of close: nest("(", "0", ")", 2) gives "((0))".
std::string nest(const std::string& open, const char* middle, const std::string& close, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += open;
    out += middle;
    for (int i = 0; i < n; ++i) out += close;
    return out;
}

// Each a=[a,a] adds one level and doubles the number of paths through the value, so a walk over
// every path would not end, while 6e4 levels test recursion depth on the small stack.
TEST(HostilePrograms, DeepSharedValuesAreReleasedOnASmallStack) {
    const Case cases[] = {
        {"array holding its child twice", "let a=[];for(let i=0;i<6e3;i++)a=[a,a]", nullptr},
        {"same, ten times deeper", "let a=[];for(let i=0;i<6e4;i++)a=[a,a]", nullptr},
        {"object holding its child twice",
         "let o: any = {}; for (let i = 0; i < 6000; i++) o = {x: o, y: o}; 1", "1"},
        {"same, ten times deeper",
         "let o: any = {}; for (let i = 0; i < 60000; i++) o = {x: o, y: o}; 1", "1"},
        {"closure chain",
         "let f = () => 0; for (let i = 0; i < 50000; i++) { const g = f; f = () => g; }", nullptr},
        {"closure chain, ten times longer",
         "let f = () => 0; for (let i = 0; i < 500000; i++) { const g = f; f = () => g; }",
         nullptr},
        {"closures capturing one value twice",
         loops("let f: any = () => 0; ", 100000, "{ const g = f; const h = f; f = () => [g, h]; }",
               " 2"),
         "2"},
        {"objects and arrays holding closures",
         loops("let o: any = {}; ", 100000, "{ const p = o; o = {f: () => p, a: [p, p]}; }", " 3"),
         "3"},
        {"14 levels of s<i<( (parsed in linear time)",
         "let x=0,s=0,i=0; x=" + nest("s<i<(x=", "1", ")", 14), "true"},
        {"the result itself is deep",
         "let a: any = []; for (let i = 0; i < 6e4; i++) a = [a]; a.length", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A budget of 100 million allocations lets every loop run to its end.
        Outcome out = run_program(c.code, 100'000'000);
        EXPECT_TRUE(out.finished);
        EXPECT_EQ(out.error, "");
        if (c.result) {
            EXPECT_EQ(out.result.value_or("<none>"), c.result);
        }
    }
}

// With the default allocation budget the deeper variants stop early; what they built so
// far is released just the same.
TEST(HostilePrograms, TenTimesDeeperLessThanNestingIsAParseError) {
    // 140 levels pass the nesting limit; rfind(prefix, 0) == 0 checks that the error starts with
    // the prefix.
    Outcome out = run_program("let x=0,s=0,i=0; x=" + nest("s<i<(x=", "1", ")", 140), 100'000);
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(out.error.rfind("parse error: Nesting too deep", 0), 0u) << out.error;
}

TEST(HostilePrograms, StoppedRunsReleaseWhatTheyBuilt) {
    // The loop never ends by itself and stops at one million allocations; finished shows that the
    // partly built structure was still released.
    Outcome out = run_program("let a=[];while(true)a=[a,a]", 1'000'000);
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(out.error, "allocation limit exceeded");
}

// Programs that multiply memory stop at the memory limit (32 MiB by default) with the
// allocation-limit error, whatever the allocation count allows.
TEST(HostilePrograms, MemoryAmplificationStopsAtTheMemoryLimit) {
    const Case cases[] = {
        {"a long line printed forever",
         "const line = \"z\".repeat(9000000); for (;;) console.log(line);", nullptr},
        {"concat doubling", "let a = [1, 2]; for (;;) a = a.concat(a);", nullptr},
        {"spread doubling", "let a = [1, 2]; for (;;) a = [...a, ...a];", nullptr},
        {"flat doubling", "let a: any = [1, 2]; for (;;) a = [a, a].flat();", nullptr},
        {"a text spread into characters", "const c = [...\"ab\".repeat(5000000)];", nullptr},
        {"a large array held in every frame",
         "function f(n: number): number { const a = 'x'.repeat(30000).split(''); "
         "return f(n + 1) + a.length; } f(0)",
         nullptr},
        {"a hugely shared array printed",
         "let a: any = [1]; for (let i = 0; i < 60; i++) a = [a, a]; console.log(a);", nullptr},
        {"the same array as a property key",
         "let a: any = [1]; for (let i = 0; i < 60; i++) a = [a, a]; const o: any = {}; o[a] = 1;",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With a billion allowed allocations, the memory limit is what stops these programs, even
        // though its error text names the allocation limit.
        Outcome out = run_program(c.code, 1'000'000'000, CorvaneRun::kDefaultMemoryLimitBytes);
        EXPECT_TRUE(out.finished);
        EXPECT_EQ(out.error, "allocation limit exceeded");
    }
}

TEST(HostilePrograms, TheMemoryLimitIsCatchableAndReleasesWhatWasBuilt) {
    // n counts finished doublings, so "20" means the array held 2^20 elements when the next concat
    // hit the limit, and the catch turned the error into text.
    Outcome out = run_program(
        "let n = 0, r = ''; try { let a = [1]; for (;;) { a = a.concat(a); n++; } } "
        "catch (e) { r = n + ':' + e; } r",
        1'000'000, CorvaneRun::kDefaultMemoryLimitBytes);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.result.value_or("<none>"), "20:allocation limit exceeded");
}

}  // namespace
}  // namespace corvane
