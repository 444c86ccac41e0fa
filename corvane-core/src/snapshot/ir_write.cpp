// Writing IR trees: one function per IR type, alternatives and fields in declaration order.
#include <type_traits>

#include "snapshot/ir_codec.h"

namespace corvane::codec {

namespace {

// kUnhandled depends on its template parameter, so a static_assert on it fails only when the final
// else branch is instantiated for an alternative that no earlier branch matched; a plain false
// would fail every build.
template <class>
inline constexpr bool kUnhandled = false;

// Walks an IR tree depth first and writes each node to one ByteWriter. A variant node is written
// as its alternative index followed by that alternative's fields. Every method returns false as
// soon as nesting passes kMaxIrDepth. Nothing is undone at that point, so the writer keeps
// whatever was written before the failure.
class IrWriter {
  public:
    // Holds a reference, so the ByteWriter must outlive this object. depth_ starts at zero, so
    // each fresh IrWriter, as made by the write_* functions below, counts nesting from the node it
    // is given.
    explicit IrWriter(ByteWriter& w) : w_(w) {}

    bool expr(const ir::Expr& e);
    bool statement(const ir::Statement& s);
    bool function_def(const ir::FunctionDef& f);
    bool param(const ir::ParamPattern& p);
    bool assign_target(const ir::AssignTarget& t);
    bool for_binding(const ir::ForBinding& b);

    // Writes the item count before any item and stops at the first item that fails. For example,
    // with three items where the second fails, the output holds the count 3, the first item and
    // part of the second.
    template <class T, class A, class F>
    bool list(const std::vector<T, A>& items, F&& each) {
        w_.uvarint(items.size());
        for (const T& item : items) {
            if (!each(item)) return false;
        }
        return true;
    }
    // Writes a presence flag, then the value only when there is one; an absent value writes just
    // the flag and succeeds.
    template <class T, class F>
    bool optional(const std::optional<T>& item, F&& each) {
        w_.present(item.has_value());
        return !item || each(*item);
    }
    bool exprs(const ir::Vec<ir::Expr>& list_of) {
        return list(list_of, [this](const ir::Expr& e) { return expr(e); });
    }
    bool statements(const ir::Vec<ir::Statement>& list_of) {
        return list(list_of, [this](const ir::Statement& s) { return statement(s); });
    }
    // The overloads cover boxed and inline optional expressions; both write the same bytes, a
    // presence flag and then the expression.
    bool optional_expr(const std::optional<ir::Box<ir::Expr>>& e) {
        return optional(e, [this](const ir::Box<ir::Expr>& x) { return expr(*x); });
    }
    bool optional_expr(const std::optional<ir::Expr>& e) {
        return optional(e, [this](const ir::Expr& x) { return expr(x); });
    }
    // Returns void because writing text cannot fail here, unlike the node writers.
    void optional_text(const std::optional<std::string>& t) {
        w_.present(t.has_value());
        if (t) w_.text(*t);
    }
    // A span is two u32 values, start before end.
    void span(const ir::Span& s) {
        w_.u32(s.start);
        w_.u32(s.end);
    }
    // Writes an enum as its value cast to uint32_t, so the encoding depends on the numeric values
    // of the enumerators.
    template <class E>
    void op(E e) {
        w_.u32(static_cast<uint32_t>(e));
    }

  private:
    // Counts one nesting level for as long as it lives.
    struct Level {
        // The constructor counts a level and the destructor removes it, so depth_ is restored on
        // every return path, early failures included. ok() counts the node itself, so a root node
        // is at depth 1 and a chain of exactly kMaxIrDepth guarded nodes still passes.
        explicit Level(IrWriter& w) : w(w) { ++w.depth_; }
        ~Level() { --w.depth_; }
        bool ok() const { return w.depth_ <= kMaxIrDepth; }
        IrWriter& w;
    };

    bool obj_property(const ir::ObjProperty& p);
    bool field(const ir::DestructureField& f);
    bool class_method(const ir::ClassMethod& m);
    bool class_body(const std::optional<ir::Box<ir::FunctionDef>>& ctor,
                    const ir::Vec<ir::ClassMethod>& methods,
                    const ir::Vec<ir::ClassMethod>& static_methods);
    bool expr_node(const ir::Expr& e);
    bool statement_node(const ir::Statement& s);

    ByteWriter& w_;
    // Number of guarded calls (expr, statement, function_def, param, assign_target) currently
    // active on the stack.
    size_t depth_ = 0;
};

// The depth check comes before any byte is written, so a node that is too deep adds nothing of its
// own. The index follows the declaration order of Expr::node's alternatives, so reordering them
// changes the format.
bool IrWriter::expr(const ir::Expr& e) {
    Level level(*this);
    if (!level.ok()) return false;
    w_.u32(static_cast<uint32_t>(e.node.index()));
    return expr_node(e);
}

// Branches with only plain fields fall through to the final return true. Branches with child nodes
// return the child's result. Null and Undefined write nothing beyond their index.
bool IrWriter::expr_node(const ir::Expr& e) {
    return std::visit(
        [this](const auto& n) -> bool {
            using N = std::decay_t<decltype(n)>;
            using E = ir::Expr;
            if constexpr (std::is_same_v<N, E::Number>) {
                w_.f64(n.value);
            } else if constexpr (std::is_same_v<N, E::String>) {
                w_.text(n.value);
            } else if constexpr (std::is_same_v<N, E::Ident>) {
                w_.text(n.name);
            } else if constexpr (std::is_same_v<N, E::Bool>) {
                w_.boolean(n.value);
            } else if constexpr (std::is_same_v<N, E::Null> || std::is_same_v<N, E::Undefined>) {
            } else if constexpr (std::is_same_v<N, E::Template>) {
                // The quasis get their own count, separate from the count that exprs writes. For
                // example, two quasis and one expression give 2, both texts, 1, and then the
                // expression.
                w_.uvarint(n.quasis.size());
                for (const std::string& q : n.quasis) w_.text(q);
                return exprs(n.exprs);
            } else if constexpr (std::is_same_v<N, ir::Box<E::RegExp>>) {
                w_.text(n->pattern);
                w_.text(n->flags);
            } else if constexpr (std::is_same_v<N, E::Array>) {
                // Elements are optional, so an array hole writes only an absent flag.
                return list(n.elements, [this](const std::optional<ir::Expr>& x) { return optional_expr(x); });
            } else if constexpr (std::is_same_v<N, E::Object>) {
                return list(n.properties, [this](const auto& p) { return obj_property(p); });
            } else if constexpr (std::is_same_v<N, E::Spread> || std::is_same_v<N, E::Await> ||
                                 std::is_same_v<N, E::TypeOf>) {
                // Spread, Await and TypeOf share one layout: their single argument.
                return expr(*n.argument);
            } else if constexpr (std::is_same_v<N, E::Binary> || std::is_same_v<N, E::Logical>) {
                op(n.op);
                // The && short-circuits, so the right side is not written when the left side
                // fails.
                return expr(*n.left) && expr(*n.right);
            } else if constexpr (std::is_same_v<N, E::Unary>) {
                op(n.op);
                return expr(*n.operand);
            } else if constexpr (std::is_same_v<N, E::Update>) {
                op(n.op);
                // The prefix flag sits between the operator and the target.
                w_.boolean(n.prefix);
                return expr(*n.target);
            } else if constexpr (std::is_same_v<N, E::Conditional>) {
                return expr(*n.test) && expr(*n.consequent) && expr(*n.alternate);
            } else if constexpr (std::is_same_v<N, E::Assign>) {
                op(n.op);
                return expr(*n.target) && expr(*n.value);
            } else if constexpr (std::is_same_v<N, E::Sequence>) {
                return exprs(n.expressions);
            } else if constexpr (std::is_same_v<N, E::Member>) {
                // For Member, the object comes first, then the property name, then the optional
                // flag.
                if (!expr(*n.object)) return false;
                w_.text(n.property);
                w_.boolean(n.optional);
            } else if constexpr (std::is_same_v<N, E::Index>) {
                if (!expr(*n.object) || !expr(*n.index)) return false;
                w_.boolean(n.optional);
            } else if constexpr (std::is_same_v<N, E::Call>) {
                if (!expr(*n.callee) || !exprs(n.args)) return false;
                w_.boolean(n.optional);
            } else if constexpr (std::is_same_v<N, E::New>) {
                return expr(*n.callee) && exprs(n.args);
            } else if constexpr (std::is_same_v<N, E::Arrow> || std::is_same_v<N, E::Function>) {
                // Arrow and Function write only their func_index; none of the function body is
                // written here.
                w_.uvarint(n.func_index);
            } else if constexpr (std::is_same_v<N, E::Yield>) {
                // Yield writes its own presence flag so that the delegate flag can follow the
                // argument.
                w_.present(n.argument.has_value());
                if (n.argument && !expr(**n.argument)) return false;
                w_.boolean(n.delegate);
            } else if constexpr (std::is_same_v<N, ir::Box<E::Class>>) {
                const E::Class& k = *n;
                // A class expression's name and super_class are both optional texts, written
                // before the body.
                optional_text(k.name);
                optional_text(k.super_class);
                return class_body(k.constructor, k.methods, k.static_methods);
            } else if constexpr (std::is_same_v<N, E::ComputedProperty>) {
                return expr(*n.key) && expr(*n.value);
            } else if constexpr (std::is_same_v<N, E::Integer>) {
                // Integer uses a signed varint, separate from Number's f64, so the two kinds stay
                // distinct when read back.
                w_.svarint(n.value);
            } else {
                static_assert(kUnhandled<N>, "every expression alternative has an encoding");
            }
            return true;
        },
        e.node);
}

// Fields are written as kind, key, value, computed. The value goes through expr and so counts
// toward depth.
bool IrWriter::obj_property(const ir::ObjProperty& p) {
    op(p.kind);
    w_.text(p.key);
    if (!expr(p.value)) return false;
    w_.boolean(p.computed);
    return true;
}

// Fields are written as key, optional alias, then an optional default expression.
bool IrWriter::field(const ir::DestructureField& f) {
    w_.text(f.key);
    optional_text(f.alias);
    return optional_expr(f.default_value);
}

bool IrWriter::class_method(const ir::ClassMethod& m) {
    w_.text(m.name);
    return function_def(m.function);
}

// Shared by class expressions and class declarations. It writes a constructor presence flag and
// the constructor, then the methods list, then the static methods list, both with the same
// per-method lambda.
bool IrWriter::class_body(const std::optional<ir::Box<ir::FunctionDef>>& ctor,
                          const ir::Vec<ir::ClassMethod>& methods,
                          const ir::Vec<ir::ClassMethod>& static_methods) {
    w_.present(ctor.has_value());
    if (ctor && !function_def(**ctor)) return false;
    auto each = [this](const ir::ClassMethod& m) { return class_method(m); };
    return list(methods, each) && list(static_methods, each);
}

// The span is written after all fields and child statements, so it comes last in a statement's
// bytes, even after a nested body.
bool IrWriter::statement(const ir::Statement& s) {
    Level level(*this);
    if (!level.ok()) return false;
    w_.u32(static_cast<uint32_t>(s.node.index()));
    if (!statement_node(s)) return false;
    span(s.span());
    return true;
}

// The fields of a statement before its span.
bool IrWriter::statement_node(const ir::Statement& s) {
    // Each alternative goes through ir::unboxed before it is matched, so the branches compare
    // against the unboxed type N.
    return std::visit(
        [this](const auto& boxed) -> bool {
            const auto& n = ir::unboxed(boxed);
            using N = std::decay_t<decltype(n)>;
            using S = ir::Statement;
            if constexpr (std::is_same_v<N, S::VarDecl>) {
                // The declaration kind comes first, then the declarators, each written as a target
                // followed by an optional initializer.
                op(n.kind);
                return list(n.declarations, [this](const ir::VarDeclarator& d) {
                    return assign_target(d.target) && optional_expr(d.init);
                });
            } else if constexpr (std::is_same_v<N, S::Expr>) {
                return expr(n.expr);
            } else if constexpr (std::is_same_v<N, S::Return>) {
                return optional_expr(n.value);
            } else if constexpr (std::is_same_v<N, S::If>) {
                if (!expr(n.test) || !statements(n.consequent)) return false;
                // The else branch is an optional statement list, written as a presence flag and
                // then the list.
                return optional(n.alternate, [this](const auto& l) { return statements(l); });
            } else if constexpr (std::is_same_v<N, S::While>) {
                return expr(n.test) && statements(n.body);
            } else if constexpr (std::is_same_v<N, S::ForOf>) {
                return for_binding(*n.binding) && expr(n.iterable) && statements(n.body);
            } else if constexpr (std::is_same_v<N, S::For>) {
                // init is a whole statement written through statement(), so it carries its own
                // index and span.
                w_.present(n.init.has_value());
                if (n.init && !statement(**n.init)) return false;
                return optional_expr(n.test) && optional_expr(n.update) && statements(n.body);
            } else if constexpr (std::is_same_v<N, S::Block>) {
                return statements(n.body);
            } else if constexpr (std::is_same_v<N, S::Throw>) {
                return expr(n.value);
            } else if constexpr (std::is_same_v<N, S::Try>) {
                if (!statements(n.block)) return false;
                // The catch parameter sits between the try block and the catch body. catch_body is
                // a plain list, so an empty one writes just a zero count.
                optional_text(n.catch_param);
                if (!statements(n.catch_body)) return false;
                return optional(n.finally_body, [this](const auto& l) { return statements(l); });
            } else if constexpr (std::is_same_v<N, S::Break> || std::is_same_v<N, S::Continue>) {
                // Break and Continue write nothing beyond their index and span.
                return true;
            } else if constexpr (std::is_same_v<N, S::FunctionDecl>) {
                w_.uvarint(n.func_index);
                return true;
            } else if constexpr (std::is_same_v<N, S::Switch>) {
                if (!expr(n.discriminant)) return false;
                return list(n.cases, [this](const ir::SwitchCase& c) {
                    return optional_expr(c.test) && statements(c.body);
                });
            } else if constexpr (std::is_same_v<N, S::DoWhile>) {
                // DoWhile writes its body before its test, the reverse of While.
                return statements(n.body) && expr(n.test);
            } else if constexpr (std::is_same_v<N, S::ClassDecl>) {
                // A declared class always writes its name as plain text, without the presence flag
                // that class expressions use.
                w_.text(n.name);
                optional_text(n.super_class);
                return class_body(n.constructor, n.methods, n.static_methods);
            } else {
                static_assert(kUnhandled<N>, "every statement alternative has an encoding");
            }
        },
        s.node);
}

// Fields are written as name, params, body, then the async, generator and arrow flags, then the
// span. Class constructors and methods reach this through class_body.
bool IrWriter::function_def(const ir::FunctionDef& f) {
    Level level(*this);
    if (!level.ok()) return false;
    optional_text(f.name);
    if (!list(f.params, [this](const ir::ParamPattern& p) { return param(p); })) return false;
    if (!statements(f.body)) return false;
    w_.boolean(f.is_async);
    w_.boolean(f.is_generator);
    w_.boolean(f.is_arrow);
    span(f.span);
    return true;
}

// Each pattern is its index plus fields. Ident and Rest share a name-only layout. Props writes
// key/target pairs and then an optional rest name.
bool IrWriter::param(const ir::ParamPattern& p) {
    Level level(*this);
    if (!level.ok()) return false;
    w_.u32(static_cast<uint32_t>(p.node.index()));
    return std::visit(
        [this](const auto& n) -> bool {
            using N = std::decay_t<decltype(n)>;
            using P = ir::ParamPattern;
            if constexpr (std::is_same_v<N, P::Ident> || std::is_same_v<N, P::Rest>) {
                w_.text(n.name);
                return true;
            } else if constexpr (std::is_same_v<N, P::Object>) {
                return list(n.fields, [this](const ir::DestructureField& f) { return field(f); });
            } else if constexpr (std::is_same_v<N, P::Array>) {
                return list(n.elements, [this](const std::optional<ir::ParamPattern>& e) {
                    return optional(e, [this](const ir::ParamPattern& x) { return param(x); });
                });
            } else if constexpr (std::is_same_v<N, P::Default>) {
                // Default writes the inner pattern before its default expression.
                return param(*n.pattern) && expr(n.default_value);
            } else if constexpr (std::is_same_v<N, P::Props>) {
                if (!list(n.fields, [this](const ir::PropBinding& b) {
                        w_.text(b.key);
                        return param(b.target);
                    })) {
                    return false;
                }
                optional_text(n.rest);
                return true;
            } else {
                static_assert(kUnhandled<N>, "every pattern alternative has an encoding");
            }
        },
        p.node);
}

// Pattern targets reuse the parameter pattern encoding through param.
bool IrWriter::assign_target(const ir::AssignTarget& t) {
    Level level(*this);
    if (!level.ok()) return false;
    w_.u32(static_cast<uint32_t>(t.node.index()));
    return std::visit(
        [this](const auto& n) -> bool {
            using N = std::decay_t<decltype(n)>;
            using T = ir::AssignTarget;
            if constexpr (std::is_same_v<N, T::Ident>) {
                w_.text(n.name);
                return true;
            } else if constexpr (std::is_same_v<N, T::Object>) {
                return list(n.fields, [this](const ir::DestructureField& f) { return field(f); });
            } else if constexpr (std::is_same_v<N, T::Array>) {
                return list(n.elements, [this](const std::optional<ir::AssignTarget>& e) {
                    return optional(e,
                                    [this](const ir::AssignTarget& x) { return assign_target(x); });
                });
            } else if constexpr (std::is_same_v<N, T::Pattern>) {
                return param(n.pattern);
            } else {
                static_assert(kUnhandled<N>, "every assignment-target alternative has an encoding");
            }
        },
        t.node);
}

// This takes no depth level of its own. In the Pattern case, depth is counted by param.
bool IrWriter::for_binding(const ir::ForBinding& b) {
    w_.u32(static_cast<uint32_t>(b.node.index()));
    return std::visit(
        [this](const auto& n) -> bool {
            using N = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<N, ir::ForBinding::Ident>) {
                w_.text(n.name);
                return true;
            } else if constexpr (std::is_same_v<N, ir::ForBinding::Pattern>) {
                return param(n.pattern);
            } else {
                static_assert(kUnhandled<N>, "every for-binding alternative has an encoding");
            }
        },
        b.node);
}

}  // namespace

// Writes the pattern count and then each pattern. Each param call restores depth_ on return, so
// every top-level pattern starts counting from zero.
bool write_param_patterns(ByteWriter& w, const ir::Vec<ir::ParamPattern>& patterns) {
    IrWriter iw(w);
    return iw.list(patterns, [&iw](const ir::ParamPattern& p) { return iw.param(p); });
}

// Each entry point makes a fresh IrWriter, so depth counts from the given node. A false result
// means the nesting limit was passed and the writer holds a partial encoding.
bool write_expr(ByteWriter& w, const ir::Expr& expr) {
    return IrWriter(w).expr(expr);
}
bool write_statement(ByteWriter& w, const ir::Statement& s) {
    return IrWriter(w).statement(s);
}
bool write_function_def(ByteWriter& w, const ir::FunctionDef& f) {
    return IrWriter(w).function_def(f);
}
bool write_assign_target(ByteWriter& w, const ir::AssignTarget& t) {
    return IrWriter(w).assign_target(t);
}
bool write_for_binding(ByteWriter& w, const ir::ForBinding& b) {
    return IrWriter(w).for_binding(b);
}

}  // namespace corvane::codec
