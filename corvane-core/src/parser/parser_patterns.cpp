// Assignment targets and binding patterns read from expressions already parsed: a
// parenthesised or bracketed expression turns into a pattern once `=` or `=>` shows what it
// was. Patterns are built beside the expression, so a remembered tree is never changed.

#include <algorithm>

#include "parser/parser_internal.h"

namespace corvane::parser {

bool Parser::is_simple_target(NodeId e) const {
    while (e != kNoNode) {
        const Node& n = ast_[e];
        switch (n.kind) {
            case NodeKind::Identifier:
            case NodeKind::Member:
            case NodeKind::Index:
                return true;
            case NodeKind::Paren:
            case NodeKind::AsExpr:
            case NodeKind::Satisfies:
            case NodeKind::NonNull:
                e = n.a;
                continue;
            default:
                return false;
        }
    }
    return false;
}

NodeId Parser::to_assign_target(NodeId e, bool top) {
    // Builds the pattern beside the expression instead of changing the expression's nodes:
    // the memo may hand the same expression tree out again.
    if (e == kNoNode || failed_) return kNoNode;
    const Node n = ast_[e];
    NodeId out = kNoNode;
    switch (n.kind) {
        case NodeKind::Identifier:
        case NodeKind::Member:
        case NodeKind::Index:
            return e;
        case NodeKind::Paren:
        case NodeKind::AsExpr:
        case NodeKind::Satisfies:
        case NodeKind::NonNull:
            if (is_simple_target(e)) return e;
            error(n.span.start, "Invalid left-hand side in assignment");
            return kNoNode;
        case NodeKind::ArrayLit:
            out = array_to_pattern(e);
            break;
        case NodeKind::ObjectLit:
            out = object_to_pattern(e);
            break;
        default:
            error(n.span.start, "Invalid left-hand side in assignment");
            return kNoNode;
    }
    if (out == kNoNode) return kNoNode;
    if (top && !pending_cover_.empty()) {
        const Span sp = n.span;
        pending_cover_.erase(std::remove_if(pending_cover_.begin(), pending_cover_.end(),
                                            [&](uint32_t o) { return o >= sp.start && o < sp.end; }),
                             pending_cover_.end());
    }
    return out;
}

NodeId Parser::element_to_pattern(NodeId item) {
    // An element or property value: `x = d` becomes a pattern with a default.
    const Node in = ast_[item];
    if (in.kind == NodeKind::Assign && in.op_as<AssignOp>() == AssignOp::Assign) {
        NodeId target = to_assign_target(in.a, false);
        if (target == kNoNode) return kNoNode;
        Node copy = in;
        copy.kind = NodeKind::AssignPattern;
        copy.op = 0;
        copy.a = target;
        return ast_.add(copy);
    }
    return to_assign_target(item, false);
}

NodeId Parser::array_to_pattern(NodeId e) {
    const Node n = ast_[e];
    const size_t mark = list_mark();
    const auto count = ast_.list(n.list).size();
    for (size_t i = 0; i < count; ++i) {
        const NodeId item = ast_.list(n.list)[i];
        if (item == kNoNode) {
            push(kNoNode);
            continue;
        }
        const Node in = ast_[item];
        NodeId converted = kNoNode;
        if (in.kind == NodeKind::Spread) {
            if (i + 1 != count) {
                error(in.span.start, "A rest element must be last in a destructuring pattern");
                scratch_.resize(mark);
                return kNoNode;
            }
            const NodeId target = to_assign_target(in.a, false);
            if (target != kNoNode) {
                Node rest = in;
                rest.kind = NodeKind::RestElement;
                rest.a = target;
                converted = ast_.add(rest);
            }
        } else {
            converted = element_to_pattern(item);
        }
        if (converted == kNoNode) {
            scratch_.resize(mark);
            return kNoNode;
        }
        push(converted);
    }
    Node pattern = n;
    pattern.kind = NodeKind::ArrayPattern;
    pattern.list = list_from(mark);
    return ast_.add(pattern);
}

NodeId Parser::object_to_pattern(NodeId e) {
    const Node n = ast_[e];
    const size_t mark = list_mark();
    const auto count = ast_.list(n.list).size();
    auto fail = [&](uint32_t at, const char* message) {
        error(at, message);
        scratch_.resize(mark);
        return kNoNode;
    };
    for (size_t i = 0; i < count; ++i) {
        const NodeId item = ast_.list(n.list)[i];
        Node p = ast_[item];
        const PropKind pk = p.op_as<PropKind>();
        if (pk == PropKind::Spread) {
            if (i + 1 != count) {
                return fail(p.span.start, "A rest element must be last in a destructuring pattern");
            }
            if (!is_simple_target(p.b)) {
                return fail(p.span.start, "Invalid rest element in an object pattern");
            }
            p.kind = NodeKind::RestElement;
            p.op = 0;
            p.a = p.b;
            p.b = kNoNode;
            push(ast_.add(p));
            continue;
        }
        if (pk == PropKind::Shorthand) {  // Identifier or AssignPattern already
            push(item);
            continue;
        }
        if (pk != PropKind::Init) return fail(p.span.start, "Invalid destructuring assignment target");
        const NodeId value = element_to_pattern(p.b);
        if (value == kNoNode) {
            scratch_.resize(mark);
            return kNoNode;
        }
        p.b = value;
        push(ast_.add(p));
    }
    Node pattern = n;
    pattern.kind = NodeKind::ObjectPattern;
    pattern.list = list_from(mark);
    return ast_.add(pattern);
}

}  // namespace corvane::parser
