// What every conversion through an external program shares: the tool run with an argument
// vector (no shell), intermediate files in a private folder, outputs that replace their target
// only when complete, and the test that a program produced its output.
#pragma once
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/core/system.h"

#include <string>
#include <vector>

namespace ravo::external {

// Runs the tool and tells whether it ended well and left a non-empty `output`: a program that
// failed, or an output that was already there, never counts as a conversion.
inline bool converted(const std::vector<std::string> &argv, const std::string &output, const char *stdin_path = nullptr,
                      const char *stdout_path = nullptr) {
  return ravo::run_program(argv, stdin_path, stdout_path) == 0 && ravo::is_nonempty_file(output);
}

// Opens and closes a file to read, so that a missing input raises ravo::fopen's error first.
inline void check_readable(const char *filename) { ravo::fclose(ravo::fopen(filename, "rb")); }

} // namespace ravo::external
