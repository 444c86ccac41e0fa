// Expression compilation: every expression leaves exactly one value on the operand stack.
// Assignments write containers back through their whole access path, because values are
// copies: `a.b.c = v` updates a copy of `a.b`, then a copy of `a`, then stores `a`.
#include <utility>

#include "compiler/compiler_state.h"

namespace corvane::compiler_detail {

namespace {

using ir::Expr;

// Maps each IR binary operator to the machine instruction of the same meaning, one case per
// operator; `**` (Exp) becomes Pow.
Instruction binary_instruction(ir::BinOp op) {
    switch (op) {
        case ir::BinOp::Add: return ins::Add{};
        case ir::BinOp::Sub: return ins::Sub{};
        case ir::BinOp::Mul: return ins::Mul{};
        case ir::BinOp::Div: return ins::Div{};
        case ir::BinOp::Mod: return ins::Mod{};
        case ir::BinOp::Exp: return ins::Pow{};
        case ir::BinOp::Eq: return ins::Eq{};
        case ir::BinOp::NotEq: return ins::NotEq{};
        case ir::BinOp::StrictEq: return ins::StrictEq{};
        case ir::BinOp::StrictNotEq: return ins::StrictNotEq{};
        case ir::BinOp::Lt: return ins::Lt{};
        case ir::BinOp::LtEq: return ins::LtEq{};
        case ir::BinOp::Gt: return ins::Gt{};
        case ir::BinOp::GtEq: return ins::GtEq{};
        case ir::BinOp::BitAnd: return ins::BitAnd{};
        case ir::BinOp::BitOr: return ins::BitOr{};
        case ir::BinOp::BitXor: return ins::BitXor{};
        case ir::BinOp::Shl: return ins::Shl{};
        case ir::BinOp::Shr: return ins::Shr{};
        case ir::BinOp::UShr: return ins::UShr{};
        case ir::BinOp::In: return ins::In{};
        case ir::BinOp::InstanceOf: return ins::InstanceOf{};
    }
    // Only an op value outside the listed enumerators reaches this line, and it compiles as Add.
    return ins::Add{};
}

// The operator of a compound assignment (`+=` ... `>>>=`, `**=`).
Instruction compound_instruction(ir::AssignOp op) {
    // compile_assign calls this only for ops other than Assign, AndAssign, OrAssign and
    // NullishAssign, which it compiles itself; any op not listed here falls to the default and
    // compiles as Add.
    switch (op) {
        case ir::AssignOp::AddAssign: return ins::Add{};
        case ir::AssignOp::SubAssign: return ins::Sub{};
        case ir::AssignOp::MulAssign: return ins::Mul{};
        case ir::AssignOp::DivAssign: return ins::Div{};
        case ir::AssignOp::ModAssign: return ins::Mod{};
        case ir::AssignOp::ExpAssign: return ins::Pow{};
        case ir::AssignOp::BitAndAssign: return ins::BitAnd{};
        case ir::AssignOp::BitOrAssign: return ins::BitOr{};
        case ir::AssignOp::BitXorAssign: return ins::BitXor{};
        case ir::AssignOp::ShlAssign: return ins::Shl{};
        case ir::AssignOp::ShrAssign: return ins::Shr{};
        case ir::AssignOp::UShrAssign: return ins::UShr{};
        default: return ins::Add{};
    }
}

// The node kinds that compile_chain unwinds into links; the first node of any other kind is the
// chain's base and goes through compile_expr.
bool is_chain_link(const Expr& e) {
    return e.is<Expr::Member>() || e.is<Expr::Index>() || e.is<Expr::Call>();
}

// A key whose second evaluation gives the same value without side effects.
bool is_pure_key(const Expr& e) {
    // Literals and plain names are compiled again wherever they are needed instead of being held
    // in a temporary slot.
    return e.is<Expr::Number>() || e.is<Expr::String>() || e.is<Expr::Bool>() ||
           e.is<Expr::Null>() || e.is<Expr::Undefined>() || e.is<Expr::Ident>();
}

// The key of an Index: evaluated once into a temporary when the surrounding assignment
// reads it again while writing back (`grid[i++][j] = v` increments `i` once).
Result<void> compile_key(Compiler& c, const Expr& key) {
    // The cache maps a key node's address to a temp slot and whether that key has been evaluated
    // yet. An unregistered key is simply compiled; the first use of a registered key evaluates it,
    // keeps one copy as the key and stores the other in the slot; every later use loads the slot.
    // For `grid[i++][j] += v`, `i++` is registered: reading the target evaluates it once and both
    // writes back load it.
    auto& cache = c.key_cache();
    auto it = cache.find(&key);
    if (it == cache.end()) return compile_expr(c, key);
    if (it->second.evaluated) {
        c.emit(ins::LoadLocal{it->second.slot});
        return {};
    }
    size_t slot = it->second.slot;
    if (auto done = compile_expr(c, key); !done) return done;
    c.emit(ins::Dup{});
    c.emit(ins::StoreLocal{slot});
    // Looked up again instead of through `it`, because compiling the key can itself register and
    // release other keys in the same cache.
    c.key_cache()[&key].evaluated = true;
    return {};
}

// Registers the impure keys of an assignment target that are evaluated more than once:
// all keys along the path when the target itself is read before it is written
// (`include_own_key`), else only those of the containers written back.
void cache_target_keys(Compiler& c, const Expr& target, bool include_own_key,
                       std::vector<const Expr*>& registered) {
    // Walks from the target to its innermost object. `include` starts as `include_own_key` and
    // turns true after the first step, so container keys are always registered while the target's
    // own key is registered only on request. `a[f()][g()] = v` registers f() alone; `a[f()][g()]
    // += v` registers both.
    const Expr* at = &target;
    bool include = include_own_key;
    while (true) {
        if (at->is<Expr::Member>()) {
            at = &at->as<Expr::Member>().object.get();
        } else if (at->is<Expr::Index>()) {
            const auto& index = at->as<Expr::Index>();
            const Expr& key = index.index.get();
            // A key already in the cache belongs to an enclosing assignment and is left alone, so
            // `registered` lists only the entries this call created and releases only those.
            if (include && !is_pure_key(key) && !c.key_cache().contains(&key)) {
                c.key_cache().emplace(&key, Compiler::CachedKey{c.acquire_temp(), false});
                registered.push_back(&key);
            }
            at = &index.object.get();
        } else {
            // The first node that is neither Member nor Index ends the walk: a name, a call or any
            // other expression.
            return;
        }
        include = true;
    }
}

// Every pointer in `registered` must still be in the cache, since the find result is used
// unchecked. Callers run this after their lambda, on failure as well, so no temp slot or cache
// entry outlives the assignment.
void release_target_keys(Compiler& c, const std::vector<const Expr*>& registered) {
    for (const Expr* key : registered) {
        auto it = c.key_cache().find(key);
        c.release_temp(it->second.slot);
        c.key_cache().erase(it);
    }
}

// Arguments are pushed left to right. A spread argument pushes its operand followed by Spread and
// counts as one, so the count given to Call or New is the number of source arguments, not of
// runtime values.
Result<void> compile_args(Compiler& c, const ir::Vec<Expr>& args) {
    for (const auto& arg : args) {
        if (arg.is<Expr::Spread>()) {
            if (auto done = compile_expr(c, arg.as<Expr::Spread>().argument.get()); !done) {
                return done;
            }
            c.emit(ins::Spread{});
        } else if (auto done = compile_expr(c, arg); !done) {
            return done;
        }
    }
    return {};
}

// A call that does not evaluate its callee: `super(...)`, or a direct call of a host
// function (checked before locals, so a local of the same name does not hide it).
bool is_special_call(const Compiler& c, const Expr::Call& call) {
    // Only a bare identifier qualifies: `obj.super(...)` or a computed callee is an ordinary call.
    const Expr& callee = call.callee.get();
    if (!callee.is<Expr::Ident>()) return false;
    const std::string& name = callee.as<Expr::Ident>().name;
    return name == "super" || c.is_external(name);
}

// Emits one link of a chain whose object or callee is already on the stack. An optional
// link that meets undefined or null jumps, with that value on the stack, to the end of
// the whole chain, which then yields undefined: `a?.b.c` and `a?.m()` are undefined when
// `a` is nullish.
Result<void> emit_link(Compiler& c, const Expr& link, std::vector<size_t>& nullish,
                       const std::string* guard) {
    // Each optional link tests the value already on the stack; its jump's position goes into
    // `nullish`, which compile_chain patches to the chain's end.
    if (link.is<Expr::Member>()) {
        const auto& m = link.as<Expr::Member>();
        if (m.optional) nullish.push_back(c.emit(ins::JumpIfNullish{}));
        c.emit(ins::GetProperty{c.intern(m.property)});
        return {};
    }
    if (link.is<Expr::Index>()) {
        const auto& x = link.as<Expr::Index>();
        if (x.optional) nullish.push_back(c.emit(ins::JumpIfNullish{}));
        // compile_key lets an Index inside an assignment target reuse a key evaluated earlier in
        // the same assignment.
        if (auto done = compile_key(c, x.index.get()); !done) return done;
        c.emit(ins::GetIndex{});
        return {};
    }
    const auto& call = link.as<Expr::Call>();
    // compile_chain pushed no callee for a special call, so only its arguments are on the stack
    // before the call instruction.
    if (is_special_call(c, call)) {
        if (auto done = compile_args(c, call.args); !done) return done;
        const std::string& name = call.callee->as<Expr::Ident>().name;
        if (name == "super") {
            c.emit(ins::SuperCall{call.args.size()});
        } else {
            c.emit(ins::CallExternal{c.intern(name), call.args.size()});
        }
        return {};
    }
    // A method call keeps `obj; GetProperty(m)` directly before its arguments, so the
    // machine can pair the callee with the object it was read from.
    if (call.optional) nullish.push_back(c.emit(ins::JumpIfNullish{}));
    // The guard exists only for the outermost call of a discarded chain; its instruction goes
    // after the callee and before the first argument.
    if (guard) c.emit(ins::FailIfArrayMethod{c.intern(*guard)});
    if (auto done = compile_args(c, call.args); !done) return done;
    c.emit(ins::Call{call.args.size()});
    return {};
}

// A chain of member reads, index reads and calls, compiled without recursing once per
// link: the links are collected down to the innermost object, then emitted outward.
// The links of a chain, outermost first: most chains are short, so the first few are held
// without allocating.
class ChainLinks {
public:
    // The first kInline links fill the fixed array and later ones go to `more_`; operator[] maps
    // index i the same way, so the tenth link (i = 9) is `more_[1]`.
    void push_back(const Expr* link) {
        if (count_ < kInline) {
            inline_[count_] = link;
        } else {
            more_.push_back(link);
        }
        ++count_;
    }
    size_t size() const { return count_; }
    const Expr* operator[](size_t i) const { return i < kInline ? inline_[i] : more_[i - kInline]; }

private:
    static constexpr size_t kInline = 8;
    const Expr* inline_[kInline] = {};
    std::vector<const Expr*> more_;
    size_t count_ = 0;
};

Result<void> compile_chain(Compiler& c, const Expr& e, const std::string* guard = nullptr) {
    // Links are recorded outermost first while walking inward. For `a.b[c](d)` the links are the
    // Call, the Index and the Member, and the base is `a`; emitting them in reverse gives `a`,
    // GetProperty b, `c`, GetIndex, `d`, Call 1. A special call ends the walk with no base, as its
    // callee is never evaluated.
    ChainLinks links;
    const Expr* base = &e;
    while (base && is_chain_link(*base)) {
        links.push_back(base);
        if (base->is<Expr::Member>()) {
            base = &base->as<Expr::Member>().object.get();
        } else if (base->is<Expr::Index>()) {
            base = &base->as<Expr::Index>().object.get();
        } else if (is_special_call(c, base->as<Expr::Call>())) {
            base = nullptr;
        } else {
            base = &base->as<Expr::Call>().callee.get();
        }
    }
    if (base) {
        if (auto done = compile_expr(c, *base); !done) return done;
    }
    std::vector<size_t> nullish;
    // `i-- > 0` counts from size() - 1 down to 0 without wrapping the unsigned index below zero.
    for (size_t i = links.size(); i-- > 0;) {
        // The guard, if any, belongs to the outermost link, the call itself.
        if (auto done = emit_link(c, *links[i], nullish, i == 0 ? guard : nullptr); !done) {
            return done;
        }
    }
    // Without optional links no end block is needed. Otherwise the normal path jumps over it,
    // while every nullish jump lands on the Pop that drops the nullish value before undefined is
    // pushed, so both paths leave exactly one value.
    if (nullish.empty()) return {};
    size_t to_end = c.emit(ins::Jump{});
    c.patch_all_here(nullish);
    c.emit(ins::Pop{});
    c.emit(ins::PushConst{Constant::undefined()});
    c.patch_here(to_end);
    return {};
}

// Non-empty literal parts and every substitution are pushed in source order and counted. ``
// `a${x}` `` gives Concat{2}, `` `${x}` `` gives Concat{1}, `` `abc` `` leaves its one string
// constant without Concat, and an empty template pushes the empty string.
Result<void> compile_template(Compiler& c, const Expr::Template& t) {
    size_t parts = 0;
    size_t substitutions = 0;
    for (size_t i = 0; i < t.quasis.size(); ++i) {
        if (!t.quasis[i].empty()) {
            c.emit(ins::PushConst{Constant::string(c.intern(t.quasis[i]))});
            ++parts;
        }
        if (i < t.exprs.size()) {
            if (auto done = compile_expr(c, t.exprs[i]); !done) return done;
            ++parts;
            ++substitutions;
        }
    }
    if (parts == 0) {
        c.emit(ins::PushConst{Constant::string(c.intern(""))});
    } else if (parts > 1 || substitutions == 1) {
        // One lone substitution still goes through Concat, so the result is a string.
        c.emit(ins::Concat{parts});
    }
    return {};
}

// A hole pushes undefined so that MakeArray's count, elements.size(), matches the values pushed;
// spread elements go through compile_expr's Spread case.
Result<void> compile_array(Compiler& c, const Expr::Array& a) {
    for (const auto& element : a.elements) {
        if (!element) {
            c.emit(ins::PushConst{Constant::undefined()});
        } else if (auto done = compile_expr(c, *element); !done) {
            return done;
        }
    }
    c.emit(ins::MakeArray{a.elements.size()});
    return {};
}

// Each spread entry pushes one value and every other entry pushes a key and then its value;
// MakeObject receives the entry count, spreads included.
Result<void> compile_object(Compiler& c, const Expr::Object& o) {
    for (const auto& property : o.properties) {
        if (property.kind == ir::PropKind::Spread) {
            // A spread entry pushes only its operand; the machine expands it.
            if (auto done = compile_expr(c, property.value); !done) return done;
            c.emit(ins::Spread{});
            continue;
        }
        if (property.value.is<Expr::ComputedProperty>()) {
            // The key is evaluated before the value; MakeObject turns it into text.
            const auto& entry = property.value.as<Expr::ComputedProperty>();
            if (auto done = compile_expr(c, entry.key.get()); !done) return done;
            if (auto done = compile_expr(c, entry.value.get()); !done) return done;
            continue;
        }
        c.emit(ins::PushConst{Constant::string(c.intern(property.key))});
        if (auto done = compile_expr(c, property.value); !done) return done;
    }
    c.emit(ins::MakeObject{o.properties.size()});
    return {};
}

Result<void> compile_logical(Compiler& c, const Expr::Logical& l) {
    if (auto done = compile_expr(c, l.left.get()); !done) return done;
    if (l.op == ir::LogicalOp::Nullish) {
        size_t to_right = c.emit(ins::JumpIfNullish{});
        size_t to_end = c.emit(ins::Jump{});
        c.patch_here(to_right);
        c.emit(ins::Pop{});
        if (auto done = compile_expr(c, l.right.get()); !done) return done;
        c.patch_here(to_end);
        return {};
    }
    c.emit(ins::Dup{});
    size_t to_end = l.op == ir::LogicalOp::And ? c.emit(ins::JumpIfFalse{})
                                               : c.emit(ins::JumpIfTrue{});
    c.emit(ins::Pop{});
    if (auto done = compile_expr(c, l.right.get()); !done) return done;
    c.patch_here(to_end);
    return {};
}

// The test value is taken by JumpIfFalse, and each branch pushes exactly one value, so both paths
// meet at the end with one result.
Result<void> compile_conditional(Compiler& c, const Expr::Conditional& e) {
    if (auto done = compile_expr(c, e.test.get()); !done) return done;
    size_t to_else = c.emit(ins::JumpIfFalse{});
    if (auto done = compile_expr(c, e.consequent.get()); !done) return done;
    size_t to_end = c.emit(ins::Jump{});
    c.patch_here(to_else);
    if (auto done = compile_expr(c, e.alternate.get()); !done) return done;
    c.patch_here(to_end);
    return {};
}

// The target is read before it is written, so its own key is cached too. Postfix duplicates before
// the step and keeps the old value; prefix duplicates after and keeps the new one. With x = 3,
// `x++` leaves 3 3, then 3 4, stores 4 and yields 3.
Result<void> compile_update(Compiler& c, const Expr::Update& u) {
    const Expr& target = u.target.get();
    std::vector<const Expr*> cached;
    cache_target_keys(c, target, true, cached);
    auto done = [&]() -> Result<void> {
        if (auto r = compile_expr(c, target); !r) return r;
        if (!u.prefix) c.emit(ins::Dup{});
        if (u.op == ir::UpdateOp::Increment) {
            c.emit(ins::Increment{});
        } else {
            c.emit(ins::Decrement{});
        }
        if (u.prefix) c.emit(ins::Dup{});
        return compile_store(c, target);
    }();
    // Runs whether the lambda succeeded or failed, so the temp slots return to the free list
    // either way.
    release_target_keys(c, cached);
    return done;
}

Result<void> compile_assign(Compiler& c, const Expr::Assign& a) {
    const Expr& target = a.target.get();
    std::vector<const Expr*> cached;
    // Only plain `=` does not read its target first, so only it leaves the target's own key
    // uncached.
    cache_target_keys(c, target, a.op != ir::AssignOp::Assign, cached);
    auto done = [&]() -> Result<void> {
        switch (a.op) {
            case ir::AssignOp::Assign: {
                if (auto r = compile_expr(c, a.value.get()); !r) return r;
                // One copy becomes the expression's value and compile_store consumes the other;
                // every store in this function follows that pattern.
                c.emit(ins::Dup{});
                return compile_store(c, target);
            }
            // When the right side is skipped the old value stays as the result and nothing is
            // stored: with `a.x` truthy, `a.x ||= f()` never calls f and never writes `a.x`.
            case ir::AssignOp::AndAssign:
            case ir::AssignOp::OrAssign: {
                // Only evaluate and store when `&&` / `||` would evaluate its right side.
                if (auto r = compile_expr(c, target); !r) return r;
                c.emit(ins::Dup{});
                size_t to_end = a.op == ir::AssignOp::AndAssign ? c.emit(ins::JumpIfFalse{})
                                                                : c.emit(ins::JumpIfTrue{});
                c.emit(ins::Pop{});
                if (auto r = compile_expr(c, a.value.get()); !r) return r;
                c.emit(ins::Dup{});
                if (auto r = compile_store(c, target); !r) return r;
                c.patch_here(to_end);
                return {};
            }
            // Only a nullish current value is popped and replaced; any other value skips the store
            // and is the result.
            case ir::AssignOp::NullishAssign: {
                if (auto r = compile_expr(c, target); !r) return r;
                size_t to_assign = c.emit(ins::JumpIfNullish{});
                size_t to_end = c.emit(ins::Jump{});
                c.patch_here(to_assign);
                c.emit(ins::Pop{});
                if (auto r = compile_expr(c, a.value.get()); !r) return r;
                c.emit(ins::Dup{});
                if (auto r = compile_store(c, target); !r) return r;
                c.patch_here(to_end);
                return {};
            }
            // Pushes the current value, then the right side, then applies the operator: with x =
            // 5, `x -= 2` computes 5 - 2 = 3, duplicates it and stores 3.
            default: {
                if (auto r = compile_expr(c, target); !r) return r;
                if (auto r = compile_expr(c, a.value.get()); !r) return r;
                c.emit(compound_instruction(a.op));
                c.emit(ins::Dup{});
                return compile_store(c, target);
            }
        }
    }();
    release_target_keys(c, cached);
    return done;
}

// `yield* inner` hands on every value of `inner` (an array, a string or a generator) as
// a yield of its own; the expression's value is undefined.
Result<void> compile_yield_delegate(Compiler& c, const Expr& argument) {
    // Each turn asks the iterator for its next value and leaves through the JumpIfTrue once
    // IteratorDone reports the end; otherwise the value is yielded and the loop jumps back to
    // `start`.
    if (auto done = compile_expr(c, argument); !done) return done;
    c.emit(ins::GetIterator{});
    size_t start = c.here();
    c.emit(ins::IteratorNext{});
    c.emit(ins::IteratorDone{});
    size_t to_exit = c.emit(ins::JumpIfTrue{});
    c.emit(ins::Yield{});
    c.emit(ins::Pop{});  // the value sent by the next `next()`
    c.emit(ins::Jump{start});
    c.patch_here(to_exit);
    c.emit(ins::Pop{});  // the iterator state
    c.emit(ins::PushConst{Constant::undefined()});
    return {};
}

// `this` comes first, then the locals of this Compiler alone; any other name is read as a global
// by its interned text.
Result<void> load_name(Compiler& c, const std::string& name) {
    if (name == "this") {
        c.emit(ins::LoadThis{});
    } else if (auto slot = c.find_local(name)) {
        c.emit(ins::LoadLocal{*slot});
    } else {
        c.emit(ins::LoadGlobal{c.intern(name)});
    }
    return {};
}

}  // namespace

// Dispatches on the node's variant alternative; every branch leaves exactly one value or returns
// an error.
Result<void> compile_expr(Compiler& c, const Expr& expr) {
    return std::visit(
        [&c, &expr](const auto& e) -> Result<void> {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Expr::Number>) {
                // number_constant gives an integral double an Int constant: 3.0 becomes Int 3
                // while 2.5 stays a Number.
                c.emit(ins::PushConst{number_constant(e.value)});
            } else if constexpr (std::is_same_v<T, Expr::Integer>) {
                c.emit(ins::PushConst{Constant::integer(e.value)});
            } else if constexpr (std::is_same_v<T, Expr::ComputedProperty>) {
                // Only meaningful as an object-literal entry (compile_object).
                return fail(CorvaneError::compile_error("computed property outside an object"));
            } else if constexpr (std::is_same_v<T, Expr::String>) {
                c.emit(ins::PushConst{Constant::string(c.intern(e.value))});
            } else if constexpr (std::is_same_v<T, Expr::Bool>) {
                c.emit(ins::PushConst{Constant::boolean(e.value)});
            } else if constexpr (std::is_same_v<T, Expr::Null>) {
                c.emit(ins::PushConst{Constant::null()});
            } else if constexpr (std::is_same_v<T, Expr::Undefined> ||
                                 std::is_same_v<T, ir::Box<Expr::RegExp>>) {
                // The front end refuses regular-expression literals; one read back from
                // elsewhere evaluates to undefined.
                c.emit(ins::PushConst{Constant::undefined()});
            } else if constexpr (std::is_same_v<T, Expr::Template>) {
                return compile_template(c, e);
            } else if constexpr (std::is_same_v<T, Expr::Ident>) {
                return load_name(c, e.name);
            } else if constexpr (std::is_same_v<T, Expr::Array>) {
                return compile_array(c, e);
            } else if constexpr (std::is_same_v<T, Expr::Object>) {
                return compile_object(c, e);
            } else if constexpr (std::is_same_v<T, Expr::Spread>) {
                if (auto done = compile_expr(c, e.argument.get()); !done) return done;
                c.emit(ins::Spread{});
            } else if constexpr (std::is_same_v<T, Expr::Binary>) {
                if (auto done = compile_expr(c, e.left.get()); !done) return done;
                if (auto done = compile_expr(c, e.right.get()); !done) return done;
                c.emit(binary_instruction(e.op));
            } else if constexpr (std::is_same_v<T, Expr::Unary>) {
                if (auto done = compile_expr(c, e.operand.get()); !done) return done;
                switch (e.op) {
                    case ir::UnaryOp::Neg: c.emit(ins::Neg{}); break;
                    case ir::UnaryOp::Not: c.emit(ins::Not{}); break;
                    case ir::UnaryOp::BitNot: c.emit(ins::BitNot{}); break;
                    case ir::UnaryOp::Void: c.emit(ins::Void{}); break;
                }
            } else if constexpr (std::is_same_v<T, Expr::Update>) {
                return compile_update(c, e);
            } else if constexpr (std::is_same_v<T, Expr::Logical>) {
                return compile_logical(c, e);
            } else if constexpr (std::is_same_v<T, Expr::Conditional>) {
                return compile_conditional(c, e);
            } else if constexpr (std::is_same_v<T, Expr::Assign>) {
                return compile_assign(c, e);
            } else if constexpr (std::is_same_v<T, Expr::Sequence>) {
                // Every value but the last is popped before the next expression is compiled: `(a,
                // b)` compiles to a, Pop, b. An empty sequence pushes undefined to keep the
                // one-value rule.
                for (size_t i = 0; i < e.expressions.size(); ++i) {
                    if (i > 0) c.emit(ins::Pop{});
                    if (auto done = compile_expr(c, e.expressions[i]); !done) return done;
                }
                if (e.expressions.empty()) c.emit(ins::PushConst{Constant::undefined()});
            } else if constexpr (std::is_same_v<T, Expr::Member> ||
                                 std::is_same_v<T, Expr::Index> || std::is_same_v<T, Expr::Call>) {
                return compile_chain(c, expr);
            } else if constexpr (std::is_same_v<T, Expr::New>) {
                if (auto done = compile_expr(c, e.callee.get()); !done) return done;
                if (auto done = compile_args(c, e.args); !done) return done;
                // The callee is pushed before the arguments, and New takes the source argument
                // count.
                c.emit(ins::New{e.args.size()});
            } else if constexpr (std::is_same_v<T, Expr::Arrow> ||
                                 std::is_same_v<T, Expr::Function>) {
                // The closure names its function by its index in the program's function table; the
                // body is not compiled here.
                c.emit(ins::MakeClosure{e.func_index});
            } else if constexpr (std::is_same_v<T, Expr::Await>) {
                if (auto done = compile_expr(c, e.argument.get()); !done) return done;
                c.emit(ins::Await{});
            } else if constexpr (std::is_same_v<T, Expr::Yield>) {
                // `yield*` without an argument takes the plain path below and yields undefined.
                if (e.delegate && e.argument) return compile_yield_delegate(c, e.argument->get());
                if (e.argument) {
                    if (auto done = compile_expr(c, e.argument->get()); !done) return done;
                } else {
                    c.emit(ins::PushConst{Constant::undefined()});
                }
                c.emit(ins::Yield{});
            } else if constexpr (std::is_same_v<T, Expr::TypeOf>) {
                if (auto done = compile_expr(c, e.argument.get()); !done) return done;
                c.emit(ins::TypeOf{});
            } else {
                // Class is the only alternative left once the branches above are tried, so a new
                // alternative added without its own branch fails to compile here.
                static_assert(std::is_same_v<T, ir::Box<Expr::Class>>);
                const Expr::Class& k = *e;
                const ir::FunctionDef* constructor =
                    k.constructor ? &k.constructor->get() : nullptr;
                return compile_class(c, k.name, k.super_class, constructor, k.methods,
                                     k.static_methods);
            }
            return {};
        },
        expr.node);
}

// For a value that is dropped. When discarded_array_call_message yields a message, the chain is
// compiled with it as the guard of its outermost call; either way the value is popped.
Result<void> compile_discarded(Compiler& c, const Expr& expr) {
    if (std::optional<std::string> guard = discarded_array_call_message(expr)) {
        if (auto done = compile_chain(c, expr, &*guard); !done) return done;
    } else if (auto done = compile_expr(c, expr); !done) {
        return done;
    }
    c.emit(ins::Pop{});
    return {};
}

// Expects the new value on top of the stack. A Member or Index target reloads its container, sets
// the field and then stores the updated container into its own parent, down to a name: `a.b.c = v`
// pushes `a.b`, sets `c`, then pushes `a`, sets `b` and stores `a`.
Result<void> compile_store(Compiler& c, const Expr& target) {
    if (target.is<Expr::Ident>()) {
        const std::string& name = target.as<Expr::Ident>().name;
        if (name == "this") {
            c.emit(ins::StoreThis{});
        } else if (auto slot = c.find_local(name)) {
            c.emit(ins::StoreLocal{*slot});
        } else {
            // Storing never declares a local: an undeclared name is a global.
            c.emit(ins::StoreGlobal{c.intern(name)});
        }
        return {};
    }
    if (target.is<Expr::Member>()) {
        const auto& m = target.as<Expr::Member>();
        if (auto done = compile_expr(c, m.object.get()); !done) return done;
        c.emit(ins::SetProperty{c.intern(m.property)});
        return compile_store(c, m.object.get());
    }
    if (target.is<Expr::Index>()) {
        const auto& x = target.as<Expr::Index>();
        // The key goes through compile_key, so a key already evaluated in this assignment is
        // loaded from its temp slot rather than evaluated again.
        if (auto done = compile_expr(c, x.object.get()); !done) return done;
        if (auto done = compile_key(c, x.index.get()); !done) return done;
        c.emit(ins::SetIndex{});
        return compile_store(c, x.object.get());
    }
    // Any other target, such as a call or a literal, cannot be stored to and is a compile error.
    return fail(CorvaneError::compile_error("invalid assignment target"));
}

}  // namespace corvane::compiler_detail
