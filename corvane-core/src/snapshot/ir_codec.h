// The IR in the snapshot byte format: the parameter patterns that compiled functions keep
// (a default value is an expression, which can hold class bodies with whole statement lists).
//
// Every IR type has one write and one read function; a variant is its alternative index then
// its fields in declaration order, a Span two unsigned 32-bit integers, an operator enum its
// number, a boxed child the child itself. Reading and writing recurse through the tree, with
// the nesting bounded by kMaxIrDepth so that neither can exhaust a small native stack.
#pragma once

#include <cstddef>
#include <vector>

#include "parser/ir.h"
#include "snapshot/byte_reader.h"
#include "snapshot/byte_writer.h"

namespace corvane::codec {

// Deepest IR nesting (expressions, statements, patterns, function definitions) written or
// read: half again the deepest tree the front end produces (its lowering stops at 1024
// levels), and shallow enough to read, write and destroy on a 512 KiB native stack.
inline constexpr size_t kMaxIrDepth = 1536;

// Writes parameter patterns. Fails (false) only for trees nested beyond kMaxIrDepth.
bool write_param_patterns(ByteWriter& w, const ir::Vec<ir::ParamPattern>& patterns);
// Reads what write_param_patterns wrote; errors are recorded in the reader.
bool read_param_patterns(ByteReader& r, ir::Vec<ir::ParamPattern>& out);

// Single records, for tests of the layout.
bool write_expr(ByteWriter& w, const ir::Expr& expr);
bool read_expr(ByteReader& r, ir::Expr& out);
bool write_statement(ByteWriter& w, const ir::Statement& statement);
bool read_statement(ByteReader& r, ir::Statement& out);
bool write_function_def(ByteWriter& w, const ir::FunctionDef& function);
bool read_function_def(ByteReader& r, ir::FunctionDef& out);
bool write_assign_target(ByteWriter& w, const ir::AssignTarget& target);
bool read_assign_target(ByteReader& r, ir::AssignTarget& out);
bool write_for_binding(ByteWriter& w, const ir::ForBinding& binding);
bool read_for_binding(ByteReader& r, ir::ForBinding& out);

}  // namespace corvane::codec
