// Consistency checks of a decoded snapshot: every index the machine uses without checking
// it again (or that would let it allocate without bound) is checked here, before the
// machine runs.
#include <algorithm>
#include <string>
#include <type_traits>
#include <unordered_set>

#include "snapshot/vm_snapshot.h"

namespace corvane {

namespace {

using Check = std::expected<void, std::string>;

// Every failure goes through here, so each message carries the same prefix, e.g. "inconsistent
// snapshot: no frame to continue".
std::unexpected<std::string> bad(std::string what) {
    return std::unexpected("inconsistent snapshot: " + std::move(what));
}

// Names the code list in messages: func 3 gives "function 3", and no func gives the top-level
// code.
std::string where(std::optional<size_t> func) {
    return func ? "function " + std::to_string(*func) : std::string("the top-level code");
}

// Local slots a code list can address: its named slots, and at least one per parameter.
size_t slot_bound(const CompiledProgram& p, std::optional<size_t> func) {
    // The top-level code has no parameters, so its named slots are the bound; for a function with
    // 2 local names and 3 parameters the bound is 3.
    if (!func) return p.local_names.size();
    const CompiledFunction& f = p.functions[*func];
    return std::max(f.local_names.size(), f.params.count());
}

const std::vector<Instruction>& code_of(const CompiledProgram& p, std::optional<size_t> func) {
    return func ? p.functions[*func].instructions : p.instructions;
}

// One instruction of a code list of `size` instructions with `slots` local slots. Every
// count (operands, entries, members) is bounded by the code size: the compiler emits at
// least one instruction per operand in the same code list. Returns what is wrong, or null.
const char* check_instruction(const Instruction& ins, size_t size, size_t slots, size_t functions) {
    // Targets may equal `size`: a jump or handler at one past the last instruction lands at the
    // end of the code. With 10 instructions, target 10 passes and 11 fails. Instruction kinds not
    // listed carry nothing to check here.
    return std::visit(
        [&](const auto& i) -> const char* {
            using T = std::decay_t<decltype(i)>;
            if constexpr (std::is_same_v<T, ins::Jump> || std::is_same_v<T, ins::JumpIfFalse> ||
                          std::is_same_v<T, ins::JumpIfTrue> ||
                          std::is_same_v<T, ins::JumpIfNullish>) {
                if (i.target > size) return "a jump leads past the end of its code";
            } else if constexpr (std::is_same_v<T, ins::TryStart>) {
                if (i.catch_target > size || (i.finally_target && *i.finally_target > size)) {
                    return "a handler starts past the end of its code";
                }
            } else if constexpr (std::is_same_v<T, ins::MakeClosure>) {
                if (i.func_id >= functions) return "a closure names a missing function";
            } else if constexpr (std::is_same_v<T, ins::LoadLocal> ||
                                 std::is_same_v<T, ins::StoreLocal>) {
                // `slots` comes from slot_bound, so a slot index must lie below the larger of the
                // named locals and the parameters.
                if (i.slot >= slots) return "a local slot is out of range";
            } else if constexpr (std::is_same_v<T, ins::MakeArray> ||
                                 std::is_same_v<T, ins::MakeObject> ||
                                 std::is_same_v<T, ins::Concat> ||
                                 std::is_same_v<T, ins::DestructureArray>) {
                if (i.count > size) return "an operand count exceeds its code";
            } else if constexpr (std::is_same_v<T, ins::Call> || std::is_same_v<T, ins::New> ||
                                 std::is_same_v<T, ins::SuperCall> ||
                                 std::is_same_v<T, ins::CallExternal>) {
                if (i.argc > size) return "an argument count exceeds its code";
            } else if constexpr (std::is_same_v<T, ins::MakeClass>) {
                if (i.method_count > size || i.static_count > size) {
                    return "a class member count exceeds its code";
                }
            }
            return nullptr;
        },
        ins.node);
}

// Stops at the first bad instruction and reports it together with the code list it sits in.
Check check_code(const CompiledProgram& p, std::optional<size_t> func) {
    const std::vector<Instruction>& code = code_of(p, func);
    const size_t slots = slot_bound(p, func);
    for (const Instruction& ins : code) {
        if (const char* wrong = check_instruction(ins, code.size(), slots, p.functions.size())) {
            return bad(std::string(wrong) + " in " + where(func));
        }
    }
    return {};
}

// A receiver source that frames below `frame_limit` may name.
Check check_source(const VmSnapshot& s, const CompiledProgram& p, const ReceiverSource& source,
                   size_t frame_limit) {
    // Global sources carry only a name and pass unchecked. For a frame's receiver, `frame_limit`
    // is that frame's own index, so a frame may name only frames below it; pending receivers pass
    // the full frame count.
    if (const auto* l = std::get_if<ReceiverSource::Local>(&source.node)) {
        if (l->frame_index >= frame_limit) return bad("a receiver names a missing frame");
        const CallFrame& f = s.frames[l->frame_index];
        // A slot is in range when it lies below the code's slot bound or below the frame's saved
        // locals, whichever is larger.
        if (l->slot >= std::max(slot_bound(p, f.func_id), f.locals.size())) {
            return bad("a receiver names a missing local slot");
        }
    } else if (const auto* t = std::get_if<ReceiverSource::This>(&source.node)) {
        if (t->frame_index >= frame_limit || !s.frames[t->frame_index].this_value) {
            return bad("a receiver names a frame without this");
        }
    }
    return {};
}

// Frames are checked bottom to top: the bottom one runs the top-level code and every other one
// runs a function that exists. An ip equal to the code size is allowed, as for jumps. Stack bases
// never decrease and stay within the stack, so bases 0, 2, 2, 5 over a stack of 6 pass, while 0,
// 3, 1 fails at frame 2.
Check check_frames(const VmSnapshot& s, const CompiledProgram& p) {
    if (s.frames.empty()) return bad("no frame to continue");
    size_t base = 0;
    for (size_t i = 0; i < s.frames.size(); ++i) {
        const CallFrame& f = s.frames[i];
        if (i == 0 && f.func_id) return bad("the bottom frame is not the top-level code");
        if (i > 0 && (!f.func_id || *f.func_id >= p.functions.size())) {
            return bad("frame " + std::to_string(i) + " names a missing function");
        }
        if (f.ip > code_of(p, f.func_id).size()) {
            return bad("frame " + std::to_string(i) + " resumes past the end of its code");
        }
        if (f.stack_base < base || f.stack_base > s.stack.size()) {
            return bad("frame " + std::to_string(i) + " has a stack base out of order");
        }
        base = f.stack_base;
        // The source is checked against frames below i only, which the loop has already validated.
        if (f.receiver_source) {
            if (auto ok = check_source(s, p, *f.receiver_source, i); !ok) return ok;
        }
    }
    return {};
}

Check check_try_stack(const VmSnapshot& s, const CompiledProgram& p) {
    // frame_depth counts frames, so its smallest legal value is 1, the bottom frame, and the
    // owning frame sits at frame_depth - 1. Depths must not decrease along the try stack and may
    // at most equal the frame count.
    size_t depth = 1;
    for (const TryInfo& t : s.try_stack) {
        if (t.frame_depth < depth || t.frame_depth > s.frames.size()) {
            return bad("a try block names a missing frame");
        }
        depth = t.frame_depth;
        const CallFrame& owner = s.frames[t.frame_depth - 1];
        if (t.catch_ip > code_of(p, owner.func_id).size()) {
            return bad("a try handler starts past the end of its code");
        }
        if (t.stack_depth > s.stack.size()) return bad("a try block is above the stack");
    }
    return {};
}

Check check_continuations(const VmSnapshot& s, const CompiledProgram& p) {
    // Starts at 1 because a callback runs in a function frame, never in the bottom frame; each
    // continuation must name a frame above the previous one's.
    size_t next_frame = 1;
    for (const Continuation& c : s.continuations) {
        auto ok = std::visit(
            [&](const auto& k) -> Check {
                using K = std::decay_t<decltype(k)>;
                if (!k.callback.is_function() ||
                    k.callback.as_closure().func_index >= p.functions.size()) {
                    return bad("a pending callback is not a function");
                }
                // The callback frame must equal frame_depth, exist, and run the callback's own
                // function, so a callback of function 7 at depth 3 can name only frame 3, and only
                // if that frame runs function 7.
                if (k.callback_frame != k.frame_depth || k.callback_frame < next_frame ||
                    k.callback_frame >= s.frames.size() ||
                    s.frames[k.callback_frame].func_id != k.callback.as_closure().func_index) {
                    return bad("a pending callback names a missing frame");
                }
                next_frame = k.callback_frame + 1;
                // `index` is the item in progress, so it lies below the item count; a Map with
                // index 2 must already hold results for items 0 and 1, exactly two.
                if (k.index >= k.items.size()) return bad("a pending callback is past its items");
                if constexpr (std::is_same_v<K, Continuation::Map>) {
                    if (k.results.size() != k.index) {
                        return bad("a pending map has the wrong number of results");
                    }
                }
                return {};
            },
            c.node);
        if (!ok) return ok;
    }
    return {};
}

// Positions on the operand stack: strictly ascending and below its height.
template <class T, class Pos>
Check check_positions(const std::vector<T>& list, size_t height, Pos pos, const char* what) {
    // Strict ascent also rules out duplicates: positions 1, 4, 4 fail at the third entry, and so
    // does any position equal to the height.
    for (size_t i = 0; i < list.size(); ++i) {
        if (pos(list[i]) >= height || (i > 0 && pos(list[i]) <= pos(list[i - 1]))) {
            return bad(std::string(what) + " is out of order or above the stack");
        }
    }
    return {};
}

// Every closure reachable from `root` names an existing function. Shared cells are visited
// once; nesting is walked with an explicit stack.
class ClosureCheck {
  public:
    explicit ClosureCheck(size_t functions) : functions_(functions) {}

    // Values are walked depth-first from a work list of pointers into them; visited_ persists
    // across calls, so a shared cell reachable from several roots is walked once per ClosureCheck.
    bool ok(const Value& root) {
        pending_.push_back(&root);
        while (!pending_.empty()) {
            const Value* v = pending_.back();
            pending_.pop_back();
            if (!visit(*v)) return false;
        }
        return true;
    }

  private:
    // Only cells with two or more holders enter visited_; a cell held once is walked without a set
    // lookup.
    bool first_visit(const void* cell, const Value& v) {
        return v.ref_count() < 2 || visited_.insert(cell).second;
    }
    bool visit(const Value& v) {
        switch (v.tag()) {
            case Tag::Array:
                if (first_visit(&v.as_array(), v)) {
                    for (const Value& e : v.as_array()) push(e);
                }
                return true;
            case Tag::Object:
                if (first_visit(&v.as_object(), v)) {
                    for (const auto& e : v.as_object()) push(e.value);
                }
                return true;
            case Tag::Function:
                // The function index is checked on every closure value before the shared-cell
                // test, so a closure met again through another path is still checked.
                if (v.as_closure().func_index >= functions_) return false;
                if (first_visit(&v.as_closure(), v)) {
                    for (const auto& c : v.as_closure().captures) push(c.second);
                }
                return true;
            default:
                return true;
        }
    }
    // Only arrays, objects and functions can hold closures, so other values never enter the work
    // list.
    void push(const Value& v) {
        if (v.is_array() || v.is_object() || v.is_function()) pending_.push_back(&v);
    }

    size_t functions_;
    std::vector<const Value*> pending_;
    std::unordered_set<const void*> visited_;
};

// Walks every place a snapshot holds values: the stack, frame locals, this and class, globals,
// pending callbacks with their items and results, and pending receivers. The chained `ok &&` stops
// walking after the first failure, and all failures share one message.
Check check_closures(const VmSnapshot& s, const CompiledProgram& p) {
    ClosureCheck check(p.functions.size());
    auto all = [&check](const std::vector<Value>& list) {
        return std::all_of(list.begin(), list.end(),
                           [&check](const Value& v) { return check.ok(v); });
    };
    bool ok = all(s.stack);
    for (const CallFrame& f : s.frames) {
        ok = ok && all(f.locals) && (!f.this_value || check.ok(*f.this_value)) &&
             (!f.home_class || check.ok(*f.home_class));
    }
    for (const auto& g : s.globals) ok = ok && check.ok(g.second);
    for (const Continuation& c : s.continuations) {
        ok = ok &&
             std::visit(
                 [&](const auto& k) {
                     bool r = check.ok(k.callback) && all(k.items);
                     if constexpr (std::is_same_v<std::decay_t<decltype(k)>, Continuation::Map>) {
                         r = r && all(k.results);
                     }
                     return r;
                 },
                 c.node);
    }
    for (const PendingReceiver& r : s.pending_receivers) ok = ok && check.ok(r.this_value);
    if (!ok) return bad("a closure names a missing function");
    return {};
}

}  // namespace

// Checks the top-level code, then each function's declared local count and its code; read_program
// in resume.cpp runs this on every program it decodes.
Check validate_program(const CompiledProgram& program) {
    if (auto ok = check_code(program, std::nullopt); !ok) return ok;
    for (size_t i = 0; i < program.functions.size(); ++i) {
        const CompiledFunction& f = program.functions[i];
        if (f.local_count != f.local_names.size()) {
            return bad("function " + std::to_string(i) + " has a wrong local count");
        }
        if (auto ok = check_code(program, i); !ok) return ok;
    }
    return {};
}

// Frames go first because the later checks index s.frames and reach the program's functions
// through them; the closure walk, the widest pass, runs last.
Check validate_vm_state(const VmSnapshot& s, const CompiledProgram& p) {
    if (auto ok = check_frames(s, p); !ok) return ok;
    if (auto ok = check_try_stack(s, p); !ok) return ok;
    if (auto ok = check_continuations(s, p); !ok) return ok;
    if (auto ok = check_positions(
            s.spread_marks, s.stack.size(), [](size_t m) { return m; }, "a spread mark");
        !ok) {
        return ok;
    }
    if (auto ok = check_positions(
            s.pending_receivers, s.stack.size(),
            [](const PendingReceiver& r) { return r.stack_pos; }, "a pending receiver");
        !ok) {
        return ok;
    }
    for (const PendingReceiver& r : s.pending_receivers) {
        if (r.source) {
            if (auto ok = check_source(s, p, *r.source, s.frames.size()); !ok) return ok;
        }
    }
    return check_closures(s, p);
}

// Checks a snapshot against the program it carries; restore in resume.cpp instead pairs
// validate_vm_state with a cached or separately checked program.
Check validate_vm_snapshot(const VmSnapshot& snapshot) {
    if (auto ok = validate_program(snapshot.program); !ok) return ok;
    return validate_vm_state(snapshot, snapshot.program);
}

}  // namespace corvane
