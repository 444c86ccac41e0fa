/*
 * Builds a ParamList from IR parameter patterns: shared immutable storage of them, their count,
 * and whether a rest parameter ends them.
 */
#include "compiler/compiled_program.h"

#include "parser/ir.h"

namespace corvane {

ParamList ParamList::from(const ir::Vec<ir::ParamPattern>& patterns) {
    // An empty list has no rest parameter; only the last pattern is checked, since a rest
    // parameter comes last.
    bool rest = !patterns.empty() && std::holds_alternative<ir::ParamPattern::Rest>(patterns.back().node);
    return ParamList(std::make_shared<const ir::Vec<ir::ParamPattern>>(patterns), patterns.size(), rest);
}

}  // namespace corvane
