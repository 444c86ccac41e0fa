// Functions, parameters, binding patterns, classes and decorators.
#include "parser/parser_internal.h"

namespace corvane::parser {

namespace {
// A word that may follow `function`, `class`, `let` etc. as a binding name. Reserved words
// are refused; contextual words (async, of, type, ...) are fine.
bool is_binding_word(const Token& t) {
    // Only identifier tokens qualify. A keyword token passes only when is_reserved_word says it is
    // not reserved; a plain name has kw == Kw::None and passes directly.
    return t.kind == Tok::Ident && !(t.kw != Kw::None && is_reserved_word(t.kw));
}
}  // namespace

// On each failure this reports an error and returns kNoNode without consuming the token. The yield
// and await checks read the current fn_ context, so callers that parse a name for a different
// function must swap fn_ first, as parse_function does.
NodeId Parser::parse_binding_identifier() {
    if (!is(Tok::Ident)) {
        error_expected("an identifier");
        return kNoNode;
    }
    if (!is_binding_word(tok())) {
        error(tok().start, cat({"Expected an identifier but found reserved word '", tok().value, "'"}));
        return kNoNode;
    }
    if (is_kw(Kw::Yield) && fn_.is_generator) {
        error(tok().start, "'yield' cannot be used as a name inside a generator");
        return kNoNode;
    }
    // 'await' is refused inside async functions and wherever fn_.in_function is false, such as
    // top-level code. Inside a plain non-async function it is accepted as a name.
    if (is_kw(Kw::Await) && (fn_.is_async || !fn_.in_function)) {
        error(tok().start, "'await' cannot be used as a name here");
        return kNoNode;
    }
    return ident_from_token();
}

NodeId Parser::parse_binding_target() {
    // Patterns nest through parse_array_pattern and parse_object_pattern back into this method.
    // The guard bounds that recursion, and when the depth limit trips, no token is consumed.
    DepthGuard guard(*this);
    if (!guard.ok) return kNoNode;
    if (is(Tok::LBracket)) return parse_array_pattern();
    if (is(Tok::LBrace)) return parse_object_pattern();
    return parse_binding_identifier();
}

// A target followed by '=' becomes AssignPattern(a = target, b = default), spanning from the
// target's first token. Without '=' the bare target is returned unchanged.
NodeId Parser::parse_binding_element() {
    const uint32_t start = tok().start;
    NodeId target = parse_binding_target();
    if (is(Tok::Eq)) {
        next();
        // no_in_ is cleared so 'in' may appear in a default value even inside a for-statement
        // head. It is restored afterwards so the enclosing context keeps its rule.
        bool saved = no_in_;
        no_in_ = false;
        NodeId def = parse_assignment();
        no_in_ = saved;
        NodeId n = mk(NodeKind::AssignPattern, start);
        nd(n).a = target;
        nd(n).b = def;
        return n;
    }
    return target;
}

// Holes are stored as kNoNode list entries. Tracing `[a,,b]`: a is parsed and its comma is
// consumed by expect, the second comma pushes kNoNode, then b is parsed, giving [a, kNoNode, b]. A
// trailing comma as in `[a,]` adds no hole, giving [a].
NodeId Parser::parse_array_pattern() {
    const uint32_t start = tok().start;
    next();  // [
    size_t mark = list_mark();
    while (!is(Tok::RBracket) && !failed_) {
        if (is(Tok::Comma)) {
            next();
            push(kNoNode);
            continue;
        }
        // A rest element may wrap a nested pattern. A comma after it fails the whole pattern with
        // kNoNode; otherwise the loop ends and the closing ']' is expected.
        if (is(Tok::Ellipsis)) {
            const uint32_t rs = tok().start;
            next();
            NodeId t = parse_binding_target();
            NodeId r = mk(NodeKind::RestElement, rs);
            nd(r).a = t;
            push(r);
            if (is(Tok::Comma)) {
                error(tok().start, "A rest element must be last in a destructuring pattern");
                return kNoNode;
            }
            break;
        }
        push(parse_binding_element());
        // Elements must be separated by commas. expect reports an error when the comma is missing
        // instead of skipping ahead.
        if (!is(Tok::RBracket)) expect(Tok::Comma);
    }
    expect(Tok::RBracket);
    NodeId n = mk(NodeKind::ArrayPattern, start);
    nd(n).list = list_from(mark);
    return n;
}

// Produces ObjectPattern whose list holds Property nodes and an optional trailing RestElement.
// Unlike the array form, the rest target here is limited to a plain binding name.
NodeId Parser::parse_object_pattern() {
    const uint32_t start = tok().start;
    next();  // {
    size_t mark = list_mark();
    while (!is(Tok::RBrace) && !failed_) {
        const uint32_t ps = tok().start;
        if (is(Tok::Ellipsis)) {
            next();
            NodeId t = parse_binding_identifier();
            NodeId r = mk(NodeKind::RestElement, ps);
            nd(r).a = t;
            push(r);
            if (is(Tok::Comma)) {
                error(tok().start, "A rest element must be last in a destructuring pattern");
                return kNoNode;
            }
            break;
        }
        uint32_t flags = 0;
        // The key token's kind and contents are captured before parse_property_key consumes it.
        // The shorthand check further down needs them.
        const bool was_word = is(Tok::Ident);
        const Token key_tok = tok();
        NodeId key = parse_property_key(flags);
        if (failed_) return kNoNode;
        NodeId p = mk(NodeKind::Property, ps);
        nd(p).a = key;
        // Only the computed bit from parse_property_key is kept on the Property.
        nd(p).flags = flags & kFlagComputed;
        if (eat(Tok::Colon)) {
            nd(p).op = static_cast<uint8_t>(PropKind::Init);
            nd(p).b = parse_binding_element();
        } else {
            // Shorthand is allowed only for a plain word key that is a legal binding name. So
            // `{a}` passes, while `{"a"}`, `{[k]}` and `{if}` report that ':' was expected.
            if (!was_word || (flags & kFlagComputed) || !is_binding_word(key_tok)) {
                error_expected("':'");
                return kNoNode;
            }
            nd(p).op = static_cast<uint8_t>(PropKind::Shorthand);
            // The shorthand value is a separate Identifier node that copies the key's span, string
            // and escaped flag, so key and value never share a node. `{a = 1}` becomes
            // Property(key a, value AssignPattern(a, 1)), with the AssignPattern starting at the
            // property.
            NodeId value = mk(NodeKind::Identifier, ast_[key].span.start, ast_[key].span.end);
            nd(value).str = ast_[key].str;
            nd(value).flags = ast_[key].flags & kFlagEscaped;
            if (eat(Tok::Eq)) {
                bool saved = no_in_;
                no_in_ = false;
                NodeId def = parse_assignment();
                no_in_ = saved;
                NodeId ap = mk(NodeKind::AssignPattern, ps);
                nd(ap).a = value;
                nd(ap).b = def;
                value = ap;
            }
            nd(p).b = value;
        }
        finish(p);
        push(p);
        if (!is(Tok::RBrace)) expect(Tok::Comma);
    }
    expect(Tok::RBrace);
    NodeId n = mk(NodeKind::ObjectPattern, start);
    nd(n).list = list_from(mark);
    return n;
}

// Returns true for exactly the six token kinds that parse_property_key's switch accepts. The two
// must be kept in step.
bool Parser::at_property_key_start() const {
    switch (kind()) {
        case Tok::Ident:
        case Tok::String:
        case Tok::Number:
        case Tok::BigInt:
        case Tok::LBracket:
        case Tok::PrivateName:
            return true;
        default:
            return false;
    }
}

// flags is in/out: kFlagComputed is ORed in for bracketed keys and never cleared. A computed key
// returns the inner expression itself, so only that bit distinguishes `[a]` from `a`. Identifier
// keys are not run through the binding-name checks here.
NodeId Parser::parse_property_key(uint32_t& flags) {
    const Token& t = tok();
    const uint32_t start = t.start;
    switch (t.kind) {
        case Tok::Ident:
            return ident_from_token();
        case Tok::PrivateName: {
            NodeId n = mk(NodeKind::PrivateName, t.start, t.end);
            nd(n).str = ast_.add_str(t.value);
            next();
            return n;
        }
        case Tok::Number:
        case Tok::BigInt:
        case Tok::String:
            return literal_from_token();
        case Tok::LBracket: {
            next();
            bool saved = no_in_;
            no_in_ = false;
            NodeId e = parse_assignment();
            no_in_ = saved;
            expect(Tok::RBracket);
            flags |= kFlagComputed;
            (void)start;
            return e;
        }
        default:
            error_expected("a property name");
            return kNoNode;
    }
}

// Each '@' is followed by parse_lhs with in_decorator_ set and is wrapped in a Decorator node.
// Without a leading '@' nothing is pushed and an empty list results.
ListRef Parser::parse_decorators() {
    size_t mark = list_mark();
    while (is(Tok::At) && !failed_) {
        const uint32_t start = tok().start;
        next();
        bool saved = in_decorator_;
        in_decorator_ = true;
        NodeId e = parse_lhs();
        in_decorator_ = saved;
        NodeId d = mk(NodeKind::Decorator, start);
        nd(d).a = e;
        push(d);
    }
    return list_from(mark);
}

// ---- functions --------------------------------------------------------------------------

NodeId Parser::parse_function(NodeKind nk, uint32_t start, uint32_t flags, bool name_required) {
    // The current token must be 'function'. start comes from the caller, so a preceding 'async'
    // can be included in the span, and the async bit arrives in flags.
    next();  // function
    if (eat(Tok::Star)) flags |= kFlagGenerator;
    NodeId fn = mk(nk, start);
    if (is(Tok::Ident) && !is(Tok::LParen)) {
        // A function expression's own name follows the function's own async/generator-ness.
        FnContext saved = fn_;
        // A declaration's name is checked against the enclosing context, while an expression's
        // name is checked against its own flags. For example, `(function* yield(){})` is rejected,
        // but `function* yield(){}` inside a non-generator function is accepted.
        if (nk == NodeKind::FunctionExpr) {
            fn_.is_async = (flags & kFlagAsync) != 0;
            fn_.is_generator = (flags & kFlagGenerator) != 0;
            fn_.in_function = true;
        }
        nd(fn).a = parse_binding_identifier();
        fn_ = saved;
    } else if (name_required) {
        error_expected("a function name");
        return kNoNode;
    }
    // Declarations may omit the body and end with ';', as in an overload signature `function f():
    // T;`.
    parse_function_rest(fn, flags, nk == NodeKind::FunctionDecl, false);
    return fn;
}

// This is shared by function declarations, function expressions and class methods. Type parameters
// are skipped and never stored. Parameters are parsed with fn_ switched to this function's
// async/generator state, so yield/await name checks and defaults in parameters follow the new
// function, while other fn_ fields keep their outer values.
void Parser::parse_function_rest(NodeId fn, uint32_t flags, bool allow_no_body, bool is_ctor) {
    nd(fn).flags |= flags;
    if (is(Tok::Lt)) skip_type_parameters();
    {
        FnContext saved = fn_;
        fn_.is_async = (flags & kFlagAsync) != 0;
        fn_.is_generator = (flags & kFlagGenerator) != 0;
        fn_.in_function = true;
        fn_.top_level = false;
        nd(fn).list = parse_params(is_ctor);
        fn_ = saved;
    }
    // A return type annotation is skipped entirely and leaves nothing in the AST.
    if (is(Tok::Colon)) {
        next();
        skip_return_type();
    }
    if (is(Tok::LBrace)) {
        parse_function_body(fn, flags);
    } else if (allow_no_body && !failed_) {
        expect_semicolon();
    } else if (!failed_) {
        error_expected("'{'");
    }
    finish(fn);
}

// The body gets a fresh FnContext, so no state from the enclosing function leaks in. no_in_ and
// in_cond_consequent_ are also cleared for the body, and every saved value is restored in reverse
// order afterwards.
void Parser::parse_function_body(NodeId fn, uint32_t flags) {
    FnContext saved = fn_;
    fn_ = FnContext{};
    fn_.in_function = true;
    fn_.top_level = false;
    fn_.is_async = (flags & kFlagAsync) != 0;
    fn_.is_generator = (flags & kFlagGenerator) != 0;
    bool saved_no_in = no_in_;
    no_in_ = false;
    bool saved_cond = in_cond_consequent_;
    in_cond_consequent_ = false;
    nd(fn).b = parse_block();
    in_cond_consequent_ = saved_cond;
    no_in_ = saved_no_in;
    fn_ = std::move(saved);
}

// Each parsed parameter is pushed to the list. A kNoNode result, a rest parameter or a missing
// separator ends the loop. The list is cut before ')' is expected, so an error at the closing
// parenthesis still returns the parameters collected so far.
ListRef Parser::parse_params(bool is_ctor) {
    size_t mark = list_mark();
    expect(Tok::LParen);
    bool saved_no_in = no_in_;
    no_in_ = false;
    const bool saved_cond = in_cond_consequent_;
    in_cond_consequent_ = false;
    while (!is(Tok::RParen) && !failed_) {
        NodeId p = parse_param(is_ctor);
        if (p == kNoNode) break;
        push(p);
        // A rest parameter always ends the list. If a comma follows it, an error is reported as
        // well.
        if (ast_[p].flags & kFlagRest) {
            if (is(Tok::Comma)) {
                error(tok().start, "A rest parameter must be last in a parameter list");
                break;
            }
            break;
        }
        if (!is(Tok::RParen) && !eat(Tok::Comma)) {
            error_expected("',' or ')'");
            break;
        }
    }
    no_in_ = saved_no_in;
    in_cond_consequent_ = saved_cond;
    ListRef r = list_from(mark);
    expect(Tok::RParen);
    return r;
}

// Modifiers such as public or readonly count only when the word is unescaped and is followed on
// the same line by a name, '{' or '['. Otherwise the word is the parameter's own name, as in
// `(readonly)` or `(public: T)`.
NodeId Parser::parse_param(bool is_ctor) {
    const uint32_t start = tok().start;
    ListRef decorators = is(Tok::At) ? parse_decorators() : ListRef{};
    uint32_t flags = 0;
    // Parameter-property modifiers.
    while (is(Tok::Ident) && !tok().escaped &&
           (tok().kw == Kw::Public || tok().kw == Kw::Private || tok().kw == Kw::Protected ||
            tok().kw == Kw::Readonly || tok().kw == Kw::Override)) {
        Peek p = peek();
        if (!(p.kind == Tok::Ident || p.kind == Tok::LBrace || p.kind == Tok::LBracket) ||
            p.nl_before) {
            break;
        }
        switch (tok().kw) {
            case Kw::Public: flags |= kFlagPublic; break;
            case Kw::Private: flags |= kFlagPrivate; break;
            case Kw::Protected: flags |= kFlagProtected; break;
            case Kw::Readonly: flags |= kFlagReadonly; break;
            default: flags |= kFlagOverride; break;
        }
        next();
    }
    // Modifier flags make this a parameter property, which is refused with kNoNode unless the
    // caller set is_ctor.
    if (flags && !is_ctor) {
        error(start, "A parameter property is only allowed in a constructor implementation");
        return kNoNode;
    }
    NodeId param = mk(NodeKind::Param, start);
    nd(param).list2 = decorators;
    // A 'this' parameter is recognised only when followed by ':', ',' or ')', as in `(this:
    // Window)`. It records the identifier and skips its type; it cannot combine with modifiers,
    // rest or a default.
    if (is_kw(Kw::This) && !flags) {
        Peek p = peek();
        if (p.kind == Tok::Colon || p.kind == Tok::Comma || p.kind == Tok::RParen) {
            nd(param).a = ident_from_token();
            flags |= kFlagThisParam;
            skip_type_annotation();
            nd(param).flags = flags;
            finish(param);
            return param;
        }
    }
    // The order accepted is '...', the target, an optional '?', a skipped type annotation, then '=
    // default'. Combining '...' with a default returns kNoNode.
    if (eat(Tok::Ellipsis)) flags |= kFlagRest;
    nd(param).a = parse_binding_target();
    if (is(Tok::Question)) {
        next();
        flags |= kFlagOptional;
    }
    skip_type_annotation();
    if (is(Tok::Eq)) {
        if (flags & kFlagRest) {
            error(tok().start, "A rest parameter cannot have an initializer");
            return kNoNode;
        }
        next();
        nd(param).b = parse_assignment();
    }
    nd(param).flags = flags;
    finish(param);
    return param;
}

// ---- classes ----------------------------------------------------------------------------

NodeId Parser::parse_class(NodeKind nk, uint32_t start, uint32_t flags, ListRef decorators,
                           bool name_required) {
    // The current token must be 'class'. 'extends' and 'implements' are not taken as the class
    // name, so `class extends B {}` parses as an unnamed class when a name is not required.
    next();  // class
    NodeId cls = mk(nk, start);
    nd(cls).flags = flags;
    nd(cls).list2 = decorators;
    if (is(Tok::Ident) && !is_kw(Kw::Extends) && !is_kw(Kw::Implements)) {
        nd(cls).a = parse_binding_identifier();
    } else if (name_required) {
        error_expected("a class name");
        return kNoNode;
    }
    if (is(Tok::Lt)) skip_type_parameters();
    // The superclass expression is parsed with parse_lhs while in_heritage_ is set. Type arguments
    // after it and the whole implements list are skipped.
    if (eat_kw(Kw::Extends)) {
        bool saved = in_heritage_;
        in_heritage_ = true;
        nd(cls).b = parse_lhs();
        in_heritage_ = saved;
        if (is(Tok::Lt)) skip_type_arguments();
    }
    if (eat_kw(Kw::Implements)) skip_heritage_list();
    expect(Tok::LBrace);
    size_t mark = list_mark();
    bool saved_no_in = no_in_;
    no_in_ = false;
    bool saved_in_class = in_class_;
    in_class_ = true;
    // Stray ';' tokens between members are skipped. A kNoNode member stops the loop, after which
    // '}' is still expected.
    while (!is(Tok::RBrace) && !failed_) {
        if (eat(Tok::Semi)) continue;
        NodeId m = parse_class_member();
        if (m == kNoNode) break;
        push(m);
    }
    in_class_ = saved_in_class;
    no_in_ = saved_no_in;
    nd(cls).list = list_from(mark);
    expect(Tok::RBrace);
    finish(cls);
    return cls;
}

// Produces a ClassMember whose op holds the MemberKind, whose a holds the key and whose b holds
// the method function, initializer or block.
NodeId Parser::parse_class_member() {
    DepthGuard guard(*this);
    if (!guard.ok) return kNoNode;
    const uint32_t start = tok().start;
    ListRef decorators = is(Tok::At) ? parse_decorators() : ListRef{};
    uint32_t flags = 0;
    NodeId member = mk(NodeKind::ClassMember, start);
    nd(member).list2 = decorators;
    bool is_accessor_field = false;
    // Modifiers. A modifier word followed by something that cannot follow a modifier is the
    // member's name instead (`static() {}`, `readonly = 1`, `get;`).
    while (is(Tok::Ident) && !tok().escaped && !failed_) {
        Kw kw = tok().kw;
        uint32_t bit = 0;
        switch (kw) {
            case Kw::Static: bit = kFlagStatic; break;
            case Kw::Public: bit = kFlagPublic; break;
            case Kw::Private: bit = kFlagPrivate; break;
            case Kw::Protected: bit = kFlagProtected; break;
            case Kw::Readonly: bit = kFlagReadonly; break;
            case Kw::Abstract: bit = kFlagAbstract; break;
            case Kw::Override: bit = kFlagOverride; break;
            case Kw::Declare: bit = kFlagDeclare; break;
            // 'accessor' uses 1 only as a marker: it sets is_accessor_field instead of a flag bit,
            // so it is exempt from the duplicate check below.
            case Kw::Accessor: bit = 1; break;
            default: break;
        }
        if (!bit) break;
        Peek p = peek();
        bool can_follow = p.kind == Tok::Ident || p.kind == Tok::String || p.kind == Tok::Number ||
                          p.kind == Tok::BigInt || p.kind == Tok::LBracket ||
                          p.kind == Tok::PrivateName || p.kind == Tok::Star ||
                          (kw == Kw::Static && p.kind == Tok::LBrace);
        // Apart from 'static', a modifier followed by a newline is treated as the member's name.
        // 'static' may even be followed by '{' on a later line.
        if (!can_follow || (kw != Kw::Static && p.nl_before)) break;
        // For a static block, `static {` gets a fresh function context, and the member is returned
        // immediately with the static flag set.
        if (kw == Kw::Static && p.kind == Tok::LBrace) {
            next();
            nd(member).op = static_cast<uint8_t>(MemberKind::StaticBlock);
            FnContext saved = fn_;
            fn_ = FnContext{};
            fn_.in_function = true;
            fn_.top_level = false;
            nd(member).b = parse_block();
            fn_ = std::move(saved);
            nd(member).flags = flags | kFlagStatic;
            finish(member);
            return member;
        }
        if (bit == 1) {
            is_accessor_field = true;
        } else {
            if (flags & bit) {
                error(tok().start, cat({"'", tok().value, "' modifier already seen"}));
                return kNoNode;
            }
            flags |= bit;
        }
        next();
    }
    // Index signature: `[key: T]: U`.
    if (is(Tok::LBracket)) {
        Peek p = peek();
        if (p.kind == Tok::Ident && peek2().kind == Tok::Colon) {
            next();
            next();
            skip_type_annotation();
            expect(Tok::RBracket);
            skip_type_annotation();
            expect_semicolon();
            nd(member).op = static_cast<uint8_t>(MemberKind::IndexSignature);
            nd(member).flags = flags;
            finish(member);
            return member;
        }
    }
    uint32_t fn_flags = 0;
    MemberKind mkind = MemberKind::Method;
    // 'async' is a modifier only when a key or '*' follows on the same line. Otherwise, as in
    // `async() {}`, it is the method's name.
    if (is_kw(Kw::Async) && !is_accessor_field) {
        Peek p = peek();
        if (!p.nl_before && (p.kind == Tok::Ident || p.kind == Tok::String || p.kind == Tok::Number ||
                             p.kind == Tok::BigInt || p.kind == Tok::LBracket ||
                             p.kind == Tok::PrivateName || p.kind == Tok::Star)) {
            next();
            fn_flags |= kFlagAsync;
        }
    }
    if (eat(Tok::Star)) fn_flags |= kFlagGenerator;
    // 'get' and 'set' are never taken as accessors after async or '*'. For example, `get x()`
    // becomes a Getter, while `get()` and `get;` keep 'get' as the name.
    if ((is_kw(Kw::Get) || is_kw(Kw::Set)) && fn_flags == 0 && !is_accessor_field) {
        Peek p = peek();
        if (p.kind == Tok::Ident || p.kind == Tok::String || p.kind == Tok::Number ||
            p.kind == Tok::BigInt || p.kind == Tok::LBracket || p.kind == Tok::PrivateName) {
            mkind = is_kw(Kw::Get) ? MemberKind::Getter : MemberKind::Setter;
            next();
        }
    }
    // The key's kind and text are captured before parsing consumes it, because constructor
    // detection below needs them.
    const bool key_is_ident = is(Tok::Ident);
    const bool key_is_string = is(Tok::String);
    const std::string_view key_text = tok().value;
    NodeId key = parse_property_key(flags);
    if (failed_) return kNoNode;
    nd(member).a = key;
    if (is(Tok::Question)) {
        next();
        flags |= kFlagOptional;
    } else if (is(Tok::Bang) && !tok().nl_before) {
        next();
        flags |= kFlagDefinite;
    }
    if (is(Tok::LParen) || is(Tok::Lt)) {
        // Tracing the constructor test: `constructor() {}` and `"constructor"() {}` both become
        // Constructor. `static constructor()`, `['constructor']()` and `get constructor()` all
        // fail the test and keep their own kind.
        const bool is_ctor = mkind == MemberKind::Method && !(flags & kFlagStatic) &&
                             (key_is_ident || key_is_string) && key_text == "constructor" &&
                             !(flags & kFlagComputed);
        if (is_ctor) {
            if (fn_flags) {
                error(start, "A constructor cannot be async or a generator");
                return kNoNode;
            }
            mkind = MemberKind::Constructor;
        }
        // The function node starts at '(' or '<'. A missing body is allowed, which admits
        // signatures such as `m(): void;`.
        NodeId fn = mk(NodeKind::FunctionExpr, tok().start);
        parse_function_rest(fn, fn_flags, true, is_ctor);
        nd(member).b = fn;
        nd(member).op = static_cast<uint8_t>(mkind);
        nd(member).flags |= flags;
        finish(member);
        return member;
    }
    // Without a parameter list, anything already marked as getter, setter, async or generator is
    // an error. Only a plain name can become a field.
    if (mkind != MemberKind::Method || fn_flags) {
        error_expected("'('");
        return kNoNode;
    }
    nd(member).op = static_cast<uint8_t>(is_accessor_field ? MemberKind::AccessorProperty
                                                           : MemberKind::Property);
    skip_type_annotation();
    // The initializer is parsed in a fresh non-async, non-generator function context. As a result,
    // the yield/await name checks in parse_binding_identifier do not inherit the enclosing
    // function's state.
    if (eat(Tok::Eq)) {
        FnContext saved = fn_;
        fn_ = FnContext{};
        fn_.in_function = true;
        fn_.top_level = false;
        nd(member).b = parse_assignment();
        fn_ = std::move(saved);
    }
    expect_semicolon();
    nd(member).flags |= flags;
    finish(member);
    return member;
}

}  // namespace corvane::parser
