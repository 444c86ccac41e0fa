// Closures made in a wide scope after a few writes share the scope's trees and carry the
// written runs as patches on their top node: such a list reads exactly as the plain list
// of the same pairs in every way (walk, positions, part count, snapshot bytes), calls
// install the same globals, and dying lists give back everything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snapshot/byte_writer.h"
#include "snapshot/value_codec.h"
#include "small_stack.h"
#include "source_run.h"
#include "value.h"

namespace corvane {
namespace {

std::string encode_value(const Value& v) {
    codec::ByteWriter w;
    codec::ValueWriter values(w);
    EXPECT_TRUE(values.write(v));
    return w.take();
}

std::string declarations(const char* prefix, int count) {
    std::string src;
    for (int i = 0; i < count; ++i) {
        src += "let ";
        src += prefix;
        src += std::to_string(i) + " = " + std::to_string(i) + "; ";
    }
    return src;
}

// The same pairs as `list`, appended one by one (a plain tree, no patches).
CaptureList plain_copy(const CaptureList& list) {
    CaptureList plain;
    for (const auto& [name, value] : list) plain.emplace_back(name, value);
    return plain;
}

// Checks a closure's list against its plain copy; returns whether the list was patched.
bool expect_reads_as_plain(const Value& closure) {
    const CaptureList& list = closure.as_closure().captures;
    const CaptureList plain = plain_copy(list);
    EXPECT_TRUE(!plain.top() || plain.top()->patches == 0);
    EXPECT_EQ(list.size(), plain.size());
    size_t non_empty = 0;
    for (PartCursor c(list.top().get()); c.part(); c.advance()) ++non_empty;
    EXPECT_EQ(list.parts().size(), non_empty);
    size_t at_positions = 0;
    for (size_t i = 0; i < list.parts().size(); ++i)
        at_positions += list.parts()[i]->entries.size();
    EXPECT_EQ(at_positions, list.size());
    for (size_t i = 0; i < list.size(); i += 7) {
        EXPECT_EQ(list[i].first.view(), plain[i].first.view()) << i;
        EXPECT_TRUE(list[i].second.same_bits(plain[i].second)) << i;
    }
    const Value plain_closure =
        Value::function(Closure{closure.as_closure().func_index, plain});
    EXPECT_EQ(encode_value(closure), encode_value(plain_closure));
    return list.top() && list.top()->patches > 0;
}

const Array& array_local(const test::SourceRun& r, std::string_view name) {
    const std::vector<Str>& names = r.vm->program.local_names;
    size_t slot = 0;
    while (names.at(slot).view() != name) ++slot;
    return r.vm->frames.at(0).locals.at(slot).as_array();
}

// Writes between closures: one run, the same run again, a variable emptied (its run
// shrinks) and set again, more runs than a tree keeps as patches, and a frame of a
// function with its own wide scope above the top level's.
TEST(CapturePatch, PatchedListsReadAsTheirPlainCopy) {
    const std::string src = declarations("v", 300) +
                            "let fs: any[] = []; "
                            "fs[fs.length] = () => v1; v250 = -1; fs[fs.length] = () => v2; "
                            "v250 = -2; fs[fs.length] = () => v3; v7 = undefined; "
                            "fs[fs.length] = () => v4; v7 = 'back'; v8 = undefined; "
                            "fs[fs.length] = () => v5; "
                            "for (let k = 0; k < 20; k++) { v10 = k; v40 = k; v80 = k; v120 = k; "
                            "v160 = k; v200 = k; v240 = k; v280 = k; v299 = k; v0 = k; "
                            "fs[fs.length] = () => v6 } "
                            "function inner(n: number) { let gs: any[] = []; " +
                            declarations("w", 120) +
                            "for (let j = 0; j < n; j++) { w3 = j; w100 = j; "
                            "gs[gs.length] = () => w3 + w100 } return gs } "
                            "for (const g of inner(5)) fs[fs.length] = g; fs.length";
    test::SourceRun r = test::run_program(src);
    ASSERT_EQ(r.text, "30");
    const Array& fs = array_local(r, "fs");
    size_t patched = 0;
    for (const Value& f : fs) patched += expect_reads_as_plain(f) ? 1 : 0;
    // The early writes and the inner function's are patches; ten runs written between two
    // closures are more than a tree keeps aside, so those closures' trees took them in.
    EXPECT_GE(patched, 5u);
    EXPECT_LT(patched, fs.size());
}

// What closures made between writes return when called does not depend on how many other
// variables are in scope: a narrow scope makes plain lists, a wide one patched lists.
TEST(CapturePatch, CallsDoNotDependOnTheWidthOfTheScope) {
    const std::string body =
        "let seen: string[] = []; let fs: any[] = []; "
        "for (let k = 0; k < 12; k++) { a = k; b = k * 2; "
        "if (k % 3 == 0) { c = undefined } else { c = k } "
        "fs[fs.length] = () => [a, b, c].join(); seen[seen.length] = [a, b, c].join() } "
        "fs.map((f) => f()).join('|') + ' / ' + seen.join('|')";
    const std::string narrow = test::run_text("let a: any = 0; let b: any = 0; let c: any = 0; " + body);
    const std::string wide = test::run_text(declarations("v", 150) + "let a: any = 0; " +
                                            declarations("w", 150) + "let b: any = 0; " +
                                            declarations("x", 150) + "let c: any = 0; " + body);
    EXPECT_EQ(narrow.rfind("error", 0), std::string::npos) << narrow;
    EXPECT_EQ(narrow, wide);
}

// A chain of closures in a wide scope, each holding the one before in a patched run, dies
// without recursion and gives back everything (the sanitizer build checks for leaks).
TEST(CapturePatch, ChainsOfPatchedListsDie) {
    test::run_on_small_stack([] {
        const std::string src = declarations("v", 100) +
                                "let prev: any = 0; let made = 0; "
                                "for (let i = 0; i < 50000; i++) { const f = () => prev; "
                                "prev = f; made++ } prev = 0; made";
        EXPECT_EQ(test::run_text(src), "50000");
    });
}

}  // namespace
}  // namespace corvane
