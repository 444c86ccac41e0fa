// Every program under corpus/valid parses without diagnostics; every program under
// corpus/invalid yields at least one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "parser/ast.h"

namespace corvane::parser {
namespace {

// The corpus lives next to this file: tests/corpus/{valid,invalid}/*.ts.
std::vector<std::pair<std::string, std::string>> corpus_files(const char* kind) {
    namespace fs = std::filesystem;
    // The directory is CORVANE_TESTS_DIR joined with corpus and the kind, which is valid or
    // invalid.
    const fs::path dir = fs::path(CORVANE_TESTS_DIR) / "corpus" / kind;
    std::vector<std::pair<std::string, std::string>> out;
    std::error_code ec;
    // With the error_code form, a missing directory yields no entries instead of throwing, and the
    // callers' empty check then reports it.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.path().extension() != ".ts") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        out.emplace_back(entry.path().filename().string(), ss.str());
    }
    // Sorting by file name gives the same order on every run, since directory order is
    // unspecified.
    std::sort(out.begin(), out.end());
    return out;
}


TEST(ParserCorpus, ValidProgramsParse) {
    auto files = corpus_files("valid");
    ASSERT_FALSE(files.empty());
    for (const auto& [path, text] : files) {
        ParseResult r = parse_typescript(text);
        // The conditional reads diagnostics.front() only when parsing failed, so a success never
        // reads the list.
        EXPECT_TRUE(r.ok()) << path << ": " << (r.ok() ? "" : r.diagnostics.front());
        EXPECT_FALSE(r.statements().empty()) << path;
    }
}

TEST(ParserCorpus, InvalidProgramsReportAnError) {
    auto files = corpus_files("invalid");
    ASSERT_FALSE(files.empty());
    for (const auto& [path, text] : files) {
        ParseResult r = parse_typescript(text);
        // ASSERT rather than EXPECT makes the next line's front() run only on a failed result.
        ASSERT_FALSE(r.ok()) << path;
        // Each diagnostic must name a position, checked by its "(line " text.
        EXPECT_NE(r.diagnostics.front().find("(line "), std::string::npos) << path;
    }
}

}  // namespace
}  // namespace corvane::parser
