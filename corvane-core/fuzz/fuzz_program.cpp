// Program text through parse, compile and run under tight limits. Every suspension is
// followed twice, resuming the snapshot in memory and through its bytes (dump, load,
// resume): both routes must end alike, since the machine kept in memory is by definition
// what the bytes decode to.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_support.h"

namespace corvane::fuzz {
namespace {

std::span<const uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string describe(const Result<ResumeResult>& r) {
    if (!r) return "error " + r.error().display();
    return outcome_text(r->state) + "\nprinted " + r->stdout_text;
}

// Resumes `s` both ways with `answer`; returns the in-memory result to go on with.
Result<ResumeResult> resume_both_ways(const Suspended& s, const Value& answer) {
    auto bytes = s.snapshot.dump();
    check_clean_error(bytes, "dump");
    auto in_memory = s.snapshot.resume(answer);
    check_clean_error(in_memory, "resume in memory");
    if (!bytes) return in_memory;  // a state with no encoding (a generator): capture failed

    auto loaded = CorvaneSnapshot::load(as_bytes(*bytes));
    if (!loaded) fail_check("load of dumped bytes", loaded.error().display());
    auto from_bytes = loaded->resume(answer);
    check_clean_error(from_bytes, "resume from bytes");

    bool timing = (!in_memory && timing_dependent(in_memory.error())) ||
                  (!from_bytes && timing_dependent(from_bytes.error()));
    if (!timing && describe(in_memory) != describe(from_bytes)) {
        fail_check("resume in memory and from bytes differ",
                   "in memory:  " + describe(in_memory) + "\nfrom bytes: " + describe(from_bytes));
    }
    return in_memory;
}

void run_program(std::string code) {
    CorvaneRun run = tight_run(std::move(code));
    auto r = run.run({});
    check_clean_error(r, "run");
    if (!r) return;
    VmState state = std::move(r->state);
    for (int i = 0; i < kMaxResumes; ++i) {
        const auto* s = std::get_if<Suspended>(&state);
        if (!s) return;
        auto next = resume_both_ways(*s, Value::integer(i + 1));
        if (!next) return;
        state = std::move(next->state);
    }
}

}  // namespace
}  // namespace corvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string code(reinterpret_cast<const char*>(data), size);
    corvane::fuzz::on_small_stack([&] { corvane::fuzz::run_program(std::move(code)); });
    return 0;
}
