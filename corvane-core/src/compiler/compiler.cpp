// The compiler's entry point and the state shared by statement, expression and function
// compilation.
#include "compiler/compiler.h"

#include <cmath>
#include <iterator>
#include <string>
#include <utility>

#include "compiler/compiler_state.h"

namespace corvane {

namespace compiler_detail {

bool Compiler::is_external(std::string_view name) const {
    return !shared_.externals.empty() && shared_.externals.contains(HashedText(name));
}

void Compiler::patch(size_t at, size_t target) { set_jump_target(code_[at], target); }

void Compiler::patch_all_here(const std::vector<size_t>& at) {
    for (size_t index : at) patch_here(index);
}

Str ProgramState::intern(std::string_view text) {
    HashedText key(text);
    if (auto it = texts.find(key); it != texts.end()) return it->second;
    Str shared(text);
    key.text = shared.view();  // the stored key views the text it maps to
    texts.emplace(key, shared);
    return shared;
}

std::vector<Instruction> ProgramState::take_spare_code() {
    if (spare_code.empty()) return {};
    std::vector<Instruction> code = std::move(spare_code.back());
    spare_code.pop_back();
    return code;
}

void ProgramState::give_back_code(std::vector<Instruction> code) {
    code.clear();
    spare_code.push_back(std::move(code));
}

ProgramState::LocalList ProgramState::take_spare_locals() {
    if (spare_locals.empty()) return {};
    LocalList locals = std::move(spare_locals.back());
    spare_locals.pop_back();
    return locals;
}

void ProgramState::give_back_locals(LocalList locals) {
    if (locals.capacity() == 0) return;  // nothing to reuse (code without named locals)
    locals.clear();
    spare_locals.push_back(std::move(locals));
}

std::vector<Instruction> Compiler::take_code() {
    std::vector<Instruction> out(std::make_move_iterator(code_.begin()),
                                 std::make_move_iterator(code_.end()));
    code_.clear();
    return out;
}

size_t Compiler::declare_local(std::string_view name) {
    if (auto slot = find_local(name)) return *slot;
    // Most code lists have a few locals: room for eight saves growing from one.
    if (locals_.capacity() == 0) locals_.reserve(8);
    if (local_names_.capacity() == 0) local_names_.reserve(8);
    size_t slot = local_names_.size();
    local_names_.push_back(intern(name));
    const std::string_view text = local_names_.back().view();
    locals_.emplace_back(text, slot);
    if (locals_.size() > kLinearLocals) {
        if (locals_index_.empty()) {
            for (const auto& [known, known_slot] : locals_) {
                locals_index_.emplace(HashedText(known), known_slot);
            }
        } else {
            locals_index_.emplace(HashedText(text), slot);
        }
    }
    return slot;
}

size_t Compiler::hidden_local(std::string name) {
    local_names_.emplace_back(name);
    return local_names_.size() - 1;
}

std::optional<size_t> Compiler::find_local(std::string_view name) const {
    if (locals_.size() > kLinearLocals) {
        if (auto it = locals_index_.find(HashedText(name)); it != locals_index_.end()) {
            return it->second;
        }
        return std::nullopt;
    }
    for (const auto& [known, slot] : locals_) {
        if (same_text(known, name)) return slot;
    }
    return std::nullopt;
}

size_t Compiler::acquire_temp() {
    if (!free_temps_.empty()) {
        size_t slot = free_temps_.back();
        free_temps_.pop_back();
        return slot;
    }
    // '%' cannot start an identifier, so no program can name this slot.
    return hidden_local("%tmp" + std::to_string(temp_count_++));
}

void Compiler::release_temp(size_t slot) { free_temps_.push_back(slot); }

Constant number_constant(double value) {
    // The range test keeps 2^63, which a saturating conversion would turn into 2^63 - 1,
    // out of Int.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (std::isfinite(value) && value >= -kTwoTo63 && value < kTwoTo63 &&
        std::trunc(value) == value) {
        return Constant::integer(static_cast<int64_t>(value));
    }
    return Constant::number(value);
}

}  // namespace compiler_detail

using compiler_detail::Compiler;
using compiler_detail::ProgramState;

Result<CompiledProgram> compile_with_externals(const ir::Program& program,
                                               const std::unordered_set<std::string>& externals) {
    ProgramState shared;
    shared.program = &program;
    if (!externals.empty()) {
        shared.externals.reserve(externals.size());
        for (const std::string& name : externals) shared.externals.emplace(name);
    }
    // The program's own functions keep their IR indices; class members compiled while a
    // function body is compiled are appended after all of them.
    shared.functions.resize(program.functions.size());

    Compiler top(shared);
    for (size_t i = 0; i < program.functions.size(); ++i) {
        auto compiled = compiler_detail::compile_function_def(top, program.functions[i]);
        if (!compiled) return fail(std::move(compiled.error()));
        shared.functions[i] = std::move(*compiled);
    }

    const auto& body = program.body;
    for (size_t i = 0; i < body.size(); ++i) {
        const ir::Statement& statement = body[i];
        if (i + 1 == body.size() && statement.is<ir::Statement::Expr>()) {
            // The last expression statement's value is the run's result: no Pop.
            const ir::Expr& result = statement.as<ir::Statement::Expr>().expr;
            auto done = compiler_detail::compile_expr(top, result);
            if (!done) return fail(std::move(done.error()));
        } else {
            auto done = compiler_detail::compile_statement(top, statement);
            if (!done) return fail(std::move(done.error()));
        }
    }

    CompiledProgram out;
    out.instructions = top.take_code();
    out.local_names = top.take_local_names();
    out.functions = std::move(shared.functions);
    return out;
}

}  // namespace corvane
