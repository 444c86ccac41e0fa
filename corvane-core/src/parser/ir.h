// The intermediate representation: the tree the front end builds from the syntax tree and
// the compiler translates into bytecode.
//
// Plain owned data: every node owns its children, there are no parent links and no sharing.
// Boxed children and the arrays of lists (ir::Vec) come from NodeArena, so that lowering a
// program takes a few large chunks from the heap instead of a block per node and per list.
// The only cross-references are indices from function expressions and declarations into
// Program::functions. Copying a node copies the whole subtree; == compares whole subtrees.
//
// Variant alternatives and struct fields are declared in a fixed order: the snapshot
// format writes a variant as its alternative index followed by its fields in declaration
// order, so neither order may change. Each tree type holds its alternatives in a
// std::variant member named `node`; alternatives are nested structs named after the
// construct (Statement::If, Expr::Binary, ParamPattern::Rest, ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "parser/node_arena.h"

namespace corvane::ir {

// One owned child held apart from its parent, for recursive positions. Copying copies the
// child. The memory comes from NodeArena: a lowered program's nodes are cut from a few
// large chunks instead of one heap block each.
template <class T>
class Box {
public:
    Box() : ptr_(make()) {}
    Box(T value) : ptr_(make(std::move(value))) {}  // NOLINT: implicit on purpose
    Box(const Box& other) : ptr_(other.ptr_ ? make(*other.ptr_) : nullptr) {}
    Box(Box&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    Box& operator=(const Box& other) {
        if (this != &other) reset(other.ptr_ ? make(*other.ptr_) : nullptr);
        return *this;
    }
    Box& operator=(Box&& other) noexcept {
        if (this != &other) reset(std::exchange(other.ptr_, nullptr));
        return *this;
    }
    ~Box() { destroy(ptr_); }

    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_; }
    const T* operator->() const { return ptr_; }
    T& get() { return *ptr_; }
    const T& get() const { return *ptr_; }

    friend bool operator==(const Box& a, const Box& b) {
        if (!a.ptr_ || !b.ptr_) return a.ptr_ == b.ptr_;
        return *a.ptr_ == *b.ptr_;
    }

private:
    // Gives the memory back when the constructor of T does not complete.
    struct Pending {
        void* memory;
        ~Pending() {
            if (memory != nullptr) NodeArena::release(memory);
        }
    };

    template <class... Args>
    static T* make(Args&&... args) {
        static_assert(alignof(T) <= 8, "NodeArena hands out memory aligned to 8");
        Pending pending{NodeArena::allocate(sizeof(T))};
        T* node = ::new (pending.memory) T(std::forward<Args>(args)...);
        pending.memory = nullptr;
        return node;
    }
    static void destroy(T* node) noexcept {
        if (node == nullptr) return;
        node->~T();
        NodeArena::release(node);
    }
    void reset(T* node) noexcept { destroy(std::exchange(ptr_, node)); }

    T* ptr_;
};

// The node a variant alternative holds, whether inline or in a Box.
template <class T>
T& unboxed(T& node) {
    return node;
}
template <class T>
const T& unboxed(const T& node) {
    return node;
}
template <class T>
T& unboxed(Box<T>& node) {
    return *node;
}
template <class T>
const T& unboxed(const Box<T>& node) {
    return *node;
}

// True when T is one of the alternatives of the variant V.
template <class T, class V>
struct is_alternative : std::false_type {};
template <class T, class... Ts>
struct is_alternative<T, std::variant<Ts...>>
    : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};
template <class T, class V>
inline constexpr bool is_alternative_v = is_alternative<T, V>::value;

struct Expr;
struct Statement;
struct FunctionDef;
struct ObjProperty;
struct ClassMethod;
struct ParamPattern;
struct AssignTarget;

// Byte offsets [start, end) into the text that was parsed.
struct Span {
    uint32_t start = 0;
    uint32_t end = 0;
    bool operator==(const Span&) const = default;
};

enum class BinOp : uint8_t {
    Add, Sub, Mul, Div, Mod, Exp,
    Eq, NotEq, StrictEq, StrictNotEq,
    Lt, LtEq, Gt, GtEq,
    BitAnd, BitOr, BitXor,
    Shl, Shr, UShr,
    In, InstanceOf,
};

enum class UnaryOp : uint8_t { Neg, Not, BitNot, Void };

enum class UpdateOp : uint8_t { Increment, Decrement };

enum class LogicalOp : uint8_t { And, Or, Nullish };

enum class AssignOp : uint8_t {
    Assign,
    AddAssign, SubAssign, MulAssign, DivAssign, ModAssign, ExpAssign,
    BitAndAssign, BitOrAssign, BitXorAssign,
    ShlAssign, ShrAssign, UShrAssign,
    NullishAssign, AndAssign, OrAssign,
};

enum class VarKind : uint8_t { Const, Let, Var };

enum class PropKind : uint8_t { Init, Get, Set, Method, Shorthand, Spread };

const char* to_string(BinOp op);
const char* to_string(UnaryOp op);
const char* to_string(UpdateOp op);
const char* to_string(LogicalOp op);
const char* to_string(AssignOp op);
const char* to_string(VarKind kind);
const char* to_string(PropKind kind);

struct Expr {
    // Equality is by identity of the double: NaN equals NaN, 0 and -0 differ.
    struct Number {
        double value;
        friend bool operator==(const Number& a, const Number& b);
    };
    struct String { std::string value; bool operator==(const String&) const = default; };
    struct Bool { bool value = false; bool operator==(const Bool&) const = default; };
    struct Null { bool operator==(const Null&) const = default; };
    struct Undefined { bool operator==(const Undefined&) const = default; };
    struct Template {
        Vec<std::string> quasis;
        Vec<Expr> exprs;
        bool operator==(const Template&) const = default;
    };
    struct RegExp {
        std::string pattern;
        std::string flags;
        bool operator==(const RegExp&) const = default;
    };
    struct Ident { std::string name; bool operator==(const Ident&) const = default; };
    struct Array {
        Vec<std::optional<Expr>> elements;
        bool operator==(const Array&) const;
    };
    struct Object {
        Vec<ObjProperty> properties;
        bool operator==(const Object&) const;
    };
    struct Spread { Box<Expr> argument; bool operator==(const Spread&) const = default; };
    struct Binary {
        BinOp op = BinOp::Add;
        Box<Expr> left;
        Box<Expr> right;
        bool operator==(const Binary&) const = default;
    };
    struct Unary {
        UnaryOp op = UnaryOp::Neg;
        Box<Expr> operand;
        bool operator==(const Unary&) const = default;
    };
    struct Update {
        UpdateOp op = UpdateOp::Increment;
        bool prefix = false;
        Box<Expr> target;
        bool operator==(const Update&) const = default;
    };
    struct Logical {
        LogicalOp op = LogicalOp::And;
        Box<Expr> left;
        Box<Expr> right;
        bool operator==(const Logical&) const = default;
    };
    struct Conditional {
        Box<Expr> test;
        Box<Expr> consequent;
        Box<Expr> alternate;
        bool operator==(const Conditional&) const = default;
    };
    struct Assign {
        AssignOp op = AssignOp::Assign;
        Box<Expr> target;
        Box<Expr> value;
        bool operator==(const Assign&) const = default;
    };
    struct Sequence {
        Vec<Expr> expressions;
        bool operator==(const Sequence&) const = default;
    };
    struct Member {
        Box<Expr> object;
        std::string property;
        bool optional = false;
        bool operator==(const Member&) const = default;
    };
    struct Index {
        Box<Expr> object;
        Box<Expr> index;
        bool optional = false;
        bool operator==(const Index&) const = default;
    };
    struct Call {
        Box<Expr> callee;
        Vec<Expr> args;
        bool optional = false;
        bool operator==(const Call&) const = default;
    };
    struct New {
        Box<Expr> callee;
        Vec<Expr> args;
        bool operator==(const New&) const = default;
    };
    struct Arrow { size_t func_index = 0; bool operator==(const Arrow&) const = default; };
    struct Function { size_t func_index = 0; bool operator==(const Function&) const = default; };
    struct Await { Box<Expr> argument; bool operator==(const Await&) const = default; };
    struct Yield {
        std::optional<Box<Expr>> argument;
        bool delegate = false;
        bool operator==(const Yield&) const = default;
    };
    struct TypeOf { Box<Expr> argument; bool operator==(const TypeOf&) const = default; };
    struct Class {
        std::optional<std::string> name;
        std::optional<std::string> super_class;
        std::optional<Box<FunctionDef>> constructor;
        Vec<ClassMethod> methods;
        Vec<ClassMethod> static_methods;
        bool operator==(const Class&) const;
    };
    // The alternatives below come after the 28 of the declared format, so a program that
    // uses none of them keeps its encoding.
    //
    // An object-literal entry whose key is computed at run time (`{ [k]: v }`): stands only
    // as the `value` of an ObjProperty with `computed` true; `key` is evaluated first and
    // converted to text by MakeObject.
    struct ComputedProperty {
        Box<Expr> key;
        Box<Expr> value;
        bool operator==(const ComputedProperty&) const = default;
    };
    // An integer literal whose exact value is an Int but not a double
    // (`9223372036854775807`); every other numeric literal is a Number.
    struct Integer {
        int64_t value = 0;
        bool operator==(const Integer&) const = default;
    };

    using Node = std::variant<Number, String, Bool, Null, Undefined, Template, Box<RegExp>, Ident,
                              Array, Object, Spread, Binary, Unary, Update, Logical, Conditional,
                              Assign, Sequence, Member, Index, Call, New, Arrow, Function, Await,
                              Yield, TypeOf, Box<Class>, ComputedProperty, Integer>;
    Node node;

    // Defaults to the first alternative.
    Expr();
    template <class A>
        requires is_alternative_v<std::remove_cvref_t<A>, Node>
    Expr(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT: implicit
    // A class, and a regular expression (two texts, and refused by the front end), are held
    // on the heap so that they do not set the size of every expression.
    template <class A>
        requires is_alternative_v<Box<std::remove_cvref_t<A>>, Node>
    Expr(A&& alternative)  // NOLINT: implicit
        : node(Box<std::remove_cvref_t<A>>(std::forward<A>(alternative))) {}

    bool operator==(const Expr&) const = default;

    // is/as name the alternative itself, also for one held in a Box.
    template <class A>
    bool is() const {
        if constexpr (is_alternative_v<Box<A>, Node>) {
            return std::holds_alternative<Box<A>>(node);
        } else {
            return std::holds_alternative<A>(node);
        }
    }
    template <class A>
    const A& as() const {
        if constexpr (is_alternative_v<Box<A>, Node>) {
            return *std::get<Box<A>>(node);
        } else {
            return std::get<A>(node);
        }
    }
    template <class A>
    A& as() {
        if constexpr (is_alternative_v<Box<A>, Node>) {
            return *std::get<Box<A>>(node);
        } else {
            return std::get<A>(node);
        }
    }
};

struct ObjProperty {
    PropKind kind = PropKind::Init;
    std::string key;
    Expr value;
    bool computed = false;
    bool operator==(const ObjProperty&) const = default;
};

// One property of an object pattern.
struct DestructureField {
    std::string key;
    std::optional<std::string> alias;
    std::optional<Expr> default_value;  // written `default` in the format description
    bool operator==(const DestructureField&) const = default;
};

struct PropBinding;

// A parameter, or a pattern in a for-of binding. Inside an Array, a Rest element (always
// the last) binds the array of the remaining elements.
struct ParamPattern {
    struct Ident { std::string name; bool operator==(const Ident&) const = default; };
    struct Object {
        Vec<DestructureField> fields;
        bool operator==(const Object&) const = default;
    };
    struct Array {
        Vec<std::optional<ParamPattern>> elements;
        bool operator==(const Array&) const;
    };
    struct Rest { std::string name; bool operator==(const Rest&) const = default; };
    struct Default {
        Box<ParamPattern> pattern;
        Expr default_value;
        bool operator==(const Default&) const = default;
    };
    // After the five declared alternatives: an object pattern that Object cannot express,
    // with nested patterns under keys (`{ p: { q } }`) and a rest element (`...others`,
    // which receives an Object of the remaining entries in order).
    struct Props {
        Vec<PropBinding> fields;
        std::optional<std::string> rest;
        bool operator==(const Props&) const;
    };

    using Node = std::variant<Ident, Object, Array, Rest, Default, Props>;
    Node node;

    // Defaults to the first alternative.
    ParamPattern();
    template <class A>
        requires is_alternative_v<std::remove_cvref_t<A>, Node>
    ParamPattern(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT: implicit

    bool operator==(const ParamPattern&) const = default;

    template <class A>
    bool is() const { return std::holds_alternative<A>(node); }
    template <class A>
    const A& as() const { return std::get<A>(node); }
};

// One property of a Props pattern: the property `key` of the source is bound by `target`
// (which may be a Default, giving the property's default value).
struct PropBinding {
    std::string key;
    ParamPattern target;
    bool operator==(const PropBinding&) const = default;
};

// The binding of a variable declarator.
struct AssignTarget {
    struct Ident { std::string name; bool operator==(const Ident&) const = default; };
    struct Object {
        Vec<DestructureField> fields;
        bool operator==(const Object&) const = default;
    };
    struct Array {
        Vec<std::optional<AssignTarget>> elements;
        bool operator==(const Array&) const;
    };
    // After the three declared alternatives: a pattern that the others cannot express
    // (defaults or rest elements in arrays, nested patterns under object keys, object
    // rest), bound exactly like a parameter with that pattern.
    struct Pattern {
        ParamPattern pattern;
        bool operator==(const Pattern&) const = default;
    };

    using Node = std::variant<Ident, Object, Array, Pattern>;
    Node node;

    // Defaults to the first alternative.
    AssignTarget();
    template <class A>
        requires is_alternative_v<std::remove_cvref_t<A>, Node>
    AssignTarget(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT: implicit

    bool operator==(const AssignTarget&) const = default;

    template <class A>
    bool is() const { return std::holds_alternative<A>(node); }
    template <class A>
    const A& as() const { return std::get<A>(node); }
};

// The left side of for-of.
struct ForBinding {
    struct Ident { std::string name; bool operator==(const Ident&) const = default; };
    struct Pattern { ParamPattern pattern; bool operator==(const Pattern&) const = default; };

    using Node = std::variant<Ident, Pattern>;
    Node node;

    // Defaults to the first alternative.
    ForBinding();
    template <class A>
        requires is_alternative_v<std::remove_cvref_t<A>, Node>
    ForBinding(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT: implicit

    bool operator==(const ForBinding&) const = default;

    template <class A>
    bool is() const { return std::holds_alternative<A>(node); }
    template <class A>
    const A& as() const { return std::get<A>(node); }
};

struct VarDeclarator {
    AssignTarget target;
    std::optional<Expr> init;
    bool operator==(const VarDeclarator&) const = default;
};

struct SwitchCase;

struct Statement {
    using ExprT = ::corvane::ir::Expr;
    using List = Vec<Statement>;  // from the arena, like every list of the IR

    // No default member initializers in the first alternatives: the variant decides
    // whether it is default-constructible while the enclosing type is still incomplete.
    struct VarDecl {
        VarKind kind;
        Vec<VarDeclarator> declarations;
        Span span;
        bool operator==(const VarDecl&) const = default;
    };
    struct Expr {
        ExprT expr;
        Span span;
        bool operator==(const Expr&) const = default;
    };
    struct Return {
        std::optional<ExprT> value;
        Span span;
        bool operator==(const Return&) const = default;
    };
    struct If {
        ExprT test;
        List consequent;
        std::optional<List> alternate;
        Span span;
        bool operator==(const If&) const = default;
    };
    struct While {
        ExprT test;
        List body;
        Span span;
        bool operator==(const While&) const = default;
    };
    struct ForOf {
        // Boxed: a pattern binding is larger than every other statement's fields.
        Box<ForBinding> binding;
        ExprT iterable;
        List body;
        Span span;
        bool operator==(const ForOf&) const = default;
    };
    struct For {
        std::optional<Box<Statement>> init;
        // Boxed: two inline expressions would make For, and so every statement, large.
        std::optional<Box<ExprT>> test;
        std::optional<Box<ExprT>> update;
        List body;
        Span span;
        bool operator==(const For&) const = default;
    };
    struct Block {
        List body;
        Span span;
        bool operator==(const Block&) const = default;
    };
    struct Throw {
        ExprT value;
        Span span;
        bool operator==(const Throw&) const = default;
    };
    struct Try {
        List block;
        std::optional<std::string> catch_param;
        List catch_body;
        std::optional<List> finally_body;
        Span span;
        bool operator==(const Try&) const = default;
    };
    struct Break {
        Span span;
        bool operator==(const Break&) const = default;
    };
    struct Continue {
        Span span;
        bool operator==(const Continue&) const = default;
    };
    struct FunctionDecl {
        size_t func_index = 0;
        Span span;
        bool operator==(const FunctionDecl&) const = default;
    };
    struct Switch {
        ExprT discriminant;
        Vec<SwitchCase> cases;
        Span span;
        bool operator==(const Switch&) const = default;
    };
    struct DoWhile {
        List body;
        ExprT test;
        Span span;
        bool operator==(const DoWhile&) const = default;
    };
    struct ClassDecl {
        std::string name;
        std::optional<std::string> super_class;
        std::optional<Box<FunctionDef>> constructor;
        Vec<ClassMethod> methods;
        Vec<ClassMethod> static_methods;
        Span span;
        bool operator==(const ClassDecl&) const = default;
    };

    using Node = std::variant<VarDecl, Expr, Return, If, While, ForOf, For, Block, Throw, Try,
                              Break, Continue, FunctionDecl, Switch, DoWhile, Box<ClassDecl>>;
    Node node;

    // Defaults to the first alternative.
    Statement();
    template <class A>
        requires is_alternative_v<std::remove_cvref_t<A>, Node>
    Statement(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT: implicit
    // A class declaration is held on the heap so that it does not set the size of every
    // statement.
    template <class A>
        requires is_alternative_v<Box<std::remove_cvref_t<A>>, Node>
    Statement(A&& alternative)  // NOLINT: implicit
        : node(Box<std::remove_cvref_t<A>>(std::forward<A>(alternative))) {}

    bool operator==(const Statement&) const = default;

    // Every alternative carries the span of its source statement.
    Span span() const;

    // is/as name the alternative itself, also for one held in a Box.
    template <class A>
    bool is() const {
        if constexpr (is_alternative_v<Box<A>, Node>) {
            return std::holds_alternative<Box<A>>(node);
        } else {
            return std::holds_alternative<A>(node);
        }
    }
    template <class A>
    const A& as() const {
        if constexpr (is_alternative_v<Box<A>, Node>) {
            return *std::get<Box<A>>(node);
        } else {
            return std::get<A>(node);
        }
    }
};

struct SwitchCase {
    std::optional<Expr> test;
    Vec<Statement> body;
    bool operator==(const SwitchCase&) const = default;
};

struct FunctionDef {
    std::optional<std::string> name;
    Vec<ParamPattern> params;
    Vec<Statement> body;
    bool is_async = false;
    bool is_generator = false;
    bool is_arrow = false;
    Span span;
    bool operator==(const FunctionDef&) const = default;
};

// A class member. A static member whose function is an arrow (no method is one) is a
// static field: the class gets the property `name` holding the value of the single
// `Return` expression of that function's body, evaluated where the class is built.
struct ClassMethod {
    std::string name;
    FunctionDef function;
    bool operator==(const ClassMethod&) const = default;
};

struct Program {
    Statement::List body;
    std::vector<FunctionDef> functions;
    bool operator==(const Program&) const = default;
};

// Constructors of the recursive types, defined where every alternative is complete:
// building a variant also needs the destructors of all its alternatives.
inline Expr::Expr() : node(Number{0.0}) {}
inline ParamPattern::ParamPattern() : node(Ident{}) {}
inline AssignTarget::AssignTarget() : node(Ident{}) {}
inline ForBinding::ForBinding() : node(Ident{}) {}
inline Statement::Statement() : node(VarDecl{VarKind::Const, {}, {}}) {}

// Comparisons of the alternatives that hold a recursive type, or one declared further
// down, through a container: defaulted here, where every type they compare is complete.
inline bool Expr::Array::operator==(const Array&) const = default;
inline bool Expr::Object::operator==(const Object&) const = default;
inline bool Expr::Class::operator==(const Class&) const = default;
inline bool ParamPattern::Array::operator==(const Array&) const = default;
inline bool ParamPattern::Props::operator==(const Props&) const = default;
inline bool AssignTarget::Array::operator==(const Array&) const = default;

// Readable multi-line renderings for test failure messages and debugging. The format is
// for people, not for parsing.
std::string debug_string(const Program& program);
std::string debug_string(const Statement& statement);
std::string debug_string(const Expr& expr);
std::string debug_string(const FunctionDef& function);
std::string debug_string(const ParamPattern& pattern);
std::string debug_string(const AssignTarget& target);
std::string debug_string(const ForBinding& binding);

// GoogleTest and stream printing.
std::ostream& operator<<(std::ostream& out, const Program& program);
std::ostream& operator<<(std::ostream& out, const Statement& statement);
std::ostream& operator<<(std::ostream& out, const Expr& expr);
std::ostream& operator<<(std::ostream& out, const FunctionDef& function);
std::ostream& operator<<(std::ostream& out, const ParamPattern& pattern);
std::ostream& operator<<(std::ostream& out, const AssignTarget& target);
std::ostream& operator<<(std::ostream& out, const ForBinding& binding);

}  // namespace corvane::ir
