// Generators: creation is part of a call; a body runs piecewise, one `next()` at a time, in
// the generator loop, from one `yield` to the next. The live state of an unfinished
// generator is kept in the globals under "__gen_{id}"; the `Generator` value a program
// holds is a handle whose id names that state, so copies of it share one generator.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vm/vm.h"

namespace corvane {

// The key under which the live state of generator `id` is kept in the globals.
std::string generator_key(uint64_t id);

// Whether a global name is the key of a generator's live state. Such entries are machine
// state, not variables: closures do not capture them.
bool is_generator_key(std::string_view name);

// Creates a generator for a call of a generator function (the body does not run). A
// generator method called on an object gets that object as the body's `this`.
Result<Value> create_generator(Vm& vm, const Value& callee, std::span<const Value> args,
                               std::optional<Value> this_value = std::nullopt);

struct GeneratorStep {
    Value value;
    bool done = false;
};
// One step of a for ... of over generator `id`: runs the body to its next yield or its
// end. A finished (or running) generator gives done.
Result<GeneratorStep> generator_step_for_of(Vm& vm, int64_t id);

// `gen.next(arg)` / `gen.return(arg)`; nullopt for any other method name.
Result<std::optional<Value>> call_generator_method(Vm& vm, const Value& receiver,
                                                   std::string_view method,
                                                   std::span<const Value> args);

// Runs the generator of handle `generator` to its end and appends every yielded value to
// `out` (spread and Array.from of a generator).
Result<void> drain_generator(Vm& vm, const Value& generator, std::vector<Value>& out);

}  // namespace corvane
