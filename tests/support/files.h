// Whole-file reads and writes of the tests (bytes, no conversion), and streams of known bytes.
#pragma once
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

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

// A stream of unknown length holding the given bytes: the read end of a pipe whose write end is
// already closed (the bytes must fit in the pipe's buffer); null when it cannot be made.
inline std::FILE *pipe_of(const void *bytes, std::size_t size) {
  int ends[2];
  if (pipe(ends)) return nullptr;
  const bool written = write(ends[1], bytes, size) == (ssize_t)size;
  close(ends[1]);
  std::FILE *const f = fdopen(ends[0], "rb");
  if (!written && f) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}
inline std::FILE *pipe_of(const std::string &bytes) { return pipe_of(bytes.data(), bytes.size()); }

} // namespace test_support
