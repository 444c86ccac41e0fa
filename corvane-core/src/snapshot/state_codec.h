// The machine-state records of a snapshot: CallFrame, ReceiverSource, TryInfo and
// Continuation, and the marked extension section that follows the basic layout.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "snapshot/byte_reader.h"
#include "snapshot/byte_writer.h"
#include "snapshot/value_codec.h"
#include "vm/vm.h"

namespace corvane::codec {

// ReceiverSource: 0 Global (name), 1 Local (frame index, slot), 2 This (frame index).
void write_receiver_source(ByteWriter& w, const ReceiverSource& source);
bool read_receiver_source(ByteReader& r, TextInterner& names, ReceiverSource& out);

// CallFrame: func_id (optional index), ip, locals (list of values), stack_base, this_value
// (optional value), receiver_source (optional). The frame's class travels in the extension.
bool write_call_frame(ByteWriter& w, ValueWriter& values, const CallFrame& frame);
bool read_call_frame(ByteReader& r, ValueReader& values, TextInterner& names, CallFrame& out);

// TryInfo: catch_ip, frame_depth, stack_depth.
void write_try_info(ByteWriter& w, const TryInfo& t);
bool read_try_info(ByteReader& r, TryInfo& out);

// Continuation: 0 Map (callback, items, results, index, frame_depth, callback_frame),
// 1 ForEach (callback, items, index, frame_depth, callback_frame).
bool write_continuation(ByteWriter& w, ValueWriter& values, const Continuation& c);
bool read_continuation(ByteReader& r, ValueReader& values, Continuation& out);

// Introduces the extension section after `external_functions`: state the basic layout has
// no field for. Trailing bytes that do not start with it are not ours and are ignored.
inline constexpr std::string_view kExtensionMarker{
    "\xF0"
    "CVXEXT\x01",
    8};

// The extension section (after the marker): spread marks (list of positions), pending
// receivers (list of stack position, receiver value, optional source) and frame classes
// (list of frame index, class value; ascending frame indices).
struct ExtensionRefs {
    std::span<const size_t> spread_marks;
    std::span<const PendingReceiver> pending_receivers;
    std::span<const CallFrame> frames;
};
bool extension_needed(const ExtensionRefs& ext);
bool write_extension(ByteWriter& w, ValueWriter& values, const ExtensionRefs& ext);
// Reads the section into the vectors and the frames' `home_class`.
bool read_extension(ByteReader& r, ValueReader& values, TextInterner& names,
                    std::vector<size_t>& spread_marks, std::vector<PendingReceiver>& receivers,
                    std::vector<CallFrame>& frames);

}  // namespace corvane::codec
