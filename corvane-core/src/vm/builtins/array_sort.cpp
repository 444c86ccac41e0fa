#include "vm/builtins/array_sort.h"

#include <algorithm>
#include <string>

#include "value_convert.h"
#include "vm/vm.h"

namespace corvane {

Result<Array> sort_by_comparator(Vm& vm, Array items, const Value& comparator) {
    auto after = [&](const Value& a, const Value& b) -> Result<bool> {
        if (auto ok = vm.charge(1); !ok) return fail(ok.error());
        Value pair[2] = {a, b};
        auto r = vm.call_function_internal(comparator, pair);
        if (!r) return fail(r.error());
        return to_number(*r) > 0;
    };
    if (auto ok = merge_sort(items, after); !ok) return fail(ok.error());
    return items;
}

namespace {

// The texts made ahead of a text sort are kept only while they stay below this many bytes
// together; past it (elements whose texts are huge), each comparison makes both texts anew.
constexpr size_t kTextCacheBytes = 32u << 20;

Array in_order(Array& items, const std::vector<size_t>& order) {
    Array out;
    out.reserve(items.size());
    for (size_t i : order) out.push_back(std::move(items[i]));
    return out;
}

}  // namespace

Result<Array> sort_by_text(Vm& vm, Array items) {
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Each element's text is made once; the sort then orders positions by those texts.
    std::vector<std::string> texts;
    texts.reserve(items.size());
    size_t total = 0;
    for (const Value& v : items) {
        texts.push_back(to_js_string(v));
        total += texts.back().size();
        if (auto ok = vm.charge(1 + texts.back().size() / 64); !ok) return fail(ok.error());
        if (total > kTextCacheBytes) break;
    }
    if (total <= kTextCacheBytes) {
        auto after = [&](size_t a, size_t b) -> Result<bool> {
            if (auto ok = vm.charge(1 + std::min(texts[a].size(), texts[b].size()) / 256); !ok) {
                return fail(ok.error());
            }
            return texts[b] < texts[a];
        };
        if (auto ok = merge_sort(order, after); !ok) return fail(ok.error());
        return in_order(items, order);
    }
    texts = {};
    auto after = [&](size_t a, size_t b) -> Result<bool> {
        std::string ta = to_js_string(items[a]);
        std::string tb = to_js_string(items[b]);
        if (auto ok = vm.charge(1 + (ta.size() + tb.size()) / 64); !ok) return fail(ok.error());
        return tb < ta;
    };
    if (auto ok = merge_sort(order, after); !ok) return fail(ok.error());
    return in_order(items, order);
}

}  // namespace corvane
