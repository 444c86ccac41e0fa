// Compiled code in the snapshot byte format: Constant, Instruction, CompiledFunction and
// CompiledProgram.
//
// An instruction is its position in the instruction set then its payload fields in declared
// order (an index or count as an unsigned integer, a name as a text, a flag as a boolean, an
// optional index as an optional unsigned integer, a list of names as a list of texts).
#pragma once

#include "compiler/compiled_program.h"
#include "snapshot/byte_reader.h"
#include "snapshot/byte_writer.h"
#include "snapshot/text_interner.h"

namespace corvane::codec {

void write_constant(ByteWriter& w, const Constant& c);
bool read_constant(ByteReader& r, TextInterner& names, Constant& out);

void write_instruction(ByteWriter& w, const Instruction& instruction);
bool read_instruction(ByteReader& r, TextInterner& names, Instruction& out);

// Fails (false) only for parameter patterns nested beyond what the reader accepts.
bool write_compiled_function(ByteWriter& w, const CompiledFunction& f);
bool read_compiled_function(ByteReader& r, TextInterner& names, CompiledFunction& out);

bool write_compiled_program(ByteWriter& w, const CompiledProgram& p);
bool read_compiled_program(ByteReader& r, TextInterner& names, CompiledProgram& out);

}  // namespace corvane::codec
