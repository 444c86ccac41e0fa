/*
 * Encodes and decodes the machine-state records that sit beside values in a snapshot, each writer
 * paired with a reader that consumes the same fields in the same order. Values go through the
 * shared ValueWriter and ValueReader, and names go through the TextInterner. Every reader returns
 * false at the first short or mismatched field, leaving its output partly filled. Frames must be
 * read before the extension, since read_extension attaches each frame's class by index into the
 * frame list already decoded.
 */
#include "snapshot/state_codec.h"

#include <type_traits>
#include <utility>

namespace corvane::codec {

namespace {

// The count comes first, then each value; the first value that cannot be written stops the list,
// leaving the bytes already written incomplete.
bool write_values(ByteWriter& w, ValueWriter& values, const std::vector<Value>& list) {
    w.uvarint(list.size());
    for (const Value& v : list) {
        if (!values.write(v)) return false;
    }
    return true;
}

// Sizes the list from the count and fills it in place; on failure the elements not yet read stay
// default-constructed.
bool read_values(ByteReader& r, ValueReader& values, std::vector<Value>& out) {
    size_t n;
    if (!r.count(n)) return false;
    out.resize(n);
    for (Value& v : out) {
        if (!values.read(v)) return false;
    }
    return true;
}

// A presence flag and then, only when it is set, the value, emplaced into `out` so it is read in
// place.
bool read_optional_value(ByteReader& r, ValueReader& values, std::optional<Value>& out) {
    bool has;
    if (!r.present(has)) return false;
    return !has || values.read(out.emplace());
}

bool read_optional_source(ByteReader& r, TextInterner& names, std::optional<ReceiverSource>& out) {
    bool has;
    if (!r.present(has)) return false;
    return !has || read_receiver_source(r, names, out.emplace());
}

void write_optional_source(ByteWriter& w, const std::optional<ReceiverSource>& source) {
    w.present(source.has_value());
    if (source) write_receiver_source(w, *source);
}

}  // namespace

// The tag is the variant's alternative index, so the order Global, Local, This in ReceiverSource
// fixes the numbers 0, 1 and 2 that read_receiver_source switches on.
void write_receiver_source(ByteWriter& w, const ReceiverSource& source) {
    w.u32(static_cast<uint32_t>(source.node.index()));
    std::visit(
        [&w](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, ReceiverSource::Global>) {
                w.text(s.name.view());
            } else if constexpr (std::is_same_v<S, ReceiverSource::Local>) {
                w.uvarint(s.frame_index);
                w.uvarint(s.slot);
            } else {
                // Any alternative added to ReceiverSource fails to compile here until it gets its
                // own encoding.
                static_assert(std::is_same_v<S, ReceiverSource::This>);
                w.uvarint(s.frame_index);
            }
        },
        source.node);
}

bool read_receiver_source(ByteReader& r, TextInterner& names, ReceiverSource& out) {
    uint32_t index;
    if (!r.u32(index)) return false;
    switch (index) {
        case 0: {
            Str name;
            if (!r.shared_text(names, name)) return false;
            out.node = ReceiverSource::Global{std::move(name)};
            return true;
        }
        case 1: {
            ReceiverSource::Local local;
            if (!r.size(local.frame_index) || !r.size(local.slot)) return false;
            out.node = local;
            return true;
        }
        case 2: {
            ReceiverSource::This self;
            if (!r.size(self.frame_index)) return false;
            out.node = self;
            return true;
        }
        // A tag beyond the three alternatives marks the input as not matching the format.
        default:
            return r.fail(kMismatch);
    }
}

bool write_call_frame(ByteWriter& w, ValueWriter& values, const CallFrame& frame) {
    w.present(frame.func_id.has_value());
    if (frame.func_id) w.uvarint(*frame.func_id);
    w.uvarint(frame.ip);
    if (!write_values(w, values, frame.locals)) return false;
    w.uvarint(frame.stack_base);
    w.present(frame.this_value.has_value());
    if (frame.this_value && !values.write(*frame.this_value)) return false;
    write_optional_source(w, frame.receiver_source);
    return true;
}

bool read_call_frame(ByteReader& r, ValueReader& values, TextInterner& names, CallFrame& out) {
    bool has_func;
    if (!r.present(has_func)) return false;
    if (has_func && !r.size(out.func_id.emplace())) return false;
    return r.size(out.ip) && read_values(r, values, out.locals) && r.size(out.stack_base) &&
           read_optional_value(r, values, out.this_value) &&
           read_optional_source(r, names, out.receiver_source);
}

void write_try_info(ByteWriter& w, const TryInfo& t) {
    w.uvarint(t.catch_ip);
    w.uvarint(t.frame_depth);
    w.uvarint(t.stack_depth);
}

bool read_try_info(ByteReader& r, TryInfo& out) {
    return r.size(out.catch_ip) && r.size(out.frame_depth) && r.size(out.stack_depth);
}

// The tag is written first, then the fields both kinds share; only Map carries results, placed
// between items and index, in the order read_continuation expects.
bool write_continuation(ByteWriter& w, ValueWriter& values, const Continuation& c) {
    w.u32(static_cast<uint32_t>(c.node.index()));
    return std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if (!values.write(k.callback) || !write_values(w, values, k.items)) return false;
            if constexpr (std::is_same_v<K, Continuation::Map>) {
                if (!write_values(w, values, k.results)) return false;
            }
            w.uvarint(k.index);
            w.uvarint(k.frame_depth);
            w.uvarint(k.callback_frame);
            return true;
        },
        c.node);
}

bool read_continuation(ByteReader& r, ValueReader& values, Continuation& out) {
    uint32_t index;
    if (!r.u32(index)) return false;
    // The tag picks and constructs the alternative before the visit, so the one lambda below reads
    // into whichever type was chosen; 0 is Map and 1 is ForEach.
    if (index == 0) {
        out.node = Continuation::Map{};
    } else if (index == 1) {
        out.node = Continuation::ForEach{};
    } else {
        return r.fail(kMismatch);
    }
    return std::visit(
        [&](auto& k) {
            using K = std::decay_t<decltype(k)>;
            if (!values.read(k.callback) || !read_values(r, values, k.items)) return false;
            if constexpr (std::is_same_v<K, Continuation::Map>) {
                if (!read_values(r, values, k.results)) return false;
            }
            return r.size(k.index) && r.size(k.frame_depth) && r.size(k.callback_frame);
        },
        out.node);
}

// True when any of the three parts has something to carry; with no spread marks, no pending
// receivers and no frame class, the section would hold only empty lists.
bool extension_needed(const ExtensionRefs& ext) {
    if (!ext.spread_marks.empty() || !ext.pending_receivers.empty()) return true;
    for (const CallFrame& f : ext.frames) {
        if (f.home_class) return true;
    }
    return false;
}

bool write_extension(ByteWriter& w, ValueWriter& values, const ExtensionRefs& ext) {
    // The marker comes first so that a reader can tell this section from other trailing bytes.
    w.raw(kExtensionMarker);
    w.uvarint(ext.spread_marks.size());
    for (size_t m : ext.spread_marks) w.uvarint(m);
    w.uvarint(ext.pending_receivers.size());
    for (const PendingReceiver& p : ext.pending_receivers) {
        w.uvarint(p.stack_pos);
        if (!values.write(p.this_value)) return false;
        write_optional_source(w, p.source);
    }
    // Counted first because the list stores only frames that have a class, each with its index;
    // for frames 0, 1, 2 with classes on 0 and 2 this writes 2, then 0 and its class, then 2 and
    // its class.
    size_t classes = 0;
    for (const CallFrame& f : ext.frames) classes += f.home_class.has_value();
    w.uvarint(classes);
    for (size_t i = 0; i < ext.frames.size(); ++i) {
        if (!ext.frames[i].home_class) continue;
        w.uvarint(i);
        if (!values.write(*ext.frames[i].home_class)) return false;
    }
    return true;
}

bool read_extension(ByteReader& r, ValueReader& values, TextInterner& names,
                    std::vector<size_t>& spread_marks, std::vector<PendingReceiver>& receivers,
                    std::vector<CallFrame>& frames) {
    size_t n;
    if (!r.count(n)) return false;
    spread_marks.resize(n);
    for (size_t& m : spread_marks) {
        if (!r.size(m)) return false;
    }
    if (!r.count(n, 3)) return false;
    receivers.resize(n);
    for (PendingReceiver& p : receivers) {
        if (!r.size(p.stack_pos) || !values.read(p.this_value) ||
            !read_optional_source(r, names, p.source)) {
            return false;
        }
    }
    if (!r.count(n, 2)) return false;
    size_t next_frame = 0;  // frame indices ascend strictly
    for (size_t i = 0; i < n; ++i) {
        size_t frame;
        if (!r.size(frame)) return false;
        // An index must be past the previous one and inside the decoded frames, so a duplicate or
        // out-of-range index is refused before frames[frame] is touched; after index 1, another 1
        // fails.
        if (frame < next_frame || frame >= frames.size()) return r.fail(kMismatch);
        next_frame = frame + 1;
        // Emplacing replaces any class the frame held; because the indices ascend strictly, this
        // happens at most once per frame.
        if (!values.read(frames[frame].home_class.emplace())) return false;
    }
    return true;
}

}  // namespace corvane::codec
