// The parser's work grows linearly with its text whatever the text makes it guess: type
// arguments after `<`, arrow-function heads after `(`, destructuring covers, patterns in
// function types. The work is counted in tokens scanned (every re-read included), so the
// checks are exact and independent of the machine's speed.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "parser/ast.h"
#include "parser/front_end.h"
#include "front_end_shapes.h"
#include "small_stack.h"

namespace corvane {
namespace {

using test::kAdversarialShapes;
using test::nest;
using test::repeat;
using test::Shape;

// Ordinary code scans about 0.6 tokens per byte; every shape above stays within ten
// times that, at any length and any depth the parser accepts.
constexpr double kMaxTokensPerByte = 6.0;

struct Work {
    bool ok = false;
    std::string error;
    double tokens_per_byte = 0;
};

Work work_of(const Shape& shape, int depth, size_t bytes) {
    std::string text;
    const std::string statement = shape.statement(depth);
    while (text.size() < bytes) text += statement;
    parser::ParseResult r = parser::parse_typescript(text);
    Work w;
    w.ok = r.ok();
    if (!w.ok) w.error = r.diagnostics.front();
    w.tokens_per_byte = static_cast<double>(r.tokens_scanned) / static_cast<double>(text.size());
    return w;
}

TEST(FrontEndWork, AdversarialShapesCostAConstantPerByte) {
    for (const Shape& shape : kAdversarialShapes) {
        SCOPED_TRACE(shape.name);
        const Work shallow = work_of(shape, 4, 20'000);
        ASSERT_TRUE(shallow.ok) << shallow.error;
        for (int depth : {4, 14, 40}) {
            SCOPED_TRACE(depth);
            const Work small = work_of(shape, depth, 20'000);
            const Work large = work_of(shape, depth, 200'000);
            if (!small.ok) {
                // Only the nesting limit may refuse a shape, and it does so at once.
                EXPECT_NE(small.error.find("Nesting too deep"), std::string::npos) << small.error;
                EXPECT_LT(small.tokens_per_byte, 1.0);
                continue;
            }
            EXPECT_LE(small.tokens_per_byte, kMaxTokensPerByte);
            // Ten times the text, the same work per byte.
            EXPECT_NEAR(large.tokens_per_byte, small.tokens_per_byte, 0.05 * small.tokens_per_byte);
            // Deeper nesting does not make a byte dearer.
            EXPECT_LE(small.tokens_per_byte, 1.25 * shallow.tokens_per_byte);
        }
    }
}

// The same shapes cut off inside their nesting at the end of the text: the guesses that
// were open fail there, at the last byte, and the parser still did linear work.
TEST(FrontEndWork, ShapesCutOffAtTheEndCostLinearWork) {
    for (const Shape& shape : kAdversarialShapes) {
        SCOPED_TRACE(shape.name);
        for (int depth : {14, 40}) {
            std::string text = repeat(shape.statement(depth), 200);
            std::string last = shape.statement(depth);
            last.resize(last.size() - last.size() / 3);  // cut inside the nesting
            text += last;
            parser::ParseResult r = parser::parse_typescript(text);
            EXPECT_LE(static_cast<double>(r.tokens_scanned) / static_cast<double>(text.size()),
                      kMaxTokensPerByte);
        }
    }
}

// The 130-byte program that used to take seconds: 14 levels of `s<i<(`.
std::string issue_text(int levels) {
    return "let x=0,s=0,i=0; x=" + nest("s<i<(x=", "1", ")", levels);
}

TEST(FrontEndWork, NestedLessThanParenthesesParseLikeOrdinaryCode) {
    const std::string text = issue_text(14);
    parser::ParseResult r = parser::parse_typescript(text);
    ASSERT_TRUE(r.ok()) << r.diagnostics.front();
    EXPECT_LE(static_cast<double>(r.tokens_scanned) / static_cast<double>(text.size()),
              kMaxTokensPerByte);
    auto program = front_end::parse(text);
    EXPECT_TRUE(program.has_value());
}

// Ten times as deep: past the nesting limit, a clean error on a 512 KiB stack.
TEST(FrontEndWork, TenTimesDeeperIsACleanErrorOnASmallStack) {
    std::string error;
    test::run_on_small_stack([&] {
        auto program = front_end::parse(issue_text(140));
        if (!program) error = program.error().display();
    });
    EXPECT_EQ(error.rfind("parse error: Nesting too deep", 0), 0u) << error;
}

}  // namespace
}  // namespace corvane
