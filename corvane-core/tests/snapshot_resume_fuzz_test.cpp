// Damaged snapshot bytes (truncated, bit-flipped, spliced) are loaded and resumed: every
// variant ends in a result or a clean error, never a crash (this runs under the sanitizers).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "corvane_run.h"
#include "snapshot/vm_snapshot.h"
#include "vm_state.h"

namespace corvane {
namespace {

// Programs stopped at a host call with state in every part of the machine: frames with
// receivers, try blocks, spread marks, method values, closures, classes, continuations.
const char* const kSeeds[] = {
    "let xs = [1, \"two\", {three: 3.5}]; const r = fetch(xs.length); xs.concat([r])",
    "function f(n) { try { return fetch(n) * 2 } catch (e) { return e } } let t = 0;"
    " for (let i = 0; i < 3; i++) t += f(i); t",
    "class P { constructor(v) { this.v = v } } class C extends P { constructor() { super(fetch()); "
    "} }"
    " const c = new C(); c.v",
    "const m = Math.max; const o = { k: [1, 2], add(x) { this.k = [...this.k, x] } };"
    " o.add(m(...o.k, fetch(...o.k))); o.k",
    "let a = [1]; for (let i = 0; i < 8; i++) a = [a, a]; const r = fetch(); a.length + r",
    "const ids = [1, 2, 3]; const out = ids.map(async id => (await fetch(id)) + id); out",
};

std::string dumped_snapshot(const char* code) {
    CorvaneRun run;
    run.code = code;
    run.external_functions = {"fetch"};
    run.time_limit_ms = 20;
    auto r = run.run({});
    EXPECT_TRUE(r.has_value()) << code;
    if (!r) return {};
    auto* s = std::get_if<Suspended>(&r->state);
    EXPECT_NE(s, nullptr) << code;
    if (!s) return {};
    auto bytes = s->snapshot.dump();
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : std::string();
}

std::span<const uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Loads and resumes `bytes` (following a few more host calls); true when it ended in a
// result, false for a clean error.
bool resume_variant(const std::string& bytes) {
    auto loaded = CorvaneSnapshot::load(as_bytes(bytes));
    if (!loaded) {
        EXPECT_EQ(loaded.error().display().rfind("snapshot error: load failed: ", 0), 0u);
        return false;
    }
    // A damaged limit could allow a long run; the machine would honour it, but this test
    // only wants to know that nothing breaks, so it skips variants that raised the limit.
    auto data = loaded->data();
    auto view =
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data->data()), data->size());
    if (auto decoded = decode_vm_snapshot(view); decoded && decoded->limits.time_limit_ms > 200)
        return false;

    auto result = loaded->resume(Value::integer(1));
    for (int calls = 0; result && calls < 4; ++calls) {
        auto* again = std::get_if<Suspended>(&result->state);
        if (!again) return true;
        result = again->snapshot.resume(Value::integer(1));
    }
    if (!result) {
        EXPECT_FALSE(result.error().display().empty());
        return false;
    }
    return true;
}

TEST(SnapshotResumeFuzz, DamagedBytesEndInAResultOrACleanError) {
    std::vector<std::string> seeds;
    for (const char* code : kSeeds) seeds.push_back(dumped_snapshot(code));
    std::mt19937 rng(20240917);
    size_t results = 0, errors = 0;
    auto count = [&](const std::string& variant) {
        (resume_variant(variant) ? results : errors) += 1;
    };
    for (size_t s = 0; s < seeds.size(); ++s) {
        const std::string& data = seeds[s];
        ASSERT_GT(data.size(), 8u);
        const size_t n = data.size();
        for (size_t cut = 0; cut < n; cut += 1 + n / 150) count(data.substr(0, cut));
        for (int i = 0; i < 300; ++i) {
            std::string flipped = data;
            int flips = 1 + static_cast<int>(rng() % 3);
            for (int f = 0; f < flips; ++f)
                flipped[1 + rng() % (n - 1)] ^= static_cast<char>(1 << (rng() % 8));
            count(flipped);
        }
        for (int i = 0; i < 100; ++i) {
            size_t a = 1 + rng() % (n - 1), b = 1 + rng() % (n - 1);
            if (a > b) std::swap(a, b);
            count(data.substr(0, a) + data.substr(b));
            // ... and the tail of another snapshot after this one's head
            const std::string& other = seeds[(s + 1) % seeds.size()];
            count(data.substr(0, a) + other.substr(std::min(b, other.size())));
        }
        // Every byte set to 0xFF in turn: endless integers, huge counts, bad tags.
        for (size_t i = 1; i < n; i += 1 + n / 200) {
            std::string bad = data;
            bad[i] = static_cast<char>(0xFF);
            count(bad);
        }
    }
    EXPECT_GT(results + errors, 3000u);
    EXPECT_GT(errors, 0u);
    EXPECT_GT(results, 0u);
}

}  // namespace
}  // namespace corvane
