/*
 * Builds the machine's execution form of an instruction list by trying, at each index, the longest
 * fused sequence that starts there, falling back to a single-instruction entry, setting each
 * entry's handler, and appending one trailing General entry. dense_entries builds a function's
 * list the first time that function runs, and builds the top-level list only once and only when
 * that code jumps backwards. Each global entry in a new list gets its own slot in the shared
 * global_places vector. Once run_declared_instructions_only has disabled the form, dense_entries
 * returns null for every later call.
 */
#include "vm/dense_code.h"

#include <cstddef>
#include <limits>
#include <optional>

#include "vm/vm.h"

namespace corvane {

namespace {

// DenseOp keeps slots and jump targets in uint32_t, so a slot above this value is never placed in
// an entry, and code this long or longer gets General entries only.
constexpr size_t kMaxOperand = std::numeric_limits<uint32_t>::max();

// The operators the loop computes inline for two numbers.
bool is_number_operator(Op op) {
    // number_operator_index returns -1 for any Op outside CORVANE_NUMBER_OPERATORS.
    return number_operator_index(op) >= 0;
}

// Sets the entry's handler from its kind and operator.
DenseOp with_handler(DenseOp d) {
    const int family = operator_family(d.kind);
    // Kinds without an operator use their own enum value as the handler. For kinds with one, for
    // example LocalConstBinary (family 1) with Sub (index 1), the handler is 32 + 1*16 + 1 = 49.
    d.handler = family < 0 ? static_cast<uint8_t>(d.kind) : operator_handler(family, d.op);
    return d;
}

// A view of the instruction list that answers "is instruction i of this form" safely past
// the end.
class Code {
  public:
    explicit Code(const std::vector<Instruction>& code) : code_(code) {}

    // Past the end this yields Op::Reserved48, so a look-ahead such as i + 4 near the end fails
    // the comparisons below instead of indexing out of range.
    Op op(size_t i) const { return i < code_.size() ? code_[i].op() : Op::Reserved48; }
    size_t size() const { return code_.size(); }
    bool number_operator(size_t i) const { return i < code_.size() && is_number_operator(op(i)); }

    // The slot of a LoadLocal or StoreLocal at i, when it fits an entry.
    std::optional<uint32_t> local(size_t i, Op kind) const {
        if (op(i) != kind) return std::nullopt;
        const size_t slot = kind == Op::LoadLocal ? code_[i].as<ins::LoadLocal>().slot
                                                  : code_[i].as<ins::StoreLocal>().slot;
        // A slot that does not fit gives no fused entry here, and single_entry leaves the
        // instruction General.
        if (slot > kMaxOperand) return std::nullopt;
        return static_cast<uint32_t>(slot);
    }

    // The target of a JumpIfFalse / JumpIfTrue at i, with whether it is JumpIfTrue.
    std::optional<std::pair<uint32_t, bool>> conditional_jump(size_t i) const {
        size_t target;
        bool if_true;
        if (op(i) == Op::JumpIfFalse) {
            target = code_[i].as<ins::JumpIfFalse>().target;
            if_true = false;
        } else if (op(i) == Op::JumpIfTrue) {
            target = code_[i].as<ins::JumpIfTrue>().target;
            if_true = true;
        } else {
            return std::nullopt;
        }
        // A target equal to the code's size is a jump to the end, which the trailing General entry
        // covers. Any larger target leaves the instruction unfused and General.
        if (target > code_.size()) return std::nullopt;
        return std::pair{static_cast<uint32_t>(target), if_true};
    }

    // Whether i is a PushConst of an Int or a Float; stores the number in `out`.
    bool number_constant(size_t i, DenseOp& out) const {
        if (op(i) != Op::PushConst) return false;
        const auto& c = code_[i].as<ins::PushConst>().value.value;
        if (const int64_t* n = std::get_if<int64_t>(&c)) {
            // Only the constant fields of `out` are written, so fused_entry can use a scratch
            // DenseOp and copy `b` and `b_float` from it afterwards.
            out.b.i = *n;
            out.b_float = false;
            return true;
        }
        if (const double* d = std::get_if<double>(&c)) {
            out.b.f = *d;
            out.b_float = true;
            return true;
        }
        return false;
    }

    // The name of a GetProperty or SetProperty (`kind`) at i.
    const Str* property_name(size_t i, Op kind) const {
        if (op(i) != kind) return nullptr;
        return kind == Op::GetProperty ? &code_[i].as<ins::GetProperty>().name
                                       : &code_[i].as<ins::SetProperty>().name;
    }

  private:
    const std::vector<Instruction>& code_;
};

// All other fields keep their defaults. `events` is the number of counted pushes the whole
// sequence makes.
DenseOp fused(DenseKind kind, uint8_t span, uint8_t events) {
    DenseOp d;
    d.kind = kind;
    d.span = span;
    d.events = events;
    return d;
}

// The fused entry for the sequence starting at i, if one applies (longest first).
std::optional<DenseOp> fused_entry(const Code& code, size_t i) {
    DenseOp d;
    if (auto slot = code.local(i, Op::LoadLocal)) {
        // `x++;` / `x--;` as a statement: LoadLocal x; Dup; Increment; StoreLocal x; Pop.
        const Op step = code.op(i + 2);
        if (code.op(i + 1) == Op::Dup && (step == Op::Increment || step == Op::Decrement) &&
            code.local(i + 3, Op::StoreLocal) == slot && code.op(i + 4) == Op::Pop) {
            d = fused(DenseKind::StepLocal, 5, 3);
            d.slot = *slot;
            d.op = step;
            return d;
        }
        // `d` holds the constant only as scratch. If no number operator follows, the later
        // branches overwrite `d` through fused().
        if (code.number_constant(i + 1, d) && code.number_operator(i + 2)) {
            if (auto jump = code.conditional_jump(i + 3)) {
                // Four instructions are covered. Two are loads and one is the operator, which
                // gives three counted pushes; the jump pushes nothing.
                DenseOp j = fused(DenseKind::LocalConstBinaryJump, 4, 3);
                j.b = d.b;
                j.b_float = d.b_float;
                j.slot = *slot;
                j.op = code.op(i + 2);
                j.a = jump->first;
                j.jump_if_true = jump->second;
                return j;
            }
            DenseOp b = fused(DenseKind::LocalConstBinary, 3, 3);
            b.b = d.b;
            b.b_float = d.b_float;
            b.slot = *slot;
            b.op = code.op(i + 2);
            return b;
        }
        if (auto second = code.local(i + 1, Op::LoadLocal); second && code.number_operator(i + 2)) {
            d = fused(DenseKind::LocalLocalBinary, 3, 3);
            d.slot = *slot;
            d.a = *second;
            d.op = code.op(i + 2);
            return d;
        }
        // The left operand is already on the stack, so only the local is loaded inline.
        if (code.number_operator(i + 1)) {
            d = fused(DenseKind::LocalBinary, 2, 2);
            d.slot = *slot;
            d.op = code.op(i + 1);
            return d;
        }
        return std::nullopt;
    }
    // The constant is the right operand, and the left operand comes from the stack.
    if (code.number_constant(i, d) && code.number_operator(i + 1)) {
        if (auto jump = code.conditional_jump(i + 2)) {
            DenseOp j = fused(DenseKind::ConstBinaryJump, 3, 2);
            j.b = d.b;
            j.b_float = d.b_float;
            j.op = code.op(i + 1);
            j.a = jump->first;
            j.jump_if_true = jump->second;
            return j;
        }
        DenseOp b = fused(DenseKind::ConstBinary, 2, 2);
        b.b = d.b;
        b.b_float = d.b_float;
        b.op = code.op(i + 1);
        return b;
    }
    if (code.number_operator(i)) {
        if (auto jump = code.conditional_jump(i + 1)) {
            d = fused(DenseKind::BinaryJump, 2, 1);
            d.op = code.op(i);
            d.a = jump->first;
            d.jump_if_true = jump->second;
            return d;
        }
        // A number operator with no jump after it is not fused, so single_entry turns it into a
        // Binary entry.
        return std::nullopt;
    }
    if (code.op(i) == Op::LoadThis) {
        // `this.name` read, and `this.name = v` (the value on the stack, `this` stored back).
        if (const Str* name = code.property_name(i + 1, Op::GetProperty)) {
            d = fused(DenseKind::ThisProperty, 2, 2);
            d.b.text = name;
            return d;
        }
        if (const Str* name = code.property_name(i + 1, Op::SetProperty);
            name && code.op(i + 2) == Op::StoreThis) {
            d = fused(DenseKind::SetThisProperty, 3, 2);
            d.b.text = name;
            return d;
        }
        return std::nullopt;
    }
    if (code.op(i) == Op::Dup) {
        // Dup; StoreLocal; Pop leaves the stack as it was and stores the top value. This is the
        // shape of an assignment used as a statement.
        if (auto slot = code.local(i + 1, Op::StoreLocal); slot && code.op(i + 2) == Op::Pop) {
            d = fused(DenseKind::StoreLocalKeep, 3, 1);
            d.slot = *slot;
            return d;
        }
    }
    return std::nullopt;
}

// The entry of the single instruction at i.
DenseOp single_entry(const Code& code, const Instruction& instruction, size_t i) {
    DenseOp d;
    d.op = instruction.op();
    // Instructions the switch does not list keep kind General and zero events. So does a PushConst
    // whose constant is neither a number nor a Str.
    switch (instruction.op()) {
        case Op::PushConst:
            if (code.number_constant(i, d)) {
                d.kind = DenseKind::PushNumber;
                d.events = 1;
            } else if (const Str* text =
                           std::get_if<Str>(&instruction.as<ins::PushConst>().value.value)) {
                d.kind = DenseKind::PushString;
                d.b.text = text;
                d.events = 1;
            }
            break;
        case Op::GetProperty:
            d.kind = DenseKind::GetProperty;
            d.b.text = &instruction.as<ins::GetProperty>().name;
            // The name is compared once here so the loop can test a flag instead of comparing
            // strings.
            d.length_name = d.b.text->view() == "length";
            d.events = 1;
            break;
        case Op::LoadThis:
            d.kind = DenseKind::LoadThis;
            d.events = 1;
            break;
        case Op::GetIndex:
            d.kind = DenseKind::GetIndex;
            d.events = 1;
            break;
        case Op::SetIndex:
            d.kind = DenseKind::SetIndex;
            d.events = 1;
            break;
        case Op::LoadGlobal:
            d.kind = DenseKind::LoadGlobal;
            d.b.text = &instruction.as<ins::LoadGlobal>().name;
            d.events = 1;
            break;
        case Op::StoreGlobal:
            d.kind = DenseKind::StoreGlobal;
            d.b.text = &instruction.as<ins::StoreGlobal>().name;
            // No event is recorded here, as with StoreLocal, Pop and the jumps, because these
            // instructions push nothing.
            break;
        case Op::LoadLocal:
            if (auto slot = code.local(i, Op::LoadLocal)) {
                d.kind = DenseKind::LoadLocal;
                d.slot = *slot;
                d.events = 1;
            }
            break;
        case Op::StoreLocal:
            if (auto slot = code.local(i, Op::StoreLocal)) {
                d.kind = DenseKind::StoreLocal;
                d.slot = *slot;
            }
            break;
        case Op::Dup:
            d.kind = DenseKind::Dup;
            d.events = 1;
            break;
        case Op::Pop:
            d.kind = DenseKind::Pop;
            break;
        case Op::Jump:
            // The same bound as conditional_jump applies: targets up to the code's size, where the
            // trailing entry sits.
            if (const size_t target = instruction.as<ins::Jump>().target; target <= code.size()) {
                d.kind = DenseKind::Jump;
                d.a = static_cast<uint32_t>(target);
            }
            break;
        case Op::JumpIfFalse:
        case Op::JumpIfTrue:
            if (auto jump = code.conditional_jump(i)) {
                d.kind = jump->second ? DenseKind::JumpIfTrue : DenseKind::JumpIfFalse;
                d.a = jump->first;
            }
            break;
        default:
            if (is_number_operator(instruction.op())) {
                d.kind = DenseKind::Binary;
                d.events = 1;
            }
            break;
    }
    return d;
}

}  // namespace

std::vector<DenseOp> build_dense_code(const std::vector<Instruction>& code) {
    // The result has size + 1 General entries, so the layout still has one entry per index plus
    // the trailing one.
    if (code.size() >= kMaxOperand) return std::vector<DenseOp>(code.size() + 1);
    const Code view(code);
    std::vector<DenseOp> out;
    out.reserve(code.size() + 1);
    // The loop advances by one instruction rather than by the fused span, so every covered index
    // still gets its own entry.
    for (size_t i = 0; i < code.size(); ++i) {
        if (auto f = fused_entry(view, i)) {
            out.push_back(with_handler(*f));
        } else {
            out.push_back(with_handler(single_entry(view, code[i], i)));
        }
    }
    out.emplace_back();
    return out;
}

namespace {
// Whether the code jumps backwards (has a loop); code without one runs each instruction at
// most once, so its execution form would cost more to build than it saves.
bool has_loop(const std::vector<Instruction>& code) {
    for (size_t i = 0; i < code.size(); ++i) {
        size_t target;
        switch (code[i].op()) {
            case Op::Jump:
                target = code[i].as<ins::Jump>().target;
                break;
            case Op::JumpIfFalse:
                target = code[i].as<ins::JumpIfFalse>().target;
                break;
            case Op::JumpIfTrue:
                target = code[i].as<ins::JumpIfTrue>().target;
                break;
            default:
                continue;
        }
        // A target at or before the jump, including a jump to itself, counts as a loop. A `while`
        // jumping back to its condition is one example.
        if (target <= i) return true;
    }
    return false;
}

// Gives each global entry of a list just built a place cache of its own.
void add_global_places(std::vector<DenseOp>& list, DenseProgram& dense) {
    for (DenseOp& d : list) {
        if (d.kind != DenseKind::LoadGlobal && d.kind != DenseKind::StoreGlobal) continue;
        // Once the cache count reaches the operand limit, the entry is reset to General so its `a`
        // never holds an index that does not exist.
        if (dense.global_places.size() >= kMaxOperand) {
            d = DenseOp{};  // (never for real programs) runs the declared instruction
            continue;
        }
        // An example: in the first list built, the first global entry gets a = 0 and global_places
        // grows to 1, and the next entry gets a = 1.
        d.a = static_cast<uint32_t>(dense.global_places.size());
        dense.global_places.emplace_back();
    }
}

}  // namespace

const DenseOp* dense_entries(std::shared_ptr<DenseProgram>& dense, const CompiledProgram& program,
                             const std::optional<size_t>& func) {
    // The DenseProgram is created on first use, so callers may pass an empty pointer.
    if (!dense) dense = std::make_shared<DenseProgram>();
    if (!dense->enabled) return nullptr;
    // A missing function index, or one out of range, falls through to the top-level code.
    if (func && *func < program.functions.size()) {
        std::vector<std::vector<DenseOp>>& lists = dense->functions;
        // Sized once, so the lists already built never move.
        if (lists.size() != program.functions.size()) {
            lists.resize(program.functions.size());
            // `ready` is kept the same length as `functions` so both can be indexed by function
            // index.
            dense->ready.resize(program.functions.size());
        }
        std::vector<DenseOp>& list = lists[*func];
        // A built list always has at least its trailing entry, so an empty list means the function
        // has not been built yet.
        if (list.empty()) {
            const std::vector<Instruction>& code = program.functions[*func].instructions;
            list = build_dense_code(code);
            add_global_places(list, *dense);
            // These raw pointers stay usable only while the list and the program's instruction
            // vector are not reallocated.
            dense->ready[*func] = FunctionCode{code.data(), list.data(), code.size()};
        }
        return list.data();
    }
    // The decision is made once. Without a loop, top_level stays empty and every later call
    // returns null for the top-level code.
    if (!dense->top_level_decided) {
        dense->top_level_decided = true;
        if (has_loop(program.instructions)) {
            dense->top_level = build_dense_code(program.instructions);
            add_global_places(dense->top_level, *dense);
        }
    }
    return dense->top_level.empty() ? nullptr : dense->top_level.data();
}

void Vm::run_declared_instructions_only() {
    if (!dense_) dense_ = std::make_shared<DenseProgram>();
    // dense_entries checks `enabled` before anything else, so lists that were built earlier are no
    // longer returned either.
    dense_->enabled = false;
}

}  // namespace corvane
