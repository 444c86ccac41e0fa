/*
 * Encodes and decodes values in the snapshot format, walking nested arrays, objects and closures
 * with explicit stacks instead of recursion. ValueWriter::write emits a value's head through
 * head(), which pushes a frame for a non-empty container, and its loop then emits contents depth
 * first, so a container's bytes and ordinal come before those of its contents. ValueReader::read
 * mirrors this: head() either completes a value or opens a frame, and add_element folds each
 * finished value into the innermost frame, cascading outward as frames fill. Both sides must hand
 * out ordinals in exactly the same order, since back-references name them only by number.
 */
#include "snapshot/value_codec.h"

#include <utility>

namespace corvane::codec {

// ---------------------------------------------------------------------------------------
// Writing

bool ValueWriter::seen(const void* cell, uint32_t refs) {
    // A cell with a single holder can be reached only once: no need to remember it.
    if (refs > 1) {
        auto [it, inserted] = ordinals_.try_emplace(cell, next_ordinal_);
        if (!inserted) {
            out_.byte(kBackReference);
            out_.uvarint(it->second);
            return true;
        }
    }
    // Every fully written String, Array, Object or Function takes an ordinal, even a single-holder
    // one that is never registered, because the reader gives each such value a table slot;
    // skipping the count here would shift every later back-reference. Example: an array of refs 2
    // holding a single-holder string is stored under 0, the string takes 1 unregistered, and a
    // later repeat of the array writes 11 then 0.
    ++next_ordinal_;
    return false;
}

bool ValueWriter::head(const Value& v, bool captured) {
    // A captured value sits in a part that several closures may share, so it can be
    // reached more than once even when its cell has a single holder.
    const uint32_t refs = captured ? 2 : v.ref_count();
    switch (v.tag()) {
        case Tag::Undefined:
            out_.byte(kUndefined);
            return true;
        case Tag::Null:
            out_.byte(kNull);
            return true;
        case Tag::Bool:
            out_.byte(kBool);
            out_.boolean(v.as_bool());
            return true;
        case Tag::Int:
            out_.byte(kInt);
            out_.svarint(v.as_int());
            return true;
        case Tag::Float:
            out_.byte(kFloat);
            out_.f64(v.as_float());
            return true;
        case Tag::String: {
            std::string_view s = v.as_str_view();
            // Strings are keyed by the address of their character data, so values sharing one
            // buffer are written once.
            if (seen(s.data(), refs)) return true;
            out_.byte(kString);
            out_.text(s);
            return true;
        }
        case Tag::Array: {
            const Array& a = v.as_array();
            if (seen(&a, refs)) return true;
            out_.byte(kArray);
            out_.uvarint(a.size());
            // An empty array pushes no frame, just as the reader completes one with count 0 at
            // once.
            if (!a.empty()) stack_.push_back({&a, 0, a.size(), Kind::Array});
            return true;
        }
        case Tag::Object: {
            const ObjectMap& m = v.as_object();
            if (seen(&m, refs)) return true;
            out_.byte(kObject);
            out_.uvarint(m.size());
            if (!m.empty()) stack_.push_back({&m, 0, m.size(), Kind::Object});
            return true;
        }
        case Tag::Function: {
            const Closure& c = v.as_closure();
            if (seen(&c, refs)) return true;
            out_.byte(kFunction);
            out_.uvarint(c.func_index);
            out_.uvarint(c.captures.size());
            if (!c.captures.empty()) {
                // The cursor starts at captures.top() and is popped together with this closure's
                // frame.
                cursors_.emplace_back(c.captures.top().get());
                // The count written above is the number of captures, while this frame counts
                // parts; the write loop emits one (name, value) pair per entry across all parts,
                // so the reader's count of pairs matches.
                stack_.push_back({&c.captures, 0, c.captures.parts().size(), Kind::Closure});
            }
            return true;
        }
        case Tag::BuiltinMethod: {
            // Builtin methods take no ordinal, and the reader reserves none for them, so they
            // never appear in back-references.
            const BuiltinMethod& m = v.as_builtin_method();
            out_.byte(kBuiltinMethod);
            out_.text(m.object.view());
            out_.text(m.method.view());
            return true;
        }
        case Tag::Generator:
            break;
    }
    error_ = kUnencodable;
    return false;
}

bool ValueWriter::write(const Value& value) {
    if (!head(value)) return false;
    while (!stack_.empty()) {
        // f refers into stack_, which head() may grow and reallocate, so each branch updates the
        // frame before calling head() and does not touch f afterwards.
        Frame& f = stack_.back();
        if (f.next == f.size) {
            if (f.kind == Kind::Closure) cursors_.pop_back();
            stack_.pop_back();
            continue;
        }
        const Value* child = nullptr;
        if (f.kind == Kind::Closure) {
            PartCursor& parts = cursors_.back();
            if (!parts.part()) {  // (the part count and the walk always agree)
                f.next = f.size;
                continue;
            }
            // Each pass emits one capture: f.entry indexes the current part's entries, and after
            // the part's last entry the frame counts that part as done and the cursor moves on.
            // Example: parts of 2 and 1 entries take three passes, with f.next going 0, 0, 1 and
            // then reaching 2, the size.
            const auto& entries = (*parts.part())->entries;
            const auto& c = entries[f.entry];
            if (++f.entry == entries.size()) {
                ++f.next;
                f.entry = 0;
                parts.advance();
            }
            out_.text(c.first.view());
            if (!head(c.second, true)) {
                // Both stacks are emptied so the next write starts fresh after a failure.
                stack_.clear();
                cursors_.clear();
                return false;
            }
            continue;
        }
        // next is advanced before head() for the same reallocation reason; child points into the
        // container, not into stack_.
        const size_t i = f.next++;
        switch (f.kind) {
            case Kind::Array:
                child = &(*static_cast<const Array*>(f.container))[i];
                break;
            case Kind::Object: {
                const auto& e = static_cast<const ObjectMap*>(f.container)->entries()[i];
                out_.text(e.key.view());
                child = &e.value;
                break;
            }
            case Kind::Closure:
                break;
        }
        if (!head(*child)) {
            stack_.clear();
            cursors_.clear();
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Reading

bool ValueReader::begin_element(Frame& f) {
    // Object entries and closure captures carry a name before their value, read into f.key here
    // ahead of the value's head; array elements have none.
    if (f.kind == Kind::Array) return true;
    return in_.shared_text(names_, f.key);
}

bool ValueReader::head(Value& v, bool& done) {
    done = true;
    uint32_t index;
    if (!in_.u32(index)) return false;
    switch (index) {
        case kUndefined:
            v = Value();
            return true;
        case kNull:
            v = Value::null();
            return true;
        case kBool: {
            bool b;
            if (!in_.boolean(b)) return false;
            v = Value::boolean(b);
            return true;
        }
        case kInt: {
            int64_t i;
            if (!in_.svarint(i)) return false;
            v = Value::integer(i);
            return true;
        }
        case kFloat: {
            double d;
            if (!in_.f64(d)) return false;
            v = Value::number(d);
            return true;
        }
        case kString: {
            std::string_view s;
            if (!in_.text(s)) return false;
            v = Value::string(Str(s));
            // A string takes the next table slot as soon as it is read, matching the writer's
            // ordinal for it.
            table_.push_back(v);
            return true;
        }
        case kArray:
        case kObject:
        case kFunction: {
            size_t func_index = 0;
            if (index == kFunction && !in_.size(func_index)) return false;
            size_t n;
            // An element takes at least one byte, an entry or capture at least two.
            if (!in_.count(n, index == kArray ? 1 : 2)) return false;
            // Reserved before any contents are read, matching the writer's
            // container-before-contents numbering; the slot stays Undefined until the container
            // completes.
            const size_t ordinal = reserve_ordinal();
            if (n == 0) {
                if (index == kArray) v = Value::array({});
                if (index == kObject) v = Value::object({});
                if (index == kFunction) v = Value::function(Closure{func_index, {}});
                table_[ordinal] = v;
                return true;
            }
            Frame& f = stack_.emplace_back();
            f.ordinal = ordinal;
            f.left = n;
            if (index == kArray) {
                f.kind = Kind::Array;
                Array items;
                items.reserve(n);
                f.container = Value::array(std::move(items));
                f.payload = &f.container.array_mut();
            } else if (index == kObject) {
                ObjectMap map;
                map.reserve(n);
                f.kind = Kind::Object;
                f.container = Value::object(std::move(map));
                f.payload = &f.container.object_mut();
            } else {
                Closure closure;
                closure.func_index = func_index;
                closure.captures.reserve(n);
                f.kind = Kind::Closure;
                f.container = Value::function(std::move(closure));
                f.payload = &f.container.closure_mut();
            }
            // done false tells read() to continue with this container's first element, whose key,
            // if any, is read now.
            done = false;
            return begin_element(f);
        }
        case kBuiltinMethod: {
            Str object, method;
            if (!in_.shared_text(names_, object) || !in_.shared_text(names_, method)) return false;
            v = Value::builtin_method(std::move(object), std::move(method));
            return true;
        }
        case kBackReference: {
            uint64_t ordinal;
            if (!in_.uvarint(ordinal)) return false;
            // Only a value read completely can be referred to (never an enclosing one).
            if (ordinal >= table_.size() || table_[ordinal].is_undefined()) {
                return in_.fail(kMismatch);
            }
            v = table_[ordinal];
            return true;
        }
        default:
            return in_.fail(kMismatch);
    }
}

bool ValueReader::add_element(Value& v) {
    Frame& f = stack_.back();
    switch (f.kind) {
        case Kind::Array:
            static_cast<Array*>(f.payload)->push_back(std::move(v));
            break;
        case Kind::Object:
            static_cast<ObjectMap*>(f.payload)->set(std::move(f.key), std::move(v));
            break;
        case Kind::Closure:
            static_cast<Closure*>(f.payload)->captures.emplace_back(std::move(f.key), std::move(v));
            break;
    }
    // An unfinished frame returns false so read() starts its next element; a finished one hands
    // its container back through v and records it under its ordinal, from which point
    // back-references to it are accepted.
    if (--f.left > 0) return false;
    v = std::move(f.container);
    table_[f.ordinal] = v;
    stack_.pop_back();
    return true;
}

bool ValueReader::read(Value& out) {
    Value v;
    for (;;) {
        bool done;
        if (!head(v, done)) break;
        bool ok = true;
        // Each finished value goes into the innermost frame, and a frame that completes becomes
        // the finished value for the frame below, so one scalar can close several frames. Example
        // [[1]]: the 1 completes the inner array, that completes the outer one, and with the stack
        // empty the outer array is the result.
        while (done) {
            if (stack_.empty()) {
                out = std::move(v);
                return true;
            }
            if (!add_element(v)) {
                done = false;
                ok = begin_element(stack_.back());
            }
        }
        if (!ok) break;
    }
    // A failed read leaves no open frames behind.
    stack_.clear();
    return false;
}

}  // namespace corvane::codec
