/*
 * Turns a UTF-8 source string into tokens, one at a time, for a parser of JavaScript, TypeScript
 * and JSX. next skips trivia, scans the token at pos_ into tok_, and records whether a line break
 * came before it. Plain identifiers are views of the source; names with escapes or non-ASCII text
 * are rebuilt in one of two alternating buffers, and a compile-time hash table then marks
 * keywords. A '>' is always scanned alone and merged later by rescan_greater, and rescan,
 * rescan_less_than and rescan_as_single_greater let the parser re-read the current token another
 * way. save and restore snapshot position and token for backtracking, and once the diagnostic sink
 * has failed every further token is end of file.
 */
#include "parser/lexer.h"

#include <array>
#include <cstring>

#include "parser/lexer_chars.h"
#include "unicode.h"

namespace corvane::parser {

using lexer_chars::hex_value;
using lexer_chars::is_ascii_ident_part;
using lexer_chars::is_ascii_ident_start;

namespace {

// Pairs a keyword's spelling with its Kw value; these entries only seed the compile-time table
// below.
struct KwEntry {
    std::string_view text;
    Kw kw;
};

// Every spelling must be 2 to 11 bytes and start with a lowercase letter from a to y. find rejects
// other lengths, build_kw_table indexes first_letters by length and first letter, and
// finish_identifier looks up only names starting a to y.
constexpr KwEntry kKeywords[] = {
    {"break", Kw::Break}, {"case", Kw::Case}, {"catch", Kw::Catch}, {"class", Kw::Class},
    {"const", Kw::Const}, {"continue", Kw::Continue}, {"debugger", Kw::Debugger},
    {"default", Kw::Default}, {"delete", Kw::Delete}, {"do", Kw::Do}, {"else", Kw::Else},
    {"enum", Kw::Enum}, {"export", Kw::Export}, {"extends", Kw::Extends},
    {"false", Kw::False}, {"finally", Kw::Finally}, {"for", Kw::For},
    {"function", Kw::Function}, {"if", Kw::If}, {"import", Kw::Import}, {"in", Kw::In},
    {"instanceof", Kw::InstanceOf}, {"new", Kw::New}, {"null", Kw::Null},
    {"return", Kw::Return}, {"super", Kw::Super}, {"switch", Kw::Switch}, {"this", Kw::This},
    {"throw", Kw::Throw}, {"true", Kw::True}, {"try", Kw::Try}, {"typeof", Kw::Typeof},
    {"var", Kw::Var}, {"void", Kw::Void}, {"while", Kw::While}, {"with", Kw::With},
    {"yield", Kw::Yield}, {"let", Kw::Let}, {"static", Kw::Static},
    {"implements", Kw::Implements}, {"interface", Kw::Interface}, {"package", Kw::Package},
    {"private", Kw::Private}, {"protected", Kw::Protected}, {"public", Kw::Public},
    {"await", Kw::Await}, {"async", Kw::Async}, {"of", Kw::Of}, {"get", Kw::Get},
    {"set", Kw::Set}, {"as", Kw::As}, {"satisfies", Kw::Satisfies}, {"type", Kw::Type},
    {"namespace", Kw::Namespace}, {"module", Kw::Module}, {"declare", Kw::Declare},
    {"abstract", Kw::Abstract}, {"readonly", Kw::Readonly}, {"override", Kw::Override},
    {"accessor", Kw::Accessor}, {"keyof", Kw::Keyof}, {"infer", Kw::Infer}, {"is", Kw::Is},
    {"asserts", Kw::Asserts}, {"unique", Kw::Unique}, {"global", Kw::Global},
    {"using", Kw::Using}, {"constructor", Kw::Constructor}, {"from", Kw::From},
    {"target", Kw::Target}, {"meta", Kw::Meta}, {"require", Kw::Require}, {"out", Kw::Out},
    {"undefined", Kw::Undefined}, {"never", Kw::Never}, {"unknown", Kw::Unknown},
    {"any", Kw::Any}, {"object", Kw::Object}, {"string", Kw::String}, {"number", Kw::Number},
    {"boolean", Kw::Boolean}, {"symbol", Kw::Symbol}, {"bigint", Kw::Bigint}, {"assert", Kw::Assert},
};

// Open-addressed table from identifier text to keyword, built by the compiler. Each slot
// holds the keyword's text itself, so a lookup reads one 16-byte slot (and the slots after
// it while probing) instead of following a pointer to an entry and another to its text: a
// run with cold caches fetches one line per distinct word instead of three.
struct KwSlot {
    char text[12];  // the keyword, zero-padded (keywords are at most 11 bytes)
    uint8_t size;   // 0 for an empty slot
    Kw kw;
    // Pads the slot to 16 bytes, so four slots fill each 64-byte cache line.
    uint8_t unused[2];
};
// With slots aligned to 64 bytes, this size keeps any slot from straddling two cache lines.
static_assert(sizeof(KwSlot) == 16);

// find stops probing at the first slot with size 0, so the table must never become full.
struct KwTable {
    static constexpr size_t kSize = 256;  // a power of two, about three times the keywords
    alignas(64) KwSlot slots[kSize];
    // Bit c - 'a' of first_letters[n] is set when a keyword of n bytes starts with c: most
    // identifiers are ruled out by this one load before any hashing.
    uint32_t first_letters[12];

    // Mixes the length with the first, last and middle bytes, then masks to the table size. For
    // "if": 2*131 + 'i'(105)*31 + 'f'(102)*7 + 'f'(102) = 4333, and 4333 & 255 = 237, so "if" is
    // probed from slot 237. s[0] is read unconditionally, so s must not be empty.
    static constexpr size_t hash(std::string_view s) {
        return (s.size() * 131u + static_cast<unsigned char>(s[0]) * 31u +
                static_cast<unsigned char>(s[s.size() - 1]) * 7u +
                static_cast<unsigned char>(s[s.size() / 2])) &
               (kSize - 1);
    }
    Kw find(std::string_view s) const {
        // Lengths outside 2..11 match no keyword, and would also index past first_letters.
        if (s.size() < 2 || s.size() > 11) return Kw::None;
        // Unsigned subtraction makes any byte below 'a' wrap to a huge value, so one comparison
        // with 26 rejects uppercase letters, digits, '_', '$' and bytes above 'z'. For "Foo", 'F'
        // - 'a' wraps and the lookup ends here.
        const unsigned first = static_cast<unsigned char>(s[0]) - 'a';
        if (first >= 26 || (first_letters[s.size()] & (1u << first)) == 0) return Kw::None;
        // Linear probing that wraps by the mask, the same sequence build_kw_table used to place
        // each keyword, so a present keyword is always met before an empty slot.
        for (size_t h = hash(s);; h = (h + 1) & (kSize - 1)) {
            const KwSlot& slot = slots[h];
            // An empty slot ends the chain: nothing with this hash was placed further on.
            if (slot.size == 0) return Kw::None;
            if (same_text(slot, s)) return slot.kw;
        }
    }
    // A byte loop beats a call of memcmp for words this short.
    static bool same_text(const KwSlot& slot, std::string_view s) {
        // Comparing lengths first also keeps the byte loop inside the slot's 12 bytes, since find
        // has already capped s at 11.
        if (slot.size != s.size()) return false;
        for (size_t i = 0; i < s.size(); ++i) {
            if (slot.text[i] != s[i]) return false;
        }
        return true;
    }
};

// Runs at compile time. Each keyword goes into its hash slot or the next free one, and its
// length/first-letter bit is set. The order of kKeywords decides which keyword wins a contested
// slot.
constexpr KwTable build_kw_table() {
    KwTable table{};
    for (const KwEntry& e : kKeywords) {
        size_t h = KwTable::hash(e.text);
        while (table.slots[h].size != 0) h = (h + 1) & (KwTable::kSize - 1);
        KwSlot& slot = table.slots[h];
        for (size_t i = 0; i < e.text.size(); ++i) slot.text[i] = e.text[i];
        slot.size = static_cast<uint8_t>(e.text.size());
        slot.kw = e.kw;
        // Example: "if" sets bit 8 ('i' - 'a') of first_letters[2].
        table.first_letters[e.text.size()] |= 1u << (e.text[0] - 'a');
    }
    return table;
}

// One constexpr instance, shared by every Lexer through table_.
constexpr KwTable kKwTable = build_kw_table();

// Counts U+FEFF as space anywhere in the source. U+0085 and anything is_line_terminator accepts
// are excluded even though Unicode lists them as white space, so skipping these never hides a line
// break.
bool is_js_space(char32_t cp) {
    if (cp == 0xFEFF) return true;
    return cp != 0x85 && !is_line_terminator(cp) && unicode::is_white_space(cp);
}

}  // namespace

// ASCII goes through the lexer_chars table; every other code point uses the Unicode ID_Start
// property.
bool is_ident_start(char32_t cp) {
    if (cp < 0x80) return is_ascii_ident_start(static_cast<unsigned char>(cp));
    return unicode::is_id_start(cp);
}
bool is_ident_part(char32_t cp) {
    if (cp < 0x80) return is_ascii_ident_part(static_cast<unsigned char>(cp));
    // Zero-width non-joiner and joiner are accepted inside a name, though not at its start.
    return cp == 0x200C || cp == 0x200D || unicode::is_id_continue(cp);
}

// Counts as reserved every Kw value from Break through With inclusive, so the result depends on
// the order in which Kw declares its values.
bool is_reserved_word(Kw kw) { return kw >= Kw::Break && kw <= Kw::With; }

// Gives a spelling or description of a token kind for diagnostics; a value matching no case yields
// "?".
const char* tok_text(Tok t) {
    switch (t) {
        case Tok::Eof: return "end of file";
        case Tok::Ident: return "identifier";
        case Tok::PrivateName: return "private name";
        case Tok::Number: return "number";
        case Tok::BigInt: return "bigint literal";
        case Tok::String: return "string";
        case Tok::Template: case Tok::TemplateHead: return "template literal";
        case Tok::TemplateMiddle: case Tok::TemplateTail: return "template continuation";
        case Tok::Regex: return "regular expression";
        case Tok::JsxText: return "JSX text";
        case Tok::LBrace: return "{";
        case Tok::RBrace: return "}";
        case Tok::LParen: return "(";
        case Tok::RParen: return ")";
        case Tok::LBracket: return "[";
        case Tok::RBracket: return "]";
        case Tok::Dot: return ".";
        case Tok::Ellipsis: return "...";
        case Tok::Semi: return ";";
        case Tok::Comma: return ",";
        case Tok::At: return "@";
        case Tok::Hash: return "#";
        case Tok::Lt: return "<";
        case Tok::Gt: return ">";
        case Tok::LtEq: return "<=";
        case Tok::GtEq: return ">=";
        case Tok::Eq: return "=";
        case Tok::EqEq: return "==";
        case Tok::EqEqEq: return "===";
        case Tok::NotEq: return "!=";
        case Tok::NotEqEq: return "!==";
        case Tok::Plus: return "+";
        case Tok::Minus: return "-";
        case Tok::Star: return "*";
        case Tok::StarStar: return "**";
        case Tok::Slash: return "/";
        case Tok::Percent: return "%";
        case Tok::PlusPlus: return "++";
        case Tok::MinusMinus: return "--";
        case Tok::Shl: return "<<";
        case Tok::Shr: return ">>";
        case Tok::UShr: return ">>>";
        case Tok::Amp: return "&";
        case Tok::Pipe: return "|";
        case Tok::Caret: return "^";
        case Tok::Bang: return "!";
        case Tok::Tilde: return "~";
        case Tok::AmpAmp: return "&&";
        case Tok::PipePipe: return "||";
        case Tok::Question: return "?";
        case Tok::QuestionQuestion: return "??";
        case Tok::QuestionDot: return "?.";
        case Tok::Colon: return ":";
        case Tok::Arrow: return "=>";
        case Tok::PlusEq: return "+=";
        case Tok::MinusEq: return "-=";
        case Tok::StarEq: return "*=";
        case Tok::StarStarEq: return "**=";
        case Tok::SlashEq: return "/=";
        case Tok::PercentEq: return "%=";
        case Tok::ShlEq: return "<<=";
        case Tok::ShrEq: return ">>=";
        case Tok::UShrEq: return ">>>=";
        case Tok::AmpEq: return "&=";
        case Tok::PipeEq: return "|=";
        case Tok::CaretEq: return "^=";
        case Tok::AmpAmpEq: return "&&=";
        case Tok::PipePipeEq: return "||=";
        case Tok::QuestionQuestionEq: return "?\?=";
    }
    return "?";
}

// Only positions the lexer: a hashbang line is skipped up to, but not past, its line break, so the
// first token is still marked as following a newline. tok_ starts as end of file with nothing
// scanned, so next must be called before the first token is read.
Lexer::Lexer(std::string_view src, DiagSink& diag)
    : src_(src), diag_(diag), table_(&kKwTable) {
    // A leading hashbang line is a comment.
    if (src_.size() >= 2 && src_[0] == '#' && src_[1] == '!') {
        while (pos_ < src_.size() && src_[pos_] != '\n' && src_[pos_] != '\r') ++pos_;
    }
    // A byte-order mark at the start is white space.
    tok_.kind = Tok::Eof;
}

// Forwards to the sink; once the sink reports failure, next and scan return only end of file.
void Lexer::error(uint32_t offset, std::string message) { diag_.error(offset, std::move(message)); }

// Copies the token text only when value_in_buf is set, because those views point into lexer
// buffers that later scans overwrite; source slices stay valid as long as src_ does.
Lexer::State Lexer::save() const {
    State s{pos_, tok_, {}, {}};
    if (tok_.value_in_buf) {
        s.value.assign(tok_.value);
        s.value2.assign(tok_.value2);
    }
    return s;
}

void Lexer::restore(const State& s) {
    pos_ = s.pos;
    tok_ = s.tok;
    if (tok_.value_in_buf) {
        // Flips to the other buffer, copies the saved text into it and repoints value and value2
        // there, so the restored token does not depend on what the buffers held since the save.
        bi_ ^= 1;
        bufs_[bi_] = s.value;
        bufs2_[bi_] = s.value2;
        tok_.value = bufs_[bi_];
        tok_.value2 = bufs2_[bi_];
    }
}

void Lexer::next(LexMode mode) {
    if (diag_.failed()) {
        // After the first error the parser unwinds; give it end of file.
        tok_ = Token{};
        // The position also jumps to the end, so a later rescan or save/restore lands at end of
        // file too.
        tok_.start = tok_.end = pos_ = static_cast<uint32_t>(src_.size());
        return;
    }
    // Alternates between the two buffers, so text built for the token being replaced is not
    // overwritten by the new scan.
    bi_ ^= 1;
    ++tokens_scanned_;
    scan(mode);
}

// Re-reads the current token from its start under another mode, for example as JSX child text.
void Lexer::rescan(LexMode mode) {
    pos_ = tok_.start;
    // Saved because the trivia before tok_.start is already consumed: scanning from the start
    // would find no line break and clear nl_before.
    bool nl = tok_.nl_before;
    bi_ ^= 1;
    // A fresh Token clears kw, value_in_buf and the other fields that scan would otherwise reset
    // itself.
    if (mode == LexMode::JsxChild) {
        tok_ = Token{};
        tok_.start = pos_;
        scan_jsx_text();
    } else {
        scan(mode);
    }
    tok_.nl_before = nl;
}

void Lexer::skip_trivia() {
    // Spaces and line breaks, the bulk of the trivia, are skipped in locals; comments and
    // non-ASCII spaces go through skip_comment_or_wide_space.
    const char* const text = src_.data();
    const uint32_t n = static_cast<uint32_t>(src_.size());
    uint32_t p = pos_;
    bool nl = false;
    while (p < n) {
        // Each byte is classed as plain space, line break, token start, or something else that may
        // be a comment or a non-ASCII space.
        const uint8_t cls = lexer_chars::kTriviaClass[static_cast<unsigned char>(text[p])];
        if (cls == lexer_chars::kSpaceByte) {
            ++p;
        } else if (cls == lexer_chars::kLineByte) {
            nl = true;
            ++p;
        } else if (cls == lexer_chars::kTokenByte) {
            break;
        } else {
            // skip_comment_or_wide_space works on pos_ and tok_.nl_before, so the locals are
            // written back before the call and reloaded after it. A line break inside a block
            // comment reaches nl this way.
            pos_ = p;
            tok_.nl_before = nl;
            const bool skipped = skip_comment_or_wide_space();
            p = pos_;
            nl = tok_.nl_before;
            // False means the byte starts a token, such as a lone '/', or a block comment was
            // unterminated; stop so scan starts at pos_.
            if (!skipped) break;
        }
    }
    pos_ = p;
    tok_.nl_before = nl;
}

// Returns true after consuming one comment, or one non-ASCII space or line terminator, with pos_
// past it. Returns false with pos_ unchanged when the byte starts a token, or with pos_ at end of
// input after an unterminated block comment.
bool Lexer::skip_comment_or_wide_space() {
    const uint32_t n = static_cast<uint32_t>(src_.size());
    const unsigned char c = static_cast<unsigned char>(src_[pos_]);
    if (c == '/' && at(pos_ + 1) == '/') {
        pos_ += 2;
        while (pos_ < n) {
            unsigned char d = static_cast<unsigned char>(src_[pos_]);
            // The terminator is left unconsumed, so skip_trivia records the line break.
            if (d == '\n' || d == '\r') break;
            // These bytes are the UTF-8 encodings of U+2028 and U+2029, which also end a line
            // comment.
            if (d == 0xE2 && at(pos_ + 1) == '\x80' &&
                (at(pos_ + 2) == '\xA8' || at(pos_ + 2) == '\xA9')) {
                break;
            }
            ++pos_;
        }
        return true;
    }
    if (c == '/' && at(pos_ + 1) == '*') {
        uint32_t start = pos_;
        pos_ += 2;
        while (pos_ < n) {
            unsigned char d = static_cast<unsigned char>(src_[pos_]);
            if (d == '*' && at(pos_ + 1) == '/') {
                pos_ += 2;
                return true;
            }
            // A line break inside a block comment counts as a line break before the next token.
            if (d == '\n' || d == '\r') tok_.nl_before = true;
            if (d == 0xE2 && at(pos_ + 1) == '\x80' &&
                (at(pos_ + 2) == '\xA8' || at(pos_ + 2) == '\xA9')) {
                tok_.nl_before = true;
            }
            ++pos_;
        }
        // Reported at the comment's opening, with pos_ left at end of input.
        error(start, "Unterminated comment");
        return false;
    }
    if (c >= 0x80) {
        unicode::Decoded d = unicode::decode_utf8(src_, pos_);
        // U+2028 and U+2029 are line terminators, so they set nl_before instead of being skipped
        // as plain space.
        if (d.cp == 0x2028 || d.cp == 0x2029) {
            tok_.nl_before = true;
        } else if (!is_js_space(d.cp)) {
            return false;
        }
        pos_ += d.len;
        return true;
    }
    return false;
}

// Resets the per-token flags and views, then dispatches on the first byte. Punctuators return at
// once, multi-byte operators except '>' take the longest match from the next two bytes, and
// literals and names go to their own scanners.
void Lexer::scan(LexMode mode) {
    tok_.escaped = false;
    tok_.invalid_escape = false;
    tok_.value_in_buf = false;
    tok_.kw = Kw::None;
    tok_.value = {};
    tok_.value2 = {};
    // JSX text has no leading trivia: spaces and line breaks belong to the text, so trivia
    // skipping is bypassed and nl_before stays false.
    if (mode == LexMode::JsxChild) {
        tok_.nl_before = false;
        tok_.start = pos_;
        scan_jsx_text();
        return;
    }
    skip_trivia();
    tok_.start = pos_;
    // An unterminated comment found by skip_trivia ends the token stream here.
    if (diag_.failed()) {
        tok_.kind = Tok::Eof;
        tok_.end = pos_ = static_cast<uint32_t>(src_.size());
        return;
    }
    if (pos_ >= src_.size()) {
        tok_.kind = Tok::Eof;
        tok_.end = pos_;
        return;
    }
    const char c = src_[pos_];
    // Sets the kind and consumes len bytes; for "===", op(Tok::EqEqEq, 3) ends the token three
    // bytes on.
    auto op = [&](Tok k, uint32_t len) {
        tok_.kind = k;
        pos_ += len;
        tok_.end = pos_;
    };
    const char c1 = at(pos_ + 1);
    const char c2 = at(pos_ + 2);
    switch (c) {
        case '(': return op(Tok::LParen, 1);
        case ')': return op(Tok::RParen, 1);
        case '{': return op(Tok::LBrace, 1);
        case '}': return op(Tok::RBrace, 1);
        case '[': return op(Tok::LBracket, 1);
        case ']': return op(Tok::RBracket, 1);
        case ';': return op(Tok::Semi, 1);
        case ',': return op(Tok::Comma, 1);
        case ':': return op(Tok::Colon, 1);
        case '~': return op(Tok::Tilde, 1);
        case '@': return op(Tok::At, 1);
        case '.':
            // A dot followed by a digit, as in .5, begins a number.
            if (c1 >= '0' && c1 <= '9') return scan_number();
            if (c1 == '.' && c2 == '.') return op(Tok::Ellipsis, 3);
            return op(Tok::Dot, 1);
        case '?':
            if (c1 == '?') return c2 == '=' ? op(Tok::QuestionQuestionEq, 3) : op(Tok::QuestionQuestion, 2);
            // `a?.5:b` is a conditional on 0.5, so '?.' followed by a digit stays '?' and the '.'
            // begins a number.
            if (c1 == '.' && !(c2 >= '0' && c2 <= '9')) return op(Tok::QuestionDot, 2);
            return op(Tok::Question, 1);
        case '=':
            if (c1 == '=') return c2 == '=' ? op(Tok::EqEqEq, 3) : op(Tok::EqEq, 2);
            if (c1 == '>') return op(Tok::Arrow, 2);
            return op(Tok::Eq, 1);
        case '!':
            if (c1 == '=') return c2 == '=' ? op(Tok::NotEqEq, 3) : op(Tok::NotEq, 2);
            return op(Tok::Bang, 1);
        case '+':
            if (c1 == '+') return op(Tok::PlusPlus, 2);
            if (c1 == '=') return op(Tok::PlusEq, 2);
            return op(Tok::Plus, 1);
        case '-':
            if (c1 == '-') return op(Tok::MinusMinus, 2);
            if (c1 == '=') return op(Tok::MinusEq, 2);
            return op(Tok::Minus, 1);
        case '*':
            if (c1 == '*') return c2 == '=' ? op(Tok::StarStarEq, 3) : op(Tok::StarStar, 2);
            if (c1 == '=') return op(Tok::StarEq, 2);
            return op(Tok::Star, 1);
        case '/':
            // A slash is always an operator here; scan produces no Regex token.
            if (c1 == '=') return op(Tok::SlashEq, 2);
            return op(Tok::Slash, 1);
        case '%':
            if (c1 == '=') return op(Tok::PercentEq, 2);
            return op(Tok::Percent, 1);
        case '<':
            if (c1 == '<') return c2 == '=' ? op(Tok::ShlEq, 3) : op(Tok::Shl, 2);
            if (c1 == '=') return op(Tok::LtEq, 2);
            return op(Tok::Lt, 1);
        case '>':
            // Never merged here, so nested type arguments like `A<B<C>>` close one '>' at a time;
            // rescan_greater forms >=, >>, >>> and their assignments when an operator is wanted.
            return op(Tok::Gt, 1);
        case '&':
            if (c1 == '&') return c2 == '=' ? op(Tok::AmpAmpEq, 3) : op(Tok::AmpAmp, 2);
            if (c1 == '=') return op(Tok::AmpEq, 2);
            return op(Tok::Amp, 1);
        case '|':
            if (c1 == '|') return c2 == '=' ? op(Tok::PipePipeEq, 3) : op(Tok::PipePipe, 2);
            if (c1 == '=') return op(Tok::PipeEq, 2);
            return op(Tok::Pipe, 1);
        case '^':
            if (c1 == '=') return op(Tok::CaretEq, 2);
            return op(Tok::Caret, 1);
        case '"':
        case '\'':
            // The second argument tells scan_string whether it is reading inside a JSX tag.
            return scan_string(c, mode == LexMode::JsxTag);
        case '`':
            // Scanning starts just past the backtick.
            return scan_template(pos_ + 1);
        case '#':
            // A private name needs an identifier start or an escape right after '#'. pos_ moves
            // past '#', so the name's value excludes it while tok_.start stays on '#'.
            if (pos_ + 1 < src_.size()) {
                unsigned char n = static_cast<unsigned char>(c1);
                bool starts = is_ascii_ident_start(n) || n == '\\' ||
                              (n >= 0x80 && is_ident_start(unicode::decode_utf8(src_, pos_ + 1).cp));
                if (starts) {
                    ++pos_;
                    return scan_identifier(true);
                }
            }
            return op(Tok::Hash, 1);
        default:
            break;
    }
    if (c >= '0' && c <= '9') return scan_number();
    unsigned char uc = static_cast<unsigned char>(c);
    const bool starts_ident =
        is_ascii_ident_start(uc) || c == '\\' ||
        (uc >= 0x80 && is_ident_start(unicode::decode_utf8(src_, pos_).cp));
    if (starts_ident) {
        scan_identifier(false);
        // Dashes in JSX tag names are joined on here; private names and failed scans skip this.
        if (mode == LexMode::JsxTag && tok_.kind == Tok::Ident) extend_jsx_identifier();
        return;
    }
    // A non-ASCII character that is neither an identifier start nor space; the message says
    // whether the bytes decode at all. The token ends empty as end of file.
    if (uc >= 0x80) {
        unicode::Decoded d = unicode::decode_utf8(src_, pos_);
        error(pos_, d.valid ? "Invalid character" : "Invalid UTF-8 byte sequence");
        tok_.kind = Tok::Eof;
        tok_.end = pos_;
        return;
    }
    error(pos_, "Invalid character");
    tok_.kind = Tok::Eof;
    tok_.end = pos_;
}

bool Lexer::read_unicode_escape(uint32_t& p, char32_t& cp) {
    // p points at 'u'.
    ++p;
    if (at(p) == '{') {
        ++p;
        uint32_t v = 0;
        int digits = 0;
        while (hex_value(at(p)) >= 0) {
            v = v * 16 + static_cast<uint32_t>(hex_value(at(p)));
            if (v > 0x10FFFF) return false;
            ++p;
            ++digits;
        }
        if (digits == 0 || at(p) != '}') return false;
        ++p;
        cp = v;
        return true;
    }
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        int h = hex_value(at(p));
        if (h < 0) return false;
        v = v * 16 + static_cast<uint32_t>(h);
        ++p;
    }
    cp = v;
    return true;
}

bool Lexer::scan_escape_in_identifier(uint32_t& p, char32_t& cp) {
    // p points at the backslash.
    if (at(p + 1) != 'u') return false;
    ++p;
    return read_unicode_escape(p, cp);
}

void Lexer::finish_identifier(uint32_t start, bool escaped, std::string_view name) {
    tok_.end = pos_;
    tok_.value = name;
    tok_.escaped = escaped;
    if (tok_.kind == Tok::Ident && !escaped && name[0] >= 'a' && name[0] <= 'y') {
        tok_.kw = static_cast<const KwTable*>(table_)->find(name);
    }
    (void)start;
}

// Reads the name at pos_ into tok_; private_name only changes the kind, since scan has already
// stepped past '#'.
void Lexer::scan_identifier(bool private_name) {
    tok_.kind = private_name ? Tok::PrivateName : Tok::Ident;
    const uint32_t name_start = pos_;
    const uint32_t n = static_cast<uint32_t>(src_.size());
    // Fast path: plain ASCII, scanned in a local.
    const char* const text = src_.data();
    uint32_t p = pos_;
    while (p < n && is_ascii_ident_part(static_cast<unsigned char>(text[p]))) ++p;
    pos_ = p;
    // Stopping at the end of input, or at an ASCII byte other than a backslash, means the name was
    // pure ASCII, so its value is a view of the source with no copy.
    if (pos_ >= n || (static_cast<unsigned char>(src_[pos_]) < 0x80 && src_[pos_] != '\\')) {
        // Nothing was consumed although a name had to start here, because the start byte is not an
        // identifier character.
        if (pos_ == name_start) {
            error(pos_, "Invalid character");
            tok_.kind = Tok::Eof;
            tok_.end = pos_;
            return;
        }
        return finish_identifier(name_start, false, src_.substr(name_start, pos_ - name_start));
    }
    // Slow path: escapes or non-ASCII characters.
    std::string& out = buf();
    out.assign(src_.substr(name_start, pos_ - name_start));
    bool escaped = false;
    // True only until the first character is taken: that character is checked against ID_Start,
    // the rest against ID_Continue.
    bool first = pos_ == name_start;
    while (pos_ < n) {
        unsigned char c = static_cast<unsigned char>(src_[pos_]);
        if (is_ascii_ident_part(c)) {
            out.push_back(static_cast<char>(c));
            ++pos_;
        } else if (c == '\\') {
            uint32_t p = pos_;
            char32_t cp = 0;
            if (!scan_escape_in_identifier(p, cp) ||
                !(first ? is_ident_start(cp) : is_ident_part(cp))) {
                // Reported at the backslash. An escape that fails to decode, or names a character
                // not allowed in its place, ends the scan with an end-of-file token.
                error(pos_, "Invalid Unicode escape sequence");
                tok_.kind = Tok::Eof;
                tok_.end = pos_;
                return;
            }
            unicode::append_utf8(out, cp);
            escaped = true;
            pos_ = p;
        } else if (c >= 0x80) {
            unicode::Decoded d = unicode::decode_utf8(src_, pos_);
            // An invalid or non-identifier sequence ends the name without an error; scan handles
            // it as the next token.
            if (!d.valid || !(first ? is_ident_start(d.cp) : is_ident_part(d.cp))) break;
            out.append(src_.substr(pos_, d.len));
            pos_ += d.len;
        } else {
            break;
        }
        first = false;
    }
    // Marks the value as living in a lexer buffer, so save copies it.
    tok_.value_in_buf = true;
    finish_identifier(name_start, escaped, out);
}

// Reached only in JsxTag mode after an identifier; afterwards the value is re-sliced from
// tok_.start so it covers the whole dashed name.
void Lexer::extend_jsx_identifier() {
    // JSX names may contain '-' after the first character (`data-id`, `aria-label`).
    if (at(pos_) != '-') return;
    while (pos_ < src_.size()) {
        unsigned char c = static_cast<unsigned char>(src_[pos_]);
        if (c == '-' || is_ascii_ident_part(c)) {
            ++pos_;
        } else if (c >= 0x80) {
            unicode::Decoded d = unicode::decode_utf8(src_, pos_);
            if (!d.valid || !is_ident_part(d.cp)) break;
            pos_ += d.len;
        } else {
            break;
        }
    }
    // A view of the source rather than the buffer, so value_in_buf is cleared; kw is cleared
    // because a dashed name such as `for-x` is never a keyword.
    tok_.value = src_.substr(tok_.start, pos_ - tok_.start);
    tok_.value_in_buf = false;
    tok_.kw = Kw::None;
    tok_.end = pos_;
}

// Extends a scanned Gt over following '>' and '=' to the longest operator. Source `>>=` scanned as
// Gt ending at start+1 becomes ShrEq ending at start+3, and pos_ follows so the next scan starts
// after it.
void Lexer::rescan_greater() {
    if (tok_.kind != Tok::Gt) return;
    uint32_t p = tok_.end;
    if (at(p) == '=') {
        tok_.kind = Tok::GtEq;
        ++p;
    } else if (at(p) == '>') {
        ++p;
        if (at(p) == '>') {
            ++p;
            if (at(p) == '=') {
                tok_.kind = Tok::UShrEq;
                ++p;
            } else {
                tok_.kind = Tok::UShr;
            }
        } else if (at(p) == '=') {
            tok_.kind = Tok::ShrEq;
            ++p;
        } else {
            tok_.kind = Tok::Shr;
        }
    }
    tok_.end = pos_ = p;
}

// Splits a merged '<<', '<=' or '<<=' back to one '<'. pos_ goes to one byte after the start, so
// the next scan begins at the second character; `<<T>` gives Lt, then Lt again.
void Lexer::rescan_less_than() {
    if (tok_.kind == Tok::Shl || tok_.kind == Tok::LtEq || tok_.kind == Tok::ShlEq) {
        tok_.kind = Tok::Lt;
        tok_.end = pos_ = tok_.start + 1;
    }
}

// Assumes the current token begins with '>': whatever was merged, such as ShrEq, shrinks back to
// one '>', and scanning resumes at the next byte.
void Lexer::rescan_as_single_greater() {
    tok_.kind = Tok::Gt;
    tok_.end = pos_ = tok_.start + 1;
}

// Reads JSX child content. A '{' or '<' is its own token; otherwise text runs up to the next '{'
// or '<', keeping white space and line breaks in the value.
void Lexer::scan_jsx_text() {
    const uint32_t n = static_cast<uint32_t>(src_.size());
    uint32_t p = pos_;
    if (p >= n) {
        tok_.kind = Tok::Eof;
        tok_.end = p;
        return;
    }
    if (src_[p] == '{' || src_[p] == '<') {
        tok_.kind = src_[p] == '{' ? Tok::LBrace : Tok::Lt;
        pos_ = tok_.end = p + 1;
        return;
    }
    while (p < n && src_[p] != '{' && src_[p] != '<') {
        // A raw '>' or '}' in text is an error that suggests the quoted-expression form, and the
        // token becomes end of file at that byte.
        if (src_[p] == '>' || src_[p] == '}') {
            std::string message("Unexpected token '");
            message.push_back(src_[p]);
            message.append("' in JSX text. Did you mean `{'");
            message.push_back(src_[p]);
            message.append("'}`?");
            error(p, std::move(message));
            tok_.kind = Tok::Eof;
            tok_.end = pos_ = p;
            return;
        }
        ++p;
    }
    // Empty input and a leading '{' or '<' were handled above, so the text here is at least one
    // byte long.
    tok_.kind = Tok::JsxText;
    tok_.value = src_.substr(pos_, p - pos_);
    pos_ = tok_.end = p;
}

}  // namespace corvane::parser
