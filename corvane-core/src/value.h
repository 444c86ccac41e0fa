// The engine's dynamic value.
//
// The language has value semantics: every copy of an array, object, closure or generator
// behaves as a deep copy. Payloads live in reference-counted, copy-on-write cells, so a
// copy costs one count increment and a mutation first makes its cell unique (`*_mut`).
// Counts are not atomic: a run is single-threaded and runs never share cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "str.h"

namespace corvane {

class Value;
class ObjectMap;
struct Closure;
struct GeneratorObject;
struct BuiltinMethod;

// Declared order is fixed: the index is what snapshots write and what `typeof` indexes.
enum class Tag : uint8_t {
    Undefined,
    Null,
    Bool,
    Int,
    Float,
    String,
    Array,
    Object,
    Function,
    Generator,
    BuiltinMethod,
};

using Array = std::vector<Value>;

namespace detail {
template <class T>
struct Cell : CellHeader {
    explicit Cell(T v) : CellHeader{1}, value(std::move(v)) {}
    T value;
};
}  // namespace detail

class Value {
public:
    Value() noexcept : tag_(Tag::Undefined) { u_.i = 0; }
    // Copies, moves and destruction are on every path of the machine: always inlined.
    [[gnu::always_inline]] Value(const Value& other) noexcept : tag_(other.tag_), u_(other.u_) {
        if (is_heap() && u_.h) ++u_.h->refs;
    }
    [[gnu::always_inline]] Value(Value&& other) noexcept : tag_(other.tag_), u_(other.u_) {
        other.tag_ = Tag::Undefined;
    }
    [[gnu::always_inline]] Value& operator=(const Value& other) noexcept {
        Value copy(other);
        std::swap(tag_, copy.tag_);
        std::swap(u_, copy.u_);
        return *this;
    }
    [[gnu::always_inline]] Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            Value old(std::move(*this));
            tag_ = other.tag_;
            u_ = other.u_;
            other.tag_ = Tag::Undefined;
        }
        return *this;
    }
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 at -O3 follows a moved-from Value through inlined test fixtures and reports the
// header decrement as out of bounds of an empty array; the pointer is null-checked.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
    [[gnu::always_inline]] ~Value() {
        if (is_heap() && u_.h && --u_.h->refs == 0) free_cell(tag_, u_.h);
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

    static Value undefined() { return {}; }
    static Value null() {
        Value v;
        v.tag_ = Tag::Null;
        return v;
    }
    static Value boolean(bool b) {
        Value v;
        v.tag_ = Tag::Bool;
        v.u_.i = 0;
        v.u_.b = b;
        return v;
    }
    static Value integer(int64_t i) {
        Value v;
        v.tag_ = Tag::Int;
        v.u_.i = i;
        return v;
    }
    static Value number(double d) {  // always a Float
        Value v;
        v.tag_ = Tag::Float;
        v.u_.f = d;
        return v;
    }
    static Value string(Str s);
    static Value string(std::string_view s) { return string(Str(s)); }
    static Value string(const char* s) { return string(Str(s)); }
    static Value string(const std::string& s) { return string(Str(s)); }
    static Value array(Array elements);
    static Value object(ObjectMap map);
    static Value function(Closure closure);
    static Value generator(GeneratorObject gen);
    static Value builtin_method(Str object, Str method);

    Tag tag() const { return tag_; }
    bool is_undefined() const { return tag_ == Tag::Undefined; }
    bool is_null() const { return tag_ == Tag::Null; }
    bool is_nullish() const { return tag_ == Tag::Undefined || tag_ == Tag::Null; }
    bool is_bool() const { return tag_ == Tag::Bool; }
    bool is_int() const { return tag_ == Tag::Int; }
    bool is_float() const { return tag_ == Tag::Float; }
    bool is_number() const { return tag_ == Tag::Int || tag_ == Tag::Float; }
    bool is_string() const { return tag_ == Tag::String; }
    bool is_array() const { return tag_ == Tag::Array; }
    bool is_object() const { return tag_ == Tag::Object; }
    bool is_function() const { return tag_ == Tag::Function; }
    bool is_generator() const { return tag_ == Tag::Generator; }
    bool is_builtin_method() const { return tag_ == Tag::BuiltinMethod; }

    // Accessors; the caller has checked the tag.
    bool as_bool() const { return u_.b; }
    int64_t as_int() const { return u_.i; }
    double as_float() const { return u_.f; }
    // An Int or a Float as a double.
    double as_number() const { return tag_ == Tag::Int ? static_cast<double>(u_.i) : u_.f; }
    // The text of a String (shares it) and a view of it.
    Str as_string() const { return Str::share(static_cast<Str::Cell*>(u_.h)); }
    std::string_view as_str_view() const { return Str::view_of(static_cast<Str::Cell*>(u_.h)); }
    // The hash of a String's text (kept in its cell after the first use).
    uint64_t string_hash() const { return Str::hash_of(static_cast<const Str::Cell*>(u_.h)); }
    const Array& as_array() const { return static_cast<detail::Cell<Array>*>(u_.h)->value; }
    const ObjectMap& as_object() const;
    const Closure& as_closure() const;
    const GeneratorObject& as_generator() const;
    const BuiltinMethod& as_builtin_method() const;

    // Mutable access: makes the cell unique first (cloning it when it is shared).
    Array& array_mut();
    ObjectMap& object_mut();
    Closure& closure_mut();
    GeneratorObject& generator_mut();

    // Appends to a String that this value holds alone (ref_count() == 1): in place when the
    // text's cell has room, so building a text piece by piece costs linear time.
    void append_to_unique_string(std::string_view tail) {
        u_.h = Str::append_unique(static_cast<Str::Cell*>(u_.h), tail);
    }
    // The bytes such an append allocates (0 when the text's cell has room).
    size_t string_grown_bytes(size_t tail) const {
        return Str::grown_bytes(static_cast<const Str::Cell*>(u_.h), tail);
    }

    // True when both values hold the very same heap cell (a cheap "is this the copy I
    // pushed" test for the machine; never a language-level identity).
    bool same_cell(const Value& other) const {
        return is_heap() && tag_ == other.tag_ && u_.h == other.u_.h;
    }
    // True when both values are the same bits: equal scalars (floats bit for bit) or the
    // same heap cell. A holder of a cell sees every change of the variable it was copied
    // from as different bits, since a shared cell is cloned before it is changed.
    bool same_bits(const Value& other) const {
        return tag_ == other.tag_ && (tag_ <= Tag::Null || u_.i == other.u_.i);
    }
    // Number of holders of the heap cell (1 for values without a cell).
    uint32_t ref_count() const { return is_heap() && u_.h ? u_.h->refs : 1; }

private:
    union Payload {
        bool b;
        int64_t i;
        double f;
        detail::CellHeader* h;  // String (null for the empty text) and every container
    };

    bool is_heap() const { return tag_ >= Tag::String; }
    // Frees a cell whose count reached zero, without recursing into nested values.
    static void free_cell(Tag tag, detail::CellHeader* cell) noexcept;
    template <class T>
    T& unique_payload();
    friend class ValueReleaser;
    friend class HeldCells;

    Tag tag_;
    Payload u_;
};

static_assert(sizeof(Value) == 16, "a value is a tag and one machine word");

// An insertion-ordered map from text to value. Storing to an existing key replaces the
// value and keeps the key's position. A hash index is kept once the map grows past a few
// entries; small maps are searched linearly.
class ObjectMap {
public:
    struct Entry {
        Str key;
        Value value;
        bool operator==(const Entry&) const = delete;
    };

    ObjectMap() = default;

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

    const Value* find(std::string_view key) const;
    // The member named `key` (whose hash its cell keeps).
    const Value* find_key(const Str& key) const {
        std::ptrdiff_t i = lookup(key.view(), index_.empty() ? 0 : key.hash());
        return i < 0 ? nullptr : &entries_[static_cast<size_t>(i)].value;
    }
    // The member named by the text of a String value (whose hash its cell keeps).
    const Value* find_string(const Value& key) const {
        std::ptrdiff_t i = lookup(key.as_str_view(), index_.empty() ? 0 : key.string_hash());
        return i < 0 ? nullptr : &entries_[static_cast<size_t>(i)].value;
    }
    Value* find_mut(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Inserts at the end, or replaces the value of an existing key in place.
    void set(Str key, Value value);
    // Removes a key (later keys move up one position). Returns whether it was present.
    bool erase(std::string_view key);
    void reserve(size_t n) { entries_.reserve(n); }
    // Bytes of the map's own lists (entries and hash index) at their capacity.
    size_t heap_bytes() const;
    // The value at an insertion position (for walks that mutate values in place).
    Value& value_at(size_t i) { return entries_[i].value; }

private:
    friend class ValueReleaser;
    static constexpr size_t kIndexThreshold = 8;

    std::ptrdiff_t lookup(std::string_view key, uint64_t hash) const;
    void rebuild_index();
    void index_insert(uint32_t entry, uint64_t hash);

    std::vector<Entry> entries_;
    std::vector<uint32_t> index_;  // slot -> entry + 1; 0 marks an empty slot
};

// The (name, value) pairs of a capture part, stored right after the part in the same
// allocation, up to a capacity fixed when the part is made.
class PartEntries {
public:
    using Entry = std::pair<Str, Value>;
    explicit PartEntries(uint32_t capacity) : capacity_(capacity) {}
    PartEntries(const PartEntries&) = delete;
    PartEntries& operator=(const PartEntries&) = delete;
    ~PartEntries() {
        for (uint32_t i = 0; i < size_; ++i) data()[i].~Entry();
    }

    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    Entry* data() { return reinterpret_cast<Entry*>(this + 1); }
    const Entry* data() const { return reinterpret_cast<const Entry*>(this + 1); }
    const Entry& operator[](size_t i) const { return data()[i]; }
    Entry& operator[](size_t i) { return data()[i]; }
    const Entry* begin() const { return data(); }
    const Entry* end() const { return data() + size_; }
    Entry& back() { return data()[size_ - 1]; }
    const Entry& back() const { return data()[size_ - 1]; }
    // The caller keeps within the capacity.
    void emplace_back(Str name, Value value) {
        new (data() + size_) Entry(std::move(name), std::move(value));
        ++size_;
    }
    void pop_back() { data()[--size_].~Entry(); }

private:
    uint32_t size_ = 0;
    uint32_t capacity_;
};

// A run of captured variables, (name, value) in capture order. Never changed once shared:
// the closures made while a run of variables stays as it was all hold the same part.
struct CapturePart : detail::CellHeader {
    // A part with room for `capacity` pairs (made with `new`'s counterpart `destroy`).
    static CapturePart* make(size_t capacity);
    // The globals state (see Vm) in which every name of the part was last made a global; a
    // call that finds it unchanged has nothing of this part to install.
    mutable uint64_t installed_in = 0;
    PartEntries entries;  // last: its pairs follow it

private:
    explicit CapturePart(uint32_t capacity) : detail::CellHeader{1}, entries(capacity) {}
};
static_assert(sizeof(CapturePart) % alignof(std::pair<Str, Value>) == 0,
              "a part's pairs follow it directly");

struct CaptureNode;

// A counted reference to a part or a node of a captured list (`Cell`), made with count 1 by
// the cell's maker and freed by `destroy` when the last reference goes.
template <class Cell>
class CaptureRef {
public:
    CaptureRef() noexcept = default;
    // Takes over a cell made by its maker (count 1), charging it to the active meter.
    static CaptureRef adopt(Cell* cell) noexcept;
    CaptureRef(const CaptureRef& other) noexcept : p_(other.p_) {
        if (p_) ++p_->refs;
    }
    CaptureRef(CaptureRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    CaptureRef& operator=(const CaptureRef& other) noexcept {
        CaptureRef copy(other);
        std::swap(p_, copy.p_);
        return *this;
    }
    CaptureRef& operator=(CaptureRef&& other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~CaptureRef() {
        if (p_ && --p_->refs == 0) destroy(p_);
    }

    const Cell* get() const { return p_; }
    const Cell* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // The cell for the release of values, which alone holds it (the caller checked).
    Cell* mut() const { return p_; }

    // Parts only: the part for appending, with room for `room` pairs: this one when
    // nothing else holds it and it has the room, else a fresh copy put in its place.
    CapturePart& unique(size_t room);
    // Nodes only: the node for changing: this one when nothing else holds it, else a copy
    // put in its place.
    CaptureNode& own();
    // Nodes only: a new node over these parts (none of them null or empty).
    static CaptureRef over_parts(const CaptureRef<CapturePart>* const* parts, size_t count);

    // Frees a cell nothing holds any more (credits its charge; a node lets go of its
    // children).
    static void destroy(Cell* cell) noexcept;
    // Bytes a cell is charged: the cell and its pairs' or children's slots.
    static size_t bytes_of(const Cell& cell);

private:
    Cell* p_ = nullptr;
};

using CapturePartRef = CaptureRef<CapturePart>;
using CaptureNodeRef = CaptureRef<CaptureNode>;

// Defined for parts and nodes in capture_list.cpp.
template <>
CapturePartRef CapturePartRef::adopt(CapturePart* cell) noexcept;
template <>
void CapturePartRef::destroy(CapturePart* cell) noexcept;
template <>
size_t CapturePartRef::bytes_of(const CapturePart& cell);
template <>
CapturePart& CapturePartRef::unique(size_t room);
template <>
CaptureNodeRef CaptureNodeRef::adopt(CaptureNode* cell) noexcept;
template <>
void CaptureNodeRef::destroy(CaptureNode* cell) noexcept;
template <>
size_t CaptureNodeRef::bytes_of(const CaptureNode& cell);
template <>
CaptureNode& CaptureNodeRef::own();
template <>
CaptureNodeRef CaptureNodeRef::over_parts(const CapturePartRef* const* parts, size_t count);

// An inner node of a captured list: its children in capture order, either parts (height
// 1) or nodes of smaller height. A child may be missing (null) or an empty part; both read
// as nothing. Never changed once shared, so a list is one counted reference to its top
// node, and lists that differ in a few runs of variables share every other node and part.
//
// The top node of a closure's list may also carry patches: its children are then the
// trees of runs of a scope (see RunTree: the run at slot k of a node of height h starts
// at k * kFan^(h-1) within the node), and each patch puts a part in place of one run of
// one of them, so the list reads as those trees with the patched runs replaced. A closure
// made after a few runs were written shares the trees as they were and takes the changed
// runs alone, instead of copying the trees' paths down to them.
struct CaptureNode : detail::CellHeader {
    // Children of the nodes the machine keeps its runs of variables in: a changed run
    // copies this many references per level on its path.
    static constexpr uint32_t kFanBits = 3;
    static constexpr uint32_t kFan = 1u << kFanBits;
    // The runs a node of a tree of runs covers at a height.
    static size_t run_span(uint32_t height) { return size_t{1} << (kFanBits * height); }
    // The slot on a run's path in a node of height `level` + 1.
    static size_t run_digit(size_t run, uint32_t level) {
        return (run >> (kFanBits * level)) & (kFan - 1);
    }
    // A node with `capacity` missing children (made with its counterpart `destroy`).
    static CaptureNode* make(uint32_t capacity, uint32_t height);
    // As CapturePart::installed_in, for every name below the node.
    mutable uint64_t installed_in = 0;
    size_t entries = 0;  // pairs below
    size_t parts = 0;    // non-empty parts below
    uint32_t capacity;
    uint16_t height;       // 1: the children are parts
    uint16_t patches = 0;  // patched runs (a list's top only; its children are nodes)

    bool over_parts() const { return height == 1; }
    // A patch's place: the child (tree) it applies to and the run within that tree.
    static uint64_t patch_key(uint32_t tree, size_t run) {
        return (uint64_t{tree} << 40) | static_cast<uint64_t>(run);
    }
    static uint32_t patch_tree(uint64_t key) { return static_cast<uint32_t>(key >> 40); }
    static size_t patch_run(uint64_t key) { return static_cast<size_t>(key & ((uint64_t{1} << 40) - 1)); }
    // Children, in slots that follow the node in its allocation: parts or nodes by height.
    CapturePartRef* part_slots() { return reinterpret_cast<CapturePartRef*>(this + 1); }
    const CapturePartRef* part_slots() const { return reinterpret_cast<const CapturePartRef*>(this + 1); }
    CaptureNodeRef* node_slots() { return reinterpret_cast<CaptureNodeRef*>(this + 1); }
    const CaptureNodeRef* node_slots() const { return reinterpret_cast<const CaptureNodeRef*>(this + 1); }
    // The patches' parts and, after them, their places (patch_key) in reading order.
    CapturePartRef* patch_parts() { return reinterpret_cast<CapturePartRef*>(node_slots() + capacity); }
    const CapturePartRef* patch_parts() const {
        return reinterpret_cast<const CapturePartRef*>(node_slots() + capacity);
    }
    uint64_t* patch_keys() { return reinterpret_cast<uint64_t*>(patch_parts() + patches); }
    const uint64_t* patch_keys() const {
        return reinterpret_cast<const uint64_t*>(patch_parts() + patches);
    }
    // A node over trees with `patches` patched runs, all slots empty (made with `destroy`).
    static CaptureNode* make_patched(uint32_t trees, uint32_t patches, uint32_t height);

private:
    friend class CaptureRef<CaptureNode>;
    CaptureNode(uint32_t cap, uint32_t h)
        : detail::CellHeader{1}, capacity(cap), height(static_cast<uint16_t>(h)) {}
};
static_assert(sizeof(CaptureNode) % alignof(void*) == 0, "a node's children follow it directly");

// Walks the non-empty parts below a node, in capture order, without allocating. Below a
// patched top, a patched run reads as its patch.
class PartCursor {
public:
    static constexpr size_t kMaxDepth = 16;
    PartCursor() = default;
    explicit PartCursor(const CaptureNode* top);
    // The current part; null once past the last.
    const CapturePartRef* part() const { return part_; }
    void advance();

private:
    // The part read at slot `k` of the height-1 node at the end of the path.
    const CapturePartRef* read_slot(const CaptureNode& n, uint32_t k);
    // Whether `child`, at slot `k` of the node at the end of the path, is to be entered.
    bool enters(const CaptureNode& n, uint32_t k, const CaptureNode* child) const;

    const CaptureNode* nodes_[kMaxDepth] = {};
    uint32_t next_[kMaxDepth] = {};
    size_t first_run_[kMaxDepth] = {};  // below a patched top: the first run of each node
    size_t depth_ = 0;                   // nodes on the path
    const CapturePartRef* part_ = nullptr;
    const CaptureNode* patched_ = nullptr;  // the top when it carries patches
    uint32_t patch_ = 0;                    // its next patch to read
};

// The captured variables of a closure: a list of (name, value) pairs in capture order,
// kept as a tree of shared nodes over shared parts. Copying the list shares its top node;
// the list reads as one flat sequence.
class CaptureList {
public:
    using Entry = std::pair<Str, Value>;

    class const_iterator {
    public:
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using reference = const Entry&;
        using pointer = const Entry*;
        using iterator_category = std::forward_iterator_tag;
        const_iterator() = default;
        explicit const_iterator(const CaptureNode* top) : cursor_(top) {}
        reference operator*() const { return (*cursor_.part())->entries[entry_]; }
        pointer operator->() const { return &(*cursor_.part())->entries[entry_]; }
        const_iterator& operator++() {
            if (++entry_ == (*cursor_.part())->entries.size()) {
                cursor_.advance();
                entry_ = 0;
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& o) const {
            return cursor_.part() == o.cursor_.part() && entry_ == o.entry_;
        }

    private:
        PartCursor cursor_;
        size_t entry_ = 0;
    };

    // The non-empty parts of a list, in order.
    class Parts {
    public:
        explicit Parts(const CaptureNode* top) : top_(top) {}
        size_t size() const { return top_ ? top_->parts : 0; }
        bool empty() const { return size() == 0; }
        // The part at a position (descends the tree).
        const CapturePartRef& operator[](size_t i) const;

    private:
        const CaptureNode* top_;
    };

    CaptureList() = default;
    explicit CaptureList(CaptureNodeRef top) : top_(std::move(top)) {}

    size_t size() const { return top_ ? top_->entries : 0; }
    bool empty() const { return size() == 0; }
    const_iterator begin() const { return const_iterator(top_.get()); }
    const_iterator end() const { return const_iterator(); }
    // The entry at a position of the flat sequence (descends the tree).
    const Entry& operator[](size_t i) const;

    // Appends a pair (to a part of this list's own).
    void emplace_back(Str name, Value value);
    // Makes room at the end for `n` pairs appended one by one.
    void reserve(size_t n);
    // Appends a shared part (empty parts are skipped).
    void append_part(const CapturePartRef& part);
    Parts parts() const { return Parts(top_.get()); }
    const CaptureNodeRef& top() const { return top_; }
    // The top node, for the release of values.
    CaptureNodeRef& top_for_release() { return top_; }
    // For the release of values: the slot of the part being emptied, which the dying list
    // alone holds (null when none is).
    CapturePartRef*& emptying() { return emptying_; }

private:
    CaptureNodeRef top_;
    CapturePartRef* emptying_ = nullptr;  // set only while the list is released
};

// A function value: the function's index in the program's function table and the
// variables captured when the closure was created.
struct Closure {
    size_t func_index = 0;
    CaptureList captures;
};

// A method value left on a paused generator's operand stack, waiting for its call: its
// position in the saved stack, its receiver, and where the method's final `this` goes (a
// global's name, a local slot of the generator's own frame, or that frame's `this`).
struct SuspendedReceiver {
    size_t stack_pos = 0;
    Value this_value;
    std::optional<Str> global;
    std::optional<size_t> local_slot;
    bool own_this = false;
};

// A try block open in a paused generator's frame: handler index and operand-stack length
// relative to the frame's stack base.
struct SuspendedTry {
    size_t catch_ip = 0;
    size_t stack_depth = 0;
};

// The saved frame of a paused generator body, with the machine's bookkeeping for it so the
// body continues exactly as it was: spread marks (positions in `stack`), pending
// receivers and open try blocks.
struct SuspendedFrame {
    std::vector<Value> locals;
    std::vector<Value> stack;
    size_t ip = 0;
    std::vector<size_t> spread_marks;
    std::vector<SuspendedReceiver> receivers;
    std::vector<SuspendedTry> try_blocks;
};

// One generator instance. Copies act as handles: the machine keeps the live state under
// "__gen_{id}" and looks it up by id.
struct GeneratorObject {
    std::vector<std::pair<Str, Value>> captures;
    std::optional<SuspendedFrame> suspended;
    uint64_t id = 0;
    size_t func_index = 0;
    bool done = false;
    // The receiver of a generator method (`obj.items()`), the body's `this`.
    std::optional<Value> this_value;
};

// A builtin method read as a value: the receiver kind's namespace tag and the method name.
struct BuiltinMethod {
    Str object;
    Str method;
};

// Charges every distinct cell reachable from the values given to `add` to the active memory
// meter, once each. A machine rebuilt for a resume holds cells that no meter of its run has
// counted yet; this counts them, so the limit covers what the program kept across the
// suspension. Walks iteratively, so any depth and any sharing goes through in linear time.
class HeldCells {
public:
    void add(const Value& root);

private:
    void visit(const Value& v);
    void charge_capture_cell(const detail::CellHeader& header, size_t bytes);
    void visit_captures(const CaptureNode* top);
    void visit_capture_part(const CapturePart* part);
    std::unordered_set<const void*> seen_;
    std::vector<const Value*> pending_;
};

// The `typeof` text of a value.
std::string_view type_name(const Value& v);
bool is_truthy(const Value& v);
// `===`: no coercion; Int and Float compare numerically; containers are never equal.
bool strict_eq(const Value& a, const Value& b);
// The value type's general equality; the same rule as strict_eq.
bool eq(const Value& a, const Value& b);

inline const ObjectMap& Value::as_object() const {
    return static_cast<detail::Cell<ObjectMap>*>(u_.h)->value;
}
inline const Closure& Value::as_closure() const {
    return static_cast<detail::Cell<Closure>*>(u_.h)->value;
}
inline const GeneratorObject& Value::as_generator() const {
    return static_cast<detail::Cell<GeneratorObject>*>(u_.h)->value;
}
inline const BuiltinMethod& Value::as_builtin_method() const {
    return static_cast<detail::Cell<BuiltinMethod>*>(u_.h)->value;
}

}  // namespace corvane
