// Lowering of class bodies: the constructor, methods, instance and static fields, and the
// properties that constructor parameters declare.
//
// Instance fields and parameter properties become assignments to `this` at the start of
// the constructor (after its `super(...)` statement in a derived class): first the
// parameter properties, then the fields in declaration order. A class with such
// initialisers and no constructor gets one. A static field becomes a static member whose
// function is an arrow returning the initialiser (see ir::ClassMethod).
#include <memory>
#include <utility>

#include "parser/lower.h"

namespace corvane::front_end {

using parser::kNoNode;
using parser::NodeId;
using parser::NodeKind;

namespace {

constexpr const char* kAccessors =
    "getters and setters are not supported; write a plain method such as getTotal() and "
    "call it";
constexpr const char* kComputedField =
    "computed class field names are not supported; assign this[key] = value in the "
    "constructor instead";
constexpr const char* kSuperFirst =
    "a derived class with fields or parameter properties must call super(...) as a "
    "statement of its constructor body";

ir::Span span_of(const parser::Node& n) {
    return ir::Span{n.span.start, n.span.end};
}

// The statement `this.<name> = <value>`, with the value still to be filled in.
ir::Expr& this_assignment(ir::Vec<ir::Statement>& out, std::string name, ir::Span span) {
    auto& statement = out.emplace_back().node.emplace<ir::Statement::Expr>();
    statement.span = span;
    auto& assign = statement.expr.node.emplace<ir::Expr::Assign>();
    auto& member = assign.target->node.emplace<ir::Expr::Member>();
    member.object->node.emplace<ir::Expr::Ident>("this");
    member.property = std::move(name);
    return *assign.value;
}

bool is_super_call_statement(const ir::Statement& s) {
    if (!s.is<ir::Statement::Expr>()) return false;
    const ir::Expr& e = s.as<ir::Statement::Expr>().expr;
    if (!e.is<ir::Expr::Call>()) return false;
    const ir::Expr& callee = *e.as<ir::Expr::Call>().callee;
    return callee.is<ir::Expr::Ident>() && callee.as<ir::Expr::Ident>().name == "super";
}

// `constructor(...args) { super(...args); }` for a derived class, `constructor() {}`
// otherwise. The rest parameter's name cannot be written in a program.
ir::FunctionDef implicit_constructor(bool derived, ir::Span span) {
    ir::FunctionDef f;
    f.name = "constructor";
    f.span = span;
    if (!derived) return f;
    f.params.emplace_back(ir::ParamPattern::Rest{"%args"});
    auto& statement = f.body.emplace_back().node.emplace<ir::Statement::Expr>();
    statement.span = span;
    auto& call = statement.expr.node.emplace<ir::Expr::Call>();
    call.callee->node.emplace<ir::Expr::Ident>("super");
    auto& spread = call.args.emplace_back().node.emplace<ir::Expr::Spread>();
    spread.argument->node.emplace<ir::Expr::Ident>("%args");
    return f;
}

constexpr uint32_t kParameterPropertyFlags = parser::kFlagPublic | parser::kFlagPrivate |
                                             parser::kFlagProtected | parser::kFlagReadonly |
                                             parser::kFlagOverride;

}  // namespace

bool AstLowerer::lower_class_body(NodeId class_node, ClassBody& out) {
    ir::Vec<ir::Statement> field_inits;
    NodeId constructor_member = kNoNode;
    for (NodeId member_id : ast_.list(node(class_node).list)) {
        if (!lower_class_member(member_id, out, field_inits, constructor_member)) return false;
    }
    ir::Vec<ir::Statement> inits;
    if (constructor_member != kNoNode &&
        !lower_parameter_properties(node(constructor_member).b, inits)) {
        return false;
    }
    for (auto& statement : field_inits) inits.push_back(std::move(statement));
    return install_field_inits(class_node, constructor_member, std::move(inits), out);
}

bool AstLowerer::lower_class_member(NodeId member_id, ClassBody& out,
                                    ir::Vec<ir::Statement>& field_inits,
                                    NodeId& constructor_member) {
    const parser::Node& m = node(member_id);
    const auto kind = m.op_as<parser::MemberKind>();
    switch (kind) {
        case parser::MemberKind::StaticBlock:
            return refuse(m.span, "static blocks are not supported");
        case parser::MemberKind::AccessorProperty:
            return refuse(m.span, "accessor properties in classes are not supported");
        case parser::MemberKind::Getter:
        case parser::MemberKind::Setter:
            return refuse(m.span, kAccessors);
        case parser::MemberKind::IndexSignature:
            return true;
        case parser::MemberKind::Property:
            return lower_field(member_id, out, field_inits);
        case parser::MemberKind::Constructor:
        case parser::MemberKind::Method:
            break;
    }
    // Only identifier and string keys name a method; others are skipped.
    if (m.has(parser::kFlagComputed) || m.a == kNoNode) return true;
    const parser::Node& key = node(m.a);
    if (key.kind != NodeKind::Identifier && key.kind != NodeKind::StringLit) return true;
    std::string name(str(key.str));
    ir::FunctionDef* target = nullptr;
    if (kind == parser::MemberKind::Constructor) {
        // Overload signatures come first; the last definition wins.
        target = &*out.constructor.emplace();
        constructor_member = member_id;
    } else {
        auto& list = m.has(parser::kFlagStatic) ? out.static_methods : out.methods;
        ir::ClassMethod& method = list.emplace_back();
        method.name = name;
        target = &method.function;
    }
    return lower_function_parts(m.b, std::move(name), false, *target);
}

// A field without initialiser (`x?: T`, `y!: T`, `declare z: T`) creates nothing, and so
// does a private field (`#x = 1`), whose every use is refused.
bool AstLowerer::lower_field(NodeId member_id, ClassBody& out,
                             ir::Vec<ir::Statement>& field_inits) {
    const parser::Node& m = node(member_id);
    if (m.a != kNoNode && node(m.a).kind == NodeKind::PrivateName) return true;
    if (m.b == kNoNode || m.has(parser::kFlagDeclare)) return true;
    if (is_dynamic_key(m.a, m.has(parser::kFlagComputed))) return refuse(m.span, kComputedField);
    std::string name = property_key_to_string_from_key(ast_, m.a, m.has(parser::kFlagComputed));
    if (!m.has(parser::kFlagStatic)) {
        return lower_expr(m.b, this_assignment(field_inits, std::move(name), span_of(m)));
    }
    ir::ClassMethod& field = out.static_methods.emplace_back();
    field.name = name;
    field.function.name = std::move(name);
    field.function.is_arrow = true;
    field.function.span = span_of(m);
    auto& r = field.function.body.emplace_back().node.emplace<ir::Statement::Return>();
    r.span = span_of(m);
    return lower_expr(m.b, r.value.emplace());
}

// `constructor(private x: number, readonly y = 2)` assigns `this.x = x; this.y = y;`.
bool AstLowerer::lower_parameter_properties(NodeId constructor_fn,
                                            ir::Vec<ir::Statement>& out) {
    for (NodeId param_id : ast_.list(node(constructor_fn).list)) {
        const parser::Node& p = node(param_id);
        if ((p.flags & kParameterPropertyFlags) == 0 || p.has(parser::kFlagThisParam)) continue;
        // The grammar only allows a plain name here.
        if (node(p.a).kind != NodeKind::Identifier) continue;
        std::string name(str(node(p.a).str));
        this_assignment(out, name, span_of(p)).node.emplace<ir::Expr::Ident>(name);
    }
    return true;
}

bool AstLowerer::install_field_inits(NodeId class_node, NodeId constructor_member,
                                     ir::Vec<ir::Statement> inits, ClassBody& out) {
    if (inits.empty()) return true;
    const parser::Node& c = node(class_node);
    const bool derived = c.b != kNoNode;
    if (!out.constructor) {
        out.constructor.emplace(implicit_constructor(derived, span_of(c)));
    }
    auto& body = (*out.constructor)->body;
    size_t at = 0;
    if (derived) {
        while (at < body.size() && !is_super_call_statement(body[at])) ++at;
        if (at == body.size()) {
            const parser::Node& where =
                constructor_member != kNoNode ? node(constructor_member) : c;
            return refuse(where.span, kSuperFirst);
        }
        ++at;
    }
    body.insert(body.begin() + static_cast<std::ptrdiff_t>(at),
                std::make_move_iterator(inits.begin()), std::make_move_iterator(inits.end()));
    return true;
}

}  // namespace corvane::front_end
