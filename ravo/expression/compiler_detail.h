// What the files of the formula compiler share: the empty-slot mark and the reserved two-letter
// names.
#pragma once
#include "ravo/expression/math_parser.h"

#include <cstdint>

namespace ravo::expression_detail {

inline constexpr std::uint32_t none = ~0U;

// Entry of a two-character reserved name ("pi", "im", "iM", ...) in the one-character name table
// (1 to 13, 0 for "pi"), or -1.
int reserved_entry(const char *text);
// The operation that reads the value of a reserved name (null for "pi").
_ravo_math_parser::handler reserved_operation(int entry);

} // namespace ravo::expression_detail
