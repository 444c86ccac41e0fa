// The memo of attempts made while speculating (see Parser::Attempt): what counts as the
// context of an attempt, storing and replaying outcomes, and forgetting them once the
// text they cover can no longer be read again.
#include <algorithm>

#include "parser/parser_internal.h"

namespace corvane::parser {

namespace {
enum ContextBit : uint32_t {
    kInFunction = 1u << 0,
    kAsync = 1u << 1,
    kGenerator = 1u << 2,
    kTopLevel = 1u << 3,
    kNoIn = 1u << 4,
    kCondConsequent = 1u << 5,
    kInClass = 1u << 6,
    kInDecorator = 1u << 7,
    kInHeritage = 1u << 8,
    kNoConditionalTypes = 1u << 9,
    kPendingDeclare = 1u << 10,
    kInLabelChain = 1u << 11,
    kInLoop = 1u << 12,
    kInSwitch = 1u << 13,
    kHasLabels = 1u << 14,
    kFunctionBits = kInFunction | kAsync | kGenerator | kTopLevel,
};
}  // namespace

uint32_t Parser::context_bits() const {
    uint32_t bits = 0;
    if (fn_.in_function) bits |= kInFunction;
    if (fn_.is_async) bits |= kAsync;
    if (fn_.is_generator) bits |= kGenerator;
    if (fn_.top_level) bits |= kTopLevel;
    if (no_in_) bits |= kNoIn;
    if (in_cond_consequent_) bits |= kCondConsequent;
    if (in_class_) bits |= kInClass;
    if (in_decorator_) bits |= kInDecorator;
    if (in_heritage_) bits |= kInHeritage;
    if (no_conditional_types_) bits |= kNoConditionalTypes;
    if (pending_declare_) bits |= kPendingDeclare;
    if (in_label_chain_) bits |= kInLabelChain;
    if (fn_.loop_depth > 0) bits |= kInLoop;
    if (fn_.switch_depth > 0) bits |= kInSwitch;
    if (!fn_.labels.empty()) bits |= kHasLabels;
    return bits;
}

uint32_t Parser::type_context_bits() const { return context_bits() & ~kNoConditionalTypes; }

uint32_t Parser::arrow_context_bits(uint32_t flags) const {
    uint32_t bits = (context_bits() & ~kFunctionBits) | kInFunction;
    if (flags & kFlagAsync) bits |= kAsync;
    return bits;
}

Parser::MemoScope::MemoScope(Parser& parser, uint64_t k)
    : p(parser),
      key(k),
      start(parser.tok().start),
      depth_start(parser.depth_),
      saved_peak(parser.depth_peak_),
      cover_mark(parser.pending_cover_.size()) {
    p.depth_peak_ = p.depth_;
}

Parser::MemoScope::~MemoScope() { p.depth_peak_ = std::max(saved_peak, p.depth_peak_); }

void Parser::MemoScope::done(NodeId node) {
    MemoEntry e;
    e.failed = p.failed_;
    if (!e.failed) {
        if (p.prev_end_ < start + kMemoMinBytes) return;
        e.node = node;
        e.end = static_cast<uint32_t>(p.memo_ends_.size());
        p.memo_ends_.push_back(p.lx_.save());
        e.prev_end = p.prev_end_;
        e.depth_rise = p.depth_peak_ - depth_start;
        e.covers_begin = static_cast<uint32_t>(p.memo_covers_.size());
        e.covers_count = static_cast<uint32_t>(p.pending_cover_.size() - cover_mark);
        p.memo_covers_.insert(p.memo_covers_.end(), p.pending_cover_.begin() + cover_mark,
                              p.pending_cover_.end());
        // The tree must survive any rewind from now on.
        p.keep_nodes_ = p.ast_.nodes.size();
        p.keep_lists_ = p.ast_.lists.size();
        p.keep_strings_ = p.ast_.strings.size();
    }
    const uint32_t offset = static_cast<uint32_t>(key);
    if (p.memo_marks_.empty()) p.memo_marks_.resize(p.src_.size() + 1);
    p.memo_marks_[offset] = true;
    p.memo_.insert_or_assign(key, e);
}

void Parser::memo_answer(uint64_t key, bool answer) {
    MemoEntry e;
    e.failed = !answer;
    if (memo_marks_.empty()) memo_marks_.resize(src_.size() + 1);
    memo_marks_[static_cast<uint32_t>(key)] = true;
    memo_.insert_or_assign(key, e);
}

const Parser::MemoEntry* Parser::memo_find(uint64_t key) {
    const uint32_t offset = static_cast<uint32_t>(key);
    if (memo_marks_.empty() || !memo_marks_[offset]) return nullptr;
    return memo_.find(key);
}

bool Parser::memo_replay(const MemoEntry& e, NodeId& node) {
    if (depth_ + e.depth_rise > kMaxNestingDepth) return false;  // parse it to report that
    depth_peak_ = std::max(depth_peak_, depth_ + e.depth_rise);
    lx_.restore(memo_ends_[e.end]);
    prev_end_ = e.prev_end;
    pending_cover_.insert(pending_cover_.end(), memo_covers_.begin() + e.covers_begin,
                          memo_covers_.begin() + e.covers_begin + e.covers_count);
    node = e.node;
    return true;
}

}  // namespace corvane::parser
