#include "value.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "memory_meter.h"

namespace corvane {

using detail::Cell;
using detail::CellHeader;

// ---------------------------------------------------------------------------
// Cell sizes, as the memory meter counts them: the cell and the capacity of its lists.

namespace {

size_t payload_bytes(const Array& a) { return a.capacity() * sizeof(Value); }
size_t payload_bytes(const ObjectMap& m) { return m.heap_bytes(); }
size_t captures_bytes(const std::vector<std::pair<Str, Value>>& captures) {
    return captures.capacity() * sizeof(captures[0]);
}
// A closure holds its captured list by one reference to the top node, charged apart.
size_t payload_bytes(const Closure&) { return 0; }
size_t payload_bytes(const GeneratorObject& g) {
    size_t bytes = captures_bytes(g.captures);
    if (const auto& f = g.suspended) {
        bytes += (f->locals.capacity() + f->stack.capacity()) * sizeof(Value) +
                 f->spread_marks.capacity() * sizeof(size_t) +
                 f->receivers.capacity() * sizeof(SuspendedReceiver) +
                 f->try_blocks.capacity() * sizeof(SuspendedTry);
    }
    return bytes;
}
size_t payload_bytes(const BuiltinMethod&) { return 0; }

// A new cell holding `value`, charged to the running program's meter.
template <class T>
Cell<T>* new_cell(T value) {
    auto* cell = new Cell<T>(std::move(value));
    detail::charge_cell(cell, sizeof(Cell<T>) + payload_bytes(cell->value));
    return cell;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and assignment

Value Value::string(Str s) {
    Value v;
    v.tag_ = Tag::String;
    v.u_.h = s.leak();
    return v;
}

Value Value::array(Array elements) {
    Value v;
    v.u_.h = new_cell<Array>(std::move(elements));
    v.tag_ = Tag::Array;
    return v;
}

Value Value::object(ObjectMap map) {
    Value v;
    v.u_.h = new_cell<ObjectMap>(std::move(map));
    v.tag_ = Tag::Object;
    return v;
}

Value Value::function(Closure closure) {
    Value v;
    v.u_.h = new_cell<Closure>(std::move(closure));
    v.tag_ = Tag::Function;
    return v;
}

Value Value::generator(GeneratorObject gen) {
    Value v;
    v.u_.h = new_cell<GeneratorObject>(std::move(gen));
    v.tag_ = Tag::Generator;
    return v;
}

Value Value::builtin_method(Str object, Str method) {
    Value v;
    v.u_.h = new_cell<BuiltinMethod>(BuiltinMethod{std::move(object), std::move(method)});
    v.tag_ = Tag::BuiltinMethod;
    return v;
}

// ---------------------------------------------------------------------------
// Copy-on-write access

// A shared cell is cloned (charged as a new cell); a unique one is re-measured first, so
// growth made through the previous mutable access is counted now.
template <class T>
T& Value::unique_payload() {
    auto* cell = static_cast<Cell<T>*>(u_.h);
    if (cell->refs > 1) {
        auto* fresh = new_cell<T>(T(cell->value));  // copies share nested cells: O(size)
        --cell->refs;
        u_.h = fresh;
        cell = fresh;
    } else {
        detail::remeasure_cell(cell, sizeof(Cell<T>) + payload_bytes(cell->value));
    }
    return cell->value;
}

Array& Value::array_mut() { return unique_payload<Array>(); }
ObjectMap& Value::object_mut() { return unique_payload<ObjectMap>(); }
Closure& Value::closure_mut() { return unique_payload<Closure>(); }
GeneratorObject& Value::generator_mut() { return unique_payload<GeneratorObject>(); }

// ---------------------------------------------------------------------------
// Destruction
//
// Freeing a cell frees the values it holds, which may be the last holders of further
// cells: an array nested 100,000 deep, or `a = [a, a]` repeated, would recurse once per
// level. Instead, a container whose count reaches zero goes onto a chain of dying cells,
// and one loop takes their children out one at a time: each child's count is decremented,
// and a child container that reaches zero joins the chain in turn. A cell is deleted only
// once it holds no values, so no destructor ever reaches a nested value. The chain runs
// through the dead cells' own headers, so the release path never allocates.

class ValueReleaser {
public:
    static void release(Tag tag, CellHeader* cell) noexcept {
        DyingChain chain;
        chain.push(tag, cell);
        while (!chain.empty()) {
            Value child;
            if (take_child(chain.top_tag(), chain.top(), child)) {
                drop(child, chain);
            } else {
                Tag dead_tag = chain.top_tag();
                CellHeader* dead = chain.pop();
                delete_empty(dead_tag, dead);
            }
        }
    }

private:
    // A stack of dead container cells. Each cell's header holds the link to the cell
    // below it, with that cell's kind in the link's low bits (cells are 8-byte aligned).
    class DyingChain {
    public:
        bool empty() const { return top_ == nullptr; }
        CellHeader* top() const { return top_; }
        Tag top_tag() const { return top_tag_; }
        void push(Tag tag, CellHeader* cell) {
            detail::credit_cell(cell);  // before the header becomes a link
            const uintptr_t link = reinterpret_cast<uintptr_t>(top_) | code_of(top_tag_);
            cell->refs = static_cast<uint32_t>(link);
            cell->spare = static_cast<uint32_t>(static_cast<uint64_t>(link) >> 32);
            top_ = cell;
            top_tag_ = tag;
        }
        CellHeader* pop() {
            CellHeader* cell = top_;
            const uintptr_t link = static_cast<uintptr_t>(
                (static_cast<uint64_t>(cell->spare) << 32) | cell->refs);
            top_ = reinterpret_cast<CellHeader*>(link & ~kCodeMask);
            top_tag_ = tag_of(link & kCodeMask);
            return cell;
        }

    private:
        static constexpr uintptr_t kCodeMask = 3;
        static uintptr_t code_of(Tag tag) {
            return static_cast<uintptr_t>(tag) - static_cast<uintptr_t>(Tag::Array);
        }
        static Tag tag_of(uintptr_t code) {
            return static_cast<Tag>(code + static_cast<uintptr_t>(Tag::Array));
        }

        CellHeader* top_ = nullptr;
        Tag top_tag_ = Tag::Array;
    };
    static_assert(alignof(Cell<Array>) >= 4 && alignof(Cell<ObjectMap>) >= 4 &&
                      alignof(Cell<Closure>) >= 4 && alignof(Cell<GeneratorObject>) >= 4,
                  "the chain keeps a cell's kind in the low bits of its address");
    static_assert(static_cast<int>(Tag::Generator) - static_cast<int>(Tag::Array) == 3,
                  "the four container kinds fit in two bits");

    static bool is_container(Tag tag) { return tag >= Tag::Array && tag <= Tag::Generator; }

    // Moves the last value out of a list; false when the list is empty.
    static bool pop_into(std::vector<Value>& values, Value& out) {
        if (values.empty()) return false;
        out = std::move(values.back());
        values.pop_back();
        return true;
    }
    static bool pop_into(std::vector<std::pair<Str, Value>>& pairs, Value& out) {
        if (pairs.empty()) return false;
        out = std::move(pairs.back().second);
        pairs.pop_back();
        return true;
    }

    // Takes one captured value out of a dying closure. A node or part the closure shares
    // with other holders is only let go of; what it holds alone is emptied value by value
    // from the end (a node or part is freed once empty), so nested closures never recurse.
    static bool take_capture(CaptureList& captures, Value& out) {
        CaptureNodeRef& top = captures.top_for_release();
        if (CapturePartRef* p = captures.emptying()) {
            // A part held alone: its values go first.
            if (take_from_part(const_cast<CapturePart*>(p->get()), out)) return true;
            captures.emptying() = nullptr;
        }
        while (top) {
            if (top->refs > 1) {
                top = CaptureNodeRef();
                return false;
            }
            // A patched top's patches go first, then its trees.
            if (top->patches > 0 && take_patches(*top.mut(), captures.emptying(), out)) return true;
            if (take_below(top, captures.emptying(), out)) return true;
        }
        return false;
    }

    // Takes the last container value out of a part held alone. The values after it hold
    // no further values (numbers, texts, builtin methods) and are freed on the spot, so a
    // part of plain values is emptied in one go. False once the part is empty.
    static bool take_from_part(CapturePart* part, Value& out) {
        PartEntries& entries = part->entries;
        while (!entries.empty()) {
            Value& last = entries.back().second;
            if (is_container(last.tag_)) {
                out = std::move(last);
                entries.pop_back();
                return true;
            }
            entries.pop_back();
        }
        return false;
    }

    // Takes the first value out of the last patches of `n` it holds alone, letting go of
    // the patches after it; false once every patch is let go of.
    static bool take_patches(CaptureNode& n, CapturePartRef*& emptying, Value& out) {
        while (n.patches > 0) {
            CapturePartRef& p = n.patch_parts()[n.patches - 1];
            if (p && p->refs == 1 && take_from_part(const_cast<CapturePart*>(p.get()), out)) {
                emptying = &p;
                return true;
            }
            p = CapturePartRef();
            --n.patches;
        }
        return false;
    }

    // Walks down the last children `top` (held alone) holds alone, to the first value to
    // take. On the way, the children after it are let go of (shared ones) or freed (empty
    // ones) without starting again from the top; false once a node below `top`, or `top`
    // itself, has been emptied and freed.
    static bool take_below(CaptureNodeRef& top, CapturePartRef*& emptying, Value& out) {
        CaptureNodeRef* holder = &top;
        for (;;) {
            CaptureNode* n = holder->mut();
            CaptureNodeRef* below = nullptr;
            while (n->capacity > 0 && !below) {
                const uint32_t last = n->capacity - 1;
                if (n->over_parts()) {
                    CapturePartRef& p = n->part_slots()[last];
                    if (p && p->refs == 1 &&
                        take_from_part(const_cast<CapturePart*>(p.get()), out)) {
                        emptying = &p;
                        return true;
                    }
                    p = CapturePartRef();  // missing, shared (let go of) or emptied (freed)
                } else if (CaptureNodeRef& c = n->node_slots()[last]; c && c->refs == 1) {
                    below = &c;
                    break;
                } else {
                    c = CaptureNodeRef();  // missing or shared: let go of
                }
                // A dying node's slots past the last occupied one stay empty: the next
                // walk down starts at the last occupied one.
                n->capacity = last;
            }
            if (!below) {
                *holder = CaptureNodeRef();  // nothing left below it
                return false;
            }
            holder = below;
        }
    }

    // Takes one value out of a dying container; false when it holds none any more.
    static bool take_child(Tag tag, CellHeader* cell, Value& out) {
        switch (tag) {
            case Tag::Array: return pop_into(static_cast<Cell<Array>*>(cell)->value, out);
            case Tag::Object: {
                auto& entries = static_cast<Cell<ObjectMap>*>(cell)->value.entries_;
                if (entries.empty()) return false;
                out = std::move(entries.back().value);
                entries.pop_back();
                return true;
            }
            case Tag::Function:
                return take_capture(static_cast<Cell<Closure>*>(cell)->value.captures, out);
            case Tag::Generator: {
                GeneratorObject& gen = static_cast<Cell<GeneratorObject>*>(cell)->value;
                if (pop_into(gen.captures, out)) return true;
                if (gen.this_value) {
                    out = std::move(*gen.this_value);
                    gen.this_value.reset();
                    return true;
                }
                if (!gen.suspended) return false;
                if (pop_into(gen.suspended->locals, out) || pop_into(gen.suspended->stack, out)) return true;
                auto& receivers = gen.suspended->receivers;
                if (receivers.empty()) return false;
                out = std::move(receivers.back().this_value);
                receivers.pop_back();
                return true;
            }
            default: return false;
        }
    }

    // Gives up one hold on a child taken out of a dying container. A container whose
    // count reaches zero joins the chain; texts and builtin methods are freed on the spot
    // (they hold no values).
    static void drop(Value& child, DyingChain& chain) {
        if (!is_container(child.tag_)) return;  // the caller's `child` frees it
        CellHeader* cell = child.u_.h;
        const Tag tag = child.tag_;
        child.tag_ = Tag::Undefined;  // this function now owns the hold
        if (--cell->refs == 0) chain.push(tag, cell);
    }

    static void delete_empty(Tag tag, CellHeader* cell) {
        switch (tag) {
            case Tag::Array: delete static_cast<Cell<Array>*>(cell); break;
            case Tag::Object: delete static_cast<Cell<ObjectMap>*>(cell); break;
            case Tag::Function: delete static_cast<Cell<Closure>*>(cell); break;
            case Tag::Generator: delete static_cast<Cell<GeneratorObject>*>(cell); break;
            default: break;
        }
    }
};

void Value::free_cell(Tag tag, CellHeader* cell) noexcept {
    switch (tag) {
        case Tag::String: Str::destroy(static_cast<Str::Cell*>(cell)); return;
        case Tag::BuiltinMethod:
            detail::credit_cell(cell);
            delete static_cast<Cell<BuiltinMethod>*>(cell);
            return;
        default: ValueReleaser::release(tag, cell); return;
    }
}

// ---------------------------------------------------------------------------
// Charging the cells a rebuilt machine holds

void HeldCells::add(const Value& root) {
    visit(root);
    while (!pending_.empty()) {
        const Value* v = pending_.back();
        pending_.pop_back();
        switch (v->tag()) {
            case Tag::Array:
                for (const Value& e : v->as_array()) visit(e);
                break;
            case Tag::Object:
                for (const auto& e : v->as_object()) visit(e.value);
                break;
            case Tag::Function:
                visit_captures(v->as_closure().captures.top().get());
                break;
            case Tag::Generator: {
                const GeneratorObject& g = v->as_generator();
                for (const auto& c : g.captures) visit(c.second);
                if (g.this_value) visit(*g.this_value);
                if (g.suspended) {
                    for (const Value& e : g.suspended->locals) visit(e);
                    for (const Value& e : g.suspended->stack) visit(e);
                    for (const auto& r : g.suspended->receivers) visit(r.this_value);
                }
                break;
            }
            default: break;
        }
    }
}

// Charges a node or part of captured variables met for the first time, as visit() charges
// a cell.
void HeldCells::charge_capture_cell(const detail::CellHeader& header, size_t bytes) {
    MemoryMeter* meter = MemoryMeter::active();
    auto* cell = const_cast<detail::CellHeader*>(&header);
    if (meter && cell->spare) {
        meter->add(cell->spare);
    } else {
        detail::charge_cell(cell, bytes);
    }
}

// Charges the nodes and parts of a captured list met for the first time, and visits the
// values of those parts. Each node is entered once, so the walk is linear in the cells.
void HeldCells::visit_captures(const CaptureNode* top) {
    if (!top || !seen_.insert(top).second) return;
    std::vector<const CaptureNode*> nodes{top};
    while (!nodes.empty()) {
        const CaptureNode* n = nodes.back();
        nodes.pop_back();
        charge_capture_cell(*n, CaptureNodeRef::bytes_of(*n));
        for (uint32_t i = 0; i < n->patches; ++i) visit_capture_part(n->patch_parts()[i].get());
        for (uint32_t i = 0; i < n->capacity; ++i) {
            if (!n->over_parts()) {
                const CaptureNode* c = n->node_slots()[i].get();
                if (c && seen_.insert(c).second) nodes.push_back(c);
                continue;
            }
            visit_capture_part(n->part_slots()[i].get());
        }
    }
}

void HeldCells::visit_capture_part(const CapturePart* part) {
    if (!part || !seen_.insert(part).second) return;
    charge_capture_cell(*part, CapturePartRef::bytes_of(*part));
    for (const auto& c : part->entries) visit(c.second);
}

// Charges a cell met for the first time: what it recorded when it was made (by an earlier
// run in this process), or its present size for a cell made outside any run (decoded).
void HeldCells::visit(const Value& v) {
    if (!v.is_heap() || !v.u_.h || !seen_.insert(v.u_.h).second) return;
    CellHeader* cell = v.u_.h;
    MemoryMeter* meter = MemoryMeter::active();
    if (meter && cell->spare) {
        meter->add(cell->spare);
    } else {
        size_t bytes = 0;
        switch (v.tag_) {
            case Tag::String: bytes = sizeof(Str::Cell) + v.as_str_view().size() + 1; break;
            case Tag::Array: bytes = sizeof(Cell<Array>) + payload_bytes(v.as_array()); break;
            case Tag::Object: bytes = sizeof(Cell<ObjectMap>) + payload_bytes(v.as_object()); break;
            case Tag::Function: bytes = sizeof(Cell<Closure>) + payload_bytes(v.as_closure()); break;
            case Tag::Generator:
                bytes = sizeof(Cell<GeneratorObject>) + payload_bytes(v.as_generator());
                break;
            default: bytes = sizeof(Cell<BuiltinMethod>); break;
        }
        detail::charge_cell(cell, bytes);
    }
    if (v.tag_ >= Tag::Array && v.tag_ <= Tag::Generator) pending_.push_back(&v);
}

// ---------------------------------------------------------------------------
// ObjectMap

namespace {
// Texts equal; a name read through the same constant it was written with (the compiler
// shares one text per name) is the same bytes, found without comparing them.
[[gnu::always_inline]] inline bool same_key_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.data() == b.data() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}
}  // namespace

std::ptrdiff_t ObjectMap::lookup(std::string_view key, uint64_t hash) const {
    if (index_.empty()) {
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (same_key_text(entries_[i].key.view(), key)) return static_cast<std::ptrdiff_t>(i);
        }
        return -1;
    }
    size_t mask = index_.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        uint32_t e = index_[slot];
        if (e == 0) return -1;
        const Entry& entry = entries_[e - 1];
        if (entry.key.hash() == hash && same_key_text(entry.key.view(), key)) return e - 1;
    }
}

const Value* ObjectMap::find(std::string_view key) const {
    std::ptrdiff_t i = lookup(key, index_.empty() ? 0 : hash_text(key));
    return i < 0 ? nullptr : &entries_[static_cast<size_t>(i)].value;
}

Value* ObjectMap::find_mut(std::string_view key) {
    std::ptrdiff_t i = lookup(key, index_.empty() ? 0 : hash_text(key));
    return i < 0 ? nullptr : &entries_[static_cast<size_t>(i)].value;
}

void ObjectMap::index_insert(uint32_t entry, uint64_t hash) {
    size_t mask = index_.size() - 1;
    size_t slot = hash & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = entry + 1;
}

void ObjectMap::rebuild_index() {
    size_t capacity = 16;
    while (capacity < entries_.size() * 2) capacity *= 2;
    index_.assign(capacity, 0);
    for (size_t i = 0; i < entries_.size(); ++i) {
        index_insert(static_cast<uint32_t>(i), entries_[i].key.hash());
    }
}

void ObjectMap::set(Str key, Value value) {
    uint64_t hash = index_.empty() ? 0 : key.hash();
    std::ptrdiff_t i = lookup(key.view(), hash);
    if (i >= 0) {
        entries_[static_cast<size_t>(i)].value = std::move(value);
        return;
    }
    entries_.push_back(Entry{std::move(key), std::move(value)});
    if (entries_.size() > kIndexThreshold) {
        if (index_.empty() || entries_.size() * 2 > index_.size()) {
            rebuild_index();
        } else {
            index_insert(static_cast<uint32_t>(entries_.size() - 1), entries_.back().key.hash());
        }
    }
}

size_t ObjectMap::heap_bytes() const {
    return entries_.capacity() * sizeof(Entry) + index_.capacity() * sizeof(uint32_t);
}

bool ObjectMap::erase(std::string_view key) {
    std::ptrdiff_t i = lookup(key, index_.empty() ? 0 : hash_text(key));
    if (i < 0) return false;
    entries_.erase(entries_.begin() + i);
    if (entries_.size() > kIndexThreshold) {
        rebuild_index();
    } else {
        index_.clear();
    }
    return true;
}

// ---------------------------------------------------------------------------
// The four basic operations

std::string_view type_name(const Value& v) {
    static constexpr std::string_view names[] = {
        "undefined", "null",   "boolean",  "number", "number",   "string",
        "object",    "object", "function", "object", "function",
    };
    return names[static_cast<size_t>(v.tag())];
}

bool is_truthy(const Value& v) {
    switch (v.tag()) {
        case Tag::Undefined:
        case Tag::Null: return false;
        case Tag::Bool: return v.as_bool();
        case Tag::Int: return v.as_int() != 0;
        case Tag::Float: {
            double d = v.as_float();
            return !(d == 0 || std::isnan(d));
        }
        case Tag::String: return !v.as_str_view().empty();
        default: return true;
    }
}

bool strict_eq(const Value& a, const Value& b) {
    switch (a.tag()) {
        case Tag::Undefined: return b.is_undefined();
        case Tag::Null: return b.is_null();
        case Tag::Bool: return b.is_bool() && a.as_bool() == b.as_bool();
        case Tag::Int:
            if (b.is_int()) return a.as_int() == b.as_int();
            return b.is_float() && static_cast<double>(a.as_int()) == b.as_float();
        case Tag::Float: return b.is_number() && a.as_float() == b.as_number();
        case Tag::String: return b.is_string() && a.as_str_view() == b.as_str_view();
        default: return false;
    }
}

bool eq(const Value& a, const Value& b) { return strict_eq(a, b); }

}  // namespace corvane
