// Machine state, stack primitives, limits, frames, the execution loop and the try handler.
// GCC 12 reports a false "may be used uninitialized" for moves of the outcome variant
// (its vector member) when the sanitizers are enabled.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "vm/vm.h"

#include <algorithm>
#include <atomic>

#include "value_convert.h"
#include "vm/call_path.h"
#include "vm/captures.h"
#include "vm/dispatch.h"
#include "vm/exec.h"

namespace corvane {

namespace {
// Callbacks run by builtins nest native calls; both bounds turn deep nesting into the
// stack-overflow error long before the native stack (512 KiB on small threads) runs out.
constexpr size_t kMaxNestedExecutions = 200;
constexpr uintptr_t kNativeStackBudget = 256 * 1024;

uintptr_t native_stack_position() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}
}  // namespace

Vm::Vm(CompiledProgram program_in, Limits limits_in, std::unordered_set<std::string> externals)
    : Vm(std::make_shared<const CompiledProgram>(std::move(program_in)), limits_in,
         std::move(externals)) {}

Vm::Vm(std::shared_ptr<const CompiledProgram> program_in, Limits limits_in,
       std::unordered_set<std::string> externals)
    : shared_program_(std::move(program_in)),
      program(*shared_program_),
      external_functions(std::move(externals)),
      limits(limits_in),
      memory(limits_in.memory_limit_bytes) {}

void Vm::set_global(std::string_view name, Value value) {
    auto it = globals.insert_or_assign(Str(name), std::move(value)).first;
    note_global_write(&it->second);
}

uint64_t Vm::fresh_globals_epoch() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void Vm::start_clock() {
    start_time = std::chrono::steady_clock::now();
}

void Vm::push_top_frame() {
    // Built in place: a frame is large, and moving one in costs a run more code than
    // building it where it stays.
    const size_t base = stack.size();
    CallFrame& frame = frames.emplace_back();
    frame.locals.resize(program.local_names.size());
    frame.stack_base = base;
}

const std::vector<Str>& Vm::local_names_of(const CallFrame& frame) const {
    if (frame.func_id && *frame.func_id < program.functions.size()) {
        return program.functions[*frame.func_id].local_names;
    }
    return program.local_names;
}

Result<void> Vm::count_allocation() {
    if (++allocation_count > (limits.max_allocations & memory.allocation_mask())) {
        --allocation_count;     // keep the count at what actually happened
        memory.take_failure();  // a refusal is reported by this error
        return fail(CorvaneError::allocation_limit_exceeded());
    }
    return {};
}

Result<void> Vm::reserve_memory(size_t bytes) const {
    if (!memory.fits(bytes)) return fail(CorvaneError::allocation_limit_exceeded());
    return {};
}

Result<void> Vm::push(Value v) {
    if (auto ok = count_allocation(); !ok) return ok;
    stack.push_back(std::move(v));
    return {};
}

Result<Value> Vm::pop() {
    if (stack.empty()) return fail(CorvaneError::runtime_error("stack underflow"));
    Value v = std::move(stack.back());
    truncate_stack(stack.size() - 1);
    return v;
}

Result<const Value*> Vm::peek() const {
    if (stack.empty()) return fail(CorvaneError::runtime_error("stack underflow"));
    return &stack.back();
}

void Vm::drop_records_from(size_t n) {
    while (!spread_marks.empty() && spread_marks.back() >= n) spread_marks.pop_back();
    while (!pending_receivers.empty() && pending_receivers.back().stack_pos >= n)
        pending_receivers.pop_back();
}

std::optional<ReceiverSource> LoadSource::receiver_source() const {
    switch (kind) {
        case Kind::Local:
            return ReceiverSource{ReceiverSource::Local{frame_index, slot}};
        case Kind::This:
            return ReceiverSource{ReceiverSource::This{frame_index}};
        case Kind::Global:
            for (std::string_view n : kNamespaceNames) {
                if (n == name->view()) return std::nullopt;
            }
            return ReceiverSource{ReceiverSource::Global{*name}};
        default:
            return std::nullopt;
    }
}

Result<void> Vm::check_time() {
    ticks_ = 0;
    if (!start_time) return {};
    auto elapsed = std::chrono::steady_clock::now() - *start_time;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    if (ms >= 0 && static_cast<uint64_t>(ms) > limits.time_limit_ms) {
        return fail(CorvaneError::time_limit_exceeded());
    }
    return {};
}

Result<void> Vm::charge(size_t work) {
    ticks_ += work;
    if (ticks_ >= kTicksPerClockRead) return check_time();
    return {};
}

void Vm::install_captures_slow(const Value& callee) {
    const Closure& closure = callee.as_closure();
    for (size_t i = 0; i < kInstalledClosures; ++i) {
        if (installed_[i].erasures == global_erasures_ && installed_[i].closure.same_cell(callee)) {
            last_installed_ = i;
            return;
        }
    }
    const size_t work = install_captured(globals, closure.captures.top().get(), globals_epoch_);
    installed_[next_installed_] = InstalledClosure{callee, global_erasures_};
    last_installed_ = next_installed_;
    next_installed_ = (next_installed_ + 1) % kInstalledClosures;
    // Installing is work in proportion to the number of variables installed.
    ticks_ += work / 16;
}

Result<void> Vm::push_call_frame(const Value& callee, std::vector<Value> args,
                                 std::optional<Value> this_value,
                                 std::optional<ReceiverSource> source,
                                 std::optional<Value> home_class) {
    return push_call_frame(callee, std::span<Value>(args), std::move(this_value), std::move(source),
                           std::move(home_class));
}

Result<void> Vm::push_call_frame(const Value& callee, std::span<Value> args,
                                 std::optional<Value> this_value,
                                 std::optional<ReceiverSource> source,
                                 std::optional<Value> home_class) {
    if (!callee.is_function() || callee.as_closure().func_index >= program.functions.size()) {
        return fail(CorvaneError::runtime_error("invalid function index"));
    }
    if (call_depth + 1 > limits.max_stack_depth)
        return fail(CorvaneError::stack_overflow(call_depth + 1));
    const Closure& closure = callee.as_closure();
    const CompiledFunction& fn = program.functions[closure.func_index];
    install_captures(callee);
    std::vector<Value> locals = take_locals();
    bind_arguments(fn, args.data(), args.size(), locals);
    ++call_depth;
    if (this_value) lend_receiver(source, *this_value, closure.func_index);
    // Built in place with its locals: no default list to replace.
    CallFrame& frame = frames.emplace_back(closure.func_index, std::move(locals), stack.size());
    if (this_value) {
        frame.this_value = std::move(this_value);
        frame.receiver_source = std::move(source);
    }
    if (home_class) frame.home_class = std::move(home_class);
    return {};
}

namespace {
// Writes a method's final `this` to the variable (or frame `this`) its receiver came from.
void write_back(Vm& vm, const ReceiverSource& source, const Value& value) {
    if (const auto* g = std::get_if<ReceiverSource::Global>(&source.node)) {
        auto it = vm.globals.insert_or_assign(g->name, value).first;
        vm.note_global_write(&it->second);
    } else if (const auto* l = std::get_if<ReceiverSource::Local>(&source.node)) {
        if (l->frame_index >= vm.frames.size()) return;
        auto& locals = vm.frames[l->frame_index].locals;
        if (l->slot >= locals.size()) locals.resize(l->slot + 1);
        locals[l->slot] = value;
        vm.frames[l->frame_index].captures.note_write(l->slot);
    } else {
        const auto& t = std::get<ReceiverSource::This>(source.node);
        if (t.frame_index < vm.frames.size() && vm.frames[t.frame_index].this_value) {
            vm.frames[t.frame_index].this_value = value;
        }
    }
}

void drop_records_above(Vm& vm, size_t frame_count) {
    while (!vm.try_stack.empty() && vm.try_stack.back().frame_depth > frame_count)
        vm.try_stack.pop_back();
}
}  // namespace

Value Vm::leave_frame(Value value, LeftFrame& left) {
    CallFrame& callee = frames.back();
    const size_t base = callee.stack_base;
    left.this_value = std::move(callee.this_value);
    std::optional<ReceiverSource> source;
    if (left.this_value) source = std::move(callee.receiver_source);
    left.locals = std::move(callee.locals);
    if (callee.home_class) left.home_class = std::move(callee.home_class);
    frames.pop_back();
    if (call_depth > 0) --call_depth;
    drop_records_above(*this, frames.size());
    Value result = std::move(value);
    if (left.this_value) {
        if (source) write_back(*this, *source, *left.this_value);
        if (result.is_undefined()) result = std::move(*left.this_value);
    }
    truncate_stack(base);
    return result;
}

Result<void> Vm::finish_frame(Value value) {
    LeftFrame left;
    auto pushed = push(leave_frame(std::move(value), left));
    recycle_locals(std::move(left.locals));
    return pushed;
}

Result<void> Vm::handle_error(CorvaneError error, size_t base) {
    if (error.kind() == CorvaneError::Kind::TimeLimitExceeded) return fail(std::move(error));
    if (try_stack.empty() || try_stack.back().frame_depth <= base) return fail(std::move(error));
    TryInfo record = try_stack.back();
    try_stack.pop_back();
    while (frames.size() > record.frame_depth && frames.size() > 1) {
        frames.pop_back();
        if (call_depth > 0) --call_depth;
    }
    // A pending async callback whose frame is gone can never deliver its result.
    while (!continuations.empty()) {
        size_t cb =
            std::visit([](const auto& c) { return c.callback_frame; }, continuations.back().node);
        if (cb < frames.size()) break;
        continuations.pop_back();
    }
    if (stack.size() > record.stack_depth) truncate_stack(record.stack_depth);
    last_load_source.reset();
    if (auto ok = push(Value::string(error.display())); !ok) return ok;
    frames.back().ip = record.catch_ip;
    return {};
}

Result<VmOutcome> Vm::execute() {
    if (frames.empty()) return fail(CorvaneError::runtime_error("no frame to execute"));
    native_stack_top_ = native_stack_position();
    MemoryMeter::Scope metering(memory);
    auto r = run(0, false);
    native_stack_top_ = 0;
    // A last instruction may have passed the limit with nothing pushed after it, or
    // failed with a text cut short because the whole text would have passed it.
    if (memory.take_failure() && (r || r.error().kind() != CorvaneError::Kind::TimeLimitExceeded)) {
        return fail(CorvaneError::allocation_limit_exceeded());
    }
    return r;
}

namespace {
// Whether one more nested execution may open here: fewer than the maximum run (`depth`)
// and the native stack used since the outermost one (whose position `top` holds, 0 while
// none runs) stays within its budget. Sets `outermost` and, for the outermost, `top`;
// changes nothing when it may not open.
[[gnu::always_inline]] inline bool nested_fits(uintptr_t& top, size_t depth, bool& outermost) {
    outermost = top == 0;
    const uintptr_t here = native_stack_position();
    if (outermost) top = here;
    if (depth >= kMaxNestedExecutions || (top > here && top - here > kNativeStackBudget)) {
        if (outermost) top = 0;
        return false;
    }
    return true;
}
}  // namespace

Result<bool> Vm::open_nested(NestedRun kind) {
    bool outermost = false;
    if (!nested_fits(native_stack_top_, nested_depth(), outermost))
        return fail(CorvaneError::stack_overflow(call_depth + 1));
    enter_nested(kind);
    return outermost;
}

void Vm::close_nested(bool outermost) {
    leave_nested();
    if (outermost) native_stack_top_ = 0;
}

Result<Value> Vm::call_function_internal(const Value& callee, std::vector<Value> args) {
    return call_function_internal(callee, std::span<Value>(args));
}

Result<Value> Vm::call_function_internal(const Value& callee, std::span<Value> args) {
    if (!callee.is_function()) {
        return fail(CorvaneError::type_error(to_js_string(callee) + " is not a function"));
    }
    // open_nested in place, without its Result (a callback per element makes this hot).
    bool outermost = false;
    if (!nested_fits(native_stack_top_, nested_depth(), outermost))
        return fail(CorvaneError::stack_overflow(call_depth + 1));
    enter_nested(NestedRun::Callback);
    auto close = [this, outermost] { close_nested(outermost); };
    const size_t base = frames.size();
    const size_t stack_base = stack.size();
    auto pushed = push_call_frame(callee, args, std::nullopt, std::nullopt);
    if (!pushed) {
        close();
        return fail(pushed.error());
    }
    auto r = run(base, true);
    close();
    if (!r) {
        // Confine the error to this call: remove what the callback left behind.
        while (frames.size() > base) {
            frames.pop_back();
            if (call_depth > 0) --call_depth;
        }
        drop_records_above(*this, base);
        truncate_stack(stack_base);
        return fail(r.error());
    }
    if (auto* suspended = std::get_if<VmSuspended>(&*r)) {
        (void)suspended;
        return fail(CorvaneError::runtime_error("cannot suspend inside array callback"));
    }
    // The callee's result is on top of the operand stack (the run's outcome carries none).
    Value result;
    if (stack.size() > stack_base) {
        result = std::move(stack.back());
        truncate_stack(stack.size() - 1);
    }
    return result;
}

}  // namespace corvane
