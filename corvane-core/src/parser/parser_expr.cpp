// Expressions: assignment, conditional, binary operators (precedence climbing without
// recursion per operator), unary chains and member/call chains with optional links.
// Primary expressions, arrow functions and patterns have files of their own.

#include "parser/parser_internal.h"

namespace corvane::parser {

namespace {

// Binary precedence levels; 0 means "not a binary operator".
enum Prec : uint8_t {
    // Higher values bind tighter. kNone (0) also serves as the precedence of an empty stack in
    // parse_binary, below every real operator.
    kNone = 0,
    kNullish = 1,
    kOr = 2,
    kAnd = 3,
    kBitOr = 4,
    kBitXor = 5,
    kBitAnd = 6,
    kEquality = 7,
    kRelational = 8,
    kShift = 9,
    kAdditive = 10,
    kMultiplicative = 11,
    kExponent = 12,
};

// logical picks a Logical node and LogicalOp values over a Binary node and BinaryOp values; op
// holds that enum's value as a byte.
struct BinInfo {
    Prec prec;
    bool logical;
    uint8_t op;
};

// With no_in set, `in` is not an operator, so `for (a in b` is not read as a comparison. An
// escaped keyword is never an operator. `as` and `satisfies` are not listed: parse_binary handles
// them itself.
BinInfo binary_info(const Token& t, bool no_in) {
    switch (t.kind) {
        case Tok::QuestionQuestion: return {kNullish, true, uint8_t(LogicalOp::Nullish)};
        case Tok::PipePipe: return {kOr, true, uint8_t(LogicalOp::Or)};
        case Tok::AmpAmp: return {kAnd, true, uint8_t(LogicalOp::And)};
        case Tok::Pipe: return {kBitOr, false, uint8_t(BinaryOp::BitOr)};
        case Tok::Caret: return {kBitXor, false, uint8_t(BinaryOp::BitXor)};
        case Tok::Amp: return {kBitAnd, false, uint8_t(BinaryOp::BitAnd)};
        case Tok::EqEq: return {kEquality, false, uint8_t(BinaryOp::Eq)};
        case Tok::NotEq: return {kEquality, false, uint8_t(BinaryOp::NotEq)};
        case Tok::EqEqEq: return {kEquality, false, uint8_t(BinaryOp::StrictEq)};
        case Tok::NotEqEq: return {kEquality, false, uint8_t(BinaryOp::StrictNotEq)};
        case Tok::Lt: return {kRelational, false, uint8_t(BinaryOp::Lt)};
        case Tok::LtEq: return {kRelational, false, uint8_t(BinaryOp::LtEq)};
        case Tok::Gt: return {kRelational, false, uint8_t(BinaryOp::Gt)};
        case Tok::GtEq: return {kRelational, false, uint8_t(BinaryOp::GtEq)};
        case Tok::Shl: return {kShift, false, uint8_t(BinaryOp::Shl)};
        case Tok::Shr: return {kShift, false, uint8_t(BinaryOp::Shr)};
        case Tok::UShr: return {kShift, false, uint8_t(BinaryOp::UShr)};
        case Tok::Plus: return {kAdditive, false, uint8_t(BinaryOp::Add)};
        case Tok::Minus: return {kAdditive, false, uint8_t(BinaryOp::Sub)};
        case Tok::Star: return {kMultiplicative, false, uint8_t(BinaryOp::Mul)};
        case Tok::Slash: return {kMultiplicative, false, uint8_t(BinaryOp::Div)};
        case Tok::Percent: return {kMultiplicative, false, uint8_t(BinaryOp::Mod)};
        case Tok::StarStar: return {kExponent, false, uint8_t(BinaryOp::Exp)};
        case Tok::Ident:
            if (t.escaped) return {kNone, false, 0};
            if (t.kw == Kw::InstanceOf) return {kRelational, false, uint8_t(BinaryOp::InstanceOf)};
            if (t.kw == Kw::In && !no_in) return {kRelational, false, uint8_t(BinaryOp::In)};
            return {kNone, false, 0};
        default:
            return {kNone, false, 0};
    }
}

bool assign_op(Tok k, AssignOp& op) {
    switch (k) {
        case Tok::Eq: op = AssignOp::Assign; return true;
        case Tok::PlusEq: op = AssignOp::AddAssign; return true;
        case Tok::MinusEq: op = AssignOp::SubAssign; return true;
        case Tok::StarEq: op = AssignOp::MulAssign; return true;
        case Tok::SlashEq: op = AssignOp::DivAssign; return true;
        case Tok::PercentEq: op = AssignOp::ModAssign; return true;
        case Tok::StarStarEq: op = AssignOp::ExpAssign; return true;
        case Tok::AmpEq: op = AssignOp::BitAndAssign; return true;
        case Tok::PipeEq: op = AssignOp::BitOrAssign; return true;
        case Tok::CaretEq: op = AssignOp::BitXorAssign; return true;
        case Tok::ShlEq: op = AssignOp::ShlAssign; return true;
        case Tok::ShrEq: op = AssignOp::ShrAssign; return true;
        case Tok::UShrEq: op = AssignOp::UShrAssign; return true;
        case Tok::QuestionQuestionEq: op = AssignOp::NullishAssign; return true;
        case Tok::AmpAmpEq: op = AssignOp::AndAssign; return true;
        case Tok::PipePipeEq: op = AssignOp::OrAssign; return true;
        default: return false;
    }
}

}  // namespace

// Includes `as` and `satisfies`, which binary_info leaves out; try_type_arguments_in_expression
// uses this test to decide what may follow a closing `>`.
bool Parser::is_binary_operator_token() const {
    const Token& t = tok();
    if (binary_info(t, false).prec != kNone) return true;
    return t.kind == Tok::Ident && !t.escaped && (t.kw == Kw::As || t.kw == Kw::Satisfies);
}

// Tokens that can begin an expression. Slash and SlashEq are included because a regular expression
// literal may begin with `/` or `/=`.
bool Parser::is_start_of_expression() const {
    switch (kind()) {
        case Tok::Ident:
        case Tok::Number:
        case Tok::BigInt:
        case Tok::String:
        case Tok::Template:
        case Tok::TemplateHead:
        case Tok::LParen:
        case Tok::LBracket:
        case Tok::LBrace:
        case Tok::Plus:
        case Tok::Minus:
        case Tok::Bang:
        case Tok::Tilde:
        case Tok::PlusPlus:
        case Tok::MinusMinus:
        case Tok::Lt:
        case Tok::Slash:
        case Tok::SlashEq:
        case Tok::At:
        case Tok::PrivateName:
            return true;
        default:
            return false;
    }
}

// A lone expression is returned without a Sequence node; comma operands are collected on scratch_
// from mark and become the Sequence's list.
NodeId Parser::parse_expression() {
    const uint32_t start = tok().start;
    NodeId first = parse_assignment();
    if (!is(Tok::Comma) || failed_) return first;
    size_t mark = list_mark();
    push(first);
    while (eat(Tok::Comma) && !failed_) push(parse_assignment());
    NodeId seq = mk(NodeKind::Sequence, start);
    nd(seq).list = list_from(mark);
    return seq;
}

// Memoized on the context bits, so an assignment expression re-parsed after a speculation rewinds
// can be replayed instead of parsed again.
NodeId Parser::parse_assignment() {
    return memoized(Attempt::Assignment, context_bits(),
                    [this] { return parse_assignment_unmemoized(); });
}

// Tries, in order: `yield` in a generator, an arrow function at `(`, `<` or `async`, then a binary
// expression with an optional conditional, the `x =>` form, and finally an assignment operator.
// The arrow attempt returns kNoNode without consuming anything when no arrow starts here.
NodeId Parser::parse_assignment_unmemoized() {
    DepthGuard guard(*this);
    if (!guard.ok) return kNoNode;
    const uint32_t start = tok().start;

    if (is_kw(Kw::Yield) && fn_.is_generator) return parse_yield();

    // Arrow functions start at assignment level.
    if (is(Tok::LParen) || is(Tok::Lt) || is_kw(Kw::Async)) {
        NodeId a = try_arrow_at(start);
        if (a != kNoNode || failed_) return a;
    }

    NodeId left = parse_binary();
    if (failed_) return kNoNode;
    if (is(Tok::Question)) left = parse_conditional_rest(left, start);
    if (failed_) return kNoNode;

    // `x => body`
    if (is(Tok::Arrow) && ast_[left].kind == NodeKind::Identifier && ast_[left].span.start == start &&
        prev_end_ == ast_[left].span.end) {
        if (tok().nl_before) {
            error(tok().start, "Line break not permitted before '=>'");
            return kNoNode;
        }
        const Token& t = tok();
        (void)t;
        NodeId fn = mk(NodeKind::Arrow, start);
        NodeId param = mk(NodeKind::Param, start, ast_[left].span.end);
        nd(param).a = left;
        size_t mark = list_mark();
        push(param);
        nd(fn).list = list_from(mark);
        next();
        parse_arrow_body(fn, 0);
        finish(fn);
        return fn;
    }

    AssignOp op;
    // Lets the lexer re-read a lone `>` as a longer operator such as `>>=` before looking for an
    // assignment operator.
    if (is(Tok::Gt)) lx_.rescan_greater();
    if (assign_op(kind(), op)) {
        // Plain `=` may have a destructuring pattern as its target, so the left side is converted;
        // compound operators need a simple target. The right side recurses into parse_assignment,
        // making `a = b = c` group as `a = (b = c)`.
        if (op == AssignOp::Assign) {
            left = to_assign_target(left, true);
            if (left == kNoNode) return kNoNode;
        } else if (!is_simple_target(left)) {
            error(ast_[left].span.start, "Invalid left-hand side in assignment");
            return kNoNode;
        }
        next();
        NodeId right = parse_assignment();
        NodeId n = mk(NodeKind::Assign, start);
        nd(n).op = static_cast<uint8_t>(op);
        nd(n).a = left;
        nd(n).b = right;
        return n;
    }
    return left;
}


// A line break right after `yield` leaves it without an operand. `yield*` always takes one.
// Otherwise an operand is parsed only when the next token can begin an expression and is not `in`,
// `of` or `instanceof`.
NodeId Parser::parse_yield() {
    const uint32_t start = tok().start;
    next();
    NodeId y = mk(NodeKind::Yield, start);
    if (!tok().nl_before) {
        if (eat(Tok::Star)) {
            nd(y).flags |= kFlagDelegate;
            nd(y).a = parse_assignment();
        } else if (is_start_of_expression() && !is_kw(Kw::In) && !is_kw(Kw::Of) &&
                   !is_kw(Kw::InstanceOf)) {
            nd(y).a = parse_assignment();
        }
    }
    finish(y);
    return y;
}

// The consequent allows `in` and sets in_cond_consequent_, which the arrow parser checks for `a ?
// (b): c => d`; both flags are restored before the alternate, which therefore follows the outer
// context's `in` rule.
NodeId Parser::parse_conditional_rest(NodeId test, uint32_t start) {
    next();  // ?
    bool saved_no_in = no_in_;
    no_in_ = false;
    bool saved_cond = in_cond_consequent_;
    in_cond_consequent_ = true;
    NodeId cons = parse_assignment();
    in_cond_consequent_ = saved_cond;
    no_in_ = saved_no_in;
    expect(Tok::Colon);
    NodeId alt = parse_assignment();
    NodeId n = mk(NodeKind::Conditional, start);
    nd(n).a = test;
    nd(n).b = cons;
    nd(n).c = alt;
    return n;
}

// Shift-reduce parse. Example `a + b * c - d`: push (+, a); `*` binds tighter, push (*, b); at
// `-`, reduce b*c, then the equal-precedence `+` reduces too, giving a+(b*c); push (-, that); at
// the end, reduce to (a+(b*c))-d. Equal precedence reduces except for `**`, so `a ** b ** c`
// groups as `a ** (b ** c)`.
NodeId Parser::parse_binary() {
    // Operators waiting for their right operand, lowest precedence first, kept on a stack
    // shared with nested calls (no recursion per operator).
    const size_t base = binary_stack_.size();
    NodeId operand = parse_unary();
    if (failed_) return kNoNode;
    auto reduce = [&]() -> bool {
        PendingBinary p = binary_stack_.back();
        binary_stack_.pop_back();
        const Node& l = ast_[p.left];
        const Node& r = ast_[operand];
        if (p.logical) {
            // `??` cannot be mixed with `&&` / `||` without parentheses.
            LogicalOp op = static_cast<LogicalOp>(p.op);
            auto mixes = [&](const Node& side) {
                if (side.kind != NodeKind::Logical) return false;
                bool side_nullish = side.op_as<LogicalOp>() == LogicalOp::Nullish;
                return side_nullish != (op == LogicalOp::Nullish);
            };
            if (mixes(l) || mixes(r)) {
                error(p.op_pos, "'?\?' cannot be mixed with '&&' or '||' without parentheses");
                return false;
            }
        }
        NodeId n = mk(p.logical ? NodeKind::Logical : NodeKind::Binary, p.start);
        nd(n).op = p.op;
        nd(n).a = p.left;
        nd(n).b = operand;
        operand = n;
        return true;
    };
    auto top_prec = [&]() { return binary_stack_.size() > base ? binary_stack_.back().prec : 0; };
    // Counts operators in this expression, so one flat chain of operators is bounded even though
    // it adds no recursion.
    size_t chain = 0;
    while (!failed_) {
        if (is(Tok::Gt)) lx_.rescan_greater();
        const Token& t = tok();
        // `as`/`satisfies` take effect only on the same line. Pending operators of relational
        // precedence or higher are reduced first. Example `a + b as T`: the `+` reduces, giving
        // `(a + b) as T`, while `a == b as T` gives `a == (b as T)`. The type is skipped, not
        // stored; `as const` only sets a flag.
        if (t.kind == Tok::Ident && !t.escaped && (t.kw == Kw::As || t.kw == Kw::Satisfies) &&
            !t.nl_before) {
            // `x as T` / `x satisfies T` bind like relational operators.
            while (top_prec() >= kRelational) {
                if (!reduce()) break;
            }
            if (failed_) break;
            const bool is_as = t.kw == Kw::As;
            const uint32_t s = ast_[operand].span.start;
            next();
            NodeId w = mk(is_as ? NodeKind::AsExpr : NodeKind::Satisfies, s);
            if (is_as && is_kw(Kw::Const)) {
                next();
                nd(w).flags |= kFlagConst;
            } else {
                skip_type();
            }
            nd(w).a = operand;
            finish(w);
            operand = w;
            continue;
        }
        BinInfo info = binary_info(t, no_in_);
        if (info.prec == kNone) break;
        // `-a ** b` is rejected: the left operand is already a Unary (or Await) node.
        if (info.prec == kExponent) {
            const Node& l = ast_[operand];
            if (l.kind == NodeKind::Unary || l.kind == NodeKind::Await) {
                error(t.start, "Unary operator used immediately before exponentiation expression; "
                               "parentheses must be used to disambiguate operator precedence");
                break;
            }
        }
        if (++chain > kMaxOperatorChain) {
            error(t.start, "Expression too long: more than " + std::to_string(kMaxOperatorChain) +
                               " binary operators in one expression");
            break;
        }
        while (top_prec() > info.prec || (top_prec() == info.prec && info.prec != kExponent)) {
            if (!reduce()) break;
        }
        if (failed_) break;
        binary_stack_.push_back({info.prec, info.logical, info.op, operand,
                                 ast_[operand].span.start, t.start});
        next();
        operand = parse_unary();
    }
    while (binary_stack_.size() > base && !failed_) {
        if (!reduce()) break;
    }
    // Also drops entries left by an early break on failure, so the shared stack is back at this
    // call's base.
    binary_stack_.resize(base);
    return failed_ ? kNoNode : operand;
}

// Example `!-x`: `!` then `-` are stacked, x is parsed, then the loop wraps from the last prefix
// outward: Neg(x), then Not(Neg(x)). More than kMaxNestingDepth prefixes fail as too deep. Inside
// an async function `await` is a prefix; at top level it is one only when an operand follows.
NodeId Parser::parse_unary() {
    // Prefix operators are collected iteratively on a shared stack; the operand is parsed
    // once.
    const size_t base = prefix_stack_.size();
    size_t count = 0;
    while (!failed_) {
        const Token& t = tok();
        bool is_prefix = false;
        switch (t.kind) {
            case Tok::Plus:
            case Tok::Minus:
            case Tok::Bang:
            case Tok::Tilde:
            case Tok::PlusPlus:
            case Tok::MinusMinus:
                is_prefix = true;
                break;
            case Tok::Ident:
                if (t.escaped) break;
                if (t.kw == Kw::Typeof || t.kw == Kw::Void || t.kw == Kw::Delete) {
                    is_prefix = true;
                } else if (t.kw == Kw::Await && (fn_.is_async || !fn_.in_function)) {
                    is_prefix = fn_.in_function || top_level_await_is_operator();
                }
                break;
            default:
                break;
        }
        if (!is_prefix) break;
        if (count >= kMaxNestingDepth) {
            too_deep();
            break;
        }
        prefix_stack_.push_back({t.kind, t.kw, t.start});
        ++count;
        next();
    }
    NodeId operand = failed_ ? kNoNode : parse_postfix();
    if (failed_) {
        prefix_stack_.resize(base);
        return kNoNode;
    }
    for (size_t i = count; i-- > 0;) {
        const PendingPrefix p = prefix_stack_[base + i];
        NodeId n;
        // `++a.b` is accepted, while `++f()` is an error: prefix update needs a simple target.
        if (p.kind == Tok::PlusPlus || p.kind == Tok::MinusMinus) {
            if (!is_simple_target(operand)) {
                error(ast_[operand].span.start, "Invalid left-hand side expression in prefix "
                                                "operation");
                prefix_stack_.resize(base);
                return kNoNode;
            }
            n = mk(NodeKind::Update, p.start);
            nd(n).op = uint8_t(p.kind == Tok::PlusPlus ? UpdateOp::Increment : UpdateOp::Decrement);
            nd(n).flags |= kFlagPrefix;
        } else if (p.kind == Tok::Ident && p.kw == Kw::Await) {
            n = mk(NodeKind::Await, p.start);
        } else {
            n = mk(NodeKind::Unary, p.start);
            UnaryOp op = UnaryOp::Neg;
            switch (p.kind) {
                case Tok::Plus: op = UnaryOp::Plus; break;
                case Tok::Minus: op = UnaryOp::Neg; break;
                case Tok::Bang: op = UnaryOp::Not; break;
                case Tok::Tilde: op = UnaryOp::BitNot; break;
                default:
                    op = p.kw == Kw::Typeof ? UnaryOp::Typeof
                         : p.kw == Kw::Void ? UnaryOp::Void
                                            : UnaryOp::Delete;
            }
            nd(n).op = uint8_t(op);
        }
        nd(n).a = operand;
        operand = n;
    }
    prefix_stack_.resize(base);
    return operand;
}

// At top level `await` followed by one of these tokens is not an operator, e.g. `await;`, `await =
// 1` or `await.x`.
[[gnu::noinline]] bool Parser::top_level_await_is_operator() {
    // Top level: `await` is an operator when an operand follows.
    Peek p = peek();
    return !(p.kind == Tok::Semi || p.kind == Tok::RParen || p.kind == Tok::RBracket ||
             p.kind == Tok::RBrace || p.kind == Tok::Comma || p.kind == Tok::Eof ||
             p.kind == Tok::Colon || p.kind == Tok::Eq || p.kind == Tok::Arrow ||
             p.kind == Tok::Dot);
}

NodeId Parser::parse_postfix() {
    const uint32_t start = tok().start;
    NodeId e = parse_lhs();
    if (failed_) return kNoNode;
    // A line break before `++`/`--` keeps it from applying to e: `a\n++b` is read as `a; ++b`.
    if ((is(Tok::PlusPlus) || is(Tok::MinusMinus)) && !tok().nl_before) {
        if (!is_simple_target(e)) {
            error(ast_[e].span.start, "Invalid left-hand side expression in postfix operation");
            return kNoNode;
        }
        UpdateOp op = is(Tok::PlusPlus) ? UpdateOp::Increment : UpdateOp::Decrement;
        next();
        NodeId n = mk(NodeKind::Update, start);
        nd(n).op = uint8_t(op);
        nd(n).a = e;
        return n;
    }
    return e;
}

// Handles the heads that are not primaries: `new`, `super` (which must be followed by a call, `.`
// or `[`), `import.meta` and `import(spec[, options])`. Each result then goes through
// parse_call_tail for its links.
NodeId Parser::parse_lhs() {
    const uint32_t start = tok().start;
    NodeId e;
    if (is_kw(Kw::New)) {
        e = parse_new();
    } else if (is_kw(Kw::Super)) {
        e = mk(NodeKind::Super, start, tok().end);
        next();
        if (!is(Tok::LParen) && !is(Tok::Dot) && !is(Tok::LBracket)) {
            error_expected("'(', '.' or '[' after 'super'");
            return kNoNode;
        }
    } else if (is_kw(Kw::Import)) {
        next();
        if (eat(Tok::Dot)) {
            if (!is_kw(Kw::Meta)) {
                error_expected("'meta'");
                return kNoNode;
            }
            next();
            e = mk(NodeKind::MetaProperty, start);
            nd(e).op = uint8_t(MetaKind::ImportMeta);
        } else if (is(Tok::LParen)) {
            next();
            bool saved = no_in_;
            no_in_ = false;
            NodeId spec = parse_assignment();
            NodeId opts = kNoNode;
            // An options argument is parsed only if the comma is not followed by `)`, so
            // `import(a,)` has no options.
            if (eat(Tok::Comma) && !is(Tok::RParen)) {
                opts = parse_assignment();
                eat(Tok::Comma);
            }
            no_in_ = saved;
            expect(Tok::RParen);
            e = mk(NodeKind::ImportCall, start);
            nd(e).a = spec;
            nd(e).b = opts;
        } else {
            error_expected("'(' or '.' after 'import'");
            return kNoNode;
        }
    } else {
        e = parse_primary();
    }
    if (failed_) return kNoNode;
    return parse_call_tail(e, start, false);
}

// `new.target` is allowed only inside a function. The callee's tail is read with no_call set, so
// the first `(` becomes the arguments of `new`. Example `new a.b(c).d`: the callee is `a.b`, the
// arguments are `(c)`, and `.d` is added by parse_lhs's call tail. Without `(`, kFlagHasArgs stays
// clear.
NodeId Parser::parse_new() {
    DepthGuard guard(*this);
    if (!guard.ok) return kNoNode;
    const uint32_t start = tok().start;
    next();  // new
    if (eat(Tok::Dot)) {
        if (!is_kw(Kw::Target)) {
            error_expected("'target'");
            return kNoNode;
        }
        if (!fn_.in_function) {
            error(start, "'new.target' can only be used inside functions");
            return kNoNode;
        }
        next();
        NodeId m = mk(NodeKind::MetaProperty, start);
        nd(m).op = uint8_t(MetaKind::NewTarget);
        return m;
    }
    const uint32_t cstart = tok().start;
    NodeId callee;
    if (is_kw(Kw::New)) {
        // Recursing lets `new new C()()` pair the inner `new` with the first argument list;
        // DepthGuard bounds the recursion.
        callee = parse_new();
    } else if (is_kw(Kw::Super)) {
        callee = mk(NodeKind::Super, cstart, tok().end);
        next();
    } else if (is_kw(Kw::Import)) {
        error(cstart, "Cannot use 'new' with an import expression");
        return kNoNode;
    } else {
        callee = parse_primary();
    }
    if (failed_) return kNoNode;
    callee = parse_call_tail(callee, cstart, true);
    if (failed_) return kNoNode;
    NodeId n = mk(NodeKind::New, start);
    nd(n).a = callee;
    if (is(Tok::LParen)) {
        nd(n).list = parse_arguments();
        nd(n).flags |= kFlagHasArgs;
    }
    finish(n);
    return n;
}

// An element of an array literal or an argument list: `...expr` or an expression.
NodeId Parser::parse_element_or_spread() {
    if (!is(Tok::Ellipsis)) return parse_assignment();
    const uint32_t s = tok().start;
    next();
    NodeId arg = parse_assignment();
    NodeId sp = mk(NodeKind::Spread, s);
    nd(sp).a = arg;
    return sp;
}


// Inside the parentheses `in` is allowed and the conditional-consequent flag is cleared, both
// restored afterwards. After each element either `)` or a comma must follow, so a trailing comma
// as in `f(a,)` is accepted.
ListRef Parser::parse_arguments() {
    expect(Tok::LParen);
    bool saved = no_in_;
    no_in_ = false;
    bool saved_cond = in_cond_consequent_;
    in_cond_consequent_ = false;
    size_t mark = list_mark();
    while (!is(Tok::RParen) && !failed_) {
        push(parse_element_or_spread());
        if (!is(Tok::RParen) && !eat(Tok::Comma)) {
            error_expected("',' or ')'");
            break;
        }
    }
    in_cond_consequent_ = saved_cond;
    no_in_ = saved;
    ListRef r = list_from(mark);
    expect(Tok::RParen);
    return r;
}

// The memo records failure and success: a failed entry returns false at once, and a successful one
// is replayed. Otherwise the type arguments are skipped under a speculation and the outcome is
// recorded.
bool Parser::try_type_arguments_in_expression() {
    // `f<T>(x)`, `f<T>` (instantiation), `` f<T>`x` ``. Succeeds only when the closing `>`
    // stands alone and the following token can follow type arguments.
    const uint64_t key = memo_key(Attempt::TypeArgumentsInExpression, context_bits());
    if (const MemoEntry* e = memo_find(key)) {
        NodeId none = kNoNode;
        if (e->failed) return false;
        if (memo_replay(*e, none)) return true;
    }
    Speculation spec(*this);
    MemoScope scope(*this, key);
    lx_.rescan_less_than();
    skip_type_arguments();
    if (!failed_) {
        // The raw byte right after the closing `>` is examined: `=` or `>` means the `>` belonged
        // to a longer token such as `>=` or `>>`, so this was a comparison.
        char after = prev_end_ < src_.size() ? src_[prev_end_] : '\0';
        if (after == '=' || after == '>') {
            failed_ = true;
        } else {
            // Type arguments stand when followed by `(` or a template. `<`, `>`, `+` and `-`
            // reject them. Any other token rejects them only if it can start an expression on the
            // same line, so `a < b > c` stays two comparisons.
            switch (kind()) {
                case Tok::LParen:
                case Tok::Template:
                case Tok::TemplateHead:
                    break;
                case Tok::Lt:
                case Tok::Gt:
                case Tok::Plus:
                case Tok::Minus:
                    failed_ = true;
                    break;
                default:
                    if (!(tok().nl_before || is_binary_operator_token() || !is_start_of_expression())) {
                        failed_ = true;
                    }
            }
        }
    }
    scope.done(kNoNode);
    return spec.finish();
}

// Example from depth d: in `a.b.c`, adding `.b` raises depth to d+1 at the next loop turn and `.c`
// raises it to d+2; RestoreDepth puts d back on every return.
NodeId Parser::parse_call_tail(NodeId e, uint32_t start, bool no_call) {
    // Every link (`.x`, `?.x`, `[i]`, `(args)`, a tagged template, `!`, `<T>`) wraps the
    // expression so far in one more tree level, and the lowering and the compiler recurse
    // once per level. Links therefore count toward the nesting depth for as long as the
    // chain is being built (arguments and indexes inside it included), so a chain is as
    // bounded as any other nesting.
    const uint32_t depth_at_entry = depth_;
    struct RestoreDepth {
        Parser& p;
        uint32_t depth;
        ~RestoreDepth() { p.depth_ = depth; }
    } restore{*this, depth_at_entry};
    // Set once a `?.` is seen: the whole chain is then wrapped in one Chain node, and tagged
    // templates become errors.
    bool in_chain = false;
    NodeId last = e;
    while (!failed_) {
        if (e != last) {
            last = e;
            ++depth_;
            note_depth();
            if (depth_ > kMaxNestingDepth) {
                too_deep();
                return kNoNode;
            }
        }
        switch (kind()) {
            case Tok::Dot: {
                next();
                NodeId prop;
                if (is(Tok::PrivateName)) {
                    if (!in_class_) {
                        error(tok().start, "Private names are only allowed inside class bodies");
                        return kNoNode;
                    }
                    prop = mk(NodeKind::PrivateName, tok().start, tok().end);
                    nd(prop).str = ast_.add_str(tok().value);
                    next();
                } else if (is(Tok::Ident)) {
                    prop = ident_from_token();
                } else {
                    error_expected("a property name after '.'");
                    return kNoNode;
                }
                NodeId m = mk(NodeKind::Member, start);
                nd(m).a = e;
                nd(m).b = prop;
                e = m;
                continue;
            }
            case Tok::QuestionDot: {
                if (no_call) {
                    error(tok().start, "Invalid optional chain from new expression");
                    return kNoNode;
                }
                // In a decorator, `?.` and `[` end the expression and are left to the caller.
                if (in_decorator_) break;
                next();
                in_chain = true;
                if (is(Tok::LParen)) {
                    ListRef args = parse_arguments();
                    NodeId c = mk(NodeKind::Call, start);
                    nd(c).a = e;
                    nd(c).list = args;
                    nd(c).flags |= kFlagOptional;
                    e = c;
                } else if (is(Tok::LBracket)) {
                    next();
                    bool saved = no_in_;
                    no_in_ = false;
                    NodeId idx = parse_expression();
                    no_in_ = saved;
                    expect(Tok::RBracket);
                    NodeId m = mk(NodeKind::Index, start);
                    nd(m).a = e;
                    nd(m).b = idx;
                    nd(m).flags |= kFlagOptional;
                    e = m;
                } else if (is(Tok::Lt) || is(Tok::Shl)) {
                    if (!try_type_arguments_in_expression() || !is(Tok::LParen)) {
                        error_expected("'(' after type arguments");
                        return kNoNode;
                    }
                    ListRef args = parse_arguments();
                    NodeId c = mk(NodeKind::Call, start);
                    nd(c).a = e;
                    nd(c).list = args;
                    nd(c).flags |= kFlagOptional;
                    e = c;
                } else if (is(Tok::Ident) || is(Tok::PrivateName)) {
                    NodeId prop;
                    if (is(Tok::PrivateName)) {
                        if (!in_class_) {
                            error(tok().start, "Private names are only allowed inside class bodies");
                            return kNoNode;
                        }
                        prop = mk(NodeKind::PrivateName, tok().start, tok().end);
                        nd(prop).str = ast_.add_str(tok().value);
                        next();
                    } else {
                        prop = ident_from_token();
                    }
                    NodeId m = mk(NodeKind::Member, start);
                    nd(m).a = e;
                    nd(m).b = prop;
                    nd(m).flags |= kFlagOptional;
                    e = m;
                } else if (is(Tok::Template) || is(Tok::TemplateHead)) {
                    error(tok().start, "Tagged template expressions are not permitted in an "
                                       "optional chain");
                    return kNoNode;
                } else {
                    error_expected("a property name, '[' or '(' after '?.'");
                    return kNoNode;
                }
                continue;
            }
            case Tok::LBracket: {
                if (in_decorator_) break;
                next();
                bool saved = no_in_;
                no_in_ = false;
                bool saved_cond = in_cond_consequent_;
                in_cond_consequent_ = false;
                NodeId idx = parse_expression();
                in_cond_consequent_ = saved_cond;
                no_in_ = saved;
                expect(Tok::RBracket);
                NodeId m = mk(NodeKind::Index, start);
                nd(m).a = e;
                nd(m).b = idx;
                e = m;
                continue;
            }
            case Tok::LParen: {
                // With no_call set, `(` is left for parse_new as the `new` arguments.
                if (no_call) break;
                ListRef args = parse_arguments();
                NodeId c = mk(NodeKind::Call, start);
                nd(c).a = e;
                nd(c).list = args;
                e = c;
                continue;
            }
            case Tok::Template:
            case Tok::TemplateHead: {
                if (in_chain) {
                    error(tok().start, "Tagged template expressions are not permitted in an "
                                       "optional chain");
                    return kNoNode;
                }
                NodeId tpl = parse_template(true);
                NodeId t = mk(NodeKind::TaggedTemplate, start);
                nd(t).a = e;
                nd(t).b = tpl;
                e = t;
                continue;
            }
            // A non-null `!` must be on the same line; `a\n!b` leaves `!b` to the next statement.
            case Tok::Bang: {
                if (tok().nl_before) break;
                next();
                NodeId n = mk(NodeKind::NonNull, start);
                nd(n).a = e;
                e = n;
                continue;
            }
            case Tok::Lt:
            case Tok::Shl: {
                // In a heritage clause `<` is not tried as type arguments here, so they are left
                // to the caller.
                if (in_heritage_) break;
                if (!try_type_arguments_in_expression()) break;
                // `new C<T>(...)`: returns at once so that parse_new reads the arguments, wrapping
                // in Chain first if a `?.` was seen.
                if (is(Tok::LParen) && !no_call) {
                    ListRef args = parse_arguments();
                    NodeId c = mk(NodeKind::Call, start);
                    nd(c).a = e;
                    nd(c).list = args;
                    e = c;
                } else if (is(Tok::LParen) && no_call) {
                    // `new C<T>(...)`: the caller reads the arguments.
                    if (in_chain) e = [&] {
                        NodeId ch = mk(NodeKind::Chain, start);
                        nd(ch).a = e;
                        return ch;
                    }();
                    return e;
                } else if (!(is(Tok::Template) || is(Tok::TemplateHead))) {
                    NodeId n = mk(NodeKind::Instantiation, start);
                    nd(n).a = e;
                    e = n;
                }
                continue;
            }
            default:
                break;
        }
        break;
    }
    // Counts a last link not yet counted at the top of the loop.
    if (!failed_ && e != last && (++depth_, note_depth(), depth_ > kMaxNestingDepth)) {
        too_deep();
        return kNoNode;
    }
    if (in_chain) {
        NodeId ch = mk(NodeKind::Chain, start);
        nd(ch).a = e;
        e = ch;
    }
    return e;
}


}  // namespace corvane::parser
