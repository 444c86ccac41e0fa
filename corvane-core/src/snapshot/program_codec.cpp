/*
 * Encodes and decodes compiled programs. A program is written as its top-level instructions, its
 * functions, then its local names. A function carries its name, parameter patterns, instructions,
 * local count, local names and async/generator flags. An instruction is a variant index followed
 * by the payload fields that members() ties together, so one field list drives both the put and
 * get overloads and keeps writer and reader in the same order. Readers return false at the first
 * field that fails, which leaves the output partly filled.
 */
#include "snapshot/program_codec.h"

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "parser/ir.h"
#include "snapshot/ir_codec.h"

namespace corvane::codec {

namespace {

// True when T matches any type in Ts; this is a fold over is_same.
template <class T, class... Ts>
inline constexpr bool kOneOf = (std::is_same_v<T, Ts> || ...);

// The payload fields of an instruction, in declared order (empty for most).
template <class I>
auto members(I& i) {
    using T = std::remove_const_t<I>;
    // Uses std::tie so the tuple holds references. The const instantiation then feeds put, and the
    // non-const one lets get fill the fields in place; remove_const_t lets both match the same
    // branch.
    if constexpr (std::is_same_v<T, ins::PushConst>) {
        return std::tie(i.value);
    } else if constexpr (kOneOf<T, ins::LoadLocal, ins::StoreLocal>) {
        return std::tie(i.slot);
    } else if constexpr (kOneOf<T, ins::LoadGlobal, ins::StoreGlobal, ins::DeclareLocal,
                                ins::GetProperty, ins::SetProperty>) {
        return std::tie(i.name);
    } else if constexpr (kOneOf<T, ins::MakeArray, ins::MakeObject, ins::Concat,
                                ins::DestructureArray>) {
        return std::tie(i.count);
    } else if constexpr (kOneOf<T, ins::Call, ins::New, ins::SuperCall>) {
        return std::tie(i.argc);
    } else if constexpr (std::is_same_v<T, ins::MakeClosure>) {
        return std::tie(i.func_id);
    } else if constexpr (std::is_same_v<T, ins::CallExternal>) {
        return std::tie(i.name, i.argc);
    } else if constexpr (kOneOf<T, ins::Jump, ins::JumpIfFalse, ins::JumpIfTrue,
                                ins::JumpIfNullish>) {
        return std::tie(i.target);
    } else if constexpr (std::is_same_v<T, ins::TryStart>) {
        return std::tie(i.catch_target, i.finally_target);
    } else if constexpr (std::is_same_v<T, ins::DestructureObject>) {
        return std::tie(i.names);
    } else if constexpr (std::is_same_v<T, ins::MakeClass>) {
        return std::tie(i.name, i.method_count, i.static_count, i.has_super);
    } else if constexpr (std::is_same_v<T, ins::Reserved69>) {
        return std::tie(i.operand);
    } else if constexpr (std::is_same_v<T, ins::FailIfArrayMethod>) {
        return std::tie(i.message);
    } else if constexpr (std::is_same_v<T, ins::ObjectRest>) {
        return std::tie(i.excluded);
    } else {
        // An instruction with fields must be listed above, or its payload would be lost.
        static_assert(std::is_empty_v<T>, "every instruction payload has an encoding");
        // Payload-free instructions give an empty tuple, so only their index is written.
        return std::tuple<>();
    }
}

// Overloads are chosen by field type. The get overloads below mirror these one to one.
void put(ByteWriter& w, size_t v) {
    w.uvarint(v);
}
void put(ByteWriter& w, const Str& s) {
    w.text(s.view());
}
void put(ByteWriter& w, bool b) {
    w.boolean(b);
}
void put(ByteWriter& w, const std::optional<size_t>& v) {
    w.present(v.has_value());
    if (v) w.uvarint(*v);
}
void put(ByteWriter& w, const std::vector<Str>& names) {
    w.uvarint(names.size());
    for (const Str& n : names) w.text(n.view());
}
void put(ByteWriter& w, const Constant& c) {
    write_constant(w, c);
}

// The TextInterner matters only for strings, which are read through shared_text.
bool get(ByteReader& r, TextInterner&, size_t& v) {
    return r.size(v);
}
bool get(ByteReader& r, TextInterner& names, Str& s) {
    return r.shared_text(names, s);
}
bool get(ByteReader& r, TextInterner&, bool& b) {
    return r.boolean(b);
}
// An absent value returns true without touching v; read_instruction has just emplaced it, so it
// stays empty.
bool get(ByteReader& r, TextInterner&, std::optional<size_t>& v) {
    bool has;
    if (!r.present(has)) return false;
    if (!has) return true;
    return r.size(v.emplace());
}
// The list is resized to the count before reading, so a failure leaves trailing default entries.
bool get(ByteReader& r, TextInterner& names, std::vector<Str>& list) {
    size_t n;
    if (!r.count(n)) return false;
    list.resize(n);
    for (Str& s : list) {
        if (!get(r, names, s)) return false;
    }
    return true;
}
bool get(ByteReader& r, TextInterner& names, Constant& c) {
    return read_constant(r, names, c);
}

// The fold emplaces the one alternative whose position equals i; for i = 3, alternative 3 is
// default-constructed. Any i outside the sequence emplaces nothing, and read_instruction rules
// that out first.
template <class V, size_t... I>
void emplace_index(V& v, size_t i, std::index_sequence<I...>) {
    ((i == I ? (void)v.template emplace<I>() : (void)0), ...);
}

bool names_list(ByteReader& r, TextInterner& names, std::vector<Str>& out) {
    return get(r, names, out);
}

bool instructions(ByteReader& r, TextInterner& names, std::vector<Instruction>& out) {
    size_t n;
    if (!r.count(n)) return false;
    out.resize(n);
    for (Instruction& i : out) {
        if (!read_instruction(r, names, i)) return false;
    }
    return true;
}

// A function assembled without IR patterns still has a parameter count (and maybe a rest
// parameter): write plain patterns named after the parameter slots, which read back as the
// same count and rest flag.
void write_plain_params(ByteWriter& w, const CompiledFunction& f) {
    ir::Vec<ir::ParamPattern> plain;
    plain.reserve(f.params.count());
    for (size_t i = 0; i < f.params.count(); ++i) {
        // Names come from the leading local_names entries; a slot with no name gets an empty
        // string.
        std::string name = i < f.local_names.size() ? f.local_names[i].str() : std::string();
        // With a count of 3 and a rest flag, slots 0 and 1 become Ident and slot 2 becomes Rest.
        // read_compiled_function turns this back into count 3 with rest true.
        if (f.params.has_rest() && i + 1 == f.params.count()) {
            plain.emplace_back(ir::ParamPattern::Rest{std::move(name)});
        } else {
            plain.emplace_back(ir::ParamPattern::Ident{std::move(name)});
        }
    }
    write_param_patterns(w, plain);
}

void write_instructions(ByteWriter& w, const std::vector<Instruction>& code) {
    w.uvarint(code.size());
    for (const Instruction& i : code) write_instruction(w, i);
}

}  // namespace

// Writes the alternative index, then the payload. Undefined and null write only the index.
// read_constant maps 2 to bool, 3 to integer, 4 to number and 5 to string, so this must match the
// declared order of Constant::value.
void write_constant(ByteWriter& w, const Constant& c) {
    w.u32(static_cast<uint32_t>(c.value.index()));
    std::visit(
        [&w](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                w.boolean(v);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                w.svarint(v);
            } else if constexpr (std::is_same_v<T, double>) {
                w.f64(v);
            } else if constexpr (std::is_same_v<T, Str>) {
                w.text(v.view());
            }
        },
        c.value);
}

bool read_constant(ByteReader& r, TextInterner& names, Constant& out) {
    uint32_t index;
    if (!r.u32(index)) return false;
    switch (index) {
        case 0:
            out = Constant::undefined();
            return true;
        case 1:
            out = Constant::null();
            return true;
        case 2: {
            bool b;
            if (!r.boolean(b)) return false;
            out = Constant::boolean(b);
            return true;
        }
        case 3: {
            int64_t i;
            if (!r.svarint(i)) return false;
            out = Constant::integer(i);
            return true;
        }
        case 4: {
            double d;
            if (!r.f64(d)) return false;
            out = Constant::number(d);
            return true;
        }
        case 5: {
            Str t;
            if (!r.shared_text(names, t)) return false;
            out = Constant::string(std::move(t));
            return true;
        }
        default:
            // Any index above 5 fails with kMismatch.
            return r.fail(kMismatch);
    }
}

void write_instruction(ByteWriter& w, const Instruction& instruction) {
    w.u32(static_cast<uint32_t>(instruction.node.index()));
    std::visit(
        [&w](const auto& alt) {
            // The comma fold writes the fields left to right, in members() order.
            std::apply([&w](const auto&... field) { (put(w, field), ...); }, members(alt));
        },
        instruction.node);
}

bool read_instruction(ByteReader& r, TextInterner& names, Instruction& out) {
    uint32_t index;
    if (!r.u32(index)) return false;
    // The range check runs before emplace_index, so out.node always holds the alternative named by
    // index.
    if (index >= kInstructionCount) return r.fail(kMismatch);
    emplace_index(out.node, index, std::make_index_sequence<kInstructionCount>{});
    return std::visit(
        [&](auto& alt) {
            // The && fold reads the fields in the same order put wrote them and stops at the first
            // failure.
            return std::apply([&](auto&... field) { return (get(r, names, field) && ...); },
                              members(alt));
        },
        out.node);
}

bool write_compiled_function(ByteWriter& w, const CompiledFunction& f) {
    w.present(f.name.has_value());
    if (f.name) w.text(f.name->view());
    // A function without stored IR patterns still writes patterns, so read_compiled_function
    // handles both cases with a single format.
    const ir::Vec<ir::ParamPattern>* params = f.params.patterns();
    if (params) {
        if (!write_param_patterns(w, *params)) return false;
    } else {
        write_plain_params(w, f);
    }
    write_instructions(w, f.instructions);
    w.uvarint(f.local_count);
    put(w, f.local_names);
    w.boolean(f.is_async);
    w.boolean(f.is_generator);
    return true;
}

bool read_compiled_function(ByteReader& r, TextInterner& names, CompiledFunction& out) {
    bool has_name;
    if (!r.present(has_name)) return false;
    if (has_name && !get(r, names, out.name.emplace())) return false;
    auto params = std::make_shared<ir::Vec<ir::ParamPattern>>();
    if (!read_param_patterns(r, *params)) return false;
    // The reader recovers the rest flag and parameter count from the patterns themselves: rest
    // when the last pattern is Rest, and count equal to the number of patterns.
    const bool rest = !params->empty() && params->back().is<ir::ParamPattern::Rest>();
    const size_t count = params->size();
    out.params = ParamList(std::move(params), count, rest);
    // The remaining fields are read in the same order write_compiled_function writes them.
    return instructions(r, names, out.instructions) && r.size(out.local_count) &&
           names_list(r, names, out.local_names) && r.boolean(out.is_async) &&
           r.boolean(out.is_generator);
}

bool write_compiled_program(ByteWriter& w, const CompiledProgram& p) {
    // Program layout: top-level instructions, then the function count and each function, then the
    // top-level local names.
    write_instructions(w, p.instructions);
    w.uvarint(p.functions.size());
    for (const CompiledFunction& f : p.functions) {
        if (!write_compiled_function(w, f)) return false;
    }
    put(w, p.local_names);
    return true;
}

bool read_compiled_program(ByteReader& r, TextInterner& names, CompiledProgram& out) {
    if (!instructions(r, names, out.instructions)) return false;
    size_t n;
    // A function takes at least 7 bytes (name tag, three counts, local_count, two flags).
    if (!r.count(n, 7)) return false;
    out.functions.resize(n);
    for (CompiledFunction& f : out.functions) {
        if (!read_compiled_function(r, names, f)) return false;
    }
    // The program's local names come last, after every function.
    return names_list(r, names, out.local_names);
}

}  // namespace corvane::codec
