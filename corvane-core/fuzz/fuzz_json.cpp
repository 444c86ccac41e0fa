// JSON.parse text: read, written back and printed by a program that receives the text as
// an input, under the same tight limits as every other fuzzed run.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"

namespace corvane::fuzz {
namespace {

constexpr const char* kProgram =
    "const v = JSON.parse(text); const s = JSON.stringify(v); "
    "console.log(v); [s, String(v), typeof v, v]";

void read_json(std::string text) {
    CorvaneRun run = tight_run(kProgram);
    auto r = run.run({{"text", Value::string(text)}});
    check_clean_error(r, "JSON.parse");
    if (r) (void)outcome_text(r->state);
}

}  // namespace
}  // namespace corvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    corvane::fuzz::on_small_stack([&] { corvane::fuzz::read_json(std::move(text)); });
    return 0;
}
