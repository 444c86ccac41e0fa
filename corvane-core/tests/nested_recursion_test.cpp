// Recursion that goes through native code (generator bodies, promise callbacks, array
// callbacks, spreads of generators) ends in the stack-overflow error on a thread with a
// 512 KiB stack, whatever the call-depth limit, and leaves the machine consistent.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "source_run.h"

namespace corvane {
namespace {

struct Job {
    const char* source;
    Limits limits;
    std::string text;
};

void* run_job(void* arg) {
    auto* job = static_cast<Job*>(arg);
    job->text = test::run_program(job->source, job->limits).text;
    return nullptr;
}

std::string run_on_small_stack(const char* source, size_t max_depth) {
    Job job{source, Limits{size_t{1} << 32, 20000, max_depth, 1'000'000'000}, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attr, run_job, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    return job.text;
}

TEST(NestedRecursion, EndsInStackOverflowOnASmallStack) {
    const char* programs[] = {
        "function* g(n) { yield* g(n + 1) } g(0).next()",
        "function* g(n) { for (const x of g(n + 1)) yield x } [...g(0)]",
        "function* g(n) { yield Array.from(g(n + 1)) } g(0).next()",
        "function* g(n) { yield [1].map(() => g(n + 1).next()) } g(0).next()",
        "function f(n) { return Promise.resolve(n).then(x => f(x + 1)) } f(0)",
        "function f(n) { return Promise.reject(n).catch(x => f(x + 1)) } f(0)",
        "function f(n) { return Promise.resolve(n).finally(() => f(n + 1)) } f(0)",
        "function f(n) { return [2, 1].sort((a, b) => f(n + 1)) } f(0)",
        "function f(n) { return [1].filter(() => f(n + 1)) } f(0)",
        "function f(n) { return [[1]].map(xs => xs.map(async () => f(n + 1))) } f(0)",
        "function f(n) { return [...g(n)] } function* g(n) { yield f(n + 1) } f(0)",
    };
    for (const char* source : programs) {
        for (size_t depth : {size_t{512}, size_t{1'000'000}}) {
            std::string text = run_on_small_stack(source, depth);
            EXPECT_EQ(text.rfind("error: stack overflow (depth ", 0), 0u)
                << source << " -> " << text;
        }
    }
}

TEST(NestedRecursion, DepthLimitCountsGeneratorFrames) {
    // A generator body's frame counts toward the depth limit like a call. (The limit is low
    // so that it comes before the bound on native nesting, also in sanitizer builds.)
    auto r = test::run_program("function* g(n) { yield* g(n + 1) } g(0).next()",
                               Limits{size_t{1} << 32, 20000, 5, 1'000'000'000});
    EXPECT_EQ(r.text, "error: stack overflow (depth 6)");
    ASSERT_TRUE(r.vm);
    EXPECT_EQ(r.vm->nested_depth(), 0u);
    // Caught, the machine is back where the try block began.
    r = test::run_program(
        "function* g(n) { yield* g(n + 1) } let m = ''; try { g(0).next() } catch (e) { m = e } m",
        Limits{size_t{1} << 32, 20000, 5, 1'000'000'000});
    EXPECT_EQ(r.text, "stack overflow (depth 6)");
    EXPECT_EQ(r.vm->call_depth, 0u);
    EXPECT_EQ(r.vm->frames.size(), 1u);
    EXPECT_EQ(r.vm->nested_depth(), 0u);
}

}  // namespace
}  // namespace corvane
