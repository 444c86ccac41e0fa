// The stack machine: the whole state of one execution and its entry points.
//
// Every field that describes where execution stands is plain data reachable from `Vm`
// (no C++ locals hold machine state across instructions), so a snapshot can encode it and a
// rebuilt machine can continue. Transient bookkeeping that never survives an instruction
// boundary that can suspend is marked as such.
//
// Typical use by the run driver:
//   Vm vm(std::move(program), limits, external_names);
//   register_globals(vm.globals);            // builtins first ...
//   vm.set_global("input", value);           // ... then the inputs
//   vm.start_clock();
//   vm.push_top_frame();
//   Result<VmOutcome> r = vm.execute();
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "compiler/compiled_program.h"
#include "error.h"
#include "memory_meter.h"
#include "snapshot.h"
#include "str.h"
#include "value.h"
#include "vm/frame_captures.h"

namespace corvane {

// Hashing for maps keyed by Str: uses the cached hash, and accepts plain text for lookups.
struct StrHash {
    using is_transparent = void;
    size_t operator()(const Str& s) const noexcept { return static_cast<size_t>(s.hash()); }
    size_t operator()(std::string_view s) const noexcept {
        return static_cast<size_t>(hash_text(s));
    }
    size_t operator()(const std::string& s) const noexcept { return (*this)(std::string_view(s)); }
    size_t operator()(const char* s) const noexcept { return (*this)(std::string_view(s)); }
};
struct StrEq {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
        return std::string_view(a) == std::string_view(b);
    }
    // Names the compiler shares with the map's keys compare by cell first.
    bool operator()(const Str& a, const Str& b) const noexcept { return a == b; }
};
using GlobalMap = std::unordered_map<Str, Value, StrHash, StrEq>;

// Where a receiver came from, so a method's final `this` can be written back there.
// Alternatives in declared order (snapshot variant indices).
struct ReceiverSource {
    struct Global {
        Str name;
        bool operator==(const Global&) const = default;
    };
    // Local `slot` of the frame at position `frame_index` of `frames` (0 = top level).
    struct Local {
        size_t frame_index = 0;
        size_t slot = 0;
        bool operator==(const Local&) const = default;
    };
    // The `this` of the frame at position `frame_index` (the method was called on `this`,
    // or is the parent constructor run by a super call).
    struct This {
        size_t frame_index = 0;
        bool operator==(const This&) const = default;
    };
    std::variant<Global, Local, This> node;
    bool operator==(const ReceiverSource&) const = default;
};

// Where the value pushed by the latest load came from, as plain data so that recording it
// costs a few stores per load. A global's name points into the program's code, which lives
// as long as the machine. `receiver_source` gives the write-back target it denotes.
struct LoadSource {
    enum class Kind : uint8_t { None, Local, Global, This };
    Kind kind = Kind::None;
    size_t frame_index = 0;
    size_t slot = 0;
    const Str* name = nullptr;

    void reset() { kind = Kind::None; }
    void set_local(size_t frame, size_t local_slot) {
        kind = Kind::Local;
        frame_index = frame;
        slot = local_slot;
    }
    void set_global(const Str& global) {
        kind = Kind::Global;
        name = &global;
    }
    void set_this(size_t frame) {
        kind = Kind::This;
        frame_index = frame;
    }
    // The receiver source; none after no load, and none for the builtin namespace objects
    // (their methods never write a receiver back).
    std::optional<ReceiverSource> receiver_source() const;
};

// A frame's FrameCaptures, made when a closure first needs them. Most frames never make a
// closure, so a call neither builds nor releases them; until they exist a write to a local
// has nothing to note (parts made afresh read every slot).
class LazyFrameCaptures {
  public:
    LazyFrameCaptures() noexcept = default;
    LazyFrameCaptures(const LazyFrameCaptures& other)
        : p_(other.p_ ? std::make_unique<FrameCaptures>(*other.p_) : nullptr) {}
    LazyFrameCaptures& operator=(const LazyFrameCaptures& other) {
        if (this != &other) p_ = other.p_ ? std::make_unique<FrameCaptures>(*other.p_) : nullptr;
        return *this;
    }
    LazyFrameCaptures(LazyFrameCaptures&&) noexcept = default;
    LazyFrameCaptures& operator=(LazyFrameCaptures&&) noexcept = default;

    void note_write(size_t slot) {
        if (p_) p_->note_write(slot);
    }
    // Forgets the parts (they are built afresh when next needed).
    void reset() { p_.reset(); }
    // The parts, made (every run to be built) on first use.
    FrameCaptures& get() {
        if (!p_) p_ = std::make_unique<FrameCaptures>();
        return *p_;
    }
    // The frame's runs; null while the parts were never made.
    const RunTree* runs() const { return p_ ? &p_->runs : nullptr; }

  private:
    std::unique_ptr<FrameCaptures> p_;
};

struct CallFrame {
    CallFrame() = default;
    // A function's frame holding its bound locals. Sets only what differs from a default
    // frame (a call makes one each time).
    CallFrame(size_t func, std::vector<Value>&& bound_locals, size_t base) noexcept
        : func_id(func), locals(std::move(bound_locals)), stack_base(base) {}

    std::optional<size_t> func_id;  // absent for the top-level code
    size_t ip = 0;                  // next instruction
    std::vector<Value> locals;
    size_t stack_base = 0;  // operand stack length when the frame was pushed
    std::optional<Value> this_value;
    std::optional<ReceiverSource> receiver_source;
    // The class whose constructor this frame runs (set by `new` and by super calls), so
    // `super(...)` finds the right parent at any depth of a hierarchy.
    std::optional<Value> home_class;
    // The parts of this frame's locals that closures share (not saved in snapshots).
    LazyFrameCaptures captures;
};

// One active try block.
struct TryInfo {
    size_t catch_ip = 0;     // handler index in the code of the frame that opened the block
    size_t frame_depth = 0;  // number of frames when the block was opened
    size_t stack_depth = 0;  // operand stack length when the block was opened
    bool operator==(const TryInfo&) const = default;
};

// A pending iteration of an array method over an async callback. Alternatives in declared
// order (snapshot variant indices).
struct Continuation {
    struct Map {
        Value callback;
        std::vector<Value> items;
        std::vector<Value> results;
        size_t index = 0;
        size_t frame_depth = 0;
        size_t callback_frame = 0;
    };
    struct ForEach {
        Value callback;
        std::vector<Value> items;
        size_t index = 0;
        size_t frame_depth = 0;
        size_t callback_frame = 0;
    };
    std::variant<Map, ForEach> node;
};

// The receiver recorded for a method value that `GetProperty` pushed: the call whose callee
// is the value at `stack_pos` takes it. Dropped when that stack position is popped.
struct PendingReceiver {
    size_t stack_pos = 0;
    Value this_value;
    std::optional<ReceiverSource> source;  // write-back target, when the receiver is a variable
};

struct Limits {
    size_t memory_limit_bytes = 33554432;
    uint64_t time_limit_ms = 0;
    size_t max_stack_depth = 512;
    size_t max_allocations = 0;
};

struct VmComplete {
    Value value;
};
// The run stopped at a call of a host function; `snapshot` is the machine at that moment.
struct VmSuspended {
    Str function_name;
    std::vector<Value> args;
    CorvaneSnapshot snapshot;
};
using VmOutcome = std::variant<VmComplete, VmSuspended>;

// The six builtin namespace names.
inline constexpr std::string_view kNamespaceNames[] = {"console", "JSON", "Object",
                                                       "Array",   "Math", "Promise"};

struct VmSnapshot;
struct DenseProgram;
struct GlobalPlace;

// Why a nested execution loop runs: a callback called by a builtin, or a generator body.
// Neither can suspend (the native call that waits for it cannot be saved); the kind picks
// the message.
enum class NestedRun : uint8_t { Callback, Generator };

class Vm {
    // Owner of the program, which never changes while it runs; shared with the program
    // caches of the snapshots this machine takes.
    std::shared_ptr<const CompiledProgram> shared_program_;

  public:
    Vm(CompiledProgram program, Limits limits, std::unordered_set<std::string> external_functions);
    Vm(std::shared_ptr<const CompiledProgram> program, Limits limits,
       std::unordered_set<std::string> external_functions);

    // Rebuilds a machine from a decoded (and validated) snapshot: fresh builtin globals
    // with the saved globals over them, the saved frames, stacks, records and output.
    // Counters start at zero except the call depth, which counts the restored function
    // frames so the depth limit keeps bounding how many are active.
    // `known_program`, when given, is the snapshot's program already compiled (the
    // snapshot's own program field is then not used).
    // A machine is never copied (its execution form caches places in its own globals, see
    // dense_code.h); persistent_copy makes a machine from another's state.
    Vm(const Vm&) = delete;
    Vm& operator=(const Vm&) = delete;
    Vm(Vm&&) = default;

    static Vm from_snapshot(VmSnapshot snapshot,
                            std::shared_ptr<const CompiledProgram> known_program = nullptr);
    // A machine holding a copy of this one's persistent state (everything a snapshot
    // carries; values share their cells), with fresh counters and no transient state.
    // Kept by snapshots taken in memory, and copied again to resume from them.
    Vm persistent_copy() const;
    // Makes a machine built by from_snapshot or persistent_copy ready to continue: fresh
    // builtin namespaces over the saved globals, and the call depth of its frames.
    void prepare_resume();
    // Charges everything the rebuilt machine holds (values and output) to its memory meter,
    // so the memory limit covers what the program kept across a suspension.
    void charge_held_state();

    // ---- persistent machine state (what a snapshot carries) ----
    const CompiledProgram& program;
    std::vector<Value> stack;
    std::vector<CallFrame> frames;
    std::string stdout_text;
    std::vector<TryInfo> try_stack;
    std::vector<Continuation> continuations;
    // Operand-stack positions of values marked by `Spread`, ascending.
    std::vector<size_t> spread_marks;
    // Receivers of method values on the operand stack, by ascending position.
    std::vector<PendingReceiver> pending_receivers;
    // Removing a global must go with note_global_erased(); the map itself is never replaced
    // once the machine has run (the execution form keeps places in it).
    GlobalMap globals;
    std::unordered_set<std::string> external_functions;
    Limits limits;
    // The program's encoding, made at the first capture and reused by later ones (and by
    // the snapshots of a resumed run that came from this process).
    std::shared_ptr<const ProgramCache> program_cache;
    const std::shared_ptr<const CompiledProgram>& shared_program() const { return shared_program_; }

    // Instructions (or units of work) between two readings of the clock. An instruction that
    // does work proportional to a size charges it, so the clock is read often enough that no
    // run passes its time limit by more than a fraction of a millisecond.
    static constexpr size_t kTicksPerClockRead = 256;

    // ---- counters (reset on resume) ----
    size_t allocation_count = 0;
    // Bytes held live by this run's values and output, against limits.memory_limit_bytes;
    // active (charged by every cell made or freed) while execute() runs.
    MemoryMeter memory{0};
    size_t call_depth = 0;
    uint64_t next_generator_id = 0;
    std::optional<std::chrono::steady_clock::time_point> start_time;

    // ---- transient: valid only between a load and the instruction right after it ----
    // Where the value pushed by the latest LoadLocal/LoadGlobal/LoadThis came from.
    LoadSource last_load_source;

    // ---- entry points ----
    void set_global(std::string_view name, Value value);
    // Starts the time limit now.
    void start_clock();
    // Pushes the frame of the top-level code (with room for its locals).
    void push_top_frame();
    // Runs until the program completes, suspends or fails.
    Result<VmOutcome> execute();

    // Calls a function value from native code and runs it to completion in a nested loop
    // (array and promise callbacks). An error the callback does not catch itself is
    // returned; the caller's frames and try blocks are left as they were.
    Result<Value> call_function_internal(const Value& callee, std::vector<Value> args);
    // The same with the arguments in place: they are moved from.
    Result<Value> call_function_internal(const Value& callee, std::span<Value> args);

    // ---- primitives used by instructions and builtins ----
    // Counted push: fails with AllocationLimitExceeded past the maximum.
    Result<void> push(Value v);
    // Counts one allocation event without pushing. Also fails once the live bytes have
    // passed the memory limit, so every instruction that makes a value notices it.
    Result<void> count_allocation();
    // Fails with AllocationLimitExceeded unless `bytes` more fit in the memory limit; for
    // work that is about to build something large.
    Result<void> reserve_memory(size_t bytes) const;
    // Whether one more allocation event stays within the maximum and the memory limit is
    // not passed (when either fails, the general path raises the error).
    bool can_allocate() const {
        return allocation_count < limits.max_allocations && !memory.over_limit();
    }
    // Whether `n` more allocation events stay within the maximum, the memory limit not passed.
    bool allocations_left(size_t n) const {
        return allocation_count <= limits.max_allocations &&
               limits.max_allocations - allocation_count >= n && !memory.over_limit();
    }
    Result<Value> pop();
    Result<const Value*> peek() const;
    // Cuts the operand stack back to `n` values (dropping marks and receivers above it).
    void truncate_stack(size_t n) {
        if (n < stack.size()) stack.resize(n);
        if ((!spread_marks.empty() && spread_marks.back() >= n) ||
            (!pending_receivers.empty() && pending_receivers.back().stack_pos >= n)) {
            drop_records_from(n);
        }
    }
    // Whether no spread mark or pending receiver sits at position `n` or above.
    bool unmarked_from(size_t n) const {
        return (spread_marks.empty() || spread_marks.back() < n) &&
               (pending_receivers.empty() || pending_receivers.back().stack_pos < n);
    }
    // Adds work done by a long-running operation to the time budget; reads the clock when
    // enough has accumulated. Builtins that loop call this.
    Result<void> charge(size_t work);
    Result<void> check_time();

    // Installs a closure's captured variables: each name that is not a global yet becomes
    // one with the captured value. Remembers the last few closures whose names are all
    // present, so calling one of them again costs nothing until a global is removed.
    void install_captures(const Value& callee) {
        if (callee.as_closure().captures.empty()) return;
        const InstalledClosure& last = installed_[last_installed_];
        if (last.erasures == global_erasures_ && last.closure.same_cell(callee)) return;
        install_captures_slow(callee);
    }
    // Every removal of a global must call this: a closure installed before may then have
    // a name missing again.
    void note_global_erased() {
        ++global_erasures_;
        globals_epoch_ = fresh_globals_epoch();
    }
    // Renewed by every removal of a global; unique across machines. Places found in the
    // global map stay valid while it stays the same (the map is node-based).
    uint64_t globals_epoch() const { return globals_epoch_; }
    // The place cache of a global entry of the execution form (defined in dense_ops.h).
    GlobalPlace& global_place(uint32_t index);
    // Runs every instruction in its declared form, without the execution form (the
    // reference that tests compare the execution form with); call before execute().
    void run_declared_instructions_only();
    // Every change of the value of a global must call this with the global's value (its
    // place in the map): the captured part holding it is then compared again.
    void note_global_write(const Value* slot) {
        if (globals_written_overflow_) return;  // every part is compared again anyway
        for (const Value* seen : globals_written_) {
            if (seen == slot) return;
        }
        if (globals_written_.size() < kTrackedGlobalWrites) {
            globals_written_.push_back(slot);
        } else {
            globals_written_overflow_ = true;
        }
    }
    // Brings the captured parts of the globals up to date; returns the number of globals
    // read. The parts are then in `global_capture_runs()`.
    size_t refresh_global_captures();
    const RunTree& global_capture_runs() const { return global_captures_.runs; }
    RunTree& global_capture_runs() { return global_captures_.runs; }

    // Enters a function: depth check, captures, parameter binding, frame push.
    Result<void> push_call_frame(const Value& callee, std::vector<Value> args,
                                 std::optional<Value> this_value,
                                 std::optional<ReceiverSource> source,
                                 std::optional<Value> home_class = std::nullopt);
    // The same with the arguments in place: they are moved from.
    Result<void> push_call_frame(const Value& callee, std::span<Value> args,
                                 std::optional<Value> this_value,
                                 std::optional<ReceiverSource> source,
                                 std::optional<Value> home_class = std::nullopt);

    // The code of a frame.
    const std::vector<Instruction>& code_of(const CallFrame& frame) const {
        if (frame.func_id && *frame.func_id < program.functions.size()) {
            return program.functions[*frame.func_id].instructions;
        }
        return program.instructions;
    }
    const std::vector<Str>& local_names_of(const CallFrame& frame) const;

    // Removes the top (function) frame, which returned `value` or ran off its end: drops its
    // try records, writes its final `this` back to where the receiver came from, and pushes
    // the call's result onto the caller's stack.
    Result<void> finish_frame(Value value);
    // finish_frame without the push: removes the top frame and gives the call's result.
    // The frame's locals and `this` go to `left`, to be released after the push (until the
    // result is pushed, the memory they hold still counts).
    struct LeftFrame {
        std::vector<Value> locals;
        std::optional<Value> this_value;
        std::optional<Value> home_class;
    };
    Value leave_frame(Value value, LeftFrame& left);

    // A locals list for a new frame: empty, with the capacity of one a finished frame left.
    std::vector<Value> take_locals() {
        if (spare_locals_.empty()) return {};
        std::vector<Value> locals = std::move(spare_locals_.back());
        spare_locals_.pop_back();
        return locals;
    }
    // Keeps a finished frame's locals list (emptied) for a later call.
    void recycle_locals(std::vector<Value>&& locals) {
        if (spare_locals_.size() >= kSpareLocals || locals.capacity() > kSpareLocalsCapacity)
            return;
        locals.clear();
        spare_locals_.push_back(std::move(locals));
    }

    // Before a method (or constructor) frame is pushed: when the receiver shares its cell
    // with the local variable or frame `this` it was loaded from, and nothing can look at
    // that place before the callee's return writes its final `this` back there, moves the
    // place's reference into the call, so writes to `this` inside the callee need no clone.
    // Nothing can look when the callee runs no code of its own choosing (no calls, no
    // closures, no iteration, no host calls) and no try block could resume a frame that
    // still holds the place after an error.
    void lend_receiver(const std::optional<ReceiverSource>& source, const Value& this_value,
                       size_t func_index);

    // After a callback frame of an async map/forEach returned: collects its result and
    // starts the next element, or pushes the method's result. Errors end the run.
    Result<void> process_continuation();

    // Number of nested executions currently running (callbacks, generator bodies).
    size_t nested_depth() const { return nested_runs_.size(); }
    // The kind of the innermost nested execution; only meaningful when nested_depth() > 0.
    NestedRun innermost_nested() const { return nested_runs_.back(); }
    // Brackets a nested execution loop (call_function_internal, the generator runner).
    void enter_nested(NestedRun kind) { nested_runs_.push_back(kind); }
    void leave_nested() { nested_runs_.pop_back(); }
    // Opens a nested execution after checking its bounds: fails with the stack-overflow
    // error when nested executions are too many or have used up the native stack budget.
    // Returns whether this is the outermost one, which `close_nested` needs.
    Result<bool> open_nested(NestedRun kind);
    void close_nested(bool outermost);

    // Hands an instruction error to the innermost try block opened inside the current run
    // level (above `base` frames). Returns the error when there is none, or when the error
    // is never catchable (the time limit).
    Result<void> handle_error(CorvaneError error, size_t base);

  private:
    // Runs frames until the frame count drops to `base` (nested) or the run completes.
    Result<VmOutcome> run(size_t base, bool nested);
    // The step after every completed instruction: ends a nested run whose callee returned,
    // or continues a pending async array method. Returns an outcome when the run ends.
    std::optional<Result<VmOutcome>> after_instruction(size_t base, bool nested);
    void drop_records_from(size_t n);

    size_t ticks_ = 0;
    // The execution form of the program's code, each list built when its code first runs.
    std::shared_ptr<DenseProgram> dense_;
    std::vector<NestedRun> nested_runs_;
    // Emptied locals lists of finished frames, reused by the next calls.
    static constexpr size_t kSpareLocals = 64;
    static constexpr size_t kSpareLocalsCapacity = 256;
    std::vector<std::vector<Value>> spare_locals_;
    // Per function: 0 not examined yet, 1 its code runs nothing but itself, 2 it may call,
    // iterate, make closures or suspend (see lend_receiver).
    std::vector<uint8_t> self_contained_;
    bool self_contained(size_t func_index);
    // Closures whose captured names were all globals at the removal count `erasures`
    // (each entry holds the closure, so its cell is not reused while remembered).
    struct InstalledClosure {
        Value closure;
        uint64_t erasures = 0;
    };
    static constexpr size_t kInstalledClosures = 8;
    InstalledClosure installed_[kInstalledClosures];
    size_t next_installed_ = 0;
    size_t last_installed_ = 0;  // the entry that matched or was filled last
    void install_captures_slow(const Value& callee);
    uint64_t global_erasures_ = 0;
    // The globals written since the captured parts were last brought up to date (past
    // kTrackedGlobalWrites distinct ones, only that there were more).
    static constexpr size_t kTrackedGlobalWrites = 16;
    std::vector<const Value*> globals_written_;
    bool globals_written_overflow_ = false;
    // Names this machine's globals hold for sure: a part stamped with this value had all its
    // names installed since the last removal. Unique across machines, so a part shared
    // with another machine never vouches for this one.
    static uint64_t fresh_globals_epoch();
    uint64_t globals_epoch_ = fresh_globals_epoch();
    // The captured parts of the globals, for the names (removals, size) they were built
    // from: where each run starts in the map, and the run of each captured global.
    struct GlobalCaptures {
        RunTree runs;
        size_t run_count = 0;
        std::vector<GlobalMap::const_iterator> run_starts;
        std::unordered_map<const Value*, uint32_t> run_of;
        bool valid = false;
        uint64_t erasures = 0;
        size_t size = 0;
    };
    GlobalCaptures global_captures_;
    void rebuild_global_captures();
    uintptr_t native_stack_top_ = 0;
};

}  // namespace corvane
