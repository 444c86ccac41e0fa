// The execution form of a program's code: one compact entry per declared instruction.
//
// The machine keeps running the declared instructions (frames, try records and snapshots
// hold declared instruction indices), but the loop reads each instruction's entry here
// first: operands inline (a slot, a jump target, a number constant), and for the commonest
// short sequences a fused entry that carries out the whole sequence at once. An entry at
// index i describes the instructions starting at i; the instructions a fused entry covers
// keep their own entries, so a jump into the middle of a sequence runs it from there.
//
// A fused entry has exactly the effect of its instructions run one by one: the same values,
// the same number of counted pushes, the same load-source record, the same clock ticks.
// When it cannot have that effect (an operand that is not a number, an overflow, the
// allocation limit within reach), the loop runs the first instruction alone instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "compiler/compiled_program.h"
#include "compiler/instruction.h"
#include "value.h"

namespace corvane {

enum class DenseKind : uint8_t {
    // Any instruction the loop does not carry out from its entry alone.
    General,
    // Single instructions.
    PushNumber,  // b (b_float)
    PushString,  // b.text: the constant's text in the declared instruction
    LoadLocal,   // slot
    StoreLocal,  // slot
    Dup,
    Pop,
    Binary,       // op
    GetProperty,  // b.text: the name in the declared instruction
    GetIndex,
    SetIndex,
    Jump,         // a = target
    JumpIfFalse,  // a = target
    JumpIfTrue,   // a = target
    LoadGlobal,   // b.text: the name in the declared instruction; a = its place cache
    StoreGlobal,  // b.text: the name in the declared instruction; a = its place cache
    // Fused sequences (`op` is the operator; "jump" is JumpIfFalse unless jump_if_true).
    LocalConstBinary,      // LoadLocal slot; PushConst number b; op
    LocalLocalBinary,      // LoadLocal slot; LoadLocal a; op
    LocalBinary,           // LoadLocal slot; op
    ConstBinary,           // PushConst number b; op
    BinaryJump,            // op; jump a
    ConstBinaryJump,       // PushConst number b; op; jump a
    LocalConstBinaryJump,  // LoadLocal slot; PushConst number b; op; jump a
    StoreLocalKeep,        // Dup; StoreLocal slot; Pop
    StepLocal,             // LoadLocal slot; Dup; Increment or Decrement (op); StoreLocal slot; Pop
    // `this` of a method or constructor frame (the current frame holds it).
    LoadThis,         // LoadThis
    ThisProperty,     // LoadThis; GetProperty b.text
    SetThisProperty,  // LoadThis; SetProperty b.text; StoreThis (the value on the stack)
};

// The operators that number entries compute inline, in the order of their handlers.
#define CORVANE_NUMBER_OPERATORS(X)                                                            \
    X(Add)                                                                                     \
    X(Sub)                                                                                     \
    X(Mul)                                                                                     \
    X(Div) X(Mod) X(BitAnd) X(BitOr) X(BitXor) X(Eq) X(NotEq) X(StrictEq) X(StrictNotEq) X(Lt) \
        X(LtEq) X(Gt) X(GtEq)
inline constexpr size_t kNumberOperatorCount = 16;

// The loop selects an entry's code by its handler: the kind itself for kinds without an
// operator, and one handler per operator for the kinds with one (the operator is then a
// constant in the code that runs), from kFirstOperatorHandler on in blocks of
// kNumberOperatorCount, in the order of `operator_family`.
inline constexpr uint8_t kFirstOperatorHandler = 32;
// The position of a kind among the kinds with an operator, or -1.
constexpr int operator_family(DenseKind kind) {
    switch (kind) {
        case DenseKind::Binary:
            return 0;
        case DenseKind::LocalConstBinary:
            return 1;
        case DenseKind::LocalLocalBinary:
            return 2;
        case DenseKind::LocalBinary:
            return 3;
        case DenseKind::ConstBinary:
            return 4;
        case DenseKind::BinaryJump:
            return 5;
        case DenseKind::ConstBinaryJump:
            return 6;
        case DenseKind::LocalConstBinaryJump:
            return 7;
        default:
            return -1;
    }
}
// The position of a number operator in CORVANE_NUMBER_OPERATORS, or -1.
constexpr int number_operator_index(Op op) {
    constexpr Op kOperators[] = {
#define CORVANE_OPERATOR_ITEM(name) Op::name,
        CORVANE_NUMBER_OPERATORS(CORVANE_OPERATOR_ITEM)
#undef CORVANE_OPERATOR_ITEM
    };
    static_assert(std::size(kOperators) == kNumberOperatorCount);
    for (size_t i = 0; i < kNumberOperatorCount; ++i) {
        if (kOperators[i] == op) return static_cast<int>(i);
    }
    return -1;
}
// The handler of the kind at position `family` among the kinds with an operator, for `op`.
constexpr uint8_t operator_handler(int family, Op op) {
    return static_cast<uint8_t>(kFirstOperatorHandler + family * kNumberOperatorCount +
                                number_operator_index(op));
}

struct DenseOp {
    DenseKind kind = DenseKind::General;
    // The code the loop runs for the entry (see kFirstOperatorHandler).
    uint8_t handler = 0;
    Op op = Op::Pop;
    // Declared instructions the entry covers (1 for a single instruction).
    uint8_t span = 1;
    // Counted pushes the entry makes when it completes.
    uint8_t events = 0;
    // The fused jump is JumpIfTrue (else JumpIfFalse).
    bool jump_if_true = false;
    // The constant in `b` is a Float (else an Int).
    bool b_float = false;
    // A GetProperty entry's name is "length".
    bool length_name = false;
    uint32_t slot = 0;  // a local slot
    uint32_t a = 0;     // a local slot or a jump target
    union {
        int64_t i;
        double f;
        const Str* text;
    } b{0};
};

// What the loop needs to run one function's code: its declared instructions and their
// entries (null until built). A power-of-two size keeps finding one a shift.
struct alignas(32) FunctionCode {
    const Instruction* code = nullptr;
    const DenseOp* dense = nullptr;
    size_t size = 0;
};

// Where a global entry last found its variable: the value's place in the machine's global
// map, valid while the machine's globals epoch is `epoch` (a removal of any global renews
// the epoch; insertions never move the places of a node-based map). Epochs are unique
// across machines, so a place found by one machine never serves another.
struct GlobalPlace {
    Value* value = nullptr;
    uint64_t epoch = 0;  // 0: never found
};

// A machine's execution form of the program's code. Each instruction list's entries are
// followed by one General entry for the index just past its end (so the loop needs no
// bounds check before reading an entry). A list is built when its code first runs; the
// top-level code gets none when it has no loop (each of its instructions runs at most once,
// so the form would cost more to build than it saves).
struct DenseProgram {
    std::vector<DenseOp> top_level;
    bool top_level_decided = false;
    std::vector<std::vector<DenseOp>> functions;  // by function index; empty until built
    std::vector<FunctionCode> ready;              // by function index, as `functions`
    // The place caches of the global entries of every list built (`DenseOp::a` indexes it).
    std::vector<GlobalPlace> global_places;
    // When false, no list is built and the machine runs the declared instructions alone
    // (the reference behaviour tests compare the execution form against).
    bool enabled = true;
};

// The entries for the code of function `func` (the top-level code when absent or not a
// function of the program), built on first use in `dense`; null when that code runs
// without an execution form.
const DenseOp* dense_entries(std::shared_ptr<DenseProgram>& dense, const CompiledProgram& program,
                             const std::optional<size_t>& func);
// The execution form of one instruction list (exposed for tests).
std::vector<DenseOp> build_dense_code(const std::vector<Instruction>& code);

}  // namespace corvane
