// Parser entry point, diagnostics and the shared token/node/speculation helpers.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "parser/parser_internal.h"
#include "unicode.h"

namespace corvane::parser {

std::string format_position(std::string_view text, uint32_t offset) {
    // An offset past the end is clamped, so a position at end of file still formats.
    if (offset > text.size()) offset = static_cast<uint32_t>(text.size());
    size_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < offset;) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++line;
            line_start = ++i;
        } else if (c == '\r') {
            ++i;
            if (i < offset && text[i] == '\n') ++i;
            ++line;
            line_start = i;
        } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            i += 3;
            ++line;
            line_start = i;
        } else {
            ++i;
        }
    }
    size_t column = unicode::count_code_points(text.substr(line_start, offset - line_start)) + 1;
    std::string out("(line ");
    out.append(std::to_string(line));
    out.append(", column ");
    out.append(std::to_string(column));
    out.push_back(')');
    return out;
}

// Reserves room in proportion to the source, e.g. 1000 bytes reserve 266 nodes, 141 lists and 516
// strings. The lexer is advanced once so that tok() already holds the first token when
// parse_program starts.
Parser::Parser(std::string_view src, ParseResult& out)
    : src_(src), out_(out), ast_(out.ast), lx_(src, *this) {
    ast_.nodes.reserve(src.size() / 4 + 16);
    ast_.lists.reserve(src.size() / 8 + 16);
    ast_.strings.reserve(src.size() / 2 + 16);
    lx_.next();
}

// Only the first error counts: failed_ latches and later calls do nothing. While speculating, the
// failure is marked but no message is stored, so a rejected guess leaves no diagnostic. A stored
// message gets " (line N, column M)" appended.
void Parser::error(uint32_t offset, std::string message) {
    if (failed_) return;
    failed_ = true;
    if (speculating_ > 0) return;
    message.push_back(' ');
    message.append(format_position(src_, offset));
    out_.diagnostics.push_back(std::move(message));
}

void Parser::error_at(uint32_t offset, const std::string& message) { error(offset, message); }

// Describes the current token for "but found" messages. String tokens show their raw text (quotes
// included) after "string", templates are not quoted, and any text is cut to 40 bytes.
std::string Parser::found_text() const {
    const Token& t = tok();
    if (t.kind == Tok::Eof) return "end of file";
    std::string_view text = src_.substr(t.start, t.end - t.start);
    std::string out;
    if (t.kind == Tok::String) {
        out.append("string ");
        out.append(text.substr(0, 40));
        return out;
    }
    if (t.kind == Tok::Template || t.kind == Tok::TemplateHead) return "template literal";
    if (text.size() > 40) text = text.substr(0, 40);
    out.push_back('\'');
    out.append(text);
    out.push_back('\'');
    return out;
}

// Returns true, marking the failure, when a message would be dropped anyway: already failed, or
// speculating. Callers check it first so that they build no message strings in those cases.
bool Parser::fails_without_message() {
    if (!failed_ && speculating_ == 0) return false;
    failed_ = true;
    return true;
}

void Parser::error_expected(const char* what) {
    if (fails_without_message()) return;
    std::string message("Expected ");
    message.append(what);
    message.append(" but found ");
    message.append(found_text());
    error(tok().start, std::move(message));
}

void Parser::expect(Tok k) {
    if (is(k)) {
        next();
        return;
    }
    if (fails_without_message()) return;
    std::string what("'");
    what.append(tok_text(k));
    what.push_back('\'');
    error_expected(what.c_str());
}

void Parser::expect_kw(Kw k, const char* text) {
    if (is_kw(k)) {
        next();
        return;
    }
    if (fails_without_message()) return;
    std::string what("'");
    what.append(text);
    what.push_back('\'');
    error_expected(what.c_str());
}

// Automatic semicolon insertion: a missing ';' is accepted before '}', at end of file, or when a
// line break precedes the current token.
void Parser::expect_semicolon() {
    if (eat(Tok::Semi)) return;
    if (is(Tok::RBrace) || is(Tok::Eof) || tok().nl_before) return;
    error_expected("';'");
}

// Looks one token ahead and restores both the lexer and prev_end_, so nothing is consumed. The
// fields are copied into Peek because restoring the lexer replaces the token that tok() refers to.
Parser::Peek Parser::peek() {
    Lexer::State s = lx_.save();
    uint32_t pe = prev_end_;
    lx_.next();
    Peek p{tok().kind, tok().kw, tok().nl_before, tok().start, tok().end};
    lx_.restore(s);
    prev_end_ = pe;
    return p;
}

Parser::Peek Parser::peek2() {
    Lexer::State s = lx_.save();
    uint32_t pe = prev_end_;
    lx_.next();
    lx_.next();
    Peek p{tok().kind, tok().kw, tok().nl_before, tok().start, tok().end};
    lx_.restore(s);
    prev_end_ = pe;
    return p;
}

// NodeIds are indexes into ast_.nodes. emplace_back may reallocate, which is why callers re-fetch
// nodes through nd(id) after each mk instead of keeping a reference.
NodeId Parser::mk(NodeKind k, uint32_t start, uint32_t end) {
    Node& n = ast_.nodes.emplace_back();
    n.kind = k;
    n.span = {start, end};
    return static_cast<NodeId>(ast_.nodes.size() - 1);
}

// scratch_ is a stack of children shared by every list being built; mark is its size when this
// list began. The entries above mark become the list and are popped, so a nested list finishes and
// pops back to its own mark before the outer one resumes.
ListRef Parser::list_from(size_t mark) {
    ListRef r = ast_.add_list(std::span<const NodeId>(scratch_.data() + mark, scratch_.size() - mark));
    scratch_.resize(mark);
    return r;
}

NodeId Parser::ident_from_token() {
    const Token& t = tok();
    NodeId id = mk(NodeKind::Identifier, t.start, t.end);
    nd(id).str = ast_.add_str(t.value);
    if (t.escaped) nd(id).flags |= kFlagEscaped;
    next();
    return id;
}

// A number keeps its parsed value plus its source text. A string keeps its value in str and its
// raw source text, quotes included, in str2; parse_program relies on that to strip one character
// from each end.
NodeId Parser::literal_from_token() {
    const Token& t = tok();
    std::string_view raw = src_.substr(t.start, t.end - t.start);
    NodeId n = kNoNode;
    if (t.kind == Tok::Number) {
        n = mk(NodeKind::NumberLit, t.start, t.end);
        nd(n).num = t.num;
        nd(n).str = ast_.add_str(raw);
    } else if (t.kind == Tok::BigInt) {
        n = mk(NodeKind::BigIntLit, t.start, t.end);
        nd(n).str = ast_.add_str(t.value);
    } else {
        n = mk(NodeKind::StringLit, t.start, t.end);
        nd(n).str = ast_.add_str(t.value);
        nd(n).str2 = ast_.add_str(raw);
    }
    next();
    return n;
}

// Remembers that the depth limit, and not a mismatch, ended a speculation; it is set only if the
// speculation had not already failed.
void Parser::too_deep() {
    if (speculating_ > 0 && !failed_) too_deep_in_speculation_ = true;
    std::string message("Nesting too deep: more than ");
    message.append(std::to_string(kMaxNestingDepth));
    message.append(" levels");
    error(tok().start, std::move(message));
}

Parser::Checkpoint Parser::checkpoint() const {
    return Checkpoint{lx_.save(),          prev_end_,         ast_.nodes.size(),
                      ast_.lists.size(),   ast_.strings.size(), scratch_.size(),
                      pending_cover_.size()};
}

// Everything built after the checkpoint is dropped, but never below the keep_* marks, so trees the
// memo has recorded remain valid for replay.
void Parser::rewind(const Checkpoint& c) {
    lx_.restore(c.lx);
    prev_end_ = c.prev_end;
    // Trees remembered by the memo stay; everything else built since the checkpoint goes.
    ast_.nodes.resize(std::max(c.nodes, keep_nodes_));
    ast_.lists.resize(std::max(c.lists, keep_lists_));
    ast_.strings.resize(std::max(c.strings, keep_strings_));
    scratch_.resize(c.scratch);
    pending_cover_.resize(c.pending_cover);
}

// Leading statements that start with a string token and are an expression statement whose
// expression is a string literal form the directive prologue: they go to out_.directives, not the
// body. The first other statement ends the prologue; for example `"a" + b;` starts with a string
// but its expression is Binary, so it ends the prologue.
void Parser::parse_program() {
    size_t mark = list_mark();
    bool in_prologue = true;
    while (!is(Tok::Eof) && !failed_) {
        const bool string_start = is(Tok::String);
        NodeId s = parse_statement_list_item();
        if (s == kNoNode) break;
        if (in_prologue && string_start) {
            const Node& n = ast_[s];
            if (n.kind == NodeKind::ExprStmt && ast_[n.a].kind == NodeKind::StringLit) {
                const Node& lit = ast_[n.a];
                std::string_view raw = ast_.str(lit.str2);
                Directive d;
                d.value = std::string(ast_.str(lit.str));
                // raw holds the quoted source text; dropping its first and last bytes removes the
                // quotes.
                d.raw = std::string(raw.substr(1, raw.size() - 2));
                d.span = n.span;
                out_.directives.push_back(std::move(d));
                continue;
            }
        }
        in_prologue = false;
        push(s);
    }
    if (!failed_ && !is(Tok::Eof)) error_expected("a statement");
    // A shorthand initializer such as `{a = 1}` still pending here was never turned into a
    // pattern, so it is reported at the first recorded offset.
    if (!failed_ && !pending_cover_.empty()) {
        error(pending_cover_.front(), "Invalid shorthand property initializer");
    }
    out_.body = list_from(mark);
    out_.tokens_scanned = lx_.tokens_scanned();
}

namespace {

// Offset of the first byte that does not start a valid UTF-8 sequence, or the size of the
// text. Literals copy their bytes into program values, and every value must be text that
// the rest of the system (snapshot bytes, conversion to Python) can carry.
size_t first_invalid_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        // Eight ASCII bytes at a time: no byte has its top bit set.
        uint64_t word = 0;
        // memcpy reads the eight bytes without alignment or aliasing concerns. The fast path
        // applies only while eight bytes remain; the tail is checked byte by byte.
        if (i + 8 <= text.size() &&
            (std::memcpy(&word, text.data() + i, 8), (word & 0x8080808080808080ull) == 0)) {
            i += 8;
            continue;
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        unicode::Decoded d = unicode::decode_utf8(text, i);
        if (!d.valid) return i;
        i += d.len;
    }
    return i;
}

}  // namespace

// Offsets are uint32_t, so text of 0xFFFFFFF0 bytes or more is refused before any parsing. Invalid
// UTF-8 is also refused up front, with its position. Either failure returns a result holding only
// that diagnostic.
ParseResult parse_typescript(std::string_view text) {
    ParseResult result;
    if (text.size() >= 0xFFFFFFF0u) {
        result.diagnostics.push_back("Source text too large: more than 4 GiB (line 1, column 1)");
        return result;
    }
    if (size_t bad = first_invalid_utf8(text); bad < text.size()) {
        result.diagnostics.push_back("Invalid UTF-8 byte sequence " +
                                     format_position(text, static_cast<uint32_t>(bad)));
        return result;
    }
    Parser parser(text, result);
    parser.parse_program();
    return result;
}

}  // namespace corvane::parser
