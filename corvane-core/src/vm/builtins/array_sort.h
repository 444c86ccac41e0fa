// Array.prototype.sort as the machine runs it: a stable merge sort, by comparator or by the
// text of each element.
#pragma once

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "error.h"
#include "value.h"

namespace corvane {

class Vm;

// Sorts `items` with a comparator function of the program. Two elements trade places only
// when the comparator's result, read as a number, is greater than 0 (a NaN, non-numeric, 0
// or negative result keeps their order). For every comparator that is a consistent order
// the result is that of the stable insertion sort, with O(n log n) comparator calls.
Result<Array> sort_by_comparator(Vm& vm, Array items, const Value& comparator);

// Sorts `items` by the text of each element, compared byte by byte (so by code point), a
// prefix first; stable.
Result<Array> sort_by_text(Vm& vm, Array items);

// Stable bottom-up merge sort of `v`. `after(a, b)` (a Result<bool>) tells whether `a`,
// which stands before `b`, must move after it; it is only ever asked about an earlier
// element and a later one, in that order. Runs that are already in order are not merged.
template <class T, class After>
Result<void> merge_sort(std::vector<T>& v, After&& after) {
    const size_t n = v.size();
    if (n < 2) return {};
    for (size_t i = 0; i + 1 < n; i += 2) {
        auto r = after(v[i], v[i + 1]);
        if (!r) return fail(r.error());
        if (*r) std::swap(v[i], v[i + 1]);
    }
    std::vector<T> left;
    for (size_t width = 2; width < n; width *= 2) {
        for (size_t lo = 0; lo + width < n; lo += 2 * width) {
            const size_t mid = lo + width;
            const size_t hi = n - mid > width ? mid + width : n;
            auto ordered = after(v[mid - 1], v[mid]);
            if (!ordered) return fail(ordered.error());
            if (!*ordered) continue;
            left.assign(std::make_move_iterator(v.begin() + static_cast<std::ptrdiff_t>(lo)),
                        std::make_move_iterator(v.begin() + static_cast<std::ptrdiff_t>(mid)));
            size_t i = 0;
            size_t j = mid;
            size_t k = lo;
            while (i < left.size() && j < hi) {
                auto r = after(left[i], v[j]);
                if (!r) return fail(r.error());
                v[k++] = *r ? std::move(v[j++]) : std::move(left[i++]);
            }
            while (i < left.size()) v[k++] = std::move(left[i++]);
        }
    }
    return {};
}

}  // namespace corvane
