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

#include <cstdint>
#include <memory>
#include <vector>

#include "compiler/compiled_program.h"
#include "compiler/instruction.h"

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
    Jump,         // a = target
    JumpIfFalse,  // a = target
    JumpIfTrue,   // a = target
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
};

struct DenseOp {
    DenseKind kind = DenseKind::General;
    Op op = Op::Pop;
    // Declared instructions the entry covers (1 for a single instruction).
    uint8_t span = 1;
    // Counted pushes the entry makes when it completes.
    uint8_t events = 0;
    // The fused jump is JumpIfTrue (else JumpIfFalse).
    bool jump_if_true = false;
    // The constant in `b` is a Float (else an Int).
    bool b_float = false;
    uint32_t slot = 0;  // a local slot
    uint32_t a = 0;     // a local slot or a jump target
    union {
        int64_t i;
        double f;
        const Str* text;
    } b{0};
};

// One instruction list's entries, followed by one General entry for the index just past
// its end (so the loop needs no bounds check before reading an entry).
struct DenseProgram {
    std::vector<DenseOp> top_level;
    std::vector<std::vector<DenseOp>> functions;  // by function index
};

// Builds the execution form of every function of `program`.
std::shared_ptr<const DenseProgram> build_dense_program(const CompiledProgram& program);
// The execution form of one instruction list (exposed for tests).
std::vector<DenseOp> build_dense_code(const std::vector<Instruction>& code);

}  // namespace corvane
