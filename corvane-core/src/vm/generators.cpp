// Generators: creation, the live state under "__gen_{id}", next/return, for ... of steps,
// and the generator loop that runs a body from one yield to the next.
//
// `next()` takes the live state out of the globals, rebuilds the body's frame on top of the
// caller's frames and runs the generator loop until the body yields, returns or fails. A
// yield saves the frame (locals, its operand-stack values with their spread marks and
// pending receivers, its open try blocks, the ip) back into the state and stores it again.
// An error the body does not catch within its own frames ends the generator and leaves
// `next()` as that call's error.
#include "vm/generators.h"

#include "vm/dispatch.h"
#include "vm/exec.h"

namespace corvane {

namespace {

Value iterator_result(Value value, bool done) {
    ObjectMap m;
    m.set("value", std::move(value));
    m.set("done", Value::boolean(done));
    return Value::object(std::move(m));
}

// Takes the live state of generator `id` out of the globals; nullopt when there is none
// (the generator finished, is running, or the entry is not a generator).
std::optional<GeneratorObject> take_live_state(Vm& vm, uint64_t id) {
    auto it = vm.globals.find(generator_key(id));
    if (it == vm.globals.end()) return std::nullopt;
    Value v = std::move(it->second);
    vm.globals.erase(it);
    vm.note_global_erased();
    if (!v.is_generator()) return std::nullopt;
    return std::move(v.generator_mut());
}

void store_generator(Vm& vm, GeneratorObject gen) {
    std::string key = generator_key(gen.id);
    if (gen.done) {
        vm.globals.erase(key);
        vm.note_global_erased();
        return;
    }
    vm.globals.insert_or_assign(Str(key), Value::generator(std::move(gen)));
}

Value finish_generator(Vm& vm, GeneratorObject& gen, Value value) {
    gen.done = true;
    gen.suspended.reset();
    vm.globals.erase(generator_key(gen.id));
    vm.note_global_erased();
    return iterator_result(std::move(value), true);
}

// Number of parameter slots of a generator function (its captures end with one pair per
// parameter slot, in slot order).
size_t param_slots(const CompiledFunction& fn) {
    return std::min(fn.params.count(), fn.local_names.size());
}

// Pushes the frame of a body that has not started: its parameters take the arguments
// recorded at creation; the captured variables become globals unless a global of that name
// exists.
void push_first_frame(Vm& vm, const GeneratorObject& gen, const CompiledFunction& fn) {
    for (const auto& [name, value] : gen.captures) vm.globals.try_emplace(name, value);
    const size_t n = param_slots(fn);
    std::vector<Value> locals(std::max(fn.local_count, n));
    if (gen.captures.size() >= n) {
        const size_t first = gen.captures.size() - n;
        for (size_t i = 0; i < n; ++i) locals[i] = gen.captures[first + i].second;
    }
    CallFrame frame;
    frame.func_id = gen.func_index;
    frame.this_value = gen.this_value;
    frame.locals = std::move(locals);
    frame.stack_base = vm.stack.size();
    vm.frames.push_back(std::move(frame));
}

// Rebuilds the frame of a paused body; `sent` becomes the value of the paused yield.
Result<void> push_resumed_frame(Vm& vm, GeneratorObject& gen, Value sent) {
    SuspendedFrame saved = std::move(*gen.suspended);
    gen.suspended.reset();
    const size_t base = vm.stack.size();
    for (Value& v : saved.stack) {
        if (auto ok = vm.push(std::move(v)); !ok) {
            vm.truncate_stack(base);
            return ok;
        }
    }
    if (auto ok = vm.push(std::move(sent)); !ok) {
        vm.truncate_stack(base);
        return ok;
    }
    const size_t frame_index = vm.frames.size();
    for (size_t pos : saved.spread_marks) vm.spread_marks.push_back(base + pos);
    for (SuspendedReceiver& r : saved.receivers) {
        std::optional<ReceiverSource> source;
        if (r.global) source = ReceiverSource{ReceiverSource::Global{*r.global}};
        if (r.local_slot) {
            source = ReceiverSource{ReceiverSource::Local{frame_index, *r.local_slot}};
        }
        if (r.own_this) source = ReceiverSource{ReceiverSource::This{frame_index}};
        vm.pending_receivers.push_back(
            PendingReceiver{base + r.stack_pos, std::move(r.this_value), source});
    }
    for (const SuspendedTry& t : saved.try_blocks) {
        vm.try_stack.push_back(TryInfo{t.catch_ip, frame_index + 1, base + t.stack_depth});
    }
    CallFrame frame;
    frame.func_id = gen.func_index;
    frame.this_value = gen.this_value;
    frame.ip = saved.ip;
    frame.locals = std::move(saved.locals);
    frame.stack_base = base;
    vm.frames.push_back(std::move(frame));
    return {};
}

// Removes the generator's own frame (the top one) and everything it left on the machine.
void pop_own_frame(Vm& vm) {
    const size_t base = vm.frames.back().stack_base;
    vm.frames.pop_back();
    if (vm.call_depth > 0) --vm.call_depth;
    while (!vm.try_stack.empty() && vm.try_stack.back().frame_depth > vm.frames.size())
        vm.try_stack.pop_back();
    vm.truncate_stack(base);
    vm.last_load_source.reset();
}

// Unwinds every frame of the generator's run (the own frame at position `depth` - 1 and
// the frames its body called) after an error that leaves the body.
void unwind_run(Vm& vm, size_t depth) {
    while (vm.frames.size() > depth) {
        vm.frames.pop_back();
        if (vm.call_depth > 0) --vm.call_depth;
    }
    if (vm.frames.size() == depth) pop_own_frame(vm);
}

// Saves the paused body at a yield and removes its frame.
void suspend_at_yield(Vm& vm, GeneratorObject& gen) {
    CallFrame& frame = vm.frames.back();
    const size_t base = frame.stack_base;
    const size_t frame_index = vm.frames.size() - 1;
    SuspendedFrame saved;
    gen.this_value = std::move(frame.this_value);
    saved.ip = frame.ip;
    saved.locals = std::move(frame.locals);
    if (vm.stack.size() > base) {
        saved.stack.assign(
            std::make_move_iterator(vm.stack.begin() + static_cast<std::ptrdiff_t>(base)),
            std::make_move_iterator(vm.stack.end()));
    }
    for (size_t pos : vm.spread_marks) {
        if (pos >= base) saved.spread_marks.push_back(pos - base);
    }
    for (PendingReceiver& r : vm.pending_receivers) {
        if (r.stack_pos < base) continue;
        SuspendedReceiver s{r.stack_pos - base, std::move(r.this_value), std::nullopt, std::nullopt,
                            false};
        if (r.source) {
            if (const auto* g = std::get_if<ReceiverSource::Global>(&r.source->node)) {
                s.global = g->name;
            }
            const auto* l = std::get_if<ReceiverSource::Local>(&r.source->node);
            if (l && l->frame_index == frame_index) s.local_slot = l->slot;
            const auto* t = std::get_if<ReceiverSource::This>(&r.source->node);
            s.own_this = t && t->frame_index == frame_index;
        }
        saved.receivers.push_back(std::move(s));
    }
    for (const TryInfo& t : vm.try_stack) {
        if (t.frame_depth == frame_index + 1) {
            saved.try_blocks.push_back(
                SuspendedTry{t.catch_ip, t.stack_depth > base ? t.stack_depth - base : 0});
        }
    }
    pop_own_frame(vm);
    gen.suspended = std::move(saved);
}

// The generator loop: runs the body whose frame is at position `depth` - 1 (and whatever
// it calls) until the body yields, returns, runs off its end or fails.
Result<Value> run_body(Vm& vm, GeneratorObject& gen, size_t depth) {
    auto failed = [&](CorvaneError error) -> Result<Value> {
        unwind_run(vm, depth);
        return fail(std::move(error));
    };
    for (;;) {
        if (auto ok = vm.charge(1); !ok) return failed(ok.error());
        CallFrame& frame = vm.frames.back();
        const std::vector<Instruction>& code = vm.code_of(frame);
        const bool own = vm.frames.size() == depth;
        if (frame.ip >= code.size()) {
            if (own) {
                pop_own_frame(vm);
                return finish_generator(vm, gen, Value());
            }
            // A function called by the body ran off its end: a return of undefined.
            if (auto ok = vm.finish_frame(Value()); !ok) return failed(ok.error());
            continue;
        }
        const Instruction& instruction = code[frame.ip++];
        const Op op = instruction.op();
        if (own && op == Op::Return) {
            Value value;
            if (vm.stack.size() > frame.stack_base) value = std::move(vm.stack.back());
            pop_own_frame(vm);
            return finish_generator(vm, gen, std::move(value));
        }
        if (own && op == Op::Yield) {
            if (vm.stack.size() <= frame.stack_base)
                return failed(CorvaneError::runtime_error("stack underflow"));
            Value value = std::move(vm.stack.back());
            vm.truncate_stack(vm.stack.size() - 1);
            suspend_at_yield(vm, gen);
            Value result = iterator_result(std::move(value), false);
            store_generator(vm, std::move(gen));
            return result;
        }
        VmOutcome outcome;
        // A host call fails there (the body runs nested); the end of the top-level code
        // cannot happen above the body's frame.
        Result<bool> r = dispatch(vm, instruction, outcome);
        if (r && *r) r = fail(CorvaneError::runtime_error("cannot suspend inside a generator"));
        if (!r) {
            if (auto h = vm.handle_error(std::move(r.error()), depth - 1); !h)
                return failed(h.error());
            continue;
        }
        if (vm.frames.size() < depth) {
            // An instruction other than Return removed the body's frame.
            return fail(CorvaneError::runtime_error("generator frame lost"));
        }
    }
}

// Runs the generator (taken out of the globals) until its next yield or its end.
Result<Value> generator_next(Vm& vm, GeneratorObject gen, Value sent) {
    if (gen.done) return iterator_result(Value(), true);
    if (gen.func_index >= vm.program.functions.size()) {
        return fail(CorvaneError::runtime_error("invalid function index"));
    }
    if (vm.call_depth + 1 > vm.limits.max_stack_depth) {
        CorvaneError error = CorvaneError::stack_overflow(vm.call_depth + 1);
        store_generator(vm, std::move(gen));  // nothing ran: the generator stays as it was
        return fail(std::move(error));
    }
    auto outermost = vm.open_nested(NestedRun::Generator);
    if (!outermost) {
        store_generator(vm, std::move(gen));
        return fail(outermost.error());
    }
    if (gen.suspended) {
        if (auto ok = push_resumed_frame(vm, gen, std::move(sent)); !ok) {
            vm.close_nested(*outermost);
            return fail(ok.error());
        }
        ++vm.call_depth;
    } else {
        push_first_frame(vm, gen, vm.program.functions[gen.func_index]);
        ++vm.call_depth;
        // Installing the captured variables is work in proportion to their number.
        if (auto ok = vm.charge(gen.captures.size() / 16); !ok) {
            unwind_run(vm, vm.frames.size());
            vm.close_nested(*outermost);
            return fail(ok.error());
        }
    }
    vm.last_load_source.reset();
    auto r = run_body(vm, gen, vm.frames.size());
    vm.close_nested(*outermost);
    return r;
}

const Value* member(const Value& object, std::string_view key) {
    return object.is_object() ? object.as_object().find(key) : nullptr;
}

}  // namespace

std::string generator_key(uint64_t id) {
    return "__gen_" + std::to_string(id);
}

bool is_generator_key(std::string_view name) {
    return name.starts_with("__gen_");
}

Result<Value> create_generator(Vm& vm, const Value& callee, std::span<const Value> args,
                               std::optional<Value> this_value) {
    const Closure& closure = callee.as_closure();
    const CompiledFunction& fn = vm.program.functions[closure.func_index];
    GeneratorObject gen;
    gen.captures.assign(closure.captures.begin(), closure.captures.end());
    // Parameter i lives in slot i; the slot's name is the parameter's (or its hidden name,
    // which a destructuring or defaulted parameter's prologue reads).
    const size_t n = param_slots(fn);
    for (size_t i = 0; i < n; ++i) {
        if (fn.params.has_rest() && i + 1 == fn.params.count()) {
            Array rest;
            if (i < args.size())
                rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            gen.captures.emplace_back(fn.local_names[i], Value::array(std::move(rest)));
        } else {
            gen.captures.emplace_back(fn.local_names[i], i < args.size() ? args[i] : Value());
        }
    }
    if (auto ok = vm.charge(gen.captures.size() / 16); !ok) return fail(ok.error());
    gen.id = vm.next_generator_id++;
    gen.func_index = closure.func_index;
    gen.this_value = std::move(this_value);
    // The program holds a handle (id and function only); the live state in the globals is
    // the only holder of the captures and the paused frame.
    GeneratorObject handle;
    handle.id = gen.id;
    handle.func_index = gen.func_index;
    store_generator(vm, std::move(gen));
    return Value::generator(std::move(handle));
}

Result<GeneratorStep> generator_step_for_of(Vm& vm, int64_t id) {
    std::optional<GeneratorObject> state = take_live_state(vm, static_cast<uint64_t>(id));
    if (!state) return GeneratorStep{Value(), true};
    auto r = generator_next(vm, std::move(*state), Value());
    if (!r) return fail(r.error());
    const Value* done = member(*r, "done");
    const Value* value = member(*r, "value");
    return GeneratorStep{value ? *value : Value(), done && done->is_bool() && done->as_bool()};
}

Result<std::optional<Value>> call_generator_method(Vm& vm, const Value& receiver,
                                                   std::string_view method,
                                                   std::span<const Value> args) {
    if (method != "next" && method != "return") return std::optional<Value>();
    Value arg = args.empty() ? Value() : args[0];
    std::optional<GeneratorObject> state = take_live_state(vm, receiver.as_generator().id);
    if (method == "return") {
        // The body's finally blocks do not run.
        if (state) return std::optional<Value>(finish_generator(vm, *state, std::move(arg)));
        return std::optional<Value>(iterator_result(std::move(arg), true));
    }
    if (!state) return std::optional<Value>(iterator_result(Value(), true));
    auto r = generator_next(vm, std::move(*state), std::move(arg));
    if (!r) return fail(r.error());
    return std::optional<Value>(std::move(*r));
}

Result<void> drain_generator(Vm& vm, const Value& generator, std::vector<Value>& out) {
    const int64_t id = static_cast<int64_t>(generator.as_generator().id);
    for (;;) {
        auto step = generator_step_for_of(vm, id);
        if (!step) return fail(step.error());
        if (step->done) return {};
        if (auto ok = vm.count_allocation(); !ok) return ok;
        out.push_back(std::move(step->value));
    }
}

}  // namespace corvane
