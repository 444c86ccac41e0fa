// Lowering of functions, parameter lists and destructuring patterns.
#include <memory>
#include <utility>

#include "parser/lower.h"

namespace corvane::front_end {

using parser::kNoNode;
using parser::NodeId;
using parser::NodeKind;

bool AstLowerer::lower_function(NodeId id, ir::FunctionDef& out) {
    const parser::Node& n = node(id);
    std::optional<std::string> name;
    if (n.a != kNoNode) name = std::string(str(node(n.a).str));
    return lower_function_parts(id, std::move(name), false, out);
}

bool AstLowerer::lower_function_into_table(NodeId id, bool is_arrow, size_t& index) {
    // Built apart (in the program's arena): the table only receives the function once its
    // body (and every function nested in it) is finished.
    ir::Box<ir::FunctionDef> function;
    const bool ok = is_arrow ? lower_function_parts(id, std::nullopt, true, *function)
                             : lower_function(id, *function);
    if (!ok) return false;
    functions_.push_back(std::move(*function));
    index = functions_.size() - 1;
    return true;
}

// Shared by declarations, function expressions, arrows and class members. Type
// parameters and return types are not in the tree; a `this` pseudo-parameter is skipped.
bool AstLowerer::lower_function_parts(NodeId id, std::optional<std::string> name,
                                      bool is_arrow, ir::FunctionDef& out) {
    DepthGuard guard(*this);
    if (!guard.ok()) return refuse_too_deep();
    const parser::Node& n = node(id);
    out.name = std::move(name);
    out.is_async = n.has(parser::kFlagAsync);
    out.is_generator = !is_arrow && n.has(parser::kFlagGenerator);
    out.is_arrow = is_arrow;
    out.span = ir::Span{n.span.start, n.span.end};
    if (!lower_formal_params(n.list, out.params)) return false;
    if (n.b == kNoNode) return true;  // an overload signature or ambient declaration
    if (n.has(parser::kFlagExprBody)) {
        // `x => expr` returns the expression; the statement spans the whole arrow.
        auto& r = out.body.emplace_back().node.emplace<ir::Statement::Return>();
        r.span = out.span;
        return lower_expr(n.b, r.value.emplace());
    }
    return lower_statement_list(node(n.b).list, out.body);
}

bool AstLowerer::lower_formal_params(parser::ListRef list, ir::Vec<ir::ParamPattern>& out) {
    out.reserve(list.count);
    for (NodeId param_id : ast_.list(list)) {
        // Type annotations, `?`, decorators and parameter-property modifiers are ignored.
        const parser::Node& p = node(param_id);
        if (p.has(parser::kFlagThisParam)) continue;
        if (p.has(parser::kFlagRest)) {
            if (node(p.a).kind != NodeKind::Identifier) {
                return refuse(p.span, "complex rest parameter patterns are not supported");
            }
            out.emplace_back(ir::ParamPattern::Rest{std::string(str(node(p.a).str))});
            continue;
        }
        ir::ParamPattern& slot = out.emplace_back();
        if (p.b == kNoNode) {
            if (!lower_binding_pattern_to_param(p.a, slot)) return false;
        } else {
            auto& d = slot.node.emplace<ir::ParamPattern::Default>();
            if (!lower_binding_pattern_to_param(p.a, *d.pattern) ||
                !lower_expr(p.b, d.default_value)) {
                return false;
            }
        }
    }
    return true;
}

namespace {

constexpr const char* kRestTarget =
    "a rest element in a pattern must be a plain name (...rest); destructure rest in a "
    "separate declaration";
constexpr const char* kComputedPatternKey =
    "computed keys in destructuring patterns are not supported; read the property with "
    "obj[key] instead";

// Whether the declared declarator forms (Ident, Object, Array of those) express the
// pattern exactly: not with defaults or rest elements in arrays, nor with Props.
bool fits_assign_target(const ir::ParamPattern& pattern) {
    if (pattern.is<ir::ParamPattern::Ident>() || pattern.is<ir::ParamPattern::Object>()) {
        return true;
    }
    if (!pattern.is<ir::ParamPattern::Array>()) return false;
    for (const auto& element : pattern.as<ir::ParamPattern::Array>().elements) {
        if (element && !fits_assign_target(*element)) return false;
    }
    return true;
}

// Converts a pattern for which fits_assign_target holds.
void to_assign_target(ir::ParamPattern& pattern, ir::AssignTarget& out) {
    if (auto* ident = std::get_if<ir::ParamPattern::Ident>(&pattern.node)) {
        out.node.emplace<ir::AssignTarget::Ident>(std::move(ident->name));
    } else if (auto* object = std::get_if<ir::ParamPattern::Object>(&pattern.node)) {
        out.node.emplace<ir::AssignTarget::Object>(std::move(object->fields));
    } else {
        auto& array = std::get<ir::ParamPattern::Array>(pattern.node);
        auto& converted = out.node.emplace<ir::AssignTarget::Array>();
        converted.elements.reserve(array.elements.size());
        for (auto& element : array.elements) {
            auto& slot = converted.elements.emplace_back();
            if (element) to_assign_target(*element, slot.emplace());
        }
    }
}

}  // namespace

bool AstLowerer::is_dynamic_key(NodeId key, bool computed) const {
    if (key == kNoNode) return true;
    const NodeKind kind = node(key).kind;
    if (kind == NodeKind::StringLit || kind == NodeKind::NumberLit) return false;
    return computed || kind != NodeKind::Identifier;
}

bool AstLowerer::lower_binding_pattern_to_param(NodeId id, ir::ParamPattern& out) {
    DepthGuard guard(*this);
    if (!guard.ok()) return refuse_too_deep();
    const parser::Node& n = node(id);
    switch (n.kind) {
        case NodeKind::Identifier:
            out.node.emplace<ir::ParamPattern::Ident>(std::string(str(n.str)));
            return true;
        case NodeKind::AssignPattern: {
            auto& d = out.node.emplace<ir::ParamPattern::Default>();
            return lower_binding_pattern_to_param(n.a, *d.pattern) &&
                   lower_expr(n.b, d.default_value);
        }
        case NodeKind::ArrayPattern: {
            // A rest element (always last) binds the array of the remaining elements.
            auto& array = out.node.emplace<ir::ParamPattern::Array>();
            array.elements.reserve(n.list.count);
            for (NodeId element : ast_.list(n.list)) {
                auto& slot = array.elements.emplace_back();
                if (element == kNoNode) continue;  // a hole
                const parser::Node& e = node(element);
                if (e.kind == NodeKind::RestElement) {
                    if (node(e.a).kind != NodeKind::Identifier) return refuse(e.span, kRestTarget);
                    slot.emplace(ir::ParamPattern::Rest{std::string(str(node(e.a).str))});
                    continue;
                }
                if (!lower_binding_pattern_to_param(element, slot.emplace())) return false;
            }
            return true;
        }
        case NodeKind::ObjectPattern:
            return lower_object_pattern(id, out);
        default: return refuse_expression();
    }
}

bool AstLowerer::lower_binding_pattern(NodeId id, ir::AssignTarget& out) {
    if (node(id).kind == NodeKind::Identifier) {
        out.node.emplace<ir::AssignTarget::Ident>(std::string(str(node(id).str)));
        return true;
    }
    ir::Box<ir::ParamPattern> pattern;  // apart from the frame, in the program's arena
    if (!lower_binding_pattern_to_param(id, *pattern)) return false;
    // The declared forms where they suffice, so such declarations keep their encoding.
    if (fits_assign_target(*pattern)) {
        to_assign_target(*pattern, out);
    } else {
        out.node.emplace<ir::AssignTarget::Pattern>(std::move(*pattern));
    }
    return true;
}

// An object pattern whose properties all bind plain names (with or without defaults) and
// that has no rest element is an Object of DestructureFields; any other is Props, whose
// properties hold whole patterns.
bool AstLowerer::lower_object_pattern(NodeId id, ir::ParamPattern& out) {
    const parser::Node& n = node(id);
    bool simple = true;
    for (NodeId prop_id : ast_.list(n.list)) {
        const parser::Node& p = node(prop_id);
        if (p.kind == NodeKind::RestElement) {
            if (node(p.a).kind != NodeKind::Identifier) return refuse(p.span, kRestTarget);
            simple = false;
            continue;
        }
        if (p.kind != NodeKind::Property) continue;
        if (is_dynamic_key(p.a, p.has(parser::kFlagComputed))) {
            return refuse(p.span, kComputedPatternKey);
        }
        NodeId target = p.b;
        if (target == kNoNode) continue;
        if (node(target).kind == NodeKind::AssignPattern) target = node(target).a;
        if (node(target).kind != NodeKind::Identifier) simple = false;
    }
    if (simple) {
        auto& object = out.node.emplace<ir::ParamPattern::Object>();
        return lower_object_pattern_fields(id, object.fields);
    }
    auto& props = out.node.emplace<ir::ParamPattern::Props>();
    props.fields.reserve(n.list.count);
    for (NodeId prop_id : ast_.list(n.list)) {
        const parser::Node& p = node(prop_id);
        if (p.kind == NodeKind::RestElement) {
            props.rest = std::string(str(node(p.a).str));
            continue;
        }
        if (p.kind != NodeKind::Property) continue;
        if (p.b == kNoNode) continue;
        ir::PropBinding& binding = props.fields.emplace_back();
        binding.key = property_key_to_string_from_key(ast_, p.a, p.has(parser::kFlagComputed));
        if (!lower_binding_pattern_to_param(p.b, binding.target)) return false;
    }
    return true;
}

// One field per property of an object pattern whose properties bind plain names: the key
// becomes the text of the property read; a name differing from the key becomes the alias;
// a default is kept.
bool AstLowerer::lower_object_pattern_fields(NodeId id, ir::Vec<ir::DestructureField>& out) {
    const parser::Node& n = node(id);
    out.reserve(n.list.count);
    for (NodeId prop_id : ast_.list(n.list)) {
        const parser::Node& p = node(prop_id);
        if (p.kind != NodeKind::Property) continue;
        ir::DestructureField& field = out.emplace_back();
        field.key = property_key_to_string_from_key(ast_, p.a, p.has(parser::kFlagComputed));
        NodeId target = p.b;
        if (target != kNoNode && node(target).kind == NodeKind::AssignPattern) {
            if (!lower_expr(node(target).b, field.default_value.emplace())) return false;
            target = node(target).a;
        }
        if (target != kNoNode && node(target).kind == NodeKind::Identifier) {
            const std::string_view name = str(node(target).str);
            if (name != field.key) field.alias = std::string(name);
        }
    }
    return true;
}

bool AstLowerer::lower_super_class(NodeId class_node, std::optional<std::string>& out) {
    const parser::Node& n = node(class_node);
    if (n.b == kNoNode) return true;
    if (node(n.b).kind != NodeKind::Identifier) {
        return refuse(n.span, "computed super class expressions are not supported");
    }
    // The superclass is a name being read: the sandbox names are refused here as well.
    ir::Expr reference;
    if (!lower_identifier_reference(n.b, reference)) return false;
    out = std::string(str(node(n.b).str));
    return true;
}

}  // namespace corvane::front_end
