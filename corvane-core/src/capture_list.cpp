// Captured lists: parts of (name, value) pairs under a tree of shared nodes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "memory_meter.h"
#include "value.h"

namespace corvane {

// ---------------------------------------------------------------------------
// Blocks

namespace {

// Freed blocks of one size, kept on this thread for the next nodes and parts of up to that
// size: a closure made after a write makes a few of each, and lets go of as many when an
// older list dies. Bounded, so a dying tree of any size gives most of its blocks back.
// The charges are the cells' own (capacity), not the block's.
class BlockPool {
  public:
    explicit BlockPool(size_t bytes) : bytes_(bytes) {}
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;
    ~BlockPool() {
        while (count_ > 0) ::operator delete(blocks_[--count_]);
        closed_ = true;
    }
    void* take() { return count_ > 0 ? blocks_[--count_] : ::operator new(bytes_); }
    void give(void* block) {
        if (count_ < kMaxBlocks && !closed_) {
            blocks_[count_++] = block;
        } else {
            ::operator delete(block);
        }
    }

  private:
    static constexpr size_t kMaxBlocks = 64;
    size_t bytes_;
    size_t count_ = 0;
    bool closed_ = false;  // the thread is ending: blocks go straight back
    void* blocks_[kMaxBlocks];
};

// Nodes of up to kFan children and parts of up to kPooledPairs pairs come from the pools.
constexpr size_t kPooledPairs = 8;

// `words`: the node's slots, and two words per patch (its part and its place).
size_t node_bytes(size_t words) {
    return sizeof(CaptureNode) + words * sizeof(void*);
}
size_t node_words(const CaptureNode& node) {
    return node.capacity + 2 * size_t{node.patches};
}
size_t part_bytes(size_t capacity) {
    return sizeof(CapturePart) + capacity * sizeof(PartEntries::Entry);
}

BlockPool& node_pool() {
    thread_local BlockPool pool(node_bytes(CaptureNode::kFan));
    return pool;
}
BlockPool& part_pool() {
    thread_local BlockPool pool(part_bytes(kPooledPairs));
    return pool;
}

void* new_node_block(size_t words) {
    return words <= CaptureNode::kFan ? node_pool().take() : ::operator new(node_bytes(words));
}
// `words` may be fewer than the block was made for (a dying node gives up its slots), never
// more: a pooled block is at least the pool's size.
void free_node_block(void* block, size_t words) {
    if (words <= CaptureNode::kFan) {
        node_pool().give(block);
    } else {
        ::operator delete(block);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Parts

CapturePart* CapturePart::make(size_t capacity) {
    void* memory =
        capacity <= kPooledPairs ? part_pool().take() : ::operator new(part_bytes(capacity));
    return new (memory) CapturePart(static_cast<uint32_t>(capacity));
}

template <>
size_t CapturePartRef::bytes_of(const CapturePart& part) {
    return sizeof(CapturePart) + part.entries.capacity() * sizeof(PartEntries::Entry);
}

template <>
CapturePartRef CapturePartRef::adopt(CapturePart* part) noexcept {
    detail::charge_cell(part, bytes_of(*part));
    CapturePartRef ref;
    ref.p_ = part;
    return ref;
}

template <>
void CapturePartRef::destroy(CapturePart* part) noexcept {
    detail::credit_cell(part);
    const size_t capacity = part->entries.capacity();
    part->~CapturePart();
    if (capacity <= kPooledPairs) {
        part_pool().give(part);
    } else {
        ::operator delete(part);
    }
}

template <>
CapturePart& CapturePartRef::unique(size_t room) {
    const size_t size = p_ ? p_->entries.size() : 0;
    if (!p_ || p_->refs > 1 || p_->entries.capacity() < size + room) {
        CapturePart* fresh = CapturePart::make(std::max(size + room, 2 * size));
        const bool alone = p_ && p_->refs == 1;
        for (size_t i = 0; i < size; ++i) {
            auto& e = p_->entries[i];
            if (alone) {
                fresh->entries.emplace_back(std::move(e.first), std::move(e.second));
            } else {
                fresh->entries.emplace_back(e.first, e.second);
            }
        }
        *this = adopt(fresh);
    }
    return *p_;
}

// ---------------------------------------------------------------------------
// Nodes

CaptureNode* CaptureNode::make(uint32_t capacity, uint32_t height) {
    static_assert(sizeof(CapturePartRef) == sizeof(void*) &&
                  sizeof(CaptureNodeRef) == sizeof(void*));
    auto* node = new (new_node_block(capacity)) CaptureNode(capacity, height);
    for (uint32_t i = 0; i < capacity; ++i) {
        if (node->over_parts()) {
            new (node->part_slots() + i) CapturePartRef();
        } else {
            new (node->node_slots() + i) CaptureNodeRef();
        }
    }
    return node;
}

CaptureNode* CaptureNode::make_patched(uint32_t trees, uint32_t patches, uint32_t height) {
    const size_t words = trees + 2 * size_t{patches};
    auto* node = new (new_node_block(words)) CaptureNode(trees, height);
    node->patches = static_cast<uint16_t>(patches);
    for (uint32_t i = 0; i < trees; ++i) new (node->node_slots() + i) CaptureNodeRef();
    for (uint32_t i = 0; i < patches; ++i) {
        new (node->patch_parts() + i) CapturePartRef();
        node->patch_keys()[i] = 0;
    }
    return node;
}

template <>
size_t CaptureNodeRef::bytes_of(const CaptureNode& node) {
    return node_bytes(node_words(node));
}

template <>
CaptureNodeRef CaptureNodeRef::adopt(CaptureNode* node) noexcept {
    detail::charge_cell(node, bytes_of(*node));
    CaptureNodeRef ref;
    ref.p_ = node;
    return ref;
}

// Children go with their node: the recursion is as deep as the tree is high (a few levels).
// The values of a part freed here are released by the values' own walk, which never
// recurses.
template <>
void CaptureNodeRef::destroy(CaptureNode* node) noexcept {
    detail::credit_cell(node);
    for (uint32_t i = 0; i < node->capacity; ++i) {
        if (node->over_parts()) {
            node->part_slots()[i].~CapturePartRef();
        } else {
            node->node_slots()[i].~CaptureNodeRef();
        }
    }
    for (uint32_t i = 0; i < node->patches; ++i) node->patch_parts()[i].~CapturePartRef();
    const size_t words = node_words(*node);
    node->~CaptureNode();
    free_node_block(node, words);
}

// Never called on a patched top: lists are appended to only after being made plain.
template <>
CaptureNode& CaptureNodeRef::own() {
    if (p_->refs == 1) return *p_;
    const CaptureNode& from = *p_;
    auto* copy = new (new_node_block(from.capacity)) CaptureNode(from.capacity, from.height);
    for (uint32_t i = 0; i < from.capacity; ++i) {
        if (from.over_parts()) {
            new (copy->part_slots() + i) CapturePartRef(from.part_slots()[i]);
        } else {
            new (copy->node_slots() + i) CaptureNodeRef(from.node_slots()[i]);
        }
    }
    copy->entries = from.entries;
    copy->parts = from.parts;
    copy->installed_in = from.installed_in;
    *this = adopt(copy);
    return *p_;
}

template <>
CaptureNodeRef CaptureNodeRef::over_parts(const CapturePartRef* const* parts, size_t count) {
    auto* node = new (new_node_block(count)) CaptureNode(static_cast<uint32_t>(count), 1);
    for (size_t i = 0; i < count; ++i) {
        const CapturePart& p = *parts[i]->get();
        node->entries += p.entries.size();
        node->installed_in = i == 0 || node->installed_in == p.installed_in ? p.installed_in : 0;
        new (node->part_slots() + i) CapturePartRef(*parts[i]);
    }
    node->parts = count;
    return adopt(node);
}

// ---------------------------------------------------------------------------
// Reading

PartCursor::PartCursor(const CaptureNode* top) {
    if (!top || top->parts == 0) return;
    nodes_[0] = top;
    depth_ = 1;
    if (top->patches > 0) patched_ = top;
    advance();
}

// Below a patched top, the path's second node is the top of the tree being read (the
// top's slot next_[0] - 1) and first_run_ tells the runs of each node on the path.
const CapturePartRef* PartCursor::read_slot(const CaptureNode& n, uint32_t k) {
    if (patch_ < patched_->patches) {
        const uint64_t key = patched_->patch_keys()[patch_];
        if (key == CaptureNode::patch_key(next_[0] - 1, first_run_[depth_ - 1] + k)) {
            return &patched_->patch_parts()[patch_++];
        }
    }
    return &n.part_slots()[k];
}

bool PartCursor::enters(const CaptureNode& n, uint32_t k, const CaptureNode* child) const {
    if (!child) return false;
    if (child->parts > 0) return true;
    // An empty subtree is read only for a patch within it.
    if (!patched_ || patch_ == patched_->patches) return false;
    const uint64_t key = patched_->patch_keys()[patch_];
    if (depth_ == 1) return CaptureNode::patch_tree(key) == k;
    const size_t covered = CaptureNode::run_span(n.height - 1u);
    const size_t first = first_run_[depth_ - 1] + k * covered;
    const size_t run = CaptureNode::patch_run(key);
    return CaptureNode::patch_tree(key) == next_[0] - 1 && run >= first && run < first + covered;
}

void PartCursor::advance() {
    part_ = nullptr;
    while (depth_ > 0) {
        const CaptureNode* n = nodes_[depth_ - 1];
        uint32_t& next = next_[depth_ - 1];
        if (next == n->capacity) {
            --depth_;
            continue;
        }
        const uint32_t k = next++;
        if (n->over_parts()) {
            const CapturePartRef* p = patched_ ? read_slot(*n, k) : &n->part_slots()[k];
            if (*p && !(*p)->entries.empty()) {
                part_ = p;
                return;
            }
        } else if (const CaptureNode* c = n->node_slots()[k].get(); enters(*n, k, c)) {
            // The trees the machine builds stay far below this depth (see the makers).
            if (depth_ == kMaxDepth) std::abort();
            nodes_[depth_] = c;
            next_[depth_] = 0;
            first_run_[depth_] =
                depth_ == 1 ? 0 : first_run_[depth_ - 1] + k * CaptureNode::run_span(n->height - 1u);
            ++depth_;
        }
    }
}

namespace {

// The part holding position `i` of what `n` holds, where a part holds `part_size` of the
// positions and a node `node_size`; `i` becomes the position within the part. Null past
// the end.
template <class PartSize, class NodeSize>
const CapturePartRef* descend(const CaptureNode* n, size_t& i, PartSize part_size,
                              NodeSize node_size) {
    if (n && n->patches > 0) {
        // A patched top is read part by part (only tests read lists by position).
        for (PartCursor c(n); c.part(); c.advance()) {
            const size_t size = part_size(*c.part()->get());
            if (i < size) return c.part();
            i -= size;
        }
        return nullptr;
    }
    while (n) {
        const CaptureNode* below = nullptr;
        for (uint32_t k = 0; k < n->capacity && !below; ++k) {
            if (n->over_parts()) {
                const CapturePartRef& p = n->part_slots()[k];
                const size_t size = p ? part_size(*p.get()) : 0;
                if (i < size) return &p;
                i -= size;
            } else if (const CaptureNodeRef& c = n->node_slots()[k]) {
                const size_t size = node_size(*c.get());
                if (i < size) {
                    below = c.get();
                } else {
                    i -= size;
                }
            }
        }
        n = below;
    }
    return nullptr;
}

}  // namespace

const CapturePartRef& CaptureList::Parts::operator[](size_t i) const {
    static const CapturePartRef none;
    const CapturePartRef* p = descend(
        top_, i, [](const CapturePart& part) -> size_t { return part.entries.empty() ? 0 : 1; },
        [](const CaptureNode& node) { return node.parts; });
    return p ? *p : none;  // none: out of range, the caller checked the size
}

const CaptureList::Entry& CaptureList::operator[](size_t i) const {
    static const Entry none;
    const CapturePartRef* p = descend(
        top_.get(), i, [](const CapturePart& part) { return part.entries.size(); },
        [](const CaptureNode& node) { return node.entries; });
    return p ? (*p)->entries[i] : none;  // none: out of range, the caller checked the size
}

// ---------------------------------------------------------------------------
// Appending

namespace {

// The slot after the last occupied one.
uint32_t used_slots(const CaptureNode& n) {
    uint32_t used = n.capacity;
    while (used > 0 && (n.over_parts() ? !n.part_slots()[used - 1] : !n.node_slots()[used - 1]))
        --used;
    return used;
}

// Whether a part can go after everything below `n` without a new top.
bool has_room(const CaptureNode& n) {
    const uint32_t used = used_slots(n);
    if (used < n.capacity) return true;
    return !n.over_parts() && has_room(*n.node_slots()[used - 1].get());
}

// Counts a part coming below `n`. The node vouches for the installation of its names only
// while the part vouches for the same.
void count_part(CaptureNode& n, const CapturePart& part) {
    n.entries += part.entries.size();
    n.parts += part.entries.empty() ? 0 : 1;
    if (n.installed_in != part.installed_in) n.installed_in = 0;
}

// Puts a part after everything below `n`, which this list alone holds and which has room.
void append_below(CaptureNode& n, CapturePartRef part) {
    count_part(n, *part.get());
    const uint32_t used = used_slots(n);
    if (n.over_parts()) {
        n.part_slots()[used] = std::move(part);
        return;
    }
    if (used > 0 && has_room(*n.node_slots()[used - 1].get())) {
        append_below(n.node_slots()[used - 1].own(), std::move(part));
        return;
    }
    CaptureNodeRef chain =
        CaptureNodeRef::adopt(CaptureNode::make(CaptureNode::kFan, n.height - 1));
    append_below(chain.own(), std::move(part));
    n.node_slots()[used] = std::move(chain);
}

// Appends a part, empty or not, under a new top when the tree is full.
void append_part_to(CaptureNodeRef& top, CapturePartRef part) {
    if (!top) top = CaptureNodeRef::adopt(CaptureNode::make(CaptureNode::kFan, 1));
    if (!has_room(*top.get())) {
        CaptureNode* higher = CaptureNode::make(CaptureNode::kFan, top->height + 1);
        higher->entries = top->entries;
        higher->parts = top->parts;
        higher->installed_in = top->installed_in;
        higher->node_slots()[0] = std::move(top);
        top = CaptureNodeRef::adopt(higher);
    }
    append_below(top.own(), std::move(part));
}

// The nodes down to the last part of the list, when this list alone holds all of them and
// the part; `path` receives them (top first). Null otherwise.
CapturePartRef* own_last_part(const CaptureNodeRef& top, CaptureNode** path, size_t& depth) {
    depth = 0;
    CaptureNode* n = top.mut();
    while (n && n->refs == 1 && depth < PartCursor::kMaxDepth) {
        path[depth++] = n;
        const uint32_t used = used_slots(*n);
        if (used == 0) return nullptr;
        if (n->over_parts()) {
            CapturePartRef& p = n->part_slots()[used - 1];
            return p->refs == 1 ? &p : nullptr;
        }
        n = n->node_slots()[used - 1].mut();
    }
    return nullptr;
}

// A patched top as a plain list of the same parts.
void make_plain(CaptureNodeRef& top) {
    if (!top || top->patches == 0) return;
    CaptureNodeRef plain;
    for (PartCursor c(top.get()); c.part(); c.advance()) append_part_to(plain, *c.part());
    top = std::move(plain);
}

}  // namespace

void CaptureList::append_part(const CapturePartRef& part) {
    if (!part || part->entries.empty()) return;
    make_plain(top_);
    append_part_to(top_, part);
}

void CaptureList::emplace_back(Str name, Value value) {
    make_plain(top_);
    CaptureNode* path[PartCursor::kMaxDepth];
    size_t depth = 0;
    CapturePartRef* last = own_last_part(top_, path, depth);
    if (!last) {
        CapturePart* part = CapturePart::make(1);
        part->entries.emplace_back(std::move(name), std::move(value));
        append_part_to(top_, CapturePartRef::adopt(part));
        return;
    }
    const bool was_empty = (*last)->entries.empty();
    last->unique(1).entries.emplace_back(std::move(name), std::move(value));
    for (size_t i = 0; i < depth; ++i) {
        path[i]->entries += 1;
        path[i]->parts += was_empty ? 1 : 0;
        path[i]->installed_in = 0;
    }
}

void CaptureList::reserve(size_t n) {
    make_plain(top_);
    CaptureNode* path[PartCursor::kMaxDepth];
    size_t depth = 0;
    if (CapturePartRef* last = own_last_part(top_, path, depth)) {
        last->unique(n);
        return;
    }
    append_part_to(top_, CapturePartRef::adopt(CapturePart::make(n)));
}

}  // namespace corvane
