// Whole-file reads and writes of the tests (bytes, no conversion).
#pragma once
#include <fstream>
#include <iterator>
#include <string>

namespace test_support {

// The bytes of a file, or the empty text when it cannot be read.
inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), (std::streamsize)bytes.size());
}

} // namespace test_support
