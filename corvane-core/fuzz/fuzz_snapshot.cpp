// Snapshot bytes through load and resume. Seeded with real snapshots (see
// make_snapshot_seeds.cpp); a mutated snapshot must end in a result, a further host call
// or a clean error. Bytes that decode to limits far above the fuzzing ones are skipped:
// the machine would honour them, but one input must stay cheap.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_support.h"
#include "snapshot/vm_snapshot.h"

namespace corvane::fuzz {
namespace {

constexpr uint64_t kMaxTimeLimitMs = 100;
constexpr size_t kMaxAllocationsAccepted = 200000;

bool limits_are_cheap(const CorvaneSnapshot& snapshot) {
    auto data = snapshot.data();
    if (!data) return false;
    std::span<const uint8_t> view(reinterpret_cast<const uint8_t*>(data->data()), data->size());
    auto decoded = decode_vm_snapshot(view);
    if (!decoded) return true;  // resume reports the decoding error itself
    return decoded->limits.time_limit_ms <= kMaxTimeLimitMs &&
           decoded->limits.max_allocations <= kMaxAllocationsAccepted;
}

// Returns -1 for inputs not worth keeping in the corpus.
int load_and_resume(std::span<const uint8_t> bytes) {
    auto loaded = CorvaneSnapshot::load(bytes);
    check_clean_error(loaded, "load");
    if (!loaded) return 0;
    if (!limits_are_cheap(*loaded)) return -1;

    auto result = loaded->resume(Value::integer(1));
    for (int i = 0; result && i < kMaxResumes; ++i) {
        const auto* again = std::get_if<Suspended>(&result->state);
        if (!again) break;
        // A state the machine reached is one it can write and read back.
        auto dumped = again->snapshot.dump();
        check_clean_error(dumped, "dump after a resume");
        if (dumped) {
            std::span<const uint8_t> view(reinterpret_cast<const uint8_t*>(dumped->data()),
                                          dumped->size());
            if (auto back = CorvaneSnapshot::load(view); !back) {
                fail_check("load of dumped bytes", back.error().display());
            }
        }
        result = again->snapshot.resume(Value::integer(i + 2));
    }
    check_clean_error(result, "resume");
    if (result) (void)outcome_text(result->state);
    return 0;
}

}  // namespace
}  // namespace corvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int verdict = 0;
    corvane::fuzz::on_small_stack([&] { verdict = corvane::fuzz::load_and_resume({data, size}); });
    return verdict;
}
