// Arrow functions: the cheap look-ahead at `(`, the speculative head (parameters, return
// type) committed at `=>`, the body, and `async` arrows.

#include "parser/parser_internal.h"

namespace corvane::parser {

Parser::ArrowGuess Parser::guess_paren_arrow() {
    // At `(`: look at the next few tokens without building anything.
    Lexer::State s = lx_.save();
    const uint32_t pe = prev_end_;
    ArrowGuess g = ArrowGuess::No;
    lx_.next();
    const Token& t = lx_.tok();
    if (t.kind == Tok::RParen || t.kind == Tok::Ellipsis) {
        g = ArrowGuess::Yes;
    } else if (t.kind == Tok::LBracket || t.kind == Tok::LBrace) {
        g = ArrowGuess::Maybe;
    } else if (t.kind == Tok::At) {
        g = ArrowGuess::Yes;
    } else if (t.kind == Tok::Ident &&
               (t.kw == Kw::None || !is_reserved_word(t.kw) || t.kw == Kw::This)) {
        const Kw first_kw = t.kw;
        lx_.next();
        const Token& u = lx_.tok();
        switch (u.kind) {
            case Tok::Colon:
                g = ArrowGuess::Yes;
                break;
            case Tok::Comma:
            case Tok::Eq:
            case Tok::Question:
                g = ArrowGuess::Maybe;
                break;
            case Tok::RParen: {
                lx_.next();
                const Token& v = lx_.tok();
                if (v.kind == Tok::Arrow && !v.nl_before) g = ArrowGuess::Yes;
                else if (v.kind == Tok::Colon) g = ArrowGuess::Maybe;
                break;
            }
            case Tok::Ident:
                // Parameter-property-like modifiers are not allowed in arrows, but
                // `(public x)` can't be an expression either; let the arrow parse report.
                if (first_kw == Kw::Public || first_kw == Kw::Private ||
                    first_kw == Kw::Protected || first_kw == Kw::Readonly) {
                    g = ArrowGuess::Maybe;
                }
                break;
            default:
                break;
        }
    }
    lx_.restore(s);
    prev_end_ = pe;
    return g;
}

NodeId Parser::parse_arrow_rest(NodeId fn, uint32_t flags, bool had_return_type, bool cond) {
    // After `=>`: the body.
    in_cond_consequent_ = false;
    parse_arrow_body(fn, flags);
    in_cond_consequent_ = cond;
    if (failed_) return kNoNode;
    if (cond && had_return_type && !is(Tok::Colon)) {
        // `a ? (b): c => d` without a following `:` means (b) was the consequent.
        error(tok().start, "Expected ':' after a conditional arrow function");
        return kNoNode;
    }
    finish(fn);
    return fn;
}

NodeId Parser::parse_arrow_body(NodeId fn, uint32_t flags) {
    nd(fn).flags |= flags;
    if (is(Tok::LBrace)) {
        parse_function_body(fn, flags);
        return fn;
    }
    FnContext saved = fn_;
    fn_ = FnContext{};
    fn_.in_function = true;
    fn_.top_level = false;
    fn_.is_async = (flags & kFlagAsync) != 0;
    nd(fn).flags |= kFlagExprBody;
    nd(fn).b = parse_assignment();
    fn_ = std::move(saved);
    return fn;
}

NodeId Parser::parse_arrow_head(uint32_t start, uint32_t flags, bool& had_return_type) {
    NodeId fn = mk(NodeKind::Arrow, start);
    if (is(Tok::Lt)) skip_type_parameters();
    {
        FnContext saved = fn_;
        fn_.is_async = (flags & kFlagAsync) != 0;
        fn_.is_generator = false;
        fn_.in_function = true;
        fn_.top_level = false;
        bool cond = in_cond_consequent_;
        in_cond_consequent_ = false;
        nd(fn).list = parse_params(false);
        in_cond_consequent_ = cond;
        fn_ = saved;
    }
    if (failed_) return kNoNode;
    had_return_type = false;
    if (is(Tok::Colon)) {
        next();
        skip_return_type();
        had_return_type = true;
    }
    if (!is(Tok::Arrow)) {
        error_expected("'=>'");
        return kNoNode;
    }
    if (tok().nl_before) {
        error(tok().start, "Line break not permitted before '=>'");
        return kNoNode;
    }
    next();
    return fn;
}

NodeId Parser::try_parse_paren_arrow(uint32_t start, uint32_t flags) {
    // Parses `(params) [: T] => body` from the current `(` (or `<` of type parameters).
    const bool cond = in_cond_consequent_;
    bool had_return_type = false;
    NodeId fn = parse_arrow_head(start, flags, had_return_type);
    if (fn == kNoNode) return kNoNode;
    return parse_arrow_rest(fn, flags, had_return_type, cond);
}

NodeId Parser::speculate_paren_arrow(uint32_t start, uint32_t flags, Attempt kind) {
    // Once `=>` follows the parameter list the text is an arrow function, and its body is
    // parsed outside the speculation. Only in a conditional's consequent does an arrow
    // with a return type depend on what follows its body.
    const uint64_t key = memo_key(kind, arrow_context_bits(flags));
    if (const MemoEntry* e = memo_find(key); e != nullptr && e->failed) return kNoNode;
    const bool cond = in_cond_consequent_;
    bool had_return_type = false;
    NodeId fn = kNoNode;
    bool ok = false;
    {
        Speculation spec(*this);
        MemoScope scope(*this, key);
        if (kind == Attempt::AsyncArrow) next();  // async
        fn = parse_arrow_head(start, flags, had_return_type);
        const bool whole = cond && had_return_type;
        if (fn != kNoNode && whole) fn = parse_arrow_rest(fn, flags, had_return_type, cond);
        if (failed_) scope.done(kNoNode);  // remembered: this head is not an arrow
        ok = spec.finish() && fn != kNoNode;
        if (ok && whole) return fn;
    }
    if (!ok) return kNoNode;
    return parse_arrow_rest(fn, flags, had_return_type, cond);
}

[[gnu::noinline]] NodeId Parser::try_arrow_at(uint32_t start) {
    // Returns kNoNode without consuming anything when no arrow function starts here.
    if (is(Tok::LParen)) {
        ArrowGuess g = guess_paren_arrow();
        if (g == ArrowGuess::Yes && !in_cond_consequent_) return try_parse_paren_arrow(start, 0);
        if (g == ArrowGuess::Maybe) return speculate_paren_arrow(start, 0, Attempt::ParenArrow);
        if (g == ArrowGuess::Yes) {
            // In a conditional's consequent a failed attempt is reported as it stands: the
            // text cannot be read another way.
            NodeId a = speculate_paren_arrow(start, 0, Attempt::ParenArrow);
            if (a != kNoNode || failed_) return a;
            if (speculating_ > 0) {
                failed_ = true;
                return kNoNode;
            }
            return try_parse_paren_arrow(start, 0);
        }
    } else if (is(Tok::Lt) && at_generic_arrow_in_tsx()) {
        return try_parse_paren_arrow(start, 0);
    } else if (is_kw(Kw::Async)) {
        return parse_async_prefixed();
    }
    return kNoNode;
}

NodeId Parser::parse_async_prefixed() {
    // At `async`: `async x => ...`, `async (x) => ...`, `async <T>(x) => ...`. Returns
    // kNoNode (without consuming anything) when it is something else.
    if (tok().escaped) return kNoNode;
    const uint32_t start = tok().start;
    Peek p = peek();
    if (p.nl_before) return kNoNode;
    if (p.kind == Tok::Ident && p.kw != Kw::Function) {
        // `async x => ...`
        Lexer::State s = lx_.save();
        uint32_t pe = prev_end_;
        next();
        next();
        bool arrow = is(Tok::Arrow) && !tok().nl_before;
        lx_.restore(s);
        prev_end_ = pe;
        if (!arrow) return kNoNode;
        next();  // async
        NodeId fn = mk(NodeKind::Arrow, start);
        const uint32_t ps = tok().start;
        FnContext saved = fn_;
        fn_.is_async = true;
        fn_.in_function = true;
        NodeId id = parse_binding_identifier();
        fn_ = saved;
        NodeId param = mk(NodeKind::Param, ps);
        nd(param).a = id;
        size_t mark = list_mark();
        push(param);
        nd(fn).list = list_from(mark);
        next();  // =>
        parse_arrow_body(fn, kFlagAsync);
        finish(fn);
        return fn;
    }
    if (p.kind == Tok::LParen || p.kind == Tok::Lt) {
        return speculate_paren_arrow(start, kFlagAsync, Attempt::AsyncArrow);
    }
    return kNoNode;
}

}  // namespace corvane::parser
