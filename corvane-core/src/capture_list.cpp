// Captured lists: parts of (name, value) pairs under a tree of shared nodes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "memory_meter.h"
#include "value.h"

namespace corvane {

// ---------------------------------------------------------------------------
// Parts

CapturePart* CapturePart::make(size_t capacity) {
    void* memory = ::operator new(sizeof(CapturePart) + capacity * sizeof(PartEntries::Entry));
    return new (memory) CapturePart(static_cast<uint32_t>(capacity));
}

size_t CapturePartRef::bytes_of(const CapturePart& part) {
    return sizeof(CapturePart) + part.entries.capacity() * sizeof(PartEntries::Entry);
}

CapturePartRef CapturePartRef::adopt(CapturePart* part) noexcept {
    detail::charge_cell(part, bytes_of(*part));
    CapturePartRef ref;
    ref.p_ = part;
    return ref;
}

void CapturePartRef::destroy(CapturePart* part) noexcept {
    detail::credit_cell(part);
    part->~CapturePart();
    ::operator delete(part);
}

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
    void* memory = ::operator new(sizeof(CaptureNode) + capacity * sizeof(void*));
    auto* node = new (memory) CaptureNode(capacity, height);
    for (uint32_t i = 0; i < capacity; ++i) {
        if (node->over_parts()) {
            new (node->part_slots() + i) CapturePartRef();
        } else {
            new (node->node_slots() + i) CaptureNodeRef();
        }
    }
    return node;
}

size_t CaptureNodeRef::bytes_of(const CaptureNode& node) {
    return sizeof(CaptureNode) + node.capacity * sizeof(void*);
}

CaptureNodeRef CaptureNodeRef::adopt(CaptureNode* node) noexcept {
    detail::charge_cell(node, bytes_of(*node));
    CaptureNodeRef ref;
    ref.p_ = node;
    return ref;
}

// Children go with their node: the recursion is as deep as the tree is high (a few levels).
// The values of a part freed here are released by the values' own walk, which never
// recurses.
void CaptureNodeRef::destroy(CaptureNode* node) noexcept {
    detail::credit_cell(node);
    for (uint32_t i = 0; i < node->capacity; ++i) {
        if (node->over_parts()) {
            node->part_slots()[i].~CapturePartRef();
        } else {
            node->node_slots()[i].~CaptureNodeRef();
        }
    }
    node->~CaptureNode();
    ::operator delete(node);
}

CaptureNode& CaptureNodeRef::own() {
    if (p_->refs == 1) return *p_;
    const CaptureNode& from = *p_;
    void* memory = ::operator new(sizeof(CaptureNode) + from.capacity * sizeof(void*));
    auto* copy = new (memory) CaptureNode(from.capacity, from.height);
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

// ---------------------------------------------------------------------------
// Reading

PartCursor::PartCursor(const CaptureNode* top) {
    if (!top || top->parts == 0) return;
    nodes_[0] = top;
    depth_ = 1;
    advance();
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
            const CapturePartRef& p = n->part_slots()[k];
            if (p && !p->entries.empty()) {
                part_ = &p;
                return;
            }
        } else if (const CaptureNodeRef& c = n->node_slots()[k]; c && c->parts > 0) {
            // The trees the machine builds stay far below this depth (see the makers).
            if (depth_ == kMaxDepth) std::abort();
            nodes_[depth_] = c.get();
            next_[depth_] = 0;
            ++depth_;
        }
    }
}

const CapturePartRef& CaptureList::Parts::operator[](size_t i) const {
    static const CapturePartRef none;
    const CaptureNode* n = top_;
    while (n && i < n->parts) {
        const CaptureNode* below = nullptr;
        for (uint32_t k = 0; k < n->capacity && !below; ++k) {
            if (n->over_parts()) {
                const CapturePartRef& p = n->part_slots()[k];
                if (!p || p->entries.empty()) continue;
                if (i == 0) return p;
                --i;
            } else if (const CaptureNodeRef& c = n->node_slots()[k]) {
                if (i < c->parts) {
                    below = c.get();
                } else {
                    i -= c->parts;
                }
            }
        }
        n = below;
    }
    return none;  // out of range: the caller checked the size
}

const CaptureList::Entry& CaptureList::operator[](size_t i) const {
    const CaptureNode* n = top_.get();
    while (n) {
        const CaptureNode* below = nullptr;
        for (uint32_t k = 0; k < n->capacity && !below; ++k) {
            if (n->over_parts()) {
                const CapturePartRef& p = n->part_slots()[k];
                if (!p) continue;
                if (i < p->entries.size()) return p->entries[i];
                i -= p->entries.size();
            } else if (const CaptureNodeRef& c = n->node_slots()[k]) {
                if (i < c->entries) {
                    below = c.get();
                } else {
                    i -= c->entries;
                }
            }
        }
        n = below;
    }
    static const Entry none;
    return none;  // out of range: the caller checked the size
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

}  // namespace

void CaptureList::append_part(const CapturePartRef& part) {
    if (!part || part->entries.empty()) return;
    append_part_to(top_, part);
}

void CaptureList::emplace_back(Str name, Value value) {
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
    CaptureNode* path[PartCursor::kMaxDepth];
    size_t depth = 0;
    if (CapturePartRef* last = own_last_part(top_, path, depth)) {
        last->unique(n);
        return;
    }
    append_part_to(top_, CapturePartRef::adopt(CapturePart::make(n)));
}

}  // namespace corvane
