// Reading IR trees: one function per IR type, the mirror of ir_write.cpp. Nodes are built in
// place inside their parent, so a nesting level costs one small native frame.
#include <type_traits>
#include <utility>

#include "snapshot/ir_codec.h"

namespace corvane::codec {

namespace {

// Decodes IR trees from snapshot bytes into the parser's IR types, mirroring the writer record for
// record. An IrReader wraps the ByteReader and a nesting counter: every variant is read as its
// alternative index, that alternative is made active default-constructed, and its fields are then
// read in declaration order straight into it. A failure is recorded once in the ByteReader, which
// then fails every later read, so the && chains stop at the first error. Expressions, statements,
// function definitions, parameter patterns and assignment targets each count one level against
// kMaxIrDepth. The free functions at the end each start a fresh IrReader over the caller's
// ByteReader.
template <class>
inline constexpr bool kUnhandled = false;

// Makes alternative `i` the active one (default-constructed).
template <class V, size_t... I>
void emplace_index(V& v, size_t i, std::index_sequence<I...>) {
    ((i == I ? (void)v.template emplace<I>() : (void)0), ...);
}

// Reads a variant index and activates that alternative; an unknown index is refused.
template <class V>
bool alternative(ByteReader& r, V& v) {
    uint32_t index;
    if (!r.u32(index)) return false;
    // Checked before emplace_index, whose fold matches no alternative for an out-of-range index
    // and would leave the variant as it was.
    if (index >= std::variant_size_v<V>) return r.fail(kMismatch);
    // The fold makes one comparison per alternative, and only I == index emplaces. Index 2 of a
    // five-alternative variant default-constructs alternative 2 and discards what the variant
    // held.
    emplace_index(v, index, std::make_index_sequence<std::variant_size_v<V>>{});
    return true;
}

// One instance serves a whole tree, so its depth accumulates across the mutual recursion of the
// read functions.
class IrReader {
  public:
    explicit IrReader(ByteReader& r) : r_(r) {}

    bool expr(ir::Expr& e);
    bool statement(ir::Statement& s);
    bool function_def(ir::FunctionDef& f);
    bool param(ir::ParamPattern& p);
    bool assign_target(ir::AssignTarget& t);
    bool for_binding(ir::ForBinding& b);

    template <class T, class A, class F>
    bool list(std::vector<T, A>& items, F&& each) {
        size_t n;
        // count() refuses a count larger than the remaining bytes before resize allocates, so a
        // forged count of 2^40 fails with kEndOfBuffer instead of reserving memory.
        if (!r_.count(n)) return false;
        items.resize(n);
        for (T& item : items) {
            // The first failing element stops the list; the slots after it stay
            // default-constructed.
            if (!each(item)) return false;
        }
        return true;
    }
    template <class T, class F>
    bool optional(std::optional<T>& item, F&& each) {
        bool has;
        if (!r_.present(has)) return false;
        // An absent tag leaves the optional untouched, so a freshly built node keeps it empty.
        if (!has) return true;
        // emplace default-constructs the value so that `each` fills it in place.
        return each(item.emplace());
    }
    bool exprs(ir::Vec<ir::Expr>& l) {
        return list(l, [this](ir::Expr& e) { return expr(e); });
    }
    bool statements(ir::Vec<ir::Statement>& l) {
        return list(l, [this](ir::Statement& s) { return statement(s); });
    }
    // Two overloads serve optional expression fields that the IR stores boxed and unboxed.
    bool optional_expr(std::optional<ir::Box<ir::Expr>>& e) {
        return optional(e, [this](ir::Box<ir::Expr>& x) { return expr(*x); });
    }
    bool optional_expr(std::optional<ir::Expr>& e) {
        return optional(e, [this](ir::Expr& x) { return expr(x); });
    }
    bool text(std::string& out) {
        std::string_view sv;
        // r_.text checks the UTF-8; the copy keeps the tree independent of the input buffer's
        // lifetime.
        if (!r_.text(sv)) return false;
        out.assign(sv);
        return true;
    }
    bool optional_text(std::optional<std::string>& t) {
        return optional(t, [this](std::string& s) { return text(s); });
    }
    // Start, then end, each an unsigned 32-bit integer of at most five bytes.
    bool span(ir::Span& s) { return r_.u32(s.start) && r_.u32(s.end); }
    template <class E>
    bool op(E& e, E last) {
        uint32_t v;
        if (!r_.u32(v)) return false;
        // Enum numbers are accepted from 0 up to `last`, so each call site must name the highest
        // enumerator. With op(n.op, ir::BinOp::InstanceOf), any number above InstanceOf's is
        // refused with kMismatch.
        if (v > static_cast<uint32_t>(last)) return r_.fail(kMismatch);
        e = static_cast<E>(v);
        return true;
    }

  private:
    // Raises the depth when constructed and lowers it on every way out of the function, failures
    // included, so a failed subtree does not leave the count raised.
    struct Level {
        explicit Level(IrReader& r) : r(r) { ++r.depth_; }
        ~Level() { --r.depth_; }
        // Tested after the increment: depth kMaxIrDepth is accepted, kMaxIrDepth + 1 fails with
        // kTooDeep. fail() returns false, which makes ok() false.
        bool ok() const { return r.depth_ <= kMaxIrDepth || r.r_.fail(kTooDeep); }
        IrReader& r;
    };

    bool obj_property(ir::ObjProperty& p);
    bool field(ir::DestructureField& f);
    bool class_method(ir::ClassMethod& m);
    bool class_body(std::optional<ir::Box<ir::FunctionDef>>& ctor,
                    ir::Vec<ir::ClassMethod>& methods,
                    ir::Vec<ir::ClassMethod>& static_methods);
    bool expr_node(ir::Expr& e);
    bool statement_node(ir::Statement& s);

    ByteReader& r_;
    size_t depth_ = 0;
};

bool IrReader::expr(ir::Expr& e) {
    Level level(*this);
    // The depth test comes before any byte of the node is read, so too deep an input stops before
    // recursing further.
    return level.ok() && alternative(r_, e.node) && expr_node(e);
}

bool IrReader::expr_node(ir::Expr& e) {
    return std::visit(
        [this](auto& n) -> bool {
            using N = std::decay_t<decltype(n)>;
            using E = ir::Expr;
            if constexpr (std::is_same_v<N, E::Number>) {
                return r_.f64(n.value);
            } else if constexpr (std::is_same_v<N, E::String>) {
                return text(n.value);
            } else if constexpr (std::is_same_v<N, E::Ident>) {
                return text(n.name);
            } else if constexpr (std::is_same_v<N, E::Bool>) {
                return r_.boolean(n.value);
            } else if constexpr (std::is_same_v<N, E::Null> || std::is_same_v<N, E::Undefined>) {
                return true;
            } else if constexpr (std::is_same_v<N, E::Template>) {
                // The quasi texts come first as one list, then the embedded expressions as
                // another.
                return list(n.quasis, [this](std::string& q) { return text(q); }) && exprs(n.exprs);
            } else if constexpr (std::is_same_v<N, ir::Box<E::RegExp>>) {
                return text(n->pattern) && text(n->flags);
            } else if constexpr (std::is_same_v<N, E::Array>) {
                // Each element carries a presence tag, so array holes decode as empty optionals.
                return list(n.elements, [this](std::optional<ir::Expr>& x) { return optional_expr(x); });
            } else if constexpr (std::is_same_v<N, E::Object>) {
                return list(n.properties, [this](auto& p) { return obj_property(p); });
            } else if constexpr (std::is_same_v<N, E::Spread> || std::is_same_v<N, E::Await> ||
                                 std::is_same_v<N, E::TypeOf>) {
                return expr(*n.argument);
            } else if constexpr (std::is_same_v<N, E::Binary>) {
                // The operator number precedes the operands, as it does for the logical, unary,
                // update and assignment forms below.
                return op(n.op, ir::BinOp::InstanceOf) && expr(*n.left) && expr(*n.right);
            } else if constexpr (std::is_same_v<N, E::Logical>) {
                return op(n.op, ir::LogicalOp::Nullish) && expr(*n.left) && expr(*n.right);
            } else if constexpr (std::is_same_v<N, E::Unary>) {
                return op(n.op, ir::UnaryOp::Void) && expr(*n.operand);
            } else if constexpr (std::is_same_v<N, E::Update>) {
                return op(n.op, ir::UpdateOp::Decrement) && r_.boolean(n.prefix) && expr(*n.target);
            } else if constexpr (std::is_same_v<N, E::Conditional>) {
                return expr(*n.test) && expr(*n.consequent) && expr(*n.alternate);
            } else if constexpr (std::is_same_v<N, E::Assign>) {
                return op(n.op, ir::AssignOp::OrAssign) && expr(*n.target) && expr(*n.value);
            } else if constexpr (std::is_same_v<N, E::Sequence>) {
                return exprs(n.expressions);
            } else if constexpr (std::is_same_v<N, E::Member>) {
                return expr(*n.object) && text(n.property) && r_.boolean(n.optional);
            } else if constexpr (std::is_same_v<N, E::Index>) {
                return expr(*n.object) && expr(*n.index) && r_.boolean(n.optional);
            } else if constexpr (std::is_same_v<N, E::Call>) {
                return expr(*n.callee) && exprs(n.args) && r_.boolean(n.optional);
            } else if constexpr (std::is_same_v<N, E::New>) {
                return expr(*n.callee) && exprs(n.args);
            } else if constexpr (std::is_same_v<N, E::Arrow> || std::is_same_v<N, E::Function>) {
                // Only func_index is read; the function body is not part of this record.
                return r_.size(n.func_index);
            } else if constexpr (std::is_same_v<N, E::Yield>) {
                // A presence tag, the argument when present, then the delegate flag.
                bool has;
                if (!r_.present(has)) return false;
                if (has && !expr(*n.argument.emplace())) return false;
                return r_.boolean(n.delegate);
            } else if constexpr (std::is_same_v<N, ir::Box<E::Class>>) {
                E::Class& k = *n;
                return optional_text(k.name) && optional_text(k.super_class) &&
                       class_body(k.constructor, k.methods, k.static_methods);
            } else if constexpr (std::is_same_v<N, E::ComputedProperty>) {
                return expr(*n.key) && expr(*n.value);
            } else if constexpr (std::is_same_v<N, E::Integer>) {
                // Zigzag-decoded, so small negative values stay short.
                return r_.svarint(n.value);
            } else {
                // kUnhandled<N> depends on N, so the assertion fires only for an alternative no
                // branch above handles, making a new IR alternative a compile error.
                static_assert(kUnhandled<N>, "every expression alternative has a decoding");
            }
        },
        e.node);
}

bool IrReader::obj_property(ir::ObjProperty& p) {
    return op(p.kind, ir::PropKind::Spread) && text(p.key) && expr(p.value) &&
           r_.boolean(p.computed);
}

bool IrReader::field(ir::DestructureField& f) {
    return text(f.key) && optional_text(f.alias) && optional_expr(f.default_value);
}

bool IrReader::class_method(ir::ClassMethod& m) {
    return text(m.name) && function_def(m.function);
}

// Class expressions and class declarations share this layout: an optional constructor, then the
// instance methods, then the static methods.
bool IrReader::class_body(std::optional<ir::Box<ir::FunctionDef>>& ctor,
                          ir::Vec<ir::ClassMethod>& methods,
                          ir::Vec<ir::ClassMethod>& static_methods) {
    bool has;
    if (!r_.present(has)) return false;
    if (has && !function_def(*ctor.emplace())) return false;
    auto each = [this](ir::ClassMethod& m) { return class_method(m); };
    return list(methods, each) && list(static_methods, each);
}

bool IrReader::statement(ir::Statement& s) {
    Level level(*this);
    return level.ok() && alternative(r_, s.node) && statement_node(s);
}

// The fields of a statement, its span last.
bool IrReader::statement_node(ir::Statement& s) {
    return std::visit(
        [this](auto& boxed) -> bool {
            auto& n = ir::unboxed(boxed);
            using N = std::decay_t<decltype(n)>;
            using S = ir::Statement;
            // Each branch only sets ok, so that every alternative ends with the same span read
            // after the branch.
            bool ok;
            if constexpr (std::is_same_v<N, S::VarDecl>) {
                ok = op(n.kind, ir::VarKind::Var) &&
                     list(n.declarations, [this](ir::VarDeclarator& d) {
                         return assign_target(d.target) && optional_expr(d.init);
                     });
            } else if constexpr (std::is_same_v<N, S::Expr>) {
                ok = expr(n.expr);
            } else if constexpr (std::is_same_v<N, S::Return>) {
                ok = optional_expr(n.value);
            } else if constexpr (std::is_same_v<N, S::If>) {
                ok = expr(n.test) && statements(n.consequent) &&
                     optional(n.alternate, [this](auto& l) { return statements(l); });
            } else if constexpr (std::is_same_v<N, S::While>) {
                ok = expr(n.test) && statements(n.body);
            } else if constexpr (std::is_same_v<N, S::ForOf>) {
                ok = for_binding(*n.binding) && expr(n.iterable) && statements(n.body);
            } else if constexpr (std::is_same_v<N, S::For>) {
                bool has;
                // The initializer is a whole statement behind its own presence tag; when the tag
                // is 0 the short-circuit reads nothing for it.
                ok = r_.present(has) && (!has || statement(*n.init.emplace())) &&
                     optional_expr(n.test) && optional_expr(n.update) && statements(n.body);
            } else if constexpr (std::is_same_v<N, S::Block>) {
                ok = statements(n.body);
            } else if constexpr (std::is_same_v<N, S::Throw>) {
                ok = expr(n.value);
            } else if constexpr (std::is_same_v<N, S::Try>) {
                ok = statements(n.block) && optional_text(n.catch_param) &&
                     statements(n.catch_body) &&
                     optional(n.finally_body, [this](auto& l) { return statements(l); });
            } else if constexpr (std::is_same_v<N, S::Break> || std::is_same_v<N, S::Continue>) {
                ok = true;
            } else if constexpr (std::is_same_v<N, S::FunctionDecl>) {
                ok = r_.size(n.func_index);
            } else if constexpr (std::is_same_v<N, S::Switch>) {
                ok = expr(n.discriminant) && list(n.cases, [this](ir::SwitchCase& c) {
                         return optional_expr(c.test) && statements(c.body);
                     });
            } else if constexpr (std::is_same_v<N, S::DoWhile>) {
                // The body precedes the test here, matching the declaration order of the fields.
                ok = statements(n.body) && expr(n.test);
            } else if constexpr (std::is_same_v<N, S::ClassDecl>) {
                ok = text(n.name) && optional_text(n.super_class) &&
                     class_body(n.constructor, n.methods, n.static_methods);
            } else {
                static_assert(kUnhandled<N>, "every statement alternative has a decoding");
            }
            // The span is read only when the fields succeeded, and last for every statement kind.
            return ok && span(n.span);
        },
        s.node);
}

// Name, parameters, body, the async, generator and arrow flags, then the span. The level counted
// here bounds recursion through class methods and default values.
bool IrReader::function_def(ir::FunctionDef& f) {
    Level level(*this);
    return level.ok() && optional_text(f.name) &&
           list(f.params, [this](ir::ParamPattern& p) { return param(p); }) && statements(f.body) &&
           r_.boolean(f.is_async) && r_.boolean(f.is_generator) && r_.boolean(f.is_arrow) &&
           span(f.span);
}

bool IrReader::param(ir::ParamPattern& p) {
    Level level(*this);
    if (!level.ok() || !alternative(r_, p.node)) return false;
    return std::visit(
        [this](auto& n) -> bool {
            using N = std::decay_t<decltype(n)>;
            using P = ir::ParamPattern;
            // A rest parameter is written like a plain identifier, only its alternative index
            // differs.
            if constexpr (std::is_same_v<N, P::Ident> || std::is_same_v<N, P::Rest>) {
                return text(n.name);
            } else if constexpr (std::is_same_v<N, P::Object>) {
                return list(n.fields, [this](ir::DestructureField& f) { return field(f); });
            } else if constexpr (std::is_same_v<N, P::Array>) {
                return list(n.elements, [this](std::optional<ir::ParamPattern>& e) {
                    return optional(e, [this](ir::ParamPattern& x) { return param(x); });
                });
            } else if constexpr (std::is_same_v<N, P::Default>) {
                // Default values bring expressions, and through them class bodies and statement
                // lists, into patterns.
                return param(*n.pattern) && expr(n.default_value);
            } else if constexpr (std::is_same_v<N, P::Props>) {
                // The named bindings, each a key and a nested pattern, then the optional rest
                // name.
                return list(n.fields,
                            [this](ir::PropBinding& b) { return text(b.key) && param(b.target); }) &&
                       optional_text(n.rest);
            } else {
                static_assert(kUnhandled<N>, "every pattern alternative has a decoding");
            }
        },
        p.node);
}

bool IrReader::assign_target(ir::AssignTarget& t) {
    Level level(*this);
    if (!level.ok() || !alternative(r_, t.node)) return false;
    return std::visit(
        [this](auto& n) -> bool {
            using N = std::decay_t<decltype(n)>;
            using T = ir::AssignTarget;
            if constexpr (std::is_same_v<N, T::Ident>) {
                return text(n.name);
            } else if constexpr (std::is_same_v<N, T::Object>) {
                return list(n.fields, [this](ir::DestructureField& f) { return field(f); });
            } else if constexpr (std::is_same_v<N, T::Array>) {
                return list(n.elements, [this](std::optional<ir::AssignTarget>& e) {
                    return optional(e, [this](ir::AssignTarget& x) { return assign_target(x); });
                });
            } else if constexpr (std::is_same_v<N, T::Pattern>) {
                // Pattern targets are decoded with the parameter-pattern reader, which counts its
                // own level.
                return param(n.pattern);
            } else {
                static_assert(kUnhandled<N>, "every assignment-target alternative has a decoding");
            }
        },
        t.node);
}

// Counts no level of its own; its nested Pattern branch does through param.
bool IrReader::for_binding(ir::ForBinding& b) {
    if (!alternative(r_, b.node)) return false;
    return std::visit(
        [this](auto& n) -> bool {
            using N = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<N, ir::ForBinding::Ident>) {
                return text(n.name);
            } else if constexpr (std::is_same_v<N, ir::ForBinding::Pattern>) {
                return param(n.pattern);
            } else {
                static_assert(kUnhandled<N>, "every for-binding alternative has a decoding");
            }
        },
        b.node);
}

}  // namespace

// The list itself counts no level; each pattern in it does.
bool read_param_patterns(ByteReader& r, ir::Vec<ir::ParamPattern>& out) {
    IrReader ir(r);
    return ir.list(out, [&ir](ir::ParamPattern& p) { return ir.param(p); });
}

// A fresh IrReader per call counts nesting from zero; errors are recorded in r.
bool read_expr(ByteReader& r, ir::Expr& out) {
    return IrReader(r).expr(out);
}
bool read_statement(ByteReader& r, ir::Statement& out) {
    return IrReader(r).statement(out);
}
bool read_function_def(ByteReader& r, ir::FunctionDef& out) {
    return IrReader(r).function_def(out);
}
bool read_assign_target(ByteReader& r, ir::AssignTarget& out) {
    return IrReader(r).assign_target(out);
}
bool read_for_binding(ByteReader& r, ir::ForBinding& out) {
    return IrReader(r).for_binding(out);
}

}  // namespace corvane::codec
