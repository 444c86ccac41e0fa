// JSX elements and fragments (TSX mode), and the `<T,>(x) => x` generic arrow that TSX
// tells apart from an element by looking ahead.
#include "parser/parser_internal.h"

namespace corvane::parser {

// Looks ahead without consuming anything: it saves the lexer state, scans at most three tokens
// past the `<` with lx_.next, and restores the state before returning. The current token stays the
// `<` whatever the answer.
bool Parser::at_generic_arrow_in_tsx() {
    // `<T,>(...)`, `<T = D,>(...)`, `<T extends U>(...)`, `<const T>(...)` start generic
    // arrows; anything else after `<` in expression position is JSX.
    Lexer::State s = lx_.save();
    const uint32_t pe = prev_end_;
    bool result = false;
    lx_.next();
    if (lx_.tok().kind == Tok::Ident) {
        const Kw first = lx_.tok().kw;
        lx_.next();
        const Token& t = lx_.tok();
        // A comma or `=` right after the first name can only be a type parameter list. For
        // example, `<T,>` or `<T = D,>`.
        if (t.kind == Tok::Comma || t.kind == Tok::Eq) {
            result = true;
        } else if (t.kind == Tok::Ident && t.kw == Kw::Extends) {
            lx_.next();
            const Tok k = lx_.tok().kind;
            // After `extends`, a following `=`, `>` or `/` means an attribute named `extends` on
            // an element, as in `<T extends="x">`, `<T extends>` or `<T extends/>`. Any other
            // token, such as the `U` in `<T extends U>`, is taken as a constraint.
            result = !(k == Tok::Eq || k == Tok::Gt || k == Tok::Slash);
        } else if (first == Kw::Const && t.kind == Tok::Ident) {
            result = true;
        }
    }
    lx_.restore(s);
    prev_end_ = pe;
    return result;
}

// Namespaced and dotted forms are exclusive. `a:b.c` stops after `b` and leaves the `.` as the
// current token for the caller.
NodeId Parser::parse_jsx_name() {
    // After `<` or `</` or in an attribute position; the current token was scanned in JSX
    // tag mode. Names: `a`, `a-b`, `a.b.c`, `ns:name`.
    const uint32_t start = tok().start;
    if (!is(Tok::Ident)) {
        error_expected("a JSX tag or attribute name");
        return kNoNode;
    }
    next(LexMode::JsxTag);
    if (is(Tok::Colon)) {
        next(LexMode::JsxTag);
        if (!is(Tok::Ident)) {
            error_expected("a name after ':'");
            return kNoNode;
        }
        next(LexMode::JsxTag);
    } else {
        // The loop also stops once a failure has already been marked, so a failed speculation does
        // not keep scanning.
        while (is(Tok::Dot) && !failed_) {
            next(LexMode::JsxTag);
            if (!is(Tok::Ident)) {
                error_expected("a name after '.'");
                return kNoNode;
            }
            next(LexMode::JsxTag);
        }
    }
    NodeId n = mk(NodeKind::JsxName, start);
    // The name string is the raw source slice from the first token to the last, including any
    // spaces. `<a . b>` stores "a . b", and the closing-tag check compares these slices exactly.
    nd(n).str = ast_.add_str(src_.substr(start, prev_end_ - start));
    return n;
}

NodeId Parser::parse_jsx_attribute_value() {
    const uint32_t start = tok().start;
    if (is(Tok::String)) {
        NodeId n = mk(NodeKind::StringLit, tok().start, tok().end);
        // str takes the lexer's value for the string token, while str2 keeps the raw quoted text
        // as it appears in the source.
        nd(n).str = ast_.add_str(tok().value);
        nd(n).str2 = ast_.add_str(src_.substr(tok().start, tok().end - tok().start));
        next(LexMode::JsxTag);
        return n;
    }
    if (is(Tok::LBrace)) {
        next();
        if (is(Tok::RBrace)) {
            error(tok().start, "JSX attributes must only be assigned a non-empty expression");
            return kNoNode;
        }
        // Inside the braces `in` is a binary operator again, even when the element sits in a
        // for-loop initializer. The outer setting is restored afterwards.
        bool saved = no_in_;
        no_in_ = false;
        NodeId e = parse_assignment();
        no_in_ = saved;
        if (!is(Tok::RBrace)) {
            error_expected("'}'");
            return kNoNode;
        }
        // After `}` more attributes or the tag's end follow, so the next token is scanned in tag
        // mode.
        next(LexMode::JsxTag);
        NodeId n = mk(NodeKind::JsxExprContainer, start);
        nd(n).a = e;
        return n;
    }
    if (is(Tok::Lt)) return parse_jsx_element_or_fragment(false);
    error_expected("a JSX attribute value");
    return kNoNode;
}

// Recursion over nested children is bounded by DepthGuard. Attributes and then children are pushed
// onto scratch_ from their own marks and collected with list_from. Each element's lists therefore
// hold only its own items, and nested calls have already collected theirs.
NodeId Parser::parse_jsx_element_or_fragment(bool in_children) {
    DepthGuard guard(*this);
    if (!guard.ok) return kNoNode;
    // The current token is `<`. After the closing `>` the next token is scanned as JSX
    // text when this element is itself a child, else as ordinary code.
    const LexMode after = in_children ? LexMode::JsxChild : LexMode::Normal;
    const uint32_t start = tok().start;
    next(LexMode::JsxTag);
    NodeId name = kNoNode;
    size_t attr_mark = list_mark();
    bool fragment = false;
    if (is(Tok::Gt)) {
        fragment = true;
    } else {
        name = parse_jsx_name();
        if (failed_) return kNoNode;
        // `<<` also starts type arguments, when the first type argument itself begins with `<`.
        // skip_type_arguments leaves its following token scanned as ordinary code, so it is
        // rescanned in tag mode.
        if (is(Tok::Lt) || is(Tok::Shl)) {
            // Type arguments on a JSX element: `<Select<string> value={v} />`.
            skip_type_arguments();
            lx_.rescan(LexMode::JsxTag);
        }
        while (!failed_ && !is(Tok::Gt) && !is(Tok::Slash)) {
            const uint32_t as = tok().start;
            if (is(Tok::LBrace)) {
                next();
                // A brace among attributes must open a spread `{...expr}`; a plain `{expr}` here
                // is an error.
                if (!eat(Tok::Ellipsis)) {
                    error_expected("'...' in a JSX spread attribute");
                    return kNoNode;
                }
                NodeId e = parse_assignment();
                if (!is(Tok::RBrace)) {
                    error_expected("'}'");
                    return kNoNode;
                }
                next(LexMode::JsxTag);
                NodeId sp = mk(NodeKind::JsxSpreadAttribute, as);
                nd(sp).a = e;
                push(sp);
                continue;
            }
            NodeId an = parse_jsx_name();
            if (failed_) return kNoNode;
            NodeId attr = mk(NodeKind::JsxAttribute, as);
            nd(attr).a = an;
            if (is(Tok::Eq)) {
                next(LexMode::JsxTag);
                nd(attr).b = parse_jsx_attribute_value();
                if (failed_) return kNoNode;
            }
            finish(attr);
            push(attr);
        }
    }
    // For a fragment the attribute list is empty and the name is kNoNode.
    ListRef attrs = list_from(attr_mark);
    NodeId el = mk(fragment ? NodeKind::JsxFragment : NodeKind::JsxElement, start);
    nd(el).a = name;
    nd(el).list = attrs;
    if (failed_) return kNoNode;
    if (is(Tok::Slash)) {
        if (fragment) {
            error_expected("'>'");
            return kNoNode;
        }
        next(LexMode::JsxTag);
        if (!is(Tok::Gt)) {
            error_expected("'>'");
            return kNoNode;
        }
        // A self-closing child continues in JSX text mode, while a top-level element returns to
        // ordinary code.
        next(after);
        nd(el).flags |= kFlagSelfClosing;
        finish(el);
        return el;
    }
    // `>`: children follow.
    next(LexMode::JsxChild);
    size_t child_mark = list_mark();
    while (!failed_) {
        if (is(Tok::JsxText)) {
            NodeId t = mk(NodeKind::JsxText, tok().start, tok().end);
            nd(t).str = ast_.add_str(tok().value);
            push(t);
            next(LexMode::JsxChild);
            continue;
        }
        if (is(Tok::LBrace)) {
            const uint32_t cs = tok().start;
            next();
            NodeId c;
            if (is(Tok::Ellipsis)) {
                next();
                c = mk(NodeKind::JsxSpreadChild, cs);
                nd(c).a = parse_expression();
            } else {
                c = mk(NodeKind::JsxExprContainer, cs);
                if (!is(Tok::RBrace)) nd(c).a = parse_expression();
            }
            if (!is(Tok::RBrace)) {
                error_expected("'}'");
                return kNoNode;
            }
            next(LexMode::JsxChild);
            finish(c);
            push(c);
            continue;
        }
        if (is(Tok::Lt)) {
            // A child element, or the closing tag.
            Lexer::State s = lx_.save();
            const uint32_t pe = prev_end_;
            lx_.next(LexMode::JsxTag);
            const bool closing = is(Tok::Slash);
            lx_.restore(s);
            prev_end_ = pe;
            if (!closing) {
                NodeId child = parse_jsx_element_or_fragment(true);
                if (child == kNoNode) return kNoNode;
                push(child);
                continue;
            }
            // Consumes the `<`, then the `/`, leaving the closing name or `>` as the current
            // token.
            next(LexMode::JsxTag);  // to '/'
            next(LexMode::JsxTag);
            if (fragment) {
                if (!is(Tok::Gt)) {
                    error_expected("'>' to close the JSX fragment");
                    return kNoNode;
                }
            } else {
                const uint32_t cn = tok().start;
                NodeId close = parse_jsx_name();
                if (failed_) return kNoNode;
                // The closing name must match the opening slice exactly. For example, `<a>x</b>`
                // reports the error at `b`.
                if (ast_.str(ast_[close].str) != ast_.str(ast_[name].str)) {
                    error(cn, cat({"Expected corresponding JSX closing tag for '", ast_.str(ast_[name].str), "'"}));
                    return kNoNode;
                }
                // parse_jsx_name created exactly one node for the closing name, and it is the
                // newest in the arena, so popping it removes only that node. Its string stays in
                // the string table.
                ast_.nodes.pop_back();  // the closing name node is not kept
                if (!is(Tok::Gt)) {
                    error_expected("'>'");
                    return kNoNode;
                }
            }
            // The token after the closing `>` is scanned in the same mode a self-closing element
            // would use.
            next(after);
            break;
        }
        if (is(Tok::Eof)) {
            error(tok().start, fragment ? "Expected a closing tag for the JSX fragment but found end of file"
                                        : cat({"Expected corresponding JSX closing tag for '",
                                                   ast_.str(ast_[name].str), "'"}));
            return kNoNode;
        }
        // Any other token among the children, such as a stray `>` the lexer did not fold into
        // text, ends the parse with an error.
        error_expected("JSX children");
        return kNoNode;
    }
    // Children are kept in list2, separate from the attributes in list.
    nd(el).list2 = list_from(child_mark);
    finish(el);
    return el;
}

}  // namespace corvane::parser
