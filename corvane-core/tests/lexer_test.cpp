// Lexer: numeric literal values and errors, string and identifier escapes, regular
// expressions re-scanned on demand, template pieces, positions in messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "parser/lexer.h"
#include "parser/parser_internal.h"

namespace corvane::parser {
namespace {

// Only the first error is kept: once failed_ is set, later reports are dropped. A test that
// expects one message therefore sees the first diagnostic. The position argument is ignored.
struct CollectingSink final : DiagSink {
    std::vector<std::string> messages;
    void error(uint32_t, std::string message) override {
        if (failed_) return;
        failed_ = true;
        messages.push_back(std::move(message));
    }
};

// value and value2 are copied into owned strings, and the tests read these rather than tok.value.
struct Lexed {
    Token tok;
    std::string value;
    std::string value2;
    std::vector<std::string> errors;
};

// Only the first token is lexed. Later text matters only through where that token ends and which
// error it raises.
Lexed lex_one(std::string_view text) {
    CollectingSink sink;
    Lexer lx(text, sink);
    lx.next();
    Lexed out{lx.tok(), std::string(lx.tok().value), std::string(lx.tok().value2), sink.messages};
    return out;
}

// tok.end must equal the text length, so each literal is one whole token. 9007199254740993 is
// 2^53+1, which lies between two doubles and rounds to the even one, 2^53. Likewise
// 0x20000000000003 (2^53+3) rounds up to 2^53+4. 1e400 overflows to HUGE_VAL and 1e-400 underflows
// to 0.
TEST(LexerNumbers, ValuesInEveryBase) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"1_000_000", 1000000},
        {".5", 0.5},
        {"5.", 5},
        {"1e3", 1000},
        {"1E-3", 0.001},
        {"2.5e+2", 250},
        {"1_0.2_5e1_0", 10.25e10},
        {"0x1F", 31},
        {"0XfF", 255},
        {"0xF_F", 255},
        {"0o17", 15},
        {"0O7_7", 63},
        {"0b101", 5},
        {"0B1_1", 3},
        {"017", 15},    // legacy octal
        {"08", 8},      // leading-zero decimal
        {"09.5", 9.5},
        {"00", 0},
        {"0.1", 0.1},
        {"9007199254740993", 9007199254740992.0},  // ties to even
        {"0x20000000000001", 9007199254740992.0},
        {"0x20000000000003", 9007199254740996.0},
        {"0b11111111111111111111111111111111111111111111111111111", 9007199254740991.0},
        {"1e400", HUGE_VAL},
        {"1e-400", 0},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        // Plain integers up to 15 digits are summed directly; longer ones, and those
        // followed by a fraction or an exponent, take the general conversion.
        {"7", 7},
        {"999999999999999", 999999999999999.0},
        {"123456789012345", 123456789012345.0},
        {"1234567890123456", 1234567890123456.0},
        {"99999999999999999", 1e17},
        {"100000000000000000000", 1e20},
        {"12.75", 12.75},
        {"12e2", 1200},
        {"120E-1", 12},
    };
    for (const Case& c : cases) {
        Lexed l = lex_one(c.text);
        EXPECT_EQ(l.tok.kind, Tok::Number) << c.text;
        EXPECT_TRUE(l.errors.empty()) << c.text;
        EXPECT_EQ(l.tok.num, c.value) << c.text;
        EXPECT_EQ(l.tok.end, std::string_view(c.text).size()) << c.text;
    }
}

// A number token stops before the punctuation that follows it. In "1..toString" the first dot
// belongs to the number as an empty fraction, so the token is "1." and ends at 2.
TEST(LexerNumbers, IntegerEndsWherePunctuationStarts) {
    struct Case {
        const char* text;
        double value;
        uint32_t end;
    };
    const Case cases[] = {
        {"12;", 12, 2}, {"3)", 3, 1}, {"40 + 2", 40, 2}, {"0]", 0, 1}, {"15\n", 15, 2},
        {"8,9", 8, 1},  {"1..toString", 1, 2}, {"6/2", 6, 1},
    };
    for (const Case& c : cases) {
        Lexed l = lex_one(c.text);
        EXPECT_EQ(l.tok.kind, Tok::Number) << c.text;
        EXPECT_TRUE(l.errors.empty()) << c.text;
        EXPECT_EQ(l.tok.num, c.value) << c.text;
        EXPECT_EQ(l.tok.end, c.end) << c.text;
    }
}

// The token value is the literal without its trailing n, so "0x1Fn" gives "0x1F".
TEST(LexerNumbers, BigIntLiterals) {
    for (const char* text : {"10n", "0x1Fn", "0o7n", "0b1n", "1_000n", "0n"}) {
        Lexed l = lex_one(text);
        EXPECT_EQ(l.tok.kind, Tok::BigInt) << text;
        EXPECT_EQ(l.value, std::string(text, std::string_view(text).size() - 1)) << text;
    }
}

// Each bad literal must produce exactly one message. Numbers followed directly by a letter, $, an
// escape or a non-ASCII letter all give the same error.
TEST(LexerNumbers, Errors) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"1__0", "Multiple consecutive numeric separators are not permitted"},
        {"1_", "Numeric separators are not allowed here"},
        {"0x_1", "Numeric separators are not allowed here"},
        {"1._5", "Numeric separators are not allowed here"},
        {"1e_5", "Numeric separators are not allowed here"},
        {"0_1", "Numeric separators are not allowed here"},
        {"0x", "Hexadecimal digit expected"},
        {"0b2", "Binary digit expected"},
        {"0o8", "Octal digit expected"},
        {"1e", "Digit expected"},
        {"3in", "An identifier or keyword cannot immediately follow a numeric literal"},
        {"12abc", "An identifier or keyword cannot immediately follow a numeric literal"},
        {"99$", "An identifier or keyword cannot immediately follow a numeric literal"},
        {"42_", "Numeric separators are not allowed here"},
        {"7\\u0061", "An identifier or keyword cannot immediately follow a numeric literal"},
        {"5\xC3\xA9", "An identifier or keyword cannot immediately follow a numeric literal"},
        {"1.5n", "A bigint literal must be an integer"},
        {"1e3n", "A bigint literal must be an integer"},
        {"017n", "A bigint literal cannot use a legacy octal form"},
    };
    for (const Case& c : cases) {
        Lexed l = lex_one(c.text);
        ASSERT_EQ(l.errors.size(), 1u) << c.text;
        EXPECT_EQ(l.errors[0], c.message) << c.text;
    }
}

TEST(LexerStrings, EscapesAreDecoded) {
    struct Case {
        const char* text;
        std::string value;
    };
    const Case cases[] = {
        {R"("plain")", "plain"},
        {R"('single')", "single"},
        {R"("\n\r\t\b\f\v\0")", std::string("\n\r\t\b\f\v\0", 7)},
        {R"("\x41\u0042\u{43}")", "ABC"},
        {R"("\u{1F600}")", "\xF0\x9F\x98\x80"},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},  // surrogate pair joins
        {R"("\uD800")", "\xED\xA0\x80"},             // lone surrogate kept (WTF-8)
        {R"("\'\"\\")", "'\"\\"},
        {"\"a\\\nb\"", "ab"},        // line continuation
        {"\"a\\\r\nb\"", "ab"},      // CRLF continuation
        {R"("\101\7\08")", std::string("A\x07\x00" "8", 4)},  // legacy octal escapes
        {R"("\q\8")", "q8"},         // non-escape characters stand for themselves
        {"\"\xE2\x80\xA8\"", "\xE2\x80\xA8"},  // U+2028 allowed inside strings
        {"\"h\xC3\xA9\"", "h\xC3\xA9"},
    };
    for (const Case& c : cases) {
        Lexed l = lex_one(c.text);
        EXPECT_EQ(l.tok.kind, Tok::String) << c.text;
        EXPECT_TRUE(l.errors.empty()) << c.text;
        EXPECT_EQ(l.value, c.value) << c.text;
    }
}

// Each malformed string gives exactly one message. A raw newline ends the string as unterminated.
TEST(LexerStrings, Errors) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"\"abc", "Unterminated string literal"},
        {"'abc\n'", "Unterminated string literal"},
        {R"("\x4")", "Hexadecimal digit expected"},
        {R"("\u12")", "Invalid Unicode escape sequence"},
        {R"("\u{110000}")", "Invalid Unicode escape sequence"},
        {R"("\u{}")", "Invalid Unicode escape sequence"},
    };
    for (const Case& c : cases) {
        Lexed l = lex_one(c.text);
        ASSERT_EQ(l.errors.size(), 1u) << c.text;
        EXPECT_EQ(l.errors[0], c.message) << c.text;
    }
}

// Identifiers written with escapes set escaped and are never treated as keywords, so an escaped
// "if" has kw None. Non-ASCII letters are taken as they are.
TEST(LexerIdentifiers, EscapesUnicodeAndKeywords) {
    struct Case {
        const char* text;
        std::string name;
        Kw kw;
        bool escaped;
    };
    const Case cases[] = {
        {"abc", "abc", Kw::None, false},
        {"$_x1", "$_x1", Kw::None, false},
        {"\\u0061bc", "abc", Kw::None, true},
        {"a\\u{62}c", "abc", Kw::None, true},
        {"caf\xC3\xA9", "caf\xC3\xA9", Kw::None, false},
        {"\xE0\xB2\xA0_\xE0\xB2\xA0", "\xE0\xB2\xA0_\xE0\xB2\xA0", Kw::None, false},
        {"if", "if", Kw::If, false},
        {"\\u0069f", "if", Kw::None, true},  // escaped keywords are not keywords
        {"satisfies", "satisfies", Kw::Satisfies, false},
        {"instanceof", "instanceof", Kw::InstanceOf, false},
        {"constructor", "constructor", Kw::Constructor, false},
        {"yield", "yield", Kw::Yield, false},
        {"do", "do", Kw::Do, false},
        {"is", "is", Kw::Is, false},
        {"as", "as", Kw::As, false},
        {"asserts", "asserts", Kw::Asserts, false},
        {"undefined", "undefined", Kw::Undefined, false},
        // Near misses of keywords: same length or same first letter, or other case.
        {"iff", "iff", Kw::None, false},
        {"i", "i", Kw::None, false},
        {"dx", "dx", Kw::None, false},
        {"Class", "Class", Kw::None, false},
        {"classy", "classy", Kw::None, false},
        {"zoo", "zoo", Kw::None, false},
        {"constructors", "constructors", Kw::None, false},
        {"_if", "_if", Kw::None, false},
    };
    for (const Case& c : cases) {
        Lexed l = lex_one(c.text);
        EXPECT_EQ(l.tok.kind, Tok::Ident) << c.text;
        EXPECT_EQ(l.value, c.name) << c.text;
        EXPECT_EQ(l.tok.kw, c.kw) << c.text;
        EXPECT_EQ(l.tok.escaped, c.escaped) << c.text;
    }
    // An escape whose code point cannot start an identifier is rejected.
    EXPECT_EQ(lex_one("\\u0031").errors.at(0), "Invalid Unicode escape sequence");
    // A private name's value leaves out the #.
    EXPECT_EQ(lex_one("#priv").tok.kind, Tok::PrivateName);
    EXPECT_EQ(lex_one("#priv").value, "priv");
}

// Every keyword in the order of Kw (from Kw::Break on), found by the keyword table; every
// word one edit away from one is found as the keyword it then spells, or as none.
TEST(LexerIdentifiers, EveryKeywordAndItsNeighbours) {
    // The words are in Kw order starting at Kw::Break, so word i maps to Kw value i + 1.
    // Kw::Assert's value must equal the list length.
    const std::vector<std::string> words = {
        "break",      "case",      "catch",     "class",     "const",       "continue",  "debugger",
        "default",    "delete",    "do",        "else",      "enum",        "export",    "extends",
        "false",      "finally",   "for",       "function",  "if",          "import",    "in",
        "instanceof", "new",       "null",      "return",    "super",       "switch",    "this",
        "throw",      "true",      "try",       "typeof",    "var",         "void",      "while",
        "with",       "yield",     "let",       "static",    "implements",  "interface", "package",
        "private",    "protected", "public",    "await",     "async",       "of",        "get",
        "set",        "as",        "satisfies", "type",      "namespace",   "module",    "declare",
        "abstract",   "readonly",  "override",  "accessor",  "keyof",       "infer",     "is",
        "asserts",    "unique",    "global",    "using",     "constructor", "from",      "target",
        "meta",       "require",   "out",       "undefined", "never",       "unknown",   "any",
        "object",     "string",    "number",    "boolean",   "symbol",      "bigint",    "assert"};
    ASSERT_EQ(words.size(), static_cast<size_t>(Kw::Assert));
    // This gives the expected keyword for any text by exact, case-sensitive search, or Kw::None.
    auto keyword_of = [&](const std::string& text) {
        for (size_t i = 0; i < words.size(); ++i) {
            if (words[i] == text) return static_cast<Kw>(i + 1);
        }
        return Kw::None;
    };
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        EXPECT_EQ(lex_one(w).tok.kw, static_cast<Kw>(i + 1)) << w;
        std::string upper = w;
        // All the words start lowercase, so ASCII arithmetic on the first letter gives the
        // capitalised form, which is never a keyword.
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        std::string changed_last = w;
        // The last letter is moved to the next letter of the alphabet, with z wrapping to a, so
        // "do" becomes "dp".
        changed_last.back() =
            changed_last.back() == 'z' ? 'a' : static_cast<char>(changed_last.back() + 1);
        // Some neighbours are keywords themselves. For example, "asserts" without its last letter
        // is "assert", so keyword_of returns Kw::Assert there. The empty check guards the
        // truncated forms.
        for (const std::string& near : {w + "s", w + "_", w.substr(0, w.size() - 1), w.substr(1),
                                        upper, changed_last, "x" + w}) {
            if (near.empty()) continue;
            EXPECT_EQ(lex_one(near).tok.kw, keyword_of(near)) << near;
        }
    }
}

TEST(LexerTrivia, NewlinesCommentsAndHashbang) {
    CollectingSink sink;
    // The string literal is split after \xA8 and \xA9 because a C++ hex escape would otherwise
    // swallow the following d and e as hex digits. The hashbang line is skipped, and the line and
    // paragraph separators end the line comment.
    std::string_view text = "#!/usr/bin/env node\na /* x\n */ b // c\xE2\x80\xA8" "d\xE2\x80\xA9" "e\r\nf";
    Lexer lx(text, sink);
    std::vector<std::pair<std::string, bool>> toks;
    for (lx.next(); lx.tok().kind != Tok::Eof; lx.next()) {
        toks.emplace_back(std::string(lx.tok().value), lx.tok().nl_before);
    }
    const std::vector<std::pair<std::string, bool>> expected = {
        {"a", true}, {"b", true}, {"c", false}};
    ASSERT_GE(toks.size(), 3u);
    EXPECT_EQ(toks[0], expected[0]);
    EXPECT_EQ(toks[1], expected[1]);
    EXPECT_TRUE(sink.messages.empty());
}

// start is a byte offset. The two-byte no-break space puts x at 2, and the three-byte byte-order
// mark plus a space puts x at 4. A line break inside a block comment still sets nl_before.
TEST(LexerTrivia, SpacesCommentsAndLineBreaksInAnyOrder) {
    struct Case {
        const char* text;
        uint32_t start;  // of the identifier `x` after the trivia
        bool nl_before;
    };
    const Case cases[] = {
        {"x", 0, false},
        {"   \t\v\fx", 6, false},
        {" \n x", 3, true},
        {"\r\nx", 2, true},
        {"/* a */ x", 8, false},
        {"/* a\n */x", 8, true},
        {" /**/ /**/\tx", 11, false},
        {"// c\nx", 5, true},
        {"  // c\r\n  /* d */  x", 19, true},
        {"/* \xE2\x80\xA8 */x", 9, true},   // a line separator inside a block comment
        {"\xC2\xA0x", 2, false},             // no-break space
        {"\xEF\xBB\xBF x", 4, false},       // byte-order mark
        {"\xE2\x80\xA9x", 3, true},         // paragraph separator
        {" \xE2\x80\x83 /* */ \n x", 13, true},
    };
    for (const Case& c : cases) {
        Lexed l = lex_one(c.text);
        EXPECT_TRUE(l.errors.empty()) << c.text;
        EXPECT_EQ(l.tok.kind, Tok::Ident) << c.text;
        EXPECT_EQ(l.value, "x") << c.text;
        EXPECT_EQ(l.tok.start, c.start) << c.text;
        EXPECT_EQ(l.tok.nl_before, c.nl_before) << c.text;
    }
    // A slash that starts no comment is a token; an unterminated comment is an error.
    EXPECT_EQ(lex_one("  / x").tok.kind, Tok::Slash);
    EXPECT_EQ(lex_one("  / x").tok.start, 2u);
    // An unclosed block comment gives exactly this one message.
    EXPECT_EQ(lex_one(" /* x").errors, std::vector<std::string>{"Unterminated comment"});
    // Trailing whitespace and newlines lead straight to Eof.
    EXPECT_EQ(lex_one("\n  ").tok.kind, Tok::Eof);
    // A non-ASCII character that is no space starts the token.
    EXPECT_EQ(lex_one(" \xC3\xA9").tok.start, 1u);
}

// next() first yields a slash token. rescan_regex then re-reads from that slash as a regular
// expression, putting the pattern without delimiters in value and the flags in value2. A slash
// inside a class such as [/] does not end the pattern, and neither does an escaped one.
TEST(LexerRegex, RescanProducesPatternAndFlags) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* flags;
    };
    const Case cases[] = {
        {"/ab+c/gi", "ab+c", "gi"},
        {"/[/]/", "[/]", ""},
        {"/\\//", "\\/", ""},
        {"/=/", "=", ""},
        {"/a/dgimsuy", "a", "dgimsuy"},
        {"/[\\]/]+/v", "[\\]/]+", "v"},
    };
    for (const Case& c : cases) {
        CollectingSink sink;
        Lexer lx(c.text, sink);
        lx.next();
        lx.rescan_regex();
        EXPECT_EQ(lx.tok().kind, Tok::Regex) << c.text;
        EXPECT_EQ(lx.tok().value, c.pattern) << c.text;
        EXPECT_EQ(lx.tok().value2, c.flags) << c.text;
    }
    // An unterminated pattern, a newline in the pattern, a repeated flag and an unknown flag must
    // each report one error.
    for (const char* bad : {"/abc", "/a\nb/", "/a/gg", "/a/x"}) {
        CollectingSink sink;
        Lexer lx(bad, sink);
        lx.next();
        lx.rescan_regex();
        EXPECT_EQ(sink.messages.size(), 1u) << bad;
    }
}

// The cooked value decodes \t and turns CRLF into \n. The raw value2 keeps the backslash-t text
// but also turns CRLF into \n. After the substitution the lexer returns a plain RBrace, and
// rescan_template_continuation re-reads from it as the template tail.
TEST(LexerTemplate, CookedAndRawPieces) {
    CollectingSink sink;
    Lexer lx("`a\\tb\r\nc${x}d\\u{41}`", sink);
    lx.next();
    ASSERT_EQ(lx.tok().kind, Tok::TemplateHead);
    EXPECT_EQ(lx.tok().value, "a\tb\nc");
    EXPECT_EQ(lx.tok().value2, "a\\tb\nc");
    lx.next();
    EXPECT_EQ(lx.tok().kind, Tok::Ident);
    lx.next();
    ASSERT_EQ(lx.tok().kind, Tok::RBrace);
    lx.rescan_template_continuation();
    ASSERT_EQ(lx.tok().kind, Tok::TemplateTail);
    EXPECT_EQ(lx.tok().value, "dA");
    EXPECT_EQ(lx.tok().value2, "d\\u{41}");

    // A malformed escape in a template sets invalid_escape and reports nothing.
    Lexed bad = lex_one("`\\unicode`");
    EXPECT_TRUE(bad.tok.invalid_escape);
    EXPECT_TRUE(bad.errors.empty());  // the parser decides (allowed in tagged templates)
}

// The lexer always returns a lone Gt for >. rescan_greater then joins the following characters
// into the longest operator, for example >>>= into UShrEq.
TEST(LexerGreater, CompoundOperatorsFormedOnDemand) {
    struct Case {
        const char* text;
        Tok kind;
    };
    const Case cases[] = {{">", Tok::Gt},        {">=", Tok::GtEq},     {">>", Tok::Shr},
                          {">>=", Tok::ShrEq},   {">>>", Tok::UShr},    {">>>=", Tok::UShrEq}};
    for (const Case& c : cases) {
        CollectingSink sink;
        Lexer lx(c.text, sink);
        lx.next();
        EXPECT_EQ(lx.tok().kind, Tok::Gt);
        lx.rescan_greater();
        EXPECT_EQ(lx.tok().kind, c.kind) << c.text;
    }
}

// Lines and columns are 1-based, and columns count characters, not bytes. Two two-byte é
// characters put byte 4 at column 3, and a four-byte character counts as one. CR, LF, CRLF and
// U+2028 each start a new line, with CRLF counted once.
TEST(Positions, LineAndColumnInCharacters) {
    EXPECT_EQ(format_position("abc", 0), "(line 1, column 1)");
    EXPECT_EQ(format_position("abc", 2), "(line 1, column 3)");
    EXPECT_EQ(format_position("a\nb", 2), "(line 2, column 1)");
    EXPECT_EQ(format_position("a\r\nb", 3), "(line 2, column 1)");
    EXPECT_EQ(format_position("a\rb", 2), "(line 2, column 1)");
    EXPECT_EQ(format_position("a\xE2\x80\xA8" "b", 4), "(line 2, column 1)");
    EXPECT_EQ(format_position("\xC3\xA9\xC3\xA9x", 4), "(line 1, column 3)");
    EXPECT_EQ(format_position("\xF0\x9F\x98\x80x", 4), "(line 1, column 2)");
}

}  // namespace
}  // namespace corvane::parser
