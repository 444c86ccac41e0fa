// Primary expressions: literals, identifiers, parenthesised expressions, array and object
// literals and template literals.

#include "parser/parser_internal.h"

namespace corvane::parser {

NodeId Parser::parse_primary() {
    const Token& t = tok();
    const uint32_t start = t.start;
    switch (t.kind) {
        case Tok::Ident: {
            if (!t.escaped) {
                switch (t.kw) {
                    case Kw::This:
                        next();
                        return mk(NodeKind::This, start);
                    case Kw::Null:
                        next();
                        return mk(NodeKind::NullLit, start);
                    case Kw::True:
                    case Kw::False: {
                        bool v = t.kw == Kw::True;
                        next();
                        NodeId n = mk(NodeKind::BoolLit, start);
                        if (v) nd(n).flags |= kFlagTrue;
                        return n;
                    }
                    case Kw::Function:
                        return parse_function(NodeKind::FunctionExpr, start, 0, false);
                    case Kw::Class:
                        return parse_class(NodeKind::ClassExpr, start, 0, {}, false);
                    case Kw::Async: {
                        Peek p = peek();
                        if (p.kind == Tok::Ident && p.kw == Kw::Function && !p.nl_before) {
                            next();
                            return parse_function(NodeKind::FunctionExpr, start, kFlagAsync, false);
                        }
                        break;
                    }
                    case Kw::New:
                        return parse_new();
                    default:
                        if (is_reserved_word(t.kw)) {
                            error_expected("an expression");
                            return kNoNode;
                        }
                        if (t.kw == Kw::Yield && fn_.is_generator) {
                            error(start, "'yield' expressions must be parenthesized here");
                            return kNoNode;
                        }
                        break;
                }
            }
            return ident_from_token();
        }
        case Tok::Number:
        case Tok::BigInt:
        case Tok::String:
            return literal_from_token();
        case Tok::Template:
        case Tok::TemplateHead:
            return parse_template(false);
        case Tok::Slash:
        case Tok::SlashEq: {
            lx_.rescan_regex();
            if (failed_) return kNoNode;
            NodeId n = mk(NodeKind::RegExpLit, tok().start, tok().end);
            nd(n).str = ast_.add_str(tok().value);
            nd(n).str2 = ast_.add_str(tok().value2);
            next();
            return n;
        }
        case Tok::LBracket:
            return parse_array_literal();
        case Tok::LBrace:
            return parse_object_literal();
        case Tok::LParen: {
            next();
            bool saved = no_in_;
            no_in_ = false;
            bool saved_cond = in_cond_consequent_;
            in_cond_consequent_ = false;
            NodeId inner = parse_expression();
            in_cond_consequent_ = saved_cond;
            no_in_ = saved;
            expect(Tok::RParen);
            NodeId n = mk(NodeKind::Paren, start);
            nd(n).a = inner;
            return n;
        }
        case Tok::Lt:
            return parse_jsx_element_or_fragment(false);
        case Tok::At: {
            ListRef decorators = parse_decorators();
            if (!is_kw(Kw::Class)) {
                error_expected("'class' after decorators");
                return kNoNode;
            }
            return parse_class(NodeKind::ClassExpr, start, 0, decorators, false);
        }
        case Tok::PrivateName: {
            // `#x in obj`
            if (!in_class_) {
                error(start, "Private names are only allowed inside class bodies");
                return kNoNode;
            }
            NodeId n = mk(NodeKind::PrivateName, t.start, t.end);
            nd(n).str = ast_.add_str(t.value);
            next();
            if (!is_kw(Kw::In) || no_in_) {
                error_expected("'in' after a private name");
                return kNoNode;
            }
            return n;
        }
        default:
            break;
    }
    error_expected("an expression");
    return kNoNode;
}

NodeId Parser::parse_array_literal() {
    const uint32_t start = tok().start;
    next();  // [
    bool saved = no_in_;
    no_in_ = false;
    bool saved_cond = in_cond_consequent_;
    in_cond_consequent_ = false;
    size_t mark = list_mark();
    while (!is(Tok::RBracket) && !failed_) {
        if (is(Tok::Comma)) {
            next();
            push(kNoNode);
            continue;
        }
        push(parse_element_or_spread());
        if (!is(Tok::RBracket) && !eat(Tok::Comma)) {
            error_expected("',' or ']'");
            break;
        }
    }
    in_cond_consequent_ = saved_cond;
    no_in_ = saved;
    ListRef items = list_from(mark);
    expect(Tok::RBracket);
    NodeId n = mk(NodeKind::ArrayLit, start);
    nd(n).list = items;
    return n;
}

NodeId Parser::parse_object_literal() {
    const uint32_t start = tok().start;
    next();  // {
    bool saved = no_in_;
    no_in_ = false;
    bool saved_cond = in_cond_consequent_;
    in_cond_consequent_ = false;
    size_t mark = list_mark();
    while (!is(Tok::RBrace) && !failed_) {
        const uint32_t ps = tok().start;
        NodeId p = mk(NodeKind::Property, ps);
        if (is(Tok::Ellipsis)) {
            next();
            nd(p).op = uint8_t(PropKind::Spread);
            nd(p).b = parse_assignment();
            finish(p);
            push(p);
            if (!is(Tok::RBrace)) expect(Tok::Comma);
            continue;
        }
        uint32_t fn_flags = 0;
        PropKind pk = PropKind::Init;
        auto next_is_key = [&](bool allow_star) {
            Peek q = peek();
            return (q.kind == Tok::Ident || q.kind == Tok::String || q.kind == Tok::Number ||
                    q.kind == Tok::BigInt || q.kind == Tok::LBracket || q.kind == Tok::PrivateName ||
                    (allow_star && q.kind == Tok::Star)) &&
                   !(allow_star && q.nl_before);
        };
        if (is_kw(Kw::Async) && next_is_key(true)) {
            next();
            fn_flags |= kFlagAsync;
            pk = PropKind::Method;
        }
        if (eat(Tok::Star)) {
            fn_flags |= kFlagGenerator;
            pk = PropKind::Method;
        }
        if (pk == PropKind::Init && (is_kw(Kw::Get) || is_kw(Kw::Set)) && next_is_key(false)) {
            pk = is_kw(Kw::Get) ? PropKind::Getter : PropKind::Setter;
            next();
        }
        struct {
            Kw kw;
            uint32_t start, end;
        } const key_tok{tok().kw, tok().start, tok().end};
        const bool key_is_ident = is(Tok::Ident);
        uint32_t flags = 0;
        NodeId key = parse_property_key(flags);
        if (failed_) return kNoNode;
        if (ast_[key].kind == NodeKind::PrivateName) {
            error(ast_[key].span.start, "Private names are not allowed in object literals");
            return kNoNode;
        }
        nd(p).a = key;
        nd(p).flags |= flags & kFlagComputed;
        if (is(Tok::LParen) || is(Tok::Lt)) {
            if (pk == PropKind::Init) pk = PropKind::Method;
            NodeId fn = mk(NodeKind::FunctionExpr, tok().start);
            parse_function_rest(fn, fn_flags, false, false);
            nd(p).b = fn;
        } else if (pk != PropKind::Init) {
            error_expected("'('");
            return kNoNode;
        } else if (eat(Tok::Colon)) {
            nd(p).b = parse_assignment();
        } else if (key_is_ident && !(flags & kFlagComputed)) {
            if (key_tok.kw != Kw::None && is_reserved_word(key_tok.kw) && key_tok.kw != Kw::This) {
                error(key_tok.start, cat({"Expected ':' after reserved word '",
                                          src_.substr(key_tok.start, key_tok.end - key_tok.start),
                                          "' in an object literal"}));
                return kNoNode;
            }
            if (key_tok.kw == Kw::This) {
                error_expected("':'");
                return kNoNode;
            }
            pk = PropKind::Shorthand;
            NodeId value = mk(NodeKind::Identifier, ast_[key].span.start, ast_[key].span.end);
            nd(value).str = ast_[key].str;
            nd(value).flags = ast_[key].flags & kFlagEscaped;
            if (is(Tok::Eq)) {
                // `{ a = 1 }` is only valid once the object becomes a pattern.
                pending_cover_.push_back(tok().start);
                next();
                NodeId def = parse_assignment();
                NodeId ap = mk(NodeKind::AssignPattern, ps);
                nd(ap).a = value;
                nd(ap).b = def;
                value = ap;
            }
            nd(p).b = value;
        } else {
            error_expected("':'");
            return kNoNode;
        }
        nd(p).op = uint8_t(pk);
        finish(p);
        push(p);
        if (!is(Tok::RBrace) && !eat(Tok::Comma)) {
            error_expected("',' or '}'");
            break;
        }
    }
    in_cond_consequent_ = saved_cond;
    no_in_ = saved;
    ListRef items = list_from(mark);
    expect(Tok::RBrace);
    NodeId n = mk(NodeKind::ObjectLit, start);
    nd(n).list = items;
    return n;
}

NodeId Parser::parse_template(bool tagged) {
    const uint32_t start = tok().start;
    const size_t exprs_mark = template_exprs_.size();
    size_t mark = list_mark();
    auto element = [&]() {
        const Token& t = tok();
        if (t.invalid_escape && !tagged) {
            error(t.invalid_escape_pos, "Invalid escape sequence in template literal");
            return;
        }
        NodeId el = mk(NodeKind::TemplateElement, t.start, t.end);
        nd(el).str = ast_.add_str(t.value);
        nd(el).str2 = ast_.add_str(t.value2);
        if (t.invalid_escape) nd(el).flags |= kFlagInvalidCooked;
        push(el);
    };
    element();
    if (is(Tok::TemplateHead)) {
        bool saved = no_in_;
        no_in_ = false;
        bool saved_cond = in_cond_consequent_;
        in_cond_consequent_ = false;
        while (!failed_) {
            next();
            template_exprs_.push_back(parse_expression());
            if (failed_) break;
            if (!is(Tok::RBrace)) {
                error_expected("'}' to close the template substitution");
                break;
            }
            lx_.rescan_template_continuation();
            if (failed_) break;
            element();
            if (is(Tok::TemplateTail)) break;
        }
        in_cond_consequent_ = saved_cond;
        no_in_ = saved;
    }
    next();
    NodeId n = mk(NodeKind::Template, start);
    nd(n).list = list_from(mark);
    nd(n).list2 = ast_.add_list(std::span<const NodeId>(template_exprs_.data() + exprs_mark,
                                                         template_exprs_.size() - exprs_mark));
    template_exprs_.resize(exprs_mark);
    return n;
}

}  // namespace corvane::parser
