// The execution loop.
//
// The loop keeps running the current frame's code while the instructions are ones it
// carries out inline (constants, locals, globals, number arithmetic and comparisons,
// jumps); it leaves that inner loop only for an instruction that may change the frames
// or needs the general path. Every inline form has exactly the effect `dispatch` gives the
// same instruction (values, allocation count, errors); whenever an inline form would not
// (operand kinds it does not cover, a marked stack value, the allocation limit about to be
// reached), the instruction goes to `dispatch` instead.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "vm/call_path.h"
#include "vm/dense_code.h"
#include "vm/dense_ops.h"
#include "vm/dispatch.h"
#include "vm/inline_ops.h"
#include "vm/vm.h"

namespace corvane {

namespace {
// The end of a nested run: its callee's result stays on top of the operand stack, where
// call_function_internal takes it.
Result<VmOutcome> nested_result() {
    return VmOutcome(VmComplete{});
}
}  // namespace

std::optional<Result<VmOutcome>> Vm::after_instruction(size_t base, bool nested) {
    if (nested) {
        if (frames.size() == base) return nested_result();
    } else if (!continuations.empty()) {
        if (auto ok = process_continuation(); !ok) return Result<VmOutcome>(fail(ok.error()));
    }
    return std::nullopt;
}

// A nested run ends with its callee's result on top of the operand stack.
Result<VmOutcome> Vm::run(size_t base, bool nested) {
    VmOutcome outcome;
    // The code of the current frame: its declared instructions and their entries.
    const Instruction* code;
    const DenseOp* dense;
    size_t code_size;
    auto select_code = [&](const CallFrame& current) {
        if (const auto& f = current.func_id;
            f && dense_ && *f < dense_->ready.size() && dense_->ready[*f].dense) {
            const FunctionCode& ready = dense_->ready[*f];  // built at an earlier call
            code = ready.code;
            dense = ready.dense;
            code_size = ready.size;
        } else {
            const std::vector<Instruction>& code_list = code_of(current);
            code = code_list.data();
            code_size = code_list.size();
            dense = dense_entries(dense_, program, f);
        }
    };
    for (;;) {
        // The current frame, until an instruction changes the frames.
        size_t frame_index = frames.size() - 1;
        CallFrame* frame = &frames.back();
        select_code(*frame);
        for (;;) {
            if (ticks_ >= kTicksPerClockRead) {
                if (auto ok = check_time(); !ok) return fail(ok.error());
            }
            size_t ip = frame->ip;
            if (ip >= code_size) break;
            // Inline instructions never change the frames; while an async array method is
            // pending every instruction takes the general path and its continuation step.
            if (continuations.empty()) {
                if (dense) {
                    // The instruction index and the tick count stay in registers while the
                    // entries run; the entry past the end of the code stops them.
                    size_t ticks = ticks_;
                    while (ticks < kTicksPerClockRead) {
                        const DenseOp& entry = dense[ip];
                        if (!run_dense(*this, entry, *frame, frame_index, ip)) break;
                        ticks += entry.span;
                    }
                    frame->ip = ip;
                    ticks_ = ticks;
                    if (ticks >= kTicksPerClockRead || ip >= code_size) continue;
                }
                if (run_inline(*this, code[ip], *frame, frame_index)) {
                    ++ticks_;
                    continue;
                }
                // Calls and returns (vm/call_path.h) change the frames.
                if (run_call_inline(*this, code[ip], *frame)) {
                    ++ticks_;
                    if (nested && frames.size() == base) return nested_result();
                    break;
                }
            }
            ++ticks_;
            const Instruction& instruction = code[ip];
            frame->ip = ip + 1;
            auto r = dispatch(*this, instruction, outcome);
            if (!r) {
                if (auto h = handle_error(std::move(r.error()), base); !h) return fail(h.error());
                break;
            }
            if (*r) return outcome;
            // The step after the instruction has work only in a nested run or while an
            // async array method is pending.
            if (nested || !continuations.empty()) {
                if (auto end = after_instruction(base, nested)) return std::move(*end);
            }
            if (frames.size() != frame_index + 1 || &frames.back() != frame) break;
        }
        if (frames.size() != frame_index + 1 || &frames.back() != frame) continue;
        if (frame->ip < code_size) continue;  // a try handler took an error in this frame
        // Frame end.
        if (frames.size() == 1) {
            Value result;
            if (!stack.empty()) {
                result = std::move(stack.back());
                truncate_stack(stack.size() - 1);
            }
            return VmOutcome(VmComplete{std::move(result)});
        }
        // Running off the end of a function is a return of undefined.
        if (auto ok = finish_frame(Value()); !ok) return fail(ok.error());
        if (auto end = after_instruction(base, nested)) return std::move(*end);
    }
}

}  // namespace corvane
