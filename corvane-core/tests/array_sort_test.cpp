// The merge sort behind Array.prototype.sort: the same order as a stable insertion sort
// for consistent comparators, O(n log n) comparisons, and errors that stop it at once.
#include "vm/builtins/array_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "source_run.h"

namespace corvane {
namespace {

// One element to sort, with a sort key and the position it had in the input, so that a check
// against the reference shows any reordering of equal keys.
struct Item {
    int key;
    int tag;  // original position, to see stability
    // The defaulted equality compares tag as well as key, so comparing whole vectors fails when
    // two equal keys swap places.
    bool operator==(const Item&) const = default;
};

using Compare = std::function<double(const Item&, const Item&)>;

// The reference: insertion sort that swaps neighbours while compare(left, right) > 0.
std::vector<Item> insertion_sort(std::vector<Item> v, const Compare& cmp) {
    for (size_t i = 1; i < v.size(); ++i) {
        for (size_t j = i; j > 0; --j) {
            // A swap happens only on a result strictly above zero; since NaN > 0 is false, NaN and
            // 0 both stop the inner loop and leave the pair in place.
            if (!(cmp(v[j - 1], v[j]) > 0)) break;
            std::swap(v[j - 1], v[j]);
        }
    }
    return v;
}

std::pair<std::vector<Item>, size_t> merge_sorted(std::vector<Item> v, const Compare& cmp) {
    size_t calls = 0;
    // merge_sort's predicate returns true when a must go after b, mapping the number to a bool in
    // the same way as the reference, and counts every call.
    auto ok = merge_sort(v, [&](const Item& a, const Item& b) -> Result<bool> {
        ++calls;
        return cmp(a, b) > 0;
    });
    // None of these comparators fails, so an error here means merge_sort reported a failure of its
    // own.
    EXPECT_TRUE(ok.has_value());
    return {std::move(v), calls};
}

std::vector<Item> random_items(std::mt19937& rng, size_t n, int range) {
    std::uniform_int_distribution<int> d(0, range);
    std::vector<Item> v;
    for (size_t i = 0; i < n; ++i) v.push_back({d(rng), static_cast<int>(i)});
    return v;
}

TEST(ArraySort, SameOrderAsInsertionSortForConsistentComparators) {
    const std::pair<const char*, Compare> comparators[] = {
        {"ascending", [](const Item& a, const Item& b) { return double(a.key - b.key); }},
        {"descending", [](const Item& a, const Item& b) { return double(b.key - a.key); }},
        {"boolean greater", [](const Item& a, const Item& b) { return a.key > b.key ? 1.0 : 0.0; }},
        {"by parity only",
         [](const Item& a, const Item& b) { return double(a.key % 2 - b.key % 2); }},
        {"always NaN", [](const Item&, const Item&) { return std::nan(""); }},
        {"always 0", [](const Item&, const Item&) { return 0.0; }},
        {"always negative", [](const Item&, const Item&) { return -1.0; }},
        {"NaN for equal keys",
         [](const Item& a, const Item& b) {
             // The conditional's common type turns the int difference into a double, so equal keys
             // give NaN and other pairs give their signed difference.
             return a.key == b.key ? std::nan("") : a.key - b.key;
         }},
    };
    std::mt19937 rng(7);
    // Sizes just below, at and above powers of two give uneven halves, and range 1 leaves only the
    // keys 0 and 1, so ties are common.
    for (size_t n : {0u, 1u, 2u, 3u, 5u, 7u, 8u, 9u, 16u, 17u, 31u, 100u, 257u, 1000u}) {
        for (int range : {1, 3, 1000}) {
            std::vector<Item> input = random_items(rng, n, range);
            for (const auto& [name, cmp] : comparators) {
                auto [sorted, calls] = merge_sorted(input, cmp);
                EXPECT_EQ(sorted, insertion_sort(input, cmp))
                    << name << " n=" << n << " range=" << range;
            }
        }
    }
}

TEST(ArraySort, ComparisonsGrowAsNLogN) {
    auto ascending = [](const Item& a, const Item& b) { return double(a.key - b.key); };
    std::mt19937 rng(11);
    for (size_t n : {10u, 1000u, 100000u}) {
        auto [sorted, calls] = merge_sorted(random_items(rng, n, 1 << 30), ascending);
        // The bound is n times ceil(log2 n); for n = 1000 that is 1000 * 10 = 10000 comparisons.
        EXPECT_LE(calls, static_cast<size_t>(n * std::ceil(std::log2(n)))) << n;
    }
    // Input already in order costs fewer than n comparisons.
    std::vector<Item> ordered;
    for (int i = 0; i < 100000; ++i) ordered.push_back({i, i});
    // The whole sort of 100000 ordered items must take fewer than 100000 calls.
    EXPECT_LT(merge_sorted(ordered, ascending).second, ordered.size());
}

TEST(ArraySort, InconsistentComparatorsStillGiveAPermutation) {
    std::mt19937 rng(3);
    std::vector<Item> input = random_items(rng, 500, 50);
    // One comparator always says "after"; the other draws -1, 0 or 1 at random from the shared
    // generator, so no order is consistent.
    const Compare weird[] = {
        [](const Item&, const Item&) { return 1.0; },
        [&rng](const Item&, const Item&) { return double(rng() % 3) - 1; },
    };
    for (const auto& cmp : weird) {
        auto [sorted, calls] = merge_sorted(input, cmp);
        std::vector<int> tags;
        for (const Item& it : sorted) tags.push_back(it.tag);
        std::sort(tags.begin(), tags.end());
        // Sorted tags equal to 0..499 show each input element came out exactly once.
        for (int i = 0; i < 500; ++i) EXPECT_EQ(tags[static_cast<size_t>(i)], i);
        // 500 times ceil(log2 500) = 500 * 9 = 4500, the same bound as for a consistent
        // comparator.
        EXPECT_LE(calls, 500u * 9u);
    }
}

TEST(ArraySort, AnErrorStopsTheSortAtOnce) {
    std::vector<int> v(1000);
    // The values run 1000, 999, ..., 1, so almost every comparison sees a out of order.
    for (int i = 0; i < 1000; ++i) v[static_cast<size_t>(i)] = 1000 - i;
    size_t calls = 0;
    auto r = merge_sort(v, [&](int a, int b) -> Result<bool> {
        // The tenth call fails; checking that calls stays at 10 proves no comparison ran after the
        // error.
        if (++calls == 10) return fail(CorvaneError::runtime_error("stop"));
        return a > b;
    });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "runtime error: stop");
    EXPECT_EQ(calls, 10u);
}

TEST(ArraySort, ProgramComparatorCallsAndResults) {
    using test::run_text;
    // 1000 numbers in reverse order: far fewer calls than the n^2/2 of an insertion sort.
    EXPECT_EQ(run_text("calls = 0; const xs = []; for (let i = 0; i < 1000; i++) xs[i] = 1000 - i; "
                       "const s = xs.sort((a, b) => { calls = calls + 1; return a - b }); "
                       "`${s[0]},${s[999]},${calls <= 10000}`"),
              "1,1000,true");
    // The expected text shows xs left as it was while the returned s is ordered.
    EXPECT_EQ(run_text("const xs = [3, 1, 2]; const s = xs.sort((a, b) => a - b); `${xs}|${s}`"),
              "3,1,2|1,2,3");
    EXPECT_EQ(run_text("[3, 1, 2].sort((a, b) => { if (a == 1) throw 'cmp'; return a - b })"),
              "error: runtime error: cmp");
    // A long text sort is stable and orders by code point.
    EXPECT_EQ(run_text("const xs = []; for (let i = 0; i < 5000; i++) xs[i] = i % 10; "
                       "const s = xs.sort(); `${s[0]}${s[499]}${s[500]}${s[4999]}`"),
              "0019");
}

}  // namespace
}  // namespace corvane
