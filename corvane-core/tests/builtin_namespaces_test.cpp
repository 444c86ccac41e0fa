// Runs that install one shared set of builtin namespaces behave exactly like runs that make
// their own: same results, same errors, and the same memory accounting at every limit,
// while the shared cells stay as they were built.
#include <gtest/gtest.h>

#include <string>

#include "corvane_run.h"
#include "value_convert.h"
#include "vm/builtins/globals.h"

using namespace corvane;

namespace {

std::string outcome(const Result<RunResult>& r) {
    if (!r) return "error: " + r.error().display();
    if (const auto* complete = std::get_if<Complete>(&r->state)) {
        return to_js_string(complete->value) + " | " + r->stdout_text;
    }
    return "suspended";
}

// Programs that reach the namespace objects in every way a program can, writing into them
// and growing them, so that the memory limit falls inside their work.
constexpr const char* kPrograms[] = {
    "Math.PI = 4; JSON.stringify(Math)",
    "Math.extra = [1, 2, 3]; Math.more = 'text'; Object.keys(Math).join()",
    "console.x = 1; JSON['y'] = 2; Array.z = {a: 1}; Promise.q = [1]; Object.w = Object;"
    "JSON.stringify([console, JSON, Array, Promise, Object])",
    "const M = Math; M.PI = 0; let n = 0; for (const k of Object.keys(M)) { M[k + 'x'] = n++; }"
    "JSON.stringify(M)",
    "function f(m) { m.PI = 1; return m } const xs = [f(Math), Math]; JSON.stringify(xs)",
    "let s = ''; for (let i = 0; i < 20; i++) { console.log(i); Math['k' + i] = s += 'ab'; }"
    "Object.keys(Math).length",
    "Math.max(1, 2) + Math.PI",
};

}  // namespace

TEST(BuiltinNamespaces, SharedCellsGiveTheOutcomesOfFreshOnesAtEveryMemoryLimit) {
    const BuiltinNamespaces shared = BuiltinNamespaces::make();
    for (const char* code : kPrograms) {
        CorvaneRun run;
        run.code = code;
        int limits_with_an_error = 0;
        for (size_t limit = 0; limit <= 6000; limit += 8) {
            run.memory_limit_bytes = limit;
            const std::string fresh = outcome(run.run({}, nullptr));
            EXPECT_EQ(outcome(run.run({}, &shared)), fresh) << code << " at " << limit;
            limits_with_an_error += fresh.starts_with("error");
        }
        EXPECT_GT(limits_with_an_error, 0) << code;  // the scan reaches the memory limit
        run.memory_limit_bytes = CorvaneRun::kDefaultMemoryLimitBytes;
        EXPECT_FALSE(outcome(run.run({}, nullptr)).starts_with("error")) << code;
    }
}

TEST(BuiltinNamespaces, SharedCellsAreNeverChangedByARun) {
    const BuiltinNamespaces shared = BuiltinNamespaces::make();
    const BuiltinNamespaces fresh = BuiltinNamespaces::make();
    for (const char* code : kPrograms) {
        CorvaneRun run;
        run.code = code;
        ASSERT_TRUE(run.run({}, &shared)) << code;
    }
    for (size_t i = 0; i < BuiltinNamespaces::kCount; ++i) {
        EXPECT_EQ(shared.entries[i].name, fresh.entries[i].name);
        const ObjectMap& got = shared.entries[i].value.as_object();
        const ObjectMap& want = fresh.entries[i].value.as_object();
        ASSERT_EQ(got.size(), want.size()) << shared.entries[i].name.view();
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got.entries()[k].key, want.entries()[k].key);
            EXPECT_TRUE(strict_eq(got.entries()[k].value, want.entries()[k].value));
        }
        // Only the set itself holds the cell once the runs are over.
        EXPECT_EQ(shared.entries[i].value.ref_count(), 1u);
    }
}
