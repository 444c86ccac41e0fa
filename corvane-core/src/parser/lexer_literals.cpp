// The lexer's literal scanners: numbers, strings, template pieces and regular expressions.

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "parser/lexer.h"
#include "parser/lexer_chars.h"
#include "unicode.h"

namespace corvane::parser {

using lexer_chars::hex_value;
using lexer_chars::is_ascii_ident_part;

namespace {

// Converts digits (no separators) of a power-of-two base to the nearest double.
double power_of_two_value(std::string_view digits, int bits_per_digit) {
    // Re-express as hexadecimal and let from_chars round correctly.
    std::string hex;
    // With four bits per digit the hexadecimal digits are already in the form from_chars reads, so
    // they are copied unchanged.
    if (bits_per_digit == 4) {
        hex.assign(digits);
    } else {
        // Octal and binary digits are first expanded to a bit string, most significant bit first,
        // with three or one bits per digit.
        std::string bitstr;
        for (char c : digits) {
            int v = c - '0';
            for (int b = bits_per_digit - 1; b >= 0; --b) bitstr.push_back(((v >> b) & 1) ? '1' : '0');
        }
        // Left padding to a multiple of four keeps the value and lets each group of four bits
        // become one hex digit: octal "17" gives bits "001111", padded to "00001111", hex "0f",
        // value 15.
        size_t pad = (4 - bitstr.size() % 4) % 4;
        bitstr.insert(0, pad, '0');
        for (size_t i = 0; i < bitstr.size(); i += 4) {
            int v = (bitstr[i] - '0') * 8 + (bitstr[i + 1] - '0') * 4 + (bitstr[i + 2] - '0') * 2 +
                    (bitstr[i + 3] - '0');
            hex.push_back("0123456789abcdef"[v]);
        }
    }
    double d = 0;
    // std::chars_format::hex reads digits without a "0x" prefix and rounds to nearest, so long
    // binary or octal literals round as decimal ones do.
    auto r = std::from_chars(hex.data(), hex.data() + hex.size(), d, std::chars_format::hex);
    // On overflow from_chars leaves d unchanged, so infinity is returned explicitly.
    if (r.ec == std::errc::result_out_of_range) return HUGE_VAL;
    return d;
}

// Takes the separator-free text that scan_number builds (digits, an optional '.', an optional 'e'
// with sign), such as "1.5e3" or ".5".
double decimal_value(std::string_view text) {
    double d = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    // Out of range leaves d untouched, so the result is chosen here: "1e-400" gives 0, while
    // "1e400" or a huge digit run without an exponent gives infinity.
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow gives infinity; underflow gives zero. Decide by the exponent sign.
        size_t e = text.find_first_of("eE");
        if (e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-') return 0.0;
        return HUGE_VAL;
    }
    return d;
}

// Appends code points to a literal's text as UTF-8, joining a \uD8xx high surrogate with
// the low half that follows it; a lone half is written as it is.
class SurrogateJoiner {
public:
    explicit SurrogateJoiner(std::string& out) : out_(out) {}
    void emit(char32_t cp) {
        if (cp >= 0xDC00 && cp <= 0xDFFF && high_) {
            const char32_t full = 0x10000 + ((high_ - 0xD800) << 10) + (cp - 0xDC00);
            high_ = 0;
            unicode::append_utf8(out_, full);
            return;
        }
        // Any other code point first writes out a pending high half by itself, so an unpaired half
        // keeps its place.
        flush();
        // A high half is held back until the next code point shows whether it is paired.
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            high_ = cp;
            return;
        }
        unicode::append_utf8(out_, cp);
    }
    // Writes a high surrogate still waiting for its low half.
    void flush() {
        if (high_) unicode::append_utf8(out_, high_);
        high_ = 0;
    }

private:
    std::string& out_;
    // Zero means no high half is pending; a real high half is at least 0xD800.
    char32_t high_ = 0;
};

}  // namespace

// The commonest literal, a plain decimal integer of at most 15 digits (`0`, `42`,
// `1000`): its value is exact in a double, so it is accumulated directly instead of
// going through the general conversion. Anything else (a fraction, an exponent, a
// separator, a bigint suffix, a leading zero before a digit, more digits, a letter
// right after) is left to the general path, with the position untouched.
bool Lexer::scan_small_integer() {
    const uint32_t n = static_cast<uint32_t>(src_.size());
    uint32_t p = pos_;
    uint64_t value = 0;
    // The bound lets the loop read one digit past the limit, so a longer run is rejected below
    // rather than cut short; 15 digits stay below 2^53, so the conversion to double is exact.
    while (p < n && p - pos_ < 16 && src_[p] >= '0' && src_[p] <= '9') {
        value = value * 10 + static_cast<uint64_t>(src_[p] - '0');
        ++p;
    }
    const uint32_t len = p - pos_;
    // A leading zero before another digit ("07", "08") needs the legacy-octal handling in
    // scan_number.
    if (len == 0 || len > 15 || (len > 1 && src_[pos_] == '0')) return false;
    if (p < n) {
        const unsigned char c = static_cast<unsigned char>(src_[p]);
        // The check on the next byte sends "12.5", "1_000", "12px", "10n" and non-ASCII followers
        // to the general path.
        if (c == '.' || c == '_' || c == '\\' || c >= 0x80 || is_ascii_ident_part(c)) return false;
    }
    tok_.kind = Tok::Number;
    tok_.num = static_cast<double>(value);
    pos_ = tok_.end = p;
    return true;
}

void Lexer::scan_number() {
    const uint32_t start = pos_;
    tok_.kind = Tok::Number;
    std::string& digits = buf();
    digits.clear();
    auto bad_follow = [&]() {
        // An identifier start or digit may not follow a numeric literal directly.
        if (pos_ >= src_.size()) return false;
        unsigned char c = static_cast<unsigned char>(src_[pos_]);
        if (is_ascii_ident_part(c) || c == '\\') return true;
        if (c >= 0x80) {
            unicode::Decoded d = unicode::decode_utf8(src_, pos_);
            return d.valid && is_ident_start(d.cp);
        }
        return false;
    };
    // Scans digits of the given base allowing single '_' separators between digits.
    auto scan_digits = [&](int base) -> int {
        int count = 0;
        // last_sep records whether the previous character was '_': "1__0" and a leading "_1" fail
        // inside the loop, a trailing "1_" after it.
        bool last_sep = false;
        while (pos_ < src_.size()) {
            char c = src_[pos_];
            if (c == '_') {
                if (count == 0 || last_sep) {
                    error(pos_, last_sep ? "Multiple consecutive numeric separators are not permitted"
                                         : "Numeric separators are not allowed here");
                    return -1;
                }
                last_sep = true;
                ++pos_;
                continue;
            }
            int v = hex_value(c);
            // hex_value also serves the smaller bases: in base 8 a '9' gives 9, which is not below
            // 8, so the run ends there.
            if (v < 0 || v >= base) break;
            digits.push_back(c);
            ++count;
            last_sep = false;
            ++pos_;
        }
        if (last_sep) {
            error(pos_ - 1, "Numeric separators are not allowed here");
            return -1;
        }
        return count;
    };
    // Turning the token into Eof matches DiagSink's rule that the lexer yields end of file after
    // an error.
    auto fail = [&]() {
        tok_.kind = Tok::Eof;
        tok_.end = pos_;
    };
    const char c0 = src_[pos_];
    if (scan_small_integer()) return;
    // OR-ing with 0x20 folds 'X', 'O' and 'B' to lower case, so "0X1F" and "0x1F" take the same
    // path.
    const char c1 = static_cast<char>(at(pos_ + 1) | 0x20);
    if (c0 == '0' && (c1 == 'x' || c1 == 'o' || c1 == 'b')) {
        const int base = c1 == 'x' ? 16 : c1 == 'o' ? 8 : 2;
        pos_ += 2;
        int count = scan_digits(base);
        if (count < 0) return fail();
        if (count == 0) {
            error(pos_, base == 16 ? "Hexadecimal digit expected"
                                   : base == 8 ? "Octal digit expected" : "Binary digit expected");
            return fail();
        }
        // A prefixed bigint keeps the source text from the start, prefix included: "0x1Fn" gives
        // "0x1F".
        if (at(pos_) == 'n') {
            ++pos_;
            tok_.kind = Tok::BigInt;
            tok_.value = src_.substr(start, pos_ - 1 - start);
        } else {
            // digits holds only what follows the prefix, so "0x1F" converts to 31.
            tok_.num = power_of_two_value(digits, base == 16 ? 4 : base == 8 ? 3 : 1);
        }
        if (bad_follow()) {
            error(pos_, "An identifier or keyword cannot immediately follow a numeric literal");
            return fail();
        }
        tok_.end = pos_;
        return;
    }
    // Without this check the decimal scanner below would accept "0_1" as 1.
    if (c0 == '0' && at(pos_ + 1) == '_') {
        error(pos_ + 1, "Numeric separators are not allowed here");
        return fail();
    }
    // Legacy octal (017) and leading-zero decimals (08): no separators, fraction only for
    // the decimal form.
    if (c0 == '0' && at(pos_ + 1) >= '0' && at(pos_ + 1) <= '9') {
        // Looks ahead without moving pos_: a run of only 0 to 7 is legacy octal, while any 8 or 9
        // makes a leading-zero decimal such as "08" or "019".
        uint32_t p = pos_ + 1;
        bool octal = true;
        while (at(p) >= '0' && at(p) <= '9') {
            if (at(p) >= '8') octal = false;
            ++p;
        }
        if (at(p) == '_') {
            error(p, "Numeric separators are not allowed here");
            return fail();
        }
        if (octal) {
            pos_ = p;
            // Legacy octal skips the leading zero and reuses the base-8 conversion: "017" gives
            // 15.
            tok_.num = power_of_two_value(src_.substr(start + 1, p - start - 1), 3);
            if (at(pos_) == 'n') {
                error(pos_, "A bigint literal cannot use a legacy octal form");
                return fail();
            }
            if (bad_follow()) {
                error(pos_, "An identifier or keyword cannot immediately follow a numeric literal");
                return fail();
            }
            tok_.end = pos_;
            return;
        }
        // Falls through to decimal scanning below (no separators appear before p).
    }
    // is_int turns false on a fraction or an exponent, which rules out the bigint suffix below.
    bool is_int = true;
    // A literal starting with '.' (".5") has no integer part, so digits begins with the '.'.
    if (c0 != '.') {
        if (scan_digits(10) < 0) return fail();
    }
    if (at(pos_) == '.') {
        is_int = false;
        digits.push_back('.');
        ++pos_;
        if (at(pos_) == '_') {
            error(pos_, "Numeric separators are not allowed here");
            return fail();
        }
        if (scan_digits(10) < 0) return fail();
    }
    if ((at(pos_) | 0x20) == 'e') {
        // save and dsave undo a bare "e" before the error, so in "1e" the error offset falls just
        // after the 'e'.
        uint32_t save = pos_;
        std::string::size_type dsave = digits.size();
        digits.push_back('e');
        ++pos_;
        if (at(pos_) == '+' || at(pos_) == '-') digits.push_back(src_[pos_++]);
        if (at(pos_) == '_') {
            error(pos_, "Numeric separators are not allowed here");
            return fail();
        }
        int count = scan_digits(10);
        if (count < 0) return fail();
        if (count == 0) {
            pos_ = save;
            digits.resize(dsave);
            error(pos_ + 1, "Digit expected");
            return fail();
        }
        is_int = false;
    }
    if (at(pos_) == 'n') {
        // A bigint must be a plain integer, and a leading zero is allowed only in "0n" itself:
        // "1.5n", "1e3n" and "08n" fail.
        if (!is_int || (c0 == '0' && pos_ - start > 1)) {
            error(pos_, "A bigint literal must be an integer");
            return fail();
        }
        ++pos_;
        tok_.kind = Tok::BigInt;
        // Taken from the source, the value keeps separators: "1_000n" gives "1_000".
        tok_.value = src_.substr(start, pos_ - 1 - start);
    } else {
        // The conversion reads the separator-free copy in digits, not the source.
        tok_.num = decimal_value(digits);
    }
    if (bad_follow()) {
        error(pos_, "An identifier or keyword cannot immediately follow a numeric literal");
        return fail();
    }
    tok_.end = pos_;
}

void Lexer::scan_string(char quote, bool jsx) {
    const uint32_t start = pos_;
    tok_.kind = Tok::String;
    ++pos_;
    const uint32_t n = static_cast<uint32_t>(src_.size());
    // Fast path: no escapes.
    uint32_t p = pos_;
    while (p < n && src_[p] != quote && src_[p] != '\\' && src_[p] != '\n' && src_[p] != '\r') ++p;
    // The fast path stops at the closing quote, a backslash or a line break; only the first case
    // finishes here, with the value a view into the source.
    if (p < n && src_[p] == quote) {
        tok_.value = src_.substr(pos_, p - pos_);
        pos_ = p + 1;
        tok_.end = pos_;
        return;
    }
    // A JSX string resumes where the fast path stopped, so backslashes and line breaks are kept as
    // written.
    if (jsx) {
        // JSX attribute strings have no escapes and may span lines.
        while (p < n && src_[p] != quote) ++p;
        if (p >= n) {
            error(start, "Unterminated string literal");
            tok_.kind = Tok::Eof;
            tok_.end = pos_ = n;
            return;
        }
        tok_.value = src_.substr(pos_, p - pos_);
        pos_ = p + 1;
        tok_.end = pos_;
        return;
    }
    std::string& out = buf();
    // The escape-free prefix is copied once, and decoding continues from the first backslash or
    // line break.
    out.assign(src_.substr(pos_, p - pos_));
    pos_ = p;
    SurrogateJoiner joiner(out);
    auto emit = [&](char32_t cp) { joiner.emit(cp); };
    auto flush_high = [&]() { joiner.flush(); };
    while (true) {
        if (pos_ >= n) {
            error(start, "Unterminated string literal");
            tok_.kind = Tok::Eof;
            tok_.end = pos_;
            return;
        }
        char c = src_[pos_];
        if (c == quote) {
            ++pos_;
            break;
        }
        if (c == '\n' || c == '\r') {
            error(start, "Unterminated string literal");
            tok_.kind = Tok::Eof;
            tok_.end = pos_;
            return;
        }
        if (c != '\\') {
            // Plain bytes bypass emit, so a pending high surrogate is written first to keep its
            // order.
            flush_high();
            out.push_back(c);
            ++pos_;
            continue;
        }
        const uint32_t esc = pos_;
        ++pos_;
        // A backslash as the last byte leaves pos_ at the end, so the next pass reports the string
        // as unterminated.
        if (pos_ >= n) continue;  // reported as unterminated above
        char e = src_[pos_];
        switch (e) {
            case 'n': emit('\n'); ++pos_; break;
            case 't': emit('\t'); ++pos_; break;
            case 'r': emit('\r'); ++pos_; break;
            case 'b': emit('\b'); ++pos_; break;
            case 'f': emit('\f'); ++pos_; break;
            case 'v': emit('\v'); ++pos_; break;
            // A backslash before CR, CRLF or LF is a line continuation and adds nothing to the
            // value.
            case '\r':
                ++pos_;
                if (at(pos_) == '\n') ++pos_;
                break;
            case '\n': ++pos_; break;
            case 'x': {
                // Exactly two hex digits are required; at() gives '\0' past the end, which
                // hex_value rejects, so "\x4" fails here with the error at the backslash.
                int h1 = hex_value(at(pos_ + 1)), h2 = hex_value(at(pos_ + 2));
                if (h1 < 0 || h2 < 0) {
                    error(esc, "Hexadecimal digit expected");
                    tok_.kind = Tok::Eof;
                    tok_.end = pos_;
                    return;
                }
                emit(static_cast<char32_t>(h1 * 16 + h2));
                pos_ += 3;
                break;
            }
            case 'u': {
                char32_t cp = 0;
                uint32_t q = pos_;
                // read_unicode_escape advances the copy q, so pos_ moves only on success.
                if (!read_unicode_escape(q, cp)) {
                    error(esc, "Invalid Unicode escape sequence");
                    tok_.kind = Tok::Eof;
                    tok_.end = pos_;
                    return;
                }
                pos_ = q;
                emit(cp);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    // Legacy octal escape (sloppy-mode scripts): up to three digits, value
                    // at most 0377.
                    uint32_t v = static_cast<uint32_t>(e - '0');
                    ++pos_;
                    // A first digit of 0 to 3 may take two more digits, 4 to 7 only one, so "\101"
                    // gives 65 ('A') while "\477" gives 39 followed by a literal '7'.
                    int max_more = e <= '3' ? 2 : 1;
                    for (int i = 0; i < max_more && at(pos_) >= '0' && at(pos_) <= '7'; ++i) {
                        v = v * 8 + static_cast<uint32_t>(at(pos_) - '0');
                        ++pos_;
                    }
                    emit(v);
                } else if (static_cast<unsigned char>(e) >= 0x80) {
                    // A non-ASCII character after the backslash is decoded whole, so the escape
                    // stands for that code point rather than its first byte.
                    unicode::Decoded d = unicode::decode_utf8(src_, pos_);
                    // \ followed by U+2028/2029 is a line continuation.
                    if (!(d.cp == 0x2028 || d.cp == 0x2029)) emit(d.cp);
                    pos_ += d.len;
                } else {
                    emit(static_cast<unsigned char>(e));
                    ++pos_;
                }
        }
    }
    flush_high();
    // The value now views the lexer's buffer rather than the source, which value_in_buf records.
    tok_.value_in_buf = true;
    tok_.value = out;
    tok_.end = pos_;
}

void Lexer::scan_template(uint32_t from) {
    // Scans a template piece starting at `from` (just after '`' or '}') up to '`' or '${'.
    const uint32_t start = tok_.start;
    const uint32_t n = static_cast<uint32_t>(src_.size());
    std::string& out = buf();
    // Cooked text goes to buf() and raw text to bufs2_ of the same slot; the token keeps views of
    // both.
    std::string& raw = bufs2_[bi_];
    out.clear();
    raw.clear();
    tok_.invalid_escape = false;
    SurrogateJoiner joiner(out);
    auto emit = [&](char32_t cp) { joiner.emit(cp); };
    auto flush_high = [&]() { joiner.flush(); };
    // Only the first invalid escape is recorded, so invalid_escape_pos points at its backslash.
    auto invalid = [&](uint32_t at_pos) {
        if (!tok_.invalid_escape) {
            tok_.invalid_escape = true;
            tok_.invalid_escape_pos = at_pos;
        }
    };
    pos_ = from;
    bool head = false;
    while (true) {
        if (pos_ >= n) {
            error(start, "Unterminated template literal");
            tok_.kind = Tok::Eof;
            tok_.end = pos_;
            return;
        }
        char c = src_[pos_];
        if (c == '`') {
            ++pos_;
            break;
        }
        if (c == '$' && at(pos_ + 1) == '{') {
            pos_ += 2;
            head = true;
            break;
        }
        if (c == '\r') {
            // CR and CRLF are normalised to LF in both cooked and raw text.
            ++pos_;
            if (at(pos_) == '\n') ++pos_;
            flush_high();
            out.push_back('\n');
            raw.push_back('\n');
            continue;
        }
        if (c != '\\') {
            flush_high();
            out.push_back(c);
            raw.push_back(c);
            ++pos_;
            continue;
        }
        const uint32_t esc = pos_;
        ++pos_;
        if (pos_ >= n) continue;
        char e = src_[pos_];
        // raw gets the backslash now; the consumed source from raw_from to pos_ is appended after
        // the switch.
        raw.push_back('\\');
        uint32_t raw_from = pos_;
        switch (e) {
            case 'n': emit('\n'); ++pos_; break;
            case 't': emit('\t'); ++pos_; break;
            case 'r': emit('\r'); ++pos_; break;
            case 'b': emit('\b'); ++pos_; break;
            case 'f': emit('\f'); ++pos_; break;
            case 'v': emit('\v'); ++pos_; break;
            // For a line continuation raw gets a single '\n' and raw_from skips the CR or CRLF,
            // normalising it like an unescaped line break.
            case '\r':
                ++pos_;
                if (at(pos_) == '\n') ++pos_;
                raw.push_back('\n');
                raw_from = pos_;
                break;
            case '\n': ++pos_; break;
            case 'x': {
                int h1 = hex_value(at(pos_ + 1)), h2 = hex_value(at(pos_ + 2));
                // An invalid \x escape moves only past the 'x'; the characters after it are
                // scanned again as plain text.
                if (h1 < 0 || h2 < 0) {
                    invalid(esc);
                    ++pos_;
                } else {
                    emit(static_cast<char32_t>(h1 * 16 + h2));
                    pos_ += 3;
                }
                break;
            }
            case 'u': {
                char32_t cp = 0;
                uint32_t q = pos_;
                if (!read_unicode_escape(q, cp)) {
                    invalid(esc);
                    ++pos_;
                } else {
                    pos_ = q;
                    emit(cp);
                }
                break;
            }
            default:
                // "\0" is NUL only when no digit follows; "\01" or "\7" marks the piece invalid
                // instead of decoding an octal value.
                if (e == '0' && !(at(pos_ + 1) >= '0' && at(pos_ + 1) <= '9')) {
                    emit(0);
                    ++pos_;
                } else if (e >= '0' && e <= '9') {
                    invalid(esc);
                    ++pos_;
                } else if (static_cast<unsigned char>(e) >= 0x80) {
                    unicode::Decoded d = unicode::decode_utf8(src_, pos_);
                    if (!(d.cp == 0x2028 || d.cp == 0x2029)) emit(d.cp);
                    pos_ += d.len;
                } else {
                    emit(static_cast<unsigned char>(e));
                    ++pos_;
                }
        }
        if (raw_from < pos_) raw.append(src_.substr(raw_from, pos_ - raw_from));
    }
    flush_high();
    // With an invalid escape the cooked text is emptied while raw stays complete.
    if (tok_.invalid_escape) out.clear();
    // A piece scanned from a '}' is a continuation; with head this picks one of four kinds, so
    // `a${x}b` yields TemplateHead "a" and then TemplateTail "b".
    bool continuation = src_[tok_.start] == '}';
    tok_.kind = continuation ? (head ? Tok::TemplateMiddle : Tok::TemplateTail)
                             : (head ? Tok::TemplateHead : Tok::Template);
    tok_.value_in_buf = true;
    tok_.value = out;
    tok_.value2 = raw;
    tok_.end = pos_;
}

void Lexer::rescan_template_continuation() {
    // The current token is `}` closing a substitution.
    bi_ ^= 1;
    scan_template(tok_.start + 1);
}

void Lexer::rescan_regex() {
    // The current token is `/` or `/=`.
    const uint32_t start = tok_.start;
    const uint32_t n = static_cast<uint32_t>(src_.size());
    // Scanning starts just after the '/', so the '=' of a `/=` token becomes the pattern's first
    // character.
    uint32_t p = start + 1;
    bool in_class = false;
    while (true) {
        if (p >= n) {
            error(start, "Unterminated regular expression literal");
            tok_.kind = Tok::Eof;
            return;
        }
        unsigned char c = static_cast<unsigned char>(src_[p]);
        // A raw line break, or the UTF-8 bytes of U+2028 or U+2029, leaves the literal
        // unterminated.
        if (c == '\n' || c == '\r' ||
            (c == 0xE2 && at(p + 1) == '\x80' && (at(p + 2) == '\xA8' || at(p + 2) == '\xA9'))) {
            error(start, "Unterminated regular expression literal");
            tok_.kind = Tok::Eof;
            return;
        }
        if (c == '\\') {
            p += 1;
            // An escaped line break is not skipped, so the next pass reports the literal as
            // unterminated.
            if (p < n && (src_[p] == '\n' || src_[p] == '\r')) continue;
            // Any other escaped character is skipped whole, so "\/" and "\]" neither end the
            // pattern nor close a class.
            if (p < n) p += static_cast<unsigned char>(src_[p]) >= 0x80 ? unicode::decode_utf8(src_, p).len : 1;
            continue;
        }
        // Inside a class a '/' does not end the pattern: /[/]/ is one literal with pattern "[/]".
        if (c == '[') in_class = true;
        else if (c == ']') in_class = false;
        else if (c == '/' && !in_class) break;
        p += c >= 0x80 ? unicode::decode_utf8(src_, p).len : 1;
    }
    tok_.kind = Tok::Regex;
    tok_.value = src_.substr(start + 1, p - start - 1);
    tok_.value_in_buf = false;
    ++p;
    const uint32_t flags_start = p;
    while (p < n) {
        unsigned char c = static_cast<unsigned char>(src_[p]);
        // Flags are read as identifier characters; a non-ASCII identifier character or a backslash
        // is an error rather than the end of the flags.
        if (is_ascii_ident_part(c)) {
            ++p;
        } else if (c >= 0x80 && is_ident_part(unicode::decode_utf8(src_, p).cp)) {
            error(p, "Invalid regular expression flag");
            tok_.kind = Tok::Eof;
            return;
        } else if (c == '\\') {
            error(p, "Invalid regular expression flag");
            tok_.kind = Tok::Eof;
            return;
        } else {
            break;
        }
    }
    tok_.value2 = src_.substr(flags_start, p - flags_start);
    for (size_t i = 0; i < tok_.value2.size(); ++i) {
        char f = tok_.value2[i];
        // Each flag must be one of d, g, i, m, s, u, y, v and appear once: "gi" passes, "gg" fails
        // at its first g, "x" fails at once.
        if (std::strchr("dgimsuyv", f) == nullptr ||
            tok_.value2.find(f, i + 1) != std::string_view::npos) {
            error(flags_start + static_cast<uint32_t>(i), "Invalid regular expression flag");
            tok_.kind = Tok::Eof;
            return;
        }
    }
    pos_ = p;
    tok_.end = p;
}

}  // namespace corvane::parser
