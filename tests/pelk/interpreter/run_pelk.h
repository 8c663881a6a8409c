// Runs the real pelk binary with arguments and an environment, capturing both streams (the
// names of the interpreter tests over tests/support).
#pragma once
#include "tests/support/files.h"
#include "tests/support/pelk_runner.h"
#include "tests/support/temp_folder.h"

#include <string>
#include <vector>

namespace pelk_test {

using test_support::read_file;
using test_support::write_file;
using Result = test_support::PelkOutput;

// A private folder for one test, removed at the end.
struct TempDir : test_support::TempFolder {
  const std::string path = TempFolder::path();
};

// Runs pelk with `args`; APPDATA points at `appdata` (a folder without command files by default).
// With `folder`, the program runs in that folder.
inline Result run(const std::vector<std::string> &args, const std::string &appdata, const std::string &folder = "") {
  test_support::PelkOptions options;
  options.home = appdata;
  options.folder = folder;
  return test_support::run_pelk(args, options);
}

inline bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

} // namespace pelk_test
