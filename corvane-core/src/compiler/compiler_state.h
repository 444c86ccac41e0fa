// Internal state of the compiler: the code list being emitted, its local slots, the
// constructs that `break`, `continue` and `return` may leave, and the program-wide tables.
// Not part of the engine's interface; compiler.h is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "compiler/compiled_program.h"
#include "compiler/instruction.h"
#include "error.h"
#include "parser/ir.h"
#include "str.h"

namespace corvane::compiler_detail {

// Equality of two texts. Names are short: for them a byte loop after the length check is
// cheaper than a call of memcmp.
inline bool same_text(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    if (a.size() > 16) return std::memcmp(a.data(), b.data(), a.size()) == 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// A text with its hash, as the key of the compiler's maps of names. The hash is computed
// once per lookup and kept in the key, so the table never hashes a stored name again.
struct HashedText {
    std::string_view text;
    size_t hash;

    explicit HashedText(std::string_view t) : text(t), hash(hash_of(t)) {}
    bool operator==(const HashedText& other) const {
        return hash == other.hash && same_text(text, other.text);
    }

    // A few overlapping loads per text, whatever its length: names are short.
    static size_t hash_of(std::string_view t) noexcept {
        const size_t n = t.size();
        const char* p = t.data();
        uint64_t a = 0, b = 0;
        if (n >= 8) {
            std::memcpy(&a, p, 8);
            std::memcpy(&b, p + n - 8, 8);
            for (size_t i = 8; i + 8 < n; i += 8) {
                uint64_t word;
                std::memcpy(&word, p + i, 8);
                a = (a ^ word) * 0x9e3779b97f4a7c15ull;
                a ^= a >> 29;
            }
        } else if (n >= 4) {
            uint32_t x, y;
            std::memcpy(&x, p, 4);
            std::memcpy(&y, p + n - 4, 4);
            a = x;
            b = y;
        } else if (n > 0) {
            a = static_cast<unsigned char>(p[0]);
            b = uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
                static_cast<unsigned char>(p[n - 1]);
        }
        uint64_t h = (a ^ 0xff51afd7ed558ccdull ^ n) * 0xc4ceb9fe1a85ec53ull;
        h = (h ^ (h >> 32) ^ b) * 0x9e3779b97f4a7c15ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};
struct HashedTextHash {
    size_t operator()(const HashedText& key) const noexcept { return key.hash; }
};
template <class V>
using TextMap = std::unordered_map<HashedText, V, HashedTextHash>;

// What every code list of one program shares.
struct ProgramState {
    const ir::Program* program = nullptr;
    // The host function names, searched by view.
    std::unordered_set<HashedText, HashedTextHash> externals;
    // Entries 0..N-1 are the program's own functions (filled in table order); class member
    // functions are appended after them.
    std::vector<CompiledFunction> functions;
    // One text per distinct name or string constant of the program: instructions that
    // mention the same name share it instead of each holding a copy. Keys view the texts.
    TextMap<Str> texts;
    // Instruction lists of finished code lists, emptied, kept for the next code list to
    // grow in: their capacity is reused instead of grown again from nothing per function.
    std::vector<std::vector<Instruction>> spare_code;
    // The same for the lists of named locals (see Compiler::locals_).
    using LocalList = std::vector<std::pair<std::string_view, size_t>>;
    std::vector<LocalList> spare_locals;

    Str intern(std::string_view text);
    std::vector<Instruction> take_spare_code();
    void give_back_code(std::vector<Instruction> code);
    LocalList take_spare_locals();
    void give_back_locals(LocalList locals);
};

// One construct that a jump can leave, innermost last.
struct Control {
    enum class Kind : uint8_t {
        Loop,    // while, do-while, for, for-of: target of break and continue
        Switch,  // target of break; keeps its discriminant on the operand stack
        Try,     // a protected block or a catch handler of a try statement
    };
    Kind kind = Kind::Loop;
    // Try: a try record is active for this region (the protected block, or a handler that
    // is itself protected); leaving it by a jump closes the record with TryEnd.
    bool try_record = false;
    // Try: the finally statements, run inline by every jump that leaves the region.
    const ir::Vec<ir::Statement>* finally_body = nullptr;
    std::vector<size_t> break_jumps;
    std::vector<size_t> continue_jumps;
};

// The state while one code list (the top-level code or one function body) is compiled.
class Compiler {
public:
    explicit Compiler(ProgramState& shared)
        : shared_(shared), code_(shared.take_spare_code()), locals_(shared.take_spare_locals()) {}
    ~Compiler() {
        shared_.give_back_code(std::move(code_));
        shared_.give_back_locals(std::move(locals_));
    }
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    ProgramState& shared() { return shared_; }
    // The program's shared copy of `text` (see ProgramState::texts).
    Str intern(std::string_view text) { return shared_.intern(text); }
    bool is_external(std::string_view name) const;

    // Appends an instruction (or one alternative, built in place); returns its index.
    template <class T>
    size_t emit(T&& instruction) {
        code_.emplace_back(std::forward<T>(instruction));
        return code_.size() - 1;
    }
    // The index the next instruction will get (a jump target).
    size_t here() const { return code_.size(); }
    // Points an emitted jump (or TryStart's catch target) at `target`.
    void patch(size_t at, size_t target);
    void patch_here(size_t at) { patch(at, here()); }
    void patch_all_here(const std::vector<size_t>& at);

    // The slot of `name`, created when the name has none yet.
    size_t declare_local(std::string_view name);
    // A new slot that no name resolves to (parameters bound by a prologue, temporaries).
    size_t hidden_local(std::string name);
    // The slot of `name` if it is a local of this code list.
    std::optional<size_t> find_local(std::string_view name) const;

    // A temporary slot for a value computed once and read again later in the same
    // expression; give it back with release_temp when the expression is done.
    size_t acquire_temp();
    void release_temp(size_t slot);

    std::vector<Control>& controls() { return controls_; }

    // Impure keys of an assignment target, evaluated once into a temporary and re-read
    // from it when the target is written back (see compile_expr for Index).
    struct CachedKey {
        size_t slot;
        bool evaluated;
    };
    std::unordered_map<const ir::Expr*, CachedKey>& key_cache() { return key_cache_; }

    // The emitted code in a list of its own exact size; the working list stays for reuse.
    std::vector<Instruction> take_code();
    std::vector<Str> take_local_names() { return std::move(local_names_); }
    size_t local_count() const { return local_names_.size(); }

private:
    ProgramState& shared_;
    std::vector<Instruction> code_;
    std::vector<Str> local_names_;
    // Slot of each named local, in declaration order; the texts are those of local_names_.
    // Searched in order while there are few (most functions), through `locals_index_`
    // once there are more.
    static constexpr size_t kLinearLocals = 16;
    ProgramState::LocalList locals_;
    TextMap<size_t> locals_index_;
    std::vector<Control> controls_;
    std::vector<size_t> free_temps_;
    size_t temp_count_ = 0;
    std::unordered_map<const ir::Expr*, CachedKey> key_cache_;
};

// Statements (compiler_statements.cpp).
Result<void> compile_statement(Compiler& c, const ir::Statement& statement);
Result<void> compile_statements(Compiler& c, const ir::Vec<ir::Statement>& list);

// Expressions (compiler_expressions.cpp). compile_expr leaves one value; compile_store
// consumes the value on top of the stack and stores it into `target`.
Result<void> compile_expr(Compiler& c, const ir::Expr& expr);
// An expression statement: the expression, then Pop. A call of an in-place array method
// (`xs.push(v);`) is guarded so that it fails instead of silently doing nothing.
Result<void> compile_discarded(Compiler& c, const ir::Expr& expr);
// The message for such a call, naming the receiver and what to write instead; nothing
// when `expr` is not a call of one of those methods (discarded_calls.cpp).
std::optional<std::string> discarded_array_call_message(const ir::Expr& expr);
Result<void> compile_store(Compiler& c, const ir::Expr& target);

// Functions, classes and destructuring (compiler_functions.cpp).
Result<CompiledFunction> compile_function_def(Compiler& c, const ir::FunctionDef& function);
Result<void> compile_class(Compiler& c, const std::optional<std::string>& name,
                           const std::optional<std::string>& super_class,
                           const ir::FunctionDef* constructor,
                           const ir::Vec<ir::ClassMethod>& methods,
                           const ir::Vec<ir::ClassMethod>& static_methods);
// Destructure the value on top of the stack into the names of a pattern (consumes it).
Result<void> bind_assign_target(Compiler& c, const ir::AssignTarget& target);
Result<void> bind_param_pattern(Compiler& c, const ir::ParamPattern& pattern);
// Replace an undefined value on top of the stack by the value of `default_value`,
// evaluated only in that case.
Result<void> apply_default(Compiler& c, const ir::Expr& default_value);

// The constant for a numeric literal: Int when the value is integral and inside the
// signed 64-bit range, Float otherwise.
Constant number_constant(double value);

}  // namespace corvane::compiler_detail
